/*
 * Tests the event log reader against a simulated network rather than a live Windows machine. The
 * fixture builds that network from a JSON text, installs it for the process, and swaps in an empty
 * one afterwards. Tests then point a reader at a host and log and compare positions, record
 * numbers, error codes and record fields. Several tests change the log behind the open reader, by
 * appending, clearing or injecting a failure, to see that no wrong record comes back. The last two
 * cover change notifications, which arrive only while the main thread processes events.
 */
#include "NTEventLog.h"
#include "SimulatedNetwork.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace svl;
namespace pf = svl::platform;

namespace {

// SRV1's Application log holds records 1001..1005; its System log is empty.
const char* kNetwork = R"({
  "local": {"name": "ADMIN-WS01", "domain": "corp.lan", "user": "CORP\\svladmin",
            "sids": {"S-1-5-21-7-1104": "CORP\\jdoe"}},
  "users": [{"sid": "S-1-5-21-7-2001", "account": "OTHER\\ghost", "unresolvable": true}],
  "sources": {"Cat": {"categoryFile": "C:\\m\\cats.dll", "messageFile": "C:\\m\\cats.dll"}},
  "hosts": [
    {"name": "SRV1", "drives": {"C": "@ROOT@"},
     "logs": [
       {"name": "Application", "sources": ["Cat"], "records": [
         {"number": 1001, "eventId": 1, "type": 4, "source": "Plain", "written": 1269737999, "strings": ["a"]},
         {"eventId": 2, "type": 64, "source": "Plain", "sid": "S-1-5-21-7-1104", "strings": ["x", "y"]},
         {"eventId": 3, "type": 1, "source": "Plain", "sid": "S-1-5-21-7-2001"},
         {"eventId": 7, "type": 2, "category": 7, "source": "Plain"},
         {"eventId": 1, "type": 8, "category": 3, "source": "Cat", "strings": ["z"]}
       ]},
       {"name": "System"}
     ]},
    {"name": "OFF", "online": false, "logs": ["Application"]},
    {"name": "ADMIN-WS01", "drives": {"C": "@ROOT@"}, "logs": [{"name": "Application", "sources": ["Cat"]}]}
  ]
})";

class Reader : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The network maps drive C of SRV1 and ADMIN-WS01 to the temporary directory, so this file
        // is what C:\m\cats.dll resolves to on both.
        QFile f(dir.path() + "/m/cats.dll");
        QDir().mkpath(dir.path() + "/m");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One file serves as message and category file of the source Cat. Record 1005 has event 1
        // and category 3, so its description comes from the first entry and its category text from
        // the second.
        f.write("MessageId=1\nCategorised %1\n.\nMessageId=3\nLogon\n.\n");
        f.close();
        QString error;
        net = pf::SimulatedNetwork::fromJson(QString(kNetwork).replace("@ROOT@", dir.path()).toUtf8(),
                                             dir.path(), QString(), &error);
        ASSERT_TRUE(net) << error.toStdString();
        pf::installNetwork(net);
        // Lifecycle asserts an empty journal, so whatever setting up recorded has to go first.
        net->clearJournal();
    }
    void TearDown() override { pf::installNetwork(pf::SimulatedNetwork::empty()); }

    // The source must be set before Open: Lifecycle shows that activating a reader without one
    // does nothing.
    void open(TNTEventLog& r, const QString& log = "Application", const QString& server = "SRV1")
    {
        r.SetServer(server);
        r.SetLog(log);
        r.SetSource(log);
        r.Open();
    }

    test::TempHome home;
    QTemporaryDir dir;
    std::shared_ptr<pf::SimulatedNetwork> net;
};

TEST_F(Reader, PositionsAndNumbers)
{
    TNTEventLog r;
    open(r);
    ASSERT_TRUE(r.Active());
    EXPECT_EQ(r.RecordCount(), 5u);
    EXPECT_EQ(r.OldestRecordNumber(), 1001u);

    ASSERT_TRUE(r.First());
    EXPECT_EQ(r.Record().RecordNumber(), 1005u);
    EXPECT_FALSE(r.Eof());
    // Positions count from the oldest record whatever the read mode: 0 gives 1001 and 4 gives
    // 1005, although First has just returned 1005 in the default mode.
    for (int n = 0; n < 5; ++n) {
        ASSERT_TRUE(r.ReadRecordAt(n));
        EXPECT_EQ(r.Record().RecordNumber(), 1001u + n);
    }
    ASSERT_TRUE(r.ReadRecordNumber(1003));
    EXPECT_EQ(r.Record().EventId(), 3u);

    r.SetReadMode(rmForward); // reopens on the same log
    ASSERT_TRUE(r.Active());
    ASSERT_TRUE(r.First());
    EXPECT_EQ(r.Record().RecordNumber(), 1001u);
}

TEST_F(Reader, FailedReadsHandOutNoRecord)
{
    TNTEventLog r;
    open(r);
    struct Case {
        std::uint32_t number;
        std::uint32_t error;
    };
    // The log holds 1001 to 1005. One past the newest, 1006, reports end of file (38), while 1000,
    // 5 and the largest number report an invalid parameter (87).
    const Case cases[] = {{1006, 38}, {1000, 87}, {5, 87}, {0xFFFFFFFFu, 87}};
    for (const auto& c : cases) {
        // A good read comes first in each round, so that an empty record afterwards proves the
        // failed read cleared it.
        ASSERT_TRUE(r.ReadRecordNumber(1004));
        EXPECT_FALSE(r.ReadRecordNumber(c.number)) << c.number;
        EXPECT_EQ(r.LastReadError(), c.error) << c.number;
        EXPECT_TRUE(r.Record().IsEmpty()) << c.number;
        EXPECT_EQ(r.Record().RecordNumber(), 0u);
        EXPECT_TRUE(r.Eof());
    }

    // An injected failure (the host went away) is a failed read too, never the last record again.
    // A reader that reads ahead meets a failure of the log's reads at its next call to the log,
    // so this is tried one record per call.
    r.SetReadAheadBytes(0);
    ASSERT_TRUE(r.ReadRecordNumber(1004));
    // The injected failure hits one read. Asking for 1003 again then succeeds, and the success
    // also resets the last error to 0.
    net->failReads("SRV1", "Application", 1722);
    EXPECT_FALSE(r.ReadRecordNumber(1003));
    EXPECT_EQ(r.LastReadError(), 1722u);
    EXPECT_TRUE(r.Record().IsEmpty());
    EXPECT_EQ(r.Record().SourceName(), "");
    EXPECT_TRUE(r.ReadRecordNumber(1003));
    EXPECT_EQ(r.LastReadError(), 0u);

    // Someone else clears the log between two reads.
    net->clearLog("SRV1", "Application");
    // 1503 is the Windows code for a log file that changed between reads. It differs from the 87
    // of a number that is merely out of range.
    EXPECT_FALSE(r.ReadRecordNumber(1002));
    EXPECT_EQ(r.LastReadError(), 1503u);
    EXPECT_TRUE(r.Eof());
}

TEST_F(Reader, OverwrittenRecordsAreNotReplacedByOthers)
{
    TNTEventLog r;
    open(r);
    ASSERT_TRUE(r.First());
    const std::uint32_t newest = r.Record().RecordNumber();
    // The log fills up while a job is under way: its oldest records are overwritten.
    net->setCapacity("SRV1", "Application", 5);
    // With room for five, the new records 1006 and 1007 push out 1001 and 1002, which leaves 1003
    // as the oldest.
    net->appendRecords("SRV1", "Application", 2);
    EXPECT_EQ(r.OldestRecordNumber(), 1003u);
    // The number was taken before the log moved on: 1005 - 1 = 1004, whose event ID is 7. Reading
    // by number must still find it, though its position has shifted from 3 to 1.
    ASSERT_TRUE(r.ReadRecordNumber(newest - 1));
    EXPECT_EQ(r.Record().RecordNumber(), newest - 1);
    EXPECT_EQ(r.Record().EventId(), 7u);
    EXPECT_FALSE(r.ReadRecordNumber(1002));
    EXPECT_EQ(r.LastReadError(), 87u);
}

TEST_F(Reader, NumbersWrapAfterTheLargest)
{
    // The four records get the numbers 0xFFFFFFFE, 0xFFFFFFFF, 0 and 1, so the newest has a
    // smaller number than the oldest.
    net->setNextRecordNumber("SRV1", "System", 0xFFFFFFFEu);
    net->appendRecords("SRV1", "System", 4);
    TNTEventLog r;
    open(r, "System");
    ASSERT_EQ(r.RecordCount(), 4u);
    ASSERT_TRUE(r.First());
    std::uint32_t number = r.Record().RecordNumber();
    QList<std::uint32_t> seen;
    // Unsigned arithmetic carries the walk across the wrap: after 1 and 0, decrementing gives
    // 0xFFFFFFFF. The loop ends when 0xFFFFFFFD, one below the oldest, cannot be read.
    do {
        seen.append(r.Record().RecordNumber());
    } while (r.ReadRecordNumber(--number));
    EXPECT_EQ(seen, QList<std::uint32_t>({1u, 0u, 0xFFFFFFFFu, 0xFFFFFFFEu})) << seen.size();
    // Position 3 is 0xFFFFFFFE + 3, which wraps to 1.
    ASSERT_TRUE(r.ReadRecordAt(3));
    EXPECT_EQ(r.Record().RecordNumber(), 1u);
    EXPECT_FALSE(r.Eof());
}

TEST_F(Reader, EmptyLogAndUnreachableComputer)
{
    TNTEventLog r;
    open(r, "System");
    ASSERT_TRUE(r.Active());
    // An empty log still opens. A count of 0 alone therefore does not tell it from an unreachable
    // computer; Active and LastReadError do.
    EXPECT_EQ(r.RecordCount(), 0u);
    EXPECT_FALSE(r.First());
    EXPECT_TRUE(r.Record().IsEmpty());
    EXPECT_TRUE(r.Eof());

    TNTEventLog off;
    open(off, "Application", "OFF");
    EXPECT_FALSE(off.Active());
    EXPECT_NE(off.LastReadError(), 0u);
    EXPECT_EQ(off.RecordCount(), 0u);
    EXPECT_FALSE(off.First());
    EXPECT_TRUE(off.Eof());
    EXPECT_FALSE(off.ClearLog());

    TNTEventLog missing;
    open(missing, "NoSuchLog");
    EXPECT_FALSE(missing.Active());
}

TEST_F(Reader, Lifecycle)
{
    TNTEventLog r;
    r.SetServer("SRV1");
    r.SetLog("Application");
    r.UseNewEventLogAPI = true;
    r.SetActive(true); // no source: nothing at all happens
    EXPECT_FALSE(r.Active());
    EXPECT_TRUE(net->journal().isEmpty());

    r.SetSource("Application");
    r.SetActive(true);
    ASSERT_TRUE(r.Active());
    ASSERT_TRUE(r.First());
    EXPECT_FALSE(r.Eof());
    r.SetLog("Application2"); // reopens: the record is gone
    EXPECT_TRUE(r.Record().IsEmpty());
    EXPECT_TRUE(r.Eof());
    r.SetLog("Application");
    // No Open or SetActive call precedes this, so changing the log name must itself have reopened
    // the reader.
    ASSERT_TRUE(r.Active());
    ASSERT_TRUE(r.First());
    r.SetActive(false);
    EXPECT_FALSE(r.Active());
    EXPECT_TRUE(r.Eof());
    EXPECT_FALSE(r.ClearLog());

    r.SetActive(true);
    EXPECT_TRUE(r.ClearLog());
    EXPECT_EQ(r.RecordCount(), 0u);
}

TEST_F(Reader, RecordFields)
{
    TNTEventLog r;
    open(r);
    // The reference is taken before the first read and used throughout, because the reader refills
    // this one record object in place.
    TNTEventLogRecord& rec = r.Record();

    ASSERT_TRUE(r.ReadRecordNumber(1001));
    EXPECT_EQ(rec.EventTypeName(), "Information");
    EXPECT_EQ(rec.SourceName(), "Plain");
    EXPECT_EQ(rec.ComputerName(), "SRV1");
    // The stamp is 00:59:59 UTC, so the expected text needs a local zone one hour ahead at that
    // moment.
    EXPECT_EQ(rec.TimeWritten().toString(Qt::ISODate), "2010-03-28T01:59:59");
    EXPECT_EQ(rec.AccountName(), "N/A"); // no identifier
    EXPECT_EQ(rec.StringCount(), 1);
    // Insertion strings are indexed from 0. This record has just "a" at index 0, and an index
    // outside the list yields an empty string.
    EXPECT_EQ(rec.InsertionString(1), "");
    EXPECT_EQ(rec.InsertionString(-1), "");
    EXPECT_EQ(rec.CategoryText(), "None");

    ASSERT_TRUE(r.ReadRecordNumber(1002));
    // A type value without a name of its own is shown with its number.
    EXPECT_EQ(rec.EventTypeName(), "Unknown 64");
    EXPECT_EQ(rec.AccountName(), "jdoe");
    EXPECT_EQ(rec.InsertionString(1), "y");
    EXPECT_EQ(rec.InsertionString(2), "");

    ASSERT_TRUE(r.ReadRecordNumber(1003));
    EXPECT_EQ(rec.AccountName(), "N/A"); // the local computer cannot resolve it

    ASSERT_TRUE(r.ReadRecordNumber(1004));
    // Called for its effect on the category lookup. Source Plain has no category file registered,
    // so the number in brackets remains even afterwards.
    rec.Description();
    EXPECT_EQ(rec.CategoryText(), "(7)");

    // The category text comes from the file that Description found (the source is registered on
    // the local computer).
    ASSERT_TRUE(r.ReadRecordNumber(1005));
    EXPECT_EQ(rec.CategoryText(), "(3)");
    EXPECT_EQ(rec.Description(), "Categorised z");
    EXPECT_EQ(rec.CategoryText(), "Logon");
}

TEST_F(Reader, ChangeNotificationReachesTheMainThreadUntilClosed)
{
    TNTEventLog r;
    int changes = 0;
    r.OnChange = [&](TNTEventLog* who) {
        EXPECT_EQ(who, &r);
        ++changes;
    };
    open(r);
    ASSERT_TRUE(r.Active());
    net->appendRecords("SRV1", "Application", 1);
    // The handler runs from processEvents, so the test has to keep pumping. The deadline turns a
    // lost notification into a failure, not a hang.
    QDeadlineTimer deadline(5000);
    while (changes == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_GE(changes, 1);

    // A change that arrives right before Close is never delivered to the closed reader.
    changes = 0;
    // No events are processed between the append and Close, so a notification may still be pending
    // when the reader closes. The 300 ms of pumping below would deliver it.
    net->appendRecords("SRV1", "Application", 1);
    r.Close();
    QDeadlineTimer settle(300);
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(changes, 0);

    // A handler may close the reader it is told about.
    r.OnChange = [&](TNTEventLog* who) {
        ++changes;
        who->Close();
    };
    r.Open();
    ASSERT_TRUE(r.Active());
    net->appendRecords("SRV1", "Application", 1);
    QDeadlineTimer closing(5000);
    while (r.Active() && !closing.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(r.Active());
    EXPECT_EQ(changes, 1);
}

TEST_F(Reader, ReaderFreedOnItsThreadWaitsForARunningChangeHandler)
{
    // The reader belongs to a worker thread; its change handler runs on the main thread. Freeing
    // the reader while the handler runs must wait for the handler, which may still use the reader.
    QSemaphore entered, freed;
    std::atomic<bool> freedWhileHandlerRan{false};
    std::atomic<bool> workerDone{false};
    // The worker creates, opens and deletes the reader, while the main thread pumps events to run
    // the handler.
    std::thread worker([&] {
        auto* r = new TNTEventLog;
        r->OnChange = [&](TNTEventLog*) {
            entered.release();
            // With the reader freed by now, the handler would be running on a dead reader.
            if (freed.tryAcquire(1, 500))
                freedWhileHandlerRan = true;
        };
        open(*r);
        net->appendRecords("SRV1", "Application", 1);
        // The reader is deleted only once the handler is known to be running. The delete must
        // block until the handler returns, so freed is released too late for the handler's 500 ms
        // wait to see it.
        if (entered.tryAcquire(1, 5000)) {
            delete r;
            freed.release();
        } else {
            delete r;
        }
        workerDone = true;
    });
    QDeadlineTimer deadline(10000);
    // This limit exceeds the worker's 5 second wait, so the main thread goes on pumping while the
    // worker may still need the handler to run.
    while (!workerDone && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    EXPECT_FALSE(freedWhileHandlerRan);
}

} // namespace
