#pragma once
// One event retrieval ("Get Events"): the prepare stage reads the bookmarks of every reachable
// server's logs and queues one job per log with new records, the events stage reads each job's
// records and stores them, and disk-information threads read the fixed disks of the prepared
// servers. TRetrieval is the control object a window or a test drives: it runs on the main
// thread, owns the rows of the "Retrieving Details" window and hands progress, log lines and the
// end over as signals.
//
// Each start creates one run object that owns the work lists, their locks, the counters and the
// abort flag; every worker thread holds it until it ends, so no later retrieval or scan can use or
// free another run's lists. Workers take an options snapshot, open their own database connection
// and write under DatabaseLock.
//
// Nothing is lost and nothing is stored twice: a job names record numbers (not positions), its
// records are read from the oldest of its range up, and the log's bookmark advances in the same
// transaction that stores the events, only over the records read. A cancelled job, a failed batch
// or a server that goes away leaves the bookmark at the last record stored, so the next retrieval
// goes on from there. Record numbers are 32-bit and wrap: the records newer than the bookmark are
// those after it in the log's own order (modulo 2^32). A log that no longer holds its bookmark
// record was cleared or restarted (or overwrote every record after it) and is read as a new one.

#include "DiskInfo.h"
#include "Options.h"
#include "svlRecords.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <thread>
#include <vector>

namespace svl {

// Kinds of the workers' notifications (WM_THREAD_NOTIFY); log lines are 21 + level.
enum ThreadNotifyKind : int {
    TN_SERVER_STATUS = 8,
    TN_SERVER_STATUS_OS = 9,
    TN_LOG_WARNING = 21,
    TN_LOG_ERROR = 22,
    TN_LOG_INFORMATION = 23,
    TN_LOG_DEBUG = 24,
};

// A worker's log line: the message, then "\r\tServer:\t", "\r\tFQDN:\t" (each only when given) and
// "\r\tCredential:\t" with the credential or "Current Logged on User".
QString ThreadLogText(const QString& message, const QString& server, const QString& credential,
                      const QString& fqdn = QString());
// Rounds half to even (12.5 gives 12, 37.5 gives 38).
int RoundHalfEven(double value);
// Seconds of a millisecond count with thousands separators and two decimals ("1,234.57").
QString RunningTimeText(qint64 milliseconds);
// The text cut to at most width characters (never inside a surrogate pair).
QString CutToWidth(const QString& text, int width);
// Whether a log is selected: its name occurs in the comma text of the selected logs, every
// underscore there read as a blank.
bool IsLogSelected(const QString& logName, const QStringList& selectedEventLogs);

// One events job: one log of one server, named by record numbers.
struct TEVThrRec {
    std::int32_t SrvID = 0;
    QString Server;  // FQDN, or the name when there is none
    QString Domain;
    QString Log;     // as the reader opens it
    QString LogName; // as the server lists it
    quint32 RecordsToRead = 0;
    qint64 StartOffset = 0; // position of the first record to read, from the oldest one
    QString User;
    QString Password;
    std::uint8_t OSType = 0;
    // The range, oldest first, and the bookkeeping that travels with it.
    quint32 FirstRecord = 0;
    quint32 NewestRecord = 0;
    std::int32_t EvbID = 0;      // the bookmark row
    quint32 StoredBookmark = 0;  // the last record stored when the job was made
    bool HasBookmark = false;    // false: nothing of the log stored yet (StoredBookmark unused)
    bool CoversLog = false;      // every record newer than the bookmark is in the range
};

// One row of the "Retrieving Details" window.
struct TThrLog {
    QString Server;
    QString Log;
    QString Status;
    bool ServerRow = false;
    std::uint8_t State = 0; // 0 running, 1 done, 2 aborted
};

// The rows of the "Retrieving Details" window (main thread).
class TRetrievalRows : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // A prepare thread's row: the first row of that server text, else a new server row. Deleted
    // at state 1 when the server has nothing to retrieve.
    void prepareRow(const QString& server, const QString& status, int state, bool nothingToRetrieve);
    // An events thread's row: the row of that server and log, or the server's prepare row (which
    // takes the log), else a new row. Deleted when finished and clearOnFinish is set.
    void eventsRow(const QString& server, const QString& log, const QString& status, int state,
                   bool clearOnFinish);
    void addRow(const TThrLog& row);
    void clearRows();

    const QList<TThrLog>& rows() const { return m_rows; }
    // Column 0 "Server" or "Server / Log", column 1 the status.
    static QString cellText(const TThrLog& row, int column);
    // Image of column 0: 3 server row, else 0 running, 2 done, 1 aborted.
    static int imageIndex(const TThrLog& row);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void changed(int row);
    void removeAt(int row);
    QList<TThrLog> m_rows;
};

// How a retrieval ended.
struct TRetrievalTotals {
    enum Kind { NoServers, NoNewEvents, NoThreads, Completed, Aborted };
    Kind kind = Completed;
    int jobs = 0;           // jobs the prepare stage queued
    qint64 eventsStored = 0;
    qint64 runningMs = 0;   // from the start of the events stage
    qint64 readCalls = 0;   // calls to the logs' read function by the events stage
    qint64 recordsRead = 0; // records those calls handed out
    QString text;           // the total line ("Retrieving Completed. Total Running Time: ...")
};

struct RetrievalRun;

class TRetrieval : public QObject {
    Q_OBJECT
public:
    // What a retrieval starts from (a snapshot: later changes of the settings do not reach it).
    struct Request {
        QList<TServerRec> serverIndex; // copies with credentials resolved
        TOptions options;
        QString protocol;              // "sqlite-3" or "ado"
        QString databaseString;
        std::int32_t listId = 0;       // CurrentServerListID
        bool showDialog = true;
        bool onlyNewlyAdded = false;
        bool readOnly = false;
        bool debugMode = false;
        // On the internal database the events threads write through one shared connection; off,
        // each opens its own through the Qt driver, as on SQL Server.
        bool sharedSqliteWriter = true;
    };
    enum StartResult { Started, AlreadyRunning, ReadOnly, NoServers };

    explicit TRetrieval(QObject* parent = nullptr);
    // Sets the abort flag and waits for every thread of the run.
    ~TRetrieval() override;

    // StartRetrieval. Refusals show their message (through the dialog service) and change nothing.
    StartResult start(const Request& request);
    // Cancel: workers take no further item; an events thread stores what it has read.
    void cancel();
    bool running() const { return m_running; }
    bool aborted() const;
    // A server leaves the inventory: the run forgets the share connection it opened to it; true
    // when it had one (the caller then cancels it).
    bool forgetOpenedIpcServer(const QString& server);
    // Waits (processing events) until the retrieval and its disk threads have ended; false when
    // the time ran out.
    bool waitForEnd(int timeoutMs);

    TRetrievalRows* rows() { return &m_rows; }
    TDriveInfoTable* driveTable() { return &m_driveTable; }
    QString lastUpdateText() const { return m_lastUpdateText; }
    bool driveInfoRunning() const { return bool(m_driveRun); }

signals:
    // The first prepare thread armed the "Retrieving Details" window; show says whether it is shown.
    void armed(bool show);
    // A worker's log line (already in the application log): kind 21 to 24 and the text.
    void threadLog(int kind, const QString& text);
    // The prepare stage ended (progress bar hidden, last-update text renewed, timer re-armed).
    void prepareFinished(int jobs);
    // "Threads running: %d", then the total line.
    void threadLabel(const QString& text);
    // The retrieval ended; the window starts its close timer (also with nothing to retrieve).
    void finished(const TRetrievalTotals& totals);
    // The disk threads of a run ended and their rows were stored.
    void driveInfoFinished();
    // The disk rows stored at the end of the events stage hide the window.
    void hideWindowRequested();

private:
    friend struct RetrievalRun;
    void prepareThreadFinished();
    void eventsThreadFinished();
    void startEventsStage();
    void startDriveThreads();
    void driveThreadFinished();
    void endRun(TRetrievalTotals totals);
    void joinThreads();
    void saveDriveInfo(bool hideWindow);

    std::shared_ptr<RetrievalRun> m_run;
    std::shared_ptr<DriveRun> m_driveRun;
    std::vector<std::thread> m_threads;
    std::vector<std::thread> m_driveThreads;
    TRetrievalRows m_rows;
    TDriveInfoTable m_driveTable;
    QElapsedTimer m_eventsClock;
    QString m_lastUpdateText;
    QString m_protocol;
    QString m_databaseString;
    std::int32_t m_listId = 0;
    int m_diskErrorLimit = 0;
    int m_diskWarningLimit = 0;
    bool m_sharedWriter = true;
    bool m_running = false;
    int m_prepareRunning = 0;
    int m_jobsQueued = 0;
    int m_eventsRunning = 0;
    int m_driveRunning = 0;
};

} // namespace svl
