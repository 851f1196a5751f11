// The reader's read-ahead: many records per call to the log, each handed out only for its own
// number, and the change watcher started only for a reader that asks for changes.

#include "NTEventLog.h"
#include "SimulatedNetwork.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

using namespace svl;
namespace pf = svl::platform;

namespace {

// SRV1's Application log: 500 generated records numbered 1..500; Big holds one record of 70,000
// characters between two small ones (numbers 7, 8, 9).
const char* kNetwork = R"({
  "local": {"name": "ADMIN-WS01"},
  "anchorTime": "2026-02-01T00:00:00Z",
  "sources": {"Agent": {"events": [{"id": 1, "strings": ["{pick:a|b|c}", "{int:1-99}"]}]}},
  "hosts": [{"name": "SRV1", "logs": [
    {"name": "Application", "sources": ["Agent"], "generate": {"count": 500, "days": 5}},
    {"name": "Big", "records": [
      {"number": 7, "eventId": 1, "source": "Agent", "strings": ["small"]},
      {"eventId": 2, "source": "Agent", "strings": ["@BIG@"]},
      {"eventId": 3, "source": "Agent", "strings": ["small too"]}]}]}]
})";

class ReadAhead : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        const QByteArray json = QByteArray(kNetwork).replace("@BIG@", QByteArray(70000, 'x'));
        net = pf::SimulatedNetwork::fromJson(json, QString(), QString(), &error);
        ASSERT_TRUE(net) << error.toStdString();
        pf::installNetwork(net);
    }
    void TearDown() override { pf::installNetwork(pf::SimulatedNetwork::empty()); }

    void open(TNTEventLog& r, const QString& log = "Application")
    {
        r.SetServer("SRV1");
        r.SetLog(log);
        r.SetSource(log);
        r.Open();
        ASSERT_TRUE(r.Active());
    }

    // Reads the whole log newest first by record number; the numbers read.
    static std::vector<std::uint32_t> readAll(TNTEventLog& r)
    {
        std::vector<std::uint32_t> numbers;
        if (!r.First())
            return numbers;
        std::uint32_t number = r.Record().RecordNumber();
        do
            numbers.push_back(r.Record().RecordNumber());
        while (r.ReadRecordNumber(--number));
        return numbers;
    }

    std::shared_ptr<pf::SimulatedNetwork> net;
};

TEST_F(ReadAhead, ManyRecordsPerCallWithTheSameRecordsAsOnePerCall)
{
    TNTEventLog exact;
    exact.SetReadAheadBytes(0);
    open(exact);
    TNTEventLog buffered;
    open(buffered);

    const auto one = readAll(exact);
    ASSERT_EQ(one.size(), 500u);
    EXPECT_EQ(one.front(), 500u);
    EXPECT_EQ(one.back(), 1u);
    // Without read-ahead: a size probe and a read for each record.
    EXPECT_EQ(exact.ReadCalls(), 2u * 500u + 1u);

    const auto many = readAll(buffered);
    EXPECT_EQ(many, one);
    EXPECT_EQ(buffered.RecordsRead(), 500u);
    EXPECT_LT(buffered.ReadCalls(), 20u) << "calls: " << buffered.ReadCalls();
    EXPECT_TRUE(buffered.Eof());

    // Field for field the same records.
    ASSERT_TRUE(exact.ReadRecordNumber(250));
    ASSERT_TRUE(buffered.ReadRecordNumber(250));
    EXPECT_EQ(exact.Record().Buffer(), buffered.Record().Buffer());
    EXPECT_GT(buffered.BufferedRecords(), 0);
    ASSERT_TRUE(buffered.ReadNext());
    EXPECT_EQ(buffered.Record().RecordNumber(), 249u);
}

TEST_F(ReadAhead, EachRecordIsHandedOutForItsOwnNumberOnly)
{
    TNTEventLog r;
    open(r);
    ASSERT_TRUE(r.ReadRecordNumber(400));
    const std::uint64_t calls = r.ReadCalls();
    // Skipping ahead within the buffer needs no call; asking again for a number already passed
    // (or one in the other direction) asks the log again.
    ASSERT_TRUE(r.ReadRecordNumber(390));
    EXPECT_EQ(r.Record().RecordNumber(), 390u);
    EXPECT_EQ(r.ReadCalls(), calls);
    ASSERT_TRUE(r.ReadRecordNumber(395));
    EXPECT_EQ(r.Record().RecordNumber(), 395u);
    EXPECT_EQ(r.ReadCalls(), calls + 1);

    // Forward mode reads the other way; the buffer of the backward reads is not used for it.
    r.SetReadMode(rmForward);
    ASSERT_TRUE(r.Active());
    ASSERT_TRUE(r.ReadRecordNumber(10));
    ASSERT_TRUE(r.ReadNext());
    EXPECT_EQ(r.Record().RecordNumber(), 11u);

    // Past either end: no record, and the log's own error.
    EXPECT_FALSE(r.ReadRecordNumber(501));
    EXPECT_EQ(r.LastReadError(), 38u);
    EXPECT_TRUE(r.Record().IsEmpty());
    EXPECT_TRUE(r.Eof());
}

TEST_F(ReadAhead, ARecordLargerThanTheBufferIsReadAlone)
{
    TNTEventLog r;
    r.SetReadAheadBytes(4096);
    open(r, "Big");
    const auto numbers = readAll(r);
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{9, 8, 7}));
    ASSERT_TRUE(r.ReadRecordNumber(8));
    EXPECT_EQ(r.Record().InsertionString(0).size(), 70000);
}

TEST_F(ReadAhead, AClearedOrClosedLogIsAskedAgain)
{
    TNTEventLog r;
    open(r);
    ASSERT_TRUE(r.ReadRecordNumber(500));
    EXPECT_GT(r.BufferedRecords(), 0);
    ASSERT_TRUE(r.ClearLog());
    EXPECT_EQ(r.BufferedRecords(), 0);
    EXPECT_FALSE(r.ReadRecordNumber(499));
    EXPECT_EQ(r.RecordCount(), 0u);

    net->appendRecords("SRV1", "Application", 3);
    ASSERT_TRUE(r.First());
    EXPECT_EQ(r.Record().RecordNumber(), 3u);
    r.Close();
    EXPECT_EQ(r.BufferedRecords(), 0);
}

TEST_F(ReadAhead, TheWatcherRunsOnlyForAReaderThatAsksForChanges)
{
    TNTEventLog plain;
    open(plain);
    EXPECT_FALSE(plain.WatchingChanges());

    int changes = 0;
    plain.SetOnChange([&](TNTEventLog*) { ++changes; });
    EXPECT_TRUE(plain.WatchingChanges());
    net->appendRecords("SRV1", "Application", 1);
    QDeadlineTimer deadline(5000);
    while (changes == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_GE(changes, 1);

    plain.SetOnChange({});
    EXPECT_FALSE(plain.WatchingChanges());

    // A handler set before Open starts the watcher with the log; an inactive reader watches nothing.
    TNTEventLog asked;
    asked.OnChange = [](TNTEventLog*) {};
    EXPECT_FALSE(asked.WatchingChanges());
    open(asked);
    EXPECT_TRUE(asked.WatchingChanges());
    asked.Close();
    EXPECT_FALSE(asked.WatchingChanges());
}

} // namespace
