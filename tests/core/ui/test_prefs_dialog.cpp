// The preferences dialog offscreen: which page opens, every setting through the controls and
// back, the validations, the automatic-retrieval tick, the hidden-logs list, the folder rule, the
// mail test and the switch of database engine (with a fake connector).

#include "AppLog.h"
#include "Options.h"
#include "PrefForm.h"
#include "ReportStore.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

#include <sys/resource.h>

using namespace svl;

namespace {

// Gives each test default options whose folders lie in a temporary home, a preferences file, two
// templates, empty hooks and an empty log. Options, hooks and log are shared by the whole process,
// so what a test leaves in them would reach the next one.
class PrefsDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        options() = defaultOptions();
        options().DatabaseFolder = home.path() + "/Data/";
        options().TemplatesFolder = home.path() + "/Templates/";
        options().TempFolder = home.path() + "/Temp/";
        // Must follow the folder changes, since other option values are worked out from the ones
        // set above.
        UpdateDerivedOptions(options());
        svl::test::writeFile(home.file("Templates/Default.htm"), "<html></html>");
        svl::test::writeFile(home.file("Templates/Other.htm"), "<html></html>");
        ASSERT_TRUE(EnsurePreferencesFile());
        preferencesHooks() = PreferencesHooks{};
        // With an empty function here, code that calls this hook cannot run the event loop in the
        // middle of a test.
        preferencesHooks().processEvents = [] {};
        appLog().clear();
    }
    void TearDown() override
    {
        // The tests install lambdas that hold references to their own local variables; dropping
        // them here keeps a later call from reaching variables that are gone.
        preferencesHooks() = PreferencesHooks{};
        options() = defaultOptions();
    }
    QStringList messageTexts() const
    {
        QStringList list;
        for (const auto& m : dialogs.messages)
            list << m.text;
        return list;
    }

    // Both members exist before SetUp() runs, which already needs the home's path.
    svl::test::TempHome home;
    svl::test::ScriptedDialogs dialogs;
};

} // namespace

TEST_F(PrefsDialogTest, OpensOnThePageItIsAskedFor)
{
    // The page asked for, its row in the list and its place in the stack are different numbers:
    // page 1 is Mail Connection and shows stack page 3. Page 7 opens on General.
    const struct {
        int page;
        const char* name;
        const char* caption;
        int stack;
    } table[] = {{0, "General", "General Settings", 0},
                 {1, "Mail Connection", "SMTP Setup and E-Mail Options", 3},
                 {2, "Retrieving Options", "Retrieving Options", 1},
                 {3, "Scheduler", "Scheduled Task", 4},
                 {7, "General", "General Settings", 0}};
    for (const auto& row : table) {
        TfrmPreferences dlg(row.page);
        EXPECT_EQ(dlg.windowTitle(), "Preferences");
        EXPECT_EQ(dlg.lvPref->currentItem()->text(), row.name) << row.page;
        EXPECT_EQ(dlg.lblPref->text(), row.caption) << row.page;
        EXPECT_EQ(dlg.pages->currentIndex(), row.stack) << row.page;
    }
    TfrmPreferences dlg(0);
    ASSERT_EQ(dlg.lvPref->count(), 8);
    // Choosing a row by hand must move the caption and the stack just as opening on a page does.
    dlg.lvPref->setCurrentRow(6);
    EXPECT_EQ(dlg.lblPref->text(), "Servers Disk Capacity Check");
    EXPECT_EQ(dlg.pages->currentIndex(), 6);
}

TEST_F(PrefsDialogTest, EverySettingGoesThroughItsControlAndBack)
{
    // A reference to the live options, so the assignments below are what the dialog gets to see.
    TOptions& o = options();
    o.RetrieveInformation = true;
    o.RetrieveAuditSuccess = true;
    o.RetrieveWarning = false;
    o.RetrieveMaxLimit = true;
    o.RetrieveMaxEvents = 1200;
    o.RetrieveLastOnNew = false;
    o.RetrieveConsolidated = true;
    o.RetrievingDialogShowDetail = false;
    o.ViewInformation = true;
    o.ViewCritical = false;
    o.ViewConsolidated = false;
    o.ViewListMode = 5;
    o.DefaultHTMLTemplate = "Other.htm";
    // Filled by position, so the order of the fields matters. The 3 is the report type, which
    // ticks the text button and greys the template box; the last two values are UseSSL and
    // FileAsAttach.
    o.MailOptions = REmail{"smtp.corp.lan", "587", "mailer", "pw", "Me <me@corp.lan>", "ops@corp.lan", "Other.htm", 3, true,
                           true};
    // The setting selects an entry of the frequency box: 4 is "1 hour", and in a later test 2 is
    // "30 minutes" and -1 means switched off.
    o.AutoRetrievalFrequency = 4;
    o.AutoRetrievalHide = true;
    o.RetrievingThreadPriority = 5;
    o.RetrievingThreadsMax = 12;
    o.MaintenanceOnStart = false;
    o.MaintenancePeriod = 3;
    // Stored as key names with underscores; the list box shows the display names, so odiag appears
    // as Microsoft Office Diagnostics.
    o.IgnoredEventLogs = {"odiag", "Windows_PowerShell"};
    o.DiskInfoEnabled = false;
    o.DiskErrorLimit = 7;
    o.DiskWarningLimit = 33;
    o.SQLServerInstance = "SQL1\\INST";
    o.SQLServerAuthentication = 2;
    o.SQLServerUser = "sa";
    o.SQLServerPassword = "sqlpw";
    o.DatabaseFolder = "/srv/sarnivel/db/";
    o.UseEmbeddedDatabase = false;
    UpdateDerivedOptions(o);
    // A copy, taken after the derived values are up to date, because o itself changes when the
    // dialog stores its settings.
    const TOptions before = o;

    TfrmPreferences dlg(0);
    // A folder outside the home is shown in full, one inside it relative to the home, as the next
    // line shows.
    EXPECT_EQ(dlg.edDBPath->text(), "/srv/sarnivel/db/");
    EXPECT_EQ(dlg.edTplPath->text(), "Templates/");
    EXPECT_EQ(dlg.cbDefTemplate->currentText(), "Other.htm");
    // The edit and the slider show the same limit and must agree.
    EXPECT_EQ(dlg.edRMax->text(), "1200");
    EXPECT_EQ(dlg.Range->value(), 1200);
    EXPECT_TRUE(dlg.edRMax->isEnabled());
    EXPECT_FALSE(dlg.cbClearOnFinish->isEnabled());
    EXPECT_EQ(dlg.cbViewFilter->currentText(), "Last Month Events");
    EXPECT_TRUE(dlg.rbTXT->isChecked());
    EXPECT_FALSE(dlg.cbEmlTemplate->isEnabled());
    EXPECT_TRUE(dlg.cbAutoRetr->isChecked());
    EXPECT_EQ(dlg.cbAutoFreq->currentText(), "1 hour");
    EXPECT_EQ(dlg.cbPriority->currentText(), "Highest");
    EXPECT_EQ(dlg.cbMaintPeriod->currentText(), "3 months");
    ASSERT_EQ(dlg.lbEVBIgnored->count(), 2);
    EXPECT_EQ(dlg.lbEVBIgnored->item(0)->text(), "Microsoft Office Diagnostics");
    EXPECT_EQ(dlg.lbEVBIgnored->item(1)->text(), "Windows PowerShell");
    // The limits are greyed while the disk check is off, yet their values 7 and 33 must survive
    // the round trip below.
    EXPECT_FALSE(dlg.edDiskErr->isEnabled());
    EXPECT_TRUE(dlg.rbSQL->isChecked());
    EXPECT_TRUE(dlg.edSQLUser->isEnabled());
    EXPECT_EQ(dlg.cbSQLAuth->currentText(), "SQL Server Authentication");

    int timerArmed = 0;
    preferencesHooks().updateAutoRetrievalTimer = [&] { ++timerArmed; };
    // RunPreferences() takes the function that shows the dialog and returns its result. Pressing
    // OK directly inside it avoids a modal loop that would wait for a user.
    RunPreferences(dlg, [&] {
        dlg.Button1Click();
        return dlg.result();
    });
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(timerArmed, 1);
    // SQL Server was already selected before the dialog opened, so there is no engine change to
    // ask about.
    EXPECT_TRUE(dialogs.messages.isEmpty()) << "the engine did not change";
    TOptions after = options();
    TOptions expected = before;
    UpdateDerivedOptions(expected);
    // Nothing changed on the way through the controls.
    EXPECT_EQ(after.MailOptions.Host, expected.MailOptions.Host);
    EXPECT_EQ(after.MailOptions.ReportType, 3);
    EXPECT_EQ(after.MailOptions.Pass, "pw");
    EXPECT_EQ(after.MailOptions.Sender, "Me <me@corp.lan>");
    EXPECT_EQ(after.MailOptions.HTMLTemplate, "Other.htm");
    EXPECT_TRUE(after.MailOptions.UseSSL && after.MailOptions.FileAsAttach);
    EXPECT_EQ(after.RetrieveMaxEvents, 1200);
    EXPECT_EQ(after.RetrievedTypesText, expected.RetrievedTypesText);
    EXPECT_EQ(after.ViewListMode, 5);
    EXPECT_FALSE(after.ViewCritical);
    EXPECT_EQ(after.AutoRetrievalFrequency, 4);
    EXPECT_EQ(after.RetrievingThreadPriority, 5);
    EXPECT_EQ(after.RetrievingThreadsMax, 12);
    EXPECT_EQ(after.MaintenancePeriod, 3);
    EXPECT_EQ(after.IgnoredEventLogs, (QStringList{"odiag", "Windows_PowerShell"}));
    EXPECT_EQ(after.DiskErrorLimit, 7);
    EXPECT_EQ(after.DiskWarningLimit, 33);
    EXPECT_EQ(after.SQLServerAuthentication, 2);
    EXPECT_EQ(after.SQLServerPassword, "sqlpw");
    EXPECT_EQ(after.DatabaseFolder, "/srv/sarnivel/db/");
    EXPECT_EQ(after.TemplatesFolder, home.path() + "/Templates/");
    EXPECT_EQ(after.DatabaseProtocol, "ado");

    // OK saved them: a fresh load gives them back.
    options() = defaultOptions();
    LoadOptions();
    EXPECT_EQ(options().MailOptions.Host, "smtp.corp.lan");
    EXPECT_EQ(options().RetrieveMaxEvents, 1200);
    EXPECT_EQ(options().DatabaseFolder, "/srv/sarnivel/db/");
}

TEST_F(PrefsDialogTest, FolderEditsStoreAbsoluteAsTypedAndJoinRelative)
{
    // Both directions work with a trailing slash: an absolute folder stays as typed, a relative
    // one is joined to the home, and backslashes become slashes.
    EXPECT_EQ(TfrmPreferences::folderFromEditText("/var/lib/x"), "/var/lib/x/");
    EXPECT_EQ(TfrmPreferences::folderFromEditText("Data"), home.path() + "/Data/");
    EXPECT_EQ(TfrmPreferences::folderFromEditText("Reports\\Out\\"), home.path() + "/Reports/Out/");
    EXPECT_EQ(TfrmPreferences::folderToEditText(home.path() + "/Data/"), "Data/");
    EXPECT_EQ(TfrmPreferences::folderToEditText("/var/lib/x/"), "/var/lib/x/");

    TfrmPreferences dlg(0);
    // One answer for two calls: the first picks a folder inside the home, shown as relative, and
    // the second is cancelled.
    dialogs.fileAnswers.enqueue(home.path() + "/Elsewhere");
    dlg.browseFolder(dlg.edTmpPath);
    EXPECT_EQ(dlg.edTmpPath->text(), "Elsewhere/");
    dlg.browseFolder(dlg.edTmpPath); // cancelled: unchanged
    EXPECT_EQ(dlg.edTmpPath->text(), "Elsewhere/");
}

TEST_F(PrefsDialogTest, ValidationsWarnAndSetTheValueBack)
{
    TfrmPreferences dlg(2);
    // This choice switches the limit box on; rbR0 at the end of the test greys it again.
    dlg.rbR1->setChecked(true);
    // Values outside 100 to 5000 go to the nearer end: 9000 becomes 5000 and 50 becomes 100. 2300
    // is kept.
    const struct {
        const char* typed;
        const char* result;
    } rmax[] = {{"9000", "5000"}, {"50", "100"}, {"2300", "2300"}};
    for (const auto& row : rmax) {
        dialogs.messages.clear();
        dlg.edRMax->setText(row.typed);
        // Called directly, because setting the text from code is not the same as a user leaving
        // the box.
        dlg.edRMaxValueValidate();
        EXPECT_EQ(dlg.edRMax->text(), row.result);
        EXPECT_EQ(dlg.Range->value(), QString(row.result).toInt());
        // A warning is expected exactly when the value was changed; a valid one must pass
        // silently.
        EXPECT_EQ(dialogs.messages.size(), QString(row.typed) == row.result ? 0 : 1);
    }
    EXPECT_EQ(messageTexts().value(0, "Valid number, of most recent events to retrieve, is between 100 and 5000!"),
              "Valid number, of most recent events to retrieve, is between 100 and 5000!");
    // Moving the slider writes the edit, the opposite direction to the validation above.
    dlg.Range->setValue(700);
    EXPECT_EQ(dlg.edRMax->text(), "700");

    dialogs.messages.clear();
    // Zero is not raised to 1 but replaced by 50.
    dlg.edMaxThr->setText("0");
    dlg.edMaxThrValueValidate();
    EXPECT_EQ(dlg.edMaxThr->text(), "50");
    EXPECT_EQ(messageTexts(), QStringList{"Maximum threads value must be heigher than 0!"});

    dialogs.messages.clear();
    // One validator serves both boxes and gets the box to check as its argument. Each falls back
    // to its own value: 20 for the warning limit and 10 for the error limit.
    dlg.edDiskWarn->setText("150");
    dlg.DiskCheckValueValidate(dlg.edDiskWarn);
    dlg.edDiskErr->setText("101");
    dlg.DiskCheckValueValidate(dlg.edDiskErr);
    EXPECT_EQ(dlg.edDiskWarn->text(), "20");
    EXPECT_EQ(dlg.edDiskErr->text(), "10");
    EXPECT_EQ(messageTexts(), (QStringList{"Valid range is between 0 and 100!", "Valid range is between 0 and 100!"}));

    // Ticking the server-side clearing ticks all six types; clearing it changes nothing else.
    dlg.cbClearSrvEvl->click();
    for (QCheckBox* c : {dlg.cbRInfo, dlg.cbRWarn, dlg.cbRErr, dlg.cbRAS, dlg.cbRAF, dlg.cbRCrit})
        EXPECT_TRUE(c->isChecked());
    dlg.cbClearSrvEvl->click();
    EXPECT_TRUE(dlg.cbRInfo->isChecked());
    dlg.rbR0->setChecked(true);
    EXPECT_FALSE(dlg.edRMax->isEnabled());
}

TEST_F(PrefsDialogTest, AutomaticRetrievalTickAndTheHideBoxThatChangesAtOnce)
{
    {
        TfrmPreferences dlg(3);
        EXPECT_FALSE(dlg.cbAutoRetr->isChecked());
        EXPECT_FALSE(dlg.cbAutoFreq->isEnabled());
        EXPECT_FALSE(dlg.cbAutoHide->isEnabled());
        // A single tick does three things: it picks 15 minutes, ticks the Hide box and, through
        // that, writes the Hide setting before OK is pressed.
        dlg.cbAutoRetr->click();
        EXPECT_EQ(dlg.cbAutoFreq->currentText(), "15 minutes");
        EXPECT_TRUE(dlg.cbAutoHide->isChecked());
        EXPECT_TRUE(options().AutoRetrievalHide) << "the Hide box changes the setting at once";
        dlg.reject();
    }
    EXPECT_TRUE(options().AutoRetrievalHide) << "also after Cancel";
    // The frequency waits for OK, unlike the Hide setting, so cancelling leaves it switched off.
    EXPECT_EQ(options().AutoRetrievalFrequency, -1);

    // The second dialog is created after this change because it fills its controls from the
    // options when it is built.
    options().AutoRetrievalFrequency = 2;
    TfrmPreferences dlg(3);
    EXPECT_EQ(dlg.cbAutoFreq->currentText(), "30 minutes");
    EXPECT_TRUE(dlg.cbAutoHide->isChecked()) << "filling does not change it";
    // Unticking clears the chosen frequency; the empty choice has index -1, and OK stores that
    // same number as the setting.
    dlg.cbAutoRetr->click();
    EXPECT_EQ(dlg.cbAutoFreq->currentIndex(), -1);
    dlg.Button1Click();
    EXPECT_EQ(options().AutoRetrievalFrequency, -1);
}

TEST_F(PrefsDialogTest, HiddenLogsAreStoredByKeyNameWithUnderscores)
{
    options().IgnoredEventLogs = {"SrvDiskInfo"};
    options().DiskInfoEnabled = true;
    // Replaces the list of logs that the chooser will offer.
    preferencesHooks().eventBookNames = [] {
        return QStringList{"Application", "Windows PowerShell", "Microsoft Office Sessions"};
    };
    QStringList offered;
    // Stands in for the chooser: it records what was offered and picks two of the three names.
    preferencesHooks().chooseEventLogs = [&](const QStringList& names) {
        offered = names;
        return QStringList{"Windows PowerShell", "Microsoft Office Sessions"};
    };
    TfrmPreferences dlg(0);
    EXPECT_EQ(dlg.lbEVBIgnored->item(0)->text(), "Server Disk Capacity");
    EXPECT_FALSE(dlg.btnHEDel->isEnabled());
    EXPECT_TRUE(dlg.btnHEClear->isEnabled());
    dlg.btnHEAddClick();
    EXPECT_EQ(offered.size(), 3);
    // One entry from the options plus the two chosen.
    EXPECT_EQ(dlg.lbEVBIgnored->count(), 3);
    dlg.StoreOptions();
    // Two names for three entries: Server Disk Capacity stays in the list box but is not stored
    // while the disk check is on. The stored order is by name, not the order in which the chooser
    // returned them.
    EXPECT_EQ(options().IgnoredEventLogs, (QStringList{"osession", "Windows_PowerShell"}))
        << options().IgnoredEventLogs.join(',').toStdString();

    // Remove works on the selected entries, so its button stays grey until one is selected.
    dlg.lbEVBIgnored->item(0)->setSelected(true);
    EXPECT_TRUE(dlg.btnHEDel->isEnabled());
    dlg.btnHEDelClick();
    EXPECT_EQ(dlg.lbEVBIgnored->count(), 2);
    dlg.btnHEClearClick();
    EXPECT_FALSE(dlg.btnHEClear->isEnabled());
    // Storing an empty list must replace the earlier names with nothing and not keep them.
    dlg.StoreOptions();
    EXPECT_TRUE(options().IgnoredEventLogs.isEmpty());
}

TEST_F(PrefsDialogTest, EngineSwitchAsksAndReconnectsThroughTheConnector)
{
    // answer is the reply to the question, connects what the connector reports, reconnects how
    // often it must be called, and extra the messages expected after the question.
    struct Case {
        int answer;
        bool connects;
        int reconnects;
        QStringList extra;
    };
    for (const Case& c : {Case{mrNo, true, 0, {}}, Case{mrYes, true, 1, {}},
                          Case{mrYes, false, 1, {"Connecting to new database engine was failed.\rLatest connection was "
                                                 "restored. "}}}) {
        // Needed on each pass: the OK of the pass before left SQL Server selected, and without a
        // change of engine there would be no question.
        options() = defaultOptions();
        UpdateDerivedOptions(options());
        dialogs.messages.clear();
        int reconnects = 0;
        // Counts the attempts and returns the outcome the case asks for, so no database is needed.
        preferencesHooks().reconnectDatabase = [&] {
            ++reconnects;
            return c.connects;
        };
        TfrmPreferences dlg(0);
        EXPECT_FALSE(dlg.cbSQLSrvInst->isEnabled());
        dlg.rbSQL->setChecked(true);
        EXPECT_TRUE(dlg.cbSQLSrvInst->isEnabled());
        EXPECT_FALSE(dlg.edSQLUser->isEnabled()) << "Windows authentication needs no login";
        // Queued before OK is pressed, since the question is answered from this queue as soon as
        // it appears.
        dialogs.answers.enqueue(c.answer);
        RunPreferences(dlg, [&] {
            dlg.Button1Click();
            return dlg.result();
        });
        // The same for all three cases: the choice is saved even when the user declines to switch
        // now or the connection fails.
        EXPECT_EQ(options().DatabaseProtocol, "ado");
        ASSERT_GE(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].text, "You just have configured Sarnivel to use a different database engine.\n\n"
                                            "Do you want to switch to it right now?");
        EXPECT_EQ(dialogs.messages[0].caption, "Change database engine");
        EXPECT_EQ(dialogs.messages[0].buttons, MsgButtons(mbYes | mbNo));
        EXPECT_EQ(reconnects, c.reconnects);
        // The first message is the question itself; only the failed connection adds another.
        EXPECT_EQ(messageTexts().mid(1), c.extra);
    }
    // Cancel changes no engine and asks nothing.
    dialogs.messages.clear();
    TfrmPreferences dlg(0);
    // The loop left SQL Server stored, so this is a real change of engine that Cancel has to drop.
    dlg.rbEmbedded->setChecked(true);
    RunPreferences(dlg, [&] {
        dlg.reject();
        return dlg.result();
    });
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// The SMTP test runs on the dialog's worker: closing the dialog while the server keeps it waiting
// stops the test, and no message comes afterwards.
TEST_F(PrefsDialogTest, ClosingTheDialogStopsAMailTestUnderWay)
{
    // These are used from the worker by reference, so they are declared before the dialog whose
    // worker runs the test.
    std::atomic<bool> stopped{false};
    QSemaphore running;
    preferencesHooks().smtpTest = [&](const QString&, const QString&, const QString&, const QString&,
                                      const QString&, bool, const QString&) -> std::unique_ptr<Task> {
        return std::make_unique<FunctionTask>("test", [&](FunctionTask& t) {
            // Tells the test that the worker is really inside the task; deleting the dialog
            // earlier could end the test before it had begun.
            running.release();
            QSemaphore never;
            // Nobody releases this semaphore, so each try only waits 5 ms and the loop then looks
            // for the cancel again.
            while (!t.isCanceled())
                never.tryAcquire(1, 5); // a server that never answers
            stopped = true;
            return false;
        });
    };
    // Created on the heap so that the test chooses the moment of its destruction.
    auto* dlg = new TfrmPreferences(1);
    dlg->edSmtpHost->setText("smtp.corp.lan");
    dlg->edSmtpPort->setText("25");
    dlg->btnEmlTestClick();
    // Blocking here does no harm to the task: it runs on the worker and needs nothing from this
    // thread's event loop.
    ASSERT_TRUE(running.tryAcquire(1, 10000));
    EXPECT_FALSE(dlg->btnEmlTest->isEnabled());
    delete dlg;
    // Checked right after the delete, so it holds only if the destructor cancelled the task and
    // waited for it.
    EXPECT_TRUE(stopped.load());
    // Gives a late delivery its chance to run; if one were still queued, its message would show up
    // in the next check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// The database page's server list searches the instances on a worker the first time it drops
// down: the dialog goes on meanwhile showing "Searching SQL Servers ...", and the instances arrive
// when the search ends, the typed text back.
TEST_F(PrefsDialogTest, TheSqlServerListIsSearchedOnceOnAWorker)
{
    // searching reports that the worker has entered the search; release keeps it there until the
    // test has looked at the dialog.
    QSemaphore searching, release;
    std::atomic<int> searches{0};
    std::atomic<bool> onWindowThread{false};
    TfrmPreferences dlg(7);
    preferencesHooks().listSqlServers = [&] {
        ++searches;
        // Recorded on whichever thread runs the search and compared with the dialog's thread;
        // atomic because the test reads it from the other side.
        onWindowThread = QThread::currentThread() == dlg.thread();
        searching.release();
        // The time limit lets the worker finish by itself even if the test stops before it
        // releases the search.
        release.tryAcquire(1, 5000); // a slow network
        return QString("ADMIN-WS01\nADMIN-WS01\\SQLEXPRESS\nSQL01\n");
    };
    QSignalSpy filled(dlg.sqlInstances, &SqlInstanceFiller::filled);
    dlg.show();
    // The text typed by the user, which the searching note replaces for a while and which must be
    // back at the end.
    dlg.cbSQLSrvInst->setEditText("SQL9");
    dlg.cbSQLSrvInst->showPopup();
    ASSERT_TRUE(searching.tryAcquire(1, 5000));
    EXPECT_EQ(dlg.cbSQLSrvInst->currentText(), "Searching SQL Servers ...");
    EXPECT_EQ(dlg.cbSQLSrvInst->count(), 0);
    // Dropping the list down again while the search is still running must not start a second one;
    // the count below has to stay at 1.
    dlg.cbSQLSrvInst->hidePopup();
    dlg.cbSQLSrvInst->showPopup();
    dlg.cbSQLSrvInst->hidePopup();
    release.release();
    // Waiting runs the event loop, which the result needs to get from the worker to the dialog.
    ASSERT_TRUE(filled.wait(5000));
    EXPECT_FALSE(onWindowThread);
    EXPECT_EQ(searches, 1);
    // Three names from three lines: the line end after the last one adds no empty entry.
    EXPECT_EQ(dlg.cbSQLSrvInst->count(), 3);
    EXPECT_EQ(dlg.cbSQLSrvInst->itemText(1), "ADMIN-WS01\\SQLEXPRESS");
    EXPECT_EQ(dlg.cbSQLSrvInst->currentText(), "SQL9");
}

TEST_F(PrefsDialogTest, MailTestSqlTestAndSavedReports)
{
    QStringList call;
    bool succeed = true;
    // Records the arguments and returns a task that ends at once, so no mail server is contacted.
    preferencesHooks().smtpTest = [&](const QString& host, const QString& port, const QString& user,
                                      const QString& to, const QString& from, bool tls,
                                      const QString& pass) -> std::unique_ptr<Task> {
        call = {host, port, user, to, from, tls ? "tls" : "plain", pass};
        // succeed is captured by reference, so the second test can fail without a new hook. The
        // error text is set in both runs and must appear only in the message of the failed one.
        return std::make_unique<FunctionTask>("test", [&succeed](FunctionTask& t) {
            t.setErrorText("Connection refused");
            return succeed;
        });
    };
    TfrmPreferences dlg(1);
    // Without a host there is nothing to test, and the button is greyed.
    dlg.edSmtpHost->setText("");
    EXPECT_FALSE(dlg.btnEmlTest->isEnabled());
    dlg.edSmtpHost->setText("smtp.corp.lan");
    dlg.edSmtpPort->setText("587");
    EXPECT_TRUE(dlg.btnEmlTest->isEnabled());
    dlg.edMailFrom->setText("");
    dlg.edMailTo->setText("");
    dlg.cbSSL->setChecked(true);
    // The test runs on the dialog's worker: the button waits for its end, then the message comes.
    QSignalSpy ended(&dlg, &TfrmPreferences::mailTestEnded);
    dlg.btnEmlTestClick();
    // The empty sender and recipient are both replaced by the same built-in address, while user
    // and password are passed on empty.
    EXPECT_EQ(call, (QStringList{"smtp.corp.lan", "587", "", "Sarniv Reporter<sarnivel@localhost>",
                                 "Sarniv Reporter<sarnivel@localhost>", "tls", ""}));
    EXPECT_FALSE(dlg.btnEmlTest->isEnabled());
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_EQ(messageTexts(), QStringList{"SMTP server connection test completed successfully."});
    EXPECT_TRUE(dlg.btnEmlTest->isEnabled());

    dialogs.messages.clear();
    succeed = false;
    dlg.btnEmlTestClick();
    // The same spy serves again: wait() returns on the next signal, not on the one already
    // recorded.
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_EQ(messageTexts(), QStringList{"SMTP server connection test failed.\r\rReason: Connection refused"});

    dialogs.messages.clear();
    QString tested;
    // Keeps the connection string it is given, which must name the instance typed below, and
    // reports a failure.
    preferencesHooks().checkSqlServer = [&](const QString& cs) {
        tested = cs;
        return false;
    };
    dlg.rbSQL->setChecked(true);
    dlg.cbSQLSrvInst->setEditText("SQL1");
    dlg.btnCheckSQLClick();
    EXPECT_TRUE(tested.contains("SQL1"));
    EXPECT_EQ(messageTexts(), QStringList{"The connection test to SQL Server has failed."});

    // Saved reports: the list, New through the wizard, Remove at once.
    TWizReportTask t;
    t.Name = "Daily";
    t.LstID = 1;
    t.ReportType = 2;
    ASSERT_TRUE(SaveReportTask(t));
    // Takes the place of the wizard and saves a report itself, so that the new row has to come
    // from the stored reports.
    preferencesHooks().newReport = [] {
        TWizReportTask n;
        n.Name = "Weekly";
        n.LstID = 1;
        return SaveReportTask(n);
    };
    int edited = 0;
    preferencesHooks().editReport = [&](int id) {
        edited = id;
        return true;
    };
    // Built only after the first report is saved, so its list starts with one row.
    TfrmPreferences d2(3);
    ASSERT_EQ(d2.reports->rowCount(), 1);
    EXPECT_FALSE(d2.btnEdit->isEnabled());
    d2.btnAddClick();
    ASSERT_EQ(d2.reports->rowCount(), 2);
    // Edit is greyed until a row is chosen.
    d2.lstReports->setCurrentIndex(d2.reports->index(0, 0));
    EXPECT_TRUE(d2.btnEdit->isEnabled());
    d2.btnEditClick();
    EXPECT_EQ(edited, t.ID);
    // The row is chosen again, so Remove does not depend on what editing did to the selection.
    d2.lstReports->setCurrentIndex(d2.reports->index(0, 0));
    d2.btnDeleteClick();
    ASSERT_EQ(d2.reports->rowCount(), 1);
    EXPECT_EQ(d2.reports->item(0)->text(), "Weekly");
    // Loading a removed report gives one with ID 0, which stands for not found.
    EXPECT_EQ(LoadReportTask(t.ID).ID, 0);
}

TEST_F(PrefsDialogTest, OkOnADiskThatRefusesTheFileSaysSoAndKeepsTheFile)
{
    LoadOptions();
    // Writes a complete file first, whose bytes are the reference for the comparison after the
    // failed save.
    ASSERT_TRUE(SaveOptions());
    const QByteArray earlier = svl::test::readFile(ctx().preferencesFileName());
    // The file has to be longer than the limit of 64 bytes set below, otherwise a save could fit
    // under it and succeed.
    ASSERT_GT(earlier.size(), 64);
    TfrmPreferences dlg(0);
    dlg.edRMax->setText("1500");
    {
        // The disk refuses every byte past the 64th, as a full one does: writes fail with EFBIG
        // (the soft limit only, so that it can be raised again).
        struct FileSizeLimit {
            rlimit saved{};
            void (*handler)(int) = nullptr;
            FileSizeLimit()
            {
                ::getrlimit(RLIMIT_FSIZE, &saved);
                // By default this signal ends the process when a write passes the limit; ignored,
                // the write returns an error that the program can report.
                handler = std::signal(SIGXFSZ, SIG_IGN);
                rlimit low = saved;
                low.rlim_cur = 64;
                ::setrlimit(RLIMIT_FSIZE, &low);
            }
            // The limit goes back up before the old signal handler returns, so no moment is left
            // with the low limit and the default action together.
            ~FileSizeLimit()
            {
                ::setrlimit(RLIMIT_FSIZE, &saved);
                std::signal(SIGXFSZ, handler);
            }
        } limit;
        // The save runs while the limit is in force; the end of the block lifts it before the
        // checks begin.
        dlg.Button1Click();
    }
    EXPECT_EQ(dlg.result(), QDialog::Accepted) << "the settings hold for this run";
    EXPECT_EQ(options().RetrieveMaxEvents, 1500);
    // Compared byte for byte, so a file cut short or partly rewritten would be noticed.
    EXPECT_EQ(svl::test::readFile(ctx().preferencesFileName()), earlier)
        << "the file keeps the settings it held";
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Error saving options: Cannot write the file \""))
        << dialogs.messages[0].text.toStdString();
    // The message must end with the system's own reason, so the error number has to survive from
    // the failed write until the text is made.
    EXPECT_TRUE(dialogs.messages[0].text.endsWith(QString::fromLocal8Bit(std::strerror(EFBIG))))
        << dialogs.messages[0].text.toStdString();
    EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Error);
    ASSERT_FALSE(appLog().entries().isEmpty());
    // The same text goes to the application log, as its newest entry.
    EXPECT_EQ(appLog().entries().last().Message, dialogs.messages[0].text);
    // Hidden files are listed too, so a leftover whose name starts with a dot would be found;
    // folders are not counted.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"sarnivel.xml"})
        << "no temporary file is left";
}
