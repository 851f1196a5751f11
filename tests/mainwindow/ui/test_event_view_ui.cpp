// The event view's widgets offscreen: the list filled in a real view, the view controls, and the
// main window showing the books, the list and the selected event's description.

#include "../event_view_fixture.h"

#include "EventViewWidgets.h"
#include "Main.h"
#include "Platform.h"
#include "SqlScript.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QListView>

using namespace svl;
using svl::test::EventViewTest;
using svl::test::kNow;

namespace {

// Three of these tests put event rows in a database, let an EventViewController query them, and
// read the outcome back from real widgets; the last checks column widths alone. The controller
// loads in the background, so waitForIdle comes before rows are checked, and processEvents follows
// where widgets must also catch up. View settings live in the global options(), which both
// controller and widgets work from.
TEST_F(EventViewTest, TheListFillsARealViewOffscreen)
{
    // One event per minute from midnight, so i = 499 falls at 08:19 and is the newest, while
    // "message 0" is the oldest.
    for (int i = 0; i < 500; ++i)
        event(QDateTime(QDate(2024, 3, 31), QTime(0, 0)).addSecs(i * 60).toString(Qt::ISODate),
              QStringLiteral("src%1").arg(i % 7), "Warning", 1, "System", 1, QStringLiteral("message %1").arg(i), i);
    auto recorder = std::make_shared<QList<QUrl>>();
    // Records URLs instead of opening a browser; returning true reports success to the caller.
    struct Shell : platform::ShellService {
        std::shared_ptr<QList<QUrl>> urls;
        bool openUrl(const QUrl& u, const platform::ProgramFailed&) override
        {
            urls->append(u);
            return true;
        }
        bool openPath(const QString&, const platform::ProgramFailed&) override { return true; }
        bool execute(const QString&, const QStringList&) override { return true; }
    };
    auto shell = std::make_shared<Shell>();
    shell->urls = recorder;
    platform::installShell(shell);

    EventViewController c;
    wireController(c);
    QWidget window;
    // The window owns the widgets and is declared after the controller, so they are destroyed
    // before the controller they point to.
    auto* books = new EventBooksView(&c, &window);
    auto* list = new EventListView(&c, &window);
    auto* detail = new EventDetailPanel(&c, &window);
    window.resize(800, 600);
    window.show();
    c.RefreshEventBooks();
    // Selecting through the view's selection model, as a click would, also tests that the books
    // view passes the choice on to the controller.
    books->selectionModel()->setCurrentIndex(c.books()->index(c.FindEventBookNode("System")),
                                             QItemSelectionModel::ClearAndSelect);
    c.waitForIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(list->model()->rowCount(), 500);
    EXPECT_TRUE(list->uniformRowHeights());
    EXPECT_TRUE(list->isColumnHidden(EventListModel::ColOccurred));
    // The first (newest) row is selected and described.
    EXPECT_EQ(list->selectionModel()->selectedRows().value(0).row(), 0);
    EXPECT_EQ(detail->detailText(), "message 499");
    EXPECT_TRUE(detail->captionText().startsWith("Event Information [Event ID: 100"));
    // Emitting the header's signal stands in for a mouse click. The list was newest first, so
    // sorting by this column now puts the oldest event, "message 0", in row 0.
    list->header()->sectionClicked(EventListModel::ColDateTime);
    c.waitForIdle();
    EXPECT_EQ(c.list()->text(0, EventListModel::ColDescription), "message 0");
    c.openLookup(2);
    ASSERT_EQ(recorder->size(), 1);
    EXPECT_EQ(recorder->first().path(), "/display.asp");
    // The installed shell outlives this test's scope, so it is removed here to keep later tests
    // from using the recorder.
    platform::installShell(nullptr);
    c.waitForIdle();
}


TEST_F(EventViewTest, ViewControlsChangeTheSettingsAndTheColumns)
{
    // The two events share source, type and log and differ in time, message and record number, so
    // the text setting decides whether they fold.
    event("2024-03-31T09:00:00", "S", "Error", 1, "System", 1, "one", 1);
    event("2024-03-31T10:00:00", "S", "Error", 1, "System", 1, "two", 2);
    EventViewController c;
    wireController(c);
    QWidget window;
    auto* list = new EventListView(&c, &window);
    auto* controls = new EventViewControls(&c, &window);
    window.show();
    c.RefreshEventBooks();
    c.selectBook(c.FindEventBookNode("System"));
    c.waitForIdle();
    EXPECT_EQ(c.list()->rowCount(), 2);
    EXPECT_FALSE(controls->cbConsolidateText()->isEnabled());
    EXPECT_TRUE(list->isColumnHidden(EventListModel::ColOccurred));

    // click() does nothing on a disabled box, so consolidation has to be switched on before the
    // text box can be clicked below.
    controls->cbConsolidated()->click();
    c.waitForIdle();
    EXPECT_TRUE(options().ViewConsolidated);
    EXPECT_TRUE(controls->cbConsolidateText()->isEnabled());
    EXPECT_FALSE(list->isColumnHidden(EventListModel::ColOccurred));
    ASSERT_EQ(c.list()->rowCount(), 1);
    EXPECT_EQ(c.list()->text(0, EventListModel::ColOccurred), "2");

    controls->cbConsolidateText()->click(); // the messages now keep the two apart
    c.waitForIdle();
    EXPECT_TRUE(options().ViewNoTextOnConsolidated);
    EXPECT_EQ(c.list()->rowCount(), 2);

    // The lower bound is one hour before the fixed clock, 09:30, which drops the 09:00 event.
    controls->cbViewMode()->setCurrentIndex(0); // last hour: only the 10:00 event
    c.waitForIdle();
    EXPECT_EQ(options().ViewListMode, 0);
    EXPECT_EQ(c.list()->rowCount(), 1);
    EXPECT_TRUE(c.EventsQueryText.contains("[DT] >= '2024-03-31T09:30:00'"));

    c.setShowDescriptionLine(true);
    EXPECT_FALSE(list->isColumnHidden(EventListModel::ColDescription));
    // Lets any reload finish before the widgets and the controller are destroyed.
    c.waitForIdle();
}


TEST(MainWindowEventView, ShowsTheBooksTheListAndTheDescriptionOfTheSelectedEvent)
{
    test::TempHome home;
    test::ScriptedDialogs dialogs;
    test::FixedClock clock(kNow);
    // The form works on the global options, so they are copied first and put back once the form is
    // gone.
    const TOptions saved = options();
    {
        TMainForm form;
        ASSERT_TRUE(form.database()->Connected());
        QSqlDatabase db = form.database()->database();
        // Times run backwards while record numbers run forwards: i = 2 is 30 minutes before kNow,
        // the earliest, yet has the highest record number, 3.
        for (int i = 0; i < 3; ++i)
            test::insertEvent(db, {.list = options().CurrentServerListID,
                                   .type = "Error",
                                   .dt = kNow.addSecs(-600 * (i + 1)).toString(Qt::ISODate),
                                   .source = "Disk",
                                   .message = QStringLiteral("Bad block %1.").arg(i),
                                   .recordNr = i + 1,
                                   .domain = "corp"});
        EventViewController* view = form.eventView();
        ASSERT_TRUE(view);
        view->RefreshEventBooks();
        view->selectBook(view->FindEventBookNode("System"));
        view->waitForIdle();
        QCoreApplication::processEvents();
        // Widgets are found by object name, so renaming one in the form makes findChild return
        // null here.
        auto* books = form.findChild<QListView*>("lvEventBooks");
        auto* list = form.findChild<QTreeView*>("lvEvents");
        ASSERT_TRUE(books && list);
        const QModelIndex system = books->model()->index(view->FindEventBookNode("System"), 0);
        EXPECT_EQ(system.data().toString(), "System");
        // The default view is consolidated without descriptions: the three fold into one row.
        EXPECT_EQ(system.data(EventBooksModel::CountTextRole).toString(), "(1)");
        ASSERT_EQ(list->model()->rowCount(), 1);
        EXPECT_FALSE(list->isColumnHidden(EventListModel::ColOccurred));
        EXPECT_EQ(list->model()->index(0, EventListModel::ColOccurred).data().toString(), "3");
        // The first row is selected; its description is loaded into the detail panel.
        view->waitForIdle();
        // The earlier wait covered the list; this second round covers the description, which is
        // loaded only after the row is selected.
        QCoreApplication::processEvents();
        auto* detail = form.findChild<EventDetailPanel*>("pnlEventDetail");
        ASSERT_TRUE(detail);
        // Loaded on demand: the group's newest record of that server.
        EXPECT_EQ(detail->detailText(), "Bad block 2.");
        EXPECT_EQ(detail->captionText(), "Event Information [Event ID: 7, Source: Disk, Type: Error]");
        // Destroying a widget sends no close event, so the form's closing code is run explicitly.
        form.close();
    }
    options() = saved;
}


TEST_F(EventViewTest, ColumnWidthsComeFromTheSettingsWithTheirMinimums)
{
    // Widths are indexed by column and must be set before the list is built, which reads them; 113
    // belongs to ColSource.
    options().EventsColumnWidths = {90, 120, 113, 90, 50, 110, 125, 60, 23};
    EventViewController c;
    wireController(c);
    EventListView list(&c);
    list.show();
    EXPECT_EQ(list.columnWidth(EventListModel::ColSource), 113);
    // Each column has its own minimum: 10 is raised to 60 here, and 5 to 22 for ColReviewed.
    list.header()->resizeSection(EventListModel::ColUser, 10);
    EXPECT_EQ(list.columnWidth(EventListModel::ColUser), 60);
    list.header()->resizeSection(EventListModel::ColReviewed, 5);
    EXPECT_EQ(list.columnWidth(EventListModel::ColReviewed), 22);
    list.header()->resizeSection(EventListModel::ColSource, 200);
    list.SaveColumnWidths();
    EXPECT_EQ(options().EventsColumnWidths[EventListModel::ColSource], 200);
}

} // namespace
