#include "EventListLoader.h"

#include "DBConnection.h"
#include "EventListModel.h"
#include "SqlScript.h"

#include <QElapsedTimer>
#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>

#include <numeric>

namespace svl {

std::vector<int> SortedOrder(const EventRowSet& rows, int column, Qt::SortOrder order)
{
    std::vector<int> result(rows.rows.size());
    std::iota(result.begin(), result.end(), 0);
    if (result.size() > 1)
        SortOrderByKeys(result, EventSortKeys(rows, column), order);
    return result;
}

BookCountResult CountBooks(const QString& protocol, const QString& databaseString, const EventQuery& query)
{
    BookCountResult r;
    WorkerConnection conn(protocol, databaseString);
    if (!conn.isOpen()) {
        r.ok = false;
        r.error = conn.errorText();
        return r;
    }
    QSqlQuery q(conn.database());
    q.setForwardOnly(true);
    if (!prepareAndExec(q, query.sql, query.values)) {
        r.ok = false;
        r.error = q.lastError().text();
        return r;
    }
    while (q.next())
        r.counts.append({q.value(0).toString(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toInt()});
    return r;
}

EventListLoader::EventListLoader(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<svl::EventLoadResult>();
    qRegisterMetaType<svl::BookCountResult>();
    m_pool.setMaxThreadCount(1);
    m_countPool.setMaxThreadCount(1);
}

EventListLoader::~EventListLoader()
{
    cancel();
    m_pool.waitForDone();
    m_countPool.waitForDone();
}

quint64 EventListLoader::load(const EventLoadRequest& request)
{
    const quint64 ticket = ++m_latest;
    if (m_cancelRunning)
        m_cancelRunning->store(true);
    m_pending = std::make_pair(ticket, request);
    if (!m_running)
        startNext();
    return ticket;
}

void EventListLoader::cancel()
{
    ++m_latest;
    m_pending.reset();
    if (m_cancelRunning)
        m_cancelRunning->store(true);
}

void EventListLoader::startNext()
{
    if (!m_pending)
        return;
    const auto [ticket, request] = *m_pending;
    m_pending.reset();
    m_running = true;
    auto cancelFlag = std::make_shared<std::atomic_bool>(false);
    m_cancelRunning = cancelFlag;
    m_pool.start([this, ticket, request, cancelFlag] {
        QElapsedTimer timer;
        timer.start();
        EventLoadResult result;
        result.ticket = ticket;
        result.rows = std::make_shared<EventRowSet>();
        auto report = [this, ticket](qint64 n) {
            QMetaObject::invokeMethod(
                this, [this, ticket, n] { if (ticket == m_latest) emit progress(ticket, n); }, Qt::QueuedConnection);
        };
        result.ok = ReadEventRows(request.protocol, request.databaseString, request.query, *result.rows,
                                  cancelFlag.get(), report, &result.error);
        if (!cancelFlag->load())
            result.order = SortedOrder(*result.rows, request.sortColumn, request.sortOrder);
        result.elapsedMs = timer.elapsed();
        // Delivered on the main thread; the loader's destructor waits for this task, so the
        // queued call never outlives it.
        QMetaObject::invokeMethod(
            this,
            [this, result = std::move(result)]() mutable {
                m_running = false;
                m_cancelRunning.reset();
                const bool current = result.ticket == m_latest;
                startNext();
                if (current)
                    emit loaded(result);
            },
            Qt::QueuedConnection);
    });
}

quint64 EventListLoader::count(const QString& protocol, const QString& databaseString, const EventQuery& query)
{
    const quint64 ticket = ++m_latestCount;
    m_pendingCount = std::make_tuple(ticket, protocol, databaseString, query);
    if (!m_counting)
        startNextCount();
    return ticket;
}

void EventListLoader::startNextCount()
{
    if (!m_pendingCount)
        return;
    auto [ticket, protocol, databaseString, query] = *m_pendingCount;
    m_pendingCount.reset();
    m_counting = true;
    m_countPool.start([this, ticket, protocol, databaseString, query] {
        BookCountResult r = CountBooks(protocol, databaseString, query);
        r.ticket = ticket;
        QMetaObject::invokeMethod(
            this,
            [this, r = std::move(r)] {
                m_counting = false;
                const bool current = r.ticket == m_latestCount;
                startNextCount();
                if (current)
                    emit counted(r);
            },
            Qt::QueuedConnection);
    });
}

void EventListLoader::waitForIdle()
{
    while (m_running || m_counting || m_pending || m_pendingCount) {
        m_pool.waitForDone();
        m_countPool.waitForDone();
        QCoreApplication::sendPostedEvents(this);
    }
}

} // namespace svl
