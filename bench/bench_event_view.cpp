// Figures for the event list: a database with two million events (one million in the viewed log
// of the current list, realistic repeats of sources, users, servers and messages); for the plain
// and the consolidated view, the time to query and fill the list model against a bare sqlite3
// scan of the same statement (the floor), the time of a header sort by date and by a text column,
// and the memory per row.
//
// Usage: bench_event_view [events in the viewed log]   (default 1000000; twice that in all)

#include "DBSchema.h"
#include "EventListLoader.h"
#include "EventListModel.h"
#include "EventViewQuery.h"
#include "SqlScript.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <random>

using namespace svl;

namespace {

void check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

void fill(const QString& file, int viewed)
{
    sqlite3* db = nullptr;
    check(sqlite3_open(file.toUtf8().constData(), &db), db, "open");
    char* err = nullptr;
    const QByteArray schema = SQLiteCreateScript().toUtf8();
    if (sqlite3_exec(db, schema.constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "schema: %s\n", err);
        std::exit(1);
    }
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO svlEventLogs (LstID, SrvID, EventLog, Type, DT, Source, Category, EventID, "
                             "[User], Computer, Message, RecordNr, Occurred, Server, Domain) VALUES "
                             "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                             -1, &st, nullptr),
          db, "prepare");
    std::mt19937 rnd(42);
    static const char* const kTypes[] = {"Information", "Information", "Information", "Warning", "Error",
                                         "Success Audit", "Failure Audit", "Critical"};
    const QString filler = QString("The operation completed with the details that follow in this description; ")
                               .repeated(4);
    const qint64 base = QDateTime(QDate(2026, 1, 1), QTime(0, 0)).toSecsSinceEpoch();
    auto text = [](const QString& s) { return s.toUtf8(); };
    for (int i = 0; i < 2 * viewed; ++i) {
        // The viewed log: list 1, "System"; the rest split between list 1 "Application" and list 2.
        const bool inView = i % 2 == 0;
        const int list = inView || i % 4 == 1 ? 1 : 2;
        const QByteArray log = inView ? "System" : (list == 1 ? "Application" : "System");
        const int srv = int(rnd() % 100) + 1;
        const int src = int(rnd() % 200);
        const QByteArray source = text(QStringLiteral("Source-%1").arg(src));
        const QByteArray user = text(QStringLiteral("CORP\\user%1").arg(rnd() % 50));
        const QByteArray server = text(QStringLiteral("SRV%1").arg(srv, 3, 10, QChar('0')));
        // About 20,000 distinct messages: a source's few templates with a small varying number.
        const QByteArray message = text(QStringLiteral("Event of %1, case %2. ").arg(src).arg(rnd() % 100) + filler);
        const QByteArray dt = text(QDateTime::fromSecsSinceEpoch(base + i * 7, Qt::UTC).toString("yyyy-MM-ddTHH:mm:ss"));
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
        sqlite3_bind_int(st, 12, i);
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

// The floor: the same statement stepped with every column read as text, nothing kept.
double bareScan(const QString& file, const EventQuery& q, qint64* rows, qint64* textBytes)
{
    QElapsedTimer t;
    t.start();
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = q.sql.toUtf8();
    check(sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr), db, "prepare scan");
    int i = 1;
    for (const QVariant& v : q.values) {
        if (v.typeId() == QMetaType::Int)
            sqlite3_bind_int(st, i++, v.toInt());
        else {
            const QByteArray s = v.toString().toUtf8();
            sqlite3_bind_text(st, i++, s.constData(), int(s.size()), SQLITE_TRANSIENT);
        }
    }
    *rows = 0;
    *textBytes = 0;
    const int cols = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++*rows;
        for (int c = 0; c < cols; ++c) {
            sqlite3_column_text(st, c);
            *textBytes += sqlite3_column_bytes(st, c);
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return double(t.nsecsElapsed()) / 1e6;
}

void run(const char* name, const QString& file, EventViewSettings s)
{
    // The machine is shared: bare scan and fill alternate three times and the best of each counts.
    EventQuery q = EventsQuery(s, QStringLiteral("System"));
    qint64 rows = 0, textBytes = 0;
    double floorMs = 1e18, fillMs = 1e18;
    EventListModel model;
    for (int rep = 0; rep < 3; ++rep) {
        floorMs = std::min(floorMs, bareScan(file, q, &rows, &textBytes));
        q.expectedRows = rows; // the window takes it from the book's count
        QElapsedTimer t;
        t.start();
        auto set = std::make_shared<EventRowSet>();
        QString error;
        if (!ReadEventRows(kProtocolSQLite, file, q, *set, nullptr, {}, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            std::exit(1);
        }
        std::vector<int> order = SortedOrder(*set, EventListModel::ColDateTime, Qt::DescendingOrder);
        model.setRows(set, std::move(order));
        fillMs = std::min(fillMs, double(t.nsecsElapsed()) / 1e6);
    }

    QElapsedTimer t;
    t.start();
    model.sort(EventListModel::ColDateTime, Qt::AscendingOrder);
    const double sortDateMs = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    model.sort(EventListModel::ColSource, Qt::DescendingOrder);
    const double sortTextMs = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    model.sort(EventListModel::ColUser, Qt::AscendingOrder);
    const double sortUserMs = double(t.nsecsElapsed()) / 1e6;

    const double perRow = double(model.memoryBytes()) / double(qMax<qint64>(1, model.rowCount()));
    // The row's texts as the database hands them (UTF-8), for comparison.
    const double textsPerRow = double(textBytes) / double(qMax<qint64>(1, rows));
    std::printf("%-13s rows %8d | bare scan %6.0f ms | query+fill %6.0f ms | ratio %.2f | sort date %4.0f ms | "
                "sort source %4.0f ms | sort user %4.0f ms | memory/row %5.1f B (texts/row %5.1f B)\n",
                name, model.rowCount(), floorMs, fillMs, fillMs / floorMs, sortDateMs, sortTextMs, sortUserMs,
                perRow, textsPerRow);
    std::fflush(stdout);
}

// The window's side of a load: the loader reads on its own thread while the main thread's event
// loop keeps running; the longest gap between two 5 ms timer ticks is the longest freeze a user
// would see (the hand-over of the rows to the model included).
void responsiveness(const QString& file, const EventViewSettings& s)
{
    EventListLoader loader;
    EventListModel model;
    QEventLoop loop;
    QElapsedTimer total, tick;
    qint64 longest = 0;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        longest = std::max(longest, tick.restart());
    });
    QObject::connect(&loader, &EventListLoader::loaded, [&](const EventLoadResult& r) {
        model.setRows(r.rows, r.order);
        longest = std::max(longest, tick.restart());
        loop.quit();
    });
    total.start();
    tick.start();
    timer.start();
    loader.load({kProtocolSQLite, file, EventsQuery(s, QStringLiteral("System"))});
    loop.exec();
    std::printf("window side   rows %8d | load under way %6lld ms | longest main-thread stall %lld ms\n",
                model.rowCount(), total.elapsed(), longest);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int viewed = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QTemporaryDir dir;
    const QString file = dir.filePath("SVLDB");
    QElapsedTimer t;
    t.start();
    fill(file, viewed);
    std::printf("fixture: %d events (%d in list 1 \"System\") written in %.1f s\n", 2 * viewed, viewed,
                double(t.elapsed()) / 1000.0);

    EventViewSettings s;
    s.listId = 1;
    s.viewListMode = 6;
    s.now = QDateTime(QDate(2026, 6, 1), QTime(0, 0));
    run("plain", file, s);
    s.consolidated = true;
    s.includeDescriptions = false;
    run("consolidated", file, s);
    s.includeDescriptions = true;
    run("consol.+text", file, s);
    s.consolidated = false;
    responsiveness(file, s);
    return 0;
}
