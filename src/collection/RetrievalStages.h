#pragma once
// The three stages of one event retrieval, each one task (svl::Task) whose workers run side by
// side (runParallel) and take their items from the run's work lists:
// - prepare: for each reachable server, its bookmarks are read and checked against its logs, and
//   one job per log with new records is queued;
// - events: each job's records are read a read-ahead buffer at a time and stored with the log's
//   bookmark;
// - disks: the fixed disks of the prepared servers are read.
// Workers report by the stage's signals (queued to the control object on the main thread); they
// use only what the run hands them: the options snapshot, the platform services, the database
// parameters and the shared writer.
//
// Nothing is lost and nothing is stored twice. A job names record numbers (not positions). With
// "Remember last Update" on, its records are read from the oldest of its range up, and the
// bookmark moves in the same transaction that stores them, only over the records read, and only
// while it still holds the value the job started from; a cancelled job, a failed batch or a
// server that goes away leaves it at the last record stored, so the next retrieval goes on from
// there. Record numbers are 32-bit and wrap: the records newer than the bookmark are those after
// it in the log's own order. A log that no longer holds the record under its bookmark, or holds
// another record under that number than the one stored, was cleared or restarted and is read as
// a new one. With remembering off, a log is read newest first and its stored events are replaced
// by the whole log in one transaction (reviewed marks go over to the new rows of their records),
// and its bookmark moves with them; a re-read cancelled or stopped before the end changes nothing,
// and one cut short by a failed read only adds the records it read that are not stored yet. A job
// whose records read are not stored says so in the log, naming its log; and nothing at all is
// stored for a server that left the inventory meanwhile.

#include "DiskInfo.h"
#include "Options.h"
#include "RetrievalStore.h"
#include "Task.h"
#include "WorkQueue.h"
#include "WorkerServices.h"
#include "svlRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

namespace svl {

// One events job: one log of one server, named by record numbers.
struct TEVThrRec {
    std::int32_t SrvID = 0;
    QString Server; // FQDN, or the name when there is none
    QString Domain;
    QString Log;     // as the reader opens it
    QString LogName; // as the server lists it
    quint32 RecordsToRead = 0;
    qint64 StartOffset = 0; // position of the first record to read, from the oldest one
    QString User;
    QString Password;
    std::uint8_t OSType = 0;
    // The range, and the bookkeeping that travels with it.
    quint32 FirstRecord = 0;
    quint32 NewestRecord = 0;
    std::int32_t EvbID = 0; // the bookmark row
    QString StoredLog;      // the log's name as its rows keep it (StoredLogNames)
    BookmarkValue Expected; // the bookmark the job starts from, as the row holds it
    bool CoversLog = false; // every record newer than the bookmark is in the range
};

// A stopped retrieval still stores what its threads read, but waits no longer than this (from the
// stop) for the writer, and rolls back a whole-log replacement still being written then.
constexpr qint64 kStopGraceMs = 3000;

// How many rows an events thread may hold before it stores them: the run's budget shared among
// its threads, so the rows waiting to be written stay within one bound whatever the thread count.
struct BatchLimit {
    std::size_t rows = 8192;
    qsizetype bytes = 8 << 20;
    static BatchLimit forThreads(int threads);
};

// What the stages of one retrieval share; every stage task holds it until its workers end.
struct RetrievalRun {
    TOptions options;
    QString protocol;
    QString databaseString;
    std::int32_t listId = 0;
    bool debugMode = false;
    bool newApiLocal = false;
    WorkerServices services;

    // Cancel: no worker takes a further item; an events thread stores what it has read (a whole-log
    // re-read cut short stores nothing).
    void abortNow();
    bool aborted() const { return m_abort.load(std::memory_order_relaxed); }
    // Aborted for longer than a writer is waited for: a batch still waiting is dropped (its
    // records stay unread for the next retrieval), so that a stop is not held up.
    bool giveUpWriting() const;

    std::atomic<qint64> stored{0};
    std::atomic<qint64> readCalls{0};
    std::atomic<qint64> recordsRead{0};

    // A write of what the run read (rows, bookmarks) that the database refused, from any worker:
    // counted, and the first reason kept, so that the run's end can say that it lost rows.
    void storeFailed(const QString& reason);
    int storeFailures() const;
    QString firstStoreFailure() const;

    WorkQueue<TServerRec> servers;      // the prepare stage's work list
    WorkQueue<TEVThrRec> jobs;          // the events stage's
    WorkQueue<TServerRec> driveServers; // the disk stage's (when disk monitoring is on)
    bool diskInfo = false;
    // The disks read so far, until the owner takes them into its table.
    void addDisks(const QList<TThLDriveInf>& disks);
    QList<TThLDriveInf> takeDisks();
    std::mutex ipcLock;
    QStringList openedIpcServers;
    // The internal database's writer that the events threads share (under DatabaseLock); null
    // when each thread writes through a connection of its own.
    std::unique_ptr<EventStore> sharedStore;
    BatchLimit limit;

private:
    std::mutex m_disksLock;
    QList<TThLDriveInf> m_disks;
    mutable std::mutex m_storeFailuresLock;
    int m_storeFailures = 0;
    QString m_firstStoreFailure;
    std::atomic<bool> m_abort{false};
    std::atomic<qint64> m_abortedAt{0};
};

// One stage of a retrieval as a task.
class RetrievalStage : public Task {
    Q_OBJECT
public:
    enum Kind { Prepare, Events, Disks };
    RetrievalStage(Kind kind, std::shared_ptr<RetrievalRun> run, int workers);

    Kind kind() const { return m_kind; }
    int workers() const { return m_workers; }
    // Whether the workers are to stop taking items.
    bool stopping() const;

    // A worker's log line (PostThreadLog): debug lines only in debug mode.
    void log(int level, const QString& message, const QString& server, const QString& credential);

signals:
    void prepareRow(const QString& server, const QString& status, int state, bool nothingToRetrieve);
    void eventsRow(const QString& server, const QString& log, const QString& status, int state);
    void threadLog(int level, const QString& text);
    // One worker of the stage has ended.
    void workerEnded();

protected:
    bool run() override;

private:
    void prepareWorker();
    void eventsWorker();
    void diskWorker(int index);

    Kind m_kind;
    std::shared_ptr<RetrievalRun> m_run;
    int m_workers;
};

} // namespace svl
