// The schema of a new internal database, on a real file: its objects, its defaults and the delete
// triggers that cascade a list's removal down to its events.

#include "DBSchema.h"
#include "TestSupport.h"
#include "test_db_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace svl;

namespace {

// Every test in this group gets its own instance, and so a fresh folder and database file; rows
// one test adds or deletes are never seen by another.
class NewDatabase : public ::testing::Test {
protected:
    // The file was already opened when the member was constructed, so only the outcome is checked
    // here. A fatal failure in SetUp keeps the test body from running against a database without
    // tables.
    void SetUp() override
    {
        ASSERT_TRUE(file.isOpen()) << file.error().toStdString();
        file.script(SQLiteCreateScript());
    }
    QTemporaryDir dir;
    // Has to stay declared after dir: its path is built from dir, and members are destroyed in
    // reverse order, so this object goes before the temporary folder is removed.
    test::SqliteFile file{dir.filePath("SVLDB")};
};

} // namespace

TEST_F(NewDatabase, HoldsEveryTableIndexAndTriggerAtTheCurrentVersion)
{
    // Whole lists are compared, so an object the schema creates but does not name fails just like
    // a named one that is missing.
    EXPECT_EQ(file.objects("table"), test::sorted(SchemaTableNames()));
    EXPECT_EQ(file.objects("index"), test::sorted(SQLiteIndexNames()));
    EXPECT_EQ(file.objects("trigger"), test::sorted(SQLiteTriggerNames()));
    EXPECT_EQ(file.count("svlConfig"), 1);
    EXPECT_EQ(file.value("SELECT DBSchemaVersion FROM svlConfig").toInt(), 20200);
    // Column order is part of the layout (the migration copies by position).
    EXPECT_EQ(file.column("SELECT name FROM pragma_table_info('svlEventLogs')"),
              QStringList({"EvlID", "LstID", "SrvID", "EventLog", "Type", "DT", "Source", "Category",
                           "EventID", "User", "Computer", "Message", "RecordNr", "Occurred", "Server",
                           "Domain", "Reviewed", "ReviewDetail"}));
    EXPECT_EQ(file.column("SELECT name FROM pragma_table_info('SrvDiskInfo')").first(), "SdiID");
}

TEST_F(NewDatabase, RunningTheCreateScriptAgainChangesNoTable)
{
    // Every object is created only when missing; only the version row is added again.
    const int tables = file.objects("table").size();
    // SetUp has run the script once already, so this is the second run on the same file.
    file.script(SQLiteCreateScript());
    EXPECT_EQ(file.objects("table").size(), tables);
}

TEST_F(NewDatabase, NewRowsGetTheirDefaults)
{
    // These inserts leave out the columns read below, so the values found there are the ones the
    // schema supplies.
    file.exec("INSERT INTO svlEventLogs (LstID, SrvID, EventLog, Type, RecordNr) VALUES (1, 1, 'System', "
              "'Error', 5)");
    file.exec("INSERT INTO svlFilter (fSource) VALUES ('x')");
    file.exec("INSERT INTO svlSrvLists (ListName) VALUES ('L')");
    file.exec("INSERT INTO svlServers (LstID, GrpID, ServerName) VALUES (1, 1, 'S')");
    EXPECT_EQ(file.value("SELECT Occurred FROM svlEventLogs").toInt(), 1);
    EXPECT_EQ(file.value("SELECT Reviewed FROM svlEventLogs").toInt(), 0);
    EXPECT_EQ(file.value("SELECT fEnabled FROM svlFilter").toInt(), 1);
    EXPECT_EQ(file.value("SELECT DefCrdID FROM svlSrvLists").toInt(), 0);
    // Joining with || gives NULL as soon as one side is NULL, so "0/0" also shows that neither
    // column was left empty.
    EXPECT_EQ(file.value("SELECT CrdID || '/' || OSType FROM svlServers").toString(), "0/0");
}

namespace {

// Two lists, each with a group, a folder, servers, credentials, events, disk rows and bookmarks.
void fillTwoLists(const test::SqliteFile& f)
{
    // Ids are derived from the list number so that a test can name rows directly. List 1 gets
    // group 10, folder 11, server 101 in the group and 102 in the folder; list 2 gets 20, 21, 201
    // and 202.
    for (int lst = 1; lst <= 2; ++lst) {
        f.exec("INSERT INTO svlSrvLists (LstID, ListName) VALUES (?, ?)", {lst, QString("List %1").arg(lst)});
        const int grp = lst * 10, folder = lst * 10 + 1;
        f.exec("INSERT INTO svlSrvGroups (LstID, GrpID, GroupName) VALUES (?, ?, 'G')", {lst, grp});
        // The folder is a row of the same table as the group, tied to it through ParId.
        f.exec("INSERT INTO svlSrvGroups (LstID, GrpID, GroupName, IsFolder, ParId) VALUES (?, ?, 'F', 1, ?)",
               {lst, folder, grp});
        f.exec("INSERT INTO svlCredentials (LstID, Description) VALUES (?, 'C')", {lst});
        int srv = lst * 100;
        for (int g : {grp, folder}) {
            ++srv;
            f.exec("INSERT INTO svlServers (LstID, SrvID, GrpID, ServerName) VALUES (?, ?, ?, 'S')",
                   {lst, srv, g});
            f.exec(
                "INSERT INTO svlEventLogs (LstID, SrvID, EventLog, Type, RecordNr) VALUES (?, ?, 'System', "
                "'Error', 1)",
                {lst, srv});
            f.exec(
                "INSERT INTO SrvDiskInfo (LstID, SrvID, Type, Drive, AVGHour) VALUES (?, ?, 'OK', 'C:', 24)",
                {lst, srv});
            f.exec("INSERT INTO svlSrvBooks (LstID, SrvID, EventLog, LastRecord) VALUES (?, ?, 'System', 1)",
                   {lst, srv});
        }
    }
}

} // namespace

TEST_F(NewDatabase, DeletingAListCascadesToEverythingOfThatListOnly)
{
    fillTwoLists(file);
    // Only the list's own row is deleted here; the rows of the six tables below must go through
    // the triggers.
    file.exec("DELETE FROM svlSrvLists WHERE LstID = 1");
    for (const char* table :
         {"svlSrvGroups", "svlServers", "svlCredentials", "svlEventLogs", "SrvDiskInfo", "svlSrvBooks"}) {
        EXPECT_EQ(file.value(QString("SELECT COUNT(*) FROM %1 WHERE LstID = 1").arg(table)).toInt(), 0)
            << table;
        // The second list's rows must survive, otherwise a trigger that emptied whole tables would
        // pass the check above.
        EXPECT_GT(file.value(QString("SELECT COUNT(*) FROM %1 WHERE LstID = 2").arg(table)).toInt(), 0)
            << table;
    }
}

TEST_F(NewDatabase, DeletingAServerOrAFolderRemovesOnlyItsOwnRows)
{
    fillTwoLists(file);
    // Server 101 sits in group 10; its neighbour 102 in folder 11 of the same list must keep its
    // rows.
    file.exec("DELETE FROM svlServers WHERE SrvID = 101");
    EXPECT_EQ(file.column("SELECT SrvID FROM svlEventLogs ORDER BY SrvID"),
              QStringList({"102", "201", "202"}));
    EXPECT_EQ(file.column("SELECT SrvID FROM SrvDiskInfo ORDER BY SrvID"),
              QStringList({"102", "201", "202"}));
    EXPECT_EQ(file.column("SELECT SrvID FROM svlSrvBooks ORDER BY SrvID"),
              QStringList({"102", "201", "202"}));
    // A folder's row takes only the servers filed directly under it.
    file.exec("DELETE FROM svlSrvGroups WHERE GrpID = 21");
    // Folder 21 held server 202, which goes with it, while 201 stays because it is filed under the
    // parent group 20. Server 101 is missing from the earlier delete.
    EXPECT_EQ(file.column("SELECT SrvID FROM svlServers ORDER BY SrvID"), QStringList({"102", "201"}));
}
