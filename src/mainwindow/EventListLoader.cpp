/*
 * Runs the event list's loads, book counts and sorts as tasks, with one running and one waiting
 * place for each kind. Every request gets a ticket; a new load or sort cancels the running one of
 * its kind, and a result whose ticket is no longer the latest is dropped, while a count once
 * started is delivered. A load also voids the sorts, since an order fits only the rows it was made
 * from. When a task ends, its handler frees the place, starts the waiting request, emits the
 * result and checks for idleness last.
 */
#include "EventListLoader.h"

#include "DBConnection.h"
#include "EventListModel.h"
#include "EventViewQuery.h"
#include "SqlScript.h"

#include <QElapsedTimer>
#include <QSignalBlocker>
#include <QSqlError>
#include <QSqlQuery>

#include <numeric>

namespace svl {

std::vector<int> SortedOrder(const EventRowSet& rows, int column, Qt::SortOrder order,
                             const std::unordered_map<int, QString>* messages, const std::atomic<bool>* cancel)
{
    // The result lists row indexes in display order and starts as 0, 1, 2 and so on; the rows
    // themselves do not move. Fewer than two rows need no keys.
    std::vector<int> result(rows.rows.size());
    std::iota(result.begin(), result.end(), 0);
    if (result.size() > 1) {
        const std::vector<qint64> keys = EventSortKeys(rows, column, messages, cancel);
        // A cancel may have left the keys incomplete, so they are not used. The empty order says
        // nothing about the number of rows; callers look at the cancel flag.
        if (cancel && cancel->load())
            return {};
        SortOrderByKeys(result, keys, order);
    }
    return result;
}

BookCountResult CountBooks(const QString& protocol, const QString& databaseString, const EventQuery& query,
                           const std::optional<DiskCountQueries>& disks)
{
    // Capturing by reference is enough, as the maker is called before this function returns.
    return CountBooks(
        protocol, databaseString, [&query](QSqlDatabase, QString*, QString*) { return std::optional(query); }, disks);
}

BookCountResult CountBooks(const QString& protocol, const QString& databaseString, const CountQueryMaker& makeQuery,
                           const std::optional<DiskCountQueries>& disks)
{
    BookCountResult r;
    WorkerConnection conn(protocol, databaseString);
    if (!conn.isOpen()) {
        r.ok = false;
        r.error = conn.errorText();
        return r;
    }
    // The maker gets the open connection, so it can read what the query depends on, and it reports
    // its own error and query text when it gives no query.
    const std::optional<EventQuery> made = makeQuery(conn.database(), &r.error, &r.queryText);
    if (!made) {
        r.ok = false;
        return r;
    }
    const EventQuery& query = *made;
    // Set before the query runs, so a failed count carries its text too.
    r.queryText = QueryTextForLog(query.sql, query.values);
    QSqlQuery q(conn.database());
    q.setForwardOnly(true);
    if (!prepareAndExec(q, query.sql, query.values)) {
        r.ok = false;
        r.error = q.lastError().text();
        return r;
    }
    while (q.next())
        r.counts.append({q.value(0).toString(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toInt()});
    if (disks) {
        // A failure in either disk query makes the whole result fail, although the counts per log
        // are already filled in.
        const std::pair<const EventQuery*, int*> counts[] = {{&disks->total, &r.diskTotal},
                                                             {&disks->selected, &r.diskSelected}};
        for (const auto& [disk, into] : counts) {
            QSqlQuery d(conn.database());
            d.setForwardOnly(true);
            if (!prepareAndExec(d, disk->sql, disk->values)) {
                r.ok = false;
                r.error = d.lastError().text();
                return r;
            }
            if (d.next())
                *into = d.value(0).toInt();
        }
    }
    return r;
}

namespace {

// One load of the list: the rows read on a connection of the task's own, then sorted.
class EventLoadTask : public Task {
    Q_OBJECT
public:
    EventLoadTask(quint64 ticket, EventLoadRequest request)
        : Task(QStringLiteral("Loading the event list")), m_request(std::move(request))
    {
        m_result.ticket = ticket;
    }
    EventLoadResult takeResult() { return std::move(m_result); }

signals:
    void rowsRead(qint64 rows);

protected:
    bool run() override
    {
        QElapsedTimer timer;
        timer.start();
        // Shared, so the list and a later sort can hold the same rows without copying them.
        m_result.rows = std::make_shared<EventRowSet>();
        m_result.ok = ReadEventRows(m_request.protocol, m_request.databaseString, m_request.query, *m_result.rows,
                                    cancelFlag(), [this](qint64 n) { emit rowsRead(n); }, &m_result.error);
        // A failed read is sorted as well, so the order still has one index for each row that was
        // read.
        if (!isCanceled())
            m_result.order =
                SortedOrder(*m_result.rows, m_request.sortColumn, m_request.sortOrder, nullptr, cancelFlag());
        // Rows nobody will show are freed here rather than on the owner's thread.
        if (isCanceled()) {
            // load() and cancel() raise m_latest before they cancel, so a result emptied here is
            // already stale and is not emitted.
            m_result.rows.reset();
            m_result.order.clear();
        }
        m_result.elapsedMs = timer.elapsed();
        return m_result.ok;
    }

private:
    EventLoadRequest m_request;
    EventLoadResult m_result;
};

// Sorts rows that are already loaded. It holds a share of them, so they stay alive while the task
// works even if the list drops them meanwhile; the messages are its own.
class SortTask : public Task {
public:
    SortTask(quint64 ticket, std::shared_ptr<const EventRowSet> rows, std::unordered_map<int, QString> messages,
             int column, Qt::SortOrder order)
        : Task(QStringLiteral("Sorting records")), m_rows(std::move(rows)), m_messages(std::move(messages))
    {
        m_result.ticket = ticket;
        m_result.column = column;
        m_result.order = order;
    }
    SortResult takeResult() { return std::move(m_result); }

protected:
    bool run() override
    {
        m_result.viewOrder = SortedOrder(*m_rows, m_result.column, m_result.order, &m_messages, cancelFlag());
        // After a cancel the order is empty or useless, and ok tells the handler so.
        m_result.ok = !isCanceled();
        return m_result.ok;
    }

private:
    std::shared_ptr<const EventRowSet> m_rows;
    std::unordered_map<int, QString> m_messages;
    SortResult m_result;
};

} // namespace

EventListLoader::EventListLoader(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<svl::EventLoadResult>();
    qRegisterMetaType<svl::BookCountResult>();
    qRegisterMetaType<svl::SortResult>();
}

EventListLoader::~EventListLoader()
{
    // Done while the members still exist, because the ended handlers use them.
    stop();
}

quint64 EventListLoader::load(const EventLoadRequest& request)
{
    // Suppose 5 runs when 6 and then 7 are asked for: 5 is cancelled, 7 takes the waiting place
    // from 6, and only 7 is emitted as loaded.
    const quint64 ticket = ++m_latest;
    if (m_running)
        m_running->cancel();
    // A sort of the rows that are about to be replaced is of no use any more.
    ++m_latestSort;
    m_pendingSort.reset();
    if (m_sorting)
        m_sorting->cancel();
    m_pending = std::make_pair(ticket, request);
    // A cancelled load keeps its place until it ends; its handler then starts this request.
    if (!m_running)
        startNext();
    return ticket;
}

void EventListLoader::cancel()
{
    // Raising the tickets also drops a task that has finished but is not yet delivered. Counts are
    // left alone.
    ++m_latest;
    ++m_latestSort;
    m_pending.reset();
    m_pendingSort.reset();
    if (m_running)
        m_running->cancel();
    if (m_sorting)
        m_sorting->cancel();
}

void EventListLoader::startNext()
{
    if (!m_pending)
        return;
    auto [ticket, request] = std::move(*m_pending);
    m_pending.reset();
    // The runner takes ownership; the plain pointer is kept for the typed signal and takeResult.
    auto* task = new EventLoadTask(ticket, std::move(request));
    m_running = m_tasks.start(std::unique_ptr<Task>(task));
    // Progress of a replaced load can still arrive late, so the ticket is compared here too.
    connect(task, &EventLoadTask::rowsRead, this, [this, ticket](qint64 n) {
        if (ticket == m_latest)
            emit progress(ticket, n);
    });
    connect(task, &Task::ended, this, [this, task] {
        m_running = nullptr;
        const EventLoadResult result = task->takeResult();
        const bool current = result.ticket == m_latest;
        startNext();
        if (current) {
            // A sort asked for while the load ran ordered the rows it replaces.
            ++m_latestSort;
            m_pendingSort.reset();
            if (m_sorting)
                m_sorting->cancel();
            // Emitted for a failed read as well, so the receiver has to look at ok.
            emit loaded(result);
        }
        checkIdle();
    });
}

quint64 EventListLoader::count(const QString& protocol, const QString& databaseString, const EventQuery& query,
                               const std::optional<DiskCountQueries>& disks)
{
    // Captured by value, unlike in CountBooks: the maker runs later, in the task, when the
    // caller's query may be gone.
    return count(
        protocol, databaseString, [query](QSqlDatabase, QString*, QString*) { return std::optional(query); }, disks);
}

quint64 EventListLoader::count(const QString& protocol, const QString& databaseString, CountQueryMaker makeQuery,
                               const std::optional<DiskCountQueries>& disks)
{
    const quint64 ticket = ++m_latestCount;
    // Replaces a count that is still waiting; that one is never run, so its ticket gets no answer.
    m_pendingCount = std::make_tuple(ticket, protocol, databaseString, std::move(makeQuery), disks);
    if (!m_counting)
        startNextCount();
    return ticket;
}

void EventListLoader::startNextCount()
{
    if (!m_pendingCount)
        return;
    auto [ticket, protocol, databaseString, makeQuery, disks] = std::move(*m_pendingCount);
    m_pendingCount.reset();
    auto result = std::make_shared<BookCountResult>();
    auto* task = new FunctionTask(QStringLiteral("Counting the event books"),
                                  [=](FunctionTask&) {
                                      *result = CountBooks(protocol, databaseString, makeQuery, disks);
                                      // Set after the assignment, which replaces the whole result
                                      // and would wipe out a ticket set earlier.
                                      result->ticket = ticket;
                                      return result->ok;
                                  });
    m_counting = m_tasks.start(std::unique_ptr<Task>(task));
    connect(task, &Task::ended, this, [this, result] {
        m_counting = nullptr;
        // Counts run one at a time in the order asked, so this one is newer than every one
        // delivered before, also when a newer one waits (a stop delivers nothing: its signals are
        // blocked).
        startNextCount();
        emit counted(*result);
        checkIdle();
    });
}

quint64 EventListLoader::sort(std::shared_ptr<const EventRowSet> rows, std::unordered_map<int, QString> messages,
                              int column, Qt::SortOrder order)
{
    const quint64 ticket = ++m_latestSort;
    if (m_sorting)
        m_sorting->cancel();
    // The waiting sort is replaced, so of several quick requests only the last is worked off after
    // the running one.
    m_pendingSort = SortRequest{ticket, std::move(rows), std::move(messages), column, order};
    if (!m_sorting)
        startNextSort();
    return ticket;
}

void EventListLoader::startNextSort()
{
    if (!m_pendingSort || !m_pendingSort->rows)
        return;
    SortRequest r = std::move(*m_pendingSort);
    m_pendingSort.reset();
    auto* task = new SortTask(r.ticket, std::move(r.rows), std::move(r.messages), r.column, r.order);
    m_sorting = m_tasks.start(std::unique_ptr<Task>(task));
    connect(task, &Task::ended, this, [this, task] {
        m_sorting = nullptr;
        const SortResult result = task->takeResult();
        // Both tests are needed: a sort can finish just before a newer request and be ok, yet
        // stale.
        const bool current = result.ok && result.ticket == m_latestSort;
        startNextSort();
        if (current)
            emit sorted(result);
        checkIdle();
    });
}

// Called at the end of each handler, after the next request has had its chance to start, so
// idleness is not announced between two tasks.
void EventListLoader::checkIdle()
{
    if (idle())
        emit becameIdle();
}

void EventListLoader::waitForIdle()
{
    // Delivering a result can start the waiting request, so one pass may not be enough.
    while (!idle()) {
        m_tasks.waitForAll();
        m_tasks.deliverFinished();
    }
}

void EventListLoader::stop()
{
    // Blocks this object's signals to the end of the function. The waiting requests are cleared
    // before deliverFinished, so the handlers it runs find nothing to start, and the pointers are
    // reset last because those handlers still write to them.
    const QSignalBlocker quiet(this);
    cancel();
    m_pendingCount.reset();
    m_tasks.cancelAll();
    m_tasks.waitForAll();
    // What ended is forgotten: nothing is delivered any more.
    ++m_latest;
    ++m_latestSort;
    m_tasks.deliverFinished();
    m_running = m_counting = m_sorting = nullptr;
}

} // namespace svl

#include "EventListLoader.moc"
