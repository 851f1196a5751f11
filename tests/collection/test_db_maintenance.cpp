// Deleting and consolidating old events on a real internal database: the cut-off of each period,
// what is removed or folded and what stays, the texts and pauses the wizard shows, VACUUM, Cancel
// between batches, and the same work run as a task on a worker.

#include "DBMaintenance.h"
#include "DBMaintenanceTask.h"
#include "DBSchema.h"
#include "RetrievalStore.h"
#include "TestEvents.h"
#include "TestSupport.h"
#include "svlText.h"
#include "test_db_support.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace svl;
using test::TestEvent;

namespace {

// The current time is fixed and passed in, so the cut-off dates do not depend on the day the tests
// run. For the period of 7 days it lies at noon on 3 May 2024.
const QDateTime kNow(QDate(2024, 5, 10), QTime(12, 0));

QString iso(const QDateTime& dt)
{
    return DateTimeToIsoText(dt);
}

// Records everything a routine shows, in order.
struct Shown {
    QStringList statuses;
    QStringList results;
    QList<int> pauses;
    QList<int> bars;
    // The functions returned here write into this object, so it has to outlive the progress object
    // and must not be moved meanwhile.
    TMaintenanceProgress sink()
    {
        TMaintenanceProgress p;
        // Positions are stored as percentages, so the tests need not know the maximum in use. A
        // maximum of 0 counts as 0 percent and avoids a division by zero.
        p.bar = [this](int pos, int max) { bars << (max > 0 ? pos * 100 / max : 0); };
        p.status = [this](const QString& t) { statuses << t; };
        p.result = [this](const QString& t) { results << t; };
        // The pause is noted and not waited for, which keeps the tests fast and lets them check
        // its length.
        p.pause = [this](int ms) { pauses << ms; };
        return p;
    }
};

class Maintenance : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(file.isOpen()) << file.error().toStdString();
        file.script(SQLiteCreateScript());
    }
    // With an id of 0 the event keeps the one it was given. Otherwise the row with the greatest
    // EvlID is renumbered, which relies on the event just inserted being that row; the tests
    // therefore add their ids in ascending order.
    void add(int id, const QDateTime& dt, const QString& message = QStringLiteral("m"), int recordNr = 1)
    {
        TestEvent e;
        e.dt = iso(dt);
        e.message = message;
        e.recordNr = recordNr;
        test::insertEvent(file.db(), e);
        if (id > 0)
            file.exec("UPDATE svlEventLogs SET EvlID = ? WHERE EvlID = (SELECT MAX(EvlID) FROM svlEventLogs)", {id});
    }
    // The columns are joined into one text per row for easy comparison. In SQLite a NULL in any of
    // them makes the whole text NULL.
    QStringList rows(const QString& sql = QStringLiteral("SELECT EvlID || '|' || DT || '|' || Occurred || '|' || "
                                                          "RecordNr || '|' || Message FROM svlEventLogs ORDER BY EvlID")) const
    {
        return file.column(sql);
    }

    // The folder is declared before the file because the file's path is taken from it. Destruction
    // runs the other way round, so the database is closed before its folder is removed.
    QTemporaryDir dir;
    test::SqliteFile file{dir.filePath("SVLDB")};
};

} // namespace

TEST(MaintenanceCutoff, EachPeriodFromNow)
{
    struct Case {
        int period;
        QDateTime now;
        QDateTime cutoff;
    };
    const QTime t(10, 0);
    // Months are counted by the calendar, and a day the target month lacks becomes its last day:
    // 31 March less one month is 29 February in 2024 and 28 February in 2023. The time of day
    // stays. An index outside 0 to 5 gives the current time itself.
    const Case cases[] = {
        {0, QDateTime(QDate(2024, 3, 3), t), QDateTime(QDate(2024, 2, 25), t)},
        {1, QDateTime(QDate(2024, 3, 3), t), QDateTime(QDate(2024, 2, 18), t)},
        {2, QDateTime(QDate(2024, 3, 31), t), QDateTime(QDate(2024, 2, 29), t)}, // leap year
        {2, QDateTime(QDate(2023, 3, 31), t), QDateTime(QDate(2023, 2, 28), t)},
        {2, QDateTime(QDate(2024, 1, 15), t), QDateTime(QDate(2023, 12, 15), t)},
        {3, QDateTime(QDate(2024, 5, 31), t), QDateTime(QDate(2024, 2, 29), t)},
        {4, QDateTime(QDate(2024, 8, 31), t), QDateTime(QDate(2024, 2, 29), t)},
        {5, QDateTime(QDate(2024, 2, 29), t), QDateTime(QDate(2023, 2, 28), t)},
        {6, QDateTime(QDate(2024, 2, 29), t), QDateTime(QDate(2024, 2, 29), t)},
        {-1, QDateTime(QDate(2024, 2, 29), t), QDateTime(QDate(2024, 2, 29), t)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MaintenanceCutoffDate(c.period, c.now), c.cutoff)
            << c.period << " " << c.now.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(MaintenancePeriodTexts(),
              QStringList({"7 days", "14 days", "1 month", "3 months", "6 months", "1 year"}));
}

TEST_F(Maintenance, DeleteRemovesTheEventsAtOrBeforeTheCutoffAndKeepsTheRest)
{
    const QDateTime cutoff = MaintenanceCutoffDate(0, kNow);
    // The ids lie far apart, so a deletion that walks through ranges of row ids meets gaps and
    // sparse ranges. Old and new events are mixed on both sides of the gaps.
    add(1, cutoff.addSecs(-1), "old 1");
    add(2, cutoff.addSecs(1), "new 2");
    add(19999, cutoff, "old at the cut-off");
    add(20001, cutoff.addDays(-30), "old 20001");
    add(20002, kNow, "new 20002");
    add(65000, cutoff.addYears(-3), "old 65000");
    add(65001, cutoff.addSecs(60), "new 65001");
    // The newer rows are read before the deletion, so the comparison afterwards shows that none
    // was lost or given another id.
    const QStringList newer = rows("SELECT EvlID || '|' || Message FROM svlEventLogs WHERE Message LIKE 'new%' ORDER BY EvlID");

    Shown shown;
    // The four are the events 1, 19999, 20001 and 65000. Event 19999 lies exactly on the cut-off
    // and is removed too, while event 2, one second later, stays.
    EXPECT_EQ(DeleteOldRecords(file.db(), 0, kNow, shown.sink()), 4);

    EXPECT_EQ(rows("SELECT EvlID || '|' || Message FROM svlEventLogs ORDER BY EvlID"), newer);
    EXPECT_EQ(shown.statuses, QStringList({"Processing ...", "Removing 4 records from database ...",
                                           "Records deleted successfully.", ""}));
    EXPECT_EQ(shown.results, QStringList({"4 records were successfully removed from database."}));
    EXPECT_EQ(shown.pauses, QList<int>({500, 500, 500}));
    EXPECT_EQ(shown.bars.first(), 10);
    EXPECT_EQ(shown.bars.last(), 0);
    EXPECT_TRUE(shown.bars.contains(100));
}

TEST_F(Maintenance, ManyOldEventsAmongNewOnesGoInSeveralBatches)
{
    // Old and new events alternate, as logs of many servers collected together do.
    test::insertAlternatingEvents(file.db(), 120000, iso(kNow.addYears(-2)), iso(kNow));
    Shown shown;
    EXPECT_EQ(DeleteOldRecords(file.db(), 0, kNow, shown.sink()), 60000);
    EXPECT_EQ(file.count("svlEventLogs"), 60000);
    // The old events have the odd row ids and the new ones the even ids, so this asks whether any
    // old event is left.
    EXPECT_EQ(file.value("SELECT COUNT(*) FROM svlEventLogs WHERE EvlID % 2 = 1").toInt(), 0);
    // A bar above 40 appears once deleting has begun. One of them is not counted as a batch, so at
    // least three such bars are needed to pass the check for more than one.
    const int batches = int(std::count_if(shown.bars.begin(), shown.bars.end(), [](int b) { return b > 40; })) - 1;
    EXPECT_GT(batches, 1);
}

TEST_F(Maintenance, DeleteWithoutOldEventsSaysSoAndStillVacuums)
{
    // Free pages left by a dropped table: VACUUM is what gives them back.
    file.exec("CREATE TABLE scratch (x TEXT)");
    for (int i = 0; i < 200; ++i)
        file.exec("INSERT INTO scratch VALUES (?)", {QString(2000, QChar('x'))});
    file.exec("DROP TABLE scratch");
    // Without free pages at this point the check for 0 at the end would prove nothing. The 200
    // rows of 2000 characters are ample to leave some.
    ASSERT_GT(file.value("PRAGMA freelist_count").toInt(), 0);
    add(0, kNow.addDays(-1));

    Shown shown;
    EXPECT_EQ(DeleteOldRecords(file.db(), 0, kNow, shown.sink()), 0);

    EXPECT_EQ(file.count("svlEventLogs"), 1);
    EXPECT_EQ(shown.results, QStringList({"There are no records to remove."}));
    EXPECT_EQ(shown.statuses, QStringList({"Processing ...", ""}));
    EXPECT_EQ(file.value("PRAGMA freelist_count").toInt(), 0);
}

TEST_F(Maintenance, SilentDeleteShowsNothingAndReportsTheCount)
{
    add(0, kNow.addYears(-2));
    add(0, kNow.addDays(-1));
    // No progress object is given, so the routine must do without any of its functions. Period 5
    // is one year: the event of two years ago goes and yesterday's stays.
    EXPECT_EQ(DeleteOldRecords(file.db(), 5, kNow), 1);
    EXPECT_EQ(file.count("svlEventLogs"), 1);
}

TEST_F(Maintenance, CancelStopsBetweenBatchesWithWholeBatchesRemoved)
{
    test::insertAlternatingEvents(file.db(), 120000, iso(kNow.addYears(-2)), iso(kNow));
    Shown shown;
    TMaintenanceProgress p = shown.sink();
    // Cancel once the first batch has been deleted (its bar moved past 40).
    p.canceled = [&] { return !shown.bars.isEmpty() && shown.bars.last() > 40; };

    const int removed = DeleteOldRecords(file.db(), 0, kNow, p);

    // Both limits matter: more than 0 means that the first batch was kept after the cancel, and
    // less than 60000 that the work really stopped early.
    EXPECT_GT(removed, 0);
    EXPECT_LT(removed, 60000);
    EXPECT_EQ(file.count("svlEventLogs"), 120000 - removed);
    // What went is the old events of whole leading ranges of row ids.
    EXPECT_EQ(file.value("SELECT MIN(EvlID) FROM svlEventLogs WHERE EvlID % 2 = 1").toInt(), 2 * removed + 1);
    EXPECT_EQ(shown.results, QStringList({QStringLiteral("%1 records were successfully removed from database.").arg(removed)}));
}

TEST_F(Maintenance, ConsolidationFoldsEqualOldEventsAndLeavesNewerOnesAlone)
{
    struct Case {
        const char* name;
        // Old events beside the ten equal ones: each a different group.
        QList<TestEvent> others;
        // A row folded earlier stands for several events, so its count has to be added and not
        // taken as one. With 5 here the group comes to 9 + 5 = 14.
        int occurredOfOne; // Occurred of one of the ten (an earlier consolidation's row)
        const char* result;
        int rowsAfter;
        int groupOccurred;
    };
    TestEvent otherServer;
    otherServer.server = "SRV2";
    TestEvent otherMessage;
    otherMessage.message = "it's another";
    const Case cases[] = {
        {"ten equal", {}, 1, "10 records have been successfully consolidated into 1 records.", 1, 10},
        {"with others and an earlier fold", {otherServer, otherMessage}, 5,
         "12 records have been successfully consolidated into 3 records.", 3, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases use the same database, so the rows of the first are cleared away.
        file.exec("DELETE FROM svlEventLogs");
        const QDateTime base = MaintenanceCutoffDate(kConsolidationPeriod, kNow).addDays(-20);
        for (int i = 0; i < 10; ++i) {
            TestEvent e;
            // Even steps go forward and odd ones back, so the dates do not follow the order of
            // insertion. The latest is step 8, at base plus 8 hours, and this is the date the
            // folded row must carry.
            e.dt = iso(base.addSecs(i * 3600 * (i % 2 ? -1 : 1)));
            // The formula yields each number from 100 to 109 once, in mixed order. The highest,
            // 109, falls on step 7, which is not the latest event: the folded row takes its date
            // and its record number from different rows.
            e.recordNr = 100 + (i * 7) % 10;
            e.occurred = i == 4 ? c.occurredOfOne : 1;
            // The quotes and the characters outside ASCII would show a message pasted into the SQL
            // text or converted wrongly on the way.
            e.message = "Disk 'C:' is full — Größe";
            test::insertEvent(file.db(), e);
        }
        for (TestEvent e : c.others) {
            e.dt = iso(base);
            test::insertEvent(file.db(), e);
        }
        // Newer equal events are not folded.
        for (int i = 0; i < 2; ++i) {
            TestEvent e;
            e.dt = iso(kNow.addDays(-i));
            e.message = "Disk 'C:' is full — Größe";
            test::insertEvent(file.db(), e);
        }
        // The newer rows are read before the run and compared afterwards. They have the same
        // message as the old group, so their age alone keeps them out of it.
        const QStringList newer = rows(QStringLiteral(
            "SELECT DT || '|' || Occurred || '|' || RecordNr FROM svlEventLogs WHERE DT > '%1' ORDER BY DT")
                                           .arg(iso(MaintenanceCutoffDate(kConsolidationPeriod, kNow))));

        Shown shown;
        const TConsolidation r = ConsolidateOldRecords(file.db(), kConsolidationPeriod, kNow, shown.sink());

        EXPECT_EQ(shown.results, QStringList({c.result}));
        EXPECT_EQ(r.after, c.rowsAfter);
        EXPECT_EQ(file.value(QStringLiteral("SELECT Occurred || '|' || DT || '|' || RecordNr FROM svlEventLogs "
                                            "WHERE Message LIKE 'Disk%' AND DT <= '%1'")
                                 .arg(iso(MaintenanceCutoffDate(kConsolidationPeriod, kNow))))
                      .toString(),
                  QStringLiteral("%1|%2|109").arg(c.groupOccurred).arg(iso(base.addSecs(8 * 3600))));
        EXPECT_EQ(rows(QStringLiteral("SELECT DT || '|' || Occurred || '|' || RecordNr FROM svlEventLogs WHERE DT "
                                      "> '%1' ORDER BY DT")
                           .arg(iso(MaintenanceCutoffDate(kConsolidationPeriod, kNow)))),
                  newer);
        EXPECT_EQ(shown.statuses,
                  QStringList({"Processing ...", QStringLiteral("Consolidating %1 records of database ...")
                                                     .arg(10 + c.others.size()),
                               "Records consolidated successfully.", ""}));
        EXPECT_EQ(shown.pauses, QList<int>({500, 500, 500, 500}));
        // No temporary table may be left on the connection. The next case consolidates over the
        // same connection and would find it there.
        EXPECT_EQ(file.value("SELECT COUNT(*) FROM sqlite_temp_master").toInt(), 0);
    }
}

TEST_F(Maintenance, ConsolidationWithACutoffBeforeEveryEventChangesNothing)
{
    // The two events have the same text and would be folded if the cut-off were ignored.
    add(0, kNow.addDays(-2), "x");
    add(0, kNow.addDays(-1), "x");
    const QStringList before = rows();
    Shown shown;
    const TConsolidation r = ConsolidateOldRecords(file.db(), kConsolidationPeriod, kNow, shown.sink());
    EXPECT_EQ(r.before, 0);
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(shown.results, QStringList({"There are no records to consolidate."}));
}

TEST_F(Maintenance, AFailingConsolidationLeavesEveryOldEventAsItWas)
{
    for (int i = 0; i < 3; ++i)
        add(0, kNow.addYears(-1).addDays(i), "same");
    // The rows are compared with their ids, so old events removed and written again under new ids
    // would be noticed as well.
    const QStringList before = rows();
    // The insert of the folded rows is refused: the deletion before it must be undone.
    file.exec("CREATE TRIGGER refuse BEFORE INSERT ON svlEventLogs BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(ConsolidateOldRecords(file.db(), kConsolidationPeriod, kNow), SqlError);
    EXPECT_EQ(rows(), before);
}

TEST_F(Maintenance, AServerRemovedByAnotherProgramDuringAConsolidationKeepsNoRow)
{
    // Another program removes server 2 (its delete trigger takes the server's rows) and holds its
    // write transaction while old events are consolidated. What the consolidation read before
    // the removal was committed can never be written: it fails whole, and no folded row of server 2
    // comes back; server 1's rows stay as they were.
    file.exec("INSERT INTO [svlSrvGroups] ([LstID], [GrpID], [GroupName]) VALUES (1, 1, 'G')");
    for (const int srv : {1, 2}) {
        file.exec("INSERT INTO [svlServers] ([LstID], [SrvID], [GrpID], [ServerName]) VALUES (1, ?, 1, 'S')",
                  {srv});
        for (int i = 0; i < 3; ++i) {
            TestEvent e;
            e.srv = srv;
            e.dt = iso(kNow.addYears(-1).addDays(i));
            e.message = "same";
            test::insertEvent(file.db(), e);
        }
    }
    const QStringList before =
        rows(QStringLiteral("SELECT SrvID || '|' || Occurred FROM svlEventLogs WHERE SrvID = 1"));
    test::SqliteFile other(dir.filePath("SVLDB"));
    ASSERT_TRUE(other.isOpen());
    // IMMEDIATE takes the write lock at once instead of at the first change. Until the COMMIT
    // below, other connections can read the state before the removal but cannot write.
    other.exec("BEGIN IMMEDIATE");
    other.exec("DELETE FROM [svlServers] WHERE [SrvID] = 2");

    std::atomic<bool> waiting{false};
    std::atomic<bool> ended{false};
    QString error;
    std::thread consolidation([&] {
        WorkerConnection c(QString::fromLatin1(kProtocolSQLite), dir.filePath("SVLDB"));
        // The callback is a signal to the test: it is called when the consolidation has met the
        // lock held by the other connection.
        const StoppableBusyWait busy(c.database(), [&waiting] {
            waiting.store(true);
            return false;
        });
        // The error is caught inside the thread, as an exception leaving it would end the process.
        // The text is read after the join, so it needs no lock.
        try {
            ConsolidateOldRecords(c.database(), kConsolidationPeriod, kNow);
        } catch (const SqlError& e) {
            error = e.text();
        }
        ended.store(true);
    });
    // It either fails at once or waits for the other program's lock.
    EXPECT_TRUE(QTest::qWaitFor([&] { return waiting.load() || ended.load(); }, 30000));
    // The commit waits until the consolidation has met the lock or has ended. An earlier commit
    // could let it begin after the removal, and the conflict this test is about would not arise.
    other.exec("COMMIT");
    consolidation.join();

    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(file.value("SELECT COUNT(*) FROM svlEventLogs WHERE SrvID = 2").toInt(), 0);
    // The rows of server 1 from before are compared with the whole table. This shows both that
    // they were not folded and that nothing of server 2 is left beside them.
    EXPECT_EQ(rows(QStringLiteral("SELECT SrvID || '|' || Occurred FROM svlEventLogs")), before);
}

TEST_F(Maintenance, TheTaskRunsBothOnAWorkerAndReportsInOrderOnTheOwnersThread)
{
    add(0, kNow.addYears(-2), "very old");
    // These four are past the cut-off for consolidation but less than a year old, so the deletion
    // leaves them and the folding takes them. The two steps thus have separate rows to work on.
    for (int i = 0; i < 4; ++i)
        add(0, MaintenanceCutoffDate(kConsolidationPeriod, kNow).addDays(-1 - i), "same");
    add(0, kNow, "new");

    TDBMaintenancePlan plan;
    plan.deleteOld = true;
    plan.periodIndex = 5; // older than one year
    plan.consolidate = true;
    plan.database = {QString::fromLatin1(kProtocolSQLite), dir.filePath("SVLDB")};
    plan.now = kNow;
    TaskRunner runner;
    auto* task = static_cast<TDBMaintenanceTask*>(runner.start(std::make_unique<TDBMaintenanceTask>(plan)));
    QStringList seen;
    Qt::HANDLE receiver = nullptr;
    // The runner serves as the context object, so the lambda runs in the runner's thread although
    // the work is done on a worker. The thread id noted here is compared with the test's own
    // below.
    QObject::connect(task, &TDBMaintenanceTask::resultLine, &runner, [&](const QString& line) {
        seen << line;
        receiver = QThread::currentThreadId();
    });
    TDBMaintenanceOutcome outcome;
    // The outcome is copied while the end is being reported, so the checks below do not need the
    // task any more.
    QObject::connect(task, &Task::ended, &runner, [&] { outcome = task->outcome(); });
    QSignalSpy ended(task, &Task::ended);
    // The wait runs the event loop, and without it the signals queued by the worker would not be
    // delivered.
    ASSERT_TRUE(ended.wait(30000));
    EXPECT_TRUE(ended.at(0).at(0).toBool());
    EXPECT_EQ(seen, QStringList({"1 records were successfully removed from database.",
                                 "4 records have been successfully consolidated into 1 records."}));
    EXPECT_EQ(receiver, QThread::currentThreadId());
    EXPECT_EQ(outcome.removed, 1);
    EXPECT_EQ(outcome.consolidation.after, 1);
    EXPECT_EQ(rows("SELECT Message || '|' || Occurred FROM svlEventLogs ORDER BY Message"),
              QStringList({"new|1", "same|4"}));
}

TEST_F(Maintenance, TheTaskReportsAFailureWithTheDriversText)
{
    add(0, kNow.addYears(-2));
    // The trigger makes the deletion fail with a known text, which must arrive unchanged within
    // the task's error text.
    file.exec("CREATE TRIGGER refuse BEFORE DELETE ON svlEventLogs BEGIN SELECT RAISE(ABORT, 'locked for a test'); END");
    TDBMaintenancePlan plan;
    plan.deleteOld = true;
    plan.periodIndex = 0;
    plan.database = {QString::fromLatin1(kProtocolSQLite), dir.filePath("SVLDB")};
    plan.now = kNow;
    TaskRunner runner;
    Task* task = runner.start(std::make_unique<TDBMaintenanceTask>(plan));
    QString error;
    QObject::connect(task, &Task::ended, [&] { error = task->errorText(); });
    QSignalSpy ended(task, &Task::ended);
    ASSERT_TRUE(ended.wait(30000));
    // The first argument of the signal tells whether the task succeeded; the reason for a failure
    // has to be read from the task.
    EXPECT_FALSE(ended.at(0).at(0).toBool());
    EXPECT_TRUE(error.contains("locked for a test")) << error.toStdString();
    EXPECT_EQ(file.count("svlEventLogs"), 1);
}
