// A whole retrieval ("Get Events") on a generated network into the internal database, side by side
// with the ceiling of the store: the same rows inserted into an empty database of the same schema
// with one prepared statement in one transaction (SQLite's own interface). Then the events stage
// with a per-call latency at 1, 4, 8, 16 and 40 threads, and the peak resident size. Last the
// peak resident size of a whole retrieval at 8 and at 200 events threads on one network of 250
// servers, each run in a process of its own: the rows waiting to be written are bounded per run,
// so the two stay close.
//
// Usage: bench_retrieval [servers (50)] [records per log (6667)] [threads (4)] [latency ms (20)]

#include "AppLog.h"
#include "DBSchema.h"
#include "Options.h"
#include "Platform.h"
#include "Retrieval.h"
#include "SimulatedNetwork.h"
#include "SqlScript.h"
#include "DBConnection.h"

#include <QCoreApplication>
#include <QProcess>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdio>
#include <sqlite3.h>
#include <vector>

using namespace svl;
namespace pf = svl::platform;

namespace {

// Peak resident size of this process in KiB, from the VmHWM line of Linux's /proc. It is a
// high-water mark that does not fall when memory is freed, so a reading also covers whatever ran
// earlier in the process. Returns 0 where the file or the line is missing.
long peakRssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

// Makes file a database with the program's schema. Retrieval and ceiling both start from here, so
// their inserts meet the same tables. False means the connection did not open, with the reason on
// stderr.
bool createDatabase(const QString& file)
{
    WorkerConnection conn(QString::fromLatin1(kProtocolSQLite), file);
    if (!conn.isOpen()) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(file), qPrintable(conn.errorText()));
        return false;
    }
    QSqlDatabase db = conn.database();
    runSqliteScript(db, SQLiteCreateScript(), true);
    return true;
}

// The program's defaults with the settings that affect the figures fixed here, so that the runs
// differ only in their thread count.
TOptions benchOptions(int threads)
{
    TOptions o = defaultOptions();
    o.SelectedEventLogs = QStringList{"Application", "System", "Security"};
    o.RetrieveInformation = o.RetrieveWarning = o.RetrieveError = o.RetrieveCritical = true;
    o.RetrieveAuditSuccess = o.RetrieveAuditFail = true;
    o.RetrieveRememberLast = true;
    o.RetrieveMaxLimit = false;
    o.RetrievingThreadsMax = threads;
    o.RetrievingDialogClearOnFinish = false;
    o.DiskInfoEnabled = false;
    // Called after the assignments above, so that whatever it derives is worked out from these
    // values and not from the defaults.
    UpdateDerivedOptions(o);
    return o;
}

// What one run of runRetrieval measured. Except for wallSecs the fields are filled by the finished
// signal, and they stay 0 if it does not arrive.
struct RunFigures {
    qint64 stored = 0;
    double wallSecs = 0;   // start to end
    double eventsSecs = 0; // the events stage
    qint64 readCalls = 0;   // calls to the logs' read function
    qint64 recordsRead = 0; // records they handed out
};

// Declared ahead because memoryRun calls it before its definition.
RunFigures runRetrieval(const std::shared_ptr<pf::SimulatedNetwork>& net, const QString& dbFile, int threads);

// Builds the network by writing the generated description out as JSON and reading it back with
// fromJson. The result can be null, with the reason in error, so callers test it before installing
// it.
std::shared_ptr<pf::SimulatedNetwork> generatedNetwork(int servers, quint64 perLog, const QString& folder,
                                                       QString* error)
{
    pf::GeneratorParams p;
    p.hosts = servers;
    p.recordsPerLog = perLog;
    return pf::SimulatedNetwork::fromJson(QJsonDocument(pf::SimulatedNetwork::generateDescription(p)).toJson(),
                                          folder, QString(), error);
}

// One retrieval of a generated network in this process; prints its figures and the peak resident
// size for the parent to read.
int memoryRun(int servers, quint64 perLog, int threads)
{
    QTemporaryDir dir;
    QString error;
    auto net = generatedNetwork(servers, perLog, dir.path(), &error);
    if (!net)
        return 1;
    // The network has to be installed before the retrieval starts, and it is replaced by an empty
    // one below while the temporary folder still exists.
    pf::installNetwork(net);
    const QString dbFile = dir.filePath(QStringLiteral("SVLDB"));
    if (!createDatabase(dbFile))
        return 1;
    const RunFigures f = runRetrieval(net, dbFile, threads);
    // The parent splits this line at blanks and takes the third field as the peak in KiB, so the
    // order of the fields is fixed and nothing else may go to stdout in this mode.
    std::printf("%lld %.2f %ld\n", static_cast<long long>(f.stored), f.wallSecs, peakRssKb());
    pf::installNetwork(pf::SimulatedNetwork::empty());
    return 0;
}

// Registers the hosts of net in dbFile, runs one retrieval to its end and returns its figures. The
// database must have the schema but not yet these servers, because the rows are inserted with
// fixed IDs; net must already be installed by the caller.
RunFigures runRetrieval(const std::shared_ptr<pf::SimulatedNetwork>& net, const QString& dbFile, int threads)
{
    TRetrieval::Request req;
    for (const QString& host : net->hostNames()) {
        const pf::HostSummary h = net->hostSummary(host);
        TServerRec s;
        // IDs count from 1 in the order of hostNames(). The same ID goes into svlServers as SrvID
        // below, which ties the request to the inventory.
        s.Id = int(req.serverIndex.size()) + 1;
        s.Name = h.name;
        s.FQDN = h.fqdn;
        s.Domain = h.domain;
        s.Status = 5;
        req.serverIndex.append(s);
    }
    // The servers as the inventory holds them: rows are stored only for servers in svlServers.
    {
        // The block ends this connection before the retrieval starts on the same file.
        WorkerConnection conn(QString::fromLatin1(kProtocolSQLite), dbFile);
        QSqlDatabase db = conn.database();
        execSql(db, QStringLiteral("INSERT INTO [svlSrvGroups] ([LstID], [GrpID], [GroupName]) "
                                   "VALUES (1, 1, 'bench')"));
        for (const TServerRec& s : req.serverIndex)
            execSql(db,
                    QStringLiteral("INSERT INTO [svlServers] ([LstID], [SrvID], [GrpID], [ServerName], "
                                   "[FQDN], [Selected]) VALUES (1, ?, 1, ?, ?, 1)"),
                    {s.Id, s.Name, s.FQDN});
    }
    req.options = benchOptions(threads);
    req.protocol = QString::fromLatin1(kProtocolSQLite);
    req.databaseString = dbFile;
    req.listId = 1;
    req.showDialog = false;
    TRetrieval r;
    RunFigures f;
    // Connected before start(), so that the signal cannot be missed however short the run is.
    QObject::connect(&r, &TRetrieval::finished, [&](const TRetrievalTotals& t) {
        f.stored = t.eventsStored;
        f.eventsSecs = t.runningMs / 1000.0;
        f.readCalls = t.readCalls;
        f.recordsRead = t.recordsRead;
    });
    // Started after the servers are registered, so wallSecs holds the retrieval alone and not the
    // preparation.
    QElapsedTimer wall;
    wall.start();
    r.start(req);
    r.waitForEnd(24 * 3600 * 1000);
    f.wallSecs = wall.nsecsElapsed() / 1e9;
    // main runs several retrievals in one process; emptying the log keeps the entries of one run
    // from piling up under the next.
    appLog().clear();
    return f;
}

// The store's ceiling: the rows of source copied into an empty database of the same schema with
// one prepared statement in one transaction. Rows are read in slices outside the timed part.
double insertCeiling(const QString& sourceFile, const QString& targetFile, qint64* rows)
{
    // On this failure *rows is left as the caller set it, so the caller initialises it.
    if (!createDatabase(targetFile))
        return 0;
    sqlite3 *src = nullptr, *dst = nullptr;
    sqlite3_open_v2(sourceFile.toUtf8().constData(), &src, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_open(targetFile.toUtf8().constData(), &dst);
    // Set before BEGIN, since SQLite cannot switch to WAL inside a transaction.
    sqlite3_exec(dst, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_stmt *sel = nullptr, *ins = nullptr;
    sqlite3_prepare_v2(src,
                       "SELECT [LstID], [SrvID], [EventLog], [Type], [DT], [Source], [Category], [EventID], [User], "
                       "[Computer], [Message], [RecordNr], [Server], [Domain] FROM [svlEventLogs] ORDER BY [EvlID]",
                       -1, &sel, nullptr);
    sqlite3_prepare_v2(dst,
                       "INSERT INTO [svlEventLogs] ([LstID], [SrvID], [EventLog], [Type], [DT], [Source], "
                       "[Category], [EventID], [User], [Computer], [Message], [RecordNr], [Server], [Domain]) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &ins, nullptr);
    // One row held in memory between the reading and the timed insert. The 14 columns split into 2
    // integers, 11 texts and the record number: texts 0 to 8 are columns 2 to 10, and texts 9 and
    // 10 are columns 12 and 13.
    struct Row {
        int ints[2];
        std::string texts[11];
        sqlite3_int64 recordNr;
    };
    std::vector<Row> slice;
    qint64 timedNs = 0;
    *rows = 0;
    sqlite3_exec(dst, "BEGIN", nullptr, nullptr, nullptr);
    bool more = true;
    while (more) {
        slice.clear();
        // The size is tested before the step: with a full slice no row is fetched, so none is lost
        // and more stays true for the next pass. 1,000,050 rows give 20 full slices and a last one
        // of 50; an exact multiple of 50,000 ends with an empty slice.
        while (slice.size() < 50000 && (more = sqlite3_step(sel) == SQLITE_ROW)) {
            Row r;
            r.ints[0] = sqlite3_column_int(sel, 0);
            r.ints[1] = sqlite3_column_int(sel, 1);
            int t = 0;
            for (int c = 2; c <= 13; ++c) {
                if (c == 11) {
                    r.recordNr = sqlite3_column_int64(sel, c);
                    continue;
                }
                const char* s = reinterpret_cast<const char*>(sqlite3_column_text(sel, c));
                // A NULL text has no pointer to build a string from, so it is copied as an empty
                // string.
                r.texts[t++] = s ? s : "";
            }
            slice.push_back(std::move(r));
        }
        // Only binding, stepping and resetting are timed; the reads from the source above stay out
        // of the ceiling.
        QElapsedTimer timer;
        timer.start();
        for (const Row& r : slice) {
            sqlite3_bind_int(ins, 1, r.ints[0]);
            sqlite3_bind_int(ins, 2, r.ints[1]);
            int t = 0;
            // Parameters count from 1 and columns from 0, so the record number, column 11 when
            // read, is parameter 12 here.
            for (int c = 3; c <= 14; ++c) {
                if (c == 12) {
                    sqlite3_bind_int64(ins, c, r.recordNr);
                    continue;
                }
                // SQLITE_STATIC makes SQLite use the strings in place without copying. That holds
                // because the slice no longer changes while it is inserted; pointers taken while
                // it was still growing could have been left behind by a move.
                sqlite3_bind_text(ins, c, r.texts[t].data(), int(r.texts[t].size()), SQLITE_STATIC);
                ++t;
            }
            sqlite3_step(ins);
            sqlite3_reset(ins);
        }
        timedNs += timer.nsecsElapsed();
        *rows += qint64(slice.size());
    }
    // The commit belongs to the cost of storing the rows, so its time is added to that of the
    // slices.
    QElapsedTimer commit;
    commit.start();
    sqlite3_exec(dst, "COMMIT", nullptr, nullptr, nullptr);
    timedNs += commit.nsecsElapsed();
    // Statements are finalized first, because sqlite3_close refuses to close a connection that
    // still has any.
    sqlite3_finalize(sel);
    sqlite3_finalize(ins);
    sqlite3_close(src);
    sqlite3_close(dst);
    // Rows per second: 1,000,000 rows in 2,000,000,000 ns give 500,000.
    return timedNs > 0 ? *rows / (timedNs / 1e9) : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Tested before the positional arguments, where "--memory-run" would be read as a count of 0
    // servers.
    if (argc == 5 && QByteArray(argv[1]) == "--memory-run")
        return memoryRun(std::atoi(argv[2]), std::strtoull(argv[3], nullptr, 10), std::atoi(argv[4]));
    const int servers = argc > 1 ? std::atoi(argv[1]) : 50;
    const quint64 perLog = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 6667;
    const int threads = argc > 3 ? std::atoi(argv[3]) : 4;
    const int latencyMs = argc > 4 ? std::atoi(argv[4]) : 20;

    QTemporaryDir dir;
    QString error;
    auto net = generatedNetwork(servers, perLog, dir.path(), &error);
    if (!net) {
        std::fprintf(stderr, "cannot build the network: %s\n", qPrintable(error));
        return 1;
    }
    pf::installNetwork(net);

    const QString dbFile = dir.filePath(QStringLiteral("SVLDB"));
    if (!createDatabase(dbFile))
        return 1;
    std::printf("network: %d servers x 3 logs x %llu records, %d events threads, no latency\n", servers,
                static_cast<unsigned long long>(perLog), threads);
    const RunFigures f = runRetrieval(net, dbFile, threads);
    // Read before insertCeiling, whose slices of up to 50,000 rows could raise the high-water mark
    // and be taken for memory of the retrieval.
    const long rss = peakRssKb();
    // Uses the whole run from start to end, not just the events stage, so the ratio to the ceiling
    // includes the other stages too.
    const double rate = f.stored / f.wallSecs;
    std::printf("retrieval: %lld events stored in %.2f s (events stage %.2f s): %.0f events/s\n",
                static_cast<long long>(f.stored), f.wallSecs, f.eventsSecs, rate);
    std::printf("reads: %lld records in %lld calls to the logs (%.0f records per call)\n",
                static_cast<long long>(f.recordsRead), static_cast<long long>(f.readCalls),
                f.readCalls > 0 ? double(f.recordsRead) / double(f.readCalls) : 0.0);
    std::printf("peak resident size after the retrieval: %ld MiB\n", rss / 1024);
    qint64 rows = 0;
    const double ceiling = insertCeiling(dbFile, dir.filePath(QStringLiteral("ceiling.db")), &rows);
    std::printf("ceiling: %lld rows, one prepared statement in one transaction: %.0f rows/s\n",
                static_cast<long long>(rows), ceiling);
    std::printf("ratio retrieval / ceiling: %.2f\n", ceiling > 0 ? rate / ceiling : 0.0);

    // Latency: a smaller network whose every call takes latencyMs.
    pf::GeneratorParams lp;
    // 40 x 2 x 10 makes only 800 records, so the waiting for calls dominates and the gain from
    // more threads shows.
    lp.hosts = 40;
    lp.recordsPerLog = 10;
    lp.logs = {"Application", "System"};
    QTemporaryDir ldir;
    std::printf("\nper-call latency %d ms: 40 servers x 2 logs x 10 records\n", latencyMs);
    double oneThread = 0;
    // 1 has to stay first: its rate is the base of the factors printed for the other thread
    // counts.
    for (const int n : {1, 4, 8, 16, 40}) {
        auto lnet = pf::SimulatedNetwork::fromJson(
            QJsonDocument(pf::SimulatedNetwork::generateDescription(lp)).toJson(), ldir.path(), QString(), &error);
        for (const QString& h : lnet->hostNames())
            lnet->setLatency(h, latencyMs);
        pf::installNetwork(lnet);
        // A database for each thread count, since runRetrieval inserts the same group and server
        // IDs each time and an earlier run's rows would be in the way.
        const QString file = ldir.filePath(QStringLiteral("SVLDB%1").arg(n));
        if (!createDatabase(file))
            return 1;
        const RunFigures lf = runRetrieval(lnet, file, n);
        // Rated on the events stage alone, the part the thread count is meant to speed up.
        const double r = lf.eventsSecs > 0 ? lf.stored / lf.eventsSecs : 0;
        if (n == 1)
            oneThread = r;
        std::printf("  %2d threads: %5lld events, events stage %6.2f s, %8.1f events/s (x%.1f)\n", n,
                    static_cast<long long>(lf.stored), lf.eventsSecs, r, oneThread > 0 ? r / oneThread : 0.0);
    }
    pf::installNetwork(pf::SimulatedNetwork::empty());

    // Memory: the same network at 8 and at 200 events threads, each in a fresh process.
    const int memServers = 250;
    const quint64 memPerLog = 400;
    std::printf("\nmemory: %d servers x 3 logs x %llu records, no latency, each run in its own process\n",
                memServers, static_cast<unsigned long long>(memPerLog));
    long peaks[2] = {0, 0};
    const int threadCounts[2] = {8, 200};
    for (int i = 0; i < 2; ++i) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--memory-run"), QString::number(memServers), QString::number(memPerLog),
                     QString::number(threadCounts[i])});
        // Waits without a time limit. A child that cannot start fails the first test, and one
        // whose memoryRun returned 1 fails the second.
        if (!child.waitForFinished(-1) || child.exitCode() != 0) {
            std::fprintf(stderr, "the run at %d threads failed\n", threadCounts[i]);
            return 1;
        }
        // Output "300000 12.34 409600" gives 300000 events, 12.34 s and a peak of 409600 KiB,
        // printed as 400 MiB.
        const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
        peaks[i] = fields.value(2).toLong();
        std::printf("  %3d threads: %s events stored in %s s, peak resident size %ld MiB\n", threadCounts[i],
                    fields.value(0).constData(), fields.value(1).constData(), peaks[i] / 1024);
    }
    // Near 1 means the peak hardly depends on the thread count. A first peak of 0, as where /proc
    // cannot be read, prints 0.00 instead of dividing by it.
    std::printf("  peak at 200 threads / peak at 8 threads: %.2f\n",
                peaks[0] > 0 ? double(peaks[1]) / double(peaks[0]) : 0.0);
    return 0;
}
