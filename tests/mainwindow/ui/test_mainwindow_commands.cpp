// The main window's commands and texts as a user meets them offscreen: the events panel's
// record counts, Properties and Enter, the "View" submenu, one switch each for grid lines, the
// quick filter and the detail panel, the event books' hide and unhide with their warning, the
// navigation bar's sections, a retrieval that fails to start, and the commands made by the File and
// View areas.

#include "../database_holders.h"
#include "main_window_fixture.h"

#include "ActionArea.h"
#include "AppContext.h"
#include "AppLog.h"
#include "CustomWarning.h"
#include "DBConnection.h"
#include "EventInfo.h"
#include "EventView.h"
#include "EventViewWidgets.h"
#include "FilterActions.h"
#include "Main.h"
#include "Options.h"
#include "PrefForm.h"
#include "QuickFilterBar.h"
#include "ServerTreeModel.h"
#include "ServerStatusScanner.h"
#include "ServerTreePanel.h"
#include "ServerTreeView.h"
#include "StatusScan.h"
#include "TestEvents.h"
#include "TestSupport.h"
#include "svlHostHelpers.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextEdit>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace svl;

namespace {

const QDateTime kNow = test::kWindowNow;

class MainWindowCommands : public test::MainWindowTest {
protected:
    // Three errors of the System log, ten minutes apart, and the System book selected and loaded.
    static void fillSystemLog(TMainForm& form, int count = 3)
    {
        const QSqlDatabase db = form.database()->database();
        for (int i = 0; i < count; ++i)
            test::insertEvent(db, {.list = options().CurrentServerListID,
                                   .type = "Error",
                                   .dt = kNow.addSecs(-600 * (i + 1)).toString(Qt::ISODate),
                                   .source = QStringLiteral("Disk%1").arg(i),
                                   .message = QStringLiteral("Bad block %1.").arg(i),
                                   .recordNr = i + 1});
        execSql(db, "INSERT INTO svlSrvBooks (LstID, SrvID, EventLog, LastRecord, EventLogCaption) "
                    "VALUES (?, 1, 'System', 3, 'System')",
                {options().CurrentServerListID});
        showLog(form, "System");
    }
};

} // namespace

TEST_F(MainWindowCommands, TheEventsPanelShowsTheRecordsOfTheSelectedLog)
{
    TMainForm form;
    fillSystemLog(form);
    EXPECT_EQ(form.eventsCaption()->text(),
              "System:   Number of records in the database: 3 / Number of records in current view: 3");
    // A type out of view: the view count follows, the database count stays.
    form.findAction("aViewError")->trigger();
    form.eventView()->waitForIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(form.eventsCaption()->text(),
              "System:   Number of records in the database: 3 / Number of records in current view: 0");
    form.close();
}

// The caption above the list while the database is held (a program writing with the file held, as
// a retrieval does), so that counts and loads wait: after a change of view it names the log without
// a number, never the numbers of the view before; a refresh of the same view (as a retrieval's end
// makes) keeps the numbers and the rows. Once the database is free each shows its own numbers, and
// no other caption was shown between but the log's name alone (new rows in before their count);
// every number of the current view shown stood above as many rows.
TEST_F(MainWindowCommands, TheCaptionHoldsOnlyNumbersCountedForTheListBelowIt)
{
    TMainForm form;
    fillSystemLog(form);
    const QSqlDatabase db = form.database()->database();
    auto caption = [](int total, int inView) {
        return QStringLiteral(
                   "System:   Number of records in the database: %1 / Number of records in current view: %2")
            .arg(total)
            .arg(inView);
    };
    auto store = [&db](int recordNr) {
        test::insertEvent(db, {.list = options().CurrentServerListID,
                               .type = "Error",
                               .dt = kNow.addSecs(-60).toString(Qt::ISODate),
                               .source = QStringLiteral("Stored meanwhile %1").arg(recordNr),
                               .recordNr = recordNr});
    };
    ASSERT_EQ(form.eventsCaption()->text(), caption(3, 3));
    const struct {
        const char* step;
        std::function<void()> run;
        QString whileHeld;
        int rowsWhileHeld;
        QString counted;
        int rows;
    } steps[] = {
        {"warnings in view", [&form] { form.findAction("aViewWarning")->trigger(); }, "System", 0,
         caption(4, 4), 4},
        {"the view refreshed",
         [&form] {
             form.eventView()->RefreshEventBooks();
             form.eventView()->ReloadEventView(true);
         },
         caption(4, 4), 4, caption(5, 5), 5},
    };
    int stored = 3;
    for (const auto& k : steps) {
        QSignalSpy shown(form.eventView(), &EventViewController::eventsCaptionChanged);
        QStringList misplaced;
        const QMetaObject::Connection watch = QObject::connect(
            form.eventView(), &EventViewController::eventsCaptionChanged, [&form, &misplaced](const QString& text) {
                const int rows = form.eventListView()->model()->rowCount();
                const qsizetype at = text.lastIndexOf(QLatin1String("current view: "));
                if (at >= 0 && text.mid(at + 14).toInt() != rows)
                    misplaced << QStringLiteral("%1 above %2 rows").arg(text).arg(rows);
            });
        {
            const test::ExclusiveHolder held(db);
            store(++stored);
            k.run();
            QCoreApplication::processEvents();
            EXPECT_EQ(form.eventsCaption()->text(), k.whileHeld) << k.step;
            EXPECT_EQ(form.eventListView()->model()->rowCount(), k.rowsWhileHeld) << k.step;
        }
        form.eventView()->waitForIdle();
        QCoreApplication::processEvents();
        EXPECT_EQ(form.eventsCaption()->text(), k.counted) << k.step;
        EXPECT_EQ(form.eventListView()->model()->rowCount(), k.rows) << k.step;
        QObject::disconnect(watch);
        for (const QList<QVariant>& emitted : shown)
            EXPECT_TRUE(emitted.at(0).toString() == k.whileHeld || emitted.at(0).toString() == k.counted ||
                        emitted.at(0).toString() == "System")
                << k.step << ": " << emitted.at(0).toString().toStdString();
        EXPECT_EQ(misplaced, QStringList()) << k.step;
    }
    form.close();
}

// The preferences' OK that changes what the view shows (a type brought into view) reloads the list
// with the recount, so that the rows below the caption are those it counts; Cancel, and OK that
// leaves the view as it was, only refresh the books and leave the list's rows as they were.
TEST_F(MainWindowCommands, ThePreferencesOkThatChangesTheViewReloadsTheList)
{
    storeOptions([](TOptions& o) { o.ViewInformation = false; });
    TMainForm form;
    fillSystemLog(form);
    const QSqlDatabase db = form.database()->database();
    for (int i = 0; i < 2; ++i)
        test::insertEvent(db, {.list = options().CurrentServerListID,
                               .type = "Information",
                               .dt = kNow.addSecs(-60 * (i + 1)).toString(Qt::ISODate),
                               .source = QStringLiteral("Info%1").arg(i),
                               .recordNr = 10 + i});
    EventViewController* view = form.eventView();
    view->ReloadEventView(true);
    view->waitForIdle();
    QCoreApplication::processEvents();
    auto caption = [](int inView) {
        return QStringLiteral(
                   "System:   Number of records in the database: 5 / Number of records in current view: %1")
            .arg(inView);
    };
    ASSERT_EQ(form.eventsCaption()->text(), caption(3));
    const struct {
        const char* answer;
        bool tickInformation;
        bool ok;
        bool reloads;
        int rows;
    } answers[] = {
        {"Cancel with Information ticked", true, false, false, 3},
        {"OK with the view as it was", false, true, false, 3},
        {"OK with Information ticked", true, true, true, 5},
    };
    for (const auto& k : answers) {
        const quint64 generation = view->list()->generation();
        bool answered = false;
        QTimer::singleShot(0, [&] {
            if (auto* prefs = qobject_cast<TfrmPreferences*>(QApplication::activeModalWidget())) {
                answered = true;
                if (k.tickInformation)
                    prefs->cbVInfo->setChecked(true);
                if (k.ok)
                    prefs->btnOK->click();
                else
                    prefs->reject();
            }
        });
        form.findAction("aOptions")->trigger();
        ASSERT_TRUE(answered) << k.answer;
        view->waitForIdle();
        QCoreApplication::processEvents();
        EXPECT_EQ(view->list()->generation() != generation, k.reloads) << k.answer;
        EXPECT_EQ(form.eventListView()->model()->rowCount(), k.rows) << k.answer;
        EXPECT_EQ(form.eventsCaption()->text(), caption(k.rows)) << k.answer;
        EXPECT_EQ(form.findAction("aViewInformation")->isChecked(), k.rows == 5) << k.answer;
    }
    form.close();
}

// Making another server list current (the list manager's "Switch To", its pick, the credential
// manager's switch all come here) shows that list's rows of the selected log, never the former's.
TEST_F(MainWindowCommands, AnotherServerListShowsItsOwnRowsOfTheSelectedLog)
{
    for (const int inSecond : {2, 0}) {
        SCOPED_TRACE(inSecond);
        test::TempHome caseHome; // a program folder and database of each case's own
        options() = defaultOptions();
        TMainForm form;
        fillSystemLog(form);
        ASSERT_EQ(form.eventListView()->model()->rowCount(), 3);
        const QSqlDatabase db = form.database()->database();
        execSql(db, "INSERT INTO svlSrvLists (ListName, IsDefault) VALUES ('Second', 0)", {});
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("SELECT MAX(LstID) FROM svlSrvLists") && q.next());
        const int second = q.value(0).toInt();
        q.finish();
        for (int i = 0; i < inSecond; ++i)
            test::insertEvent(db, {.list = second,
                                   .type = "Error",
                                   .dt = kNow.addSecs(-60 * (i + 1)).toString(Qt::ISODate),
                                   .source = QStringLiteral("Other%1").arg(i),
                                   .recordNr = i + 1});
        if (inSecond > 0)
            execSql(db, "INSERT INTO svlSrvBooks (LstID, SrvID, EventLog, LastRecord, EventLogCaption) "
                        "VALUES (?, 1, 'System', 2, 'System')",
                    {second});

        ASSERT_TRUE(form.serverTreePanel()->model()->SwitchServerList(second));
        form.eventView()->waitForIdle();
        QCoreApplication::processEvents();
        EXPECT_EQ(form.eventListView()->model()->rowCount(), inSecond);
        for (int row = 0; row < form.eventListView()->model()->rowCount(); ++row)
            EXPECT_TRUE(
                form.eventListView()->model()->index(row, EventListModel::ColSource).data().toString().startsWith("Other"));
        if (inSecond > 0) {
            EXPECT_EQ(form.eventsCaption()->text(),
                      "System:   Number of records in the database: 2 / Number of records in current view: 2");
        }
        form.close();
    }
}

// "Refresh Events" is enabled while the event list, the event-book list or the server tree has the
// focus, and refreshes that one: the list reloads, the books are refilled, the tree is reloaded and
// all its servers' status is scanned with the WMI test.
TEST_F(MainWindowCommands, RefreshEventsWorksOnTheListThatHasTheFocus)
{
    TMainForm form;
    form.resize(1200, 800);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    fillSystemLog(form);
    ServerStatusScanner* scanner = form.serverTreePanel()->scanner();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scanner->ScanRunning(); }, 30000));
    // What each refresh should pick up: one more System event, a new log's book, a new server.
    const QSqlDatabase db = form.database()->database();
    const int list = options().CurrentServerListID;
    test::insertEvent(db, {.list = list, .type = "Error", .dt = kNow.addSecs(-60).toString(Qt::ISODate),
                           .source = "Late", .recordNr = 4});
    execSql(db, "INSERT INTO svlSrvBooks (LstID, SrvID, EventLog, LastRecord, EventLogCaption) "
                "VALUES (?, 1, 'Setup', 1, 'Setup')",
            {list});
    execSql(db, "INSERT INTO svlSrvGroups (LstID, GroupName) VALUES (?, 'G')", {list});
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("SELECT MAX(GrpID) FROM svlSrvGroups") && q.next());
    execSql(db, "INSERT INTO svlServers (LstID, GrpID, ServerName, Selected) VALUES (?, ?, 'NEWSRV', 1)",
            {list, q.value(0)});
    q.finish();

    EventViewController* view = form.eventView();
    ServerTreeModel* tree = form.serverTreePanel()->model();
    auto listRows = [&] { return form.eventListView()->model()->rowCount(); };
    auto hasBook = [&](const char* log) { return view->FindEventBookNode(QString::fromLatin1(log)) >= 0; };
    QAction* refresh = form.findAction("aRefresh");
    struct Case {
        const char* name;
        int navigationPanel;
        QWidget* focus;
        bool enabled;
        std::function<void()> expectBefore, expectAfter;
    };
    const QVector<Case> cases = {
        {"another widget", 0, form.viewControls()->cbViewMode(), false, [] {}, [] {}},
        {"the event list", 0, form.eventListView(), true, [&] { EXPECT_EQ(listRows(), 3); },
         [&] {
             EXPECT_EQ(listRows(), 4);
             EXPECT_FALSE(hasBook("Setup")) << "the books stay";
         }},
        {"the event-book list", 0, form.findChild<EventBooksView*>(), true, [&] { EXPECT_FALSE(hasBook("Setup")); },
         [&] { EXPECT_TRUE(hasBook("Setup")); }},
        {"the server tree", 1, form.serverTreePanel()->view(), true,
         [&] { EXPECT_FALSE(tree->ServerIndexNames().contains("NEWSRV", Qt::CaseInsensitive)); },
         [&] {
             EXPECT_TRUE(tree->ServerIndexNames().contains("NEWSRV", Qt::CaseInsensitive));
             EXPECT_TRUE(messages().contains("Scanning Server Status in progress ...")) << messages().join('\n').toStdString();
             ASSERT_TRUE(scanner->currentScan());
             EXPECT_FALSE(scanner->currentScan()->settings().skipWmi);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form.navigationBar()->setCurrentIndex(c.navigationPanel);
        c.focus->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == c.focus; }, 5000));
        EXPECT_EQ(refresh->isEnabled(), c.enabled);
        if (!c.enabled)
            continue;
        c.expectBefore();
        refresh->trigger();
        view->waitForIdle();
        QCoreApplication::processEvents();
        c.expectAfter();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scanner->ScanRunning(); }, 30000));
    form.close();
}

// The "Search Toolbar" switch empties the find box, so no match stays marked while the box is
// out of sight, nor when it comes back.
TEST_F(MainWindowCommands, TheSearchToolbarSwitchEmptiesTheFindBox)
{
    TMainForm form;
    form.resize(1200, 800);
    form.show();
    fillSystemLog(form);
    QLineEdit* find = form.filterCommands()->quickFind->edQuickFind;
    QToolBar* toolbar = form.filterCommands()->searchToolbar;
    QAction* toggle = form.findAction("aToolBar_Search");
    for (const bool shownAfter : {false, true}) {
        SCOPED_TRACE(shownAfter ? "shown" : "hidden");
        find->setText("Disk");
        form.grab();
        QCoreApplication::processEvents();
        ASSERT_TRUE(form.eventView()->quickFind.active());
        ASSERT_FALSE(form.eventView()->quickFind.matches().empty());
        toggle->trigger();
        EXPECT_EQ(toolbar->isVisible(), shownAfter);
        EXPECT_TRUE(find->text().isEmpty());
        EXPECT_FALSE(form.eventView()->quickFind.active());
        EXPECT_TRUE(form.eventView()->quickFind.matches().empty());
    }
    form.close();
}

TEST_F(MainWindowCommands, PropertiesNeedsExactlyOneRowAndEnterOpensIt)
{
    TMainForm form;
    form.resize(1200, 800);
    form.show();
    fillSystemLog(form);
    EventListView* list = form.eventListView();
    QAction* properties = form.findAction("aProperties");
    TfrmEventInfo* details = form.filterCommands()->eventInfo();
    ASSERT_EQ(list->model()->rowCount(), 3);

    list->selectAll();
    EXPECT_FALSE(properties->isEnabled());
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_FALSE(details->isVisible());

    list->selectionModel()->setCurrentIndex(list->model()->index(1, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_TRUE(properties->isEnabled());
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(details->isVisible());
    EXPECT_EQ(details->lblSource->text(), list->model()->index(1, EventListModel::ColSource).data().toString());
    details->hide();
    form.close();
}

TEST_F(MainWindowCommands, EventDetailsKeepTheirSizeWhateverTheLengthOfTheTexts)
{
    TMainForm form;
    form.resize(1200, 800);
    form.show();
    const QSqlDatabase db = form.database()->database();
    const QString unbroken(3000, 'W');
    test::insertEvent(db, {.list = options().CurrentServerListID,
                           .type = "Error",
                           .dt = kNow.addSecs(-60).toString(Qt::ISODate),
                           .source = "Src" + unbroken,
                           .category = "Cat" + unbroken,
                           .eventId = "7" + QString(200, '7'),
                           .user = "CORP\\" + unbroken,
                           .computer = "PC" + unbroken,
                           .message = "Message " + unbroken + " " + unbroken});
    execSql(db, "UPDATE svlEventLogs SET Reviewed = 1, ReviewDetail = ?", {"svladmin " + unbroken});
    execSql(db, "INSERT INTO svlSrvBooks (LstID, SrvID, EventLog, LastRecord, EventLogCaption) "
                "VALUES (?, 1, 'System', 1, 'System')",
            {options().CurrentServerListID});
    showLog(form, "System");
    ASSERT_EQ(form.eventListView()->model()->rowCount(), 1);
    form.findAction("aProperties")->trigger();
    TfrmEventInfo* details = form.filterCommands()->eventInfo();
    ASSERT_TRUE(details->isVisible());
    QCoreApplication::processEvents();
    ASSERT_TRUE(details->lblSource->text().endsWith(unbroken));
    ASSERT_TRUE(details->reMessage->toPlainText().endsWith(unbroken));

    EXPECT_EQ(details->size(), QSize(542, 432));
    // Every button, Close among them, lies inside the window.
    for (QPushButton* b : details->findChildren<QPushButton*>())
        EXPECT_TRUE(details->rect().contains(b->geometry())) << b->text().toStdString();
    // The description wraps inside its box: nothing to scroll sideways.
    EXPECT_FALSE(details->reMessage->horizontalScrollBar()->isVisible());
    details->hide();
    form.close();
}

TEST_F(MainWindowCommands, AViewModeOfTheListsMenuSetsTheCombo)
{
    TMainForm form;
    fillSystemLog(form);
    QMenu menu;
    form.eventListView()->fillContextMenu(menu);
    QMenu* view = menuAction(menu, "View")->menu();
    ASSERT_TRUE(view);
    menuAction(*view, "All Records")->trigger();
    EXPECT_EQ(form.viewControls()->cbViewMode()->currentIndex(), 6);
    EXPECT_EQ(form.viewControls()->cbViewMode()->currentText(), "View All Events");
    EXPECT_EQ(options().ViewListMode, 6);
    form.close();
}

TEST_F(MainWindowCommands, OneSwitchForTheQuickFilterTheGridAndTheDetailPanel)
{
    TMainForm form;
    form.resize(1200, 800);
    form.show();
    fillSystemLog(form);
    QMenu* view = topMenu(form, "View");
    ASSERT_TRUE(view);

    // The strip's own "Hide Quick Filter" unticks the View entry; the entry shows it again.
    QAction* quickFilter = menuAction(*view, "Show Quick Filter");
    QuickFilterBar* strip = form.filterCommands()->quickFilter;
    ASSERT_TRUE(quickFilter->isChecked());
    strip->btnHide->click();
    EXPECT_FALSE(strip->isVisible());
    EXPECT_FALSE(quickFilter->isChecked());
    quickFilter->trigger();
    EXPECT_TRUE(strip->isVisible());
    form.eventView()->waitForIdle(); // hiding the strip reloaded the list
    QCoreApplication::processEvents();

    // "Show Grid Lines" draws lines between the cells, and takes them away.
    EventListView* list = form.eventListView();
    QAction* grid = menuAction(*view, "Show Grid Lines");
    ASSERT_TRUE(grid->isChecked());
    ASSERT_EQ(list->model()->rowCount(), 3);
    const QRect cell = list->visualRect(list->model()->index(1, EventListModel::ColSource));
    const QPoint between(cell.right(), cell.center().y()); // the last pixel of the Source cell
    const QColor line = list->palette().color(QPalette::Midlight);
    auto lineAt = [&] {
        const QColor c = list->viewport()->grab().toImage().pixelColor(between);
        return std::abs(c.red() - line.red()) + std::abs(c.green() - line.green()) + std::abs(c.blue() - line.blue()) < 6;
    };
    EXPECT_TRUE(lineAt());
    grid->trigger();
    EXPECT_FALSE(list->gridLinesShown());
    EXPECT_FALSE(lineAt());

    // The detail panel's close button unticks "Show Event Detail".
    QAction* detail = menuAction(*view, "Show Event Detail");
    auto* panel = form.findChild<EventDetailPanel*>("pnlEventDetail");
    ASSERT_TRUE(panel->isVisible());
    auto* close = panel->findChild<QToolButton*>("btnHideDetail");
    EXPECT_EQ(close->toolTip(), "Hide Detail Info Panel");
    close->click();
    EXPECT_FALSE(detail->isChecked());
    EXPECT_FALSE(panel->isVisible());
    detail->trigger();
    EXPECT_TRUE(panel->isVisible());
    form.close();
}

// Every command of the window is one of its areas' actions: the data files' Ctrl+S and Ctrl+O
// (no menu entry; their keys work wherever the event list shows) are the File area's, and "Show
// Grid Lines" is the View area's, the one entry of both the View menu and the list's context menu.
TEST_F(MainWindowCommands, TheDataFileKeysAndTheGridLinesAreCommandsOfTheirAreas)
{
    TMainForm form;
    form.resize(1200, 800);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    fillSystemLog(form);
    EventListView* list = form.eventListView();
    list->setFocus();

    const struct Key {
        const char* action;
        Qt::Key key;
        const char* dialogTitle;
    } keys[] = {{"aSaveLogAs", Qt::Key_S, "Save Event Log ..."}, {"aOpenLogFile", Qt::Key_O, "Open Event Log ..."}};
    for (const Key& k : keys) {
        SCOPED_TRACE(k.action);
        QAction* command = form.area("file")->action(k.action);
        ASSERT_TRUE(command);
        EXPECT_EQ(command->shortcut().toString().toStdString(),
                  QKeySequence(Qt::CTRL | k.key).toString().toStdString());
        for (QMenu* menu : form.menuBar()->findChildren<QMenu*>())
            EXPECT_FALSE(menu->actions().contains(command)) << menu->title().toStdString();
        dialogs.fileRequests.clear();
        QTest::keyClick(list, k.key, Qt::ControlModifier);
        ASSERT_EQ(dialogs.fileRequests.size(), 1);
        EXPECT_EQ(dialogs.fileRequests.first().title, k.dialogTitle);
    }

    QAction* grid = form.area("view")->action("aShowGridLines");
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->parent(), static_cast<QObject*>(form.area("view")));
    EXPECT_EQ(menuAction(*topMenu(form, "View"), "Show Grid Lines"), grid);
    QMenu context;
    list->fillContextMenu(context);
    EXPECT_EQ(menuAction(context, "Show Grid Lines"), grid);
    ASSERT_TRUE(grid->isChecked());
    ASSERT_TRUE(list->gridLinesShown());
    menuAction(context, "Show Grid Lines")->trigger();
    EXPECT_FALSE(grid->isChecked());
    EXPECT_FALSE(list->gridLinesShown());
    form.close();
}

TEST_F(MainWindowCommands, HiddenLogsWarnOnceAskedAndComeBackAfterClearIgnored)
{
    TMainForm form;
    fillSystemLog(form);
    auto* books = form.findChild<EventBooksView*>("lvEventBooks");
    ASSERT_TRUE(books);
    EventViewController* view = form.eventView();
    const struct {
        bool warn;
        int boxes;
    } cases[] = {{true, 1}, {false, 0}};
    for (const auto& c : cases) {
        options().ShowHiddenBooksWarning = c.warn;
        options().IgnoredEventLogs.clear();
        view->RefreshEventBooks();
        view->selectBook(view->FindEventBookNode("System"));
        dialogs.messages.clear();
        QMenu menu;
        books->fillContextMenu(menu);
        EXPECT_FALSE(menuAction(menu, "Clear Ignored Event Logs")->isEnabled());
        menuAction(menu, "Hide this Event Log")->trigger();
        EXPECT_LT(view->FindEventBookNode("System"), 0);
        EXPECT_TRUE(options().IgnoredEventLogs.contains("System"));
        ASSERT_EQ(dialogs.messages.size(), c.boxes) << c.warn;
        if (c.boxes) {
            EXPECT_EQ(dialogs.messages[0].text, CustomWarningText(2));
        }

        QMenu again;
        books->fillContextMenu(again);
        QAction* clearIgnored = menuAction(again, "Clear Ignored Event Logs");
        ASSERT_TRUE(clearIgnored->isEnabled());
        clearIgnored->trigger();
        EXPECT_TRUE(options().IgnoredEventLogs.isEmpty());
        view->RefreshEventBooks();
        EXPECT_GE(view->FindEventBookNode("System"), 0);
    }
    form.close();
}

TEST_F(MainWindowCommands, ATypeTheRetrievalDoesNotCollectWarnsWhenTurnedOn)
{
    TMainForm form;
    options().ShowEventsWarning = true;
    options().RetrieveInformation = false;
    options().RetrieveAuditSuccess = true;
    QAction* information = form.findAction("aViewInformation");
    QAction* auditSuccess = form.findAction("aViewAuditSuccess");
    ASSERT_FALSE(information->isChecked());
    information->trigger(); // on, not collected: the warning
    information->trigger(); // off: nothing
    auditSuccess->setChecked(false);
    auditSuccess->trigger(); // on, but collected: nothing
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, CustomWarningText(1));
    options().ShowEventsWarning = false;
    information->trigger();
    EXPECT_EQ(dialogs.messages.size(), 1);
    form.close();
}

TEST_F(MainWindowCommands, TheNavigationBarsSectionsAndTheRetrievingOptionsButton)
{
    TMainForm form;
    const QString domain = GetCurrentUserDomain();
    EXPECT_EQ(form.quickActionsCaption()->text(), domain.isEmpty() ? QStringLiteral("Quick Actions") : domain);
    QStringList captions;
    for (QLabel* l : form.navigationBar()->findChildren<QLabel*>())
        captions << l->text();
    EXPECT_EQ(captions.count("Quick Actions"), domain.isEmpty() ? 3 : 2);
    EXPECT_TRUE(captions.contains("View filter:"));
    EXPECT_TRUE(captions.contains("Event Log Books"));

    auto* button = form.findChild<QToolButton*>("SpeedButton2");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->toolTip(), "Open the Retrieving Options preferences");
    QString shownPage;
    QTimer::singleShot(0, [&] {
        if (auto* prefs = qobject_cast<TfrmPreferences*>(QApplication::activeModalWidget())) {
            shownPage = prefs->lblPref->text();
            prefs->reject();
        }
    });
    button->click();
    EXPECT_EQ(shownPage, TfrmPreferences::pageCaptions().value(TfrmPreferences::pageListRowFor(2)));
    form.close();
}

// The starter says by its result that nothing started (it has logged why): the window's
// retrieval state, bar and "Get Events" are as before.
TEST_F(MainWindowCommands, ARetrievalThatFailsToStartLeavesNothingRunning)
{
    TMainForm form;
    const QSqlDatabase db = form.database()->database();
    execSql(db, "INSERT INTO svlSrvGroups (LstID, GroupName) VALUES (?, 'G')", {options().CurrentServerListID});
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("SELECT MAX(GrpID) FROM svlSrvGroups") && q.next());
    execSql(db, "INSERT INTO svlServers (LstID, GrpID, ServerName, Selected) VALUES (?, ?, 'S', 1)",
                  {options().CurrentServerListID, q.value(0)});
    q.finish();
    form.serverTreePanel()->model()->LoadServerTree();
    bool asked = false;
    bool runningMeanwhile = false;
    form.retrievalStarter = [&](bool, bool) {
        asked = true;
        runningMeanwhile = form.retrievalRunning();
        return false;
    };
    form.StartRetrieval(true, true);
    ASSERT_TRUE(asked);
    EXPECT_TRUE(runningMeanwhile);
    EXPECT_FALSE(form.retrievalRunning());
    EXPECT_FALSE(form.progressBar()->isVisibleTo(&form));
    EXPECT_TRUE(form.findAction("aUpdateEvents")->isEnabled());
    form.close();
}

TEST_F(MainWindowCommands, TextsFromTheNetworkAreShownAsTheyAreNeverAsMarkup)
{
    options().ViewListMode = 6;
    TMainForm form;
    form.resize(1200, 800);
    form.show();
    const QSqlDatabase db = form.database()->database();
    const QString log = "<h1>Big</h1>";
    test::insertEvent(db, {.list = options().CurrentServerListID,
                           .log = log,
                           .type = "Error",
                           .dt = kNow.addSecs(-60).toString(Qt::ISODate),
                           .source = "<b>Bold</b>",
                           .user = "<a href=\"http://x\">user</a>",
                           .computer = "<i>PC</i>"});
    execSql(db, "INSERT INTO svlServers (LstID, GrpID, ServerName, Selected) VALUES (?, 0, '<u>SRV</u>', 1)",
            {options().CurrentServerListID});
    execSql(db, "INSERT INTO svlSrvBooks (LstID, SrvID, EventLog, LastRecord, EventLogCaption) "
                "VALUES (?, (SELECT MAX(SrvID) FROM svlServers), ?, 1, ?)",
            {options().CurrentServerListID, log, log});
    showLog(form, log);
    ASSERT_EQ(form.eventListView()->model()->rowCount(), 1);
    form.findAction("aProperties")->trigger();
    TfrmEventInfo* details = form.filterCommands()->eventInfo();
    ASSERT_TRUE(details->isVisible());
    EXPECT_EQ(details->lblSource->text(), "<b>Bold</b>");

    // Every label that shows one of these texts shows it as plain text.
    int shown = 0;
    auto check = [&shown](QWidget* window) {
        for (QLabel* label : window->findChildren<QLabel*>())
            if (label->text().contains('<')) {
                ++shown;
                EXPECT_EQ(label->textFormat(), Qt::PlainText)
                    << label->objectName().toStdString() << ": " << label->text().toStdString();
            }
    };
    check(&form);
    check(details);
    EXPECT_GE(shown, 6); // the panel's caption, the records caption and the details' labels

    // "Servers having this Event Log" names the log in its label.
    auto* books = form.findChild<EventBooksView*>("lvEventBooks");
    QMenu menu;
    books->fillContextMenu(menu);
    QString labelText;
    QTimer::singleShot(0, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            check(dialog);
            for (QLabel* l : dialog->findChildren<QLabel*>())
                labelText += l->text();
            dialog->close();
        }
    });
    menuAction(menu, "Servers having this Event Log")->trigger();
    EXPECT_EQ(labelText, "List of servers having the <h1>Big</h1> Event Log");
    details->hide();
    form.close();
}
