// Figures for the database maintenance: migrating the events of an internal database into a new
// one (rows per second, against SQLite's own interface copying the same rows into an empty
// database of the same schema in the same run, and the resident size as the table grows), and
// deleting and consolidating the old half of the events (time, and the longest stall of the
// owner's event loop while the work runs on its worker).
//
// Usage: bench_db_maintenance [events]   (default 1000000; half of them older than three months)

#include "DBConnection.h"
#include "DBMaintenanceTask.h"
#include "DBMigration.h"
#include "DBSchema.h"
#include "SqlScript.h"
#include "svlText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

using namespace svl;

namespace {

const QDateTime kNow(QDate(2026, 3, 31), QTime(12, 0));

long statusKb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLong();
    return 0;
}

void check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// bulkCache: the page cache the program's bulk work uses (64 MiB), else SQLite's default (2 MiB).
sqlite3* openNew(const QString& file, bool bulkCache = true)
{
    sqlite3* db = nullptr;
    check(sqlite3_open(file.toUtf8().constData(), &db), db, "open");
    // As the program opens its file.
    check(sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;", nullptr, nullptr, nullptr), db,
          "pragmas");
    if (bulkCache)
        check(sqlite3_exec(db, "PRAGMA cache_size = -65536;", nullptr, nullptr, nullptr), db, "cache");
    check(sqlite3_exec(db, SQLiteCreateScript().toUtf8().constData(), nullptr, nullptr, nullptr), db, "schema");
    return db;
}

const char* const kColumns = "[EvlID], [LstID], [SrvID], [EventLog], [Type], [DT], [Source], [Category], [EventID], "
                             "[User], [Computer], [Message], [RecordNr], [Occurred], [Server], [Domain], "
                             "[Reviewed], [ReviewDetail]";

// Events of 20 servers and three logs over a year; every second one older than three months.
// Messages repeat from a pool, as real logs do, so that consolidation has groups to fold.
void makeSource(const QString& file, int events)
{
    sqlite3* db = openNew(file);
    sqlite3_stmt* ins = nullptr;
    check(sqlite3_prepare_v2(db,
                             QStringLiteral("INSERT INTO [svlEventLogs] (%1) VALUES (NULL, 1, ?, ?, ?, ?, ?, ?, ?, ?, "
                                            "?, ?, ?, 1, ?, 'corp.lan', 0, NULL)")
                                 .arg(QLatin1String(kColumns))
                                 .toUtf8()
                                 .constData(),
                             -1, &ins, nullptr),
          db, "prepare");
    static const char* const kLogs[] = {"Application", "System", "Security"};
    static const char* const kTypes[] = {"Information", "Warning", "Error", "Success Audit"};
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    for (int i = 0; i < events; ++i) {
        const int srv = i % 20 + 1;
        const int kind = (i / 20) % 211;
        const bool old = i % 2 == 0;
        const qint64 ageSecs = old ? 95 * 86400LL + (i * 7919LL) % (270 * 86400LL) : (i * 7919LL) % (85 * 86400LL);
        const QByteArray dt = DateTimeToIsoText(kNow.addSecs(-ageSecs)).toUtf8();
        const QByteArray source = QStringLiteral("Source%1").arg(kind % 37).toUtf8();
        const QByteArray eventId = QByteArray::number(1000 + kind);
        const QByteArray message =
            QStringLiteral("The service 'Svc%1' entered the %2 state. Größe des Protokolls: %3 KB; Details folgen "
                           "in der Ereignisanzeige.")
                .arg(kind)
                .arg(kind % 2 ? "running" : "stopped")
                .arg(kind * 64)
                .toUtf8();
        const QByteArray server = QStringLiteral("SRV%1").arg(srv).toUtf8();
        int p = 1;
        sqlite3_bind_int(ins, p++, srv);
        sqlite3_bind_text(ins, p++, kLogs[kind % 3], -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, p++, kTypes[kind % 4], -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, p++, dt.constData(), int(dt.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, p++, source.constData(), int(source.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, p++, "None", -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, p++, eventId.constData(), int(eventId.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, p++, "N/A", -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, p++, server.constData(), int(server.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, p++, message.constData(), int(message.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(ins, p++, 1000000 + i / 20);
        sqlite3_bind_text(ins, p++, server.constData(), int(server.size()), SQLITE_TRANSIENT);
        check(sqlite3_step(ins), db, "insert");
        sqlite3_reset(ins);
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_finalize(ins);
    sqlite3_close(db);
}

// The ceiling: the same rows read and inserted through SQLite's own interface, values handed from
// the read statement to the insert as they are, in one transaction.
double nativeCopy(const QString& sourceFile, const QString& destFile, bool bulkCache, int* rows)
{
    sqlite3* src = nullptr;
    check(sqlite3_open_v2(sourceFile.toUtf8().constData(), &src, SQLITE_OPEN_READONLY, nullptr), src, "open");
    sqlite3* dst = openNew(destFile, bulkCache);
    QElapsedTimer t;
    t.start();
    sqlite3_stmt* sel = nullptr;
    sqlite3_stmt* ins = nullptr;
    check(sqlite3_prepare_v2(src, QStringLiteral("SELECT %1 FROM [svlEventLogs]").arg(QLatin1String(kColumns)).toUtf8().constData(),
                             -1, &sel, nullptr),
          src, "select");
    check(sqlite3_prepare_v2(dst,
                             QStringLiteral("INSERT INTO [svlEventLogs] (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                            "?, ?, ?, ?, ?, ?, ?)")
                                 .arg(QLatin1String(kColumns))
                                 .toUtf8()
                                 .constData(),
                             -1, &ins, nullptr),
          dst, "insert");
    check(sqlite3_exec(dst, "BEGIN", nullptr, nullptr, nullptr), dst, "begin");
    *rows = 0;
    while (sqlite3_step(sel) == SQLITE_ROW) {
        for (int i = 0; i < 18; ++i)
            sqlite3_bind_value(ins, i + 1, sqlite3_column_value(sel, i));
        check(sqlite3_step(ins), dst, "insert");
        sqlite3_reset(ins);
        ++*rows;
    }
    check(sqlite3_exec(dst, "COMMIT", nullptr, nullptr, nullptr), dst, "commit");
    const double secs = t.nsecsElapsed() / 1e9;
    sqlite3_finalize(sel);
    sqlite3_finalize(ins);
    sqlite3_close(src);
    sqlite3_close(dst);
    return secs;
}

struct MigrationRun {
    double eventsSecs = 0; // the events table alone
    double allSecs = 0;
    long rssBefore = 0;
    QList<long> rssAtQuarter;
};

MigrationRun migrateOnce(const QString& sourceFile, const QString& destFile)
{
    QFile::remove(destFile);
    QFile::remove(destFile + "-wal");
    {
        sqlite3* d = openNew(destFile);
        sqlite3_close(d);
    }
    // The resident size as the events table is copied, at each quarter of its rows.
    MigrationRun run;
    QString status;
    QElapsedTimer eventsTime;
    TMaintenanceProgress p;
    const QString events = QStringLiteral("Processing table: svlEventLogs - Updating");
    p.status = [&](const QString& s) {
        status = s;
        if (s.startsWith(events)) {
            run.rssBefore = statusKb("VmRSS:");
            eventsTime.start();
        }
    };
    p.bar = [&](int pos, int max) {
        if (!status.startsWith(events) || max <= 0)
            return;
        const int quarter = int(qint64(pos) * 4 / max);
        if (quarter > run.rssAtQuarter.size() && quarter <= 4) {
            run.rssAtQuarter << statusKb("VmRSS:");
            if (quarter == 4)
                run.eventsSecs = eventsTime.nsecsElapsed() / 1e9;
        }
    };
    QElapsedTimer all;
    all.start();
    const TMigrationResult r =
        MigrateDatabase({QString::fromLatin1(kProtocolSQLite), sourceFile}, {QString::fromLatin1(kProtocolSQLite), destFile}, p);
    run.allSecs = all.nsecsElapsed() / 1e9;
    if (!r.ok()) {
        std::fprintf(stderr, "migration failed: %s\n", qPrintable(r.resultLine()));
        std::exit(1);
    }
    return run;
}

// The copy through SQLite's own interface and the migration, each run three times in turn (the
// best of each counts, so that other work on the machine weighs less).
void migration(const QString& sourceFile, const QString& dir, int events)
{
    constexpr int kRuns = 3;
    double ceilingSecs = 1e99;
    double defaultCacheSecs = 1e99;
    MigrationRun best;
    best.eventsSecs = 1e99;
    int rows = 0;
    auto native = [&](bool bulkCache) {
        const double secs = nativeCopy(sourceFile, dir + "/ceiling.db", bulkCache, &rows);
        QFile::remove(dir + "/ceiling.db");
        QFile::remove(dir + "/ceiling.db-wal");
        return secs;
    };
    for (int i = 0; i < kRuns; ++i) {
        ceilingSecs = std::min(ceilingSecs, native(true));
        defaultCacheSecs = std::min(defaultCacheSecs, native(false));
        const MigrationRun run = migrateOnce(sourceFile, dir + "/dest.db");
        if (run.eventsSecs < best.eventsSecs)
            best = run;
    }
    QFile::remove(dir + "/dest.db");
    const double ceiling = rows / ceilingSecs;
    const double defaultCache = rows / defaultCacheSecs;
    const double migrated = events / best.eventsSecs;
    std::printf("migration     events %8d, best of %d | migration %8.0f rows/s (%5.1f s, all tables %5.1f s)\n", events,
                kRuns, migrated, best.eventsSecs, best.allSecs);
    std::printf("              SQLite's own interface, same settings (64 MiB cache) %8.0f rows/s (%5.1f s): ratio %.2f\n",
                ceiling, ceilingSecs, migrated / ceiling);
    std::printf("              SQLite's own interface, its default cache (2 MiB)    %8.0f rows/s (%5.1f s): ratio %.2f\n",
                defaultCache, defaultCacheSecs, migrated / defaultCache);
    std::printf("              resident size before the events table %ld MiB; after 1/4, 2/4, 3/4, 4/4 of its rows:",
                best.rssBefore / 1024);
    for (long kb : best.rssAtQuarter)
        std::printf(" %ld", kb / 1024);
    std::printf(" MiB; peak of the process %ld MiB\n", statusKb("VmHWM:") / 1024);
    std::fflush(stdout);
}

// Runs one maintenance task as the wizard does, while the owner's event loop ticks every 5 ms:
// the longest gap between two ticks is the longest the window would freeze.
void maintenance(const char* name, const QString& file, bool deleteOld, bool consolidate)
{
    TDBMaintenancePlan plan;
    plan.deleteOld = deleteOld;
    plan.periodIndex = kConsolidationPeriod;
    plan.consolidate = consolidate;
    plan.database = {QString::fromLatin1(kProtocolSQLite), file};
    plan.now = kNow;
    TaskRunner runner;
    QEventLoop loop;
    QElapsedTimer total, tick;
    qint64 longest = 0;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] { longest = std::max(longest, tick.restart()); });
    QStringList results;
    auto* task = static_cast<TDBMaintenanceTask*>(runner.start(std::make_unique<TDBMaintenanceTask>(plan)));
    total.start();
    tick.start();
    timer.start();
    QObject::connect(task, &TDBMaintenanceTask::resultLine, &runner, [&](const QString& l) { results << l; });
    QObject::connect(task, &TDBMaintenanceTask::barChanged, &runner, [&](int, int) { longest = std::max(longest, tick.restart()); });
    QObject::connect(task, &Task::ended, &runner, [&](bool ok) {
        if (!ok)
            std::fprintf(stderr, "%s failed: %s\n", name, qPrintable(task->errorText()));
        loop.quit();
    });
    loop.exec();
    std::printf("%-13s %6.1f s | longest stall of the owner's event loop %lld ms | %s\n", name,
                total.nsecsElapsed() / 1e9, longest, qPrintable(results.join(QLatin1String(" / "))));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int events = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QTemporaryDir dir;
    const QString source = dir.filePath("SVLDB");
    QElapsedTimer t;
    t.start();
    makeSource(source, events);
    std::printf("source        %d events (%d older than three months) written in %.1f s, %lld MiB\n", events,
                (events + 1) / 2, t.nsecsElapsed() / 1e9, QFileInfo(source).size() / (1024 * 1024));
    std::fflush(stdout);

    migration(source, dir.path(), events);

    for (const auto& [name, del, cons] : {std::tuple{"purge", true, false}, std::tuple{"consolidation", false, true}}) {
        const QString copy = dir.filePath(QStringLiteral("%1.db").arg(QLatin1String(name)));
        QFile::copy(source, copy);
        maintenance(name, copy, del, cons);
        QFile::remove(copy);
    }
    return 0;
}
