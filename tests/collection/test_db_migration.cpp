// Migration between two real internal databases through the code path that serves SQL Server:
// the demo network's collected database arrives row for row, a source table without rows leaves
// no old row under the source's servers, a table that fails keeps its rows and is named without
// any value in the log, Cancel leaves the destination as it was; and the copy script's text
// towards SQL Server.

#include "AppLogStore.h"
#include "DBMaintenanceTask.h"
#include "DBMigration.h"
#include "TestEvents.h"
#include "retrieval_support.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <optional>
#include <unistd.h>

using namespace svl;
using namespace svl::test;

namespace {

// Copies the text of the program-wide log's entries. SetUp clears that log, so a test sees what
// was logged since its own start, or since it last cleared the log itself.
QStringList logMessages()
{
    QStringList texts;
    for (const TAppEventRec& e : appLogStore().entries())
        texts << e.Message;
    return texts;
}

// Adds a second SQLite file with the real schema as the destination; the source (db, dbFile) and
// the temporary folder come from the base. Both connections stay open beside the migration, so a
// test can prepare the rows and compare them afterwards.
class Migration : public RetrievalFixture {
protected:
    void SetUp() override
    {
        RetrievalFixture::SetUp();
        // The log outlives a single test; without this a message of an earlier test could satisfy
        // or break an assertion here.
        appLogStore().clear();
        destFile = dir.filePath("dest/SVLDB");
        // SQLite creates a missing file but not a missing folder, so the folder has to be there
        // before the connection is opened.
        QDir().mkpath(dir.filePath("dest"));
        dest = std::make_unique<SqliteFile>(destFile);
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
        // with a destination that is not open.
        ASSERT_TRUE(dest->isOpen()) << dest->error().toStdString();
        dest->script(SQLiteCreateScript());
    }
    void TearDown() override
    {
        // The clock set by collectDemoNetwork is global and would stay pinned for later tests. The
        // reset runs for each test, also for those that never set it.
        pf::resetClock();
        RetrievalFixture::TearDown();
    }

    // The demo network collected into the source, with the inventory rows the server tree would
    // have written, and texts that need care: quotes and characters outside ASCII.
    void collectDemoNetwork()
    {
        // Noon UTC on a fixed day, so that what is collected does not depend on when the test
        // runs.
        pf::setClock([] { return QDateTime(QDate(2026, 3, 31), QTime(12, 0), Qt::UTC); });
        QString error;
        net = pf::SimulatedNetwork::fromFile(binDir() + "/demo-network/network.json", &error, dir.filePath("state"));
        ASSERT_TRUE(net) << error.toStdString();
        pf::installNetwork(net);
        servers.clear();
        // Starts from empty tables: the group, servers and credentials below name list 1 and group
        // 1 by number, so list, group and servers have to be inserted in this order and get the
        // first ids.
        db->exec("INSERT INTO svlSrvLists (ListName, ListComment, DefCrdID, IsDefault) VALUES (?, ?, 0, 1)",
                 {"Default Server List", "Default comment"});
        db->exec("INSERT INTO svlSrvGroups (LstID, GroupName, FQDN, IsFolder) VALUES (1, ?, ?, 0)",
                 {"Zentrale 'Nord'", "corp.lan"});
        for (const QString& name : net->hostNames()) {
            const pf::HostSummary h = net->hostSummary(name);
            TServerRec s;
            s.Name = h.name;
            s.FQDN = h.fqdn;
            s.Domain = h.domain;
            s.Status = std::uint8_t(h.statusCode);
            // The account and the status go into the record used for retrieval, not into the
            // svlServers row, which takes just the name and the FQDN. The account's name is one of
            // the texts the failure test searches the log for.
            if (name == "EXCH01") {
                s.User = "CORP\\svc_sarnivel";
                s.Password = "Demo-Service-2026";
                s.Status = 5;
            }
            db->exec("INSERT INTO svlServers (LstID, GrpID, ServerName, FQDN, Selected, OSType) VALUES (1, 1, ?, ?, 1, 7)",
                     {s.Name, s.FQDN});
            // The id of the row just inserted is the highest one, as nothing else adds servers
            // meanwhile. The record needs it so that the collected rows can be matched to their
            // server.
            s.Id = db->value("SELECT MAX(SrvID) FROM svlServers").toInt();
            servers.append(s);
        }
        db->exec("INSERT INTO svlCredentials (LstID, Description, UserName, Password, Domain, FQDN) VALUES (1, ?, ?, ?, ?, ?)",
                 {"Service account", "CORP\\svc_sarnivel", "Fbkn/Tbswjdf.3137", "CORP", "corp.lan"});
        opts.RetrieveMaxLimit = true;
        opts.RetrieveMaxEvents = 300;
        opts.RetrievingThreadsMax = 8;
        opts.DiskInfoEnabled = true;
        ASSERT_EQ(retrieve().kind, TRetrievalTotals::Completed);
        // Keeps the migration tests from passing on a nearly empty source: more than 2048 events
        // and at least one disk row must have been collected.
        ASSERT_GT(db->count("svlEventLogs"), 2 * 1024);
        ASSERT_GT(db->count("SrvDiskInfo"), 0);
        // The divisors 7, 11 and 13 share no factor, so the three changes also meet in one row:
        // event 77 gets the message prefix and the new source and user, event 1001 gets the review
        // as well. The doubled quotes are SQL's escape; the stored text reads 'C:' with single
        // ones.
        db->exec("UPDATE svlEventLogs SET Message = 'Größe ''C:'' — ☃ ' || Message WHERE EvlID % 7 = 0");
        db->exec("UPDATE svlEventLogs SET Source = 'O''Brien', [User] = 'CORP\\Zoë' WHERE EvlID % 11 = 0");
        db->exec("UPDATE svlEventLogs SET Reviewed = 1, ReviewDetail = 'svladmin, 2026-03-31' WHERE EvlID % 13 = 0");
    }

    // What the destination holds before: lists, groups and servers with the source's ids, a
    // filter (the source has none), events of a server.
    void fillDestination()
    {
        // Ids 1 and 2 clash with the source's on purpose, while list 2, group 2 and server 40 form
        // a branch of their own. Replacing the tables has to remove both kinds: a leftover of the
        // first would pass for a source row, one of the second would be an extra row.
        dest->exec("INSERT INTO svlSrvLists (LstID, ListName, IsDefault) VALUES (1, 'Old list', 1), (2, 'Other', 0)");
        dest->exec("INSERT INTO svlSrvGroups (LstID, GrpID, GroupName) VALUES (1, 1, 'Old group'), (2, 2, 'G2')");
        dest->exec("INSERT INTO svlServers (LstID, SrvID, GrpID, ServerName) VALUES (1, 1, 1, 'OLD1'), (1, 2, 1, "
                   "'OLD2'), (2, 40, 2, 'OLD40')");
        dest->exec("INSERT INTO svlCredentials (LstID, CrdID, Description, UserName) VALUES (2, 9, 'old', 'x')");
        dest->exec("INSERT INTO svlFilter (fSource, fEnabled) VALUES ('Kept filter', 1)");
        TestEvent e;
        e.srv = 40;
        e.dt = "2020-01-01T00:00:00";
        insertEvent(dest->db(), e);
    }

    // Names the file, not the fixture's open connection, so the migration connects to both ends by
    // itself as it does in the program.
    TDatabaseTarget source() const { return {QString::fromLatin1(kProtocolSQLite), dbFile}; }
    TDatabaseTarget destination() const { return {QString::fromLatin1(kProtocolSQLite), destFile}; }

    // A snapshot of the migrated tables, each with its rows as text. Tests take one before and one
    // after and compare the maps, which shows a change in any of these tables at once.
    QMap<QString, QStringList> destinationTables() const
    {
        QMap<QString, QStringList> tables;
        for (const QString& t : MigrationTables())
            tables[t] = dest->quotedRows(t);
        return tables;
    }

    QString destFile;
    // Held by pointer so that a test can close the destination with reset(), replace or copy the
    // file and open it again. As a member of the derived class it is destroyed before the base's
    // members.
    std::unique_ptr<SqliteFile> dest;
};

} // namespace

// Migrates the collected source over a destination that already holds rows with the same ids, then
// checks three things: the rows, what was reported on the way, and that the destination still
// works as a database afterwards.
TEST_F(Migration, TheDemoNetworksDatabaseArrivesRowForRow)
{
    collectDemoNetwork();
    fillDestination();
    const QStringList keptFilter = dest->quotedRows("svlFilter");
    // Taken before the copy with name and SQL text, sorted, so that a trigger lost, added or
    // recreated with other text shows as a difference below.
    const QStringList triggers = dest->column("SELECT name || sql FROM sqlite_master WHERE type = 'trigger' ORDER BY 1");

    QStringList statuses, results;
    TMaintenanceProgress p;
    p.status = [&](const QString& t) { statuses << t; };
    p.result = [&](const QString& t) { results << t; };
    const TMigrationResult r = MigrateDatabase(source(), destination(), p);

    EXPECT_TRUE(r.ok());
    EXPECT_EQ(results, QStringList({"Database migration completed."}));
    for (const QString& table : MigrationTables()) {
        SCOPED_TRACE(table.toStdString());
        if (table == "svlFilter") { // no source rows: the destination's stay
            EXPECT_EQ(dest->quotedRows(table), keptFilter);
            continue;
        }
        // Equality covers both directions: each source row has arrived, and the old rows, such as
        // list 2 and server 40, are gone.
        EXPECT_EQ(dest->quotedRows(table), db->quotedRows(table));
        EXPECT_TRUE(logMessages().contains("Successfully migrated table: " + table));
    }
    // Shows that the difficult texts really were part of the copy. Rows with both changes exist
    // where the id is a multiple of 77.
    EXPECT_GT(dest->value("SELECT COUNT(*) FROM svlEventLogs WHERE Message LIKE 'Größe ''C:'' — ☃ %' AND "
                          "Source = 'O''Brien' AND [User] = 'CORP\\Zoë'")
                  .toInt(),
              0);
    EXPECT_TRUE(statuses.contains("Connecting to source / destination database engines ..."));
    // The count in the status line has to be the source's number of events, not what the
    // destination held before.
    EXPECT_TRUE(statuses.contains(QStringLiteral("Processing table: svlEventLogs - Reading data ( %1 records ) ...")
                                      .arg(db->count("svlEventLogs"))));
    EXPECT_TRUE(statuses.contains("Processing table: svlEventLogs - Updating data to destination ..."));
    // The destination's triggers are as they were and still cascade; new rows get new ids.
    EXPECT_EQ(dest->column("SELECT name || sql FROM sqlite_master WHERE type = 'trigger' ORDER BY 1"), triggers);
    // Deleting one server has to take its events along, which works only if the delete trigger is
    // active again after the copy.
    const int srv = servers.at(2).Id;
    dest->exec("DELETE FROM svlServers WHERE SrvID = ?", {srv});
    EXPECT_EQ(dest->value(QString("SELECT COUNT(*) FROM svlEventLogs WHERE SrvID = %1").arg(srv)).toInt(), 0);
    // The destination has to continue numbering after the copied ids, even if the delete above
    // took the highest ones: with 3000 as the source's highest EvlID, the new event gets 3001.
    dest->exec("INSERT INTO svlEventLogs (LstID, SrvID) VALUES (1, 1)");
    EXPECT_EQ(dest->value("SELECT MAX(EvlID) FROM svlEventLogs").toInt(),
              db->value("SELECT MAX(EvlID) FROM svlEventLogs").toInt() + 1);
}

// Old and new servers share ids 1 and 2. If a table without source rows were simply skipped, the
// events, disks or books of OLD1 would afterwards appear to belong to NEW1. Each case leaves a
// different set of tables empty in the source.
TEST_F(Migration, ASourceTableWithoutRowsLeavesNoOldRowUnderTheSourcesServers)
{
    // The source: one list, one group and two servers whose ids the destination also uses; the
    // tables a case names as filled get a row for server 1.
    struct Case {
        const char* name;
        QStringList filled;
    };
    const Case cases[] = {
        {"no events, no disks, no books", {}},
        {"disks and books but no events", {"SrvDiskInfo", "svlSrvBooks"}},
        {"events but no disks", {"svlEventLogs", "svlSrvBooks"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The source connection is kept across the cases, so the rows of the previous case have to
        // go first.
        for (const QString& t : MigrationTables())
            db->exec(QStringLiteral("DELETE FROM [%1]").arg(t));
        db->exec("INSERT INTO svlSrvLists (LstID, ListName, IsDefault) VALUES (1, 'New list', 1)");
        db->exec("INSERT INTO svlSrvGroups (LstID, GrpID, GroupName) VALUES (1, 1, 'New group')");
        db->exec("INSERT INTO svlServers (LstID, SrvID, GrpID, ServerName) VALUES (1, 1, 1, 'NEW1'), (1, 2, 1, 'NEW2')");
        if (c.filled.contains("svlEventLogs")) {
            TestEvent e;
            e.dt = "2026-03-01T00:00:00";
            e.message = "new";
            insertEvent(db->db(), e);
        }
        if (c.filled.contains("SrvDiskInfo"))
            db->exec("INSERT INTO SrvDiskInfo (LstID, SrvID, Server, Drive) VALUES (1, 1, 'NEW1', 'D:')");
        if (c.filled.contains("svlSrvBooks"))
            db->exec("INSERT INTO svlSrvBooks (LstID, SrvID, EventLog) VALUES (1, 1, 'Application')");

        // The connection has to be closed before its files are removed. The -wal and -shm files go
        // too, since SQLite could otherwise read a leftover log beside the new file.
        dest.reset();
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(destFile + suffix);
        dest = std::make_unique<SqliteFile>(destFile);
        dest->script(SQLiteCreateScript());
        fillDestination();
        // The old servers 1 and 2 with their events, disks and books.
        for (int srv : {1, 2}) {
            TestEvent e;
            e.srv = srv;
            e.dt = "2019-06-01T00:00:00";
            e.message = "old";
            insertEvent(dest->db(), e);
            dest->exec("INSERT INTO SrvDiskInfo (LstID, SrvID, Server, Drive) VALUES (1, ?, 'OLD', 'C:')", {srv});
            dest->exec("INSERT INTO svlSrvBooks (LstID, SrvID, EventLog) VALUES (1, ?, 'System')", {srv});
        }

        const TMigrationResult r = MigrateDatabase(source(), destination());

        EXPECT_TRUE(r.ok());
        // Tables left empty by the case have to be empty in the destination as well. The source
        // never has credentials here, so the old credential 9 has to be gone in all three cases.
        for (const char* table : {"svlSrvLists", "svlSrvGroups", "svlServers", "svlEventLogs", "SrvDiskInfo",
                                  "svlSrvBooks", "svlCredentials"})
            EXPECT_EQ(dest->quotedRows(table), db->quotedRows(table)) << table;
        EXPECT_EQ(dest->count("svlFilter"), 1); // no source rows and nothing depends on it: kept
    }
}

// A trigger in the destination refuses one row of one table. The failure has to stay with that
// table: its own inserts are undone, the other tables are copied, and the log gives the table and
// the row number but none of the row's values.
TEST_F(Migration, ATableThatFailsKeepsItsRowsIsNamedAndLogsNoValue)
{
    collectDemoNetwork();
    // Becomes the second credential of the source. The first one is accepted before this one is
    // refused, so there is a half-written table to undo.
    db->exec("INSERT INTO svlCredentials (LstID, Description, UserName, Password, Domain) VALUES (1, ?, ?, ?, ?)",
             {"Ädmin's box", "CORP\\Ädmin", "p'w-Sëcret1", "CORP"});
    struct Case {
        const char* table;
        const char* refuse; // the row the destination refuses
        // The row's place in the source, counted from 1, as the log line has to end with it: "(row
        // 2)".
        int row;
    };
    const Case cases[] = {{"svlCredentials", "NEW.Password = 'p''w-Sëcret1'", 2},
                          {"svlServers", "NEW.ServerName = 'DC01'", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // Without this, the messages of the first case would still be there when the second one is
        // checked.
        appLogStore().clear();
        dest.reset(); // start from a new file
        QFile::remove(destFile);
        QFile::remove(destFile + "-wal");
        QFile::remove(destFile + "-shm");
        dest = std::make_unique<SqliteFile>(destFile);
        dest->script(SQLiteCreateScript());
        fillDestination();
        // Rows of the failing table that belong to no list or group the copy replaces.
        dest->exec("INSERT INTO svlCredentials (LstID, CrdID, Description, UserName) VALUES (7, 70, 'own', 'y')");
        dest->exec("INSERT INTO svlServers (LstID, SrvID, GrpID, ServerName) VALUES (7, 70, 77, 'OWN70')");
        // RAISE(ABORT) undoes the refused statement but leaves the transaction open, so rows
        // inserted before it stay until the migration rolls them back. The condition is inserted
        // as SQL text, hence the doubled quote in the password.
        dest->exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON [%1] WHEN %2 BEGIN SELECT RAISE(ABORT, "
                                  "'refused for a test'); END")
                       .arg(c.table, c.refuse));
        // What the failing table keeps: its rows but for those the other tables' delete triggers
        // take with the lists and groups the copy replaces.
        QStringList kept;
        {
            // The expected rows are worked out on a scratch copy by the schema's own triggers
            // instead of being listed here. For svlCredentials, credential 9 belongs to the
            // replaced list 2 and goes, while 70 belongs to list 7 and stays.
            const QString scratch = dir.filePath("scratch.db");
            QFile::remove(scratch);
            dest.reset(); // the rows are in the file once its last connection closes
            ASSERT_TRUE(QFile::copy(destFile, scratch));
            dest = std::make_unique<SqliteFile>(destFile);
            SqliteFile expected(scratch);
            // Empties the tables the migration would replace: not the failing one, whose rows are
            // in question, and not those without source rows, such as svlFilter.
            for (const QString& t : MigrationTables())
                if (t != c.table && db->count(t) > 0)
                    expected.exec(QStringLiteral("DELETE FROM [%1]").arg(t));
            kept = expected.quotedRows(c.table);
        }
        EXPECT_FALSE(kept.isEmpty());
        const QMap<QString, QStringList> before = destinationTables();
        const QStringList triggers = dest->column("SELECT name || sql FROM sqlite_master WHERE type = 'trigger' ORDER BY 1");

        QStringList results;
        TMaintenanceProgress p;
        p.result = [&](const QString& t) { results << t; };
        const TMigrationResult r = MigrateDatabase(source(), destination(), p);

        // One failing table must not add others to the list, even when it is svlServers, whose ids
        // the events and disks refer to.
        EXPECT_EQ(r.failed, QStringList({c.table}));
        EXPECT_EQ(results, QStringList({QStringLiteral("Database migration completed with errors. Tables not "
                                                       "copied: %1.")
                                            .arg(c.table)}));
        EXPECT_EQ(dest->quotedRows(c.table), kept);
        EXPECT_NE(dest->quotedRows(c.table), before.value(c.table)); // the replaced lists' rows went
        EXPECT_EQ(dest->column("SELECT name || sql FROM sqlite_master WHERE type = 'trigger' ORDER BY 1"), triggers);
        // The tables around the failing one have to arrive complete. With svlServers failing, the
        // events and disks are copied although their servers are not.
        for (const QString& table : MigrationTables()) {
            if (table != c.table && table != "svlFilter") {
                EXPECT_EQ(dest->quotedRows(table), db->quotedRows(table)) << table.toStdString();
            }
        }
        const QStringList log = logMessages();
        // Start and end are checked separately because the text between them comes from the
        // database engine.
        const QString head = QStringLiteral("Error migrating table: %1; Reason: ").arg(c.table);
        const QString tail = QStringLiteral("refused for a test (row %1)").arg(c.row);
        EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                                [&](const QString& m) { return m.startsWith(head) && m.endsWith(tail); }))
            << log.join('\n').toStdString();
        // Goes through all messages, not just the error line. "INSERT" would show that statement
        // text got into the log, and "DC01" is the name in the refused server row.
        for (const QString& m : log)
            for (const char* secret : {"Sëcret", "Ädmin", "Fbkn/Tbswjdf", "svc_sarnivel", "INSERT", "DC01"})
                EXPECT_FALSE(m.contains(QString::fromUtf8(secret))) << m.toStdString();
    }
}

// Cancels while the events are being written, when earlier tables have already been copied inside
// the migration, and expects the destination exactly as it was.
TEST_F(Migration, CancelRollsEveryTableBackAndCopiesNoFurther)
{
    collectDemoNetwork();
    fillDestination();
    const QMap<QString, QStringList> before = destinationTables();
    QString status;
    int bar = 0;
    TMaintenanceProgress p;
    p.status = [&](const QString& t) { status = t; };
    p.bar = [&](int pos, int) { bar = pos; };
    // Answers from what the other two callbacks last stored, so the cancellation falls into the
    // writing of the events and not into the reading before it.
    p.canceled = [&] { return status.startsWith("Processing table: svlEventLogs - Updating") && bar > 0; };

    const TMigrationResult r = MigrateDatabase(source(), destination(), p);

    EXPECT_TRUE(r.canceled);
    // Lists all tables, also those whose rows had already been written, because these are rolled
    // back with the rest.
    EXPECT_EQ(r.notCopied, MigrationTables());
    EXPECT_EQ(r.resultLine(), "Database migration was cancelled. Tables not copied: " + MigrationTables().join(", ") + ".");
    // The tables copied before the one in hand and the deletes before them are rolled back too:
    // a half-made migration would leave some tables emptied and their dependants gone.
    EXPECT_EQ(destinationTables(), before);
}

// Runs the migration as the maintenance task and asks it to cancel at five different points. The
// request may take effect a little later than it is made, so each table may hold its old rows or
// the source's, but never a mixture.
TEST_F(Migration, CancelAtAnyMomentLeavesEveryTableWholeOneWayOrTheOther)
{
    collectDemoNetwork();
    fillDestination();
    const QMap<QString, QStringList> before = destinationTables();
    QMap<QString, QStringList> sourceRows;
    for (const QString& t : MigrationTables())
        sourceRows[t] = db->quotedRows(t);
    // The bytes are read after the connection is closed, so that the file contains everything.
    // Each round then starts from this same content.
    dest.reset();
    const QByteArray pristine = readFile(destFile);
    for (int cancelAtStatus : {0, 2, 6, 12, 18}) {
        SCOPED_TRACE(cancelAtStatus);
        writeFile(destFile, pristine);
        TDBMaintenancePlan plan;
        plan.migrate = true;
        plan.database = source();
        plan.destination = destination();
        TaskRunner runner;
        Task* task = runner.start(std::make_unique<TDBMaintenanceTask>(plan));
        int statuses = 0;
        // Round 0 asks for the cancellation right after the start; the other rounds do it on the
        // given status change, counted from 1.
        if (cancelAtStatus == 0)
            task->cancel();
        QObject::connect(task, &Task::statusChanged, &runner, [&] {
            if (++statuses == cancelAtStatus)
                task->cancel();
        });
        QSignalSpy ended(task, &Task::ended);
        ASSERT_TRUE(ended.wait(60000));
        // Opened after the task has ended and closed at the end of the round, before the next
        // round overwrites the file.
        SqliteFile after(destFile);
        for (const QString& t : MigrationTables()) {
            const QStringList rows = after.quotedRows(t);
            // svlFilter may not match the source: the source has no filters, so an emptied table
            // would count as copied although its rows have to be kept.
            EXPECT_TRUE(rows == before.value(t) || (rows == sourceRows.value(t) && t != "svlFilter"))
                << t.toStdString();
        }
    }
}

namespace {

// The copy of the next test's child process: runs when the test program is started with the
// variable set (source|destination|record), migrates and ends itself with SIGKILL in the middle
// of the events table, as a process killed from outside would end.
constexpr char kKillMidTableVariable[] = "SVL_TEST_MIGRATE_AND_DIE";

// Uses ids the destination also has, so a copy that is not undone would show in the comparison.
// The 5000 events make the events table the long part of the copy, where the process is killed.
void fillForKilledCopy(SqliteFile& source)
{
    source.exec("INSERT INTO svlSrvLists (LstID, ListName, IsDefault) VALUES (1, 'New list', 1)");
    source.exec("INSERT INTO svlSrvGroups (LstID, GrpID, GroupName) VALUES (1, 1, 'New group')");
    source.exec("INSERT INTO svlServers (LstID, SrvID, GrpID, ServerName) VALUES (1, 1, 1, 'NEW1')");
    insertAlternatingEvents(source.db(), 5000, "2026-03-01T00:00:00", "2026-03-02T00:00:00");
}

} // namespace

// In a normal run the variable is not set; splitting the empty text gives one part instead of
// three, and the test is skipped. The paths must not contain '|', which separates them.
TEST(MigrationKilledMidTable, ChildCopiesUntilItIsKilled)
{
    const QStringList ends = qEnvironmentVariable(kKillMidTableVariable).split('|');
    if (ends.size() != 3)
        GTEST_SKIP() << "runs only as the child of Migration.AMigrationIsRecordedAsUnderWayUntilItEndsAndAKilledOneLeavesItsRecord";
    TMaintenanceProgress p;
    QString status;
    p.status = [&](const QString& t) { status = t; };
    // SIGKILL cannot be caught: no destructor and no rollback code runs, so what remains is what
    // SQLite and the record file already have on disk.
    p.bar = [&](int pos, int) {
        if (status.startsWith("Processing table: svlEventLogs - Updating") && pos > 0)
            ::kill(::getpid(), SIGKILL);
    };
    MigrateDatabase({QString::fromLatin1(kProtocolSQLite), ends[0]}, {QString::fromLatin1(kProtocolSQLite), ends[1]},
                    p, ends[2]);
    // Reached only if the migration returned. The child then ends normally, which the parent
    // reports as a failure.
    ADD_FAILURE() << "the copy was not killed";
}

// Checks the record file at three ends of a migration: completed and canceled remove it, a killed
// process leaves it behind. That is how a later start can tell that a migration was interrupted.
TEST_F(Migration, AMigrationIsRecordedAsUnderWayUntilItEndsAndAKilledOneLeavesItsRecord)
{
    fillForKilledCopy(*db);
    fillDestination();
    const QString record = dir.filePath("sarnivel.migration");
    const QMap<QString, QStringList> before = destinationTables();
    dest.reset();
    const QByteArray pristine = readFile(destFile);
    // The order matters: close, remove the side files, write, reopen. A log left by the previous
    // round or the killed child would otherwise be applied to the restored content.
    auto restoreDestination = [&] {
        dest.reset();
        for (const char* suffix : {"-wal", "-shm"})
            QFile::remove(destFile + suffix);
        writeFile(destFile, pristine);
        dest = std::make_unique<SqliteFile>(destFile);
    };

    // Every end the program sees removes the record; while the rows are copied it is there.
    struct Case {
        const char* name;
        // Receives the cancel flag by reference. The callback keeps that reference, so the flag is
        // declared outside the loop and outlives each migration.
        std::function<void(TMaintenanceProgress&, const bool& canceled)> setUp;
        bool ok;
    };
    bool cancelNow = false;
    const Case cases[] = {
        {"completed", [](TMaintenanceProgress&, const bool&) {}, true},
        {"canceled", [](TMaintenanceProgress& p, const bool& c) { p.canceled = [&c] { return c; }; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restoreDestination();
        // The bar callback sets the flag in both cases, so it has to be cleared before the
        // canceled case, which would otherwise stop before any event is written.
        cancelNow = false;
        std::optional<TMigrationRecord> during;
        TMaintenanceProgress p;
        c.setUp(p, cancelNow);
        QString status;
        p.status = [&](const QString& t) { status = t; };
        p.bar = [&](int pos, int) {
            if (status.startsWith("Processing table: svlEventLogs - Updating") && pos > 0) {
                // Read from inside the migration's own callback, which shows that the record is on
                // disk while rows are being copied. The cancellation is asked for after that, and
                // takes effect only in the case that looks at the flag.
                during = ReadMigrationRecord(record);
                cancelNow = true;
            }
        };
        const TMigrationResult r = MigrateDatabase(source(), destination(), p, record);
        EXPECT_EQ(r.ok(), c.ok);
        // Fails if the callback never saw the events being written or found no record; the lines
        // below read the value.
        ASSERT_TRUE(during.has_value());
        EXPECT_FALSE(during->toSqlServer);
        EXPECT_EQ(during->destination, "internal SQLite database");
        EXPECT_FALSE(QFile::exists(record));
    }

    // A process killed in the middle of the events table: every table as it was, the record left.
    restoreDestination();
    // restoreDestination opens the file again; it is closed here so that the child does not share
    // the destination with this process.
    dest.reset();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The order source, destination, record has to match what the child reads from the split text.
    env.insert(kKillMidTableVariable, QStringList{dbFile, destFile, record}.join('|'));
    child.setProcessEnvironment(env);
    // Starts this same test program, with the filter limiting it to the child's test.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=MigrationKilledMidTable.ChildCopiesUntilItIsKilled"});
    ASSERT_TRUE(child.waitForFinished(120000));
    // QProcess reports an end by signal as CrashExit. A normal exit means that the child was
    // skipped or finished the copy, and its output is then shown.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAll().toStdString();
    const std::optional<TMigrationRecord> left = ReadMigrationRecord(record);
    ASSERT_TRUE(left.has_value());
    EXPECT_FALSE(left->toSqlServer);
    // Opening the file lets SQLite discard the transaction the killed process left unfinished, so
    // the old rows are there again.
    dest = std::make_unique<SqliteFile>(destFile);
    EXPECT_EQ(destinationTables(), before);
    QFile::remove(record);
}

// Both refusals come as an SqlError and not as a result with failed tables, so a caller has to
// catch them apart from checking the result.
TEST_F(Migration, RefusesOneDatabaseAsBothEndsAndNamesAnEndThatCannotBeOpened)
{
    try {
        MigrateDatabase(source(), source());
        ADD_FAILURE() << "no error";
    } catch (const SqlError& e) {
        EXPECT_EQ(e.text(), "The source and the destination of the migration are the same database.");
    }
    try {
        // The parent folder does not exist, so SQLite cannot create the file. Only the start of
        // the message is compared, as the reason after it is the engine's.
        MigrateDatabase(source(), {QString::fromLatin1(kProtocolSQLite), dir.filePath("missing/folder/SVLDB")});
        ADD_FAILURE() << "no error";
    } catch (const SqlError& e) {
        EXPECT_TRUE(e.text().startsWith("Cannot connect to internal SQLite database. Reason:\n\n")) << e.text().toStdString();
    }
}

TEST(CopyScript, GoldenTextOfARowOfTheRealSchema)
{
    QTemporaryDir dir;
    SqliteFile f(dir.filePath("SVLDB"));
    f.script(SQLiteCreateScript());
    f.exec("INSERT INTO SrvDiskInfo VALUES (7, 1, 3, 'Fixed', '2010-03-04T05:06:07', NULL, 'C:', 0.25, 1.5, 'NTFS', "
           "1, NULL, 'it''s full', '2009-12-31T23:59:59', 100, 0, 24)");
    // Column list and row both follow the table's own column order; the script pairs them by
    // position, so the sizes have to agree.
    const QList<TCopyColumn> columns = TableColumns(f.db(), "SrvDiskInfo");
    const QVariantList row = f.firstRow("SELECT * FROM SrvDiskInfo");
    ASSERT_EQ(row.size(), columns.size());
    // The same values as a date-time and a boolean read from SQL Server would come.
    QVariantList fromServer = row;
    // Position 4 is DT and position 10 is MarkedDirty. As a date-time and a boolean they have to
    // give the same text as SQLite's string and number, so both rows produce one and the same
    // INSERT.
    fromServer[4] = QDateTime(QDate(2010, 3, 4), QTime(5, 6, 7));
    fromServer[10] = true;

    const QString insert =
        "INSERT INTO [SrvDiskInfo] ( [SdiID], [LstID], [SrvID], [Type], [DT], [Server], [Drive], [FreeSpace], "
        "[Size], [FileSystem], [MarkedDirty], [Link], [Remarks], [FirstSeen_DT], [FirstSeen_Size], [AVGSize], "
        "[AVGHour]) VALUES ( 7, 1, 3, 'Fixed', '2010-03-04T05:06:07', NULL, 'C:', 0.25, 1.5, 'NTFS', 1, NULL, "
        "'it''s full', '2009-12-31T23:59:59', 100, 0, 24);";
    const QString script = BuildTableCopyScript("SrvDiskInfo", columns, {row, fromServer});
    // Statements are separated by a single carriage return, with none after the last one.
    EXPECT_EQ(script, insert + "\r" + insert);
    // SQL Server accepts explicit values for an identity column only while IDENTITY_INSERT is on,
    // and allows that for one table per session, so the script turns it off again before the
    // commit. With false both lines are left out.
    EXPECT_EQ(WrapCopyScript("SrvDiskInfo", insert, true),
              "BEGIN TRANSACTION;\r\nSET IDENTITY_INSERT [SrvDiskInfo] ON;\r\n" + insert
                  + "\r\nSET IDENTITY_INSERT [SrvDiskInfo] OFF;\r\nCOMMIT;");
    EXPECT_EQ(WrapCopyScript("SrvDiskInfo", insert, false), "BEGIN TRANSACTION;\r\n" + insert + "\r\nCOMMIT;");
    EXPECT_EQ(BuildTableCopyScript("SrvDiskInfo", columns, {}), "");
}

TEST(CopyScript, ValueKindsAndTheFormsEachEngineTakes)
{
    struct Kind {
        const char* declared;
        TColumnKind kind;
    };
    // Pairs the upper-case type names with the lower-case ones; both have to give the same kind,
    // and a length such as (4000) makes no difference.
    for (const Kind& k : {Kind{"INTEGER", TColumnKind::Integer}, Kind{"int", TColumnKind::Integer},
                          Kind{"VARCHAR(4000)", TColumnKind::Text}, Kind{"varchar", TColumnKind::Text},
                          Kind{"BOOLEAN", TColumnKind::Boolean}, Kind{"bit", TColumnKind::Boolean},
                          Kind{"FLOAT", TColumnKind::Float}, Kind{"float", TColumnKind::Float},
                          Kind{"DATETIME", TColumnKind::DateTime}, Kind{"datetime", TColumnKind::DateTime}})
        EXPECT_EQ(ColumnKindOf(k.declared), k.kind) << k.declared;

    const QDateTime dt(QDate(2010, 3, 4), QTime(5, 6, 7));
    struct Bound {
        TColumnKind kind;
        QVariant value;
        bool toSqlServer;
        QVariant expected;
    };
    // Towards SQL Server a date text becomes a date-time, and the other way a date-time becomes
    // text with a T. Values that fit no conversion pass unchanged: the number 0 in a date column
    // stays a qlonglong.
    const Bound cases[] = {
        {TColumnKind::DateTime, QString("2010-03-04T05:06:07"), true, dt},
        {TColumnKind::DateTime, dt, false, QString("2010-03-04T05:06:07")},
        {TColumnKind::DateTime, QString("2010-03-04T05:06:07"), false, QString("2010-03-04T05:06:07")},
        {TColumnKind::DateTime, qlonglong(0), true, qlonglong(0)}, // LastSeen's default
        {TColumnKind::Boolean, true, false, 1},
        {TColumnKind::Boolean, qlonglong(1), true, 1},
        {TColumnKind::Boolean, qlonglong(0), false, qlonglong(0)},
        {TColumnKind::Text, QString("it's"), true, QString("it's")},
        {TColumnKind::Float, 1.5, false, 1.5},
    };
    for (const Bound& b : cases) {
        const QVariant v = CopyBoundValue(b.kind, b.value, b.toSqlServer);
        EXPECT_EQ(v, b.expected) << b.value.toString().toStdString();
        // QVariant compares numbers across integer types, so 1 as int equals 1 as qlonglong. The
        // type is checked separately because it is part of what gets bound.
        EXPECT_EQ(v.typeId(), b.expected.typeId()) << b.value.toString().toStdString();
    }
    EXPECT_TRUE(CopyBoundValue(TColumnKind::DateTime, QVariant(), true).isNull());
    // A null keeps the column's type, so the statement binds a null date-time and not a value
    // without a type.
    EXPECT_EQ(CopyBoundValue(TColumnKind::DateTime, QVariant(), true).typeId(), QMetaType::QDateTime);

    // The value itself contains an apostrophe, so ending it at the next quote would leave
    // "w-Sëcret1" in the text. The whole last sentence has to go, while the quoted table and
    // column names stay.
    EXPECT_EQ(WithoutQuotedValues("String or binary data would be truncated in table 'SVLDB.dbo.svlCredentials', "
                                  "column 'Password'. Truncated value: 'p'w-Sëcret1'."),
              "String or binary data would be truncated in table 'SVLDB.dbo.svlCredentials', column 'Password'.");
    // Here the value stands in parentheses instead of quotes; the sentence with it goes, and the
    // names of the constraint and the object stay.
    EXPECT_EQ(WithoutQuotedValues("Violation of PRIMARY KEY constraint 'svlCredentials_pk'. Cannot insert duplicate "
                                  "key in object 'dbo.svlCredentials'. The duplicate key value is (5)."),
              "Violation of PRIMARY KEY constraint 'svlCredentials_pk'. Cannot insert duplicate key in object "
              "'dbo.svlCredentials'.");
}
