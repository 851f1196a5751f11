#pragma once
// Runs the event list's query on a thread of its own, so the window stays responsive while a
// million rows are read. One query runs at a time; a newer request cancels the running one and
// replaces any request still waiting; a result that is not the newest request's is dropped. The
// rows arrive already sorted in the list's remembered order.
//
// The same runner counts the event books (the counting query scans the whole list's events).

#include "EventRows.h"

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace svl {

struct EventLoadRequest {
    QString protocol;
    QString databaseString;
    EventQuery query;
    int sortColumn = 1;
    Qt::SortOrder sortOrder = Qt::DescendingOrder;
};

struct EventLoadResult {
    quint64 ticket = 0;
    bool ok = true;
    QString error;
    std::shared_ptr<EventRowSet> rows;
    std::vector<int> order; // view order of the rows, sorted as asked
    qint64 elapsedMs = 0;
};

// One count of one log as the counting query gives it (a NULL count reads as 0).
struct LogCount {
    QString eventLog;
    int total = 0;
    int countFoff = 0;
    int countFon = 0;
};
struct BookCountResult {
    quint64 ticket = 0;
    bool ok = true;
    QString error;
    QList<LogCount> counts;
};

// Runs a counting query on a connection of its own.
BookCountResult CountBooks(const QString& protocol, const QString& databaseString, const EventQuery& query);

// Sorts a row set's rows into a view order (stable, from the load order).
std::vector<int> SortedOrder(const EventRowSet& rows, int column, Qt::SortOrder order);

class EventListLoader : public QObject {
    Q_OBJECT
public:
    explicit EventListLoader(QObject* parent = nullptr);
    ~EventListLoader() override;

    // Starts (or queues) a load; returns its ticket. Any earlier load becomes stale.
    quint64 load(const EventLoadRequest& request);
    // Makes every load under way stale (the list was cleared or the view went elsewhere).
    void cancel();
    quint64 latestTicket() const { return m_latest; }
    bool busy() const { return m_running || m_pending.has_value(); }

    quint64 count(const QString& protocol, const QString& databaseString, const EventQuery& query);

    // Waits until nothing runs (tests, shutdown).
    void waitForIdle();

signals:
    void progress(quint64 ticket, qint64 rows);
    // Only the newest request's result is delivered.
    void loaded(const svl::EventLoadResult& result);
    void counted(const svl::BookCountResult& result);

private:
    void startNext();

    QThreadPool m_pool;
    QThreadPool m_countPool;
    quint64 m_latest = 0;
    quint64 m_latestCount = 0;
    bool m_running = false;
    std::shared_ptr<std::atomic_bool> m_cancelRunning;
    std::optional<std::pair<quint64, EventLoadRequest>> m_pending;
    std::optional<std::tuple<quint64, QString, QString, EventQuery>> m_pendingCount;
    bool m_counting = false;
    void startNextCount();
};

} // namespace svl

Q_DECLARE_METATYPE(svl::EventLoadResult)
Q_DECLARE_METATYPE(svl::BookCountResult)
