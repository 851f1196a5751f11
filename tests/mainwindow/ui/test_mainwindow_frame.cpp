// The main window offscreen: the start-up order with the start-up maintenance, the "Connect to SQL
// Server" dialog of a start-up that cannot reach its server, a tray run from start to close, layout save/apply/reset, styles, the menus and the saved-reports entries.

#include "main_window_fixture.h"

#include "AppContext.h"
#include "AppLog.h"
#include "DBConnection.h"
#include "EmailForm.h"
#include "EventViewWidgets.h"
#include "Main.h"
#include "Options.h"
#include "PrefForm.h"
#include "ReportStore.h"
#include "SQLServerConnectDlg.h"
#include "ServerTreeModel.h"
#include "ServerTreePanel.h"
#include "SqlInstanceList.h"
#include "TestSupport.h"
#include "svlHostHelpers.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>

using namespace svl;

namespace {

// The time base of these tests: last-maintenance times, clock jumps and event dates are computed
// from it. The fixture's clock must stand still at this value until a test moves it, because the
// first test expects the maintenance time stored at start-up to equal it exactly.
const QDateTime kNow = test::kWindowNow;

// The tests share state through the fixture: stored options, a settable clock, queued dialog
// answers with the messages shown, and the application log. What the constructor of TMainForm
// reads, such as options and clock, has to be prepared before the form is created.
class MainWindowFrame : public test::MainWindowTest {
protected:
    // Compares beginnings, not whole lines, since steps such as "Version " go on with text that
    // varies. Returns the index of the first match at or after from, or -1; a from at or past the
    // end also gives -1.
    static int indexStarting(const QStringList& lines, const QString& prefix, int from = 0)
    {
        for (int i = from; i < lines.size(); ++i)
            if (lines[i].startsWith(prefix))
                return i;
        return -1;
    }
};

} // namespace

TEST_F(MainWindowFrame, StartUpWritesItsStepsInOrderAndMaintainsOncePerDay)
{
    // 25 hours back is more than a day and also on an earlier calendar date, so the maintenance is
    // due at the first start.
    storeOptions([](TOptions& o) {
        o.MaintenanceOnStart = true;
        o.MaintenanceLastTime = kNow.addSecs(-25 * 3600);
    });
    const QStringList order = {"--- Starting Sarnivel ---", "Version ", "Loading options ...",
                               "Applying options to GUI ...", "SVL running on: ", "Operating System: ",
                               "Database Engine: ", "Performing Database Maintenance ...", "SVL warm started.",
                               "Current process credentials: "};
    {
        TMainForm form;
        const QStringList lines = messages();
        // Each search begins one past the previous hit, which is what checks the order: after a
        // hit at index 3 the next step must appear at 4 or later. Other entries may stand between
        // the steps.
        int at = 0;
        for (const QString& step : order) {
            const int found = indexStarting(lines, step, at);
            ASSERT_GE(found, 0) << step.toStdString() << "\n" << lines.join('\n').toStdString();
            at = found + 1;
        }
        EXPECT_EQ(lines.count("Performing Database Maintenance ..."), 1);
        // The start-up maintenance records its own time. The second start below relies on this
        // value to find the day's work done.
        EXPECT_EQ(options().MaintenanceLastTime, kNow);
        // The timers of an interactive run; no tray.
        EXPECT_TRUE(form.tmrOnline()->isActive());
        EXPECT_EQ(form.tmrOnline()->interval(), 60000);
        EXPECT_FALSE(form.trayTimer()->isActive());
        EXPECT_EQ(form.trayIcon(), nullptr);
        EXPECT_FALSE(ctx().TrayRunning);
        EXPECT_FALSE(form.statusPanel(3)->text().isNull());
        form.close();
    }
    // An hour later: the maintenance of the day is done.
    appLog().clear();
    clock.advanceSecs(3600);
    {
        TMainForm form;
        // The log was emptied after the first run; otherwise that run's entry would still be found
        // here.
        EXPECT_FALSE(messages().contains("Performing Database Maintenance ..."));
        form.close();
    }
    // A day later, but in the tray: never.
    appLog().clear();
    // The clock now stands 49 hours after the recorded maintenance, so it is overdue again. Its
    // absence below therefore comes from the tray run and not from the time.
    clock.advanceSecs(48 * 3600);
    {
        TMainForm form({"/getevents"});
        EXPECT_TRUE(ctx().TrayRunning);
        EXPECT_FALSE(messages().contains("Performing Database Maintenance ..."));
        form.close();
    }
}

// A start-up whose SQL Server cannot be reached shows "Connect to SQL Server" from inside the
// main window's creation. Its server list, dropped down there, offers the SQL Servers the network
// announces, as the preferences' list does; the typed server stays in the box.
TEST_F(MainWindowFrame, TheStartUpConnectDialogOffersTheNetworksSqlServers)
{
    storeOptions([](TOptions& o) {
        o.UseEmbeddedDatabase = false;
        o.SQLServerInstance = "127.0.0.1,1";
        o.SQLServerAuthentication = 1;
    });
    // The dialog lives and dies inside the constructor, so its texts are copied out for the checks
    // at the end. QPointer turns null when the dialog is destroyed, so no stale address is
    // compared with a later dialog.
    QPointer<TfrmSQLSrvConnDlg> shown;
    QString title, typed;
    QStringList offered;
    // The dialog runs modally inside TMainForm's constructor: found and driven from its own loop.
    QTimer driver;
    // A repeating timer, because the moment the dialog appears is not known beforehand. Its ticks
    // are delivered by the dialog's own event loop while the constructor is still blocked.
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<TfrmSQLSrvConnDlg*>(QApplication::activeModalWidget());
        // The timer keeps ticking while the dialog is open. Without the second test each tick
        // would connect another handler and drop the list down again, and the offered names would
        // be collected more than once.
        if (!dlg || dlg == shown)
            return;
        shown = dlg;
        title = dlg->windowTitle();
        // Connected before the list is dropped down, so that a fill which finishes at once is not
        // missed. dlg is captured by value because it is a local of the timer's handler, which may
        // have returned when the signal arrives.
        QObject::connect(dlg->instanceFiller(), &SqlInstanceFiller::filled, dlg, [&, dlg] {
            QComboBox* box = dlg->cbSQLSrvInst();
            for (int i = 0; i < box->count(); ++i)
                offered << box->itemText(i);
            // Read after the fill, which is the moment when new items could have replaced the
            // typed text.
            typed = box->currentText();
            box->hidePopup();
            // Cancel ends the modal loop and lets the constructor return. Without this click the
            // test would hang at the creation of the form.
            dlg->btnCancel()->click();
        });
        dlg->cbSQLSrvInst()->showPopup();
    });
    driver.start();
    {
        TMainForm form;
        driver.stop();
        // Cancelling the dialog still yields a constructed window, just one without a database
        // connection.
        EXPECT_FALSE(form.database()->Connected());
        form.close();
    }
    EXPECT_EQ(title, "Connect to SQL Server");
    EXPECT_EQ(typed, "127.0.0.1,1");
    ASSERT_FALSE(offered.isEmpty());
    EXPECT_TRUE(offered.contains("SQL01")) << offered.join(' ').toStdString();
    // Compared as whole lists, so order and duplicates count too: the box must hold one item for
    // each line of the enumeration.
    EXPECT_EQ(offered, ListSqlServerInstances().split('\n'));
}

TEST_F(MainWindowFrame, TrayRunWithAnEmptyListEndsThroughTheClosingState)
{
    {
        TMainForm form({"/getevents"});
        EXPECT_TRUE(ctx().TrayRunning);
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(ctx().TrayState, 1);
        EXPECT_TRUE(form.trayTimer()->isActive());
        // value(0) gives an empty string when no balloon was shown, so that case fails the
        // comparison instead of indexing past the end.
        EXPECT_EQ(form.tray()->balloons().value(0), "Sarnivel is initializing ...");
        // The ticks are called by hand, so the state machine is stepped without waiting for the
        // real timer. This one moves the state from 1 to 3 and leaves the timer running at one
        // second for the closing tick.
        form.TrayTimerTimer(); // state 1: the retrieval is refused, the run ends
        EXPECT_EQ(ctx().TrayState, 3);
        EXPECT_TRUE(form.trayTimer()->isActive());
        EXPECT_EQ(form.trayTimer()->interval(), 1000);
        EXPECT_TRUE(dialogs.messages.isEmpty()); // a warning entry instead of a box
        form.TrayTimerTimer(); // state 3: the window closes
        EXPECT_EQ(form.tray()->hint(), "Scheduled task completed.\n\rApplication is closing down.");
    }
    // Read back from the file after the form is gone, so that lines written while it closes and is
    // destroyed are included.
    AppLog saved;
    ASSERT_TRUE(saved.loadFromFile(ctx().appLogFileName(), nullptr));
    QStringList lines;
    for (const auto& e : saved.entries())
        lines.prepend(e.Message);
    EXPECT_TRUE(lines.contains(
        "There was a message while trayrunning: There are no selected servers or Servers List is empty."));
    // Guards the index size() - 2 used below.
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.last(), QString(52, '-'));
    EXPECT_EQ(lines[lines.size() - 2], "SVL closed gracefully!");
}

TEST_F(MainWindowFrame, UnknownSwitchShowsTheListEvenInTheTray)
{
    // Queued before the tick, since the box asks for its answer while the tick is still running.
    dialogs.answers.enqueue(mrOk);
    TMainForm form({"/help"});
    form.TrayTimerTimer();
    // Unlike the refused retrieval of an empty list, which a tray run turns into a log entry, the
    // list of switches comes up as a real message.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Sarnivel switches:\n   /getevents  - retrieve events in silent mode"));
    EXPECT_EQ(ctx().TrayState, 3);
    form.TrayTimerTimer();
    EXPECT_TRUE(form.tray()->closed());
}

TEST_F(MainWindowFrame, LayoutIsSavedAppliedAtTheNextStartAndReset)
{
    {
        TMainForm form;
        form.resize(1200, 800);
        form.show();
        // Lets the pending show and resize events arrive, so that the splitters have their real
        // sizes before the layout is reset and measured.
        QCoreApplication::processEvents();
        // Starts from the built-in layout, so the numbers below do not depend on what was stored
        // before. The reset writes the column widths to the options as well as to the header.
        form.ResetLayout();
        const TLayoutValues reset = form.currentLayout();
        EXPECT_EQ(reset.leftWidth, 240);
        EXPECT_EQ(reset.evDetailHeight, 113);
        EXPECT_EQ(reset.eventBooksHeight, 141);
        EXPECT_EQ(options().EventsColumnWidths[0], 90);
        EXPECT_EQ(options().EventsColumnWidths[8], 23);
        QHeaderView* header = form.eventListView()->header();
        EXPECT_EQ(header->sectionSize(2), 113);
        EXPECT_EQ(header->sectionSize(9), 120);
        // The user drags a column and the navigation bar.
        header->resizeSection(0, 150);
        auto* main = form.findChild<QSplitter*>("pnlMainSplit");
        ASSERT_TRUE(main);
        // The two parts add up to the window's width of 1200. 300 differs from the default 240, so
        // a layout that was not saved shows up at the next start.
        main->setSizes({300, 900});
        form.close();
    }
    // Reads the stored options again, so the next checks see what closing the window saved and not
    // just values left in memory.
    LoadOptions();
    EXPECT_EQ(options().EventsColumnWidths[0], 150);
    EXPECT_EQ(options().LayoutLeftWidth, 300);
    {
        TMainForm form;
        EXPECT_EQ(form.currentLayout().leftWidth, 300); // before it shows
        form.resize(1200, 800);
        form.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(form.eventListView()->header()->sectionSize(0), 150);
        // Checked a second time after showing, because the first resize and show could
        // redistribute the splitter and lose the restored width.
        EXPECT_EQ(form.currentLayout().leftWidth, 300);
        form.findAction("aLayoutReset")->trigger();
        EXPECT_EQ(form.eventListView()->header()->sectionSize(0), 90);
        EXPECT_EQ(form.currentLayout().leftWidth, 240);
        form.close();
    }
}

TEST_F(MainWindowFrame, StylesAreCheckedAndStored)
{
    TMainForm form;
    EXPECT_EQ(form.appliedStyle(), 9); // the default
    EXPECT_TRUE(form.findAction("aStyle_Office2007Silver")->isChecked());
    form.findAction("aStyle_Office2003Olive")->trigger();
    EXPECT_EQ(options().LayoutTheme, 2);
    EXPECT_TRUE(form.findAction("aStyle_Office2003Olive")->isChecked());
    EXPECT_FALSE(form.findAction("aStyle_Office2007Silver")->isChecked());
    form.ApplyUIStyle(10);
    EXPECT_TRUE(form.findAction("aStyle_WindowsVista")->isChecked());
    // No menu entry belongs to style 8. Applying it must clear the previous check mark instead of
    // leaving Vista ticked.
    form.ApplyUIStyle(8);
    for (const TUIStyle& s : UIStyles())
        EXPECT_FALSE(form.findAction(s.actionName)->isChecked()) << s.actionName;

    QMenu* view = topMenu(form, "View");
    ASSERT_TRUE(view);
    // The submenu is found by its visible text, so renaming the entry in the View menu makes the
    // assertion after the loop fail.
    QMenu* styles = nullptr;
    for (QAction* a : view->actions())
        if (a->text() == "User Interface Style")
            styles = a->menu();
    ASSERT_TRUE(styles);
    EXPECT_EQ(menuTexts(styles),
              (QStringList{"SVL Theme Silver", "SVL Theme Luna", "SVL Theme Obsidian", "SVL Theme Blue",
                           "SVL Theme Silver Old", "SVL Theme Olive", "SVL Theme Clasic", "SVL Theme Xp",
                           "SVL Theme Whidbey"}));
    form.close();
}

TEST_F(MainWindowFrame, MenusInOrderAndTheSavedReports)
{
    EnsurePreferencesFile();
    // Both reports are saved before the window exists; the two menus must list them after start-up
    // without any further call.
    for (const char* name : {"Daily errors", "Weekly audit"}) {
        TWizReportTask t;
        t.Name = name;
        t.ReportType = 4;
        ASSERT_TRUE(SaveReportTask(t));
    }
    TMainForm form;
    QStringList titles;
    for (QAction* a : form.menuBar()->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList{"File", "View", "Servers", "Events", "Reports", "Help"}));
    EXPECT_EQ(menuTexts(topMenu(form, "File")), (QStringList{"Database Maintenance Wizard", "|", "Preferences", "|", "Exit"}));
    EXPECT_EQ(menuTexts(topMenu(form, "Help")),
              (QStringList{"Sarnivel Online Help", "Check for Updates on the Web", "|", "About Sarnivel"}));
    EXPECT_EQ(menuTexts(topMenu(form, "Events")).first(), "Get Events");
    for (QMenu* m : {form.savedReportsMenu(), form.reportsManagerMenu()}) {
        ASSERT_EQ(m->actions().size(), 2);
        EXPECT_EQ(m->actions()[0]->text(), "Daily errors");
        EXPECT_EQ(m->actions()[1]->text(), "Weekly audit");
        // A missing property would read as 0, so this also proves that the image index was set on
        // the entry.
        EXPECT_EQ(m->actions()[1]->property("imageIndex").toInt(), 41);
    }
    // "Clear List" needs a node; answered with No nothing changes anyway.
    EXPECT_FALSE(form.findAction("aComputersClearList")->isEnabled());
    form.close();
}

TEST_F(MainWindowFrame, ReportsMenusManagerEntryOpensTheManagerAndTheToolbarButtonDropsDownTheReports)
{
    EnsurePreferencesFile();
    TWizReportTask t;
    t.Name = QStringLiteral("Daily errors");
    t.ReportType = 4;
    ASSERT_TRUE(SaveReportTask(t));
    TMainForm form;
    form.show();
    QMenu* reports = topMenu(form, "Reports");
    ASSERT_TRUE(reports);
    EXPECT_EQ(menuTexts(reports), (QStringList{"Create a New Report", "Reports Manager", "|", "Saved Reports"}));
    QAction* manager = nullptr;
    for (QAction* a : reports->actions())
        if (a->text() == QLatin1String("Reports Manager"))
            manager = a;
    ASSERT_TRUE(manager);
    // A click on the entry, as a user makes it: the manager opens (a submenu would only open itself).
    EXPECT_EQ(manager->menu(), nullptr);
    QString opened;
    // Looks for a modal window every 10 ms and starts itself again until one is found. 500 tries
    // last about five seconds, within the ten-second wait below. triesLeft is captured by value
    // because the call that set it has returned when the timer fires.
    std::function<void(int)> whenOpen = [&](int triesLeft) {
        QTimer::singleShot(10, [&, triesLeft] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                opened = QString::fromLatin1(modal->metaObject()->className());
                modal->close();
            } else if (triesLeft > 0) {
                whenOpen(triesLeft - 1);
            }
        });
    };
    // Started before the click: the click may not return until the manager is closed, and the
    // polling inside its loop is what closes it.
    whenOpen(500);
    // popup() returns at once, where exec() would block here. The menu must be on screen before
    // the click, which is aimed at the middle of the entry in the menu's own coordinates.
    reports->popup(form.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(reports));
    QTest::mouseClick(reports, Qt::LeftButton, {}, reports->actionGeometry(manager).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 10000));
    EXPECT_EQ(opened, "svl::TfrmAdvListManage");
    // The tool bar's button keeps the saved reports as its drop-down.
    QToolButton* button = nullptr;
    // The button is recognised by sharing the menu entry's action, not by a name or position.
    for (QToolButton* b : form.findChildren<QToolButton*>())
        if (b->defaultAction() == manager)
            button = b;
    ASSERT_TRUE(button);
    EXPECT_EQ(button->menu(), form.reportsManagerMenu());
    ASSERT_EQ(form.reportsManagerMenu()->actions().size(), 1);
    EXPECT_EQ(form.reportsManagerMenu()->actions()[0]->text(), "Daily errors");
    form.close();
}

TEST_F(MainWindowFrame, FirstRunIsOfferedOncePerRun)
{
    TMainForm form;
    int offers = 0;
    // Replaces the first-run offer with a counter, so no window opens.
    form.showFirstRun = [&] { ++offers; };
    form.WMAfterShow(); // not ready yet
    EXPECT_EQ(offers, 0);
    form.MainReady = true;
    form.postAfterShow();
    // Both notifications stay queued until processEvents(). The first makes the offer and the
    // second must find it made.
    form.postAfterShow();
    QCoreApplication::processEvents();
    EXPECT_EQ(offers, 1);
    // One direct call and two posted ones. The call that came before the window was ready is
    // counted too, although it offered nothing.
    EXPECT_EQ(form.afterShowCount(), 3);
    form.close();
}

TEST_F(MainWindowFrame, AutomaticRetrievalIsArmedOnTheMinuteAndItsTickTakesTheFullInterval)
{
    storeOptions([](TOptions& o) { o.AutoRetrievalFrequency = 0; }); // every 5 minutes
    // Set before the window is created, because its constructor arms the timer from the current
    // time.
    clock.set(QDateTime(QDate(2024, 5, 10), QTime(10, 7, 25)));
    TMainForm form;
    ASSERT_TRUE(form.tmrAutoRetr()->isActive());
    // Five minutes after 10:07:25 is 10:12:25; the seconds are dropped to land on the whole
    // minute. That leaves 4 min 35 s, or 275000 ms.
    EXPECT_EQ(form.tmrAutoRetr()->interval(), (4 * 60 + 35) * 1000); // the first tick at 10:12:00
    EXPECT_TRUE(form.statusPanel(3)->text().startsWith("Automatic Retrieval:  Last update: "))
        << form.statusPanel(3)->text().toStdString();
    EXPECT_TRUE(form.statusPanel(3)->text().endsWith("Next update: 10:12"));
    form.tmrAutoRetrTimer(); // an empty list: refused with a message, the timer goes on
    // The tick already fell on the minute, so the plain interval of 300000 ms keeps the later ones
    // there.
    EXPECT_EQ(form.tmrAutoRetr()->interval(), 5 * 60 * 1000);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, "There are no selected servers or Servers List is empty.");
    form.close();
}

// The preferences re-arm the automatic retrieval on OK only, whoever opened them; the status bar's
// text follows the timer.
TEST_F(MainWindowFrame, OnlyThePreferencesOkReArmsTheAutomaticRetrieval)
{
    storeOptions([](TOptions& o) { o.AutoRetrievalFrequency = 4; }); // every hour
    struct Opener {
        const char* name;
        std::function<void(TMainForm&)> open;
    };
    // Two ways to the same preferences dialog: a click on the status panel, and the setup button
    // of an e-mail window that is never shown itself.
    const Opener openers[] = {
        {"the status bar", [](TMainForm& form) { QTest::mouseClick(form.statusPanel(3), Qt::LeftButton); }},
        {"the e-mail window",
         [](TMainForm& form) {
             TfrmEmail mail(&form);
             mail.btnSetup->click();
         }},
    };
    for (const Opener& opener : openers) {
        for (const bool ok : {false, true}) {
            SCOPED_TRACE(std::string(opener.name) + (ok ? ", OK" : ", Cancel"));
            clock.set(QDateTime(QDate(2024, 5, 10), QTime(12, 0)));
            // A new window for each combination, armed at 12:00 again, so that an earlier OK
            // cannot influence the next case.
            TMainForm form;
            ASSERT_TRUE(form.tmrAutoRetr()->isActive());
            ASSERT_TRUE(form.statusPanel(3)->text().endsWith("Next update: 13:00")) << form.statusPanel(3)->text().toStdString();
            // Moved on by ten and a half minutes so that re-arming becomes visible: an untouched
            // timer still announces 13:00, a re-armed one 13:10.
            clock.set(QDateTime(QDate(2024, 5, 10), QTime(12, 10, 30)));
            bool answered = false;
            // Posted before the opener runs, because opening the preferences blocks. The shot
            // fires inside the dialog's event loop and ends it.
            QTimer::singleShot(0, [&] {
                if (auto* prefs = qobject_cast<TfrmPreferences*>(QApplication::activeModalWidget())) {
                    answered = true;
                    if (ok)
                        prefs->btnOK->click();
                    else
                        prefs->reject();
                }
            });
            opener.open(form);
            // Without this check the Cancel cases would also pass if the dialog had never opened.
            ASSERT_TRUE(answered);
            EXPECT_TRUE(form.tmrAutoRetr()->isActive());
            EXPECT_TRUE(form.statusPanel(3)->text().endsWith(ok ? "Next update: 13:10" : "Next update: 13:00"))
                << form.statusPanel(3)->text().toStdString();
            // Re-armed, the first tick falls on the next whole minute.
            EXPECT_EQ(form.tmrAutoRetr()->interval(), ok ? (60 * 60 - 30) * 1000 : 60 * 60 * 1000);
            form.close();
        }
    }
}

TEST_F(MainWindowFrame, ClearListRemovesTheCurrentListsServersOnlyAfterYes)
{
    TMainForm form;
    QSqlDatabase db = form.database()->database();
    const int list = options().CurrentServerListID;
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("INSERT INTO svlSrvLists (ListName) VALUES ('Other')"));
    const int other = q.lastInsertId().toInt();
    // The second list gets the same content as the current one, so a delete that forgets the
    // list's ID is noticed.
    for (int lst : {list, other}) {
        q.prepare("INSERT INTO svlSrvGroups (LstID, GroupName) VALUES (?, 'G')");
        q.addBindValue(lst);
        ASSERT_TRUE(q.exec());
        // The new group's ID must be read before q is prepared again for the server row that
        // refers to it.
        const int grp = q.lastInsertId().toInt();
        q.prepare("INSERT INTO svlServers (LstID, GrpID, ServerName, Selected) VALUES (?, ?, 'S', 1)");
        q.addBindValue(lst);
        q.addBindValue(grp);
        ASSERT_TRUE(q.exec());
    }
    // Returns -1 when the query gives no row, so a failed query cannot pass for an empty table.
    // The table name is joined into the text because SQL placeholders stand for values only.
    auto count = [&](const QString& table, int lst) {
        QSqlQuery c(db);
        c.prepare("SELECT COUNT(*) FROM " + table + " WHERE LstID = ?");
        c.addBindValue(lst);
        c.exec();
        return c.next() ? c.value(0).toInt() : -1;
    };
    // The rows went in behind the model's back. The tree has to be loaded first and the actions
    // updated after it, since "Clear List" is enabled according to the tree.
    form.serverTreePanel()->model()->LoadServerTree();
    form.updateActions();
    QAction* clear = form.findAction("aComputersClearList");
    ASSERT_TRUE(clear->isEnabled());

    dialogs.answers.enqueue(mrNo);
    clear->trigger();
    EXPECT_EQ(count("svlServers", list), 1);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text,
              "You are about to remove all Servers from Servers List.\n\rDo you really want to continue?");

    // A database that refuses the delete: the user is told, and the list stays as it was.
    ASSERT_TRUE(q.exec("CREATE TRIGGER refuse BEFORE DELETE ON svlSrvGroups BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    dialogs.answers.enqueue(mrYes);
    clear->trigger();
    // Three messages by now: the question answered with No, the question answered with Yes, and
    // the error.
    ASSERT_EQ(dialogs.messages.size(), 3);
    EXPECT_TRUE(dialogs.messages[2].text.startsWith("Error clearing the server list. Reason: "));
    EXPECT_TRUE(dialogs.messages[2].text.contains("disk full")) << dialogs.messages[2].text.toStdString();
    EXPECT_EQ(count("svlServers", list), 1);
    EXPECT_EQ(form.serverTreePanel()->model()->rowCount(), 1);
    EXPECT_TRUE(clear->isEnabled());
    // Removed so that the same action can succeed in the last part.
    ASSERT_TRUE(q.exec("DROP TRIGGER refuse"));

    dialogs.answers.enqueue(mrYes);
    clear->trigger();
    EXPECT_EQ(count("svlSrvGroups", list), 0);
    EXPECT_EQ(count("svlServers", list), 0);
    EXPECT_EQ(count("svlSrvGroups", other), 1);
    EXPECT_EQ(count("svlServers", other), 1);
    EXPECT_EQ(form.serverTreePanel()->model()->rowCount(), 0);
    EXPECT_FALSE(clear->isEnabled());
    EXPECT_TRUE(form.statusPanel0()->text().isEmpty());
    form.close();
}

TEST_F(MainWindowFrame, ReportSwitchWritesTheRowsOfTheLoadedView)
{
    {
        // A first window serves to fill the database and is closed again; the window of the export
        // finds the rows at its own start.
        TMainForm form;
        QSqlDatabase db = form.database()->database();
        QSqlQuery q(db);
        for (int i = 0; i < 3; ++i) {
            q.prepare("INSERT INTO svlEventLogs (LstID, SrvID, EventLog, Type, DT, Source, Category, EventID, "
                      "[User], Computer, Message, RecordNr, Server, Domain) VALUES (?, 1, 'System', 'Error', ?, "
                      "'Disk', 'None', '7', 'N/A', 'PC', ?, ?, 'SRV1', 'corp')");
            q.addBindValue(options().CurrentServerListID);
            // The events lie 10, 20 and 30 minutes before the fixture's time and carry record
            // numbers 1 to 3; the log's row below names 3 as its last record.
            q.addBindValue(kNow.addSecs(-600 * (i + 1)).toString(Qt::ISODate));
            q.addBindValue(QString("Bad block %1.").arg(i));
            q.addBindValue(i + 1);
            ASSERT_TRUE(q.exec());
        }
        q.prepare("INSERT INTO svlSrvBooks (LstID, SrvID, EventLog, LastRecord, EventLogCaption) VALUES (?, 1, 'System', 3, 'System')");
        q.addBindValue(options().CurrentServerListID);
        ASSERT_TRUE(q.exec());
        form.close();
    }
    const QString out = home.file("view.csv");
    TMainForm form({"/csvreport", out});
    form.TrayTimerTimer(); // the export, at once after start-up: the list may still be loading
    // The export waits for the list's load and runs on a worker; its end ends the run.
    ASSERT_TRUE(QTest::qWaitFor([] { return ctx().TrayState == 3; }, 30000));
    EXPECT_EQ(form.trayTimer()->interval(), 2000);
    const QString csv = QString::fromUtf8(test::readFile(out));
    EXPECT_TRUE(csv.contains("Disk")) << csv.toStdString();
    // The export ended in state 3, so this tick closes the run.
    form.TrayTimerTimer();
    EXPECT_TRUE(form.tray()->closed());
}
