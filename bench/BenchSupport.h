#pragma once
// What the benchmarks share: a database of realistic events written quickly through SQLite's own
// interface, the peak memory of the process, and the longest stall of the main thread's event loop.

#include "DBSchema.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace svl::bench {

inline void check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Creates the schema in file when it is new.
inline void createSchema(const QString& file)
{
    sqlite3* db = nullptr;
    check(sqlite3_open(file.toUtf8().constData(), &db), db, "open");
    char* err = nullptr;
    const QByteArray schema = SQLiteCreateScript().toUtf8();
    if (sqlite3_exec(db, schema.constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "schema: %s\n", err);
        std::exit(1);
    }
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Appends count events of list `list` with realistic repeats: logs from `logs` in turn (runs of
// 1000), 200 sources, 50 users, 100 servers, about 20,000 distinct messages of some 300 characters,
// a second apart from 2026-01-01 on. The first event's record number is firstRecord.
inline void addEvents(const QString& file, int list, int count, const QList<QByteArray>& logs, int firstRecord = 0)
{
    sqlite3* db = nullptr;
    check(sqlite3_open(file.toUtf8().constData(), &db), db, "open");
    sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO svlEventLogs (LstID, SrvID, EventLog, Type, DT, Source, Category, EventID, "
                             "[User], Computer, Message, RecordNr, Occurred, Server, Domain) VALUES "
                             "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                             -1, &st, nullptr),
          db, "prepare");
    std::mt19937 rnd(42 + list);
    static const char* const kTypes[] = {"Information", "Information", "Information", "Warning", "Error",
                                         "Success Audit", "Failure Audit", "Critical"};
    const QByteArray filler =
        QByteArray("The operation completed with the details that follow in this description; ").repeated(4);
    const qint64 base = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    for (int i = 0; i < count; ++i) {
        const QByteArray& log = logs[(i / 1000) % logs.size()];
        const int srv = int(rnd() % 100) + 1;
        const int src = int(rnd() % 200);
        const QByteArray source = "Source-" + QByteArray::number(src);
        const QByteArray user = "CORP\\user" + QByteArray::number(int(rnd() % 50));
        const QByteArray server = "SRV" + QByteArray::number(srv).rightJustified(3, '0');
        const QByteArray message =
            "Event of " + QByteArray::number(src) + ", case " + QByteArray::number(int(rnd() % 100)) + ". " + filler;
        const QByteArray dt =
            QDateTime::fromSecsSinceEpoch(base + i, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1();
        const QByteArray eventId = QByteArray::number(int(src * 7 % 9000 + rnd() % 3));
        sqlite3_bind_int(st, 1, list);
        sqlite3_bind_int(st, 2, srv);
        sqlite3_bind_text(st, 3, log.constData(), int(log.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, kTypes[rnd() % 8], -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 5, dt.constData(), int(dt.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 6, source.constData(), int(source.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 7, "None", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 8, eventId.constData(), int(eventId.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 9, user.constData(), int(user.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 10, server.constData(), int(server.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 11, message.constData(), int(message.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 12, firstRecord + i);
        sqlite3_bind_int(st, 13, 1);
        sqlite3_bind_text(st, 14, server.constData(), int(server.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 15, "corp.local", -1, SQLITE_STATIC);
        check(sqlite3_step(st), db, "insert");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The process's peak resident memory so far, in MB.
inline double peakMemoryMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// The longest gap between two ticks of a 5 ms timer on the thread that makes it: the longest a
// window would stay frozen while the work under measure goes on.
class StallMeter {
public:
    StallMeter()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_longest = std::max(m_longest, m_tick.restart()); });
        m_tick.start();
        m_timer.start();
    }
    // Counts the gap up to now too (a result handed over on the main thread).
    qint64 longestMs()
    {
        m_longest = std::max(m_longest, m_tick.restart());
        return m_longest;
    }
    void reset()
    {
        m_longest = 0;
        m_tick.restart();
    }

private:
    QTimer m_timer;
    QElapsedTimer m_tick;
    qint64 m_longest = 0;
};

} // namespace svl::bench
