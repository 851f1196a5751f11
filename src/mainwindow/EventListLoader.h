#pragma once
// Runs the event list's query as a task (Task.h), so the window stays responsive while a million
// rows are read. One query runs at a time; a newer request cancels the running one and replaces
// any request still waiting; a result that is not the newest request's is dropped. The rows
// arrive already sorted in the list's remembered order.
//
// The same loader counts the event books (the counting query scans the whole list's events), one
// count at a time, in the order asked: a newer request replaces one still waiting, and every count
// that ends is delivered (so a count that ended while a newer one was asked for is delivered too,
// and an older one never after a newer). It also sorts loaded rows again for a header click.

#include "EventRows.h"
#include "Task.h"

#include <QObject>
#include <QSqlDatabase>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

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
    // The readable text of the counting query, or of the statement that failed before it could
    // be made (the read of the saved filters).
    QString queryText;
    QList<LogCount> counts;
    // The disk rows of the list, and those the disk view shows (0 when not asked for).
    int diskTotal = 0;
    int diskSelected = 0;
};
// The two counts of the disk rows, each one statement with a single number.
struct DiskCountQueries {
    EventQuery total;
    EventQuery selected;
};

// Makes the counting query on the counting task's connection, from what it reads there (the saved
// filters): nullopt with *error, and the readable text of the statement that failed in
// *statement, when it cannot.
using CountQueryMaker =
    std::function<std::optional<EventQuery>(QSqlDatabase db, QString* error, QString* statement)>;

// Runs a counting query, and the disk counts when given, on a connection of its own.
BookCountResult CountBooks(const QString& protocol, const QString& databaseString, const EventQuery& query,
                           const std::optional<DiskCountQueries>& disks = std::nullopt);
// The same with the query made on that connection first.
BookCountResult CountBooks(const QString& protocol, const QString& databaseString, const CountQueryMaker& makeQuery,
                           const std::optional<DiskCountQueries>& disks = std::nullopt);

// Sorts a row set's rows into a view order (stable, from the load order); messages: descriptions
// loaded since, by row, which sort in place of the loaded texts. A set cancel flag stops it (the
// order is then of no use).
std::vector<int> SortedOrder(const EventRowSet& rows, int column, Qt::SortOrder order,
                             const std::unordered_map<int, QString>* messages = nullptr,
                             const std::atomic<bool>* cancel = nullptr);

struct SortResult {
    quint64 ticket = 0;
    bool ok = false;
    int column = 1;
    Qt::SortOrder order = Qt::DescendingOrder;
    std::vector<int> viewOrder;
};

class EventListLoader : public QObject {
    Q_OBJECT
public:
    explicit EventListLoader(QObject* parent = nullptr);
    ~EventListLoader() override;

    // Starts (or queues) a load; returns its ticket. Any earlier load becomes stale.
    quint64 load(const EventLoadRequest& request);
    // Makes every load and sort under way stale (the list was cleared or the view went elsewhere).
    void cancel();
    quint64 latestTicket() const { return m_latest; }
    bool busy() const { return m_running || m_pending.has_value(); }
    // Nothing loads, counts or sorts, and nothing waits to.
    bool idle() const { return !busy() && !m_counting && !m_pendingCount && !m_sorting && !m_pendingSort; }

    quint64 count(const QString& protocol, const QString& databaseString, const EventQuery& query,
                  const std::optional<DiskCountQueries>& disks = std::nullopt);
    // The ticket of the newest count asked for (0 before the first).
    quint64 latestCountTicket() const { return m_latestCount; }
    quint64 count(const QString& protocol, const QString& databaseString, CountQueryMaker makeQuery,
                  const std::optional<DiskCountQueries>& disks = std::nullopt);

    // Sorts loaded rows into a new view order on a worker (a header click); the newest request
    // wins, as for loads. The rows are shared, never copied.
    quint64 sort(std::shared_ptr<const EventRowSet> rows, std::unordered_map<int, QString> messages, int column,
                 Qt::SortOrder order);

    // Waits until nothing runs, delivering every result (tests).
    void waitForIdle();
    // Waits until the work of every task under way is done, delivering nothing yet (tests: a
    // result that is ready while a newer request is made).
    void waitForWorkers() { m_tasks.waitForAll(); }
    // Stops what runs and waits for it, delivering nothing (shutdown).
    void stop();

signals:
    void progress(quint64 ticket, qint64 rows);
    // Only the newest request's result is delivered.
    void loaded(const svl::EventLoadResult& result);
    // Each count that ended, oldest first.
    void counted(const svl::BookCountResult& result);
    void sorted(const svl::SortResult& result);
    // Nothing loads any more (after the last result was delivered).
    void becameIdle();

private:
    void startNext();
    void startNextCount();
    void startNextSort();
    void checkIdle();

    TaskRunner m_tasks;
    quint64 m_latest = 0;
    quint64 m_latestCount = 0;
    quint64 m_latestSort = 0;
    Task* m_running = nullptr;
    Task* m_counting = nullptr;
    Task* m_sorting = nullptr;
    std::optional<std::pair<quint64, EventLoadRequest>> m_pending;
    std::optional<std::tuple<quint64, QString, QString, CountQueryMaker, std::optional<DiskCountQueries>>>
        m_pendingCount;
    struct SortRequest {
        quint64 ticket;
        std::shared_ptr<const EventRowSet> rows;
        std::unordered_map<int, QString> messages;
        int column;
        Qt::SortOrder order;
    };
    std::optional<SortRequest> m_pendingSort;
};

} // namespace svl

Q_DECLARE_METATYPE(svl::EventLoadResult)
Q_DECLARE_METATYPE(svl::BookCountResult)
Q_DECLARE_METATYPE(svl::SortResult)
