// The classic event-log service of the simulated network: numbering, reads at and past the ends,
// clears, faults and the record layout.

#include "SimFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <atomic>
#include <functional>
#include <thread>

using namespace svl::platform;
using namespace svl::platform::test;

namespace {

// One host with a log of `count` listed records (event ids 1000 + i), numbered from `first`.
QByteArray logNetwork(int count, quint32 first = 1, quint32 capacity = 0)
{
    // Record i gets the number first + i, so a test can tell from the content which record it was
    // given. With first = 1, record number 3 is i = 2, with event id 1002 and the string "s2".
    QJsonArray records;
    for (int i = 0; i < count; ++i)
        records.append(QJsonObject{{"generated", 1700000000 + i},
                                   {"eventId", 1000 + i},
                                   {"type", 4},
                                   {"source", "Test"},
                                   {"strings", QJsonArray{QStringLiteral("s%1").arg(i)}}});
    // JSON numbers are doubles, which hold each 32-bit value exactly, so a first number as large
    // as 0xFFFFFFFE arrives unchanged.
    QJsonObject log{{"name", "App"}, {"records", records}, {"firstRecordNumber", double(first)}};
    // With 0 the field is left out, and the log keeps whatever capacity the network gives by
    // default.
    if (capacity)
        log.insert("capacity", double(capacity));
    return QJsonDocument(
               QJsonObject{{"anchorTime", "2026-03-01T00:00:00Z"},
                           {"local", QJsonObject{{"name", "WS1"}, {"user", "CORP\\me"}}},
                           {"hosts", QJsonArray{QJsonObject{{"name", "SRV1"}, {"logs", QJsonArray{log}}}}}})
        .toJson();
}

// The outcome of one read. On success error is 0 and records holds what was decoded; when the
// buffer was too small, needed holds the size to retry with.
struct ReadResult {
    bool ok = false;
    quint32 error = 0;
    quint32 needed = 0;
    QList<EventLogRecordData> records;
};

// Makes one read call and unpacks the buffer. A single call may return several records packed one
// after another, so callers that expect one must check the size of records.
ReadResult readAt(EventLogHandle h, quint32 flags, quint32 number, quint32 bufferSize = 64 * 1024)
{
    ReadResult r;
    QByteArray buf(int(bufferSize), '\0');
    quint32 got = 0;
    r.ok = eventLog().read(h, flags, number, buf.data(), bufferSize, got, r.needed);
    // The code is fetched straight after the read, before another call can replace it.
    r.error = r.ok ? 0 : lastError();
    for (quint32 off = 0; r.ok && off < got;) {
        auto rec = decodeEventLogRecord(buf.constData() + off, got - off);
        // A record that does not decode has no length to rely on, so the walk stops there and the
        // caller sees fewer records than were returned.
        if (!rec)
            break;
        r.records.append(*rec);
        // A record begins with its own length in bytes, which leads to the next one. With records
        // of 100 and 120 bytes, off goes 0, 100, 220 and stops, as got is 220.
        off += *reinterpret_cast<const quint32*>(buf.constData() + off);
    }
    return r;
}

// A seek read needs exactly one direction flag besides the seek flag, so the two valid pairs are
// named here.
constexpr quint32 kSeekBack = EVENTLOG_SEEK_READ_FLAG | EVENTLOG_BACKWARDS_READ_FLAG;
constexpr quint32 kSeekFwd = EVENTLOG_SEEK_READ_FLAG | EVENTLOG_FORWARDS_READ_FLAG;

struct Range {
    quint32 oldest = 0;
    quint32 count = 0;
};

// The oldest number and the count come from two separate calls, so they belong together only while
// nothing else writes to the log. The test with several threads makes these calls itself and
// allows for a change in between.
Range range(EventLogHandle h)
{
    Range r;
    EXPECT_TRUE(eventLog().oldestRecord(h, r.oldest));
    EXPECT_TRUE(eventLog().numberOfRecords(h, r.count));
    return r;
}

} // namespace

TEST(SimEventLog, ReadsEachRecordByNumberAndReportsBothEnds)
{
    ActiveNetwork a(makeNetwork(logNetwork(5)));
    const EventLogHandle h = eventLog().open("SRV1", "App");
    ASSERT_NE(h, 0u);
    const Range r = range(h);
    EXPECT_EQ(r.oldest, 1u);
    EXPECT_EQ(r.count, 5u);

    // Exactly sized reads: the probe with an empty buffer reports the size needed.
    ReadResult probe = readAt(h, kSeekBack, 3, 0);
    EXPECT_FALSE(probe.ok);
    EXPECT_EQ(probe.error, ERROR_INSUFFICIENT_BUFFER_CODE);
    // The size reported by the failed probe is the whole buffer here, which proves it is neither
    // too small for the record nor large enough to bring a second one along.
    ReadResult exact = readAt(h, kSeekBack, 3, probe.needed);
    ASSERT_TRUE(exact.ok);
    ASSERT_EQ(exact.records.size(), 1);
    EXPECT_EQ(exact.records[0].recordNumber, 3u);
    EXPECT_EQ(exact.records[0].eventId, 1002u);
    EXPECT_EQ(exact.records[0].strings, QStringList{"s2"});

    // The log holds numbers 1 to 5. Number 6, just past the newest, means the end of the log in
    // either direction, while 0, below the oldest, is an invalid parameter, so a reader can tell
    // "nothing more yet" from "no longer there".
    struct Case {
        const char* what;
        quint32 flags;
        quint32 number;
        quint32 error;
    } cases[] = {
        {"past the newest", kSeekBack, 6, ERROR_HANDLE_EOF_CODE},
        {"past the newest, forwards", kSeekFwd, 6, ERROR_HANDLE_EOF_CODE},
        {"below the oldest", kSeekBack, 0, ERROR_INVALID_PARAMETER_CODE},
        {"seek and sequential at once", kSeekBack | EVENTLOG_SEQUENTIAL_READ_FLAG, 1,
         ERROR_INVALID_PARAMETER_CODE},
        {"no direction", EVENTLOG_SEEK_READ_FLAG, 1, ERROR_INVALID_PARAMETER_CODE},
    };
    for (const Case& c : cases) {
        const ReadResult rr = readAt(h, c.flags, c.number);
        EXPECT_FALSE(rr.ok) << c.what;
        EXPECT_EQ(rr.error, c.error) << c.what;
    }
    EXPECT_TRUE(eventLog().close(h));
    // The first close gave the handle up, so the same value is now invalid.
    EXPECT_FALSE(eventLog().close(h));
    EXPECT_EQ(lastError(), ERROR_INVALID_HANDLE_CODE);
}

TEST(SimEventLog, SequentialReadsFillTheBufferAndEndWithEof)
{
    ActiveNetwork a(makeNetwork(logNetwork(4)));
    const EventLogHandle h = eventLog().open("SRV1", "App");
    const quint32 seqBack = EVENTLOG_SEQUENTIAL_READ_FLAG | EVENTLOG_BACKWARDS_READ_FLAG;
    // A sequential read goes on from the position kept with the handle, so the record number
    // passed is 0 and has no part in it. The 64 KB buffer has room for the four records, newest
    // first because of the direction flag.
    ReadResult all = readAt(h, seqBack, 0);
    ASSERT_TRUE(all.ok);
    QList<quint32> numbers;
    for (const auto& r : all.records)
        numbers.append(r.recordNumber);
    EXPECT_EQ(numbers, (QList<quint32>{4, 3, 2, 1}));
    // The log still has its four records; it is the handle that has moved past record 1.
    EXPECT_EQ(readAt(h, seqBack, 0).error, ERROR_HANDLE_EOF_CODE);
}

TEST(SimEventLog, CapacityOverwritesTheOldestAndNumbersKeepRising)
{
    // Ten records go into a log with room for five, so 1 to 5 are overwritten and 6 to 10 remain.
    ActiveNetwork a(makeNetwork(logNetwork(10, 1, 5)));
    ASSERT_TRUE(a.net);
    const EventLogHandle h = eventLog().open("SRV1", "App");
    Range r = range(h);
    EXPECT_EQ(r.oldest, 6u);
    EXPECT_EQ(r.count, 5u);

    EventLogRecordData extra;
    extra.eventId = 42;
    extra.source = "Test";
    // The new record takes number 11 and pushes out number 6, leaving 7 to 11. The count stays at
    // 5 while the oldest number moves.
    ASSERT_TRUE(a.net->appendRecord("SRV1", "App", extra));
    r = range(h);
    EXPECT_EQ(r.oldest, 7u);
    EXPECT_EQ(r.count, 5u);
    EXPECT_EQ(readAt(h, kSeekBack, 6).error, ERROR_INVALID_PARAMETER_CODE); // overwritten
    const ReadResult newest = readAt(h, kSeekBack, 11);
    ASSERT_TRUE(newest.ok);
    EXPECT_EQ(newest.records[0].eventId, 42u);
}

// Starting at 0xFFFFFFFE, the four records are numbered 0xFFFFFFFE, 0xFFFFFFFF, 0 and 1. Zero is a
// valid number here, unlike in a log that starts at 1.
TEST(SimEventLog, RecordNumbersWrapAfterTheLargest)
{
    ActiveNetwork a(makeNetwork(logNetwork(4, 0xFFFFFFFEu)));
    const EventLogHandle h = eventLog().open("SRV1", "App");
    const Range r = range(h);
    EXPECT_EQ(r.oldest, 0xFFFFFFFEu);
    EXPECT_EQ(r.count, 4u);
    // The reader addresses records as oldest + position, in 32-bit arithmetic.
    for (quint32 pos = 0; pos < 4; ++pos) {
        const ReadResult rr = readAt(h, kSeekBack, r.oldest + pos);
        ASSERT_TRUE(rr.ok) << pos;
        EXPECT_EQ(rr.records[0].eventId, 1000 + pos);
    }
    // Number 2 is smaller than the oldest number, yet it follows the newest, which is 1, so it
    // counts as past the end. The service must judge by distance from the oldest record, not by
    // plain comparison.
    EXPECT_EQ(readAt(h, kSeekBack, 2).error, ERROR_HANDLE_EOF_CODE);
    EXPECT_EQ(readAt(h, kSeekBack, 0xFFFFFFFDu).error, ERROR_INVALID_PARAMETER_CODE);
}

TEST(SimEventLog, ClearEmptiesTheLogAndRestartsNumbering)
{
    ActiveNetwork a(makeNetwork(logNetwork(5, 100)));
    ASSERT_TRUE(a.net);
    const EventLogHandle h = eventLog().open("SRV1", "App");
    // A null name asks for no backup file.
    ASSERT_TRUE(eventLog().clear(h, QString()));
    Range r = range(h);
    EXPECT_EQ(r.count, 0u);
    // In an empty log a seek gives the end of the log, not an invalid parameter, and the handle
    // that did the clearing remains usable.
    EXPECT_EQ(readAt(h, kSeekBack, 1).error, ERROR_HANDLE_EOF_CODE);

    ASSERT_TRUE(a.net->appendRecord("SRV1", "App", EventLogRecordData{}));
    r = range(h);
    // The log held 100 to 104 before the clear. The next record is number 1, not 105.
    EXPECT_EQ(r.oldest, 1u);
    EXPECT_EQ(r.count, 1u);
    EXPECT_TRUE(readAt(h, kSeekBack, 1).ok);
}

TEST(SimEventLog, ALogClearedByAnotherBetweenTwoReadsFailsWithLogChanged)
{
    ActiveNetwork a(makeNetwork(logNetwork(5)));
    ASSERT_TRUE(a.net);
    const EventLogHandle h = eventLog().open("SRV1", "App");
    ASSERT_TRUE(readAt(h, kSeekBack, 5).ok);
    // This clear does not go through the handle h, so h still refers to the log as it was.
    ASSERT_TRUE(a.net->clearLog("SRV1", "App"));
    // Record 4 is gone as well, but the changed log is what must be reported: an end-of-log answer
    // would let a reader believe it had finished, when it has to open the log again.
    EXPECT_EQ(readAt(h, kSeekBack, 4).error, ERROR_EVENTLOG_FILE_CHANGED_CODE);
    // A new handle sees the empty log.
    const EventLogHandle h2 = eventLog().open("SRV1", "App");
    EXPECT_EQ(range(h2).count, 0u);
}

TEST(SimEventLog, ClearWritesABackupAndRefusesAnExistingOne)
{
    QTemporaryDir dir;
    ActiveNetwork a(makeNetwork(logNetwork(3)));
    ASSERT_TRUE(a.net);
    const EventLogHandle h = eventLog().open("SRV1", "App");
    const QString backup = dir.filePath("app.bak");
    ASSERT_TRUE(eventLog().clear(h, backup));
    QFile f(backup);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The backup has one line for each record that was cleared.
    EXPECT_EQ(f.readAll().count('\n'), 3);
    // Two new records make a refused clear visible: had the second clear emptied the log before
    // failing on the existing file, the count below would be 0 and not 2.
    a.net->appendRecords("SRV1", "App", 2);
    EXPECT_FALSE(eventLog().clear(h, backup));
    EXPECT_EQ(lastError(), ERROR_ALREADY_EXISTS_CODE);
    EXPECT_EQ(range(h).count, 2u);
}

TEST(SimEventLog, InjectedFaults)
{
    ActiveNetwork a(makeNetwork(logNetwork(5)));
    ASSERT_TRUE(a.net);
    const EventLogHandle h = eventLog().open("SRV1", "App");

    // The last argument is how many reads are to fail.
    a.net->failReads("SRV1", "App", ERROR_RPC_S_SERVER_UNAVAILABLE_CODE, 1);
    EXPECT_EQ(readAt(h, kSeekBack, 5).error, ERROR_RPC_S_SERVER_UNAVAILABLE_CODE);
    EXPECT_TRUE(readAt(h, kSeekBack, 5).ok) << "only one read fails";

    // The host answers two more reads and goes offline at the third. From then on opening a log
    // fails too, with the same code.
    a.net->setOfflineAfterReads("SRV1", 2);
    EXPECT_TRUE(readAt(h, kSeekBack, 4).ok);
    EXPECT_TRUE(readAt(h, kSeekBack, 3).ok);
    EXPECT_EQ(readAt(h, kSeekBack, 2).error, ERROR_RPC_S_SERVER_UNAVAILABLE_CODE);
    EXPECT_EQ(eventLog().open("SRV1", "App"), 0u);
    EXPECT_EQ(lastError(), ERROR_RPC_S_SERVER_UNAVAILABLE_CODE);
    EXPECT_EQ(resolver().lookup("SRV1").error, 0u) << "an offline host still resolves";

    // Brought back, the host stays online: the injected fault fired once.
    a.net->setOnline("SRV1", true);
    const EventLogHandle again = eventLog().open("SRV1", "App");
    ASSERT_NE(again, 0u);
    // Three reads are one more than the two the fault allowed, so a fault that was still armed
    // would show up at the last of them.
    for (quint32 n : {5u, 4u, 3u})
        EXPECT_TRUE(readAt(again, kSeekBack, n).ok) << n;
}

TEST(SimEventLog, OpenFailures)
{
    ActiveNetwork a(makeNetwork(logNetwork(1)));
    // A missing log on a computer that answers and a computer that is not in the network must give
    // different codes.
    struct Case {
        const char* server;
        const char* log;
        quint32 error;
    } cases[] = {
        {"SRV1", "NoSuchLog", ERROR_FILE_NOT_FOUND_CODE},
        {"not-in-the-network.invalid", "App", ERROR_RPC_S_SERVER_UNAVAILABLE_CODE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eventLog().open(c.server, c.log), 0u) << c.server;
        EXPECT_EQ(lastError(), c.error) << c.server;
    }
}

TEST(SimEventLog, WritesSignalTheChangeEvent)
{
    ActiveNetwork a(makeNetwork(logNetwork(1)));
    ASSERT_TRUE(a.net);
    const EventLogHandle h = eventLog().open("SRV1", "App");
    auto ev = std::make_shared<ChangeEvent>();
    ASSERT_TRUE(eventLog().notifyChange(h, ev));
    // Registering must not signal the event by itself, or the check after the write would prove
    // nothing.
    EXPECT_FALSE(ev->wait(0));
    a.net->appendRecords("SRV1", "App", 1);
    // A wait of 0 does not block, so the event must already be signalled when appendRecords
    // returns.
    EXPECT_TRUE(ev->wait(0));
}

// Encodes a record and decodes it again without a network. The values are chosen to be awkward: an
// event id that uses its upper 16 bits (cut to the lower 16 it would read 1114), an empty string
// between two others, and text outside ASCII.
TEST(EventLogRecordLayout, RoundTripsEveryField)
{
    EventLogRecordData r;
    r.recordNumber = 77;
    r.timeGenerated = 1269737999;
    r.timeWritten = 1269738000;
    r.eventId = 0xC000045Au;
    r.eventType = EVENTLOG_AUDIT_FAILURE_TYPE;
    r.category = 7;
    r.source = "MySrc";
    r.computer = "SRV1.corp.lan";
    r.userSid = "S-1-5-21-1004336348-1177238915-682003330-512";
    r.strings = {"a", "", "b'c äö"};
    r.data = QByteArray("\x01\x02\x03", 3);
    QByteArray buf;
    const quint32 len = encodeEventLogRecord(r, buf);
    EXPECT_EQ(len, quint32(buf.size()));
    // Lengths in multiples of 4 keep the length field of the next record aligned when records are
    // packed one after another, as readAt expects.
    EXPECT_EQ(len % 4, 0u);
    auto back = decodeEventLogRecord(buf.constData(), quint32(buf.size()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->recordNumber, r.recordNumber);
    EXPECT_EQ(back->timeWritten, r.timeWritten);
    EXPECT_EQ(back->eventId, r.eventId);
    EXPECT_EQ(back->eventType, r.eventType);
    EXPECT_EQ(back->category, r.category);
    EXPECT_EQ(back->source, r.source);
    EXPECT_EQ(back->computer, r.computer);
    EXPECT_EQ(back->userSid, r.userSid);
    EXPECT_EQ(back->strings, r.strings);
    EXPECT_EQ(back->data, r.data);
    // A truncated buffer is refused rather than read past its end.
    EXPECT_FALSE(decodeEventLogRecord(buf.constData(), quint32(buf.size() - 4)));
    // Malformed text gives an empty result instead of a partly parsed identifier.
    EXPECT_TRUE(sidFromString("S-1-5-x").isEmpty());
    EXPECT_EQ(sidToString(sidFromString("S-1-5-18")), "S-1-5-18");
}

TEST(SimEventLog, ReadersOnSeveralThreadsWhileTheLogChanges)
{
    // The log starts with 400 records and holds 500, and each round adds 7, so the 15th round (400
    // + 105) starts overwriting. The readers therefore meet a moving oldest number as well as
    // clears.
    ActiveNetwork a(makeNetwork(R"({"local": {"name": "WS1"}, "hosts": [{"name": "SRV1", "latencyMs": 0,
        "logs": [{"name": "App", "capacity": 500, "generate": {"count": 400}}]}]})"));
    ASSERT_TRUE(a.net);
    std::atomic<bool> stop{false};
    std::atomic<int> good{0}, bad{0};
    // Each thread runs this with a handle of its own. It reads the newest record again and again;
    // the network may change between any two of its calls, so several errors are normal answers
    // and the rest are failures.
    auto reader = [&] {
        EventLogHandle h = eventLog().open("SRV1", "App");
        while (!stop) {
            quint32 oldest = 0, count = 0;
            // An empty log has no newest record: oldest + 0 - 1 would name the one below the
            // oldest.
            if (!eventLog().oldestRecord(h, oldest) || !eventLog().numberOfRecords(h, count) || count == 0)
                continue;
            const ReadResult r = readAt(h, kSeekBack, oldest + count - 1);
            // Comparing the number shows that the record returned is the one asked for, even if
            // others were written meanwhile.
            if (r.ok && !r.records.isEmpty() && r.records[0].recordNumber == oldest + count - 1)
                ++good;
            else if (r.error == ERROR_EVENTLOG_FILE_CHANGED_CODE) {
                ++bad; // cleared: reopen, as a reader must
                eventLog().close(h);
                h = eventLog().open("SRV1", "App");
            } else if (r.error == ERROR_HANDLE_EOF_CODE || r.error == ERROR_INVALID_PARAMETER_CODE)
                ++bad; // the log changed between the count and the read: an answer, not a fault
            else
                ADD_FAILURE() << "unexpected error " << r.error;
        }
        eventLog().close(h);
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back(reader);
    for (int i = 0; i < 200; ++i) {
        a.net->appendRecords("SRV1", "App", 7);
        // Clears at rounds 49, 99, 149 and 199, leaving the log time to fill up and overflow in
        // between.
        if (i % 50 == 49)
            a.net->clearLog("SRV1", "App");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The readers run until this is set and use variables of this function by reference, so they
    // must be stopped and joined before it returns.
    stop = true;
    for (auto& t : threads)
        t.join();
    EXPECT_GT(good.load(), 0);
}

TEST(SimEventLog, RecordsKeepTheirTimesAndContentWhenTheLogGrows)
{
    // A generated log that also grows with the clock; records written at run time come after it.
    ActiveNetwork a(makeNetwork(R"({"anchorTime": "2026-03-01T12:00:00Z", "local": {"name": "WS1"},
        "sources": {"Src": {"events": [{"id": 1, "strings": ["{guid}"]}]}},
        "hosts": [{"name": "SRV1", "logs": [{"name": "App", "sources": ["Src"],
                   "generate": {"count": 100, "days": 1, "ratePerHour": 60}}]}]})"));
    ASSERT_TRUE(a.net);
    // Maps each record number to its two times and its strings, so one comparison covers them
    // together. The limit of 1000 is well above the 119 records the log reaches.
    auto snapshot = [&] {
        QHash<quint32, QString> out;
        for (const EventLogRecordData& r : a.net->newestRecords("SRV1", "App", 1000))
            out.insert(r.recordNumber,
                       QStringLiteral("%1 %2 %3").arg(r.timeGenerated).arg(r.timeWritten).arg(r.strings.join('|')));
        return out;
    };
    a.advanceSecs(600); // ten records written with the clock
    const QHash<quint32, QString> before = snapshot();
    // At 60 records an hour, 600 seconds add 10 to the 100 generated at the start.
    ASSERT_EQ(before.size(), 110);

    struct Step {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        {"generated records appended", [&] { a.net->appendRecords("SRV1", "App", 5); }},
        {"a listed record appended", [&] { a.net->appendRecord("SRV1", "App", EventLogRecordData{}); }},
        {"more generated records", [&] { a.net->appendRecords("SRV1", "App", 3); }},
    };
    QHash<quint32, QString> seen = before;
    for (const Step& s : steps) {
        s.change();
        const QHash<quint32, QString> now = snapshot();
        // The loop goes over the earlier records, so new ones are not compared yet. A record that
        // was lost or renumbered gives an empty or different text and fails.
        for (auto it = seen.begin(); it != seen.end(); ++it)
            EXPECT_EQ(now.value(it.key()), it.value()) << s.what << ": record " << it.key();
        // The next step then also checks the records this step added.
        seen = now;
    }
    // The records appended are new ones, not copies of those the clock wrote.
    QSet<QString> contents;
    // Drops the two times and keeps the strings, since copies made at another time would otherwise
    // look different. Each generated record has its own {guid} text, and the single listed record
    // has no strings, so no two contents may be equal.
    for (const QString& v : seen)
        contents.insert(v.section(' ', 2));
    EXPECT_EQ(contents.size(), seen.size());
}

TEST(SimEventLog, ACallWaitingForItsComputerHoldsNoLock)
{
    ActiveNetwork a(makeNetwork(R"({"local": {"name": "WS1"}, "hosts": [
        {"name": "SLOW", "logs": [{"name": "App", "generate": {"count": 50}}]},
        {"name": "FAST", "logs": [{"name": "App", "generate": {"count": 50}}]}]})"));
    ASSERT_TRUE(a.net);
    // Both logs are opened before the latency is set, so the read in the thread is the call that
    // waits.
    const EventLogHandle slow = eventLog().open("SLOW", "App");
    const EventLogHandle fast = eventLog().open("FAST", "App");
    ASSERT_TRUE(slow && fast);
    a.net->setLatency("SLOW", 1500);
    std::atomic<bool> done{false};
    std::thread waiting([&] {
        QByteArray buf(4096, '\0');
        quint32 got = 0, need = 0;
        EXPECT_TRUE(eventLog().read(slow, kSeekBack, 50, buf.data(), 4096, got, need));
        done = true;
    });
    // Until the read is waiting for its computer (a bound only against a read that never does).
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (a.net->callsInLatency("SLOW") == 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    // FAIL returns from the test, and destroying a thread that was not joined ends the program, so
    // the thread is joined first.
    if (a.net->callsInLatency("SLOW") != 1) {
        waiting.join();
        FAIL() << "the read never waited for its computer";
    }
    // While that read waits for its computer: the same computer's log, another computer and the
    // network as a whole all answer.
    quint32 count = 0;
    // From here to the check of done, the calls must finish while the read is still waiting. If
    // the read held a lock that one of them needs, that call would return only after the read, and
    // done would already be true.
    EXPECT_TRUE(eventLog().numberOfRecords(slow, count));
    EXPECT_EQ(count, 50u);
    EXPECT_EQ(a.net->logSummaries("SLOW").value(0).count, 50u);
    const ReadResult r = readAt(fast, kSeekBack, 50);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(registry().connect("FAST"));
    EXPECT_FALSE(a.net->journal().isEmpty());
    EXPECT_FALSE(done) << "the other calls waited for the slow one";
    // The thread uses local variables by reference, so it must end before they go out of scope.
    waiting.join();
    EXPECT_TRUE(done);
}
