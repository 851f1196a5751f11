#pragma once
// One event retrieval ("Get Events"): TRetrieval is the control object a window or a test drives.
// It lives on the main thread, starts the stages of a run one after the other as tasks
// (RetrievalStages.h: prepare, events, and the disks of the prepared servers beside the events),
// owns the rows of the "Retrieving Details" window (RetrievalRows.h) and hands progress, log
// lines and the end over as signals.
//
// Each start creates one run object that owns the work lists, the counters, the abort flag and
// the shared writer; every stage holds it until its workers end, so no later retrieval or scan
// uses or frees another run's lists. Workers get an options snapshot, the platform services, their
// own database connection (or the run's writer) and write under DatabaseLock.

#include "DiskInfo.h"
#include "Options.h"
#include "RetrievalRows.h"
#include "RetrievalStages.h"
#include "Task.h"
#include "WorkerLog.h"
#include "svlRecords.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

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

// Rounds half to even (12.5 gives 12, 37.5 gives 38).
int RoundHalfEven(double value);
// Seconds of a millisecond count with thousands separators and two decimals ("1,234.57").
QString RunningTimeText(qint64 milliseconds);
// The text cut to at most width characters (never inside a surrogate pair).
QString CutToWidth(const QString& text, int width);
// Whether a log is selected: its name occurs in the comma text of the selected logs, every
// underscore there read as a blank.
bool IsLogSelected(const QString& logName, const QStringList& selectedEventLogs);

// How a retrieval ended.
struct TRetrievalTotals {
    enum Kind { NoServers, NoNewEvents, NoThreads, Completed, Aborted };
    Kind kind = Completed;
    int jobs = 0; // jobs the prepare stage queued
    qint64 eventsStored = 0;
    qint64 runningMs = 0;   // from the start of the events stage
    qint64 readCalls = 0;   // calls to the logs' read function by the events stage
    qint64 recordsRead = 0; // records those calls handed out
    QString text;           // the total line ("Retrieving Completed. Total Running Time: ...")
    int storeFailures = 0;  // writes of what was read that the database refused
    QString storeFailure;   // the first one's reason
    // Why rows read were not stored, in one line; empty when no write was refused.
    QString notStoredText() const;
};

class TRetrieval : public QObject {
    Q_OBJECT
public:
    // What a retrieval starts from (a snapshot: later changes of the settings do not reach it).
    struct Request {
        QList<TServerRec> serverIndex; // copies with credentials resolved
        TOptions options;
        QString protocol; // "sqlite-3" or "ado"
        QString databaseString;
        std::int32_t listId = 0; // CurrentServerListID
        bool showDialog = true;
        bool onlyNewlyAdded = false;
        bool readOnly = false;
        bool debugMode = false;
        // On the internal database the events threads write through one shared connection; off,
        // each opens its own through the Qt driver, as on SQL Server.
        bool sharedSqliteWriter = true;
        // The platform services the workers use (the program's at the start when not given).
        std::optional<WorkerServices> services;
    };
    enum StartResult { Started, AlreadyRunning, ReadOnly, NoServers };

    explicit TRetrieval(QObject* parent = nullptr);
    // Cancels and waits for every stage still running.
    ~TRetrieval() override;

    // StartRetrieval. Refusals show their message (through the dialog service) and change nothing.
    StartResult start(const Request& request);
    // Cancel: workers take no further item; an events thread stores what it has read (a whole-log
    // re-read that did not get to the end stores nothing and leaves the log's rows). Disk
    // threads run to the end of their list.
    void cancel();
    bool running() const { return m_running; }
    bool aborted() const;
    // A server leaves the inventory: the run forgets the share connection it opened to it; true
    // when it had one (the caller then cancels it).
    bool forgetOpenedIpcServer(const QString& server);
    // Waits, without running the event loop, until the retrieval and its disk threads have
    // ended, and delivers their ends at once; false when the time ran out.
    bool waitForEnd(int timeoutMs);
    // Shutdown: cancels everything (the disk threads too) and waits at most boundMs. When the
    // workers have not stopped by then they are left to the end of the process and the run ends
    // as aborted at once, its total line logged. False when the bound was hit.
    bool stop(int boundMs);

    TRetrievalRows* rows() { return &m_rows; }
    TDriveInfoTable* driveTable() { return &m_driveTable; }
    QString lastUpdateText() const { return m_lastUpdateText; }
    bool driveInfoRunning() const { return !m_driveTasks.isIdle(); }

signals:
    // The prepare stage started and armed the "Retrieving Details" window; show says whether it
    // is shown.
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
    // Disk rows read by a run were stored (after the retrieval's end or its disk stage's end):
    // the views that show disks read them again.
    void driveRowsStored();
    // Disk rows read by a run could not be stored (the database refused them, or the program
    // stopped while it was busy): why, said before driveRowsStored.
    void driveRowsNotStored(const QString& reason);
    // The disk rows stored at the end of the events stage hide the window.
    void hideWindowRequested();

private:
    RetrievalStage* startStage(RetrievalStage::Kind kind, const std::shared_ptr<RetrievalRun>& run,
                               int workers, TaskRunner& runner);
    void prepareStageEnded();
    void startEventsStage();
    void eventsStageEnded();
    void startDriveStage();
    void driveStageEnded();
    void endRun(TRetrievalTotals totals);
    TRetrievalTotals abortedTotals() const;
    // Stores the disks read so far by a task of the disk runner; stageEnded: the disk stage
    // ended, and driveInfoFinished follows the store.
    void saveDriveInfo(bool hideWindow, bool stageEnded = false);

    std::shared_ptr<RetrievalRun> m_run;
    std::shared_ptr<RetrievalRun> m_driveRun; // the run whose disks are being read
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
    bool m_stopping = false; // inside stop(): disk rows stored now give up a busy database
    int m_jobsQueued = 0;
    int m_eventsRunning = 0;
    // The stages; destroyed first, so that no worker outlives what it reports to.
    TaskRunner m_driveTasks; // disk stages may outlive the retrieval that started them
    TaskRunner m_tasks;
};

} // namespace svl
