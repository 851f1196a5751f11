// Figures for the internal database: how fast job batches of events are stored (and how long each
// batch holds DatabaseLock), and how long the event view's query of one log and time range takes
// with the schema's indexes and with an index on (LstID, EventLog, DT).
//
// Usage: bench_db_events [events]   (default 200000)

#include "DBConnection.h"
#include "DBSchema.h"
#include "SqlScript.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

using namespace svl;

namespace {

// A fixed time shared by storing and querying, so that each range selects the same rows in every
// run.
const QDateTime kNow(QDate(2026, 3, 31), QTime(12, 0));

// Stores total events in transactions of up to 1000, each under DatabaseLock. The rate covers the
// whole loop, waiting for the lock included; the lock figure covers only the time it was held.
void storeEvents(const QSqlDatabase& db, int total, double* rowsPerSecond, double* msPerThousand)
{
    constexpr int kBatch = 1000; // one job's batch
    QElapsedTimer all;
    all.start();
    qint64 lockedNs = 0;
    QSqlQuery q(db);
    // Prepared once for all batches; the values below must be added in the order of these columns.
    q.prepare("INSERT INTO [svlEventLogs] ([LstID], [SrvID], [EventLog], [Type], [DT], [Source], [Category], "
              "[EventID], [User], [Computer], [Message], [RecordNr], [Server], [Domain]) VALUES (?, ?, ?, ?, "
              "?, ?, ?, "
              "?, ?, ?, ?, ?, ?, ?)");
    static const char* const kLogs[] = {"Application", "System", "Security"};
    static const char* const kTypes[] = {"Information", "Warning", "Error"};
    for (int start = 0; start < total; start += kBatch) {
        QMutexLocker lock(&DatabaseLock());
        // Started after the lock is taken, so waiting for it does not count as holding it.
        QElapsedTimer held;
        held.start();
        // transaction() is not const; the copy is a handle to the same connection.
        QSqlDatabase(db).transaction();
        // The last batch may be short: 2500 events give 1000, 1000 and 500. With 200000 events the
        // dates lie about 26 seconds apart.
        for (int i = start; i < std::min(total, start + kBatch); ++i) {
            q.addBindValue(1);
            q.addBindValue(i % 20 + 1);
            q.addBindValue(QString::fromLatin1(kLogs[i % 3]));
            // Dividing by 3 first makes the type change only after each log has had its turn, so
            // nine events in a row cover all nine pairs of log and type. With i % 3 here too, each
            // log would have just one type.
            q.addBindValue(QString::fromLatin1(kTypes[(i / 3) % 3]));
            // Spread over 60 days, newest last.
            q.addBindValue(kNow.addSecs(-qint64(total - i) * 60 * 86400 / total).toString(Qt::ISODate));
            q.addBindValue(QStringLiteral("Source%1").arg(i % 50));
            q.addBindValue(QStringLiteral("None"));
            q.addBindValue(QString::number(1000 + i % 200));
            q.addBindValue(QStringLiteral("N/A"));
            q.addBindValue(QStringLiteral("SRV%1").arg(i % 20 + 1));
            q.addBindValue(
                QStringLiteral("The service entered the running state after %1 attempts.").arg(i % 7));
            q.addBindValue(i);
            q.addBindValue(QStringLiteral("srv%1.corp.local").arg(i % 20 + 1));
            q.addBindValue(QStringLiteral("corp.local"));
            if (!q.exec()) {
                std::fprintf(stderr, "insert failed: %s\n", qPrintable(sqlErrorText(q.lastError())));
                return;
            }
        }
        QSqlDatabase(db).commit();
        // Read after the commit, so writing the transaction counts as time under the lock. 50 ms
        // held over 2500 events gives 20 ms per thousand.
        lockedNs += held.nsecsElapsed();
    }
    *rowsPerSecond = total / (all.nsecsElapsed() / 1e9);
    *msPerThousand = lockedNs / 1e6 / (double(total) / kBatch);
}

// Times the query from preparing to the last row. The dates compare correctly as text because both
// sides use the same ISO form.
double viewQueryMs(const QSqlDatabase& db, int hours, int* rows)
{
    QElapsedTimer t;
    t.start();
    QSqlQuery q(db);
    // Keeps Qt from caching the rows already passed, so the time is that of reading them.
    q.setForwardOnly(true);
    q.prepare("SELECT [EvlID], [Type], [DT], [Source], [Category], [EventID], [User], [Computer], [Message], "
              "[Server], [Occurred], [Reviewed] FROM [svlEventLogs] WHERE [LstID] = ? AND [EventLog] = ? AND "
              "[DT] >= ? "
              "AND [Type] IN (?, ?, ?)");
    q.addBindValue(1);
    q.addBindValue(QStringLiteral("System"));
    q.addBindValue(kNow.addSecs(-qint64(hours) * 3600).toString(Qt::ISODate));
    // These are all the types that storeEvents writes, so the type filter is evaluated but drops
    // nothing.
    for (const char* type : {"Information", "Warning", "Error"})
        q.addBindValue(QString::fromLatin1(type));
    q.exec();
    *rows = 0;
    // SQLite produces rows as they are stepped through, so the time is complete only after the
    // last one.
    while (q.next())
        ++*rows;
    return t.nsecsElapsed() / 1e6;
}

void printViewFigures(const QSqlDatabase& db, const char* label)
{
    // The last range reaches back 30 years, far beyond the 60 days stored. With 200000 events,
    // "last hour" finds 46 rows of the System log and "all" finds 66667.
    const struct {
        const char* name;
        int hours;
    } ranges[] = {{"last hour", 1}, {"last day", 24}, {"last week", 168}, {"all", 24 * 365 * 30}};
    for (const auto& r : ranges) {
        int rows = 0;
        double best = 1e18;
        // The best of five counts, so a first run with cold caches or a busy moment weighs less.
        for (int i = 0; i < 5; ++i)
            best = std::min(best, viewQueryMs(db, r.hours, &rows));
        std::printf("  %-28s %-10s %8d rows  %9.2f ms\n", label, r.name, rows, best);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int total = argc > 1 ? std::atoi(argv[1]) : 200000;
    // Declared before the connection, so it is destroyed after it and the database is closed
    // before its directory is removed.
    QTemporaryDir dir;
    WorkerConnection conn(kProtocolSQLite, dir.filePath(kDatabaseName));
    if (!conn.isOpen()) {
        std::fprintf(stderr, "cannot open: %s\n", qPrintable(conn.errorText()));
        return 1;
    }
    QSqlDatabase db = conn.database();
    runSqliteScript(db, SQLiteCreateScript(), true);

    double rate = 0, msPerK = 0;
    storeEvents(db, total, &rate, &msPerK);
    std::printf("store %d events in job batches of 1000: %.0f events/s, lock held %.2f ms per 1000 events\n",
                total, rate, msPerK);

    std::printf("event view query (one list and log, time range, three types):\n");
    printViewFigures(db, "schema indexes");
    // Added only after the first figures, so both sets query the same rows and differ by this
    // index.
    execSql(db, "CREATE INDEX [bench_view] ON [svlEventLogs] ([LstID], [EventLog], [DT])");
    printViewFigures(db, "+ (LstID, EventLog, DT)");

    // Empties the table but keeps the index, so the second store shows what maintaining it costs.
    execSql(db, "DELETE FROM [svlEventLogs]");
    storeEvents(db, total, &rate, &msPerK);
    std::printf("store again with that index: %.0f events/s, lock held %.2f ms per 1000 events\n", rate,
                msPerK);
    return 0;
}
