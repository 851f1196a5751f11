// Figures for saved filters and reviewed marks on the internal database with one million events
// in the viewed log: the events query (plain and consolidated) and the book counts without filters
// and with 3,000 saved filters (as "Add to Filter" makes them, some with wildcards), building
// their condition, the window's longest stall while the list loads and counts under them (what a
// user notices: the counts run on a worker, so the window never waits for them), and
// marking every consolidated row of the log (and a selection of 102 rows) as reviewed.
//
// Usage: bench_saved_filters [events] [filters]   (default 1000000 and 3000)

#include "BenchSupport.h"

#include "DBConnection.h"
#include "EventListLoader.h"
#include "EventListModel.h"
#include "EventViewQuery.h"
#include "ReviewedMarks.h"
#include "SavedFilters.h"
#include "SqlScript.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

using namespace svl;

namespace {

// The longest the window may stand still while a view loads and counts: less than a user notices.
constexpr int kStallTargetMs = 200;

double ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// The best of three: the machine is shared.
template <typename F>
double best(F f)
{
    double b = 1e18;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        b = std::min(b, ms(t));
    }
    return b;
}

qint64 readRows(const QString& file, const EventQuery& q)
{
    EventRowSet rows;
    QString error;
    if (!ReadEventRows(kProtocolSQLite, file, q, rows, nullptr, {}, &error)) {
        std::fprintf(stderr, "query: %s\n", qPrintable(error));
        std::exit(1);
    }
    return qint64(rows.rows.size());
}

void addFilters(QSqlDatabase db, int count)
{
    // As "Add to Filter" makes them: log, source, event ID, level, user, category; one in ten with
    // a wildcard in its source; one in fifty matches events of the log.
    static const char* const kTypes[] = {"Information", "Warning", "Error"};
    db.transaction();
    for (int i = 0; i < count; ++i) {
        TDBRec f;
        f.fTypeName = i % 3 == 0 ? QStringLiteral("Application") : QStringLiteral("System");
        const bool matching = i % 50 == 0;
        f.fSource = matching ? QStringLiteral("Source-%1").arg(i % 200) : QStringLiteral("Other-%1").arg(i);
        if (i % 10 == 5)
            f.fSource = QStringLiteral("Other-%1*").arg(i);
        f.fEventID = matching ? QString::number(((i % 200) * 7) % 9000) : QString::number(10000 + i);
        f.fEventLevel = QString::fromLatin1(kTypes[i % 3]);
        if (!matching)
            f.fUser = QStringLiteral("CORP\\user%1").arg(i % 50);
        f.fCategory = QStringLiteral("None");
        InsertFilter(db, f);
    }
    db.commit();
}

// The list of the log and the book counts as the window runs them: on the loader's workers, with
// the condition built on the main thread; the longest stall of the main thread's event loop.
qint64 windowStall(const QString& file, EventViewSettings s)
{
    EventListLoader loader;
    QEventLoop loop;
    int pending = 2;
    QObject::connect(&loader, &EventListLoader::loaded, [&](const EventLoadResult&) {
        if (--pending == 0)
            loop.quit();
    });
    QObject::connect(&loader, &EventListLoader::counted, [&](const BookCountResult&) {
        if (--pending == 0)
            loop.quit();
    });
    bench::StallMeter stall;
    loader.load({kProtocolSQLite, file, EventsQuery(s, QStringLiteral("System"))});
    loader.count(kProtocolSQLite, file, BookCountsQuery(s));
    loop.exec();
    return stall.longestMs();
}

// A mark as the window runs it: on a worker with a connection of its own; time and longest stall.
std::pair<double, qint64> markOnWorker(const QString& file, const ReviewedMarkRequest& r)
{
    TaskRunner runner;
    QEventLoop loop;
    bench::StallMeter stall;
    QElapsedTimer t;
    t.start();
    Task* task = runner.start(std::make_unique<FunctionTask>("mark", [file, r](FunctionTask&) {
        WorkerConnection conn(QString::fromLatin1(kProtocolSQLite), file);
        return conn.isOpen() && MarkReviewedRows(conn.database(), r);
    }));
    bool ok = false;
    QObject::connect(task, &Task::ended, [&](bool done) {
        ok = done;
        loop.quit();
    });
    loop.exec();
    const double elapsed = ms(t);
    if (!ok)
        std::printf("  (the mark failed)\n");
    return {elapsed, stall.longestMs()};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int total = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int filters = argc > 2 ? std::atoi(argv[2]) : 3000;
    QTemporaryDir dir;
    const QString file = dir.filePath(kDatabaseName);
    QElapsedTimer t;
    t.start();
    bench::createSchema(file);
    bench::addEvents(file, 1, total, {"System"});
    bench::addEvents(file, 1, total / 4, {"Application", "Security"}, total);
    std::printf("fixture: %d events in list 1 \"System\", %d in other logs, written in %.1f s\n", total, total / 4,
                double(t.elapsed()) / 1000.0);
    WorkerConnection conn(QString::fromLatin1(kProtocolSQLite), file);
    QSqlDatabase db = conn.database();

    EventViewSettings s;
    s.listId = 1;
    s.viewListMode = 6;
    s.now = QDateTime(QDate(2026, 6, 1), QTime(0, 0));
    s.savedFilters = [&db](const QString& p) { return SavedFiltersSQL(db, p).value(); };
    auto figures = [&](const char* label) {
        EventViewSettings plain = s, consolidated = s;
        consolidated.consolidated = true;
        qint64 rows = 0, groups = 0;
        const double plainMs = best([&] { rows = readRows(file, EventsQuery(plain, QStringLiteral("System"))); });
        const double consMs =
            best([&] { groups = readRows(file, EventsQuery(consolidated, QStringLiteral("System"))); });
        const double countMs = best([&] { CountBooks(QString::fromLatin1(kProtocolSQLite), file, BookCountsQuery(plain)); });
        const qint64 stall = windowStall(file, plain);
        std::printf("  %-22s plain %8.0f ms (%lld rows) | consolidated %7.0f ms (%lld rows) | book counts %7.0f ms "
                    "| window's longest stall %lld ms\n",
                    label, plainMs, rows, consMs, groups, countMs, stall);
        return std::make_tuple(plainMs, consMs, countMs, stall);
    };

    std::printf("\nthe list and the counts\n");
    s.filterEnabled = false;
    const auto [p0, c0, n0, stall0] = figures("without filters");
    {
        // What any test of a column the indexes do not hold costs the counts: every event is read.
        EventViewSettings one = s;
        one.savedFilters = [](const QString&) { return SqlCondition("COALESCE([Source], '') <> ?", {"(none)"}); };
        const double oneMs = best([&] { CountBooks(QString::fromLatin1(kProtocolSQLite), file, BookCountsQuery(one)); });
        std::printf("  (book counts with one test of [Source] instead of the filters: %.0f ms, %.2f times)\n", oneMs,
                    oneMs / n0);
    }
    addFilters(db, filters);
    QElapsedTimer build;
    build.start();
    const SqlCondition first = SavedFiltersSQL(db, QStringLiteral("System")).value();
    const double firstMs = ms(build);
    const double againMs = best([&] { SavedFiltersSQL(db, QStringLiteral("System")); });
    s.filterEnabled = true;
    const auto [p1, c1, n1, stall1] = figures(qPrintable(QStringLiteral("with %1 filters").arg(filters)));
    // The counts test each event against the filters, which no index answers: with filters they
    // read every event of the list, about what any test of a column outside the indexes costs
    // (the line above). On real records the counts read the rows either way. What a user notices
    // is the window, which never waits for them: the list and the counts run on workers.
    std::printf("  with filters / without: plain %.2f, consolidated %.2f, book counts %.2f\n", p1 / p0, c1 / c0,
                n1 / n0);
    std::printf("  window's longest stall while the list loads and the books count with filters: %lld ms "
                "(without: %lld ms; target: under %lld ms, the counts run on a worker)\n",
                stall1, stall0, qint64(kStallTargetMs));
    std::printf("  building the condition of %d filters: %.1f ms the first time, %.1f ms again "
                "(%lld characters, %lld bound value)\n",
                filters, firstMs, againMs, qint64(first.sql().size()), qint64(first.values().size()));

    std::printf("\nreviewed marks (filters on)\n");
    EventViewSettings cons = s;
    cons.consolidated = true;
    ReviewedMarkRequest every;
    every.lastWhere = EventsWhere(cons, QStringLiteral("System"));
    every.consolidated = true;
    every.allRows = true;
    every.detail = QStringLiteral("at 01/06/2026 10:00:00 by CORP\\admin");
    const auto [markMs, markStall] = markOnWorker(file, every);
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT COUNT(*) FROM svlEventLogs WHERE Reviewed <> 0"));
    q.next();
    std::printf("  every consolidated row of the log: %8.0f ms, %lld events marked | window's longest stall %lld ms "
                "(target: under 2000 ms)\n",
                markMs, q.value(0).toLongLong(), markStall);
    every.mark = false;
    const auto [clearMs, clearStall] = markOnWorker(file, every);
    std::printf("  and their marks removed:            %8.0f ms | window's longest stall %lld ms\n", clearMs,
                clearStall);

    // A selection of 102 consolidated rows, as a user picks them.
    EventRowSet groups;
    QString error;
    ReadEventRows(QString::fromLatin1(kProtocolSQLite), file, EventsQuery(cons, QStringLiteral("System")), groups,
                  nullptr, {}, &error);
    ReviewedMarkRequest some = every;
    some.mark = true;
    some.allRows = false;
    for (size_t i = 0; i < groups.rows.size() && some.rows.size() < 102; i += 7)
        some.rows.append(EventRecordOf(groups, int(i), nullptr));
    const auto [someMs, someStall] = markOnWorker(file, some);
    std::printf("  %lld consolidated rows:              %8.0f ms | window's longest stall %lld ms\n",
                qint64(some.rows.size()), someMs, someStall);
    return 0;
}
