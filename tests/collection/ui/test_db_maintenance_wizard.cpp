// The "Database Maintenance Wizard" offscreen: its three pages in both modes with their texts, the
// tasks run on a real internal database (maintenance, and a migration between two files), a
// failure shown to the user, Cancel and closing while the work runs.

#include "DBConnection.h"
#include "DBMaintenanceDlg.h"
#include "DBMigration.h"
#include "DBSchema.h"
#include "SmallControls.h"
#include "TestEvents.h"
#include "TestSupport.h"
#include "svlText.h"
#include "../test_db_support.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QMutexLocker>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace svl;

namespace {

// The tests date their events relative to this fixed noon, so whether an event counts as older
// than 3 months or 1 year does not depend on the day the tests run.
const QDateTime kNow(QDate(2024, 5, 10), QTime(12, 0));
// An upper bound for a hung worker, not a delay: QTRY_VERIFY_WITH_TIMEOUT goes on as soon as its
// condition holds.
constexpr int kWaitMs = 30000;

// Holds one wizard and one SQLite file that both sides work on: the test writes and checks rows
// through its own connection while the wizard opens the same path. The declaration order of the
// members matters. They are built from top to bottom and destroyed in reverse, so the wizard goes
// before the file, and the file before its folder.
class Wizard : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on with
        // a database that did not open.
        ASSERT_TRUE(file.isOpen()) << file.error().toStdString();
        file.script(SQLiteCreateScript());
        wizard.SetDatabase({QString::fromLatin1(kProtocolSQLite), dir.filePath("SVLDB")});
        // Counts the calls, so that a test can tell one notification from none and from a repeated
        // one.
        wizard.TasksDone = [this] { ++tasksDone; };
    }
    void event(const QDateTime& dt, const QString& message, int id = 0)
    {
        test::TestEvent e;
        e.dt = DateTimeToIsoText(dt);
        e.message = message;
        test::insertEvent(file.db(), e);
        // The row just inserted is found as the one with the highest EvlID, which holds as long as
        // new rows get ascending ids. With id 0 the row keeps the id the database gave it.
        if (id > 0)
            file.exec("UPDATE svlEventLogs SET EvlID = ? WHERE EvlID = (SELECT MAX(EvlID) FROM svlEventLogs)", {id});
    }
    // Two presses of Next, whose effect depends on the page they start from. From the first page
    // they end on the last one. From the second page, where the tests call this, the first press
    // opens the last page and the second is already Execute, so the work is running on return.
    void toLastPage()
    {
        QTest::mouseClick(wizard.btnNext(), Qt::LeftButton);
        QTest::mouseClick(wizard.btnNext(), Qt::LeftButton);
    }
    // The caption of the Cancel button marks the end. It turns to "Close" after a completed and
    // after a cancelled run, but stays "Cancel" after a failed task, so waiting on this after a
    // failure would run into the timeout.
    bool finished() const { return wizard.btnCancel()->text() == "Close"; }
    // Old events for several deletion batches, the deletion chosen. The worker needs DatabaseLock
    // for each batch, so a test that holds it keeps the work from ending meanwhile.
    void chooseDeletionOfTwoBatches()
    {
        // Two years is far beyond the preselected 3 months, so the deletion finds the old rows
        // without the period being changed. The wizard is left on its second page, from which
        // toLastPage() also starts the work.
        test::insertAlternatingEvents(file.db(), 120000, DateTimeToIsoText(kNow.addYears(-2)), DateTimeToIsoText(kNow));
        wizard.show();
        QTest::mouseClick(wizard.btnNext(), Qt::LeftButton);
        QTest::mouseClick(wizard.cbDeleteOld(), Qt::LeftButton);
    }

    test::TempHome home;
    test::ScriptedDialogs dialogs;
    test::FixedClock clock{kNow};
    QTemporaryDir dir;
    // Takes its path from dir in its own initializer, so it has to stay below dir.
    test::SqliteFile file{dir.filePath("SVLDB")};
    TfrmDBMaintenance wizard;
    int tasksDone = 0;
};

} // namespace

// Walks forward, back and out again without executing, so the database stays untouched and
// TasksDone must not be called.
TEST_F(Wizard, MaintenanceModeWalksItsThreePagesWithTheirTexts)
{
    wizard.show();
    EXPECT_EQ(wizard.windowTitle(), "Database Maintenance Wizard");
    EXPECT_EQ(wizard.currentPage(), 0);
    EXPECT_EQ(wizard.lblHeading()->text(), "Database maintenance wizard");
    EXPECT_EQ(wizard.lblSubHeading()->text(), "Welcome to Database maintenance wizard.");
    EXPECT_EQ(wizard.btnNext()->text(), "Next  >");
    EXPECT_FALSE(wizard.btnBack()->isEnabled());

    QTest::mouseClick(wizard.btnNext(), Qt::LeftButton);
    EXPECT_EQ(wizard.currentPage(), 1);
    EXPECT_EQ(wizard.lblHeading()->text(), "What would you like wizard to do?");
    EXPECT_EQ(wizard.lblSubHeading()->text(), "Choose between deleting or consolidation of event records.");
    EXPECT_TRUE(wizard.btnBack()->isEnabled());
    // Next only with a task chosen; the period only with the deletion chosen.
    EXPECT_FALSE(wizard.btnNext()->isEnabled());
    // The period belongs to the deletion alone: it is off at first, stays off with just the
    // consolidation chosen, and comes on with the deletion.
    EXPECT_FALSE(wizard.cmbPeriod()->isEnabled());
    EXPECT_EQ(wizard.cmbPeriod()->currentText(), "3 months");
    QTest::mouseClick(wizard.cbConsolidate(), Qt::LeftButton);
    EXPECT_TRUE(wizard.btnNext()->isEnabled());
    EXPECT_FALSE(wizard.cmbPeriod()->isEnabled());
    QTest::mouseClick(wizard.cbDeleteOld(), Qt::LeftButton);
    EXPECT_TRUE(wizard.cmbPeriod()->isEnabled());
    // These two clicks clear both boxes again, which shows that Next and the period are switched
    // off as well as on.
    QTest::mouseClick(wizard.cbConsolidate(), Qt::LeftButton);
    QTest::mouseClick(wizard.cbDeleteOld(), Qt::LeftButton);
    EXPECT_FALSE(wizard.btnNext()->isEnabled());
    EXPECT_FALSE(wizard.cmbPeriod()->isEnabled());
    QTest::mouseClick(wizard.cbDeleteOld(), Qt::LeftButton);
    QTest::mouseClick(wizard.cbConsolidate(), Qt::LeftButton);
    // Entry 5 is "1 year", as the task list on the next page shows.
    wizard.cmbPeriod()->setCurrentIndex(5);

    QTest::mouseClick(wizard.btnNext(), Qt::LeftButton);
    EXPECT_EQ(wizard.currentPage(), 2);
    EXPECT_EQ(wizard.btnNext()->text(), "Execute");
    EXPECT_EQ(wizard.lblHeading()->text(), "Ready for Database Maintenace");
    EXPECT_EQ(wizard.lblSubHeading()->text(), "The wizard has sufficient information to perform maintenance.");
    // The chosen year applies to the deletion only. The consolidation keeps its 3 months whatever
    // the box says.
    EXPECT_EQ(wizard.lblTasks()->text(), "Following tasks will be executed:"
                                         "\n\t - Records older than 1 year will be removed from database."
                                         "\n\t - Records older than 3 months will be consolidated.");
    QTest::mouseClick(wizard.btnBack(), Qt::LeftButton);
    EXPECT_EQ(wizard.currentPage(), 1);
    // With no work running, Cancel closes the window at once with Rejected. After a finished run
    // the same button gives Accepted.
    QTest::mouseClick(wizard.btnCancel(), Qt::LeftButton);
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_EQ(wizard.result(), QDialog::Rejected);
    EXPECT_EQ(tasksDone, 0);
}

// Checks texts only. Execute is never pressed, so no database has to be set for either direction.
TEST_F(Wizard, MigrationModeTextsInBothDirections)
{
    struct Case {
        bool toSqlServer;
        const char* welcome;
        const char* taskLine;
    };
    const Case cases[] = {
        {true, "Using this wizard you can move your data from Sarnivel Internal Database to Microsoft SQL Server",
         " - Database will be migrated from SQLite to SQL Server."},
        {false, "Using this wizard you can move your data from Microsoft SQL Server to Sarnivel Internal Database",
         " - Database will be migrated from SQL Server to SQLite."},
    };
    for (const Case& c : cases) {
        // A new window for each direction: in a reused one the click on the deletion box below
        // would clear the choice made in the first round.
        TfrmDBMaintenance w;
        // Mode 1 is the migration. The flag gives the direction, true meaning from SQLite to SQL
        // Server.
        w.SetWizardMode(1, c.toSqlServer);
        w.show();
        EXPECT_EQ(w.windowTitle(), "Database migration wizard");
        EXPECT_EQ(w.lblHeading()->text(), "Database migration wizard");
        EXPECT_EQ(w.lblSubHeading()->text(), "Welcome to Database migration wizard.");
        EXPECT_EQ(w.lblWelcome()->text(), QString("Welcome to the Database migration wizard\n\n") + c.welcome);
        QTest::mouseClick(w.btnNext(), Qt::LeftButton);
        EXPECT_EQ(w.lblHeading()->text(), "Would you like to perform a database maintenance too?");
        EXPECT_EQ(w.lblSubHeading()->text(),
                  "Additionally you may chose to perform a database maintenance on existing database.");
        EXPECT_EQ(w.lblQuestion()->text(),
                  "Select actions you like to be executed for database maintenance or leave them as they are. "
                  "Maintenance tasks will be executed before database migration.");
        EXPECT_TRUE(w.btnNext()->isEnabled()); // the migration is a task of its own
        QTest::mouseClick(w.cbDeleteOld(), Qt::LeftButton);
        QTest::mouseClick(w.btnNext(), Qt::LeftButton);
        EXPECT_EQ(w.lblHeading()->text(), "Ready for Database Migrtation");
        EXPECT_EQ(w.lblSubHeading()->text(), "The wizard has sufficient information to perform migration.");
        // The maintenance line stands before the migration line, the order in which the question
        // page says the tasks are run. The period was left alone, hence 3 months.
        EXPECT_EQ(w.lblTasks()->text(), QString("Following tasks will be executed:"
                                                "\n\t - Records older than 3 months will be removed from database."
                                                "\n\t")
                                            + c.taskLine);
    }
}

// One run with both tasks and five events. With the clock at 2024-05-10, the event of 2022-05-10
// is older than a year and is deleted. The three "same" events of 8 to 10 January 2024 are younger
// than a year but older than 3 months, so they are merged into one. The event of today is left
// alone.
TEST_F(Wizard, ExecuteRunsTheMaintenanceAndFinishes)
{
    event(kNow.addYears(-2), "very old");
    for (int i = 0; i < 3; ++i)
        event(kNow.addMonths(-4).addDays(-i), "same");
    event(kNow, "new");
    wizard.show();
    QTest::mouseClick(wizard.btnNext(), Qt::LeftButton);
    QTest::mouseClick(wizard.cbDeleteOld(), Qt::LeftButton);
    wizard.cmbPeriod()->setCurrentIndex(5);
    QTest::mouseClick(wizard.cbConsolidate(), Qt::LeftButton);
    QTest::mouseClick(wizard.btnNext(), Qt::LeftButton);
    QTest::mouseClick(wizard.btnNext(), Qt::LeftButton); // Execute

    // Checked straight after the click, before the wait below lets the event loop run, so the
    // window is seen in its running state. Next and Back are off, so the work cannot be started
    // twice or its choices changed under it.
    EXPECT_TRUE(wizard.lblTasks()->text().endsWith("\n\nRuning tasks"));
    EXPECT_FALSE(wizard.btnNext()->isEnabled());
    EXPECT_FALSE(wizard.btnBack()->isEnabled());
    EXPECT_TRUE(wizard.progressBar()->isVisible());
    // Runs the event loop while waiting, which the window needs to learn of the worker's progress
    // and end.
    QTRY_VERIFY_WITH_TIMEOUT(finished(), kWaitMs);

    EXPECT_EQ(wizard.lblHeading()->text(), "Finished");
    EXPECT_EQ(wizard.lblSubHeading()->text(), "Database maintenance is completed.");
    EXPECT_EQ(wizard.lblPageText()->text(), "Database maintenance is completed.");
    // One deleted record, and three merged into one. The very old event is not among the
    // consolidated ones.
    EXPECT_EQ(wizard.lblResult()->text(), "\n\t1 records were successfully removed from database."
                                          "\n\t3 records have been successfully consolidated into 1 records.");
    EXPECT_TRUE(wizard.lblTasks()->text().isEmpty());
    EXPECT_TRUE(wizard.lblClickClose()->isVisible());
    EXPECT_FALSE(wizard.progressBar()->isVisible());
    EXPECT_FALSE(wizard.btnNext()->isVisible());
    EXPECT_FALSE(wizard.btnBack()->isVisible());
    // Next is hidden by now, so the Enter key has to go to Close.
    EXPECT_TRUE(wizard.btnCancel()->isDefault());
    EXPECT_EQ(tasksDone, 1);
    // Read through the test's own connection, so it shows what was really stored. "same|3" means
    // that the remaining record carries the number of events it stands for.
    EXPECT_EQ(file.column("SELECT Message || '|' || Occurred FROM svlEventLogs ORDER BY Message"),
              QStringList({"new|1", "same|3"}));
    QTest::mouseClick(wizard.btnCancel(), Qt::LeftButton);
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
}

// A failure must leave the wizard ready for another try: same page, buttons on again, nothing
// reported as done.
TEST_F(Wizard, AFailedTaskIsShownAndTheWizardStaysOnItsLastPage)
{
    event(kNow.addYears(-2), "old");
    // The trigger makes SQLite itself refuse the DELETE, so a real database error with this text
    // travels from the worker to the message.
    file.exec("CREATE TRIGGER refuse BEFORE DELETE ON svlEventLogs BEGIN SELECT RAISE(ABORT, 'disk is locked'); END");
    wizard.show();
    QTest::mouseClick(wizard.btnNext(), Qt::LeftButton);
    QTest::mouseClick(wizard.cbDeleteOld(), Qt::LeftButton);
    // Starts on the second page, so the second press is Execute.
    toLastPage();
    // Waits for the message and not for finished(), because the button keeps reading "Cancel"
    // after a failure.
    QTRY_VERIFY_WITH_TIMEOUT(!dialogs.messages.isEmpty(), kWaitMs);
    EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Error);
    EXPECT_TRUE(dialogs.messages[0].text.contains("disk is locked")) << dialogs.messages[0].text.toStdString();
    EXPECT_EQ(wizard.currentPage(), 2);
    EXPECT_EQ(wizard.lblHeading()->text(), "Ready for Database Maintenace");
    EXPECT_TRUE(wizard.btnNext()->isEnabled());
    EXPECT_TRUE(wizard.btnCancel()->isEnabled());
    EXPECT_EQ(wizard.btnCancel()->text(), "Cancel");
    EXPECT_FALSE(wizard.progressBar()->isVisible());
    EXPECT_EQ(tasksDone, 0);
    // The refused statement was rolled back, so the old event is still there.
    EXPECT_EQ(file.count("svlEventLogs"), 1);
}

// Cancel is a request to the worker. It ends the work before the next batch, and what has been
// deleted until then stays deleted.
TEST_F(Wizard, CancelWhileRunningStopsBetweenBatches)
{
    chooseDeletionOfTwoBatches();
    {
        // Taken before the work starts, so the worker cannot get through its batches before Cancel
        // is pressed. The end of the block releases it and lets the worker see the request.
        QMutexLocker hold(&DatabaseLock());
        toLastPage();
        ASSERT_TRUE(wizard.running());
        QTest::mouseClick(wizard.btnCancel(), Qt::LeftButton);
        // The request is made once; the button comes back as "Close" when the worker has ended.
        EXPECT_FALSE(wizard.btnCancel()->isEnabled());
    }
    QTRY_VERIFY_WITH_TIMEOUT(finished(), kWaitMs);
    EXPECT_EQ(wizard.lblSubHeading()->text(), "Database maintenance was cancelled.");
    // The old events are the ones with odd ids. Some are left, so the work stopped before the
    // deletion was complete.
    EXPECT_GT(file.value("SELECT COUNT(*) FROM svlEventLogs WHERE EvlID % 2 = 1").toInt(), 0);
    // A cancelled run is reported too, unlike a failed one, since it may have changed the
    // database.
    EXPECT_EQ(tasksDone, 1);
}

// The window must outlive its worker, so closing is put off until the work has stopped.
TEST_F(Wizard, ClosingWhileRunningWaitsForTheWorkToStop)
{
    chooseDeletionOfTwoBatches();
    {
        QMutexLocker hold(&DatabaseLock());
        toLastPage();
        // Asks the work to stop and leaves the window open. With the lock held the worker cannot
        // have ended, so the check below does not depend on timing.
        wizard.close();
        EXPECT_TRUE(wizard.isVisible());
    }
    // No second close() is needed: the window closes itself once the worker has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!wizard.isVisible(), kWaitMs);
    EXPECT_FALSE(wizard.running());
    EXPECT_EQ(wizard.result(), QDialog::Rejected);
}

// Copies the same source twice, to a destination that takes everything and to one that refuses a
// table. The refused table is named in the result, and the other tables are still copied.
TEST_F(Wizard, MigrationCopiesBetweenTwoFilesAndNamesAFailedTable)
{
    // The source: this fixture's file. Two destinations: one that takes everything, one that
    // refuses a credential.
    event(kNow.addDays(-1), "Größe 'C:'");
    // The refusing trigger fires for an inserted row, so the table needs one; an empty table would
    // be copied without an error.
    file.exec("INSERT INTO svlCredentials (LstID, Description, UserName, Password) VALUES (1, 'd', 'u', 'p')");
    struct Case {
        const char* refuse;
        const char* subHeading;
        const char* result;
    };
    const Case cases[] = {
        {nullptr, "Database migration is completed.", "\n\tDatabase migration completed."},
        {"svlCredentials", "Database migration is completed with errors.",
         "\n\tDatabase migration completed with errors. Tables not copied: svlCredentials."},
    };
    // Gives each case a folder of its own, dest1 and dest2, so the second copy does not meet the
    // rows of the first.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subHeading);
        const QString destFile = dir.filePath(QStringLiteral("dest%1/SVLDB").arg(++n));
        // SQLite creates a missing file but not a missing folder.
        QDir().mkpath(QFileInfo(destFile).path());
        {
            // The block closes this connection before the wizard opens the same file.
            test::SqliteFile dest(destFile);
            dest.script(SQLiteCreateScript());
            if (c.refuse)
                dest.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON [%1] BEGIN SELECT RAISE(ABORT, "
                                         "'refused'); END")
                              .arg(c.refuse));
        }
        // Offered again after a copy that never ended, which left its record: the copy that ends
        // now removes it.
        ASSERT_TRUE(WriteMigrationRecord(MigrationRecordFile(), {true, "SQL Server: SQLHOST"}));
        TfrmDBMaintenance w;
        w.SetWizardMode(1, true);
        // Source first, then destination. Both are SQLite files although the mode says SQL Server,
        // so the copy runs without a server.
        w.SetMigration({QString::fromLatin1(kProtocolSQLite), dir.filePath("SVLDB")},
                       {QString::fromLatin1(kProtocolSQLite), destFile});
        w.show();
        // Three presses: to the second page, to the last page, and Execute. No maintenance is
        // chosen, as the migration alone is enough to go on.
        QTest::mouseClick(w.btnNext(), Qt::LeftButton);
        QTest::mouseClick(w.btnNext(), Qt::LeftButton);
        QTest::mouseClick(w.btnNext(), Qt::LeftButton);
        // Spelled out because finished() looks at the fixture's own wizard, not at this one.
        QTRY_VERIFY_WITH_TIMEOUT(w.btnCancel()->text() == "Close", kWaitMs);
        EXPECT_EQ(w.lblSubHeading()->text(), c.subHeading);
        EXPECT_EQ(w.lblResult()->text(), c.result);
        test::SqliteFile dest(destFile);
        // Holds in both cases: the umlauts, quotes and colon arrive unchanged, and a refused
        // credentials table does not cost the events.
        EXPECT_EQ(dest.value("SELECT Message FROM svlEventLogs").toString(), "Größe 'C:'");
        EXPECT_EQ(dest.count("svlCredentials"), c.refuse ? 0 : 1);
        // The record goes even when a table was refused. It marks a copy that never ended, and
        // this one did end.
        EXPECT_FALSE(QFile::exists(MigrationRecordFile()));
    }
}
