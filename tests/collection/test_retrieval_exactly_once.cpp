// Every record still in a log is stored exactly once after the next complete retrieval, across
// two retrievals of one database at once (two writers, and two processes), failing calls, long log
// names, logs cleared and written again past their bookmark, hosts that stop answering, failed or
// cut-short whole-log rewrites, a stop while the writer is busy, and the bookmark column's 32-bit
// form.

#include "retrieval_support.h"

#include "DBMaintenance.h"
#include "RetrievalStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <condition_variable>
#include <mutex>
#include <sqlite3.h>

using namespace svl;
using namespace svl::test;

namespace {

// Lines of the application log, each with its level.
using LogLines = QList<std::pair<QString, int>>;

// The computers of a network as a retrieval's server index, numbered from 1.
QList<TServerRec> serverIndexOf(const pf::SimulatedNetwork& net)
{
    QList<TServerRec> servers;
    for (const QString& host : net.hostNames()) {
        const pf::HostSummary h = net.hostSummary(host);
        servers.append(OnlineServer(int(servers.size()) + 1, h.name, h.fqdn, h.domain));
    }
    return servers;
}

// Whether a worker holds DatabaseLock now.
bool databaseLockTaken()
{
    if (!DatabaseLock().tryLock())
        return true;
    DatabaseLock().unlock();
    return false;
}

// While it lives, every SQLite connection opened in this process has a function test_pause() that
// a trigger can call: it holds the statement (and its writer, inside its transaction) until
// release(), as a long write would.
class WriterPause {
public:
    WriterPause()
    {
        s_current.store(this);
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&WriterPause::install));
    }
    ~WriterPause()
    {
        release();
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&WriterPause::install));
        s_current.store(nullptr);
    }
    WriterPause(const WriterPause&) = delete;
    WriterPause& operator=(const WriterPause&) = delete;

    bool paused() const { return m_paused.load(); }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    static int install(sqlite3* db, char**, const sqlite3_api_routines*)
    {
        return sqlite3_create_function_v2(db, "test_pause", 0, SQLITE_UTF8, nullptr, &WriterPause::pause,
                                          nullptr, nullptr, nullptr);
    }
    static void pause(sqlite3_context* context, int, sqlite3_value**)
    {
        if (WriterPause* self = s_current.load()) {
            self->m_paused.store(true);
            std::unique_lock lock(self->m_mutex);
            self->m_changed.wait_for(lock, std::chrono::seconds(60), [self] { return self->m_released; });
        }
        sqlite3_result_int(context, 0);
    }

    static inline std::atomic<WriterPause*> s_current{nullptr};
    std::atomic<bool> m_paused{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
};

class ExactlyOnce : public RetrievalFixture {
protected:
    // Rows stored twice for one record (same server, log and record number).
    int storedTwice() const
    {
        return db
            ->value("SELECT COUNT(*) FROM (SELECT 1 FROM [svlEventLogs] GROUP BY [SrvID], [EventLog], "
                    "[RecordNr] HAVING COUNT(*) > 1)")
            .toInt();
    }
    bool logged(const QString& start) const { return loggedLevel(start) >= 0; }
    // The level of the first entry of the application log that starts so; -1 when none does.
    int loggedLevel(const QString& start) const
    {
        for (const TAppEventRec& e : appLog().entries())
            if (e.Message.startsWith(start))
                return e.Level;
        return -1;
    }
    // SRV1 (server 101) listing these logs in this order, each holding its records 1 to n. A log
    // holds the same records whatever else the server lists: record r of the j-th name of all
    // is tagged "uid-<1000 (j + 1) + r>".
    void listedLogsNetwork(const QStringList& logs, int n, const QStringList& all)
    {
        QJsonArray logList;
        for (const QString& log : logs) {
            QJsonArray records;
            for (int r = 1; r <= n; ++r) {
                const QString tag = QStringLiteral("uid-%1").arg(1000 * (all.indexOf(log) + 1) + r);
                records.append(QJsonObject{{"written", 1767225600 + 60 * r},
                                           {"type", 4},
                                           {"eventId", 1073742824},
                                           {"source", "Test"},
                                           {"computer", "SRV1.corp.lan"},
                                           {"strings", QJsonArray{tag}}});
                written.insert(tag);
                where.insert(tag, log);
            }
            logList.append(QJsonObject{{"name", log}, {"sources", QJsonArray{"Test"}}, {"records", records}});
        }
        const QJsonObject description{
            {"local",
             QJsonObject{{"name", "ADMIN-WS01"}, {"domain", "corp.lan"}, {"user", "CORP\\svladmin"}}},
            {"hosts", QJsonArray{QJsonObject{{"name", "SRV1"}, {"domain", "corp.lan"}, {"logs", logList}}}}};
        QString error;
        net = pf::SimulatedNetwork::fromJson(QJsonDocument(description).toJson(), dir.path(), QString(),
                                             &error);
        ASSERT_TRUE(net) << error.toStdString();
        pf::installNetwork(net);
        servers = {OnlineServer(101, "SRV1", "srv1.corp.lan", "corp.lan")};
        registerServers();
    }
    // The entries of the application log that start so, each without the server lines a
    // worker's entry ends with, and their levels.
    LogLines loggedLines(const QString& start) const
    {
        LogLines lines;
        for (const TAppEventRec& e : appLog().entries())
            if (e.Message.startsWith(start))
                lines.append({e.Message.section(QLatin1Char('\r'), 0, 0), e.Level});
        return lines;
    }
    // Rows left without their server.
    int rowsWithoutServer(const QString& table) const
    {
        return db
            ->value(QStringLiteral("SELECT COUNT(*) FROM [%1] WHERE [SrvID] NOT IN (SELECT [SrvID] FROM "
                                   "[svlServers])")
                        .arg(table))
            .toInt();
    }
    // Rows of the table (svlSrvBooks or svlEventLogs) kept under that log name.
    int rowsUnder(const char* table, const QString& log) const
    {
        QSqlQuery q(db->db());
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM [%1] WHERE [EventLog] = ?").arg(table));
        q.addBindValue(log);
        EXPECT_TRUE(q.exec() && q.next()) << q.lastError().text().toStdString();
        return q.value(0).toInt();
    }
    // Log -> the stored names its records are kept under.
    QMap<QString, QSet<QString>> storedNamesOfLogs() const
    {
        static const QRegularExpression tag(QStringLiteral("uid-\\d+"));
        QMap<QString, QSet<QString>> names;
        for (const QString& row : db->column("SELECT [EventLog] || '|' || [Message] FROM [svlEventLogs]"))
            names[where.value(tag.match(row).captured())].insert(row.section('|', 0, 0));
        return names;
    }
};

// --- Two retrievals at once --------------------------------------------------------------------

TEST_F(ExactlyOnce, TwoRetrievalsAtOnceStoreEveryRecordOnce)
{
    const struct {
        const char* name;
        bool sharedWriter;
    } cases[] = {{"each run with its own shared writer", true}, {"a connection per thread", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emptyStore();
        makeNetwork(3, {"Application", "System"});
        for (const char* host : {"SRV1", "SRV2", "SRV3"}) {
            append(host, "Application", 2500);
            append(host, "System", 700);
            net->setLatency(host, 1);
        }
        sharedWriter = c.sharedWriter;
        opts.RetrievingThreadsMax = 3;
        const auto [a, b] = retrieveTwiceAtOnce();
        EXPECT_EQ(a.kind == TRetrievalTotals::Aborted || b.kind == TRetrievalTotals::Aborted, false);
        EXPECT_EQ(storedTwice(), 0);
        expectInvariant();
        // Each log has one bookmark row, at its newest record.
        EXPECT_EQ(db->count("svlSrvBooks"), 6);
        EXPECT_EQ(bookmark(102, "Application"), 2500u);

        // And again with records added: only those, once.
        for (const char* host : {"SRV1", "SRV2", "SRV3"})
            append(host, "System", 300);
        retrieveTwiceAtOnce();
        EXPECT_EQ(storedTwice(), 0);
        expectInvariant();
    }
}

// The second process of the test below: one retrieval of the network and database it is given.
TEST(RetrievalSecondProcess, RunsOneRetrievalWhenAsked)
{
    const QString folder = qEnvironmentVariable("SVL_RETRIEVAL_SECOND_PROCESS");
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the second process of ExactlyOnce.TwoProcessesStoreEveryRecordOnce";
    QString error;
    auto net = pf::SimulatedNetwork::fromFile(folder + "/network.json", &error, folder + "/state-second");
    ASSERT_TRUE(net) << error.toStdString();
    pf::installNetwork(net);
    TRetrieval::Request r;
    r.serverIndex = serverIndexOf(*net);
    r.options = defaultOptions();
    r.options.SelectedEventLogs = QStringList{"Application", "System", "Security"};
    r.options.RetrieveInformation = r.options.RetrieveWarning = r.options.RetrieveError = true;
    r.options.RetrieveCritical = r.options.RetrieveAuditSuccess = r.options.RetrieveAuditFail = true;
    r.options.RetrieveMaxLimit = false;
    r.options.RetrievingThreadsMax = 4;
    r.options.DiskInfoEnabled = false;
    UpdateDerivedOptions(r.options);
    r.protocol = QString::fromLatin1(kProtocolSQLite);
    r.databaseString = folder + "/SVLDB";
    r.listId = 1;
    TRetrieval retrieval;
    QSignalSpy ended(&retrieval, &TRetrieval::finished);
    ASSERT_EQ(retrieval.start(r), TRetrieval::Started);
    std::printf("started\n");
    std::fflush(stdout);
    ASSERT_TRUE(ended.wait(120000));
    std::printf("stored %lld\n",
                static_cast<long long>(ended.last().at(0).value<TRetrievalTotals>().eventsStored));
}

TEST_F(ExactlyOnce, TwoProcessesStoreEveryRecordOnce)
{
    // A generated network both processes load from one description: the same records, to the
    // second, in both.
    pf::GeneratorParams p;
    p.hosts = 4;
    p.recordsPerLog = 1500;
    p.domain = "corp.lan";
    QJsonObject description = pf::SimulatedNetwork::generateDescription(p);
    description["anchorTime"] = "2026-03-01T12:00:00Z";
    QFile f(dir.filePath("network.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(description).toJson());
    f.close();
    QString error;
    net = pf::SimulatedNetwork::fromFile(dir.filePath("network.json"), &error, dir.filePath("state-first"));
    ASSERT_TRUE(net) << error.toStdString();
    pf::installNetwork(net);
    servers = serverIndexOf(*net);
    registerServers();
    quint64 records = 0;
    for (const QString& host : net->hostNames())
        for (const pf::LogSummary& l : net->logSummaries(host))
            records += l.count;
    opts.RetrievingThreadsMax = 4;

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SVL_RETRIEVAL_SECOND_PROCESS", dir.path());
    second.setProcessEnvironment(env);
    second.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=RetrievalSecondProcess.*"});
    ASSERT_TRUE(second.waitForStarted());
    // Both at once: this one starts when the other has.
    QByteArray output;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            output += second.readAllStandardOutput();
            return output.contains("started") || second.state() == QProcess::NotRunning;
        },
        30000));
    retrieve();
    ASSERT_TRUE(second.state() == QProcess::NotRunning || second.waitForFinished(120000));
    output += second.readAllStandardOutput();
    EXPECT_EQ(second.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("stored ")) << output.toStdString();

    EXPECT_EQ(storedTwice(), 0);
    EXPECT_EQ(db->count("svlEventLogs"), qint64(records));
    EXPECT_EQ(db->count("svlSrvBooks"), 4 * 3);
}

// --- Calls that fail, and names too long for their column -----------------------------------

TEST_F(ExactlyOnce, AFailedCountLeavesTheBookmarkAlone)
{
    makeNetwork(1, {"Application"});
    append("SRV1", "Application", 1000);
    EXPECT_EQ(retrieve().eventsStored, 1000);
    append("SRV1", "Application", 10);
    // The log answers its open but not the record count (nor its oldest record): that is no
    // empty log.
    net->failCounts("SRV1", "Application", 1722, -1);
    const TRetrievalTotals failed = retrieve();
    EXPECT_EQ(failed.kind, TRetrievalTotals::NoNewEvents);
    EXPECT_EQ(bookmark(101, "Application"), 1000u);
    EXPECT_TRUE(logged("TThrSrv_PrepareSrv exception: Application: The RPC server is unavailable."));
    net->failCounts("SRV1", "Application", 0);
    EXPECT_EQ(retrieve().eventsStored, 10);
    expectInvariant();
}

TEST_F(ExactlyOnce, ALogNameLongerThanItsColumnKeepsOneBookmark)
{
    // A name longer than the column keeps one stored name, run after run: its own form (its first
    // 95 characters, "\" and 32 hex digits). A bookmark row under its plain cut (as a removed
    // log of exactly that name leaves, with its rows) is another log's: it is neither taken nor
    // changed.
    const QString longName = "Microsoft-Windows-" + QString(140, 'L');
    const struct {
        const char* name;
        bool rowUnderItsCut;
    } cases[] = {{"a new database", false}, {"a bookmark row under its plain cut", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emptyStore();
        makeNetwork(1, {longName});
        opts.SelectedEventLogs = {longName};
        if (c.rowUnderItsCut)
            db->exec("INSERT INTO [svlSrvBooks] ([LstID], [SrvID], [EventLog], [LastRecord]) "
                     "VALUES (1, 101, ?, 7)",
                     {longName.left(128)});
        for (int run = 0; run < 3; ++run) {
            append("SRV1", longName, 10);
            EXPECT_EQ(retrieve().eventsStored, 10) << run;
        }
        expectInvariant();
        EXPECT_EQ(db->count("svlSrvBooks"), c.rowUnderItsCut ? 2 : 1);
        const QStringList names = db->column("SELECT DISTINCT [EventLog] FROM [svlEventLogs]");
        ASSERT_EQ(names.size(), 1);
        EXPECT_EQ(names.first().size(), 128);
        EXPECT_TRUE(names.first().startsWith(longName.left(95) + "\\")) << names.first().toStdString();
        EXPECT_EQ(bookmark(101, names.first()), 30u);
        if (c.rowUnderItsCut) {
            EXPECT_EQ(bookmark(101, longName.left(128)), 7u);
        }
    }
}

TEST(StoredLogNames, ALongNameIsAlwaysItsOwnHashedForm)
{
    // A name longer than the column is kept as its first 95 characters, "\" (which no log name
    // holds) and the first 32 hex digits of the SHA-256 of its case-folded UTF-8 text, whatever
    // else the server lists; two names with one form (names equal without case) are both refused
    // (an empty name), in any order. The expected digits were computed apart from the program.
    const QString stem = "Microsoft-Windows-" + QString(110, 'L'); // 128 characters: fits
    const QString head = stem.left(95), earlierHead = stem.left(119);
    const QString admin = stem + "/Admin", debug = stem + "/Debug";
    // Two names whose forms of earlier versions were one (found by a search over such suffixes).
    const QString x = stem + "/Channel-10235", y = stem + "/Channel-69424";
    const QString contoso = "Contoso-Replication-Monitor-" + QString(100, 'R');
    const QString cx = contoso + "/Operational-35053", cy = contoso + "/Operational-86984";
    // A surrogate pair across the cut: the cut goes before it.
    const QString astral = QString(94, 'A') + QString::fromUtf16(u"\U0001F600") + QString(40, 'B');
    const struct {
        const char* name;
        QStringList logs, expected;
    } cases[] = {
        {"names that fit stay", {"Application", stem}, {"Application", stem}},
        {"a long name", {admin}, {head + "\\0761ac7b15745b06d8bca068d334db77"}},
        {"another case: its own first characters, the same digits",
         {admin.toUpper()},
         {admin.toUpper().left(95) + "\\0761ac7b15745b06d8bca068d334db77"}},
        {"a name of the column's width and a longer one it begins",
         {stem, admin},
         {stem, head + "\\0761ac7b15745b06d8bca068d334db77"}},
        {"in any list, any order",
         {debug, "System", admin},
         {head + "\\fca471e05ce71bfc6ba8011901ca2941", "System",
          head + "\\0761ac7b15745b06d8bca068d334db77"}},
        {"a name that fits, equal to a long one's form of earlier versions",
         {earlierHead + "~493fc81b", admin},
         {earlierHead + "~493fc81b", head + "\\0761ac7b15745b06d8bca068d334db77"}},
        {"a pair whose forms of earlier versions were one",
         {x, "System", y},
         {head + "\\76340623a4997dbe6890ff9ee6d4295e", "System",
          head + "\\20cf4770cd03d13e76e5c39b513ba088"}},
        {"another such pair",
         {cy, cx},
         {contoso.left(95) + "\\87996e5053b5ecfd18facce0d1874175",
          contoso.left(95) + "\\64d7263aaafeb950ad5a2e8bc91b0ed6"}},
        {"a surrogate pair across the cut",
         {astral},
         {QString(94, 'A') + "\\42b695bc049bed797ad4b92bad69caf1"}},
        {"long names equal without case", {x, "System", x.toUpper()}, {"", "System", ""}},
        {"the same listed the other way round", {x.toUpper(), x}, {"", ""}},
        {"names that fit, equal without case", {"Application", "APPLICATION"}, {"", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StoredLogNames(c.logs), c.expected);
    }
    EXPECT_EQ(LogsSharingAStoredName({y, "System", admin, x, y.toUpper()}),
              QList<QStringList>({{y, y.toUpper()}}));
    // The forms earlier versions gave, the newest first; eight digits that x and y share.
    EXPECT_EQ(EarlierStoredLogNames(admin),
              QStringList({earlierHead + "\\493fc81b", earlierHead + "~493fc81b"}));
    EXPECT_EQ(EarlierStoredLogNames(x), QStringList({earlierHead + "\\f222f615", earlierHead + "~f222f615"}));
    EXPECT_EQ(EarlierStoredLogNames(y), EarlierStoredLogNames(x));
    EXPECT_EQ(EarlierStoredLogNames(cx).first(), contoso.left(119) + "\\304f0683");
    EXPECT_EQ(EarlierStoredLogNames(cy), EarlierStoredLogNames(cx));
    EXPECT_EQ(EarlierStoredLogNames(stem), QStringList());
}

TEST_F(ExactlyOnce, ALongNamedLogKeepsItsOwnRowsAndBookmarkWhateverIsListedBesideIt)
{
    // Retrieval after retrieval the server lists other logs beside a long-named one, each log
    // holding its records 1 to n (n grows by two each time): every log's records are stored once,
    // under one stored name of its own, with its own bookmark, also for two names whose stored
    // forms of earlier versions were one, listed together or one after the other. A log whose rows
    // are kept under a stored name of earlier versions takes them over.
    const QString stem = "Microsoft-Windows-" + QString(110, 'L');
    const QString x = stem + "/Channel-10235", y = stem + "/Channel-69424"; // earlier forms were one
    const QString contoso = "Contoso-Replication-Monitor-" + QString(100, 'R');
    const QString cx = contoso + "/Operational-35053", cy = contoso + "/Operational-86984"; // so too
    const QString a = stem + "/Admin";
    // The forms earlier versions gave a (computed apart from the program).
    const QString tilde = stem.left(119) + "~493fc81b", backslash = stem.left(119) + "\\493fc81b";
    const QString plain = tilde; // 128 characters: a name that fits
    ASSERT_EQ(plain.size(), 128);
    const QStringList all{x, y, a, plain, cx, cy};
    const struct {
        const char* name;
        QList<QStringList> lists; // of each retrieval
        QString earlierForm;      // the rows of the first retrieval kept under this name, if any
    } cases[] = {
        {"one of a pair listed, then the other, then the first again", {{x}, {y}, {x}}, {}},
        {"another such pair", {{cy}, {cx}, {cy}}, {}},
        {"the other of such a pair listed, then gone", {{y}, {x, y}, {y}}, {}},
        {"such a pair listed the other way round", {{x}, {y, x}, {x}}, {}},
        {"such a pair listed together from the first", {{x, y}, {y}}, {}},
        {"a name that fits, equal to the long one's earlier form, listed, then gone",
         {{a}, {plain, a}, {a}},
         {}},
        {"that name listed first", {{plain}, {a, plain}}, {}},
        {"rows under the earliest form", {{a}, {a}}, tilde},
        {"rows under the form of the version before", {{a}, {a}}, backslash},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        emptyStore();
        where.clear();
        opts.SelectedEventLogs = all;
        QMap<QString, int> expected; // log -> records stored
        int n = 3;
        for (const QStringList& logs : k.lists) {
            SCOPED_TRACE(logs.join(", ").toStdString());
            n += 2;
            appLog().clear();
            listedLogsNetwork(logs, n, all);
            qint64 added = 0;
            for (const QString& log : logs) {
                added += n - expected.value(log);
                expected[log] = n;
            }
            EXPECT_EQ(retrieve().eventsStored, added);
            EXPECT_TRUE(loggedLines("Event logs ").isEmpty());
            if (!k.earlierForm.isEmpty() && &logs == &k.lists.first()) {
                for (const char* table : {"svlSrvBooks", "svlEventLogs"})
                    db->exec(QString("UPDATE [%1] SET [EventLog] = ? WHERE [EventLog] = ?").arg(table),
                             {k.earlierForm, StoredLogName(a)});
                ASSERT_EQ(rowsUnder("svlEventLogs", k.earlierForm), n);
            }
        }
        // Each log's records once, under its own stored name, which holds no other log's.
        const QMap<QString, QSet<QString>> names = storedNamesOfLogs();
        QMap<QString, int> stored;
        for (const auto& [tag, count] : storedTags().asKeyValueRange()) {
            EXPECT_EQ(count, 1) << tag.toStdString();
            ++stored[where.value(tag)];
        }
        EXPECT_EQ(stored, expected);
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            EXPECT_EQ(names.value(it.key()), QSet<QString>{StoredLogName(it.key())})
                << it.key().toStdString();
            EXPECT_EQ(bookmark(101, StoredLogName(it.key())), quint32(it.value())) << it.key().toStdString();
        }
        // Nothing is left under an earlier form.
        if (!k.earlierForm.isEmpty()) {
            for (const char* table : {"svlSrvBooks", "svlEventLogs"})
                EXPECT_EQ(rowsUnder(table, k.earlierForm), 0) << table;
        }
    }
}

TEST_F(ExactlyOnce, RowsUnderAnEarlierFormTwoListedLogsHadStayAsTheyAre)
{
    // Two names whose stored forms of earlier versions were one: rows kept under that form may be
    // either log's, so while both are listed neither takes them, and each log is read whole under
    // its own stored name; the earlier rows and their bookmark stay as they are. One of them
    // listed alone takes them over and follows on from their bookmark.
    const QString stem = "Microsoft-Windows-" + QString(110, 'L');
    const QString x = stem + "/Channel-10235", y = stem + "/Channel-69424";
    const QStringList all{x, y};
    // Their forms of earlier versions (computed apart from the program).
    const QString tilde = stem.left(119) + "~f222f615", backslash = stem.left(119) + "\\f222f615";
    const struct {
        const char* name;
        QString earlierForm;
        QStringList then;
    } cases[] = {
        {"the form of the version before, both listed", backslash, {x, y}},
        {"the earliest form, both listed", tilde, {y, x}},
        {"the form of the version before, one listed", backslash, {x}},
        {"the earliest form, one listed", tilde, {x}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        emptyStore();
        where.clear();
        opts.SelectedEventLogs = all;
        listedLogsNetwork({x}, 5, all);
        ASSERT_EQ(retrieve().eventsStored, 5);
        for (const char* table : {"svlSrvBooks", "svlEventLogs"})
            db->exec(QString("UPDATE [%1] SET [EventLog] = ? WHERE [EventLog] = ?").arg(table),
                     {k.earlierForm, StoredLogName(x)});
        ASSERT_EQ(bookmark(101, k.earlierForm), 5u);

        listedLogsNetwork(k.then, 7, all);
        const bool shared = k.then.size() > 1;
        EXPECT_EQ(retrieve().eventsStored, shared ? 14 : 2);
        EXPECT_TRUE(loggedLines("Event logs ").isEmpty());
        for (const QString& log : k.then) {
            EXPECT_EQ(bookmark(101, StoredLogName(log)), 7u);
            EXPECT_EQ(rowsUnder("svlEventLogs", StoredLogName(log)), 7);
        }
        EXPECT_EQ(rowsUnder("svlEventLogs", k.earlierForm), shared ? 5 : 0);
        EXPECT_EQ(rowsUnder("svlSrvBooks", k.earlierForm), shared ? 1 : 0);
        if (shared) {
            EXPECT_EQ(bookmark(101, k.earlierForm), 5u);
        }
    }
}

TEST_F(ExactlyOnce, LongLogNamesKeepABookmarkAndRowsOfTheirOwn)
{
    // Names longer than the column: each log gets one bookmark row and a stored name of its own
    // that holds valid text, however its name is cut; run after run only its new records follow.
    const QString shared = "Microsoft-Windows-" + QString(130, 'L');
    const struct {
        const char* name;
        QStringList logs;
    } cases[] = {
        {"a surrogate pair across the cut",
         {QString(127, 'A') + QString::fromUtf16(u"\U0001F600") + "/Operational"}},
        {"two names alike in their first 128 characters", {shared + "/Admin", shared + "/Operational"}},
        {"a name of 128 characters and a longer one it begins", {shared.left(128), shared + "/Operational"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emptyStore();
        where.clear();
        makeNetwork(1, c.logs);
        opts.SelectedEventLogs = c.logs;
        for (int run = 0; run < 3; ++run) {
            for (const QString& log : c.logs)
                append("SRV1", log, 10 + run);
            EXPECT_EQ(retrieve().eventsStored, (10 + run) * c.logs.size()) << run;
        }
        expectInvariant();
        const QStringList books = db->column("SELECT [EventLog] FROM [svlSrvBooks]");
        EXPECT_EQ(books.size(), c.logs.size());
        for (const QString& hex : db->column("SELECT hex([EventLog]) FROM [svlSrvBooks] UNION ALL SELECT "
                                             "DISTINCT hex([EventLog]) FROM [svlEventLogs]")) {
            const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
            EXPECT_TRUE(QString::fromUtf8(bytes).toUtf8() == bytes)
                << "not valid UTF-8: " << hex.toStdString();
            EXPECT_LE(QString::fromUtf8(bytes).size(), 128);
        }
        // Every stored name holds the records of one log only.
        static const QRegularExpression tag(QStringLiteral("uid-\\d+"));
        QMap<QString, QSet<QString>> logsOf;
        for (const QString& row : db->column("SELECT [EventLog] || '|' || [Message] FROM [svlEventLogs]"))
            logsOf[row.section('|', 0, 0)].insert(where.value(tag.match(row).captured()));
        EXPECT_EQ(logsOf.size(), c.logs.size());
        for (auto it = logsOf.begin(); it != logsOf.end(); ++it)
            EXPECT_EQ(it.value().size(), 1) << it.key().toStdString();
    }
    // A name that fits keeps it.
    EXPECT_EQ(StoredLogNames({shared.left(128), shared + "/Operational"}).first(), shared.left(128));
}

TEST_F(ExactlyOnce, ALongLogNameKeepsItsStoredNameWhateverTheServerListsLater)
{
    // Logs whose names begin alike past the column's width. Between retrievals the server's list
    // of logs changes; each log keeps the stored name it was given first, with its bookmark, so
    // every record is stored once, and no stored name holds two logs' records. A log whose name
    // is exactly as wide as the column keeps it when it is removed: a longer one that begins with
    // it, listed meanwhile, does not take its rows and bookmark.
    const QString stem = "Microsoft-Windows-" + QString(130, 'L');
    const QString a = stem + "/Admin", b = stem + "/Debug", c = stem + "/Analytic", d = stem.left(128);
    const QStringList all{a, b, c, d};
    const struct {
        const char* name;
        QStringList first, then;
    } cases[] = {
        {"a log added ahead of two", {a, b}, {c, a, b}},
        {"the first of two removed", {a, b}, {b}},
        {"one stored, then another listed ahead of it", {b}, {a, b}},
        {"two listed the other way round", {a, b}, {b, a}},
        {"a log of the column's width removed, then a longer one it begins listed", {d}, {a}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        emptyStore();
        where.clear();
        opts.SelectedEventLogs = all;
        listedLogsNetwork(k.first, 20, all);
        ASSERT_EQ(retrieve().eventsStored, 20 * k.first.size());
        const QMap<QString, QSet<QString>> given = storedNamesOfLogs();
        // Then the other list, and last the first one again (a removed log comes back), each
        // with ten more records in every log.
        int n = 20;
        for (const QStringList& logs : {k.then, k.first}) {
            n += 10;
            qint64 expected = 0;
            for (const QString& log : logs)
                expected += n - db->value(QString("SELECT COUNT(*) FROM [svlEventLogs] WHERE [Message] LIKE "
                                                  "'%uid-%1___%'")
                                              .arg(all.indexOf(log) + 1))
                                    .toInt();
            listedLogsNetwork(logs, n, all);
            EXPECT_EQ(retrieve().eventsStored, expected) << logs.join(", ").toStdString();
        }
        expectInvariant();
        const QMap<QString, QSet<QString>> names = storedNamesOfLogs();
        QSet<QString> seen;
        for (auto it = names.begin(); it != names.end(); ++it) {
            EXPECT_EQ(it.value().size(), 1) << it.key().toStdString();
            if (given.contains(it.key())) {
                EXPECT_EQ(it.value(), given.value(it.key())) << it.key().toStdString();
            }
            for (const QString& name : it.value()) {
                EXPECT_FALSE(seen.contains(name)) << "two logs' records under " << name.toStdString();
                seen.insert(name);
            }
        }
        EXPECT_EQ(db->count("svlSrvBooks"), int(names.size()));
    }
}

TEST_F(ExactlyOnce, ALongNamedLogIsTickedByTheNameItsBookShows)
{
    // The event books show a log by its stored name, and ticking a book puts that name among the
    // selected logs: a log whose name is longer than the column is retrieved when ticked so (or
    // under the name earlier versions showed), as when its whole name is selected in the
    // preferences file.
    const QString stem = "Microsoft-Windows-" + QString(130, 'L');
    const QString a = stem + "/Admin", b = stem + "/Debug";
    const struct {
        const char* name;
        QStringList selected;
    } cases[] = {
        {"ticked in the event books", {StoredLogNames({a}).first()}},
        {"ticked in the event books of the version before", {stem.left(119) + "\\794c0932"}},
        {"ticked in the event books of the earliest version", {stem.left(119) + "~794c0932"}},
        {"named whole in the preferences", {a}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        emptyStore();
        where.clear();
        opts.SelectedEventLogs = k.selected;
        listedLogsNetwork({a, b}, 20, {a, b});
        EXPECT_EQ(retrieve().eventsStored, 20);
        EXPECT_EQ(db->value("SELECT COUNT(DISTINCT [EventLog]) FROM [svlEventLogs]").toInt(), 1);
    }
}

// --- Logs cleared and written again ---------------------------------------------------------

TEST_F(ExactlyOnce, ALogClearedAndWrittenPastItsBookmarkIsReadAsNew)
{
    const quint32 before = 1767225600; // 2026-01-01
    const struct {
        const char* name;
        bool ownClearLosesItsReset; // this program cleared it and its bookmark reset was lost
    } cases[] = {{"cleared by someone else", false}, {"cleared here, bookmark reset lost", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emptyStore();
        makeNetwork(1, {"Application"});
        append("SRV1", "Application", 35, 4, before);
        if (c.ownClearLosesItsReset) {
            // As a process that ends between clearing the log and resetting its bookmark.
            opts.ClearLogOnServer = true;
            db->exec(
                "CREATE TRIGGER [test_keep] BEFORE UPDATE OF [LastRecord] ON [svlSrvBooks] WHEN "
                "NEW.[LastRecord] IS NULL OR NEW.[LastRecord] = 0 BEGIN SELECT RAISE(ABORT, 'gone'); END");
            retrieve();
            EXPECT_EQ(net->logSummaries("SRV1").first().count, 0u);
            db->exec("DROP TRIGGER [test_keep]");
            opts.ClearLogOnServer = false;
        } else {
            retrieve();
            ASSERT_TRUE(net->clearLog("SRV1", "Application"));
        }
        EXPECT_EQ(bookmark(101, "Application"), 35u);
        // 45 new records: numbers 1 to 45, past the old bookmark.
        append("SRV1", "Application", 45, 4, before + 3600);
        EXPECT_EQ(retrieve().eventsStored, 45);
        expectInvariant();
        EXPECT_EQ(bookmark(101, "Application"), 45u);
        // From then on the log is read on from its bookmark as usual.
        append("SRV1", "Application", 5, 4, before + 7200);
        EXPECT_EQ(retrieve().eventsStored, 5);
        expectInvariant();
    }
}

TEST_F(ExactlyOnce, ALogRestartedWithOneRecordFewerThanTheBookmarkIsReadWhole)
{
    makeNetwork(1, {"Application"});
    append("SRV1", "Application", 10);
    retrieve();
    ASSERT_TRUE(net->clearLog("SRV1", "Application"));
    // Numbers 1 to 9: the newest is the one before the bookmark.
    append("SRV1", "Application", 9);
    EXPECT_EQ(retrieve().eventsStored, 9);
    expectInvariant();
    EXPECT_EQ(bookmark(101, "Application"), 9u);
}

TEST_F(ExactlyOnce, AStoredRecordStillInTheLogKeepsTheBookmarkWhateverItsTimeZone)
{
    // The same records stored under another time zone: the bookmark still holds, nothing is read
    // twice. Zones are whole quarter hours apart, not only whole hours.
    const struct {
        const char* shift; // of the stored times, as SQLite's date functions take it
    } cases[] = {{"+120 minutes"}, {"+345 minutes"}, {"-210 minutes"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shift);
        emptyStore();
        makeNetwork(1, {"Application"});
        append("SRV1", "Application", 20, 4, 1767225600);
        retrieve();
        db->exec("UPDATE [svlEventLogs] SET [DT] = strftime('%Y-%m-%dT%H:%M:%S', [DT], ?)", {c.shift});
        append("SRV1", "Application", 3, 4, 1767225600 + 60);
        EXPECT_EQ(retrieve().eventsStored, 3);
        expectInvariant();
    }
}

TEST_F(ExactlyOnce, ConsolidatedRowsAreNoWitnessOfWhatTheLogHeld)
{
    // A consolidated row stands for several equal events with the newest time and the largest
    // record number of its group; when the log's clock went back, that time is not the time of
    // the record under that number. Compared, it would make the log look cleared, and every
    // record would be stored again.
    makeNetwork(1, {"Application"});
    const quint32 t0 = 1767225600; // 2026-01-01
    for (const quint32 writtenAt : {t0 + 420, t0 + 180, t0}) {
        pf::EventLogRecordData r;
        r.eventId = 0x40000000u | 1000u;
        r.eventType = 4;
        r.timeWritten = writtenAt;
        r.source = QStringLiteral("Test");
        r.computer = QStringLiteral("SRV1.corp.lan");
        r.strings = QStringList{QStringLiteral("the same each time")};
        ASSERT_TRUE(net->appendRecord("SRV1", "Application", r));
    }
    EXPECT_EQ(retrieve().eventsStored, 3);
    const TConsolidation folded =
        ConsolidateOldRecords(db->db(), 0, QDateTime(QDate(2026, 6, 1), QTime(0, 0)));
    ASSERT_EQ(folded.after, 1);
    ASSERT_EQ(db->value("SELECT [Occurred] || ':' || [RecordNr] FROM [svlEventLogs]").toString(), "3:3");

    append("SRV1", "Application", 2, 4, t0 + 600);
    EXPECT_EQ(retrieve().eventsStored, 2);
    EXPECT_EQ(storedTwice(), 0);
    EXPECT_EQ(bookmark(101, "Application"), 5u);
}

TEST_F(ExactlyOnce, ABookmarkWriteWaitsForAnotherProgramAndReadsTheRowsAgain)
{
    // Another retrieval (another program) has added SRV1's bookmark row in a transaction still
    // open. The prepare stage's write waits for it rather than failing, and then reads the rows
    // again inside its own transaction: SRV1's log is not added twice, and nothing is lost.
    makeNetwork(2, {"Application"});
    for (const char* host : {"SRV1", "SRV2"})
        append(host, "Application", 50);
    SqliteFile otherProgram(dbFile);
    otherProgram.exec("BEGIN IMMEDIATE");
    otherProgram.exec(
        "INSERT INTO [svlSrvBooks] ([LstID], [SrvID], [EventLog], [LastRecord]) VALUES (1, 101, "
        "'Application', 0)");
    TRetrieval r;
    QSignalSpy ended(&r, &TRetrieval::finished);
    ASSERT_EQ(r.start(request()), TRetrieval::Started);
    // A prepare worker waits inside its write, holding DatabaseLock.
    const bool waited = QTest::qWaitFor([] { return databaseLockTaken(); }, 10000);
    otherProgram.exec("COMMIT");
    EXPECT_TRUE(waited);
    EXPECT_EQ(waitForFinished(r, ended).eventsStored, 100);
    expectInvariant();
    EXPECT_EQ(db->count("svlSrvBooks"), 2);
    EXPECT_FALSE(logged("Updating svlSrvBooks thread exception: "));
}

// --- Hosts that stop answering, failed stores --------------------------------------------------

TEST_F(ExactlyOnce, WhatWasReadBeforeAHostStopsAnsweringIsStored)
{
    makeNetwork(1, {"Application"});
    append("SRV1", "Application", 10000);
    qint64 before = 0;
    // The host drops after 8 reads, run after run: each run keeps what it read and the next goes
    // on from there.
    for (int run = 0; run < 30 && before < 10000; ++run) {
        net->setOnline("SRV1", true);
        net->setOfflineAfterReads("SRV1", 8);
        retrieve();
        const qint64 now = db->count("svlEventLogs");
        ASSERT_GT(now, before) << "run " << run << " stored nothing";
        before = now;
    }
    expectInvariant();
}

TEST_F(ExactlyOnce, ClearAfterRetrievalWaitsForTheLastBatchToBeStored)
{
    makeNetwork(1, {"Application"});
    append("SRV1", "Application", 20);
    opts.ClearLogOnServer = true;
    db->exec("CREATE TRIGGER [test_fail] BEFORE INSERT ON [svlEventLogs] BEGIN SELECT RAISE(ABORT, 'disk "
             "full'); END");
    retrieve();
    // Everything was read, but the batch did not go in: the log keeps its events.
    EXPECT_EQ(net->logSummaries("SRV1").first().count, 20u);
    EXPECT_EQ(db->count("svlEventLogs"), 0);
    db->exec("DROP TRIGGER [test_fail]");
    EXPECT_EQ(retrieve().eventsStored, 20);
    EXPECT_EQ(net->logSummaries("SRV1").first().count, 0u);
    expectInvariant();
}

TEST_F(ExactlyOnce, AWholeLogRewriteThatFailsKeepsTheRowsItWouldReplace)
{
    makeNetwork(1, {"Application"});
    append("SRV1", "Application", 20000);
    opts.RetrieveRememberLast = false;
    EXPECT_EQ(retrieve().eventsStored, 20000);
    append("SRV1", "Application", 100);
    // The rewrite fails well after its first rows.
    db->exec("CREATE TRIGGER [test_fail] BEFORE INSERT ON [svlEventLogs] WHEN NEW.[RecordNr] = 9000 BEGIN "
             "SELECT RAISE(ABORT, 'disk full'); END");
    retrieve();
    EXPECT_EQ(db->count("svlEventLogs"), 20000);
    EXPECT_EQ(storedTwice(), 0);
    db->exec("DROP TRIGGER [test_fail]");
    EXPECT_EQ(retrieve().eventsStored, 20100);
    expectInvariant();
}

TEST_F(ExactlyOnce, AWholeLogReReadCutShortLeavesTheStoredRowsTheirMarksAndTheBookmark)
{
    // "Remember last Update" off: a log is read whole, newest first, and replaces its stored rows.
    // Cut short by a Cancel, or by a stop as the window closes, it must change nothing: the rows it
    // would have replaced stay with their reviewed marks, and the bookmark stays where the stored
    // rows end, so that ticking the box again reads on from there without a gap. So too when the
    // Cancel comes while the rows are being written and the writing goes on past the time a
    // stopped writer is given: the replacement is rolled back. Each way, one line of information
    // names the log and says that its stored rows were left as they were.
    enum When { Cancel, Stop, CancelWhileWriting };
    const QString whileRead = "Event log \"Application\" was not stored: the retrieval was stopped while its "
                              "records were read; its stored rows are left as they were.";
    const struct {
        const char* name;
        When when;
        QString line;
    } cases[] = {{"cancelled", Cancel, whileRead},
                 {"stopped as the program closes", Stop, whileRead},
                 {"cancelled while the rows are written", CancelWhileWriting,
                  "Event log \"Application\" was not stored: the retrieval was stopped while its rows were "
                  "written; its stored rows are left as they were."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emptyStore();
        appLog().clear();
        makeNetwork(1, {"Application"});
        append("SRV1", "Application", 3000);
        opts.RetrieveRememberLast = false;
        ASSERT_EQ(retrieve().eventsStored, 3000);
        db->exec("UPDATE [svlEventLogs] SET [Reviewed] = 1, [ReviewDetail] = 'at noon by CORP\\svladmin' "
                 "WHERE [RecordNr] % 7 = 0");
        const QString rowsSql =
            "SELECT [EvlID] || ':' || [RecordNr] || ':' || [Reviewed] FROM [svlEventLogs] ORDER BY [EvlID]";
        const QStringList before = db->column(rowsSql);

        append("SRV1", "Application", 500);
        net->setLatency("SRV1", 20);
        TRetrievalTotals cut;
        if (c.when == Stop) {
            TRetrieval r;
            int progress = 0;
            QObject::connect(r.rows(), &QAbstractItemModel::dataChanged, &r, [&](const QModelIndex& index) {
                if (r.rows()->rows().value(index.row()).Status.startsWith(QLatin1String("Retrieving Events")))
                    ++progress;
            });
            QSignalSpy ended(&r, &TRetrieval::finished);
            ASSERT_EQ(r.start(request()), TRetrieval::Started);
            ASSERT_TRUE(QTest::qWaitFor([&] { return progress >= 3; }, 60000));
            EXPECT_TRUE(r.stop(60000));
            ASSERT_EQ(ended.count(), 1);
            cut = ended.last().at(0).value<TRetrievalTotals>();
        } else if (c.when == CancelWhileWriting) {
            // The writer stops inside the replacement (at the row of record 3200) until let go.
            WriterPause pause;
            db->exec("CREATE TRIGGER [test_pause] BEFORE INSERT ON [svlEventLogs] WHEN NEW.[RecordNr] = 3200 "
                     "BEGIN SELECT test_pause(); END");
            TRetrieval r;
            QSignalSpy ended(&r, &TRetrieval::finished);
            ASSERT_EQ(r.start(request()), TRetrieval::Started);
            ASSERT_TRUE(QTest::qWaitFor([&] { return pause.paused(); }, 60000));
            r.cancel();
            // The writing goes on past the grace a stopped writer has.
            QTest::qWait(int(kStopGraceMs) + 500);
            pause.release();
            cut = waitForFinished(r, ended);
            db->exec("DROP TRIGGER [test_pause]");
        } else {
            cut = retrieve(3);
        }
        EXPECT_EQ(cut.kind, TRetrievalTotals::Aborted);
        const LogLines lines{{c.line, int(LevelInformation)}};
        EXPECT_EQ(loggedLines("Event log \"Application\""), lines);
        EXPECT_FALSE(logged("Updating data thread exception: "));
        EXPECT_EQ(db->column(rowsSql), before);
        EXPECT_EQ(bookmark(101, "Application"), 3000u);

        // With the box ticked again the records after the bookmark follow, and nothing is missing.
        net->setLatency("SRV1", 0);
        opts.RetrieveRememberLast = true;
        EXPECT_EQ(retrieve().eventsStored, 500);
        expectInvariant();
        EXPECT_EQ(db->value("SELECT COUNT(*) FROM [svlEventLogs] WHERE [Reviewed] = 1").toInt(), 3000 / 7);
    }
}

TEST_F(ExactlyOnce, AWholeLogReReadCutShortByTheHostKeepsWhatItRead)
{
    // "Remember last Update" off, and the host stops answering part-way through the log (not the
    // user's doing): the records read that are not stored yet are added, nothing is deleted, the
    // bookmark stays, and the log says the log was not read whole. Whatever retrieval follows
    // stores each record once.
    enum Next { CutShortAgain, ReadWhole, ReadOnFromTheBookmark };
    const struct {
        const char* name;
        bool storedBefore; // the log was read whole and marked before
        Next next;
    } cases[] = {
        {"nothing stored before, then cut short again", false, CutShortAgain},
        {"nothing stored before, then read whole", false, ReadWhole},
        {"nothing stored before, then read on from the bookmark", false, ReadOnFromTheBookmark},
        {"stored before, then cut short again", true, CutShortAgain},
        {"stored before, then read whole", true, ReadWhole},
        {"stored before, then read on from the bookmark", true, ReadOnFromTheBookmark},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emptyStore();
        appLog().clear();
        makeNetwork(1, {"Application"});
        opts.RetrieveRememberLast = false;
        // Many more records than a few calls to the log return.
        append("SRV1", "Application", 10000);
        if (c.storedBefore) {
            ASSERT_EQ(retrieve().eventsStored, 10000);
            db->exec(
                "UPDATE [svlEventLogs] SET [Reviewed] = -1, [ReviewDetail] = 'at noon by CORP\\svladmin' "
                "WHERE [RecordNr] % 7 = 0");
            // Fewer new records than one cut-short read gets: it reads stored ones too.
            append("SRV1", "Application", 300);
        }
        const QString rowsSql = "SELECT [EvlID] || ':' || [RecordNr] || ':' || [Reviewed] || ':' || "
                                "IFNULL([ReviewDetail], '') FROM [svlEventLogs] ORDER BY [EvlID]";
        const QStringList before = db->column(rowsSql);

        net->setOfflineAfterReads("SRV1", 3);
        const TRetrievalTotals cut = retrieve();
        EXPECT_EQ(cut.kind, TRetrievalTotals::Completed);
        EXPECT_GT(cut.eventsStored, 0);
        const QStringList after = db->column(rowsSql);
        EXPECT_EQ(after.mid(0, before.size()), before);
        EXPECT_EQ(after.size(), before.size() + cut.eventsStored);
        if (c.storedBefore) {
            EXPECT_EQ(cut.eventsStored, 300);
        }
        EXPECT_EQ(storedTwice(), 0);
        EXPECT_EQ(bookmark(101, "Application"), c.storedBefore ? 10000u : 0u);
        // The line says what the transaction found: rows kept only where there were rows.
        const LogLines lines = loggedLines("Event log \"Application\"");
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines.first().second, int(LevelWarning));
        if (c.storedBefore) {
            EXPECT_TRUE(
                QRegularExpression("^Event log \"Application\" was not read whole: of the \\d+ records "
                                   "read, the 300 not stored before were added; the rows stored "
                                   "before are kept\\.$")
                    .match(lines.first().first)
                    .hasMatch())
                << lines.first().first.toStdString();
        } else {
            EXPECT_EQ(lines.first().first,
                      QString("Event log \"Application\" was not read whole: the %1 records "
                              "read were stored; it held no rows before.")
                          .arg(cut.eventsStored));
        }

        net->setOnline("SRV1", true);
        switch (c.next) {
        case CutShortAgain: {
            // Further back than before: the records not stored yet are added.
            net->setOfflineAfterReads("SRV1", 5);
            const TRetrievalTotals again = retrieve();
            EXPECT_EQ(db->count("svlEventLogs"), after.size() + again.eventsStored);
            if (c.storedBefore)
                expectInvariant(); // it had them all
            else
                EXPECT_GT(again.eventsStored, 0);
            expectInvariant(QSet<QString>(written)); // nothing twice
            break;
        }
        case ReadWhole:
            EXPECT_EQ(retrieve().kind, TRetrievalTotals::Completed);
            expectInvariant();
            break;
        case ReadOnFromTheBookmark:
            opts.RetrieveRememberLast = true;
            EXPECT_EQ(retrieve().kind, TRetrievalTotals::Completed);
            expectInvariant();
            break;
        }
    }
}

TEST_F(ExactlyOnce, AWholeLogReReadCarriesTheReviewedMarksOver)
{
    // "Remember last Update" off: a complete re-read replaces the log's rows, and every reviewed
    // mark goes over to the new row of its record (same number and time written), through the
    // shared writer as through a connection per thread. A log cleared and written again holds
    // other records under the same numbers: their rows come unmarked.
    const quint32 t0 = 1767225600; // 2026-01-01
    const struct {
        const char* name;
        bool sharedWriter;
        bool clearedBetween;
    } cases[] = {
        {"the shared writer", true, false},
        {"a connection per thread", false, false},
        {"the log cleared and written again", true, true},
        {"the log cleared and written again, a connection per thread", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emptyStore();
        makeNetwork(1, {"Application", "System"});
        opts.RetrieveRememberLast = false;
        sharedWriter = c.sharedWriter;
        const QStringList first = append("SRV1", "Application", 3000, 4, t0);
        append("SRV1", "System", 100, 4, t0);
        ASSERT_EQ(retrieve().eventsStored, 3100);
        db->exec("UPDATE [svlEventLogs] SET [Reviewed] = -1, [ReviewDetail] = 'at ' || [RecordNr] || ' by "
                 "CORP\\svladmin' WHERE [RecordNr] % 97 = 0");
        const QString marksSql = "SELECT [EventLog] || ':' || [RecordNr] || ':' || [Reviewed] || ':' || "
                                 "[ReviewDetail] FROM [svlEventLogs] WHERE [Reviewed] <> 0 ORDER BY 1";
        const QStringList marks = db->column(marksSql);
        ASSERT_EQ(marks.size(), 3000 / 97 + 100 / 97);
        QStringList expected = marks;
        QSet<QString> gone;
        if (c.clearedBetween) {
            ASSERT_TRUE(net->clearLog("SRV1", "Application"));
            append("SRV1", "Application", 2000, 4, t0 + 3600);
            gone = QSet<QString>(first.begin(), first.end());
            expected = marks.filter(QRegularExpression("^System:"));
        } else {
            append("SRV1", "Application", 500, 4, t0 + 60);
        }
        EXPECT_EQ(retrieve().kind, TRetrievalTotals::Completed);
        expectInvariant(gone);
        EXPECT_EQ(db->column(marksSql), expected);
        EXPECT_EQ(db->count("svlEventLogs"), c.clearedBetween ? 2100 : 3600);
    }
}

// --- Stopping while the writer is busy ---------------------------------------------------------

TEST_F(ExactlyOnce, AStopIsNotHeldUpByAWriterThatDoesNotComeFree)
{
    makeNetwork(4, {"Application"});
    for (const char* host : {"SRV1", "SRV2", "SRV3", "SRV4"})
        append(host, "Application", 3000);
    opts.RetrievingThreadsMax = 4;
    for (const int bound : {20000, 50}) {
        SCOPED_TRACE(bound);
        appLog().clear();
        TRetrieval r;
        // The writer is taken (as by a long write elsewhere) from the start of the events stage.
        bool locked = false;
        QObject::connect(&r, &TRetrieval::prepareFinished, [&](int) {
            DatabaseLock().lock();
            locked = true;
        });
        ASSERT_EQ(r.start(request()), TRetrieval::Started);
        // Every thread holds rows it cannot store.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                int waiting = 0;
                for (const TThrLog& row : r.rows()->rows())
                    waiting += row.Status.startsWith("Updating data") ? 1 : 0;
                return locked && waiting == 4;
            },
            30000));
        const bool stopped = r.stop(bound);
        // Within a bound longer than the threads wait for the writer they stop; within a shorter
        // one they are left behind. Either way the run has ended and its total line is logged once.
        EXPECT_EQ(stopped, bound > 10000);
        EXPECT_FALSE(r.running());
        EXPECT_TRUE(r.stop(bound)); // nothing left to stop
        int totals = 0;
        for (const TAppEventRec& e : appLog().entries())
            totals += e.Message.startsWith("Aborted by user. Total Running Time: ") ? 1 : 0;
        EXPECT_EQ(totals, 1);
        if (stopped) {
            // Each log whose rows were dropped says so once, and where they are.
            const std::pair<QString, int> line{
                "Event log \"Application\" was not stored: the retrieval was stopped while it waited for the "
                "database; the records not stored stay in the log for the next retrieval.",
                int(LevelInformation)};
            EXPECT_EQ(loggedLines("Event log \"Application\""), LogLines(4, line));
        }
        DatabaseLock().unlock();
    }
    // Nothing was stored by the stopped threads; the next retrieval stores everything once.
    EXPECT_EQ(retrieve().kind, TRetrievalTotals::Completed);
    expectInvariant();
}

TEST_F(ExactlyOnce, AStopIsNotHeldUpByAnotherProgramWritingTheDatabase)
{
    // Another program holds the file's write lock while a worker waits at a write, holding
    // DatabaseLock: on a stop every worker gives the wait up, lets the lock go and ends, and the
    // next retrieval stores everything once. Each log whose records read were dropped says so in
    // one line of information (no database error): with remembering on they stay in the log for
    // the next retrieval; a whole log's stored rows are left as they were.
    enum Step {
        NewBookmarks,
        EmptiedLog,
        OwnConnectionBatch,
        SharedWriterBatch,
        OwnConnectionWholeLog,
        SharedWriterWholeLog
    };
    const struct {
        const char* name;
        Step step;
    } cases[] = {
        {"adding the bookmarks of new servers", NewBookmarks},
        {"setting back the bookmark of an emptied log", EmptiedLog},
        {"storing a batch through a thread's own connection", OwnConnectionBatch},
        {"storing a batch through the shared writer", SharedWriterBatch},
        {"replacing a whole log through a thread's own connection", OwnConnectionWholeLog},
        {"replacing a whole log through the shared writer", SharedWriterWholeLog},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emptyStore();
        appLog().clear();
        makeNetwork(3, {"Application"});
        for (const char* host : {"SRV1", "SRV2", "SRV3"})
            append(host, "Application", 500);
        const bool batch = c.step != NewBookmarks && c.step != EmptiedLog;
        const bool wholeLog = c.step == OwnConnectionWholeLog || c.step == SharedWriterWholeLog;
        sharedWriter = c.step != OwnConnectionBatch && c.step != OwnConnectionWholeLog;
        opts.RetrieveRememberLast = !wholeLog;
        if (c.step == EmptiedLog) {
            retrieve();
            for (const char* host : {"SRV1", "SRV2", "SRV3"})
                ASSERT_TRUE(net->clearLog(host, "Application"));
        }
        {
            SqliteFile otherProgram(dbFile);
            bool holding = false;
            const auto hold = [&] {
                otherProgram.exec("BEGIN IMMEDIATE");
                holding = true;
            };
            TRetrieval r;
            if (c.step == NewBookmarks || c.step == EmptiedLog)
                hold();
            else
                QObject::connect(&r, &TRetrieval::prepareFinished, [&](int) { hold(); });
            ASSERT_EQ(r.start(request()), TRetrieval::Started);
            // Every log's batch waits at its write.
            const auto atTheWrite = [&] {
                int writing = 0;
                for (const TThrLog& row : r.rows()->rows())
                    if ((c.step == NewBookmarks && row.Status.startsWith("Preparing Event Retrieval")) ||
                        (c.step == EmptiedLog && row.Status.endsWith("[ 0% ]")) ||
                        row.Status.startsWith("Updating data"))
                        ++writing;
                return batch ? writing == 3 : writing > 0;
            };
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return holding && atTheWrite() && databaseLockTaken(); }, 30000));
            // Well within the time a write waits for another program.
            EXPECT_TRUE(r.stop(20000));
            EXPECT_FALSE(r.running());
            EXPECT_FALSE(databaseLockTaken());
            otherProgram.exec("ROLLBACK");
        }
        if (batch) {
            const std::pair<QString, int> line{
                "Event log \"Application\" was not stored: the retrieval was stopped while it waited for the "
                "database; " +
                    QString(wholeLog ? "its stored rows are left as they were."
                                     : "the records not stored stay in the log for the next retrieval."),
                int(LevelInformation)};
            EXPECT_EQ(loggedLines("Event log \"Application\""), LogLines(3, line));
            EXPECT_FALSE(logged("Updating data thread exception: "));
        }
        opts.RetrieveRememberLast = true;
        if (c.step == EmptiedLog)
            for (const char* host : {"SRV1", "SRV2", "SRV3"})
                append(host, "Application", 5);
        EXPECT_EQ(retrieve().kind, TRetrievalTotals::Completed);
        expectInvariant();
    }
}

TEST_F(ExactlyOnce, ALogStoredInPartBeforeAStopSaysTheRestStaysInIt)
{
    // Remembering on, a log longer than one batch: its first batch is stored, the next one waits
    // for the writer (held, as by a long write) when the retrieval is cancelled. The log's line
    // says it was not stored whole and that the rest stays in the log, and the next retrieval
    // stores the rest from the bookmark the first batch left.
    appLog().clear();
    makeNetwork(1, {"Application"});
    append("SRV1", "Application", 20000);
    opts.RetrievingThreadsMax = 1;
    TRetrieval r;
    QSignalSpy ended(&r, &TRetrieval::finished);
    std::unique_ptr<LockHolder> writer;
    QObject::connect(&r, &TRetrieval::prepareFinished, [&](int) { writer = std::make_unique<LockHolder>(); });
    ASSERT_EQ(r.start(request()), TRetrieval::Started);
    const auto waitingBatch = [&](const QString& other) {
        QString status;
        const bool waiting = QTest::qWaitFor(
            [&] {
                for (const TThrLog& row : r.rows()->rows())
                    if (row.Log == "Application" && row.Status.startsWith("Updating data") &&
                        row.Status != other)
                        status = row.Status;
                return !status.isEmpty();
            },
            30000);
        EXPECT_TRUE(waiting);
        return status;
    };
    const QString first = waitingBatch(QString());
    // The first batch goes in; the writer is taken again once it is stored, while the records of
    // the next are still being read (the computer answers slowly now), so the next batch waits.
    net->setLatency("SRV1", 30);
    writer.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return db->count("svlEventLogs") > 0; }, 30000));
    writer = std::make_unique<LockHolder>();
    waitingBatch(first);
    r.cancel();
    EXPECT_EQ(waitForFinished(r, ended).kind, TRetrievalTotals::Aborted);
    writer.reset();
    net->setLatency("SRV1", 0);
    const LogLines lines{
        {"Event log \"Application\" was not stored whole: the retrieval was stopped while it "
         "waited for the database; the records not stored stay in the log for the next retrieval.",
         int(LevelInformation)}};
    EXPECT_EQ(loggedLines("Event log \"Application\""), lines);
    const qint64 stored = db->count("svlEventLogs");
    EXPECT_EQ(first, QString("Updating data (%1 records) ...").arg(stored));
    EXPECT_EQ(bookmark(101, "Application"), quint32(stored));
    EXPECT_EQ(retrieve().eventsStored, 20000 - stored);
    expectInvariant();
}

TEST_F(ExactlyOnce, AStopIsNotHeldUpByDiskRowsWaitingForAnotherProgram)
{
    // The disk rows read are stored by a task of their own; when another program holds the file's
    // write lock at a stop, that task gives its wait up too, and no thread keeps DatabaseLock.
    // So does a task that starts inside the stop, for disks read while the stop waits for the
    // disk stage (SRV2 answers slowly).
    const struct {
        const char* name;
        int latencyMs; // of SRV2, from the end of the prepare stage
    } cases[] = {{"the disks read before the stop", 0}, {"a disk still being read at the stop", 3000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emptyStore();
        makeNetwork(
            2, {"Application"},
            R"("disks": [{"drive": "C:", "sizeGB": 100, "freeGB": 40, "fileSystem": "NTFS", "driveType": 3}],)");
        registerServers();
        append("SRV1", "Application", 500);
        opts.DiskInfoEnabled = true;
        {
            SqliteFile otherProgram(dbFile);
            bool holding = false;
            TRetrieval r;
            QObject::connect(&r, &TRetrieval::prepareFinished, [&](int) {
                net->setLatency("SRV2", c.latencyMs);
                otherProgram.exec("BEGIN IMMEDIATE");
                holding = true;
            });
            ASSERT_EQ(r.start(request()), TRetrieval::Started);
            ASSERT_TRUE(QTest::qWaitFor([&] { return holding && databaseLockTaken(); }, 30000));
            // Well within the time a write waits for another program.
            EXPECT_TRUE(r.stop(20000));
            EXPECT_FALSE(r.running());
            EXPECT_FALSE(r.driveInfoRunning());
            EXPECT_FALSE(databaseLockTaken());
            otherProgram.exec("ROLLBACK");
        }
        net->setLatency("SRV2", 0);
        EXPECT_EQ(retrieve().kind, TRetrievalTotals::Completed);
        expectInvariant();
        EXPECT_EQ(db->count("SrvDiskInfo"), 2);
    }
}

TEST_F(ExactlyOnce, AStopIsNotHeldUpByAThreadHoldingDatabaseLockInThePrepareStage)
{
    // Another thread of this program holds DatabaseLock (not the file's lock) while the prepare
    // stage waits for it to read and add the bookmarks: a stop ends that wait at once; the lock
    // is still held and nothing was written.
    makeNetwork(3, {"Application"});
    for (const char* host : {"SRV1", "SRV2", "SRV3"})
        append(host, "Application", 50);
    {
        LockHolder other;
        ASSERT_TRUE(other.held());
        TRetrieval r;
        ASSERT_EQ(r.start(request()), TRetrieval::Started);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const TThrLog& row : r.rows()->rows())
                    if (row.Status.startsWith("Preparing Event Retrieval"))
                        return true;
                return false;
            },
            10000));
        // Well within the time the other thread holds it.
        EXPECT_TRUE(r.stop(LockHolder::kFallbackMs / 2));
        EXPECT_FALSE(r.running());
        EXPECT_TRUE(other.stillHeld());
        EXPECT_EQ(db->count("svlSrvBooks"), 0);
    }
    EXPECT_EQ(retrieve().kind, TRetrievalTotals::Completed);
    expectInvariant();
}

// --- Servers removed while their rows wait to be stored -----------------------------------------

TEST_F(ExactlyOnce, NothingIsStoredForAServerRemovedWhileItsRecordsWait)
{
    // Another program (another connection to the file) removes SRV1 from the inventory while the
    // retrieval holds its records, or its new bookmarks, ready to store: they wait for
    // DatabaseLock (held here, as by a long write) and SRV1's row goes meanwhile, taking its
    // stored rows with it. No row is then stored under SRV1's old id on any path, through the
    // shared writer or a connection per thread; the log says the server was removed (not that
    // another retrieval took the log, nor a database error), once; SRV2 is stored as usual.
    enum Path { Replace, AddAfterFailedRead, Append, NewBookmarks };
    const struct {
        const char* name;
        Path path;
        bool sharedWriter;
    } cases[] = {
        {"a whole log replacing its rows, through the shared writer", Replace, true},
        {"a whole log replacing its rows, through a connection per thread", Replace, false},
        {"the records of a failed read added, through the shared writer", AddAfterFailedRead, true},
        {"the records of a failed read added, through a connection per thread", AddAfterFailedRead, false},
        {"new records with remembering on, through the shared writer", Append, true},
        {"new records with remembering on, through a connection per thread", Append, false},
        {"the bookmarks of the prepare stage", NewBookmarks, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emptyStore();
        appLog().clear();
        makeNetwork(2, {"System"}); // SRV1 is listed again
        sharedWriter = c.sharedWriter;
        opts.RetrieveRememberLast = c.path == Append || c.path == NewBookmarks;
        for (const char* host : {"SRV1", "SRV2"})
            append(host, "System", 3000);
        if (c.path != NewBookmarks) {
            ASSERT_EQ(retrieve().eventsStored, 6000);
            for (const char* host : {"SRV1", "SRV2"})
                append(host, "System", 100);
        }
        if (c.path == AddAfterFailedRead)
            net->setOfflineAfterReads("SRV1", 3);

        TRetrieval r;
        QSignalSpy ended(&r, &TRetrieval::finished);
        std::unique_ptr<LockHolder> writer;
        if (c.path == NewBookmarks)
            writer = std::make_unique<LockHolder>();
        else
            QObject::connect(&r, &TRetrieval::prepareFinished,
                             [&](int) { writer = std::make_unique<LockHolder>(); });
        ASSERT_EQ(r.start(request()), TRetrieval::Started);
        // Both servers' work waits at its store.
        const QString waiting = c.path == NewBookmarks ? "Preparing Event Retrieval" : "Updating data";
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                int atTheStore = 0;
                for (const TThrLog& row : r.rows()->rows())
                    atTheStore += row.Status.startsWith(waiting) ? 1 : 0;
                return writer && atTheStore == 2;
            },
            30000));
        db->exec("DELETE FROM [svlServers] WHERE [SrvID] = 101");
        ASSERT_TRUE(writer->stillHeld());
        writer->release();
        EXPECT_EQ(waitForFinished(r, ended).kind, TRetrievalTotals::Completed);

        EXPECT_EQ(rowsWithoutServer("svlEventLogs"), 0);
        EXPECT_EQ(rowsWithoutServer("svlSrvBooks"), 0);
        EXPECT_EQ(db->value("SELECT COUNT(*) FROM [svlEventLogs] WHERE [SrvID] = 102").toInt(),
                  c.path == NewBookmarks ? 3000 : 3100);
        const LogLines expected{
            {c.path == NewBookmarks
                 ? "Server \"srv1.corp.lan\" was not prepared: it was removed from the server list meanwhile."
                 : "Event log \"System\" was not stored: its server was removed from the server list "
                   "meanwhile.",
             int(LevelWarning)}};
        EXPECT_EQ(loggedLines(c.path == NewBookmarks ? "Server \"" : "Event log \"System\" was not stored"),
                  expected);
        EXPECT_FALSE(logged("Event log \"System\" was retrieved by another retrieval"));
        EXPECT_FALSE(logged("Updating data thread exception: "));
        EXPECT_FALSE(logged("Updating svlSrvBooks thread exception: "));
    }
}

TEST_F(ExactlyOnce, AServerRemovedWhileAClearedLogsBookmarkIsSetBackIsSaidToBeRemoved)
{
    // SRV1's log was cleared since its records were stored, so the prepare stage sets the log's
    // bookmark back to "nothing stored". Another program holds the file's write lock then, and
    // removes SRV1 before it lets go. The log says that the server was removed (a log another
    // retrieval has is left without a word), and nothing of SRV1 is left.
    const struct {
        const char* name;
        int writtenAfter; // records written to the log after it was cleared
    } cases[] = {{"a log left empty", 0}, {"a log written again below its bookmark", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emptyStore();
        makeNetwork(1, {"System"}); // SRV1 is listed again
        append("SRV1", "System", 5);
        ASSERT_EQ(retrieve().eventsStored, 5);
        ASSERT_TRUE(net->clearLog("SRV1", "System"));
        if (c.writtenAfter > 0)
            append("SRV1", "System", c.writtenAfter);
        appLog().clear();

        db->exec("BEGIN IMMEDIATE");
        TRetrieval r;
        QSignalSpy ended(&r, &TRetrieval::finished);
        ASSERT_EQ(r.start(request()), TRetrieval::Started);
        // The server's bookmarks are read: its logs are being prepared.
        const bool preparing = QTest::qWaitFor(
            [&] {
                for (const TThrLog& row : r.rows()->rows())
                    if (row.Status.startsWith("Preparing Event Retrieval ... ["))
                        return true;
                return false;
            },
            30000);
        db->exec("DELETE FROM [svlServers] WHERE [SrvID] = 101");
        db->exec("COMMIT");
        EXPECT_TRUE(preparing);
        waitForFinished(r, ended);

        EXPECT_EQ(loggedLines("Server \""),
                  LogLines({{"Server \"srv1.corp.lan\" was not prepared: it was removed from the server list "
                             "meanwhile.",
                             int(LevelWarning)}}));
        EXPECT_FALSE(logged("Updating svlSrvBooks thread exception: "));
        EXPECT_EQ(db->count("svlEventLogs"), 0);
        EXPECT_EQ(db->count("svlSrvBooks"), 0);
    }
}

// --- The bookmark column ----------------------------------------------------------------------

TEST(BookmarkColumn, EveryRecordNumberReadsBackAsItselfOnEitherEngine)
{
    const struct {
        quint32 last;
        NumberColumn form;
        bool isNull;
        qint64 value;
    } cases[] = {
        {0, NumberColumn::Wide, true, 0},
        {0, NumberColumn::Int32, true, 0}, // SQL Server: not 2^32, which its int column cannot hold
        {1, NumberColumn::Int32, false, 1},
        {0x7FFFFFFFu, NumberColumn::Int32, false, 0x7FFFFFFF},
        {0x80000000u, NumberColumn::Int32, false, -0x80000000LL},
        {0xFFFFFFFFu, NumberColumn::Int32, false, -1},
        {0xFFFFFFFFu, NumberColumn::Wide, false, 0xFFFFFFFFLL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        const BookmarkValue v = BookmarkOf(c.last, c.form);
        EXPECT_EQ(v.isNull, c.isNull);
        if (!c.isNull) {
            EXPECT_EQ(v.value, c.value);
        }
        const BookmarkMeaning m = MeaningOf(BookmarkValue::fromVariant(v.toVariant()));
        EXPECT_TRUE(m.known);
        EXPECT_EQ(m.last, c.last);
    }
    // Nothing stored, and record 0 as databases kept it before.
    EXPECT_FALSE(MeaningOf(NoBookmark()).known);
    EXPECT_FALSE(MeaningOf(BookmarkValue::fromVariant(0)).known);
    const BookmarkMeaning old = MeaningOf(BookmarkValue::fromVariant(qint64(1) << 32));
    EXPECT_TRUE(old.known);
    EXPECT_EQ(old.last, 0u);
}

TEST_F(ExactlyOnce, RecordZeroFitsABookmarkColumnOf32Bits)
{
    // A bookmark column that, like SQL Server's, holds no more than 2^32 values.
    db->exec("DROP TABLE [svlSrvBooks]");
    db->exec(
        "CREATE TABLE [svlSrvBooks] ([LstID] INTEGER NOT NULL, [EvbID] INTEGER PRIMARY KEY AUTOINCREMENT, "
        "[SrvID] INTEGER NOT NULL, [EventLog] VARCHAR(128), [LastRecord] INTEGER CHECK ([LastRecord] IS NULL "
        "OR "
        "([LastRecord] >= 0 AND [LastRecord] < 4294967296)), [EventLogCaption] VARCHAR(128))");
    makeNetwork(1, {"System"});
    ASSERT_TRUE(net->setNextRecordNumber("SRV1", "System", 0xFFFFFFFFu - 2));
    append("SRV1", "System", 4); // 4294967293 .. 4294967295, 0
    EXPECT_EQ(retrieve().eventsStored, 4);
    EXPECT_EQ(retrieve().kind, TRetrievalTotals::NoNewEvents);
    append("SRV1", "System", 2);
    EXPECT_EQ(retrieve().eventsStored, 2);
    expectInvariant();
    EXPECT_EQ(bookmark(101, "System"), 2u);
}

} // namespace
