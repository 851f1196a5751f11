// The report wizard offscreen over a real SQLite database: the defaults of a new definition, the
// Next rules, checks that survive Back and Next, log names with blanks, finishing (save, job,
// menu, report now), properties mode, a server list that no longer exists, and Cancel.

#include "../../collection/test_db_support.h"
#include "../../platform/SimFixture.h"
#include "DBConnection.h"
#include "DBSchema.h"
#include "Options.h"
#include "ReportStore.h"
#include "ScheduledJobs.h"
#include "SqlScript.h"
#include "TestSupport.h"
#include "../report_fixture.h"
#include "WizardReport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

using namespace svl;
using namespace svl::platform;
using namespace svl::platform::test;

namespace {

// Process-wide state (the options, the wizard's hooks, the menu callback and the "wizard" database
// connection) is set in SetUp and put back in TearDown, so no test sees what another left. A test
// that sets a further hook needs no cleanup of its own, because TearDown replaces the whole hook
// structure.
class WizardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        options() = defaultOptions();
        // The templates folder and the two files in it have to be there before a test builds a
        // wizard, which expects its template box filled from the start.
        options().TemplatesFolder = home.path() + "/Templates/";
        options().CurrentServerListID = 1;
        svl::test::writeFile(home.file("Templates/Default.htm"), "<html></html>");
        svl::test::writeFile(home.file("Templates/Blue.htm"), "<html></html>");
        ASSERT_TRUE(EnsurePreferencesFile());
        {
            // The handle lives only in this block; the open connection stays registered under its
            // name. A handle kept in the fixture would still be in use when TearDown calls
            // removeDatabase, and Qt warns about that and leaves the handle unusable.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "wizard");
            db.setDatabaseName(home.file("SVLDB"));
            ASSERT_TRUE(db.open());
            runSqliteScript(db, SQLiteCreateScript());
            // List 1 has four logs and list 2 has one. The wizard adds the disk pseudo-log to
            // those of the list, so the tests expect 4 + 1 = 5 rows for "Main".
            execSql(db, "INSERT INTO [svlSrvLists] ([LstID],[ListName]) VALUES (1,'Main'),(2,'Branch')");
            for (const char* log : {"Application", "Security", "System", "Windows PowerShell"})
                execSql(db, "INSERT INTO [svlSrvBooks] ([LstID],[SrvID],[EventLog]) VALUES (1,1,?)", {QString(log)});
            execSql(db, "INSERT INTO [svlSrvBooks] ([LstID],[SrvID],[EventLog]) VALUES (2,2,'Directory Service')");
        }
        wizardReportHooks() = WizardReportHooks{};
        // The connection is looked up by name at each call, so the hook holds no handle between
        // calls. The other hooks keep their defaults, and tests that finish a report with "create
        // now" set createReport themselves.
        wizardReportHooks().database = [] { return QSqlDatabase::database("wizard"); };
        setBuildSavedReportsMenu([this] { ++menuRebuilds; });
    }
    void TearDown() override
    {
        // Hooks and callback go before the connection does: the first looks the connection up by
        // name, and the second captures this fixture, which is destroyed right after TearDown.
        wizardReportHooks() = WizardReportHooks{};
        setBuildSavedReportsMenu(nullptr);
        QSqlDatabase::removeDatabase("wizard");
        options() = defaultOptions();
    }
    // Matches the whole text in the first column of the top-level rows, and gives null when the
    // log is not offered. Callers that set a check state use the result directly, so they may only
    // name logs that the list has.
    static QTreeWidgetItem* logItem(TfrmWizardReport& w, const QString& text)
    {
        const auto found = w.vstWizard->findItems(text, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    }
    // Collects the names in the order of the rows, not in the order they were checked, so expected
    // lists have to follow the tree. Unchecked rows are skipped and nothing checked gives an empty
    // list.
    static QStringList checkedLogs(TfrmWizardReport& w)
    {
        QStringList out;
        for (int i = 0; i < w.vstWizard->topLevelItemCount(); ++i)
            if (w.vstWizard->topLevelItem(i)->checkState(0) == Qt::Checked)
                out << w.vstWizard->topLevelItem(i)->text(0);
        return out;
    }

    // Members are built in this order and destroyed in reverse. The folder comes first so that it
    // outlives everything that uses files in it, and "state" has to precede "net", whose
    // initializer takes its path.
    svl::test::TempHome home;
    // Records each message box in "messages" and replies from the "answers" queue. The records
    // pile up through a test, so a test either clears them between steps or counts the total.
    svl::test::ScriptedDialogs dialogs;
    svl::test::FixedClock clock{QDateTime(QDate(2026, 5, 6), QTime(9, 0))};
    QTemporaryDir state;
    ActiveNetwork net{makeNetwork(R"({"local": {"name": "WS1", "user": "CORP\\alice"}})", QString(), state.path())};
    int menuRebuilds = 0;
};

} // namespace

// The lists the wizard cannot read (another thread holds DatabaseLock past the window's wait, or
// the tables are not there): the wizard says why in a box and offers nothing in place of what it
// could not read; the page of the event logs reads them again when it is shown again.
TEST_F(WizardTest, ListsThatCannotBeReadAreSaidAndReadAgain)
{
    // Each way of blocking the lists returns a shared_ptr whose lifetime is the blockade: the
    // lists can be read again as soon as the pointer leaves its scope, also when an assertion ends
    // the test early.
    const auto holdLock = [] { return std::shared_ptr<void>(std::make_shared<svl::test::LockHolder>()); };
    const auto hideTables = [] {
        QSqlDatabase db = QSqlDatabase::database("wizard");
        // QString::arg replaces each occurrence of the lowest marker, so one argument fills both
        // places: svlSrvLists becomes svlSrvListsElsewhere.
        for (const char* table : {"svlSrvLists", "svlSrvBooks"})
            execSql(db, QStringLiteral("ALTER TABLE [%1] RENAME TO [%1Elsewhere]").arg(table));
        // There is no object to own, only an action for the end. A shared_ptr made from nullptr
        // with a deleter still runs that deleter when its last owner goes, and this renames the
        // tables back.
        return std::shared_ptr<void>(nullptr, [db](void*) mutable {
            for (const char* table : {"svlSrvLists", "svlSrvBooks"})
                execSql(db, QStringLiteral("ALTER TABLE [%1Elsewhere] RENAME TO [%1]").arg(table));
        });
    };
    const struct {
        const char* what;
        std::function<std::shared_ptr<void>()> hold;
        QString reason; // empty: the driver's
    } cases[] = {{"DatabaseLock held", holdLock, DatabaseBusyText()}, {"tables gone", hideTables, QString()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Checks that exactly one box came up and then forgets it, so the next step counts from
        // zero. An ASSERT in here leaves only the lambda, not the test. The full text is compared
        // only where the reason is known; for the driver's own wording the beginning has to do.
        auto said = [&](const QString& what) {
            ASSERT_EQ(dialogs.messages.size(), 1);
            const QString text = dialogs.messages[0].text;
            EXPECT_TRUE(text.startsWith(what + ": ")) << text.toStdString();
            if (!c.reason.isEmpty()) {
                EXPECT_EQ(text, what + ": " + c.reason);
            }
            dialogs.messages.clear();
        };
        dialogs.messages.clear();
        {
            // Declared before the window, so the blockade is in force while the constructor reads
            // the lists and ends only after the window is gone.
            const std::shared_ptr<void> held = c.hold();
            TfrmWizardReport w;
            said("Error reading the server lists");
            EXPECT_EQ(w.cbSrvList->count(), 0);
        }
        // This window reads its server lists without hindrance, so that page 0 can be left. Only
        // the step to page 1, which reads the logs, then runs under the blockade.
        TfrmWizardReport w;
        ASSERT_EQ(w.cbSrvList->count(), 2);
        w.edReportName->setText("Daily");
        {
            const std::shared_ptr<void> held = c.hold();
            w.btnNextClick();
        }
        ASSERT_EQ(w.currentPage(), 1);
        said("Error reading the event books");
        EXPECT_EQ(w.vstWizard->topLevelItemCount(), 0);
        EXPECT_FALSE(w.btnNext->isEnabled());
        // Entering page 1 again has to repeat the failed read. The five rows and the three default
        // checks show that the failure was not remembered as an empty list or as the user
        // unchecking everything.
        w.btnBackClick();
        w.btnNextClick();
        EXPECT_EQ(w.vstWizard->topLevelItemCount(), 5);
        EXPECT_EQ(checkedLogs(w), (QStringList{"Application", "Security", "System"}));
        EXPECT_TRUE(dialogs.messages.isEmpty());
    }
}

// One walk through pages 0 to 4 in a single window, with each page building on what was entered
// before. The last part compares the stored definition and the scheduled job with those entries,
// so a changed entry on the way needs its counterpart changed at the end.
TEST_F(WizardTest, NewDefinitionDefaultsAndNextRules)
{
    TfrmWizardReport w;
    EXPECT_EQ(w.windowTitle(), "Report Wizard");
    EXPECT_EQ(w.currentPage(), 0);
    EXPECT_FALSE(w.btnBack->isEnabled());
    EXPECT_EQ(w.cbSrvList->currentText(), "Main");
    EXPECT_TRUE(w.cbSrvList->isEnabled()) << "two lists to choose from";
    EXPECT_TRUE(w.cbCritical->isChecked() && w.cbWarning->isChecked() && w.cbError->isChecked() &&
                w.cbAuditFailure->isChecked());
    EXPECT_FALSE(w.cbInformation->isChecked() || w.cbAuditSuccess->isChecked());
    EXPECT_EQ(w.cbPeriod->currentText(), "Last Day Events");
    EXPECT_TRUE(w.cbConsolidate->isChecked() && w.cbApplyFilters->isChecked());
    EXPECT_TRUE(w.rbPDF->isChecked());
    EXPECT_EQ(w.teTime->time(), QTime(8, 0));
    EXPECT_EQ(w.cbDays->currentIndex(), 0);
    EXPECT_EQ(w.lblHeader->text(), "Advanced Report Creation Wizard");

    // Page 0: a list and a name.
    EXPECT_FALSE(w.btnNext->isEnabled());
    w.edReportName->setText("Daily");
    EXPECT_TRUE(w.btnNext->isEnabled());
    w.btnNextClick();

    // Page 1: the logs of the list, the definition's checked; some log must be checked.
    ASSERT_EQ(w.currentPage(), 1);
    EXPECT_TRUE(w.btnBack->isEnabled());
    EXPECT_EQ(w.vstWizard->topLevelItemCount(), 5);
    EXPECT_NE(logItem(w, "Server Disk Capacity"), nullptr) << "the disk pseudo-log is offered";
    EXPECT_EQ(checkedLogs(w), (QStringList{"Application", "Security", "System"}));
    EXPECT_TRUE(w.btnNext->isEnabled());
    for (const char* name : {"Application", "Security", "System"})
        logItem(w, name)->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(w.btnNext->isEnabled());
    // Checked in the reverse of the row order on purpose for the later comparisons: both the list
    // read from the tree and the stored names have System first.
    logItem(w, "Windows PowerShell")->setCheckState(0, Qt::Checked);
    logItem(w, "System")->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(w.btnNext->isEnabled());

    // Back and Next keep those checks.
    w.btnBackClick();
    w.btnNextClick();
    EXPECT_EQ(checkedLogs(w), (QStringList{"System", "Windows PowerShell"}));
    w.btnNextClick();

    // Page 2: at least one type.
    ASSERT_EQ(w.currentPage(), 2);
    // The defaults already satisfy this page, so all six types are cleared to see Next go off.
    // Only Warning is set again, which is why the stored definition has Warning but not Error.
    for (QCheckBox* c : {w.cbInformation, w.cbWarning, w.cbError, w.cbCritical, w.cbAuditSuccess, w.cbAuditFailure})
        c->setChecked(false);
    EXPECT_FALSE(w.btnNext->isEnabled());
    w.cbWarning->setChecked(true);
    EXPECT_TRUE(w.btnNext->isEnabled());
    w.btnNextClick();

    // Page 3: mail or save.
    ASSERT_EQ(w.currentPage(), 3);
    EXPECT_FALSE(w.btnNext->isEnabled());
    EXPECT_FALSE(w.edEmail->isEnabled());
    EXPECT_FALSE(w.cbTpl->isEnabled());
    // Choosing to save is enough for Next, even while the location is still empty; the path is
    // filled in a few lines further down.
    w.cbSave->setChecked(true);
    EXPECT_TRUE(w.edSavePath->isEnabled());
    EXPECT_TRUE(w.btnNext->isEnabled());
    w.rbHTML->setChecked(true);
    EXPECT_TRUE(w.cbTpl->isEnabled());
    w.cbTpl->setCurrentText("Default.htm");
    w.edSavePath->setText(home.path() + "/Out");
    w.btnNextClick();

    // Page 4: Finish; the schedule box governs its controls.
    ASSERT_EQ(w.currentPage(), 4);
    EXPECT_EQ(w.btnNext->text(), "Finish");
    EXPECT_FALSE(w.cbDays->isEnabled());
    w.cbSchedule->setChecked(true);
    EXPECT_TRUE(w.cbDays->isEnabled());
    EXPECT_FALSE(w.edUser->isEnabled());
    w.cbUseCredentials->setChecked(true);
    EXPECT_TRUE(w.edUser->isEnabled());
    w.cbUseCredentials->setChecked(false);
    w.cbDays->setCurrentIndex(9);
    w.teTime->setTime(QTime(6, 30));
    EXPECT_FALSE(w.cbOpenAfter->isEnabled());
    // Unchecking "create now" must take the "open after" check with it, or a report that is not
    // made would still be marked to be opened. Both are then set again because the run recorded
    // below is expected with open = true.
    w.cbCreateNow->setChecked(true);
    w.cbOpenAfter->setChecked(true);
    w.cbCreateNow->setChecked(false);
    EXPECT_FALSE(w.cbOpenAfter->isChecked());
    w.cbCreateNow->setChecked(true);
    w.cbOpenAfter->setChecked(true);

    QList<QPair<bool, int>> runs;
    // Stands in for making the report and only records the call. It captures a local by reference,
    // which holds because the hook is called within this test and TearDown replaces it.
    wizardReportHooks().createReport = [&](bool open, const TWizReportTask& t) {
        runs.append({open, t.ID});
        return true;
    };
    w.btnNextClick();
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_EQ(menuRebuilds, 1);
    ASSERT_EQ(runs.size(), 1);
    // The preferences file had no reports, so the new definition gets identifier 1. The same
    // number then appears in the stored task, in the job's name and in its parameters.
    EXPECT_EQ(runs[0], qMakePair(true, 1));

    const TWizReportTask saved = LoadReportTask(1);
    EXPECT_EQ(saved.Name, "Daily");
    EXPECT_EQ(saved.LstID, 1);
    // Log names are stored joined by commas with each blank turned into an underscore: "Windows
    // PowerShell" becomes "Windows_PowerShell". The properties test covers the way back.
    EXPECT_EQ(saved.EventBooks, "System,Windows_PowerShell");
    EXPECT_TRUE(saved.Warning);
    EXPECT_FALSE(saved.Error);
    EXPECT_EQ(saved.ReportType, 2);
    EXPECT_EQ(saved.HTMLTemplate, "Default.htm");
    EXPECT_TRUE(saved.SaveReport);
    EXPECT_EQ(saved.Days, 9);
    EXPECT_EQ(saved.Time, "06:30:00");
    ScheduledJob job;
    // The scheduler's load returns 0 when it finds the job; any other value means there is none.
    // The identifier in square brackets is what ties a job to its definition.
    ASSERT_EQ(taskScheduler().load("Sarnivel [1]", job), 0u);
    EXPECT_EQ(job.parameters, "/scheduledtask 1");
    EXPECT_EQ(job.triggers.value(0).daysOfTheWeek, 65);
}

// A new HTML report has a template from the start: the box shows the first one and Finish keeps
// it. With no template to choose, Finish says so instead of saving a report that cannot run.
TEST_F(WizardTest, ANewHtmlReportHasATemplate)
{
    // The order matters: the first case stores one report, and the second expects that the count
    // is still one after its Finish was refused.
    const struct {
        const char* what;
        bool noTemplates;
    } cases[] = {{"templates to choose from", false}, {"no template at all", true}};
    for (const auto& c : cases) {
        dialogs.messages.clear();
        TfrmWizardReport w;
        ASSERT_GT(w.cbTpl->count(), 0) << c.what;
        EXPECT_EQ(w.cbTpl->currentIndex(), 0) << c.what;
        const QString first = w.cbTpl->itemText(0);
        // Emptying the box of the open window gives the state of a folder without templates while
        // the files for the other case stay in place.
        if (c.noTemplates)
            w.cbTpl->clear();
        // The flag prints as 0 or 1, so the reports are called "Html 0" and "Html 1". With one
        // name for both, the second Finish could be refused for the duplicate name and not for the
        // template.
        w.edReportName->setText(QStringLiteral("Html %1").arg(c.noTemplates));
        w.btnNextClick();
        w.btnNextClick();
        w.btnNextClick();
        ASSERT_EQ(w.currentPage(), 3) << c.what;
        w.rbHTML->setChecked(true);
        w.cbSave->setChecked(true);
        w.edSavePath->setText(home.path() + "/Out");
        w.btnNextClick();
        ASSERT_EQ(w.btnNext->text(), "Finish") << c.what;
        w.btnNextClick();
        if (!c.noTemplates) {
            EXPECT_EQ(w.result(), QDialog::Accepted) << c.what;
            EXPECT_TRUE(dialogs.messages.isEmpty()) << c.what;
            ASSERT_EQ(SavedReportsList().size(), 1) << c.what;
            EXPECT_EQ(LoadReportTask(SavedReportsList()[0].Id).HTMLTemplate, first) << c.what;
        } else {
            EXPECT_NE(w.result(), QDialog::Accepted) << c.what;
            ASSERT_EQ(dialogs.messages.size(), 1) << c.what;
            EXPECT_EQ(dialogs.messages[0].text, "Please choose an HTML template for this report.") << c.what;
            EXPECT_EQ(SavedReportsList().size(), 1) << c.what << ": nothing more saved";
        }
    }
}

TEST_F(WizardTest, PropertiesModeShowsTheDefinitionAndKeepsItsIdentifier)
{
    TWizReportTask t;
    t.ID = 7;
    t.Name = "Weekly";
    t.LstID = 1;
    // Stored names, not the ones on screen: the underscore turns back into a blank, and
    // SrvDiskInfo is shown as "Server Disk Capacity". The checks below expect both translations.
    t.EventBooks = "Windows_PowerShell,SrvDiskInfo";
    t.Error = true;
    t.ReportType = 2;
    t.HTMLTemplate = "Gone.htm";
    t.EmailReport = true;
    t.EmailRecipients = "ops@corp.lan";
    t.Time = "21:15:00";
    ASSERT_TRUE(SaveReportTask(t));

    TfrmWizardReport w;
    // The task has to be in place before SetPropertiesMode, which takes the title, the checks and
    // the other controls from it.
    w.Task = LoadReportTask(7);
    w.SetPropertiesMode(true);
    EXPECT_EQ(w.windowTitle(), "Weekly - Report Properties");
    EXPECT_TRUE(w.header->isHidden());
    EXPECT_FALSE(w.tabs->isHidden());
    EXPECT_TRUE(w.btnBack->isHidden());
    EXPECT_EQ(w.btnNext->text(), "OK");
    EXPECT_TRUE(w.cbCreateNow->isHidden());
    EXPECT_EQ(w.currentPage(), 1);
    EXPECT_EQ(w.lblSrvList->text(), "Select Servers List for this report:");
    EXPECT_EQ(w.lblEventLogsText->text(), "Select Event Books to be included in this report:");
    EXPECT_EQ(checkedLogs(w), (QStringList{"Windows PowerShell", "Server Disk Capacity"}));
    EXPECT_EQ(w.cbTpl->currentIndex(), -1) << "a template no longer in the folder shows none";
    EXPECT_EQ(w.teTime->time(), QTime(21, 15));

    // Another list does not refill the logs in this mode; the tabs move between pages.
    w.cbSrvList->setCurrentIndex(1);
    EXPECT_EQ(w.vstWizard->topLevelItemCount(), 5);
    w.cbSrvList->setCurrentIndex(0);
    // Tabs count from 0 but stand for pages from 1 on, so tab 2 is page 3. Next is enabled there
    // because the definition already has mailing chosen.
    w.tabs->setCurrentIndex(2);
    EXPECT_EQ(w.currentPage(), 3);
    EXPECT_TRUE(w.btnNext->isEnabled());
    w.btnNextClick();
    EXPECT_EQ(w.result(), QDialog::Accepted);

    const TWizReportTask back = LoadReportTask(7);
    EXPECT_EQ(back.ID, 7);
    // OK stores what the box shows: with nothing selected, the name "Gone.htm" is replaced by an
    // empty one. The single entry in the list shows that report 7 was overwritten and not added a
    // second time.
    EXPECT_EQ(back.HTMLTemplate, "");
    EXPECT_EQ(back.EventBooks, "Windows_PowerShell,SrvDiskInfo");
    EXPECT_EQ(SavedReportsList().size(), 1);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text.toStdString();
}

TEST_F(WizardTest, AServerListThatNoLongerExistsGivesAMessageAndSavesNothing)
{
    TWizReportTask t;
    t.ID = 3;
    t.Name = "Orphan";
    // The setup has lists 1 and 2 only, so the box finds nothing to select for 99.
    t.LstID = 99;
    t.ReportType = 1;
    ASSERT_TRUE(SaveReportTask(t));
    // Taken after the definition was stored and compared byte for byte after the refused OK, so
    // that any rewriting of the file would show, not just a changed field.
    const QByteArray before = svl::test::readFile(ctx().preferencesFileName());
    TfrmWizardReport w;
    w.Task = LoadReportTask(3);
    w.SetPropertiesMode(true);
    EXPECT_EQ(w.cbSrvList->currentIndex(), -1);
    w.btnNextClick();
    EXPECT_NE(w.result(), QDialog::Accepted);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("The server list of this report does not exist any more."));
    EXPECT_EQ(svl::test::readFile(ctx().preferencesFileName()), before);

    // A new definition under a name in use is refused and the wizard stays open.
    TfrmWizardReport n;
    n.edReportName->setText("Orphan");
    // Each round leaves one page, so four rounds lead from page 0 to page 4. Page 3 has no valid
    // default and needs mail or save chosen first; the other pages pass with the defaults and the
    // name.
    for (int i = 0; i < 4; ++i) {
        if (n.currentPage() == 3)
            n.cbSave->setChecked(true);
        n.btnNextClick();
    }
    ASSERT_EQ(n.currentPage(), 4);
    n.btnNextClick();
    EXPECT_NE(n.result(), QDialog::Accepted);
    // The message of the properties window above is still recorded, so only the last one belongs
    // to this Finish.
    EXPECT_TRUE(dialogs.messages.last().text.startsWith("A saved report named \"Orphan\" already exists."));
    EXPECT_EQ(SavedReportsList().size(), 1);
}

TEST_F(WizardTest, CancelAsksExceptOnTheLastPageAndInPropertiesMode)
{
    TfrmWizardReport w;
    w.show();
    w.edReportName->setText("x");
    w.btnNextClick();
    w.btnNextClick();
    ASSERT_EQ(w.currentPage(), 2);
    // The reply must be queued before the click, because the question is asked and answered while
    // the click is being handled. "No" has to leave the window open with its entries.
    dialogs.answers.enqueue(mrNo);
    w.btnCancel->click();
    EXPECT_TRUE(w.isVisible());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, "Do you want to cancel the wizard?");
    EXPECT_EQ(dialogs.messages[0].buttons, MsgButtons(mbYes | mbNo));
    dialogs.answers.enqueue(mrYes);
    // Closing the window takes the same path as the Cancel button: it asks as well, and "Yes" lets
    // it go.
    w.close();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(dialogs.messages.size(), 2);

    TfrmWizardReport last;
    last.show();
    // Jumps straight to the last page without filling in the ones before. The count of messages
    // stays at 2, so Cancel asked nothing here.
    last.showPage(4);
    last.btnCancel->click();
    EXPECT_FALSE(last.isVisible());
    EXPECT_EQ(dialogs.messages.size(), 2);
    EXPECT_TRUE(SavedReportsList().isEmpty());
}

TEST_F(WizardTest, EditOpensThePropertiesOfASavedReportModally)
{
    EXPECT_FALSE(ShowReportProperties(42));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, "This saved report does not exist any more.");

    TWizReportTask t;
    t.ID = 5;
    t.Name = "Daily";
    t.LstID = 2;
    t.EventBooks = "Directory_Service";
    t.ReportType = 3;
    t.SaveReport = true;
    ASSERT_TRUE(SaveReportTask(t));
    QString caption;
    // Has to be queued before ShowReportProperties, which does not return until its dialog ends.
    // The timer then fires inside the dialog's own event loop, where btnNextClick acts as OK and
    // lets the call return true.
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<TfrmWizardReport*>(QApplication::activeModalWidget());
        if (!w)
            return;
        caption = w->windowTitle();
        w->cbWarning->setChecked(true);
        w->btnNextClick();
    });
    EXPECT_TRUE(ShowReportProperties(5));
    EXPECT_EQ(caption, "Daily - Report Properties");
    const TWizReportTask back = LoadReportTask(5);
    EXPECT_TRUE(back.Warning);
    EXPECT_EQ(back.EventBooks, "Directory_Service");
    // Only the OK rebuilt the menu; the first call, for the missing report 42, did not.
    EXPECT_EQ(menuRebuilds, 1);
}

// A preferences file that cannot be read: the windows get the reason as a result (logged as an
// error) and show it or leave the identifier to the save, which says why it cannot save; nothing
// is written and the wizard stays open.
TEST_F(WizardTest, AnUnreadableSavedReportsFileIsReportedNotThrown)
{
    // The XML breaks off inside an attribute, so the file exists but cannot be parsed. Its bytes
    // are kept to show at the end that neither window replaced the damaged file with a new one.
    svl::test::writeFile(ctx().preferencesFileName(), "<SVLData><Reports><Report ID=");
    const QByteArray damaged = svl::test::readFile(ctx().preferencesFileName());

    // Marks the end of the application log, so that the entries read afterwards are those of this
    // step only. The mark is moved forward before the wizard's part for the same purpose.
    int before = svl::test::lastLogId();
    EXPECT_FALSE(ShowReportProperties(5));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Error);
    const QString shown = dialogs.messages[0].text;
    ASSERT_TRUE(shown.startsWith("The saved report cannot be read.\r\rReason: ")) << shown.toStdString();
    // The parser's wording is not fixed by the test. It is cut out of the box and looked for in
    // the log entry, which proves that both give the same reason.
    const QString reason = shown.mid(QString("The saved report cannot be read.\r\rReason: ").size());
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(svl::test::logMessages(before), QStringList({"Error reading the saved report: " + reason}));
    for (const TAppEventRec& e : appLog().entries())
        if (e.Id > before) {
            EXPECT_EQ(e.Level, LevelError) << e.Message.toStdString();
        }

    before = svl::test::lastLogId();
    TfrmWizardReport w;
    w.edReportName->setText("Nightly");
    for (int i = 0; i < 4; ++i) {
        if (w.currentPage() == 3)
            w.cbSave->setChecked(true);
        w.btnNextClick();
    }
    ASSERT_EQ(w.currentPage(), 4);
    w.btnNextClick();
    EXPECT_NE(w.result(), QDialog::Accepted);
    const QStringList logged = svl::test::logMessages(before);
    // Two entries are expected in this order: looking through the saved reports fails first
    // without stopping Finish, and then the save itself fails and does stop it.
    ASSERT_EQ(logged.size(), 2) << logged.join('\n').toStdString();
    EXPECT_TRUE(logged[0].startsWith("Error reading the saved reports: ")) << logged[0].toStdString();
    EXPECT_TRUE(logged[1].startsWith("Error saving report options: ")) << logged[1].toStdString();
    EXPECT_EQ(svl::test::readFile(ctx().preferencesFileName()), damaged);
    EXPECT_EQ(menuRebuilds, 0);
}

// A definition the disk refuses to store (the file size limit stands in for a full disk): Finish in
// the wizard and OK in "Report Properties" say why in a box and keep the dialog open with what was
// entered; no job, no menu rebuild, no report for a definition that is not stored. Once there is
// room the same button stores it, once, under one identifier.
TEST_F(WizardTest, ADefinitionTheDiskRefusesIsSaidAndTheDialogStaysOpen)
{
    TWizReportTask weekly;
    weekly.ID = 7;
    weekly.Name = "Weekly";
    weekly.LstID = 1;
    weekly.EventBooks = "System";
    weekly.Error = true;
    weekly.ReportType = 3;
    weekly.SaveReport = true;
    weekly.SavePath = home.path();
    // Stored while writing still works, so the file has contents that a refused save could damage
    // and the properties case has a definition to open.
    ASSERT_TRUE(SaveReportTask(weekly));
    QList<int> runs;
    wizardReportHooks().createReport = [&](bool, const TWizReportTask& t) {
        runs.append(t.ID);
        return true;
    };
    const struct Case {
        const char* what;
        // Runs for a fresh window in each case and must stop just before the last button, because
        // the loop presses that button itself, first with the disk refusing and then with room.
        std::function<void(TfrmWizardReport&)> prepare; // up to the last button, with the schedule on
        int id;                                         // the identifier stored
        QList<int> reportsMade;
    } cases[] = {
        {"the wizard's Finish",
         [&](TfrmWizardReport& w) {
             w.edReportName->setText("Daily");
             for (int page = 0; page < 3; ++page)
                 w.btnNextClick();
             ASSERT_EQ(w.currentPage(), 3);
             w.cbSave->setChecked(true);
             w.edSavePath->setText(home.path());
             w.btnNextClick();
             ASSERT_EQ(w.btnNext->text(), "Finish");
             w.cbSchedule->setChecked(true);
             w.cbCreateNow->setChecked(true);
         },
         1, {1}},
        {"the properties' OK",
         [&](TfrmWizardReport& w) {
             w.Task = LoadReportTask(7);
             w.SetPropertiesMode(true);
             w.cbWarning->setChecked(true);
             w.cbSchedule->setChecked(true);
         },
         7, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.messages.clear();
        menuRebuilds = 0;
        runs.clear();
        TfrmWizardReport w;
        w.show();
        c.prepare(w);
        const int page = w.currentPage();
        const QByteArray before = svl::test::readFile(ctx().preferencesFileName());
        const int logged = svl::test::lastLogId();
        {
            // The limit ends with the block, before the checks. The assertion matters: were the
            // limit not in force, the save would go through and the failure would point at the
            // dialog instead of the setup.
            const svl::test::WritesRefusedPast full(64);
            ASSERT_TRUE(full.active());
            w.btnNextClick();
        }
        QCoreApplication::processEvents(); // the application log shows its boxes from its own queue
        EXPECT_NE(w.result(), QDialog::Accepted);
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.currentPage(), page);
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Error);
        const QString said = dialogs.messages[0].text;
        EXPECT_TRUE(said.startsWith("Error saving report options: ")) << said.toStdString();
        EXPECT_TRUE(said.contains(ctx().preferencesFileName())) << said.toStdString();
        // The log must hold exactly one entry with the same text as the box, so the failure is
        // neither logged twice nor worded differently.
        EXPECT_EQ(svl::test::logMessages(logged), QStringList{said}) << "and in the application log";
        EXPECT_EQ(svl::test::readFile(ctx().preferencesFileName()), before) << "nothing stored";
        EXPECT_EQ(menuRebuilds, 0);
        EXPECT_TRUE(runs.isEmpty());
        ScheduledJob job;
        EXPECT_NE(taskScheduler().load(QStringLiteral("Sarnivel [%1]").arg(c.id), job), 0u) << "no job";
        EXPECT_TRUE(w.cbSchedule->isChecked()) << "what was entered stays";
        EXPECT_EQ(w.edReportName->text(), c.id == 7 ? "Weekly" : "Daily");

        // With room again, the same button stores it once.
        dialogs.messages.clear();
        // Pressed on the same window without entering anything again, so what is stored now can
        // only come from what the dialog kept after the refusal.
        w.btnNextClick();
        EXPECT_EQ(w.result(), QDialog::Accepted);
        ASSERT_EQ(dialogs.messages.size(), 1) << "the job's word only";
        EXPECT_TRUE(dialogs.messages[0].text.startsWith(
            QStringLiteral("Sarnivel [%1] was added to Windows Task Scheduler").arg(c.id)))
            << dialogs.messages[0].text.toStdString();
        EXPECT_EQ(menuRebuilds, 1);
        EXPECT_EQ(runs, c.reportsMade);
        EXPECT_EQ(taskScheduler().load(QStringLiteral("Sarnivel [%1]").arg(c.id), job), 0u);
        const TWizReportTask stored = LoadReportTask(c.id);
        EXPECT_EQ(stored.Name, c.id == 7 ? "Weekly" : "Daily");
        EXPECT_TRUE(stored.Enabled);
        // "Daily" has this from the wizard's defaults, but "Weekly" was stored without it and got
        // it in the dialog before the refused OK. It shows that the edit survived the failure.
        EXPECT_TRUE(stored.Warning);
    }
    QList<QPair<int, QString>> definitions;
    for (const TDBRecord& r : SavedReportsList())
        definitions.append({r.Id, r.Name});
    // Weekly was stored first and keeps its place when it is stored again; Daily follows. A second
    // entry for either would mean that the retry had added a definition instead of completing the
    // refused one.
    EXPECT_EQ(definitions, (QList<QPair<int, QString>>{{7, "Weekly"}, {1, "Daily"}}));
}

// "Save a report to following location" wants a folder: a location that names a file is refused
// when "Report Type" is left (Next in the wizard; another tab or OK in "Report Properties"), and
// the page stays. A folder, a place that does not exist yet (it may when the report is made) and
// an empty location are taken as before, and so is any location while saving is not chosen.
TEST_F(WizardTest, ASaveLocationThatNamesAFileIsRefused)
{
    const QString file = home.file("daily.pdf");
    svl::test::writeFile(file, "a report");
    // The message repeats the location as it was typed, so the case with a separator after the
    // file name expects that separator in the text too.
    const QString refused = "\"%1\" is a file, not a folder.\n\nPlease choose the folder to save the report in.";
    const struct {
        const char* what;
        bool save;
        QString location;
        bool taken;
    } cases[] = {
        {"a file", true, file, false},
        {"a file with a separator after it", true, file + "/", false},
        {"a folder", true, home.path(), true},
        {"a folder not there yet", true, home.file("reports/daily"), true},
        {"nothing", true, QString(), true},
        {"a file while only mailing", false, file, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The wizard's Next.
        dialogs.messages.clear();
        TfrmWizardReport w;
        w.edReportName->setText("Daily");
        for (int page = 0; page < 3; ++page)
            w.btnNextClick();
        ASSERT_EQ(w.currentPage(), 3);
        // Mailing is on in each case, so the page's rule of mail or save is met even where saving
        // is off. A refusal can then only come from the location.
        w.cbEmail->setChecked(true);
        w.cbSave->setChecked(c.save);
        w.edSavePath->setText(c.location);
        w.btnNextClick();
        EXPECT_EQ(w.currentPage(), c.taken ? 4 : 3);
        if (c.taken) {
            EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text.toStdString();
        } else {
            ASSERT_EQ(dialogs.messages.size(), 1);
            EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Warning);
            EXPECT_EQ(dialogs.messages[0].text, refused.arg(c.location));
        }

        // "Report Properties": another tab, then OK from another tab.
        TWizReportTask t;
        t.ID = 4;
        t.Name = "Nightly";
        t.LstID = 1;
        t.EventBooks = "System";
        t.Error = true;
        t.ReportType = 3;
        t.EmailReport = true;
        // Stored afresh under the same identifier in each round, which clears the SavePath left by
        // the round before. The refused cases rely on it, since they expect an empty path at the
        // end.
        ASSERT_TRUE(SaveReportTask(t));
        dialogs.messages.clear();
        TfrmWizardReport p;
        p.Task = LoadReportTask(4);
        p.SetPropertiesMode(true);
        p.tabs->setCurrentIndex(2);
        ASSERT_EQ(p.currentPage(), 3);
        p.cbSave->setChecked(c.save);
        p.edSavePath->setText(c.location);
        // Tab 3 stands for page 4. When the page refuses to be left, the tab bar has to return to
        // tab 2, or it would mark a page that is not shown.
        p.tabs->setCurrentIndex(3);
        EXPECT_EQ(p.currentPage(), c.taken ? 4 : 3);
        EXPECT_EQ(p.tabs->currentIndex(), c.taken ? 3 : 2);
        EXPECT_EQ(dialogs.messages.size(), c.taken ? 0 : 1);
        // OK on another tab, as for a definition stored before with that location.
        p.showPage(1);
        p.btnNextClick();
        EXPECT_EQ(p.result() == QDialog::Accepted, c.taken);
        EXPECT_EQ(dialogs.messages.size(), c.taken ? 0 : 2);
        if (!c.taken) {
            EXPECT_EQ(dialogs.messages.last().text, refused.arg(c.location));
            EXPECT_EQ(p.currentPage(), 3) << "OK shows the page of the location";
        }
        EXPECT_EQ(LoadReportTask(4).SavePath, c.taken ? c.location : QString());
    }
}
