// The main window's way into the database maintenance wizard: the "Database Maintenance Wizard"
// command on the program's database, and the migration an engine change offers.

#include "AppLog.h"
#include "DBConnection.h"
#include "DBMaintenanceDlg.h"
#include "Main.h"
#include "Options.h"
#include "SmallControls.h"
#include "TestEvents.h"
#include "TestSupport.h"
#include "svlText.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimer>
#include <gtest/gtest.h>

using namespace svl;

namespace {

// All event ages and last-run times count from this fixed moment, so "two years old" stays true
// whatever the real date is.
const QDateTime kNow(QDate(2024, 5, 10), QTime(12, 0));

// The options are one process-wide object, so the fixture copies them on construction, starts each
// test from the defaults and puts the copy back in TearDown. The windows are locals of the test
// bodies and are gone by then.
class MainWindowMaintenance : public ::testing::Test {
protected:
    test::TempHome home;
    test::ScriptedDialogs dialogs;
    test::FixedClock clock{kNow};
    TOptions saved = options();

    void SetUp() override { options() = defaultOptions(); }
    void TearDown() override { options() = saved; }
};

} // namespace

TEST_F(MainWindowMaintenance, TheCommandRunsTheWizardOnTheProgramsDatabase)
{
    TMainForm form;
    QSqlDatabase db = form.database()->database();
    // One event on each side of the one-year limit: only the one from 2022 may go, so a final
    // count of 1 shows both that the wizard deleted and that it did not delete everything.
    for (const QDateTime& dt : {kNow.addYears(-2), kNow.addDays(-1)}) {
        test::TestEvent e;
        e.dt = DateTimeToIsoText(dt);
        test::insertEvent(db, e);
    }
    QAction* command = form.findAction("aDBMaintenance");
    ASSERT_TRUE(command);
    // QAction ignores trigger() while disabled, so without this check a disabled command would
    // only show up later as an empty title.
    ASSERT_TRUE(command->isEnabled());

    // The modal wizard is driven from a timer: delete what is older than a year, then Close.
    QString title;
    // Maintenance is mode 0 and migration is mode 1, so -1 means no wizard was seen.
    int mode = -1;
    TDatabaseTarget target;
    QTimer driver;
    driver.setInterval(20);
    // trigger() does not return until the modal wizard closes, so these ticks run inside the
    // wizard's event loop. The timer repeats because the end of the deletion has to be waited for.
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* w = qobject_cast<TfrmDBMaintenance*>(QApplication::activeModalWidget());
        if (!w)
            return;
        // The empty title marks the first tick that finds the wizard, which walks through the
        // pages once. Later ticks only wait for the Cancel button to read "Close" before pressing
        // it.
        if (title.isEmpty()) {
            title = w->windowTitle();
            mode = w->WizardMode();
            target = w->database();
            w->btnNextClick();
            w->cbDeleteOld()->click();
            w->cmbPeriod()->setCurrentIndex(5);
            w->btnNextClick();
            w->btnNextClick();
        } else if (w->btnCancel()->text() == "Close") {
            w->btnCancelClick();
        }
    });
    driver.start();
    command->trigger();
    driver.stop();

    EXPECT_EQ(title, "Database Maintenance Wizard");
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(target.protocol, form.database()->Protocol());
    EXPECT_EQ(target.databaseString, form.database()->DatabaseString());
    {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("SELECT COUNT(*) FROM svlEventLogs") && q.next());
        EXPECT_EQ(q.value(0).toInt(), 1);
    }
    // A QSqlDatabase copy keeps its connection in use, so the test drops its own before the window
    // closes. The query above is already out of scope for the same reason.
    db = QSqlDatabase();
    form.close();
}

TEST_F(MainWindowMaintenance, AnEngineChangeOffersTheMigrationWizardFromTheOldEngineToTheNew)
{
    TMainForm form;
    ASSERT_TRUE(form.database()->RunMigrationWizard);
    // These settings go into the "ado" connection string, where the instance appears as "Data
    // Source=SQL01".
    options().SQLServerInstance = "SQL01";
    options().SQLServerAuthentication = 1;
    struct Case {
        bool toSqlServer;
        const char* welcomeEnd;
    };
    for (const Case& c : {Case{true, "from Sarnivel Internal Database to Microsoft SQL Server"},
                          Case{false, "from Microsoft SQL Server to Sarnivel Internal Database"}}) {
        int mode = -1;
        QString welcome;
        TDatabaseTarget source, destination;
        // Queued before the blocking call below, so it fires once the wizard's own event loop
        // runs. It reads the first page and cancels without pressing Next.
        QTimer::singleShot(0, [&] {
            auto* w = qobject_cast<TfrmDBMaintenance*>(QApplication::activeModalWidget());
            if (!w)
                return;
            mode = w->WizardMode();
            welcome = w->lblWelcome()->text();
            source = w->migrationSource();
            destination = w->migrationDestination();
            w->btnCancelClick();
        });
        form.database()->RunMigrationWizard(c.toSqlServer);
        EXPECT_EQ(mode, 1);
        EXPECT_TRUE(welcome.endsWith(c.welcomeEnd)) << welcome.toStdString();
        // Both expected targets come from the same options the window uses. For toSqlServer = true
        // the source must be the internal one and the destination the server; for false they swap.
        const TDatabaseTarget internal{"sqlite-3", DatabaseConnectionString(options(), "sqlite-3")};
        const TDatabaseTarget server{"ado", DatabaseConnectionString(options(), "ado")};
        EXPECT_TRUE(server.databaseString.contains("Data Source=SQL01"));
        EXPECT_EQ(source, c.toSqlServer ? internal : server);
        EXPECT_EQ(destination, c.toSqlServer ? server : internal);
    }
    form.close();
}

// The first window creates the database and its old event, then the preferences are stored, and
// the second window starts on both. A period of 9 must lead to a warning in the log, with the
// two-year-old event still there.
TEST_F(MainWindowMaintenance, StartUpDeletesNothingForAPeriodOutsideTheList)
{
    {
        TMainForm form; // makes the database
        test::TestEvent e;
        e.dt = DateTimeToIsoText(kNow.addYears(-2));
        test::insertEvent(form.database()->database(), e);
        form.close();
    }
    // A period the preferences dialog never writes, say from a hand-edited file.
    EnsurePreferencesFile();
    // Loading replaces the options in memory, so the changes come after it. They also come after
    // the first window's close, which writes the options itself.
    LoadOptions();
    options().MaintenanceOnStart = true;
    options().MaintenanceLastTime = kNow.addDays(-2);
    options().MaintenancePeriod = 9;
    ASSERT_TRUE(SaveOptions());
    TMainForm form;
    {
        QSqlQuery q(form.database()->database());
        ASSERT_TRUE(q.exec("SELECT COUNT(*) FROM svlEventLogs") && q.next());
        EXPECT_EQ(q.value(0).toInt(), 1);
    }
    bool warned = false;
    for (const auto& entry : appLog().entries())
        warned = warned || entry.Message == "Database maintenance skipped: the maintenance period 9 is none of the "
                                            "periods 0 to 5.";
    EXPECT_TRUE(warned);
    form.close();
}

// A start-up maintenance whose deletion the database refuses (here a trigger) is an error entry of
// the log, and start-up goes on past it with the events as they are.
TEST_F(MainWindowMaintenance, AFailedStartUpMaintenanceIsLoggedAndStartUpGoesOn)
{
    {
        TMainForm form; // makes the database
        test::TestEvent e;
        e.dt = DateTimeToIsoText(kNow.addYears(-2));
        QSqlDatabase db = form.database()->database();
        test::insertEvent(db, e);
        QSqlQuery q(db);
        // The trigger is stored in the database file, so it also binds the second window's
        // connection. SQLite fires it per row, so it needs the old event: a DELETE that matches no
        // row would succeed.
        ASSERT_TRUE(q.exec("CREATE TRIGGER refuse_delete BEFORE DELETE ON svlEventLogs "
                           "BEGIN SELECT RAISE(ABORT, 'deletion refused'); END"));
        form.close();
    }
    EnsurePreferencesFile();
    LoadOptions();
    options().MaintenanceOnStart = true;
    options().MaintenanceLastTime = kNow.addDays(-2);
    options().MaintenancePeriod = 0;
    ASSERT_TRUE(SaveOptions());
    // Drops the first window's entries, so the messages checked below come from the second start
    // alone.
    appLog().clear();
    TMainForm form;
    QStringList messages;
    for (const auto& entry : appLog().entries())
        messages << entry.Message;
    // Both the prefix and the trigger's own text are required, so a failure for another reason
    // does not pass.
    const auto failed = std::find_if(messages.begin(), messages.end(), [](const QString& m) {
        return m.startsWith("Database maintenance failed: ") && m.contains("deletion refused");
    });
    EXPECT_NE(failed, messages.end()) << messages.join('\n').toStdString();
    EXPECT_TRUE(messages.contains("SVL warm started.")) << messages.join('\n').toStdString();
    for (const QString& m : messages)
        EXPECT_FALSE(m.startsWith("Error while creating main form")) << m.toStdString();
    form.close();
}

// Another program holds the database's write lock through the start-up (longer than the main
// thread waits for it): the purge fails, start-up goes on, and the last-run time stays as it was,
// in memory and in the preferences file written at close, so the next start purges after all.
TEST_F(MainWindowMaintenance, AStartUpPurgeThatFindsTheDatabaseBusyIsTriedAgainAtTheNextStart)
{
    QString file;
    {
        TMainForm form; // makes the database
        test::TestEvent e;
        e.dt = DateTimeToIsoText(kNow.addYears(-2));
        test::insertEvent(form.database()->database(), e);
        file = form.database()->DatabaseString();
        form.close();
    }
    const QDateTime lastRun = kNow.addDays(-2);
    EnsurePreferencesFile();
    LoadOptions();
    options().MaintenanceOnStart = true;
    options().MaintenanceLastTime = lastRun;
    options().MaintenancePeriod = 0;
    ASSERT_TRUE(SaveOptions());

    // A second connection of the test's own, as another program would hold it.
    QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other-program"));
    holder.setDatabaseName(file);
    ASSERT_TRUE(holder.open());
    // A failed query gives -1, so it cannot pass for an emptied table, which gives 0.
    auto oldEvents = [&] {
        QSqlQuery q(holder);
        return q.exec("SELECT COUNT(*) FROM svlEventLogs") && q.next() ? q.value(0).toInt() : -1;
    };
    ASSERT_EQ(oldEvents(), 1);
    // The order matters, as the second start works on what the first one left. While busy, the
    // event stays and the last run remains 8 May 2024; once free, the event goes and the last run
    // becomes 10 May 2024, the fixed now.
    const struct Start {
        const char* what;
        bool busy;
        int eventsLeft;
        QDateTime lastRunAfter;
    } starts[] = {{"another program writes", true, 1, lastRun}, {"the next start", false, 0, kNow}};
    for (const Start& s : starts) {
        SCOPED_TRACE(s.what);
        if (s.busy) {
            // BEGIN IMMEDIATE takes SQLite's write lock at once, without changing anything. The
            // transaction belongs to the connection, so it outlives this query object.
            QSqlQuery begin(holder);
            ASSERT_TRUE(begin.exec("BEGIN IMMEDIATE"));
        }
        {
            TMainForm form;
            QStringList messages;
            for (const auto& entry : appLog().entries())
                messages.prepend(entry.Message);
            // The log is not cleared between the two starts, so the second would still show the
            // first one's failure. With the entries put in oldest-first order, the last start line
            // is where the current start begins.
            messages = messages.mid(messages.lastIndexOf("--- Starting Sarnivel ---")); // this start's
            EXPECT_TRUE(messages.contains("Performing Database Maintenance ...")) << messages.join('\n').toStdString();
            const bool failed = std::any_of(messages.begin(), messages.end(), [](const QString& m) {
                return m.startsWith("Database maintenance failed: ") && m.contains("database is locked");
            });
            EXPECT_EQ(failed, s.busy) << messages.join('\n').toStdString();
            EXPECT_TRUE(messages.contains("SVL warm started."));
            EXPECT_EQ(options().MaintenanceLastTime, s.lastRunAfter)
                << options().MaintenanceLastTime.toString(Qt::ISODate).toStdString();
            form.close(); // writes the options
        }
        // The lock is released only after the window has closed, so the whole start and close ran
        // against it.
        if (s.busy) {
            QSqlQuery end(holder);
            ASSERT_TRUE(end.exec("ROLLBACK"));
        }
        EXPECT_EQ(oldEvents(), s.eventsLeft);
        // Reads the preferences file back, since the check inside the block saw only the value in
        // memory. It also gives the next start the stored options.
        LoadOptions();
        EXPECT_EQ(options().MaintenanceLastTime, s.lastRunAfter)
            << options().MaintenanceLastTime.toString(Qt::ISODate).toStdString();
    }
    holder.close();
    // removeDatabase() expects no QSqlDatabase copy or query to be left on the connection, so the
    // handle is emptied first.
    holder = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("other-program"));
}
