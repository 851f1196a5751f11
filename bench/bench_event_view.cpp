// Figures for the event list: a database with two million events (one million in the viewed log
// of the current list, realistic repeats of sources, users, servers and messages); for the plain
// and the consolidated view, the time to query and fill the list model against a bare sqlite3
// scan of the same statement (the floor), the time of a header sort by date and by a text column,
// and the memory per row.
//
// Usage: bench_event_view [events in the viewed log]   (default 1000000; twice that in all)

#include "BenchSupport.h"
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

using namespace svl;

namespace {

// Two million events: one million in list 1 "System" (the viewed log), the rest in list 1
// "Application" and in list 2 "System".
void fill(const QString& file, int viewed)
{
    bench::createSchema(file);
    bench::addEvents(file, 1, viewed, {"System"});
    bench::addEvents(file, 1, viewed / 2, {"Application"}, viewed);
    bench::addEvents(file, 2, viewed - viewed / 2, {"System"}, viewed + viewed / 2);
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
    bench::check(sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr), db, "prepare scan");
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
