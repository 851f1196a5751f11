// Retrieval of logs whose 32-bit record numbers wrap past 4294967295 to 0: between two
// retrievals, within one job (its range spans the wrap, or the log wraps and overwrites while
// it is read), and logs cleared meanwhile, which are still read as new. Each keeps the invariant:
// every record stored at most once, and stored unless overwritten before any read.

#include "retrieval_support.h"

#include <QSqlQuery>

#include <functional>

using namespace svl;
using namespace svl::test;

namespace {

constexpr quint32 kTop = 0xFFFFFFFFu;

class RetrievalWrap : public RetrievalFixture {
protected:
    void recordZeroScenario();
    // One retrieval; between its prepare stage and its events stage (the jobs are made, none is
    // read yet) the hook runs.
    TRetrievalTotals retrieveWithHook(const std::function<void()>& betweenStages)
    {
        TRetrieval r;
        TRetrievalTotals totals;
        QObject::connect(&r, &TRetrieval::prepareFinished, [&](int) { betweenStages(); });
        QObject::connect(&r, &TRetrieval::finished, [&](const TRetrievalTotals& t) { totals = t; });
        EXPECT_EQ(r.start(request()), TRetrieval::Started);
        EXPECT_TRUE(r.waitForEnd(60000));
        return totals;
    }
    // The stored bookmark as the column holds it.
    qint64 rawBookmark(int srvId, const QString& log) const
    {
        return db->value(QStringLiteral("SELECT [LastRecord] FROM [svlSrvBooks] WHERE [SrvID] = %1 AND [EventLog] = '%2'")
                             .arg(srvId)
                             .arg(log))
            .toLongLong();
    }
    // The stored record numbers of a log, as 64-bit integers, in storing order.
    QList<qint64> storedNumbers(const QString& log) const
    {
        QList<qint64> numbers;
        QSqlQuery q(db->db());
        q.prepare("SELECT [RecordNr], typeof([RecordNr]) FROM [svlEventLogs] WHERE [EventLog] = ? ORDER BY [EvlID]");
        q.addBindValue(log);
        EXPECT_TRUE(q.exec());
        while (q.next()) {
            EXPECT_EQ(q.value(1).toString(), "integer");
            numbers.append(q.value(0).toLongLong());
        }
        return numbers;
    }
};

TEST_F(RetrievalWrap, LogWrappingBetweenTwoRetrievalsIsReadOnFromItsBookmark)
{
    makeNetwork(1, {"Application", "System"});
    ASSERT_TRUE(net->setNextRecordNumber("SRV1", "System", kTop - 49));
    ASSERT_TRUE(net->setNextRecordNumber("SRV1", "Application", kTop - 49));
    ASSERT_TRUE(net->setCapacity("SRV1", "Application", 40)); // overwrites across the wrap
    append("SRV1", "System", 30);
    append("SRV1", "Application", 30);
    EXPECT_EQ(retrieve().eventsStored, 60);
    expectInvariant();
    // Numbers above 2^31 are kept whole in the record column and the bookmark.
    EXPECT_EQ(rawBookmark(101, "System"), qint64(kTop - 20));
    EXPECT_EQ(storedNumbers("System").first(), qint64(kTop - 49));

    // 60 more: 20 up to 4294967295, then 0 to 39; the newest number is now below the bookmark.
    append("SRV1", "System", 60);
    const QStringList capped = append("SRV1", "Application", 60);
    const TRetrievalTotals second = retrieve();
    EXPECT_EQ(second.kind, TRetrievalTotals::Completed);
    EXPECT_EQ(second.eventsStored, 60 + 40);
    const QSet<QString> overwritten(capped.begin(), capped.begin() + 20);
    expectInvariant(overwritten);
    EXPECT_EQ(rawBookmark(101, "System"), 39);
    EXPECT_EQ(rawBookmark(101, "Application"), 39);
    const QList<qint64> numbers = storedNumbers("System");
    ASSERT_EQ(numbers.size(), 90);
    for (int i = 0; i < numbers.size(); ++i)
        EXPECT_EQ(numbers.at(i), qint64(quint32(kTop - 49 + quint32(i)))) << i;

    // Nothing new: nothing stored, the bookmarks stand.
    EXPECT_EQ(retrieve().kind, TRetrievalTotals::NoNewEvents);
    EXPECT_EQ(rawBookmark(101, "System"), 39);
}

TEST_F(RetrievalWrap, RecordZeroAsTheLastOneStoredKeepsABookmarkOfItsOwn)
{
    recordZeroScenario();
}

TEST_F(RetrievalWrap, OwnConnectionsKeepNumbersAboveTwoToThe31AndRecordZero)
{
    sharedWriter = false; // each events thread writes through its own Qt connection
    recordZeroScenario();
    EXPECT_EQ(storedNumbers("System").first(), qint64(kTop - 4));
}

void RetrievalWrap::recordZeroScenario()
{
    makeNetwork(1, {"System"});
    ASSERT_TRUE(net->setNextRecordNumber("SRV1", "System", kTop - 4));
    append("SRV1", "System", 6); // 4294967291 .. 4294967295, 0
    EXPECT_EQ(retrieve().eventsStored, 6);
    // Record 0 as the last one stored is kept as NULL, which is not "nothing stored" (0), on
    // either engine's column.
    EXPECT_TRUE(storedBookmark(101, "System").isNull());
    EXPECT_EQ(retrieve().kind, TRetrievalTotals::NoNewEvents);
    append("SRV1", "System", 3);
    EXPECT_EQ(retrieve().eventsStored, 3);
    expectInvariant();
    EXPECT_EQ(rawBookmark(101, "System"), 3);
}

TEST_F(RetrievalWrap, LogWrappingWithinOneJobIsReadOnceInItsOwnOrder)
{
    makeNetwork(1, {"Application", "System"});
    // Application's job spans the wrap; System wraps and overwrites while its job waits.
    ASSERT_TRUE(net->setNextRecordNumber("SRV1", "Application", kTop - 9));
    append("SRV1", "Application", 25);
    ASSERT_TRUE(net->setNextRecordNumber("SRV1", "System", kTop - 29));
    ASSERT_TRUE(net->setCapacity("SRV1", "System", 40));
    const QStringList first = append("SRV1", "System", 35); // 4294967266 .. 4294967295, 0 .. 4
    QStringList during;
    const TRetrievalTotals t = retrieveWithHook([&] { during = append("SRV1", "System", 25); });
    EXPECT_EQ(t.kind, TRetrievalTotals::Completed);
    // System's job named 35 records; the 20 oldest were overwritten before the read, the 15 left
    // are read, and the 25 written meanwhile wait for the next retrieval.
    const QSet<QString> overwritten(first.begin(), first.begin() + 20);
    EXPECT_EQ(t.eventsStored, 25 + 15);
    EXPECT_EQ(rawBookmark(101, "System"), 4);
    EXPECT_EQ(rawBookmark(101, "Application"), 14);
    expectInvariant(overwritten + QSet<QString>(during.begin(), during.end()));

    EXPECT_EQ(retrieve().eventsStored, 25);
    expectInvariant(overwritten);
    EXPECT_EQ(rawBookmark(101, "System"), 29);
    const QList<qint64> app = storedNumbers("Application");
    ASSERT_EQ(app.size(), 25);
    EXPECT_EQ(app.first(), qint64(kTop - 9));
    EXPECT_EQ(app.at(9), qint64(kTop));
    EXPECT_EQ(app.at(10), 0);
    EXPECT_EQ(app.last(), 14);
}

TEST_F(RetrievalWrap, ClearedLogsAreStillReadAsNew)
{
    makeNetwork(1, {"Application", "System"});
    // Application: a high bookmark near the wrap, then the log is cleared and numbers from 1.
    ASSERT_TRUE(net->setNextRecordNumber("SRV1", "Application", kTop - 9));
    append("SRV1", "Application", 5);
    append("SRV1", "System", 10);
    retrieve();
    EXPECT_EQ(rawBookmark(101, "Application"), qint64(kTop - 5));
    ASSERT_TRUE(net->clearLog("SRV1", "Application"));
    append("SRV1", "Application", 7);

    // System: cleared and written again below its bookmark, and the read that follows fails.
    ASSERT_TRUE(net->clearLog("SRV1", "System"));
    append("SRV1", "System", 3);
    net->failReads("SRV1", "System", 1722, -1);
    retrieve();
    EXPECT_EQ(rawBookmark(101, "Application"), 7);
    // Nothing of the new System log was stored, and its bookmark no longer points into it: once
    // the log has grown past the old bookmark its first records are still read.
    EXPECT_EQ(rawBookmark(101, "System"), 0);
    net->failReads("SRV1", "System", 0, 0);
    append("SRV1", "System", 20);
    retrieve();
    expectInvariant();
    EXPECT_EQ(rawBookmark(101, "System"), 23);
}

} // namespace
