// Retrieval on the simulated network: columns, bookmarks, second runs, cancels, faults, cleared
// and overwritten logs, and the invariant that every record is stored exactly once.

#include "retrieval_support.h"

#include <QSqlQuery>
#include <random>

using namespace svl;
using namespace svl::test;

namespace {

class Retrieval : public RetrievalFixture {
protected:
    void randomisedScenario(bool twoAtOnce);
};

TEST_F(Retrieval, FirstRunStoresEveryColumnAndSecondRunOnlyWhatIsNew)
{
    makeNetwork(2);
    append("SRV1", "Application", 5);
    append("SRV1", "System", 3, 1);
    append("SRV2", "Security", 4, 16);
    // One record with the details the columns care about.
    pf::EventLogRecordData r;
    r.eventId = 0xC0000400u;
    r.eventType = 2;
    r.source = "Quote's Source";
    r.computer = "srv2.corp.lan";
    r.strings = {"it's", "uid-999"};
    r.timeWritten = 1269737999; // 2010-03-28 01:59:59 in Berlin
    ASSERT_TRUE(net->appendRecord("SRV2", "Application", r));
    written.insert("uid-999");

    const TRetrievalTotals t = retrieve();
    EXPECT_EQ(t.kind, TRetrievalTotals::Completed);
    EXPECT_EQ(t.eventsStored, 13);
    EXPECT_TRUE(t.text.startsWith("Retrieving Completed. Total Running Time: ")) << t.text.toStdString();
    EXPECT_TRUE(t.text.endsWith(" sec"));
    expectInvariant();

    QSqlQuery q(db->db());
    ASSERT_TRUE(q.exec("SELECT [LstID], [SrvID], [EventLog], [Type], [DT], [Source], [Category], [EventID], [User], "
                       "[Computer], [Message], [RecordNr], [Server], [Domain], [Occurred], [Reviewed] FROM "
                       "[svlEventLogs] WHERE [Message] LIKE '%uid-999%'"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    EXPECT_EQ(q.value(1).toInt(), 102);
    EXPECT_EQ(q.value(2).toString(), "Application");
    EXPECT_EQ(q.value(3).toString(), "Warning");
    EXPECT_EQ(q.value(4).toString(), "2010-03-28T01:59:59");
    EXPECT_EQ(q.value(5).toString(), "Quote's Source");
    EXPECT_EQ(q.value(6).toString(), "None");
    EXPECT_EQ(q.value(7).toString(), "1024");
    EXPECT_EQ(q.value(8).toString(), "N/A");
    EXPECT_EQ(q.value(9).toString(), "srv2");
    EXPECT_TRUE(q.value(10).toString().startsWith("The description for Event ID (1024) in Source (Quote's Source)"));
    EXPECT_TRUE(q.value(10).toString().endsWith("it's; uid-999"));
    EXPECT_EQ(q.value(11).toInt(), 1);
    EXPECT_EQ(q.value(12).toString(), "srv2.corp.lan");
    EXPECT_EQ(q.value(13).toString(), "corp.lan");
    EXPECT_EQ(q.value(14).toInt(), 1);
    EXPECT_EQ(q.value(15).toInt(), 0);
    q.finish(); // a query left open would keep this connection's view of the file

    // Every log of both servers has a bookmark; the read ones stand at their newest record.
    EXPECT_EQ(db->count("svlSrvBooks"), 6);
    EXPECT_EQ(bookmark(101, "Application"), 5u);
    EXPECT_EQ(bookmark(101, "System"), 3u);
    EXPECT_EQ(bookmark(102, "Security"), 4u);
    EXPECT_EQ(bookmark(102, "System"), 0u);
    // The window: one row per log read, then the total line.
    ASSERT_FALSE(lastRows.isEmpty());
    EXPECT_EQ(lastRows.last().Server, t.text);
    EXPECT_EQ(lastRows.last().State, 1);
    int logRows = 0;
    for (const TThrLog& row : lastRows)
        if (!row.Log.isEmpty()) {
            ++logRows;
            EXPECT_TRUE(row.Status.startsWith("Retrieving completed! Running Time: ")) << row.Status.toStdString();
        }
    EXPECT_EQ(logRows, 4);

    append("SRV1", "Application", 2);
    const TRetrievalTotals second = retrieve();
    EXPECT_EQ(second.eventsStored, 2);
    expectInvariant();
    EXPECT_EQ(bookmark(101, "Application"), 7u);

    // Nothing new: a single row, no events thread.
    const TRetrievalTotals third = retrieve();
    EXPECT_EQ(third.kind, TRetrievalTotals::NoNewEvents);
    ASSERT_EQ(lastRows.size(), 1);
    EXPECT_EQ(lastRows.first().Server, "There are no new events to retrieve!");
    EXPECT_TRUE(lastRows.first().ServerRow);
}

TEST_F(Retrieval, JobsReadManyRecordsPerCallToTheLog)
{
    makeNetwork(2, {"Application", "System"});
    append("SRV1", "Application", 2000);
    append("SRV2", "System", 1500);
    append("SRV2", "Application", 3);
    const TRetrievalTotals t = retrieve();
    EXPECT_EQ(t.eventsStored, 3503);
    EXPECT_EQ(t.recordsRead, 3503);
    // Each call fills the read-ahead with a few hundred of these records; a job of 3 needs one.
    EXPECT_GE(t.readCalls, 3);
    EXPECT_LE(t.readCalls * 50, t.recordsRead) << t.readCalls;
    expectInvariant();
}

TEST_F(Retrieval, RetrievedTypesAndTheMaximumLeaveRecordsOut)
{
    makeNetwork(1, {"Application"});
    append("SRV1", "Application", 10, 4);
    const QStringList errors = append("SRV1", "Application", 3, 1);
    opts.RetrieveInformation = false;
    UpdateDerivedOptions(opts);
    EXPECT_EQ(retrieve().eventsStored, 3);
    EXPECT_EQ(bookmark(101, "Application"), 13u);

    // The limit keeps the newest records.
    const QStringList more = append("SRV1", "Application", 10, 1);
    opts.RetrieveMaxLimit = true;
    opts.RetrieveMaxEvents = 4;
    retrieve();
    QSet<QString> expected(errors.begin(), errors.end());
    for (int i = 6; i < 10; ++i)
        expected.insert(more.at(i));
    const auto stored = storedTags();
    EXPECT_EQ(QSet<QString>(stored.keyBegin(), stored.keyEnd()), expected);
}

TEST_F(Retrieval, CancelledRetrievalThenFullOneStoresEverythingOnce)
{
    makeNetwork(3);
    for (const char* host : {"SRV1", "SRV2", "SRV3"})
        for (const char* log : {"Application", "System", "Security"})
            append(host, log, 300);
    for (const char* host : {"SRV1", "SRV2", "SRV3"})
        net->setLatency(host, 1);
    opts.RetrievingThreadsMax = 2;
    const TRetrievalTotals cancelled = retrieve(20);
    EXPECT_EQ(cancelled.kind, TRetrievalTotals::Aborted);
    EXPECT_TRUE(cancelled.text.startsWith("Aborted by user. Total Running Time: "));
    EXPECT_EQ(lastRows.last().State, 2);
    EXPECT_LT(cancelled.eventsStored, 2700);
    bool abortedRow = false;
    for (const TThrLog& row : lastRows)
        abortedRow = abortedRow || (row.State == 2 && row.Status.startsWith("Aborted by user! Running Time: "));
    EXPECT_TRUE(abortedRow);
    // What was read before the cancel is stored.
    EXPECT_GT(db->count("svlEventLogs"), 0);
    for (const char* host : {"SRV1", "SRV2", "SRV3"})
        net->setLatency(host, 0);

    const TRetrievalTotals full = retrieve();
    EXPECT_EQ(full.kind, TRetrievalTotals::Completed);
    expectInvariant();
    EXPECT_EQ(db->count("svlEventLogs"), 2700);
}

TEST_F(Retrieval, ACancelStopsTheWorkInHand)
{
    // A Cancel reaches the worker between two of a server's logs, and between two records of one
    // job: the prepare stage queues no job for the logs after it, and the job in hand stores what
    // it has read and no more.
    const struct {
        const char* name;
        bool inPrepare; // cancelled while one server's logs are prepared, else while one job reads
    } cases[] = {{"between a server's logs", true}, {"between a job's records", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emptyStore();
        QStringList logs;
        for (int i = 1; i <= (c.inPrepare ? 40 : 1); ++i)
            logs.append(QStringLiteral("Log%1").arg(i, 2, 10, QLatin1Char('0')));
        makeNetwork(1, logs);
        opts.SelectedEventLogs = logs;
        for (const QString& log : logs)
            append("SRV1", log, c.inPrepare ? 1 : 5000);
        net->setLatency("SRV1", 20);
        TRetrieval r;
        QSignalSpy ended(&r, &TRetrieval::finished);
        QSignalSpy prepared(&r, &TRetrieval::prepareFinished);
        QObject::connect(r.rows(), &QAbstractItemModel::dataChanged, &r, [&](const QModelIndex& index) {
            const QString status = r.rows()->rows().value(index.row()).Status;
            const bool at = c.inPrepare ? status.startsWith("Preparing Event Retrieval ... [ ") &&
                                              !status.endsWith("[ 0% ]")
                                        : status.startsWith("Retrieving Events ... [ 3% ]");
            if (at)
                r.cancel();
        });
        ASSERT_EQ(r.start(request()), TRetrieval::Started);
        const TRetrievalTotals t = waitForFinished(r, ended);
        EXPECT_NE(t.kind, TRetrievalTotals::Completed);
        if (c.inPrepare) {
            ASSERT_EQ(prepared.count(), 1);
            EXPECT_LT(prepared.first().at(0).toInt(), 40);
        } else {
            EXPECT_GT(t.eventsStored, 0);
            EXPECT_LT(t.eventsStored, 5000);
            EXPECT_EQ(db->count("svlEventLogs"), t.eventsStored);
        }
        net->setLatency("SRV1", 0);
        EXPECT_EQ(retrieve().kind, TRetrievalTotals::Completed);
        expectInvariant();
    }
}

TEST_F(Retrieval, FailedReadsHostsGoingAwayAndFailedBatchesLoseNothing)
{
    makeNetwork(3, {"Application", "System"});
    for (const char* host : {"SRV1", "SRV2", "SRV3"})
        for (const char* log : {"Application", "System"})
            append(host, log, 5000);
    net->setOfflineAfterReads("SRV1", 1200);
    net->failReads("SRV2", "System", 1722, 1);
    // SRV3's batches fail while a record with a certain tag is in them.
    db->exec("CREATE TRIGGER [test_fail] BEFORE INSERT ON [svlEventLogs] WHEN NEW.[Message] LIKE '%uid-27000%' "
             "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    retrieve();
    EXPECT_LT(db->count("svlEventLogs"), 30000);
    expectInvariant(QSet<QString>(written)); // nothing twice so far
    bool batchError = false;
    for (const TAppEventRec& e : appLog().entries())
        batchError = batchError || e.Message.startsWith("Updating data thread exception: ");
    EXPECT_TRUE(batchError);

    net->setOnline("SRV1", true);
    db->exec("DROP TRIGGER [test_fail]");
    retrieve();
    expectInvariant();
    EXPECT_EQ(db->count("svlEventLogs"), 30000);
}

// The path SQL Server takes: every events thread writes through its own Qt connection.
TEST_F(Retrieval, OwnConnectionsPerThreadKeepTheSameBookkeeping)
{
    makeNetwork(2, {"Application", "System"});
    for (const char* host : {"SRV1", "SRV2"})
        for (const char* log : {"Application", "System"})
            append(host, log, 2000);
    sharedWriter = false;
    db->exec("CREATE TRIGGER [test_fail] BEFORE INSERT ON [svlEventLogs] WHEN NEW.[Message] LIKE '%uid-1500%' "
             "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    net->failReads("SRV2", "System", 1722, 1);
    retrieve();
    db->exec("DROP TRIGGER [test_fail]");
    EXPECT_LT(db->count("svlEventLogs"), 8000);
    retrieve();
    expectInvariant();
    EXPECT_EQ(db->count("svlEventLogs"), 8000);
}

TEST_F(Retrieval, ClearedAndOverwrittenLogsAreReadAsTheyNowStand)
{
    makeNetwork(1, {"Application", "System"});
    append("SRV1", "Application", 50);
    ASSERT_TRUE(net->setCapacity("SRV1", "System", 40));
    append("SRV1", "System", 30);
    retrieve();
    expectInvariant();

    // Someone clears Application and writes fewer records than the bookmark: a new log.
    ASSERT_TRUE(net->clearLog("SRV1", "Application"));
    append("SRV1", "Application", 7);
    // System wraps: 60 more records in a log of 40, so 20 of them are gone before any read.
    const QStringList wrapped = append("SRV1", "System", 60);
    retrieve();
    QSet<QString> overwritten(wrapped.begin(), wrapped.begin() + 20);
    expectInvariant(overwritten);
    for (const QString& tag : overwritten)
        EXPECT_FALSE(storedTags().contains(tag));
    EXPECT_EQ(bookmark(101, "Application"), 7u);
    EXPECT_EQ(bookmark(101, "System"), 90u);

    // An emptied log resets its bookmark, so the records after it are read from 1.
    ASSERT_TRUE(net->clearLog("SRV1", "Application"));
    retrieve();
    EXPECT_EQ(bookmark(101, "Application"), 0u);
    append("SRV1", "Application", 12);
    retrieve();
    expectInvariant(overwritten);
}

TEST_F(Retrieval, ClearAfterRetrievalOnlyAfterACompleteRead)
{
    makeNetwork(2, {"Application"});
    append("SRV1", "Application", 20);
    append("SRV2", "Application", 20);
    opts.ClearLogOnServer = true;
    opts.RetrieveMaxLimit = true;
    opts.RetrieveMaxEvents = 30;
    // SRV2's read fails half-way: its log stays.
    net->failReads("SRV2", "Application", 1722, -1);
    retrieve();
    EXPECT_EQ(net->logSummaries("SRV1").first().count, 0u);
    EXPECT_EQ(bookmark(101, "Application"), 0u);
    EXPECT_EQ(net->logSummaries("SRV2").first().count, 20u);
    net->failReads("SRV2", "Application", 0);

    // A read cut by the maximum leaves the log alone.
    append("SRV1", "Application", 35);
    retrieve();
    EXPECT_EQ(net->logSummaries("SRV1").first().count, 35u);
    EXPECT_EQ(net->logSummaries("SRV2").first().count, 0u);
    // What the clear let through the next run is collected from record 1.
    opts.RetrieveMaxLimit = false;
    retrieve(); // nothing new above the bookmark on SRV1: the records older than the cut stay left out
    append("SRV1", "Application", 3);
    retrieve();
    EXPECT_EQ(net->logSummaries("SRV1").first().count, 0u);
    const auto stored = storedTags();
    for (auto it = stored.begin(); it != stored.end(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    EXPECT_EQ(stored.size(), 20 + 20 + 30 + 3);
}

TEST_F(Retrieval, RememberingOffRewritesTheLogInOneTransaction)
{
    makeNetwork(1, {"Application"});
    append("SRV1", "Application", 8);
    opts.RetrieveRememberLast = false;
    retrieve();
    append("SRV1", "Application", 2);
    retrieve();
    expectInvariant();
    EXPECT_EQ(db->count("svlEventLogs"), 10);
    // No record of a retrieved type: nothing is deleted.
    opts.RetrieveInformation = false;
    UpdateDerivedOptions(opts);
    retrieve();
    EXPECT_EQ(db->count("svlEventLogs"), 10);
}

TEST_F(Retrieval, LongTextsAreCutToTheirColumns)
{
    makeNetwork(1, {"Application"});
    pf::EventLogRecordData r;
    r.eventId = 7;
    r.eventType = 1;
    r.source = QString(80, QChar(u'\u00e9'));
    r.computer = QString(200, 'c');
    r.strings = {QString(5000, QChar(u'\u00fc')) + "uid-1"};
    ASSERT_TRUE(net->appendRecord("SRV1", "Application", r));
    retrieve();
    QSqlQuery q(db->db());
    ASSERT_TRUE(q.exec("SELECT [Source], [Computer], [Message] FROM [svlEventLogs]"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QString(64, QChar(u'\u00e9')));
    EXPECT_EQ(q.value(1).toString(), QString(128, 'c'));
    EXPECT_EQ(q.value(2).toString().size(), 4000);
    EXPECT_TRUE(q.value(2).toString().endsWith(QString(10, QChar(u'\u00fc'))));
    EXPECT_EQ(CutToWidth(QString::fromUtf16(u"ab\U0001F600"), 3), "ab");
}

// Any order of appends, wraps, clears, cancels, failing reads, hosts going away and failing
// batches: every record is stored at most once, and every record is stored except those
// overwritten before a retrieval could read them.
TEST_F(Retrieval, RandomisedScenarioKeepsTheInvariant)
{
    randomisedScenario(false);
}

// The same with two retrievals at every step, each with a writer of its own, as two processes
// collecting into one database (a scheduled run beside the window's).
TEST_F(Retrieval, RandomisedScenarioWithTwoRetrievalsAtOnceKeepsTheInvariant)
{
    randomisedScenario(true);
}

void Retrieval::randomisedScenario(bool twoAtOnce)
{
    makeNetwork(3, {"Application", "System"});
    ASSERT_TRUE(net->setCapacity("SRV3", "System", 300));
    // A fixed seed; SVL_RANDOM_SEED tries another.
    const int seed = qEnvironmentVariableIsSet("SVL_RANDOM_SEED") ? qEnvironmentVariableIntValue("SVL_RANDOM_SEED") : 20261217;
    std::mt19937 rng{unsigned(seed)};
    const QStringList hosts{"SRV1", "SRV2", "SRV3"};
    const QStringList logs{"Application", "System"};
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    for (const QString& h : hosts)
        for (const QString& l : logs)
            append(h, l, 100 + pick(200));
    for (int step = 0; step < 12; ++step) {
        // Changes between retrievals.
        for (int c = pick(4); c > 0; --c) {
            const QString h = hosts.at(pick(3)), l = logs.at(pick(2));
            append(h, l, 1 + pick(250));
        }
        if (pick(4) == 0)
            net->failReads(hosts.at(pick(3)), logs.at(pick(2)), 1722, 1 + pick(3));
        if (pick(4) == 0)
            net->setOfflineAfterReads(hosts.at(pick(3)), 10 + pick(300));
        if (pick(5) == 0)
            db->exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS [test_fail] BEFORE INSERT ON [svlEventLogs] "
                                    "WHEN NEW.[RecordNr] % 97 = %1 BEGIN SELECT RAISE(ABORT, 'full'); END")
                         .arg(pick(97)));
        opts.RetrievingThreadsMax = 1 + pick(4);
        opts.ClearLogOnServer = pick(6) == 0;
        const int cancelAfter = pick(3) == 0 ? 1 + pick(40) : -1;
        if (twoAtOnce)
            retrieveTwiceAtOnce(cancelAfter);
        else
            retrieve(cancelAfter);
        db->exec("DROP TRIGGER IF EXISTS [test_fail]");
        for (const QString& h : hosts) {
            net->setOnline(h, true);
            net->setOfflineAfterReads(h, -1);
            for (const QString& l : logs)
                net->failReads(h, l, 0);
        }
        // No record twice at any point.
        const auto stored = storedTags();
        for (auto it = stored.begin(); it != stored.end(); ++it)
            ASSERT_EQ(it.value(), 1) << "step " << step << ": " << it.key().toStdString();
    }
    opts.ClearLogOnServer = false;
    if (twoAtOnce)
        retrieveTwiceAtOnce();
    else
        retrieve();
    // Only SRV3's System log (capacity 300) can have lost records to overwriting; what it still
    // holds is stored.
    const QSet<QString> onServers = tagsOnServers();
    const auto stored = storedTags();
    for (const QString& tag : onServers)
        EXPECT_TRUE(stored.contains(tag)) << tag.toStdString();
    // Whatever is missing was overwritten in the capped log: the others never lose a record.
    QSet<QString> mayMiss;
    for (const QString& tag : written)
        if (where.value(tag) == "SRV3/System" && !onServers.contains(tag))
            mayMiss.insert(tag);
    expectInvariant(mayMiss);
}

TEST_F(Retrieval, RefusalsAndNothingToPrepare)
{
    makeNetwork(1);
    ScriptedDialogs dialogs;
    TRetrieval r;
    TRetrieval::Request req = request();
    req.readOnly = true;
    EXPECT_EQ(r.start(req), TRetrieval::ReadOnly);
    req.readOnly = false;
    req.serverIndex.clear();
    EXPECT_EQ(r.start(req), TRetrieval::NoServers);
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_EQ(dialogs.messages.at(0).text, "You are running in Read Only Mode. Retrieving is not allowed.");
    EXPECT_EQ(dialogs.messages.at(1).text, "There are no selected servers or Servers List is empty.");

    servers.first().Status = 3;
    TRetrievalTotals totals;
    QObject::connect(&r, &TRetrieval::finished, [&](const TRetrievalTotals& t) { totals = t; });
    EXPECT_EQ(r.start(request()), TRetrieval::Started);
    EXPECT_FALSE(r.running());
    EXPECT_EQ(totals.kind, TRetrievalTotals::NoServers);
    EXPECT_EQ(appLog().entries().isEmpty() ? QString() : appLog().entry(0).Message,
              "No servers for prepare. Retrieving ends here.");

    // A second start while one runs does nothing.
    servers.first().Status = 5;
    append("SRV1", "Application", 1);
    EXPECT_EQ(r.start(request()), TRetrieval::Started);
    EXPECT_EQ(r.start(request()), TRetrieval::AlreadyRunning);
    EXPECT_TRUE(r.waitForEnd(10000));
}

TEST(RetrievalTexts, SmallHelpers)
{
    EXPECT_EQ(ThreadLogText("m", "SRV1", ""), "m\r\tServer:\tSRV1\r\tCredential:\tCurrent Logged on User");
    EXPECT_EQ(ThreadLogText("m", "", "CORP\\a", "srv.corp.lan"), "m\r\tFQDN:\tsrv.corp.lan\r\tCredential:\tCORP\\a");
    EXPECT_EQ(RoundHalfEven(12.5), 12);
    EXPECT_EQ(RoundHalfEven(37.5), 38);
    EXPECT_EQ(RunningTimeText(1234567), "1,234.57");
    EXPECT_TRUE(IsLogSelected("App", {"Application", "Security"}));
    EXPECT_TRUE(IsLogSelected("Directory Service", {"Directory_Service"}));
    EXPECT_FALSE(IsLogSelected("DNS Server", {"Application"}));
}

} // namespace
