// Schema check and upgrade of internal databases built in the older forms (20000 without
// svlConfig, 20100 without LastSeen, fEnabled and SdiID), on real files.

#include "AppLog.h"
#include "DBSchema.h"
#include "DBUpgrade.h"
#include "TestSupport.h"
#include "test_db_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace svl;

namespace {

// The oldest form, as the upgrade finds it: no svlConfig, narrow text columns, the credential
// columns of that time (no list, DC for the domain), filters without the "f" prefix, events
// without row id, server name, review columns, and disk rows without the first-seen columns.
const char* const kSchema20000 = R"(
CREATE TABLE svlSrvLists (LstID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE NOT NULL, ListName VARCHAR(64),
  ListComment VARCHAR(256), IsDefault BOOLEAN);
CREATE TABLE svlSrvGroups (LstID INTEGER NOT NULL, GrpID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE NOT NULL,
  CrdID INTEGER, GroupName VARCHAR(100), UseOthCred BOOLEAN);
CREATE TABLE svlServers (LstID INTEGER NOT NULL, SrvID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE NOT NULL,
  GrpID INTEGER NOT NULL, CrdID INTEGER, ServerName VARCHAR(100), UseOthCred BOOLEAN, UseGrpCred BOOLEAN,
  Selected BOOLEAN);
CREATE TABLE svlSrvBooks (LstID INTEGER NOT NULL, EvbID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE NOT NULL,
  SrvID INTEGER NOT NULL, EventLog VARCHAR(64), LastRecord INTEGER, EventLogCaption VARCHAR(64));
CREATE TABLE svlEventLogs (LstID INTEGER NOT NULL, SrvID INTEGER, EventLog VARCHAR(64), Type VARCHAR(20),
  DT DATETIME, Source VARCHAR(64), Category VARCHAR(64), EventID VARCHAR(8), User VARCHAR(128),
  Computer VARCHAR(128), Message VARCHAR(4000), RecordNr INTEGER, Occurred INTEGER, Domain VARCHAR(128));
CREATE INDEX svlEventLogs_idx1 ON svlEventLogs (RecordNr, SrvID);
CREATE TABLE SrvDiskInfo (LstID INTEGER NOT NULL, SrvID INTEGER, Type VARCHAR(20), DT DATETIME,
  Server VARCHAR(30), Drive VARCHAR(2), FreeSpace FLOAT, Size FLOAT, FileSystem VARCHAR(30),
  MarkedDirty BOOLEAN, Link VARCHAR(40), Remarks VARCHAR(200));
CREATE INDEX svlSrvDiskInfo_idx1 ON SrvDiskInfo (Type);
CREATE TABLE svlCredentials (CrdID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE NOT NULL,
  Description VARCHAR(100), UserName VARCHAR(100), Password VARCHAR(100), Domain VARCHAR(100),
  DC VARCHAR(40), Def BOOLEAN, CName VARCHAR(100));
CREATE TABLE svlFilter (FltID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE NOT NULL, GrpID INTEGER,
  TypeName VARCHAR(64), Source VARCHAR(64), EventID VARCHAR(8), EventLevel VARCHAR(20), User VARCHAR(64),
  Computer VARCHAR(64), Message VARCHAR(255), Category VARCHAR(64));
CREATE TRIGGER DEL_SrvLists BEFORE DELETE ON svlSrvLists FOR EACH ROW
BEGIN DELETE FROM svlSrvGroups WHERE LstID = OLD.LstID; END;
CREATE TRIGGER DEL_SrvGroups BEFORE DELETE ON svlSrvGroups FOR EACH ROW
BEGIN DELETE FROM svlServers WHERE GrpID = OLD.GrpID; END;
CREATE TRIGGER DEL_Servers BEFORE DELETE ON svlServers FOR EACH ROW
BEGIN DELETE FROM svlEventLogs WHERE SrvID = OLD.SrvID; DELETE FROM SrvDiskInfo WHERE SrvID = OLD.SrvID;
  DELETE FROM svlSrvBooks WHERE SrvID = OLD.SrvID; END;

INSERT INTO svlSrvLists VALUES (1, 'Old list', 'kept', 1);
INSERT INTO svlSrvGroups VALUES (1, 5, NULL, 'CORP', 0);
INSERT INTO svlServers VALUES (1, 7, 5, NULL, 'DC01', 0, 0, 1);
INSERT INTO svlSrvBooks VALUES (1, 3, 7, 'System', 4711, 'System');
INSERT INTO svlEventLogs VALUES (1, 7, 'System', 'Error', '2010-03-04T05:06:07', 'Disk', 'None', '11',
  'N/A', 'DC01', 'It''s broken; really', 4711, NULL, 'corp.local');
INSERT INTO svlEventLogs VALUES (1, 7, 'System', 'Warning', '2010-03-04T05:06:08', 'Disk', 'None', '51',
  'N/A', 'DC01', 'Slow', 4712, 3, 'corp.local');
INSERT INTO SrvDiskInfo VALUES (1, 7, 'OK', '2010-03-04T05:06:07', 'DC01', 'C:', 10.5, 40.0, 'NTFS', 0, '', '');
INSERT INTO svlCredentials VALUES (2, 'Admin', 'CORP\admin', 'x9', 'CORP', 'corp.local', 0, 'DC01');
INSERT INTO svlFilter VALUES (1, NULL, 'System', 'Disk', '11', 'Error', '', '', '', '');
)";

// 20100: the current form without LastSeen, fEnabled and SdiID.
const char* const kSchema20100 = R"(
CREATE TABLE svlConfig (DBSchemaVersion INTEGER NOT NULL);
INSERT INTO svlConfig VALUES (20100);
CREATE TABLE svlSrvLists (LstID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE NOT NULL, ListName VARCHAR(64),
  ListComment VARCHAR(256), DefCrdID INTEGER DEFAULT 0, IsDefault BOOLEAN);
CREATE TABLE svlSrvGroups (LstID INTEGER NOT NULL, GrpID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE NOT NULL,
  CrdID INTEGER DEFAULT 0, GroupName VARCHAR(128), FQDN VARCHAR(256), IsFolder BOOLEAN DEFAULT 0,
  ParId INTEGER DEFAULT 0);
CREATE TABLE svlServers (LstID INTEGER NOT NULL, SrvID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE NOT NULL,
  GrpID INTEGER NOT NULL, CrdID INTEGER DEFAULT 0, ServerName VARCHAR(128), FQDN VARCHAR(256),
  IPAddress VARCHAR(128), Selected BOOLEAN, OSVerMajor INTEGER, OSVerMinor INTEGER, OSVerBuild INTEGER,
  OSEditionStr VARCHAR(256), OSType INTEGER DEFAULT 0);
CREATE TABLE svlSrvBooks (LstID INTEGER NOT NULL, EvbID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE NOT NULL,
  SrvID INTEGER NOT NULL, EventLog VARCHAR(128), LastRecord INTEGER, EventLogCaption VARCHAR(128));
CREATE TABLE svlEventLogs (EvlID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE NOT NULL, LstID INTEGER NOT NULL,
  SrvID INTEGER, EventLog VARCHAR(128), Type VARCHAR(20), DT DATETIME, Source VARCHAR(64),
  Category VARCHAR(64), EventID VARCHAR(8), User VARCHAR(128), Computer VARCHAR(128), Message VARCHAR(4000),
  RecordNr INTEGER, Occurred INTEGER DEFAULT 1, Server VARCHAR(128), Domain VARCHAR(128),
  Reviewed BOOLEAN DEFAULT 0, ReviewDetail VARCHAR(128));
CREATE INDEX svlEventLogs_idx1 ON svlEventLogs (RecordNr, SrvID);
CREATE INDEX svlEventLogs_idx2 ON svlEventLogs (Type, DT);
CREATE TABLE SrvDiskInfo (LstID INTEGER NOT NULL, SrvID INTEGER, Type VARCHAR(20), DT DATETIME,
  Server VARCHAR(30), Drive VARCHAR(2), FreeSpace FLOAT, Size FLOAT, FileSystem VARCHAR(30),
  MarkedDirty BOOLEAN, Link VARCHAR(40), Remarks VARCHAR(200), FirstSeen_DT DATETIME, FirstSeen_Size FLOAT,
  AVGSize FLOAT, AVGHour INTEGER);
CREATE INDEX svlSrvDiskInfo_idx1 ON SrvDiskInfo (Type);
CREATE INDEX svlSrvDiskInfo_idx2 ON SrvDiskInfo (Drive, SrvID);
CREATE TABLE svlCredentials (LstID INTEGER NOT NULL, CrdID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE NOT NULL,
  Description VARCHAR(128), UserName VARCHAR(128), Password VARCHAR(128), Domain VARCHAR(128),
  FQDN VARCHAR(256));
CREATE TABLE svlFilter (FltID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE NOT NULL, GrpID INTEGER,
  fTypeName VARCHAR(128), fSource VARCHAR(64), fEventID VARCHAR(8), fEventLevel VARCHAR(20),
  fUser VARCHAR(128), fComputer VARCHAR(128), fMessage VARCHAR(4000), fCategory VARCHAR(64));
CREATE TRIGGER DEL_SrvLists BEFORE DELETE ON svlSrvLists FOR EACH ROW
BEGIN DELETE FROM svlSrvGroups WHERE LstID = OLD.LstID; DELETE FROM svlCredentials WHERE LstID = OLD.LstID; END;

INSERT INTO svlSrvLists VALUES (1, 'Old list', 'kept', 0, 1);
INSERT INTO svlSrvGroups VALUES (1, 5, 0, 'CORP', 'corp.local', 0, 0);
INSERT INTO svlServers VALUES (1, 7, 5, 0, 'DC01', 'dc01.corp.local', '10.0.0.1', 1, 6, 1, 7601, 'x', 8);
INSERT INTO svlSrvBooks VALUES (1, 3, 7, 'System', 4711, 'System');
INSERT INTO svlEventLogs VALUES (9, 1, 7, 'System', 'Error', '2010-03-04T05:06:07', 'Disk', 'None', '11',
  'N/A', 'DC01', 'Broken', 4711, 1, 'dc01.corp.local', 'corp.local', 0, '');
INSERT INTO SrvDiskInfo VALUES (1, 7, 'OK', '2010-03-04T05:06:07', 'DC01', 'C:', 10.5, 40.0, 'NTFS', 0, '', '',
  '2010-01-01T00:00:00', 12.0, 0, 24);
INSERT INTO svlCredentials VALUES (1, 2, 'Admin', 'CORP\admin', 'x9', 'CORP', 'corp.local');
INSERT INTO svlFilter VALUES (1, NULL, 'System', 'Disk', '11', 'Error', '', '', '', '');
)";

// Gives each test its own SQLite file. A test fills it with build(), queues the dialog answers,
// runs check() and then reads the file, the recorded messages and the log.
class Upgrade : public ::testing::Test {
protected:
    // The log outlives a single test, so entries of an earlier one could otherwise satisfy a
    // logged() check.
    void SetUp() override { appLog().clear(); }
    // Returns void because ASSERT_TRUE can only be used in a function that returns nothing.
    void build(const char* script)
    {
        ASSERT_TRUE(file.isOpen()) << file.error().toStdString();
        // The script runner cuts at complete statements, so the semicolons inside the trigger
        // bodies and in 'It''s broken; really' do not split them.
        file.script(QString::fromUtf8(script));
    }
    // Runs the check on the fixture's own connection. The result comes back as int, so tests cast
    // the expected SchemaCheck value too and a mismatch prints as numbers.
    int check()
    {
        // QSqlDatabase is a handle: this copy shares the connection that file keeps open.
        QSqlDatabase db = file.db();
        return static_cast<int>(CheckSchemaVersion(db, QStringLiteral("sqlite-3")));
    }
    // Reduces the log to its message texts in order, so that a test can look for a whole message
    // with contains().
    QStringList logged() const
    {
        QStringList texts;
        for (const TAppEventRec& e : appLog().entries())
            texts.append(e.Message);
        return texts;
    }
    // Compares the upgraded file with what a new database gets, then deletes list 1 to try the
    // triggers. Call it after the row checks of a test, because the rows they read are gone
    // afterwards.
    void expectCurrentSchema()
    {
        // The row count is checked on its own because value() reads just the first row: a second
        // version row left by an upgrade would go unnoticed in the next line.
        EXPECT_EQ(file.value("SELECT COUNT(*) FROM svlConfig").toInt(), 1);
        EXPECT_EQ(file.value("SELECT DBSchemaVersion FROM svlConfig").toInt(), 20200);
        // objects() leaves out names starting with sqlite_, so the sqlite_sequence table that
        // AUTOINCREMENT creates does not count as an extra table.
        EXPECT_EQ(file.objects("table"), test::sorted(SchemaTableNames())) << "no tmp_ table may stay";
        EXPECT_EQ(file.objects("index"), test::sorted(SQLiteIndexNames()));
        // A table that is dropped and rebuilt loses its triggers and indexes in SQLite, so their
        // full name lists show that they were made again.
        EXPECT_EQ(file.objects("trigger"), test::sorted(SQLiteTriggerNames()));
        // Every table has the columns of a new database (a column added in place comes last).
        QTemporaryDir other;
        // Declared after its directory, so the connection is closed before the directory is
        // removed.
        test::SqliteFile fresh(other.filePath("SVLDB"));
        fresh.script(SQLiteCreateScript());
        for (const QString& table : SchemaTableNames()) {
            // Only column names are compared, sorted on both sides; types and defaults are not
            // covered here.
            const QString sql = QString("SELECT name FROM pragma_table_info('%1')").arg(table);
            EXPECT_EQ(test::sorted(file.column(sql)), test::sorted(fresh.column(sql))) << table.toStdString();
        }
        // Trigger bodies name the real tables, so deleting works and cascades.
        file.exec("DELETE FROM svlSrvLists WHERE LstID = 1");
        // Both old scripts put their rows under list 1, so one delete must empty these five
        // tables: list 1, group 5, server 7, then that server's events, disk row and book. The
        // 20100 script has just the DEL_SrvLists trigger, which stops at groups and credentials,
        // so there the rest of the chain must come from the upgrade.
        for (const char* t : {"svlSrvGroups", "svlServers", "svlEventLogs", "SrvDiskInfo", "svlSrvBooks"})
            EXPECT_EQ(file.count(t), 0) << t;
    }

    test::TempHome home;
    // Answers are queued before check() runs, since the question is asked and answered inside that
    // call; messages keeps what was shown.
    test::ScriptedDialogs dialogs;
    // Must stay above file: the path is taken from it, and members are destroyed in reverse order,
    // so the connection closes before the directory goes.
    QTemporaryDir dir;
    test::SqliteFile file{dir.filePath("SVLDB")};
};

} // namespace

TEST(SchemaVersionText, PutsPointsBeforeTheLastTwoAndFourDigits)
{
    // Digits are taken from the right: 20200 splits into 2, 02 and 00, and 123456 into 12, 34 and
    // 56. With three digits, 305 gets a single point and no leading zero group.
    const QList<std::pair<int, QString>> cases = {
        {20200, "2.02.00"}, {20000, "2.00.00"}, {20100, "2.01.00"}, {123456, "12.34.56"}, {305, "3.05"}};
    for (const auto& [version, text] : cases)
        EXPECT_EQ(SchemaVersionText(version), text) << version;
}

TEST_F(Upgrade, From20000KeepsTheRowsAndEndsWithEveryTriggerAndIndex)
{
    build(kSchema20000);
    dialogs.answers.enqueue(mrYes);
    EXPECT_EQ(check(), static_cast<int>(SchemaCheck::Current));

    // One question covers the whole way from 20000 to 20200. This is an ASSERT because indexing an
    // empty list below would abort the run.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text,
              "The Sarnivel database schema is currently using version: 2.00.00 and needs to be updated to: "
              "2.02.00. Would you like to update the database now?");
    EXPECT_EQ(dialogs.messages[0].caption, "Database upgrade is required");
    // The log gives versions as plain numbers, while the dialog uses the text with points.
    EXPECT_TRUE(logged().contains(
        "Existing database schema version: 20000. Upgrade required to schema version to: 20200"));
    EXPECT_TRUE(logged().contains("Database schema version upgraded successfully to version: 20200"));

    // Rows kept, with the values the old columns gave them.
    EXPECT_EQ(file.value("SELECT ServerName || '/' || GrpID || '/' || CrdID FROM svlServers WHERE SrvID = 7")
                  .toString(),
              "DC01/5/0");
    // The old CrdID was NULL, and in SQL joining NULL with || makes the whole result NULL. Getting
    // CORP/0 therefore proves that the NULL was turned into 0.
    EXPECT_EQ(file.value("SELECT GroupName || '/' || CrdID FROM svlSrvGroups").toString(), "CORP/0");
    // Looking the book up by EvbID 3 also shows that the row kept its id instead of being numbered
    // anew.
    EXPECT_EQ(file.value("SELECT LastRecord FROM svlSrvBooks WHERE EvbID = 3").toInt(), 4711);
    // The first event had a NULL count and must come out as 1, while the 3 of the second is kept;
    // Reviewed is new and starts at 0. The order is by RecordNr, 4711 before 4712, because the old
    // events had no row id to sort by.
    EXPECT_EQ(
        file.column("SELECT Message || '|' || Occurred || '|' || Domain || '|' || Reviewed FROM svlEventLogs "
                    "ORDER BY RecordNr"),
        QStringList({"It's broken; really|1|corp.local|0", "Slow|3|corp.local|0"}));
    // EvlID did not exist in this form, so the upgrade has to give the two events different ids.
    EXPECT_EQ(file.value("SELECT COUNT(DISTINCT EvlID) FROM svlEventLogs").toInt(), 2);
    // Neither column was in the old table: AVGHour is filled with 24, and the one disk row gets
    // the first SdiID.
    EXPECT_EQ(file.value("SELECT AVGHour || '/' || SdiID FROM SrvDiskInfo").toString(), "24/1");
    // Credentials without a list column all belong to list 1; the old DC becomes FQDN.
    EXPECT_EQ(
        file.value("SELECT LstID || '/' || CrdID || '/' || UserName || '/' || Password || '/' || FQDN FROM "
                   "svlCredentials")
            .toString(),
        "1/2/CORP\\admin/x9/corp.local");
    // The values move from the unprefixed columns to those with the f prefix, and a filter that
    // existed before the upgrade ends up enabled.
    EXPECT_EQ(
        file.value(
                "SELECT fTypeName || '/' || fSource || '/' || fEventLevel || '/' || fEnabled FROM svlFilter")
            .toString(),
        "System/Disk/Error/1");
    // Comes after the row checks, since it deletes list 1.
    expectCurrentSchema();
    // The DEL_SrvLists trigger of the 20000 script removes groups only. An empty credentials table
    // thus shows that its body was replaced, and that the credential really was assigned to list
    // 1.
    EXPECT_EQ(file.count("svlCredentials"), 0) << "the list's credentials go with it";
}

TEST_F(Upgrade, From20100AddsTheNewColumnsAndKeepsTheRows)
{
    build(kSchema20100);
    dialogs.answers.enqueue(mrYes);
    EXPECT_EQ(check(), static_cast<int>(SchemaCheck::Current));
    // value(0) yields an empty message when nothing was asked, so a missing question fails this
    // check instead of indexing out of range.
    EXPECT_TRUE(dialogs.messages.value(0).text.startsWith(
        "The Sarnivel database schema is currently using version: 2.01.00 and "));
    // The event was stored with EvlID 9. A copy that let SQLite number the rows again would give
    // 1.
    EXPECT_EQ(file.value("SELECT EvlID || '/' || Message FROM svlEventLogs").toString(), "9/Broken");
    EXPECT_EQ(file.value("SELECT LastSeen FROM svlServers").toInt(), 0);
    // FirstSeen_Size is a FLOAT column, which SQLite stores as a real number, so 12 becomes the
    // text 12.0 when joined.
    EXPECT_EQ(file.value("SELECT SdiID || '/' || FirstSeen_Size FROM SrvDiskInfo").toString(), "1/12.0");
    EXPECT_EQ(file.value("SELECT fEnabled FROM svlFilter").toInt(), 1);
    expectCurrentSchema();
}

TEST_F(Upgrade, AtTheCurrentVersionLogsItAndAsksNothing)
{
    // The temporary byte array lives until the end of this full statement, so the pointer stays
    // valid while build() uses it.
    build(SQLiteCreateScript().toUtf8().constData());
    EXPECT_EQ(check(), static_cast<int>(SchemaCheck::Current));
    // No answer was queued either: at the current version the check must finish without asking the
    // user.
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_TRUE(logged().contains("Database schema version: 20200"));
}

TEST_F(Upgrade, AnsweringNoLeavesTheDatabaseUntouched)
{
    build(kSchema20000);
    // The snapshot holds the schema text of each object and the row count of each table, so it
    // shows added columns, leftover tables and lost rows, but not a changed value within a row.
    const QStringList before = file.snapshot();
    dialogs.answers.enqueue(mrNo);
    EXPECT_EQ(check(), static_cast<int>(SchemaCheck::Declined));
    EXPECT_EQ(file.snapshot(), before);
}

TEST_F(Upgrade, ANewerSchemaIsRefusedWithItsMessage)
{
    build(SQLiteCreateScript().toUtf8().constData());
    // The schema itself stays current and just the number is raised above 20200, so the refusal
    // can depend on nothing but the version.
    file.exec("UPDATE svlConfig SET DBSchemaVersion = 20300");
    EXPECT_EQ(check(), static_cast<int>(SchemaCheck::Newer));
    // The single message is the refusal itself; no upgrade is offered for a newer file.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text,
              "Database schema version is newer than your binary. Please upgrade binary.");
    EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Error);
}

TEST_F(Upgrade, AFailingStepLeavesTheDatabaseAsItWasAndIsOfferedAgain)
{
    build(kSchema20000);
    // A table the step must rebuild is missing, so the step fails half way.
    file.exec("DROP TABLE svlFilter");
    // Taken after the DROP, so the state to return to is the one without svlFilter.
    const QStringList before = file.snapshot();
    dialogs.answers.enqueue(mrYes);
    EXPECT_EQ(check(), static_cast<int>(SchemaCheck::Failed));
    // Steps done before the failure must be rolled back: a rebuilt table, an added column or a
    // remaining tmp_ table would each change the snapshot.
    EXPECT_EQ(file.snapshot(), before);
    const QStringList log = logged();
    // Only the fixed start of the message is compared, as the text of the database error follows
    // it.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString& m) {
        return m.startsWith("Error checking SVLDB schema version. ");
    }));
    // The next start finds the old version and asks again.
    EXPECT_EQ(ReadSchemaVersion(file.db()), 20000);
    dialogs.answers.enqueue(mrNo);
    check();
    // Counted over both calls: one question from each check. The failure in between is logged and
    // adds no dialog.
    EXPECT_EQ(dialogs.messages.size(), 2);
}

// A file that another program keeps locked past the busy timeout has a version all the same: the
// read fails instead of reading as the oldest schema, which the start-up would offer to upgrade.
// A file without svlConfig is of the oldest schema as ever.
TEST(SchemaVersionRead, ALockedFileIsNoOldSchema)
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath("SVLDB");
    // Opens with db.open() instead of OpenDatabase(), which SqliteFile uses, and lets each side
    // choose its busy timeout.
    const auto open = [&fileName](const QString& name, int busyTimeoutMs) {
        QSqlDatabase db = AddDatabase(QStringLiteral("sqlite-3"), fileName, name, busyTimeoutMs);
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        return db;
    };
    {
        // The file in its default journal mode, where a writer's exclusive lock keeps readers out.
        QSqlDatabase other = open(QStringLiteral("otherProgram"), 0);
        // The short timeout keeps the test quick: the blocked read below gives up after about 100
        // ms.
        QSqlDatabase db = open(QStringLiteral("reader"), 100);
        // The file has no tables yet, which counts as the oldest schema. This is the answer that
        // the locked read further down must not give.
        EXPECT_EQ(ReadSchemaVersion(db), 20000) << "no svlConfig";
        execSql(other, "CREATE TABLE svlConfig (DBSchemaVersion INTEGER NOT NULL)");
        execSql(other, "INSERT INTO svlConfig VALUES (20200)");
        EXPECT_EQ(ReadSchemaVersion(db), 20200);
        execSql(other, "BEGIN EXCLUSIVE");
        // The lock is held by this same thread, so it cannot be released while the read waits and
        // the timeout has to run out.
        EXPECT_THROW(ReadSchemaVersion(db), SqlError);
        execSql(other, "ROLLBACK");
        // After the rollback the same connection reads 20200 again, so the failure came from the
        // lock and did not stick to the reader.
        EXPECT_EQ(ReadSchemaVersion(db), 20200);
        db.close();
        other.close();
    }
    // The handles went out of scope with the block above; Qt warns when a connection is removed
    // while a handle to it still exists.
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    QSqlDatabase::removeDatabase(QStringLiteral("otherProgram"));
}

TEST_F(Upgrade, AnUnknownOlderVersionRunsNoStep)
{
    build(kSchema20100);
    // 20050 lies between the two known old versions, 20000 and 20100, so no upgrade step starts
    // from it. The tables are in the 20100 form just to have a svlConfig that can hold the number.
    file.exec("UPDATE svlConfig SET DBSchemaVersion = 20050");
    const QStringList before = file.snapshot();
    dialogs.answers.enqueue(mrYes);
    // The user agreed to the upgrade, yet the outcome is Unsupported and the snapshot below must
    // still match.
    EXPECT_EQ(check(), static_cast<int>(SchemaCheck::Unsupported));
    EXPECT_EQ(file.snapshot(), before);
    EXPECT_TRUE(logged().contains("Database schema version upgraded successfully to version: 20050"));
}

// Uses its own file for each old schema instead of the fixture, which holds one. AUTOINCREMENT
// remembers the highest id given out per table in sqlite_sequence, and a rebuild that merely
// copies the rows would lose that: svlServers holds id 7, so the next server would get 8 instead
// of 91.
TEST(UpgradeIds, RebuiltTablesHandOutNoIdOfADeletedRowAgain)
{
    test::TempHome home;
    test::ScriptedDialogs dialogs;
    struct Case {
        const char* name;
        const char* schema;
    };
    for (const Case& c : {Case{"from 20000", kSchema20000}, Case{"from 20100", kSchema20100}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        test::SqliteFile file(dir.filePath("SVLDB"));
        ASSERT_TRUE(file.isOpen());
        file.script(QString::fromUtf8(c.schema));
        // Rows up to id 90 were deleted before: servers may still name credentials 90.
        file.exec("UPDATE sqlite_sequence SET seq = 90");
        // Queued once per round, because each file asks its own question.
        dialogs.answers.enqueue(mrYes);
        QSqlDatabase db = file.db();
        ASSERT_EQ(CheckSchemaVersion(db, "sqlite-3"), SchemaCheck::Current);
        // The inserts name no id, so SQLite picks it. They use the upgraded columns:
        // svlCredentials has no LstID in the 20000 form.
        const QList<std::pair<QString, QString>> inserts = {
            {"svlSrvGroups", "INSERT INTO svlSrvGroups (LstID, GroupName) VALUES (1, 'N')"},
            {"svlServers", "INSERT INTO svlServers (LstID, GrpID, ServerName) VALUES (1, 5, 'N')"},
            {"svlSrvBooks", "INSERT INTO svlSrvBooks (LstID, SrvID, EventLog) VALUES (1, 7, 'X')"},
            {"svlCredentials", "INSERT INTO svlCredentials (LstID, Description) VALUES (1, 'N')"},
        };
        for (const auto& [table, sql] : inserts) {
            file.exec(sql);
            // last_insert_rowid() belongs to the connection, so it is read through the same file
            // object right after the insert. With the sequence at 90 the next id is 91.
            EXPECT_EQ(file.value("SELECT last_insert_rowid()").toInt(), 91) << table.toStdString();
        }
    }
}
