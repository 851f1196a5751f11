// The report queries run on an SQLite file built by the real schema script: list modes at a
// pinned clock, the type flags, log names with a quote and a blank, saved filters, consolidation
// and the disk rows.

#include "DBSchema.h"
#include "ListModePeriod.h"
#include "ReportQueries.h"
#include "TestEvents.h"
#include "TestSupport.h"
#include "svlText.h"
#include "report_fixture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <set>

using namespace svl;
using namespace svl::test;

namespace {

// A fixed "now" that the tests hand to the queries. Periods are counted back from here, so the
// expected record numbers do not depend on the day of the run.
const QDateTime kNow(QDate(2024, 5, 10), QTime(15, 30, 0));

// Each test gets a new database in its own folder, filled by SetUp with events and disk rows.
// Tests describe a report with allTypes, change what they are about, and run it through load, or
// through records when the record numbers are enough. Event 8 and disk S3 belong to list 2, so
// they turn up in a result only if the list condition is lost.
class ReportQueries : public ::testing::Test {
protected:
    void SetUp() override
    {
        file = reportDatabase(dir.filePath("SVLDB"));
        ASSERT_TRUE(file->isOpen()) << file->error().toStdString();
        // The record number doubles as the name of an event in the expectations, so it must stay
        // unique over the whole set.
        auto ev = [&](int lst, qint64 nr, const QString& log, const QDateTime& dt, const QString& type,
                      const QString& source = "Src", int occurred = 1, const QString& msg = "m") {
            insertEvent(file->db(), {.list = lst,
                                     .log = log,
                                     .type = type,
                                     .dt = DateTimeToIsoText(dt),
                                     .source = source,
                                     .computer = "SRV1",
                                     .message = msg,
                                     .recordNr = nr,
                                     .occurred = occurred});
        };
        // Events 1 to 7 form a ladder of age, so each longer period lets in one more: 15:00 and
        // 12:30 today, ten past midnight, 16:00 yesterday (23 and a half hours ago), 5 May, 20
        // April and 1 March.
        ev(1, 1, "Application", kNow.addSecs(-1800), "Error");
        ev(1, 2, "Application", kNow.addSecs(-3 * 3600), "Warning");
        ev(1, 3, "Application", QDateTime(QDate(2024, 5, 10), QTime(0, 10)), "Information");
        ev(1, 4, "Application", QDateTime(QDate(2024, 5, 9), QTime(16, 0)), "Critical");
        ev(1, 5, "Application", QDateTime(QDate(2024, 5, 5), QTime(12, 0)), "Success Audit", "Noisy");
        ev(1, 6, "Application", QDateTime(QDate(2024, 4, 20), QTime(12, 0)), "Failure Audit");
        ev(1, 7, "Application", QDateTime(QDate(2024, 3, 1), QTime(12, 0)), "Error");
        ev(2, 8, "Application", kNow.addSecs(-600), "Error");
        ev(1, 9, "Windows PowerShell", kNow.addSecs(-600), "Error");
        ev(1, 10, "O'Brien Log", kNow.addSecs(-600), "Error");
        ev(1, 11, "System", kNow.addSecs(-600), "Error");
        // Two events alike except for time, number and count, made for the consolidation test.
        ev(1, 12, "Dup", kNow.addSecs(-900), "Error", "Src", 2, "same");
        ev(1, 13, "Dup", kNow.addSecs(-300), "Error", "Src", 3, "same");
        ev(1, 4294966996LL, "Big", kNow.addSecs(-300), "Error");
        // Adding 2^32 to -306 gives 4294966990, the number the reader has to return.
        ev(1, -306, "Big", kNow.addSecs(-300), "Warning"); // 4294966990 as SQL Server's int column keeps it
        // The value list follows the order of the question marks, so type comes before server
        // although the parameters are the other way round.
        auto dk = [&](int lst, const QString& server, const QString& type) {
            file->exec("INSERT INTO [SrvDiskInfo] ([LstID],[SrvID],[Type],[Server],[Drive],[FreeSpace],[Size],"
                       "[FileSystem],[MarkedDirty],[Link],[Remarks]) VALUES (?,1,?,?,'C:',1.5,10,'NTFS',1,'l','r')",
                       {lst, type, server});
        };
        dk(1, "S1", "Critical");
        dk(1, "S2", "Information");
        dk(2, "S3", "Critical");
    }

    ReportData load(const TWizReportTask& t, const SqlCondition& filter = {})
    {
        ReportData d;
        QString error;
        // A failed load is reported but does not stop the test; the caller then goes on with
        // whatever data was filled in.
        EXPECT_TRUE(LoadReportData(kProtocolSQLite, file->db().databaseName(), t, kNow, filter, &d, &error))
            << error.toStdString();
        return d;
    }
    // A set drops order and repeats, so tests that are about the number of rows use load instead.
    std::set<qint64> records(const TWizReportTask& t, const SqlCondition& filter = {})
    {
        std::set<qint64> out;
        for (const ReportEventRow& r : load(t, filter).events)
            out.insert(r.RecordNr);
        return out;
    }

    // Mode 6 sets no limit in time, so by default only the list and the log names decide.
    static TWizReportTask allTypes(const QString& books, int mode = 6)
    {
        TWizReportTask t;
        t.LstID = 1;
        t.EventBooks = books;
        t.Information = t.Critical = t.Warning = t.Error = t.AuditSuccess = t.AuditFail = true;
        t.ListMode = mode;
        return t;
    }

    QTemporaryDir dir;
    std::unique_ptr<SqliteFile> file;
};

TEST_F(ReportQueries, ListModesAtPinnedClock)
{
    // Mode 2 begins at midnight and takes in event 3, while mode 1 stops short of it. Mode 9 is
    // not one of the known periods and gives the same events as mode 2.
    const std::pair<int, std::set<qint64>> table[] = {
        {0, {1}},          {1, {1, 2}},          {2, {1, 2, 3}},          {3, {1, 2, 3, 4}},
        {4, {1, 2, 3, 4, 5}}, {5, {1, 2, 3, 4, 5, 6}}, {6, {1, 2, 3, 4, 5, 6, 7}}, {9, {1, 2, 3}},
    };
    for (const auto& [mode, expected] : table)
        EXPECT_EQ(records(allTypes("Application", mode)), expected) << "ListMode " << mode;
}

TEST_F(ReportQueries, TypeFlags)
{
    TWizReportTask t = allTypes("Application");
    t.Information = t.Critical = t.Warning = t.Error = t.AuditSuccess = t.AuditFail = false;
    // No type chosen means no events, not a report without a type condition.
    EXPECT_TRUE(records(t).empty());
    t.AuditSuccess = true;
    t.Critical = true;
    EXPECT_EQ(records(t), (std::set<qint64>{4, 5}));
}

TEST_F(ReportQueries, LogNamesWithQuoteAndBlankMatchLiterally)
{
    // The list of logs is split at commas, and "_" stands for a blank in a name: "O'Brien_Log"
    // finds "O'Brien Log". The next lines show that enclosing quotes are dropped, that part of a
    // name does not match, and that SQL in a name stays plain text.
    EXPECT_EQ(records(allTypes("Windows_PowerShell,O'Brien_Log")), (std::set<qint64>{9, 10}));
    EXPECT_EQ(records(allTypes("\"System\"")), (std::set<qint64>{11}));
    EXPECT_TRUE(records(allTypes("O'Brien")).empty());
    EXPECT_TRUE(records(allTypes("x') OR ('1'='1")).empty());
}

TEST_F(ReportQueries, SavedFilterConditionOnlyWhenApplied)
{
    // The "!" negates the condition, so it keeps whatever does not come from "Noisy"; event 5 is
    // the one it removes.
    const SqlCondition filter = !SqlCondition("[Source] = ?", {"Noisy"});
    TWizReportTask t = allTypes("Application", 4);
    // The condition is handed over but ApplyFilters is off, so event 5 stays.
    EXPECT_EQ(records(t, filter), (std::set<qint64>{1, 2, 3, 4, 5}));
    t.ApplyFilters = true;
    EXPECT_EQ(records(t, filter), (std::set<qint64>{1, 2, 3, 4}));
    EXPECT_EQ(records(t), (std::set<qint64>{1, 2, 3, 4, 5})); // no saved filter yet
}

TEST_F(ReportQueries, ConsolidatedSumsAndLatest)
{
    TWizReportTask t = allTypes("Dup");
    EXPECT_EQ(load(t).events.size(), 2);
    t.Consolidated = true;
    const ReportData d = load(t);
    ASSERT_EQ(d.events.size(), 1);
    // The counts are added, 2 + 3 = 5, while number and time come from the later event, 13.
    EXPECT_EQ(d.events[0].Occurred, 5);
    EXPECT_EQ(d.events[0].RecordNr, 13);
    EXPECT_EQ(d.events[0].DT, WallSecs(kNow.addSecs(-300)));
    EXPECT_EQ(d.events[0].Message, "same");
}

TEST_F(ReportQueries, RecordNumbersAreUnsigned32Bit)
{
    // The negative number in the table comes back as 4294966990, next to the large one that was
    // stored as it is.
    EXPECT_EQ(records(allTypes("Big")), (std::set<qint64>{4294966990LL, 4294966996LL}));
}

TEST_F(ReportQueries, RowValuesInOneForm)
{
    const ReportData d = load(allTypes("System"));
    ASSERT_EQ(d.events.size(), 1);
    const ReportEventRow& r = d.events[0];
    EXPECT_EQ(r.EventLog, "System");
    EXPECT_EQ(r.DT, WallSecs(kNow.addSecs(-600)));
    EXPECT_EQ(r.Computer, "SRV1");
    // SetUp gives no domain, so this value comes from the defaults of the test events.
    EXPECT_EQ(r.Domain, "CORP");
    EXPECT_EQ(r.Occurred, 1);
    EXPECT_TRUE(d.disks.isEmpty());
}

TEST_F(ReportQueries, DiskRowsOnlyWithThePseudoLog)
{
    TWizReportTask t = allTypes("Application,srvDiskInfo");
    // Of the two disks in list 1, S2 has the type Information and drops out, so the type flags
    // hold for disk rows too. The pseudo log is found although its first letter is in the other
    // case.
    t.Information = false;
    const ReportData d = load(t);
    ASSERT_EQ(d.disks.size(), 1);
    EXPECT_EQ(d.disks[0].Server, "S1");
    EXPECT_DOUBLE_EQ(d.disks[0].FreeSpace, 1.5);
    EXPECT_TRUE(d.disks[0].MarkedDirty);
    // On its own the pseudo log brings disk rows and no events.
    EXPECT_TRUE(load(allTypes("SrvDiskInfo")).events.isEmpty());
    EXPECT_EQ(load(allTypes("SrvDiskInfo")).disks.size(), 2);
}

TEST(ReportQueryTexts, StatementsBindEveryValue)
{
    TWizReportTask t;
    t.LstID = 3;
    t.EventBooks = "O'Brien_Log";
    t.ListMode = 2;
    const ReportStatement s = BuildReportEventsQuery(t, kNow);
    EXPECT_FALSE(s.sql.contains("O'Brien"));
    EXPECT_FALSE(s.sql.contains("2024"));
    EXPECT_TRUE(s.values.contains(QVariant("O'Brien Log")));
    // Mode 2 starts at midnight of the pinned day, and that moment is bound as ISO text.
    EXPECT_TRUE(s.values.contains(QVariant("2024-05-10T00:00:00")));
    // One value each for the list, the log and the start of the period, and six more that are
    // bound even though no type flag is set.
    EXPECT_EQ(s.values.size(), 1 + 1 + 1 + 6);
    const ReportStatement disk = BuildReportDiskQuery(t);
    // Without the pseudo log the statement can still be run, but its condition is never true, so
    // it returns no rows.
    EXPECT_TRUE(disk.sql.endsWith("WHERE 1 = 0"));
}

TEST(ReportQueryTexts, HeaderWordsAndPeriods)
{
    TWizReportTask t;
    EXPECT_EQ(SelectedEventTypesText(t), "");
    t.Information = t.Critical = t.Warning = t.Error = t.AuditSuccess = t.AuditFail = true;
    // The words come in a fixed order that differs from the order in which the flags are set
    // above.
    EXPECT_EQ(SelectedEventTypesText(t), "Information,Warning,Error,Critical,Audit Success,Audit Failure");
    EXPECT_EQ(ListModeCaption(0), "Last Hour Events");
    EXPECT_EQ(ListModeCaption(6), "View All Events");
    // A mode without a caption gives an empty text, not an error.
    EXPECT_EQ(ListModeCaption(7), "");
}

} // namespace
