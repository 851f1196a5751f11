// The filter editor, the filter manager, the commands of saved filters and reviewed marks, the
// quick filter and quick find, the "Event Details" window and the small controls, offscreen on a
// database file built with the real schema script.

#include "../database_holders.h"
#include "../event_view_fixture.h"

#include "AppLog.h"
#include "AppLogStore.h"
#include "EventInfo.h"
#include "EventViewWidgets.h"
#include "FilterActions.h"
#include "FilterDlg.h"
#include "FilterManager.h"
#include "LinkLabel.h"
#include "QuickFilterBar.h"
#include "SmallControls.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTextEdit>
#include <QTest>
#include <QTreeWidget>

using namespace svl;
using namespace svl::test;

namespace {

// The editor's OK as the user presses it: true when the window closed with OK (its filter stored).
bool pressOk(TfrmFilter& editor)
{
    editor.accept();
    return editor.QDialog::result() == QDialog::Accepted;
}

TEST(SmallControls, GrayedControlsAndTheSlimBar)
{
    TGrayedEdit edit;
    const QColor base = edit.style()->standardPalette().color(QPalette::Base);
    const QColor face = edit.style()->standardPalette().color(QPalette::Button);
    EXPECT_EQ(edit.palette().color(QPalette::Base), base);
    edit.setEnabled(false);
    EXPECT_EQ(edit.palette().color(QPalette::Base), face);
    edit.setEnabled(false);
    EXPECT_EQ(edit.palette().color(QPalette::Base), face);
    edit.setEnabled(true);
    EXPECT_EQ(edit.palette().color(QPalette::Base), base);
    TGrayedCombobox combo;
    combo.setEnabled(false);
    EXPECT_EQ(combo.palette().color(QPalette::Base), face);

    TslimProgressBar bar;
    EXPECT_FALSE(bar.animated());
    EXPECT_EQ(bar.animationSpeed(), 60);
    EXPECT_EQ(bar.barColor(), QColor(0, 0, 0x80));
    bar.setPositionRange(0, 50);
    bar.setAnimationSpeed(30);
    for (int i = 0; i < 3; ++i) {
        bar.setAnimated(true);
        EXPECT_EQ(bar.maximum(), 0);
        bar.setAnimated(false);
        EXPECT_EQ(bar.maximum(), 50);
    }
    EXPECT_EQ(bar.animationSpeed(), 30);
    EXPECT_EQ(bar.palette().color(QPalette::Highlight), QColor(0, 0, 0x80));

    // A bitmap whose every pixel is the transparent colour leaves the destination unchanged.
    QImage dest(8, 8, QImage::Format_ARGB32);
    dest.fill(Qt::green);
    QPixmap white(8, 8);
    white.fill(Qt::white);
    {
        QPainter p(&dest);
        DrawTransparentBitmap(p, white, 0, 0, Qt::white);
    }
    EXPECT_EQ(dest.pixelColor(3, 3), QColor(Qt::green));
}

TEST(LinkLabel, BlueAndUnderlinedUnderTheMouse)
{
    // The light styles draw links in navy.
    const QPalette before = QApplication::palette();
    QPalette light = before;
    light.setColor(QPalette::Link, QColor(0, 0, 128));
    QApplication::setPalette(light);
    TLinkLabel link("Add to filter");
    int clicks = 0;
    QObject::connect(&link, &TLinkLabel::clicked, [&clicks] { ++clicks; });
    EXPECT_EQ(link.textFormat(), Qt::PlainText);
    auto looks = [&link](const QColor& color, bool underlined) {
        return link.palette().color(QPalette::Active, QPalette::WindowText) == color &&
               link.font().underline() == underlined;
    };
    EXPECT_TRUE(looks(QColor(0, 0, 128), false));
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&link, &enter);
    EXPECT_TRUE(looks(QColor(Qt::blue), true));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&link, &leave);
    EXPECT_TRUE(looks(QColor(0, 0, 128), false));
    QApplication::setPalette(before);
    link.resize(50, 20);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&link, &release);
    EXPECT_EQ(clicks, 1);
}

TEST(FilterEditor, ValidationTextsAndModes)
{
    ScriptedDialogs dialogs;
    TfrmFilter editor;
    editor.setLogTypes({"Application", "System"});
    TEventRec row;
    row.Type = "Error";
    row.Source = "Disk";
    row.Computer = "PC";
    row.Message = "text";
    editor.fill(FilterFromEvent(row, "System"));
    editor.prepareForShow();
    EXPECT_EQ(editor.windowTitle(), "Add New Filter");
    EXPECT_EQ(editor.cmbLevels->currentText(), "Error");
    EXPECT_FALSE(editor.cbPC->isChecked());
    EXPECT_FALSE(editor.cbText->isChecked());
    EXPECT_FALSE(editor.edPC->isEnabled());
    EXPECT_TRUE(editor.edSource->isEnabled());
    EXPECT_FALSE(editor.cmbLogTypes->isEnabled());
    TDBRec f = editor.result();
    EXPECT_EQ(f.fTypeName, "System");
    EXPECT_EQ(f.fSource, "Disk");
    EXPECT_TRUE(f.fComputer.isEmpty());
    EXPECT_TRUE(f.fMessage.isEmpty());

    // Nothing checked with a value: the first warning, the window stays.
    for (QCheckBox* b : {editor.cbSource, editor.cbEvents, editor.cbCategory, editor.cbLevel, editor.cbUser})
        b->setChecked(false);
    editor.accept();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, "Please define at least one filter item");
    EXPECT_EQ(dialogs.messages[0].caption, "Warning");
    EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Warning);
    EXPECT_EQ(editor.result(), (TDBRec{0, "System", "", "", "", "", "", "", ""}));
    // A value but no log.
    editor.cbSource->setChecked(true);
    editor.cmbLogTypes->setCurrentIndex(-1);
    EXPECT_EQ(editor.validationText(), "Choose the Event Log which the filter will be used for");
    editor.cmbLogTypes->setCurrentIndex(0);
    EXPECT_TRUE(editor.validationText().isEmpty());

    // Modify mode: the captions change and every empty field is unchecked.
    TfrmFilter modify;
    modify.ModifyMode = true;
    modify.setLogTypes({"System"});
    TDBRec stored;
    stored.fTypeName = "system";
    stored.fSource = "Disk";
    stored.fEventLevel = "Failure Audit";
    modify.fill(stored);
    modify.prepareForShow();
    EXPECT_EQ(modify.windowTitle(), "Modify Filter");
    EXPECT_EQ(modify.lblHeader->text(), "Modify event record filter");
    EXPECT_EQ(modify.cmbLogTypes->currentText(), "System");
    EXPECT_TRUE(modify.cbSource->isChecked());
    EXPECT_TRUE(modify.cbLevel->isChecked());
    EXPECT_FALSE(modify.cbUser->isChecked());
    EXPECT_FALSE(modify.edUser->isEnabled());
    EXPECT_EQ(modify.result().fEventLevel, "Failure Audit");

    // A message's CR LF survives the editor, unchanged or typed.
    TfrmFilter text;
    TDBRec withText;
    withText.fTypeName = "System";
    withText.fMessage = "first\r\nsecond";
    text.fill(withText);
    EXPECT_EQ(text.result().fMessage, "first\r\nsecond");
    text.edText->setPlainText("one\ntwo");
    EXPECT_EQ(text.result().fMessage, "one\r\ntwo");
}

class FiltersUiTest : public EventViewTest {
protected:
    void SetUp() override
    {
        EventViewTest::SetUp();
        event("2024-03-30T10:00:00", "Service Control Manager", "Information", 1, "System", 1, "first\r\nsecond", 1, 1);
        event("2024-03-30T11:00:00", "Disk", "Error", 1, "System", 1, "disk error", 2, 25);
        event("2024-03-30T12:00:00", "Tcpip", "Warning", 2, "System", 1, "tcp", 3);
        event("2024-03-30T13:00:00", "App", "Information", 1, "Application", 1, "app", 4);
    }
    // The three filters the manager's tests show: two of System, one of Application.
    void addManagerFilters()
    {
        InsertFilter(file.db(), TDBRec{0, "System", "Disk", "", "", "", "", "", ""});
        InsertFilter(file.db(), TDBRec{0, "Application", "App", "", "", "", "", "", ""});
        InsertFilter(file.db(), TDBRec{0, "System", "Tcp*", "", "", "", "", "", ""});
    }
    // The main window's event area with the commands, without the rest of the main window.
    void build()
    {
        controller.mainDatabase = [this] { return file.db(); };
        controller.reviewAccount = [] { return QStringLiteral("CORP\\admin"); };
        auto* split = new QSplitter(Qt::Vertical, &window);
        list = new EventListView(&controller, split);
        split->addWidget(list);
        window.setCentralWidget(split);
        commands = new EventFilterCommands(&window, &controller, list);
        window.resize(1000, 600);
        window.show();
        controller.RefreshEventBooks();
        controller.waitForIdle();
        selectLog("System");
    }
    void selectLog(const QString& log)
    {
        controller.selectBook(controller.FindEventBookNode(log));
        settle();
    }
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            controller.waitForIdle();
            QCoreApplication::processEvents();
        }
    }
    void selectRow(int row)
    {
        list->selectionModel()->setCurrentIndex(controller.list()->index(row, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    int rowOfSource(const QString& source)
    {
        for (int r = 0; r < controller.list()->rowCount(); ++r)
            if (controller.list()->text(r, EventListModel::ColSource) == source)
                return r;
        return -1;
    }
    void TearDown() override
    {
        controller.waitForIdle();
        EventViewTest::TearDown();
    }

    EventViewController controller;
    QMainWindow window;
    EventListView* list = nullptr;
    EventFilterCommands* commands = nullptr;
};

TEST_F(FiltersUiTest, AddToFilterHidesTheEventAndTheSwitchTogglesIt)
{
    build();
    ASSERT_EQ(controller.list()->rowCount(), 3);
    selectRow(rowOfSource("Disk"));
    EXPECT_TRUE(commands->aFillAdvancedFilter->isEnabled());
    commands->runEditor = [](TfrmFilter& editor) {
        editor.prepareForShow();
        EXPECT_EQ(editor.cmbLevels->currentText(), "Error");
        EXPECT_FALSE(editor.cbPC->isChecked());
        editor.cbLevel->setChecked(false);
        editor.cbCategory->setChecked(false);
        editor.cbUser->setChecked(false);
        editor.cbEvents->setChecked(false);
        return pressOk(editor);
    };
    commands->aFillAdvancedFilter->trigger();
    settle();
    EXPECT_TRUE(options().FilterEnabled);
    EXPECT_TRUE(commands->aFilterOnOff->isChecked());
    EXPECT_EQ(controller.list()->rowCount(), 2);
    EXPECT_EQ(rowOfSource("Disk"), -1);
    EXPECT_TRUE(controller.statusPanel1().startsWith("Filtered 1 events."));
    const QList<TDBRec> stored = ReadFilters(file.db()).value();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].fSource, "Disk");
    EXPECT_TRUE(stored[0].fEventLevel.isEmpty());

    commands->aFilterOnOff->trigger(); // off
    settle();
    EXPECT_FALSE(options().FilterEnabled);
    EXPECT_EQ(controller.list()->rowCount(), 3);

    // With an empty table the switch stays off.
    file.exec("DELETE FROM svlFilter");
    commands->aFilterOnOff->trigger();
    settle();
    EXPECT_TRUE(commands->aFilterOnOff->isChecked());
    EXPECT_FALSE(options().FilterEnabled);
    EXPECT_TRUE(controller.statusPanel1().isEmpty());
}

// "Enable/Disable Filter" that cannot count the filters (another thread holds DatabaseLock past the
// window's wait) is no switch to "no filters": the button, the setting and the list stay as they
// were, and the reason goes to the application log, the status bar and a box. So when the switch
// is turned on, and when it runs again as the filter manager closes.
TEST_F(FiltersUiTest, TheSwitchThatCannotCountTheFiltersStaysAsItWas)
{
    ScriptedDialogs dialogs;
    ASSERT_GT(InsertFilter(file.db(), TDBRec{0, "System", "Disk", "", "", "", "", "", ""}), 0);
    build();
    std::shared_ptr<void> held;
    const struct {
        const char* how;
        bool onBefore;
        std::function<void()> act; // leaves the database held until the case is checked
    } cases[] = {
        {"the button turns them on", false,
         [&] {
             held = std::make_shared<test::DatabaseLockHolder>();
             commands->aFilterOnOff->trigger();
         }},
        {"the filter manager closes", true,
         [&] {
             commands->runManager = [&](TfrmFilterMgr&) { held = std::make_shared<test::DatabaseLockHolder>(); };
             commands->aFiltersManage->trigger();
         }},
    };
    const QString reason =
        "Saved filters could not be read, so the filter switch stays as it was: " + DatabaseBusyText();
    for (const auto& c : cases) {
        appLog().clear();
        options().FilterEnabled = c.onBefore;
        commands->aFilterOnOff->setChecked(c.onBefore);
        controller.ReloadEventView(true);
        settle();
        const int rows = controller.list()->rowCount();
        ASSERT_EQ(rows, c.onBefore ? 2 : 3) << c.how;
        QSignalSpy statusBar(&appLog(), &AppLog::statusBarMessage);
        dialogs.messages.clear();
        c.act();
        QCoreApplication::processEvents(); // the application log shows its boxes from its own queue
        held.reset();
        settle();
        EXPECT_EQ(commands->aFilterOnOff->isChecked(), c.onBefore) << c.how;
        EXPECT_EQ(options().FilterEnabled, c.onBefore) << c.how;
        EXPECT_EQ(controller.list()->rowCount(), rows) << c.how;
        EXPECT_TRUE(!statusBar.isEmpty() && statusBar.last().at(0).toString() == reason) << c.how;
        ASSERT_EQ(dialogs.messages.size(), 1) << c.how;
        EXPECT_EQ(dialogs.messages[0].text, reason) << c.how;
        const QVector<TAppEventRec> entries = appLogStore().entries();
        const auto logged =
            std::count_if(entries.begin(), entries.end(), [&](const TAppEventRec& e) { return e.Message == reason; });
        EXPECT_EQ(logged, 1) << c.how;
    }
    commands->runManager = nullptr;
}

// The filter manager that cannot read or change the filter table (another thread holds
// DatabaseLock) says why and keeps what it shows: the list and its log type when another type is
// chosen, the filter to edit or remove, which is neither edited nor removed, and the filters when
// duplicates are to be removed.
TEST_F(FiltersUiTest, TheManagerKeepsWhatItShowsWhenTheFiltersCannotBeRead)
{
    ScriptedDialogs dialogs;
    addManagerFilters();
    TfrmFilterMgr mgr([this] { return file.db(); }, {"Application", "System"});
    ASSERT_EQ(mgr.vstFilter()->topLevelItemCount(), 3);
    mgr.vstFilter()->topLevelItem(0)->setSelected(true);
    bool edited = false;
    mgr.runEditor = [&edited](TfrmFilter&) {
        edited = true;
        return false;
    };
    const QString unread = "Error reading filters: " + DatabaseBusyText();
    const struct {
        const char* what;
        std::function<void()> act;
        QString said;
    } cases[] = {
        {"another log type chosen", [&] { mgr.cmbLogTypes()->setCurrentIndex(2); }, unread},
        {"edit", [&] { mgr.editFilter(); }, unread},
        {"remove", [&] { mgr.removeFilter(); }, unread},
        {"duplicates removed", [&] { mgr.RemoveDuplicates(); },
         "Error removing duplicate filters: " + DatabaseBusyText()},
    };
    for (const auto& c : cases) {
        dialogs.messages.clear();
        {
            test::DatabaseLockHolder held;
            c.act();
        }
        EXPECT_EQ(mgr.vstFilter()->topLevelItemCount(), 3) << c.what;
        EXPECT_EQ(mgr.cmbLogTypes()->currentIndex(), 0) << c.what;
        EXPECT_FALSE(edited) << c.what;
        EXPECT_EQ(FilterCount(file.db()).value(), 3) << c.what;
        ASSERT_EQ(dialogs.messages.size(), 1) << c.what;
        EXPECT_EQ(dialogs.messages[0].text, c.said) << c.what;
    }
}

// A filter that cannot be written (another program holds a write transaction past the window's
// wait) is not taken as saved: a box says why, nothing is stored, and the editor stays open with
// what the user entered, so that OK stores it once the database is free; the status bar's word of
// the failure is then taken back. So for "Add to Filter" and the filter manager's New and Edit.
TEST_F(FiltersUiTest, AFilterThatCannotBeSavedIsSaidAndStaysInTheEditor)
{
    ScriptedDialogs dialogs;
    addManagerFilters();
    const MainThreadConnection main(dbFile);
    ASSERT_TRUE(main.isOpen()) << main.error().toStdString();
    build();
    controller.mainDatabase = [&main] { return main.db(); };
    TfrmFilterMgr mgr([&main] { return main.db(); }, {"Application", "System"});
    ASSERT_EQ(mgr.vstFilter()->topLevelItemCount(), 3);

    // The user's entries, the first OK while the database is held, then OK again once it is free.
    std::optional<TDBRec> entered;
    auto answer = [&](TfrmFilter& e) {
        e.prepareForShow();
        if (e.cmbLogTypes->isEnabled())
            e.cmbLogTypes->setCurrentIndex(e.cmbLogTypes->findText("System"));
        e.cbEvents->setChecked(true);
        e.edEvents->setText("1*");
        entered = e.result();
        const QList<TDBRec> before = ReadFilters(file.db()).value();
        {
            const WriteTransactionHolder held(dbFile);
            EXPECT_FALSE(pressOk(e)) << "the editor stays open";
            QCoreApplication::processEvents(); // the application log shows its boxes from its own queue
            EXPECT_EQ(ReadFilters(file.db()).value(), before) << "nothing was stored";
        }
        EXPECT_EQ(e.result(), *entered) << "the editor keeps what the user entered";
        return pressOk(e);
    };
    commands->runEditor = answer;
    mgr.runEditor = answer;
    const struct {
        const char* what;
        std::function<void()> run;
        int fltId; // the filter stored (0: the newest)
    } cases[] = {
        {"Add to Filter",
         [&] {
             selectRow(rowOfSource("Disk"));
             commands->aFillAdvancedFilter->trigger();
         },
         0},
        {"New", [&] { mgr.newFilter(); }, 0},
        {"Edit",
         [&] {
             mgr.vstFilter()->clearSelection();
             mgr.vstFilter()->topLevelItem(0)->setSelected(true);
             mgr.editFilter();
         },
         1},
    };
    // What the status bar was told, in order: a text shown ("show: ..."), a text taken back when it
    // still stands ("withdraw: " and how it begins).
    QStringList statusBar;
    const QMetaObject::Connection shown = QObject::connect(
        &appLog(), &AppLog::statusBarMessage, [&](const QString& text) { statusBar << "show: " + text; });
    const QMetaObject::Connection withdrawn =
        QObject::connect(&appLog(), &AppLog::statusBarMessageWithdrawn,
                         [&](const QString& startingWith) { statusBar << "withdraw: " + startingWith; });
    for (const auto& c : cases) {
        dialogs.messages.clear();
        statusBar.clear();
        entered.reset();
        const int filters = FilterCount(file.db()).value();
        c.run();
        settle();
        ASSERT_TRUE(entered.has_value()) << c.what << ": the editor was not shown";
        ASSERT_EQ(dialogs.messages.size(), 1) << c.what;
        EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Error) << c.what;
        EXPECT_TRUE(dialogs.messages[0].text.startsWith("The filter could not be saved: ")) << c.what;
        EXPECT_TRUE(dialogs.messages[0].text.contains("database is locked"))
            << c.what << ": " << dialogs.messages[0].text.toStdString();
        // The failure went to the status bar, and the stored retry took it back (only a text that
        // begins as a failure to save a filter does).
        EXPECT_EQ(statusBar, QStringList({"show: " + dialogs.messages[0].text,
                                          "withdraw: The filter could not be saved: "}))
            << c.what;
        EXPECT_EQ(FilterCount(file.db()).value(), filters + (c.fltId == 0 ? 1 : 0)) << c.what;
        const int id = c.fltId != 0 ? c.fltId : file.value("SELECT MAX(FltID) FROM svlFilter").toInt();
        TDBRec stored;
        ASSERT_EQ(ReadFilter(file.db(), id, &stored), FilterLookup::Found) << c.what;
        TDBRec expected = *entered;
        expected.FltID = id;
        EXPECT_EQ(stored, expected) << c.what;
    }
    QObject::disconnect(shown);
    QObject::disconnect(withdrawn);
    // The filter "Add to Filter" stored is on and hides its event.
    EXPECT_TRUE(commands->aFilterOnOff->isChecked());
    EXPECT_TRUE(options().FilterEnabled);
    EXPECT_EQ(rowOfSource("Disk"), -1);
    // The manager shows what New and Edit stored.
    ASSERT_EQ(mgr.vstFilter()->topLevelItemCount(), 5);
    EXPECT_EQ(mgr.vstFilter()->topLevelItem(0)->text(2), "1*");
}

TEST_F(FiltersUiTest, ManagerEditsExportsAndImports)
{
    ScriptedDialogs dialogs;
    addManagerFilters();
    TfrmFilterMgr mgr([this] { return file.db(); }, {"Application", "System"});
    EXPECT_EQ(mgr.vstFilter()->topLevelItemCount(), 3);
    EXPECT_FALSE(mgr.actEdit->isEnabled());
    mgr.cmbLogTypes()->setCurrentIndex(2); // System
    EXPECT_EQ(mgr.vstFilter()->topLevelItemCount(), 2);

    // Export all while the combo shows System: only the System filters.
    const QString path = home.file("sys.slf");
    dialogs.fileAnswers.enqueue(path);
    mgr.ExportFilters(false);
    ASSERT_EQ(dialogs.fileRequests.size(), 1);
    EXPECT_EQ(dialogs.fileRequests[0].filter, "Sarnivel Filters (*.slf)|*.slf");
    QString error;
    const auto exported = ReadFilterFile(path, &error);
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->size(), 2);

    // Edit: unchecking "Source:" empties fSource, fTypeName stays.
    mgr.vstFilter()->topLevelItem(0)->setSelected(true);
    EXPECT_TRUE(mgr.actEdit->isEnabled());
    mgr.runEditor = [](TfrmFilter& e) {
        e.prepareForShow();
        EXPECT_EQ(e.windowTitle(), "Modify Filter");
        EXPECT_FALSE(e.cmbLogTypes->isEnabled());
        e.cbSource->setChecked(false);
        e.cbUser->setChecked(true);
        e.edUser->setText("bob");
        return pressOk(e);
    };
    mgr.editFilter();
    TDBRec edited;
    ASSERT_EQ(ReadFilter(file.db(), 1, &edited), FilterLookup::Found);
    EXPECT_TRUE(edited.fSource.isEmpty());
    EXPECT_EQ(edited.fUser, "bob");
    EXPECT_EQ(edited.fTypeName, "System");
    EXPECT_EQ(mgr.vstFilter()->topLevelItem(0)->text(4), "bob");

    // Remove, then a damaged import: the error box, nothing else changes.
    mgr.removeFilter();
    EXPECT_EQ(FilterCount(file.db()).value(), 2);
    const QString bad = home.file("bad.slf");
    writeFile(bad, "not xml at all");
    dialogs.fileAnswers.enqueue(bad);
    mgr.ImportFilters();
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_TRUE(dialogs.messages.last().text.startsWith("There was an error while importing filters. Reason:\r"));
    EXPECT_EQ(FilterCount(file.db()).value(), 2);
    // A good import adds and removes duplicates.
    dialogs.fileAnswers.enqueue(path);
    mgr.ImportFilters();
    EXPECT_EQ(FilterCount(file.db()).value(), 3); // "Disk" came back; "Tcp*" was a duplicate
    mgr.close();
    EXPECT_EQ(options().FilterFormLayout.size(), 12);
}

TEST_F(FiltersUiTest, QuickFilterCombosAndQuickFind)
{
    build();
    QuickFilterBar* bar = commands->quickFilter;
    // Opening a combo reads its values on a worker; the items change when they are read.
    QSignalSpy filled(bar, &QuickFilterBar::comboFilled);
    auto rebuild = [&](int tag) {
        bar->rebuildCombo(tag);
        ASSERT_TRUE(filled.wait(10000));
        EXPECT_EQ(filled.last().value(0).toInt(), tag);
    };
    rebuild(1);
    EXPECT_EQ(bar->combo(1)->count(), 4); // "All Types", Error, Information, Warning
    bar->combo(1)->setCurrentIndex(bar->combo(1)->findText("Error"));
    emit bar->combo(1)->activated(bar->combo(1)->currentIndex());
    settle();
    EXPECT_TRUE(bar->btnClear->isEnabled());
    EXPECT_EQ(controller.list()->rowCount(), 1);
    rebuild(3);
    EXPECT_EQ(bar->combo(3)->count(), 2); // only the source of the Error event
    rebuild(1);
    EXPECT_EQ(bar->combo(1)->currentText(), "Error"); // kept
    bar->ClearQuickFilter();
    settle();
    EXPECT_FALSE(bar->btnClear->isEnabled());
    EXPECT_EQ(controller.list()->rowCount(), 3);

    // A strip that goes away while its values are read stops and waits for the read.
    {
        auto* gone = new QuickFilterBar(&controller);
        gone->rebuildCombo(3);
        delete gone;
    }

    // A chosen value that has vanished falls back to item 0 at the next open.
    rebuild(3);
    bar->combo(3)->setCurrentIndex(bar->combo(3)->findText("Tcpip"));
    emit bar->combo(3)->activated(bar->combo(3)->currentIndex());
    settle();
    EXPECT_EQ(controller.list()->rowCount(), 1);
    file.exec("DELETE FROM svlEventLogs WHERE Source = 'Tcpip'");
    EXPECT_EQ(bar->combo(3)->currentText(), "Tcpip"); // stays until opened
    rebuild(3);
    EXPECT_EQ(bar->combo(3)->currentIndex(), 0);
    EXPECT_TRUE(controller.quickFilter.source.isEmpty());
    EXPECT_FALSE(bar->btnClear->isEnabled());
    controller.ReloadEventView(true);
    settle();
    EXPECT_EQ(controller.list()->rowCount(), 2);

    // Quick find: matches are found as rows are painted.
    commands->quickFind->edQuickFind->setText("disk"); // "Disk" with Match Case off
    window.grab();
    QCoreApplication::processEvents();
    ASSERT_FALSE(controller.quickFind.matches().empty());
    commands->quickFind->next();
    const int first = list->selectionModel()->selectedRows().value(0).row();
    EXPECT_EQ(controller.list()->text(first, EventListModel::ColSource), "Disk");
    commands->quickFind->previous(); // nothing before the first
    EXPECT_EQ(list->selectionModel()->selectedRows().value(0).row(), first);
    commands->quickFind->next(); // the last match: nothing further
    EXPECT_EQ(list->selectionModel()->selectedRows().value(0).row(), first);
}

TEST_F(FiltersUiTest, ReviewedActionsAndTheDetailsWindow)
{
    build();
    auto* info = new TfrmEventInfo(&window);
    std::vector<OutsideTool> started;
    info->startTool = [&started](const OutsideTool& t) {
        started.push_back(t);
        return true;
    };
    const int disk = rowOfSource("Disk");
    selectRow(disk);
    EXPECT_TRUE(commands->aMarkItemsAsReviewed->isVisible());
    EXPECT_FALSE(commands->aMarkItemsAsUnReviewed->isVisible());
    commands->aProperties->trigger();
    ASSERT_EQ(commands->eventInfo(), info);
    EXPECT_TRUE(info->isVisible());
    EXPECT_EQ(info->lblType->text(), "Error");
    EXPECT_EQ(info->lblSource->text(), "Disk");
    EXPECT_EQ(info->lblOccurred->text(), "25");
    EXPECT_TRUE(info->lblOccurred->font().bold());
    EXPECT_EQ(info->lblLog->text(), "System");
    EXPECT_EQ(info->EventServer, "SRV1");
    EXPECT_EQ(info->lblRWAction->property("tag").toInt(), 1);
    EXPECT_EQ(info->lblRWAction->text(), "Click here to mark item as Reviewed.");
    EXPECT_EQ(info->typeImage(), EventListModel::TypeImageIndex("Error"));

    info->runLink(4);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].arguments, QStringList{"/v:SRV1"});

    // The reviewed link marks the selected row.
    info->reviewedLinkClicked();
    settle();
    QSqlQuery q(file.db());
    q.exec("SELECT Source, ReviewDetail FROM svlEventLogs WHERE Reviewed <> 0");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "Disk");
    EXPECT_TRUE(q.value(1).toString().endsWith("by CORP\\admin"));
    EXPECT_FALSE(q.next());
    selectRow(rowOfSource("Disk"));
    EXPECT_FALSE(commands->aMarkItemsAsReviewed->isVisible());
    EXPECT_TRUE(commands->aMarkItemsAsUnReviewed->isVisible());
    EXPECT_EQ(info->lblRWAction->property("tag").toInt(), 2);
    EXPECT_EQ(info->lblRWAction->text(), "[Clear reviewed mark]");

    // Navigation at both ends, then the copy text of a two-line message.
    selectRow(0);
    info->navigate(-1);
    EXPECT_EQ(list->selectionModel()->selectedRows().value(0).row(), 0);
    const int last = controller.list()->rowCount() - 1;
    selectRow(last);
    info->navigate(1);
    EXPECT_EQ(list->selectionModel()->selectedRows().value(0).row(), last);
    info->navigate(-1);
    EXPECT_EQ(list->selectionModel()->selectedRows().value(0).row(), last - 1);
    selectRow(rowOfSource("Service Control Manager"));
    EXPECT_EQ(info->lblSource->text(), "Service Control Manager");
    info->CopyEventAsText();
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.startsWith("Type:  Information\r\nTime:  ")) << copied.toStdString();
    EXPECT_TRUE(copied.endsWith("Message:\r\nfirst\r\n second")) << copied.toStdString();

    // Several rows: both shown; none: both hidden.
    list->selectAll();
    EXPECT_TRUE(commands->aMarkItemsAsReviewed->isVisible());
    EXPECT_TRUE(commands->aMarkItemsAsUnReviewed->isVisible());
    list->clearSelection();
    EXPECT_FALSE(commands->aMarkItemsAsReviewed->isVisible());
    EXPECT_FALSE(commands->aMarkItemsAsUnReviewed->isVisible());
}

// The tool links say why a tool does not run, as the server tree's commands do: none set, and a
// program that is not there.
TEST_F(FiltersUiTest, TheDetailsToolLinksSayWhyAToolDoesNotRun)
{
    build();
    ScriptedDialogs dialogs;
    auto* info = new TfrmEventInfo(&window);
    selectRow(rowOfSource("Disk"));
    commands->aProperties->trigger();
    ASSERT_EQ(info->EventServer, "SRV1");
    const QString missing = home.file("no-such-client");
    const struct {
        const char* what;
        int link;
        QString program; // of the remote-desktop client; the event viewer is set to none
        QString text;
    } cases[] = {
        {"no client set", 4, "",
         "No remote desktop program is set (preferences file, element OutsideTools)."},
        {"no viewer set", 5, "xfreerdp",
         "No event viewer program is set (preferences file, element OutsideTools)."},
        {"a client that is not there", 4, missing,
         "The remote desktop program \"" + missing + "\" could not be started."},
    };
    for (const auto& c : cases) {
        options().RemoteDesktopProgram = c.program;
        options().EventViewerProgram.clear();
        dialogs.messages.clear();
        const int before = appLog().NextAppLogId;
        info->runLink(c.link);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialogs.messages.isEmpty(); }, 5000)) << c.what;
        ASSERT_EQ(dialogs.messages.size(), 1) << c.what;
        EXPECT_EQ(dialogs.messages[0].text, c.text) << c.what;
        EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Warning) << c.what;
        ASSERT_GT(appLog().NextAppLogId, before) << c.what;
        EXPECT_EQ(appLog().entries().first().Message, c.text) << c.what << ": logged as well";
    }
}

TEST_F(FiltersUiTest, DetailsLoadTheDescriptionWhenThePanelIsHidden)
{
    options().ViewConsolidated = true; // rows without messages
    controller.detailPanelVisible = false;
    build();
    auto* info = new TfrmEventInfo(&window);
    selectRow(rowOfSource("Disk"));
    commands->ShowProperties();
    ASSERT_EQ(commands->eventInfo(), info);
    EXPECT_TRUE(info->lblOccurred->isVisible());
    EXPECT_EQ(info->lblOccurred->styleSheet(), "color: red"); // 25 occurrences
    settle();
    EXPECT_EQ(info->reMessage->toPlainText(), "disk error");
}

} // namespace
