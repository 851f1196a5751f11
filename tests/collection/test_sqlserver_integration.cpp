// The SQL Server path against a real server. Runs only when SARNIVEL_TEST_MSSQL holds an ODBC
// connection string ("SERVER=host[,port];UID=user;PWD=password", or without UID for integrated
// security) of a server kept for tests: the suite drops and re-creates the database SVLDB there.
// Without it every test reports itself skipped.

#include "AppLog.h"
#include "AppLogStore.h"
#include "DBConnection.h"
#include "DBMaintenance.h"
#include "DBMigration.h"
#include "DBSchema.h"
#include "DBUpgrade.h"
#include "Options.h"
#include "RetrievalStore.h"
#include "SQLServerInfo.h"
#include "TestSupport.h"
#include "test_db_support.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace svl;

namespace {

// The ODBC attributes of the variable, by upper-case key.
QMap<QString, QString> odbcAttributes(const QString& s)
{
    QMap<QString, QString> result;
    for (const QString& part : s.split(';', Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf('=');
        if (eq < 0)
            continue;
        QString value = part.mid(eq + 1).trimmed();
        if (value.startsWith('{') && value.endsWith('}'))
            value = value.mid(1, value.size() - 2);
        result.insert(part.left(eq).trimmed().toUpper(), value);
    }
    return result;
}

class SqlServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString env = qEnvironmentVariable("SARNIVEL_TEST_MSSQL");
        if (env.isEmpty())
            GTEST_SKIP() << "SARNIVEL_TEST_MSSQL is not set: no SQL Server to test against";
        const auto a = odbcAttributes(env);
        saved = options();
        options().UseEmbeddedDatabase = false;
        options().SQLServerInstance =
            a.value("SERVER") + (a.contains("PORT") ? "," + a.value("PORT") : QString());
        options().SQLServerAuthentication = a.contains("UID") ? 2 : 1;
        options().SQLServerUser = a.value("UID");
        options().SQLServerPassword = a.value("PWD");
        UpdateDerivedOptions(options());
        dropDatabase();
    }
    void TearDown() override
    {
        if (!qEnvironmentVariable("SARNIVEL_TEST_MSSQL").isEmpty())
            options() = saved;
    }
    void dropDatabase()
    {
        WorkerConnection master("ado", ReplaceInitialCatalog(options().DatabaseString, "master"));
        ASSERT_TRUE(master.isOpen()) << master.errorText().toStdString();
        QSqlQuery q(master.database());
        q.exec("IF DB_ID('SVLDB') IS NOT NULL BEGIN ALTER DATABASE [SVLDB] SET SINGLE_USER WITH ROLLBACK "
               "IMMEDIATE; DROP DATABASE [SVLDB]; END");
    }
    QVariant value(const QSqlDatabase& db, const QString& sql)
    {
        QSqlQuery q(db);
        if (!q.exec(sql) || !q.next())
            return QVariant();
        return q.value(0);
    }

    // The session of a connection, and whether one session waits for another's lock now.
    int sessionOf(const QSqlDatabase& d) { return value(d, "SELECT @@SPID").toInt(); }
    bool blockedBy(const QSqlDatabase& db, int session, int blocker)
    {
        return session > 0 &&
               value(db, QString("SELECT COUNT(*) FROM sys.dm_exec_requests WHERE session_id = %1 "
                                 "AND blocking_session_id = %2")
                             .arg(session)
                             .arg(blocker))
                       .toInt() > 0;
    }
    // A group "G" of list 1 with one server "S": the server's id.
    int addServer(const QSqlDatabase& db)
    {
        execSql(db, "INSERT INTO svlSrvGroups (LstID, GroupName) VALUES (1, 'G')");
        execSql(db, "INSERT INTO svlServers (LstID, GrpID, ServerName) VALUES (1, ?, 'S')",
                {value(db, "SELECT MAX(GrpID) FROM svlSrvGroups")});
        return value(db, "SELECT MAX(SrvID) FROM svlServers").toInt();
    }
    // Another console's transaction on `holder` holds an update lock on the event row `evlId`
    // until it is rolled back: its session, or 0 when it could not take the lock.
    int holdRow(WorkerConnection& holder, int evlId)
    {
        if (!holder.isOpen() || !holder.database().transaction())
            return 0;
        execSql(holder.database(), "SELECT [EvlID] FROM [svlEventLogs] WITH (UPDLOCK, ROWLOCK) WHERE [EvlID] = ?",
                {evlId});
        return sessionOf(holder.database());
    }
    // A statement of another console: on a connection and thread of its own.
    struct Other {
        std::atomic<int> session{0};
        std::atomic<bool> ended{false};
        QString error;
        std::thread thread;
    };
    void start(Other& o, QString sql, QVariantList values)
    {
        o.thread = std::thread([this, &o, sql, values] {
            WorkerConnection c("ado", options().DatabaseString);
            o.session = sessionOf(c.database());
            try {
                execSql(c.database(), sql, values);
            } catch (const SqlError& e) {
                o.error = e.text();
            }
            o.ended = true;
        });
    }

    TOptions saved;
    test::TempHome home;
    test::ScriptedDialogs dialogs;
};

} // namespace

TEST_F(SqlServer, FirstStartCreatesSVLDBSilentlyWithTheDefaultList)
{
    DatabaseConnection conn(QStringLiteral("mssqlMain"));
    EXPECT_TRUE(conn.ConnectDatabase(true));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(value(conn.database(), "SELECT DBSchemaVersion FROM svlConfig").toInt(), 20200);
    EXPECT_EQ(value(conn.database(), "SELECT ListName FROM svlSrvLists").toString(), "Default Server List");
    EXPECT_TRUE(SQLServerEngineText(conn.database()).contains("  ver. "));
}

TEST_F(SqlServer, NotSilentAsksBeforeCreatingAndNoCreatesNothing)
{
    DatabaseConnection conn(QStringLiteral("mssqlMain"));
    dialogs.answers.enqueue(mrNo);
    EXPECT_FALSE(conn.CheckSQLServerDatabase(options().DatabaseString, false));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text,
              "SVLDB database does not exists on this SQL Server. Do you want to create it now?");
    dialogs.answers.enqueue(mrYes);
    EXPECT_TRUE(conn.CheckSQLServerDatabase(options().DatabaseString, false));
    EXPECT_TRUE(conn.CheckSQLServerDatabase(options().DatabaseString, false));
    EXPECT_EQ(dialogs.messages.size(), 2);
}

TEST_F(SqlServer, TriggersCascadeAndConsolidateEventsFoldsEqualEvents)
{
    DatabaseConnection conn(QStringLiteral("mssqlMain"));
    ASSERT_TRUE(conn.ConnectDatabase(true));
    QSqlDatabase db = conn.database();
    execSql(db, "INSERT INTO svlSrvLists (ListName) VALUES (?)", {"L2"});
    const int lst = value(db, "SELECT MAX(LstID) FROM svlSrvLists").toInt();
    execSql(db, "INSERT INTO svlSrvGroups (LstID, GroupName) VALUES (?, 'G')", {lst});
    const int grp = value(db, "SELECT MAX(GrpID) FROM svlSrvGroups").toInt();
    execSql(db, "INSERT INTO svlServers (LstID, GrpID, ServerName) VALUES (?, ?, 'S')", {lst, grp});
    const int srv = value(db, "SELECT MAX(SrvID) FROM svlServers").toInt();
    for (int i = 1; i <= 10; ++i)
        execSql(db,
                "INSERT INTO svlEventLogs (LstID, SrvID, EventLog, Type, DT, Source, Message, RecordNr) "
                "VALUES (?, ?, "
                "'System', 'Error', ?, 'Disk', 'm', ?)",
                {lst, srv, QString("2010-03-%1T05:06:07").arg(i, 2, 10, QChar('0')), i});
    execSql(db, "EXEC ConsolidateEvents ?", {"2010-03-20T00:00:00"});
    EXPECT_EQ(value(db, "SELECT COUNT(*) FROM svlEventLogs").toInt(), 1);
    EXPECT_EQ(value(db, "SELECT CAST(Occurred AS varchar) + '/' + CAST(RecordNr AS varchar) + '/' + "
                        "CONVERT(varchar, DT, 126) FROM svlEventLogs")
                  .toString(),
              "10/10/2010-03-10T05:06:07");
    execSql(db, "DELETE FROM svlSrvLists WHERE LstID = ?", {lst});
    for (const char* t : {"svlSrvGroups", "svlServers", "svlEventLogs"})
        EXPECT_EQ(value(db, QString("SELECT COUNT(*) FROM %1 WHERE LstID = %2").arg(t).arg(lst)).toInt(), 0)
            << t;
}

TEST_F(SqlServer, A20100DatabaseIsUpgradedInPlace)
{
    DatabaseConnection conn(QStringLiteral("mssqlMain"));
    ASSERT_TRUE(conn.ConnectDatabase(true));
    QSqlDatabase db = conn.database();
    // Back to the 20100 form: without LastSeen, fEnabled and SdiID.
    for (const char* sql :
         {"DECLARE @n sysname; SELECT @n = name FROM sys.default_constraints WHERE parent_object_id = "
          "OBJECT_ID('dbo.svlServers') AND parent_column_id = COLUMNPROPERTY(OBJECT_ID('dbo.svlServers'), "
          "'LastSeen', 'ColumnId'); EXEC('ALTER TABLE svlServers DROP CONSTRAINT ' + @n)",
          "ALTER TABLE svlServers DROP COLUMN LastSeen",
          "DECLARE @n sysname; SELECT @n = name FROM sys.default_constraints WHERE parent_object_id = "
          "OBJECT_ID('dbo.svlFilter') AND parent_column_id = COLUMNPROPERTY(OBJECT_ID('dbo.svlFilter'), "
          "'fEnabled', 'ColumnId'); EXEC('ALTER TABLE svlFilter DROP CONSTRAINT ' + @n)",
          "ALTER TABLE svlFilter DROP COLUMN fEnabled", "ALTER TABLE SrvDiskInfo DROP COLUMN SdiID",
          "UPDATE svlConfig SET DBSchemaVersion = 20100"})
        execSql(db, sql);
    dialogs.answers.enqueue(mrYes);
    EXPECT_EQ(CheckSchemaVersion(db, "ado"), SchemaCheck::Current);
    EXPECT_EQ(value(db, "SELECT COL_LENGTH('dbo.svlServers', 'LastSeen')").toInt(), 8);
    EXPECT_EQ(value(db, "SELECT COL_LENGTH('dbo.svlFilter', 'fEnabled')").toInt(), 1);
    EXPECT_EQ(value(db, "SELECT COL_LENGTH('dbo.SrvDiskInfo', 'SdiID')").toInt(), 4);
    EXPECT_EQ(ReadSchemaVersion(db), 20200);
}

TEST_F(SqlServer, A20000DatabaseIsUpgradedInPlace)
{
    DatabaseConnection conn(QStringLiteral("mssqlMain"));
    ASSERT_TRUE(conn.ConnectDatabase(true));
    QSqlDatabase db = conn.database();
    // The oldest credential and filter forms, and no svlConfig.
    for (const char* sql :
         {"DROP TABLE svlCredentials",
          "CREATE TABLE svlCredentials (CrdID int IDENTITY(1, 1) NOT NULL, Description "
          "varchar(100), UserName varchar(100), Password varchar(100), Domain varchar(100), DC "
          "varchar(40), Def bit, CName varchar(100))",
          "INSERT INTO svlCredentials (Description, UserName, DC) VALUES ('C', 'u', 'corp.local')",
          "DROP TABLE svlConfig"})
        execSql(db, sql);
    for (const char* column :
         {"TypeName", "Source", "EventID", "EventLevel", "User", "Computer", "Message", "Category"})
        execSql(db, QString("EXEC sp_rename 'dbo.svlFilter.f%1', '%1', 'COLUMN'").arg(column));
    dialogs.answers.enqueue(mrYes);
    EXPECT_EQ(CheckSchemaVersion(db, "ado"), SchemaCheck::Current);
    EXPECT_EQ(value(db, "SELECT COL_LENGTH('dbo.svlFilter', 'fTypeName')").toInt(), 128);
    // Credentials of the time before lists belong to list 0 on SQL Server.
    EXPECT_EQ(value(db, "SELECT CAST(LstID AS varchar) + '/' + FQDN FROM svlCredentials").toString(),
              "0/corp.local");
}

namespace {

// An internal database with a row of every table and values of every kind (texts limited to what
// the server's Latin-1 columns hold).
void fillSource(const test::SqliteFile& f)
{
    f.script(SQLiteCreateScript());
    f.exec("INSERT INTO svlSrvLists VALUES (3, 'Liste ''Nord''', 'Größe', 0, 1)");
    f.exec("INSERT INTO svlSrvGroups VALUES (3, 5, 0, 'Zentrale', 'corp.lan', 0, 0)");
    f.exec("INSERT INTO svlServers VALUES (3, 7, 5, 0, 'SRV7', 'srv7.corp.lan', '10.0.0.7', 1, 6, 1, 7601, "
           "'Windows Server 2008 R2', 7, '2026-01-02T03:04:05')");
    f.exec("INSERT INTO svlSrvBooks VALUES (3, 11, 7, 'System', 400000000, 'System')");
    f.exec("INSERT INTO svlCredentials VALUES (3, 2, 'Admin''s box', 'CORP\\admin', 'p''w;x', 'CORP', 'corp.lan')");
    f.exec("INSERT INTO svlFilter VALUES (4, NULL, 'System', 'Disk', '7', 'Error', NULL, NULL, '%full%', NULL, 1)");
    f.exec("INSERT INTO SrvDiskInfo VALUES (9, 3, 7, 'Fixed', '2026-01-02T03:04:05', 'SRV7', 'C:', 0.25, 1.5, "
           "'NTFS', 0, NULL, 'it''s', '2025-12-31T23:59:59', 100.5, 0, 24)");
    f.exec("INSERT INTO svlEventLogs VALUES (21, 3, 7, 'System', 'Error', '2026-01-02T03:04:05', 'O''Brien', "
           "'None', '7', 'CORP\\Zoë', 'SRV7', 'Größe ''C:'' voll', 123, 4, 'SRV7', 'corp.lan', 1, NULL)");
}

} // namespace

TEST_F(SqlServer, MigrationToSqlServerAndBackKeepsEveryRow)
{
    QTemporaryDir dir;
    test::SqliteFile source(dir.filePath("source"));
    fillSource(source);
    {
        DatabaseConnection conn(QStringLiteral("mssqlMain"));
        ASSERT_TRUE(conn.ConnectDatabase(true)); // creates SVLDB with its default list
    }
    const TDatabaseTarget server{"ado", options().DatabaseString};
    const TMigrationResult there = MigrateDatabase({"sqlite-3", dir.filePath("source")}, server);
    EXPECT_TRUE(there.ok()) << there.resultLine().toStdString();
    test::SqliteFile back(dir.filePath("back"));
    back.script(SQLiteCreateScript());
    const TMigrationResult home = MigrateDatabase(server, {"sqlite-3", dir.filePath("back")});
    EXPECT_TRUE(home.ok()) << home.resultLine().toStdString();
    for (const QString& table : MigrationTables())
        EXPECT_EQ(back.quotedRows(table), source.quotedRows(table)) << table.toStdString();
}

TEST_F(SqlServer, ATableTheServerRefusesKeepsItsRowsAndLogsNoValue)
{
    QTemporaryDir dir;
    test::SqliteFile source(dir.filePath("source"));
    fillSource(source);
    // Longer than the server's varchar(15) address column.
    source.exec("UPDATE svlServers SET IPAddress = 'fe80::1234:5678:9abc'");
    DatabaseConnection conn(QStringLiteral("mssqlMain"));
    ASSERT_TRUE(conn.ConnectDatabase(true));
    execSql(conn.database(), "SET IDENTITY_INSERT svlServers ON; INSERT INTO svlServers (LstID, SrvID, GrpID, "
                             "ServerName) VALUES (1, 40, 1, 'KEPT'); SET IDENTITY_INSERT svlServers OFF");
    appLogStore().clear();
    const TMigrationResult r = MigrateDatabase({"sqlite-3", dir.filePath("source")}, {"ado", options().DatabaseString});
    EXPECT_EQ(r.failed, QStringList({"svlServers"}));
    EXPECT_EQ(value(conn.database(), "SELECT ServerName FROM svlServers").toString(), "KEPT");
    EXPECT_EQ(value(conn.database(), "SELECT COUNT(*) FROM svlEventLogs").toInt(), 1);
    for (const TAppEventRec& e : appLogStore().entries())
        EXPECT_FALSE(e.Message.contains("fe80")) << e.Message.toStdString();
}

TEST_F(SqlServer, TheCopyScriptRunsAsItIsWritten)
{
    DatabaseConnection conn(QStringLiteral("mssqlMain"));
    ASSERT_TRUE(conn.ConnectDatabase(true));
    QTemporaryDir dir;
    test::SqliteFile source(dir.filePath("source"));
    fillSource(source);
    const QList<TCopyColumn> columns = TableColumns(source.db(), "SrvDiskInfo");
    const QVariantList row = source.firstRow("SELECT * FROM SrvDiskInfo");
    ASSERT_EQ(row.size(), columns.size());
    execSql(conn.database(), WrapCopyScript("SrvDiskInfo", BuildTableCopyScript("SrvDiskInfo", columns, {row}), true));
    EXPECT_EQ(value(conn.database(), "SELECT CAST(SdiID AS varchar) + '/' + Remarks + '/' + CONVERT(varchar, DT, 126) "
                                     "FROM SrvDiskInfo")
                  .toString(),
              "9/it's/2026-01-02T03:04:05");
}

TEST_F(SqlServer, DeletionAndConsolidationOfOldEvents)
{
    DatabaseConnection conn(QStringLiteral("mssqlMain"));
    ASSERT_TRUE(conn.ConnectDatabase(true));
    QSqlDatabase db = conn.database();
    const QDateTime now(QDate(2026, 3, 31), QTime(12, 0));
    // The events' server: only rows of a listed server are put back.
    const int srv = addServer(db);
    for (int i = 1; i <= 10; ++i)
        execSql(db,
                "INSERT INTO svlEventLogs (LstID, SrvID, EventLog, Type, DT, Source, Message, RecordNr) VALUES (1, ?, "
                "'System', 'Error', ?, 'Disk', 'full', ?)",
                {srv, QString("2025-10-%1T05:06:07").arg(i, 2, 10, QChar('0')), i});
    execSql(db,
            "INSERT INTO svlEventLogs (LstID, SrvID, EventLog, Type, DT, Source, Message, RecordNr) VALUES (1, ?, "
            "'System', 'Error', '2020-01-01T00:00:00', 'Disk', 'ancient', 1)",
            {srv});
    EXPECT_EQ(DeleteOldRecords(db, 5, now), 1);
    const TConsolidation c = ConsolidateOldRecords(db, kConsolidationPeriod, now);
    EXPECT_EQ(c.before, 10);
    EXPECT_EQ(c.after, 1);
    EXPECT_EQ(value(db, "SELECT CAST(Occurred AS varchar) + '/' + CAST(RecordNr AS varchar) FROM svlEventLogs").toString(),
              "10/10");
}

TEST_F(SqlServer, AServerRemovedWhileItsEventsAreConsolidatedKeepsNoRow)
{
    // Another console removes a server while old events are being folded: no folded row of it is
    // put back under its old id; the other server's events are folded. The consolidation is held,
    // once it has locked the servers, by an update lock on one of the other server's rows (the
    // first its copy and its deletion reach); the removal then either ends at once (as it did when
    // the consolidation left the servers unlocked) or waits for the consolidation, which holds the
    // servers' rows.
    DatabaseConnection conn(QStringLiteral("mssqlMain"));
    ASSERT_TRUE(conn.ConnectDatabase(true));
    QSqlDatabase db = conn.database();
    execSql(db, "INSERT INTO svlSrvGroups (LstID, GroupName) VALUES (1, 'G')");
    const QVariant grp = value(db, "SELECT MAX(GrpID) FROM svlSrvGroups");
    execSql(db, "INSERT INTO svlServers (LstID, GrpID, ServerName) VALUES (1, ?, 'KEPT')", {grp});
    const int kept = value(db, "SELECT MAX(SrvID) FROM svlServers").toInt();
    execSql(db, "INSERT INTO svlServers (LstID, GrpID, ServerName) VALUES (1, ?, 'GONE')", {grp});
    const int gone = value(db, "SELECT MAX(SrvID) FROM svlServers").toInt();
    for (int i = 1; i <= 8; ++i)
        execSql(db,
                "INSERT INTO svlEventLogs (LstID, SrvID, EventLog, Type, DT, Source, Message, RecordNr) "
                "VALUES (1, ?, "
                "'System', 'Error', ?, 'Disk', 'm', ?)",
                {i == 1 || i > 5 ? kept : gone, QString("2010-03-%1T05:06:07").arg(i, 2, 10, QChar('0')), i});
    const int held = value(db, "SELECT MIN(EvlID) FROM svlEventLogs").toInt();
    // Newer events, and an index by server, let the removal find the server's rows without
    // reading the held one.
    for (int i = 1; i <= 200; ++i)
        execSql(db,
                "INSERT INTO svlEventLogs (LstID, SrvID, EventLog, Type, DT, Source, Message, RecordNr) "
                "VALUES (1, ?, 'System', 'Error', '2026-01-01T00:00:00', 'Disk', 'new', ?)",
                {kept, 100 + i});
    execSql(db, "CREATE NONCLUSTERED INDEX [test_bySrvID] ON [svlEventLogs] ([SrvID])");

    WorkerConnection holder("ado", options().DatabaseString);
    const int holderSession = holdRow(holder, held);
    ASSERT_GT(holderSession, 0) << holder.errorText().toStdString();
    QSqlDatabase holding = holder.database();

    Other consolidation, removal;
    start(consolidation, "EXEC ConsolidateEvents ?", {"2010-03-20T00:00:00"});
    const bool consolidationHeld =
        QTest::qWaitFor(
            [&] { return consolidation.ended || blockedBy(db, consolidation.session, holderSession); }, 30000) &&
        !consolidation.ended;
    start(removal, "DELETE FROM svlServers WHERE SrvID = ?", {gone});
    const bool removalAnswered = QTest::qWaitFor(
        [&] { return removal.ended || blockedBy(db, removal.session, consolidation.session); }, 30000);
    holding.rollback();
    consolidation.thread.join();
    removal.thread.join();

    EXPECT_TRUE(consolidationHeld) << "the consolidation was not held by the row lock";
    EXPECT_TRUE(removalAnswered);
    EXPECT_EQ(consolidation.error.toStdString(), "");
    EXPECT_EQ(removal.error.toStdString(), "");
    EXPECT_EQ(value(db, QString("SELECT COUNT(*) FROM svlServers WHERE SrvID = %1").arg(gone)).toInt(), 0);
    EXPECT_EQ(value(db, QString("SELECT COUNT(*) FROM svlEventLogs WHERE SrvID = %1").arg(gone)).toInt(), 0);
    EXPECT_EQ(
        value(db, QString("SELECT CAST(COUNT(*) AS varchar) + '/' + CAST(SUM(Occurred) AS varchar) FROM "
                          "svlEventLogs WHERE SrvID = %1 AND Message = 'm'")
                      .arg(kept))
            .toString(),
        "1/4");
}

TEST_F(SqlServer, AReviewedMarkSetWhileEventsAreConsolidatedSurvives)
{
    // Another console marks an old event while old events are being folded: the folded row keeps
    // the mark. The consolidation is held by an update lock on the first old row (the lowest id,
    // which its copy and its deletion reach first). A copy that does not hold what it read has read
    // every row by then and waits at the deletion: the mark, set meanwhile, is undone by the
    // put-back of the unmarked copy. A copy that holds its rows waits at that first row, before it
    // reads the marked one, and folds the mark in (or, had it read the row first, the mark waits
    // for its end and marks the folded row, which the statement below finds as well).
    DatabaseConnection conn(QStringLiteral("mssqlMain"));
    ASSERT_TRUE(conn.ConnectDatabase(true));
    QSqlDatabase db = conn.database();
    const int srv = addServer(db);
    for (int i = 1; i <= 5; ++i)
        execSql(db,
                "INSERT INTO svlEventLogs (LstID, SrvID, EventLog, Type, DT, Source, Message, RecordNr) "
                "VALUES (1, ?, 'System', 'Error', ?, 'Disk', ?, ?)",
                {srv, QString("2010-03-%1T05:06:07").arg(i, 2, 10, QChar('0')), QString(i <= 3 ? "m" : "marked"), i});
    const int held = value(db, "SELECT MIN(EvlID) FROM svlEventLogs").toInt();
    const int firstMarked = value(db, "SELECT MIN(EvlID) FROM svlEventLogs WHERE Message = 'marked'").toInt();

    WorkerConnection holder("ado", options().DatabaseString);
    const int holderSession = holdRow(holder, held);
    ASSERT_GT(holderSession, 0) << holder.errorText().toStdString();
    QSqlDatabase holding = holder.database();

    Other consolidation, mark;
    start(consolidation, "EXEC ConsolidateEvents ?", {"2010-03-20T00:00:00"});
    const bool consolidationHeld =
        QTest::qWaitFor(
            [&] { return consolidation.ended || blockedBy(db, consolidation.session, holderSession); }, 30000) &&
        !consolidation.ended;
    // The mark reaches its rows by the key from the first marked one on, past the held row.
    start(mark,
          "UPDATE svlEventLogs SET Reviewed = 1, ReviewDetail = 'at 2010-03-21 by CORP\\me' "
          "WHERE EvlID >= ? AND Message = 'marked'",
          {firstMarked});
    const bool markAnswered =
        QTest::qWaitFor([&] { return mark.ended || blockedBy(db, mark.session, consolidation.session); }, 30000);
    holding.rollback();
    consolidation.thread.join();
    mark.thread.join();

    EXPECT_TRUE(consolidationHeld) << "the consolidation was not held by the row lock";
    EXPECT_TRUE(markAnswered);
    EXPECT_EQ(consolidation.error.toStdString(), "");
    EXPECT_EQ(mark.error.toStdString(), "");
    EXPECT_EQ(value(db, "SELECT CAST(COUNT(*) AS varchar) + '/' + CAST(SUM(Occurred) AS varchar) + '/' + "
                        "CAST(MIN(CAST(Reviewed AS int)) AS varchar) + '/' + MIN(ReviewDetail) FROM svlEventLogs "
                        "WHERE Message = 'marked'")
                  .toString(),
              "1/2/1/at 2010-03-21 by CORP\\me");
    EXPECT_EQ(value(db, "SELECT CAST(COUNT(*) AS varchar) + '/' + CAST(SUM(Occurred) AS varchar) FROM "
                        "svlEventLogs WHERE Message = 'm'")
                  .toString(),
              "1/3");
}

TEST_F(SqlServer, AReviewedMarkSetWhileALogIsReplacedGoesOverToTheNewRowOfItsRecord)
{
    // Another console marks a stored event while a complete re-read replaces its log's rows: the
    // new row of its record takes the mark. The replacement is held by an update lock on the log's
    // first row (the lowest id, which its hold of the rows it replaces and its deletion reach
    // first; its new rows it finds by their ids, past the old ones). A replacement that does not
    // hold the old rows has carried their marks over by then and waits at the deletion: the mark,
    // set meanwhile, goes with the old row. One that holds them waits before it carries the marks
    // over, and carries this one too.
    DatabaseConnection conn(QStringLiteral("mssqlMain"));
    ASSERT_TRUE(conn.ConnectDatabase(true));
    QSqlDatabase db = conn.database();
    StoreTarget target;
    target.listId = 1;
    target.srvId = addServer(db);
    target.log = "System";
    target.server = "s.corp.lan";
    target.domain = "corp.lan";
    const auto records = [] {
        std::vector<RetrievedEvent> rows;
        for (quint32 n = 1; n <= 3; ++n) {
            RetrievedEvent r;
            r.recordNr = n;
            r.type = "Error";
            r.dt = "2026-01-01T10:00:0" + QByteArray::number(n);
            r.source = "Disk";
            r.category = "None";
            r.eventId = "7";
            r.user = "N/A";
            r.computer = "s";
            r.message = "record " + QByteArray::number(n);
            rows.push_back(r);
        }
        return rows;
    };
    const auto replaceLog = [&](const QSqlDatabase& on) {
        auto next = std::make_shared<std::size_t>(0);
        const std::vector<RetrievedEvent> rows = records();
        return MakeQtEventStore(on)->replace(target,
                                             [rows, next](RetrievedEvent& r) {
                                                 if (*next >= rows.size())
                                                     return false;
                                                 r = rows[(*next)++];
                                                 return true;
                                             },
                                             NoBookmark());
    };
    ASSERT_EQ(replaceLog(db), StoreResult::Stored);
    const int held = value(db, "SELECT MIN(EvlID) FROM svlEventLogs").toInt();
    const int marked = value(db, "SELECT EvlID FROM svlEventLogs WHERE RecordNr = 3").toInt();

    WorkerConnection holder("ado", options().DatabaseString);
    const int holderSession = holdRow(holder, held);
    ASSERT_GT(holderSession, 0) << holder.errorText().toStdString();
    QSqlDatabase holding = holder.database();

    Other replacement, mark;
    replacement.thread = std::thread([&] {
        WorkerConnection c("ado", options().DatabaseString);
        replacement.session = sessionOf(c.database());
        try {
            if (replaceLog(c.database()) != StoreResult::Stored)
                replacement.error = "not stored";
        } catch (const SqlError& e) {
            replacement.error = e.text();
        }
        replacement.ended = true;
    });
    const bool replacementHeld =
        QTest::qWaitFor([&] { return replacement.ended || blockedBy(db, replacement.session, holderSession); },
                        30000) &&
        !replacement.ended;
    start(mark, "UPDATE svlEventLogs SET Reviewed = 1, ReviewDetail = 'by CORP\\me' WHERE EvlID = ?", {marked});
    const bool markAnswered =
        QTest::qWaitFor([&] { return mark.ended || blockedBy(db, mark.session, replacement.session); }, 30000);
    holding.rollback();
    replacement.thread.join();
    mark.thread.join();

    EXPECT_TRUE(replacementHeld) << "the replacement was not held by the row lock";
    EXPECT_TRUE(markAnswered);
    EXPECT_EQ(replacement.error.toStdString(), "");
    EXPECT_EQ(mark.error.toStdString(), "");
    // Three rows, all new.
    EXPECT_EQ(value(db, QString("SELECT CAST(COUNT(*) AS varchar) + '/' + CAST(SUM(CASE WHEN EvlID > %1 THEN 1 "
                                "ELSE 0 END) AS varchar) FROM svlEventLogs")
                            .arg(marked))
                  .toString(),
              "3/3");
    EXPECT_EQ(value(db, "SELECT CAST(RecordNr AS varchar) + '/' + ReviewDetail FROM svlEventLogs WHERE Reviewed = 1")
                  .toString(),
              "3/by CORP\\me");
}
