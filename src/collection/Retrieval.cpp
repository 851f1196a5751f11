/*
 * Drives a retrieval as a chain of steps on the main thread, where the end of one stage decides
 * what starts next. start() filters the servers into a run, prepareStageEnded looks at the jobs
 * queued and moves on to the events stage, and eventsStageEnded closes the run through endRun.
 * m_run and m_running are set together in start() and given up together in endRun, so handlers
 * test m_running before they touch the run. Disk reading has its own runner and its own hold on
 * the run, which lets saveDriveInfo store rows both at the end of the run and later, when the disk
 * stage ends. waitForEnd and stop() push the same chain forward without an event loop.
 */
#include "Retrieval.h"

#include "AppContext.h"
#include "AppLog.h"
#include "DBConnection.h"
#include "DBSchema.h"
#include "DialogService.h"
#include "OSVersionInfo.h"
#include "RetrievalStore.h"
#include "svlHostHelpers.h"
#include "SqlScript.h"
#include "WorkerLog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocale>
#include <QMutexLocker>
#include <QScopeGuard>

#include <cmath>
#include <malloc.h>
#include <mutex>
#include <thread>

namespace svl {

// --- Small texts ----------------------------------------------------------------------------

QString ThreadLogText(const QString& message, const QString& server, const QString& credential,
                      const QString& fqdn)
{
    // Server and FQDN lines are left out when empty, but the credential line is always written, so
    // a log line shows under which account the work ran.
    QString text = message;
    if (!server.isEmpty())
        text += QStringLiteral("\r\tServer:\t") + server;
    if (!fqdn.isEmpty())
        text += QStringLiteral("\r\tFQDN:\t") + fqdn;
    text += QStringLiteral("\r\tCredential:\t") +
            (credential.isEmpty() ? QStringLiteral("Current Logged on User") : credential);
    return text;
}

quint64 WorkerThreadNumber()
{
    // The hash is masked to its low 32 bits, so the number serves to tell log lines apart and is
    // not guaranteed to be unique among threads.
    return quint64(std::hash<std::thread::id>()(std::this_thread::get_id()) & 0xFFFFFFFFu);
}

int RoundHalfEven(double value)
{
    // The value must fit an int: converting a larger one, or a NaN, has no defined result in C++.
    return int(std::nearbyint(value)); // the default rounding mode rounds half to even
}

QString RunningTimeText(qint64 milliseconds)
{
    // The separators come from the program's default locale; setting the default number options
    // makes sure that digit grouping is on. In an English locale 1234567 ms becomes 1234.567 and
    // then "1,234.57".
    QLocale locale;
    locale.setNumberOptions(QLocale::DefaultNumberOptions);
    return locale.toString(double(milliseconds) / 1000.0, 'f', 2);
}

QString CutToWidth(const QString& text, int width)
{
    if (text.size() <= width)
        return text;
    // Width counts UTF-16 units. With width 3 and a text of "ab" plus one surrogate pair (size 4),
    // the unit at index 2 is the high half, so the cut moves back to 2 and gives "ab".
    int cut = width;
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut);
}

bool IsLogSelected(const QString& logName, const QStringList& selectedEventLogs)
{
    // {"Directory_Service", "System"} becomes "Directory Service,System", in which "Directory
    // Service" is found. The comparison is case-sensitive, and logName has to be written with
    // blanks because no underscore is left in the text. The test for an empty name is needed since
    // every string contains the empty one.
    QString text = selectedEventLogs.join(QLatin1Char(','));
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    return !logName.isEmpty() && text.contains(logName);
}

// --- Control --------------------------------------------------------------------------------

namespace {
const QString kCategory = QStringLiteral("Event Retrieval");
} // namespace

TRetrieval::TRetrieval(QObject* parent) : QObject(parent) {}

TRetrieval::~TRetrieval()
{
    // cancel() reaches only the current run and m_tasks, so the disk runner has to be cancelled
    // separately.
    cancel();
    m_driveTasks.cancelAll();
    // The runners wait for their workers as they go.
}

bool TRetrieval::aborted() const
{
    // False once the run has ended, even after an abort, because endRun takes m_run away; the
    // outcome is then in the totals.
    return m_run && m_run->aborted();
}

bool TRetrieval::forgetOpenedIpcServer(const QString& server)
{
    if (!m_run)
        return false;
    // Worker threads share this list with the main thread, so it is touched only under ipcLock.
    std::lock_guard lock(m_run->ipcLock);
    return m_run->openedIpcServers.removeAll(server) > 0;
}

void TRetrieval::cancel()
{
    // The run's abort flag is raised as well as the tasks' cancel, since eventsStageEnded reads
    // that flag to choose between Completed and Aborted. m_driveTasks is deliberately not touched
    // here.
    if (m_run)
        m_run->abortNow();
    m_tasks.cancelAll();
}

RetrievalStage* TRetrieval::startStage(RetrievalStage::Kind kind, const std::shared_ptr<RetrievalRun>& run,
                                       int workers, TaskRunner& runner)
{
    // The row and log signals are connected before the runner gets the stage, so that nothing a
    // worker sends early is lost.
    auto stage = std::make_unique<RetrievalStage>(kind, run, workers);
    // Copied out of the run, because a queued row may be delivered when m_run has already been
    // given up.
    const bool clearOnFinish = run->options.RetrievingDialogClearOnFinish;
    connect(stage.get(), &RetrievalStage::prepareRow, this,
            [this](const QString& server, const QString& status, int state, bool nothing) {
                m_rows.prepareRow(server, status, state, nothing);
            });
    connect(
        stage.get(), &RetrievalStage::eventsRow, this,
        [this, clearOnFinish](const QString& server, const QString& log, const QString& status, int state) {
            m_rows.eventsRow(server, log, status, state, clearOnFinish);
        });
    connect(stage.get(), &RetrievalStage::threadLog, this, [this](int level, const QString& text) {
        LogAppEvent(level, text);
        // Level 2, for example, is sent as 21 + 2 = 23, TN_LOG_INFORMATION.
        emit threadLog(TN_LOG_WARNING + level, text);
    });
    if (kind == RetrievalStage::Events)
        connect(stage.get(), &RetrievalStage::workerEnded, this, [this] {
            // With three workers the label goes to 2 and then 1. The last end emits nothing,
            // leaving the label to the total line from endRun.
            if (--m_eventsRunning > 0)
                emit threadLabel(QStringLiteral("Threads running: %1").arg(m_eventsRunning));
        });
    // Ownership passes to the runner and the local pointer is empty from here on, so later
    // connections use the pointer it returns.
    auto* started = static_cast<RetrievalStage*>(runner.start(std::move(stage)));
    switch (kind) {
    case RetrievalStage::Prepare:
        connect(started, &Task::ended, this, [this] { prepareStageEnded(); });
        break;
    case RetrievalStage::Events:
        connect(started, &Task::ended, this, [this] { eventsStageEnded(); });
        break;
    case RetrievalStage::Disks:
        connect(started, &Task::ended, this, [this] { driveStageEnded(); });
        break;
    }
    return started;
}

TRetrieval::StartResult TRetrieval::start(const Request& request)
{
    if (m_running)
        return AlreadyRunning;
    // Read-only mode is tested first and wins when the server list is empty too.
    if (request.readOnly || request.serverIndex.isEmpty()) {
        if (request.readOnly)
            dialogs().messageDlg(
                QStringLiteral("You are running in Read Only Mode. Retrieving is not allowed."),
                MsgKind::Warning, mbOk, QString());
        else
            dialogs().messageDlg(QStringLiteral("There are no selected servers or Servers List is empty."),
                                 MsgKind::Information, mbOk, QString());
        return request.readOnly ? ReadOnly : NoServers;
    }
    LogAppEvent(LevelInformation, QStringLiteral("Retrieving events in progress [1]..."), kCategory);

    // InitRetrieval: a run of its own.
    auto run = std::make_shared<RetrievalRun>();
    run->options = request.options;
    if (run->options.RetrievedTypesText.isEmpty())
        run->options.RetrievedTypesText = RetrievedTypesTextOf(run->options);
    run->protocol = request.protocol;
    run->databaseString = request.databaseString;
    run->listId = request.listId;
    run->debugMode = request.debugMode;
    run->newApiLocal = IsVistaOrLater();
    run->services = request.services ? *request.services : WorkerServices::current();
    run->diskInfo = request.options.DiskInfoEnabled;
    // Kept beside the run because saveDriveInfo needs them after endRun has given up m_run.
    m_protocol = request.protocol;
    m_sharedWriter = request.sharedSqliteWriter;
    m_databaseString = request.databaseString;
    m_listId = request.listId;
    m_diskErrorLimit = request.options.DiskErrorLimit;
    m_diskWarningLimit = request.options.DiskWarningLimit;
    m_jobsQueued = 0;

    LogAppEvent(LevelInformation, QStringLiteral("Preparing servers ..."), kCategory);
    int servers = 0;
    for (const TServerRec& s : request.serverIndex)
        if ((s.Status == StatusWmiDenied || s.Status == StatusOnline) &&
            (!request.onlyNewlyAdded || s.NewlyAdded)) {
            run->servers.push(s);
            ++servers;
        }
    // One worker for each server that passed the filter, up to 40: 12 servers give 12 workers, 55
    // give 40.
    const int workers = std::min(40, servers);
    // The run has not been put in m_run yet, so running() stays false and no window is armed. The
    // end signals are emitted from inside start(), before the caller sees its result.
    if (workers == 0) {
        LogAppEvent(LevelWarning, QStringLiteral("No servers for prepare. Retrieving ends here."), kCategory);
        TRetrievalTotals totals;
        totals.kind = TRetrievalTotals::NoServers;
        emit prepareFinished(0);
        emit finished(totals);
        return Started;
    }
    // Set before armed() is emitted, so a slot connected to it already finds the retrieval
    // running.
    m_run = run;
    m_running = true;
    LogAppEvent(LevelInformation, QStringLiteral("Starting threads for server prepare ..."), kCategory);
    m_rows.clearRows();
    emit armed(request.showDialog && request.options.RetrievingDialogShowDetail && !ctx().TrayRunning);
    startStage(RetrievalStage::Prepare, run, workers, m_tasks);
    return Started;
}

void TRetrieval::prepareStageEnded()
{
    // stop() may have closed the run before this end is delivered; m_run is empty then and must
    // not be used.
    if (!m_running)
        return;
    m_lastUpdateText = ctx().now().toString(QStringLiteral("HH:mm"));
    // The prepare workers have ended, so the count is final. After a cancel with jobs left in the
    // queue the events stage still starts, and its end then reports Aborted.
    const std::size_t jobs = m_run->jobs.size();
    m_jobsQueued = int(jobs);
    emit prepareFinished(int(jobs));
    if (jobs == 0) {
        m_rows.clearRows();
        TThrLog row;
        row.Server = QStringLiteral("There are no new events to retrieve!");
        row.ServerRow = true;
        m_rows.addRow(row);
        TRetrievalTotals totals;
        totals.kind = TRetrievalTotals::NoNewEvents;
        endRun(totals);
        return;
    }
    LogAppEvent(LevelInformation,
                QStringLiteral("Prepare threads finished! Starting threads for events retrieval."),
                kCategory);
    startEventsStage();
}

void TRetrieval::startEventsStage()
{
    m_eventsClock.start();
    const std::size_t jobs = m_run->jobs.size();
    // No more threads than jobs: a maximum of 20 with 7 jobs gives 7. A maximum of zero or less
    // ends the run with NoThreads.
    m_eventsRunning = int(std::min<qint64>(m_run->options.RetrievingThreadsMax, qint64(jobs)));
    if (m_eventsRunning <= 0) {
        LogAppEvent(LevelWarning,
                    QStringLiteral("Total threads for events retrieval is null. Retrieval is aborted."),
                    kCategory);
        TRetrievalTotals totals;
        totals.kind = TRetrievalTotals::NoThreads;
        endRun(totals);
        return;
    }
    LogAppEvent(LevelInformation, QStringLiteral("Starting threads for events retrieval ..."), kCategory);
    // The limit and the shared store must be in the run before startStage hands it to the workers.
    m_run->limit = BatchLimit::forThreads(m_eventsRunning);
    if (m_run->protocol != QLatin1String(kProtocolSQLServer) && m_sharedWriter) {
        QString error;
        // A plain pointer, because the run itself holds the store: a shared pointer in the
        // callback would make the two keep each other alive.
        RetrievalRun* run = m_run.get();
        m_run->sharedStore = OpenSqliteEventStore(
            m_run->databaseString, [run] { return run->giveUpWriting(); }, &error);
        // A failed open is only logged; sharedStore stays empty and the events stage starts all
        // the same.
        if (!m_run->sharedStore)
            LogAppEvent(LevelError, QStringLiteral("Updating data thread exception: ") + error);
    }
    startStage(RetrievalStage::Events, m_run, m_eventsRunning, m_tasks);
    emit threadLabel(QStringLiteral("Threads running: %1").arg(m_eventsRunning));
    startDriveStage();
}

void TRetrieval::startDriveStage()
{
    if (!m_run->diskInfo)
        return;
    const int count = int(std::min<std::size_t>(40, m_run->driveServers.size()));
    // The runner also counts tasks that are still storing disk rows, so a pending store of an
    // earlier run keeps this stage from starting too.
    if (count == 0 || !m_driveTasks.isIdle()) {
        // A disk stage of an earlier retrieval still runs: this one's disks are left out.
        LogAppEvent(LevelWarning,
                    QStringLiteral("Total threads for drive info retrieval is null. Retrieval is aborted."),
                    kCategory);
        return;
    }
    m_driveTable.clear();
    // This second hold keeps the run and its disk results alive when endRun lets go of m_run
    // before the disks are read.
    m_driveRun = m_run;
    LogAppEvent(LevelInformation, QStringLiteral("Starting threads for drive info retrieval ..."), kCategory);
    startStage(RetrievalStage::Disks, m_run, count, m_driveTasks);
}

void TRetrieval::driveStageEnded()
{
    LogAppEvent(LevelInformation, QStringLiteral("Drive info retrieval threads were finished."));
    // Must come before the reset, since the last disks are taken from m_driveRun.
    saveDriveInfo(false, true);
    m_driveRun.reset();
}

void TRetrieval::eventsStageEnded()
{
    if (!m_running)
        return;
    LogAppEvent(LevelInformation, QStringLiteral("Events retrieval threads finished."), kCategory, false,
                true);
    TRetrievalTotals totals;
    if (m_run->aborted()) {
        totals = abortedTotals();
    } else {
        totals.kind = TRetrievalTotals::Completed;
        totals.runningMs = m_eventsClock.elapsed();
        totals.text = QStringLiteral("Retrieving Completed. Total Running Time: %1 sec")
                          .arg(RunningTimeText(totals.runningMs));
    }
    endRun(totals);
}

TRetrievalTotals TRetrieval::abortedTotals() const
{
    TRetrievalTotals totals;
    totals.kind = TRetrievalTotals::Aborted;
    totals.runningMs = m_eventsClock.isValid() ? m_eventsClock.elapsed() : 0;
    totals.text =
        QStringLiteral("Aborted by user. Total Running Time: %1 sec").arg(RunningTimeText(totals.runningMs));
    return totals;
}

QString TRetrievalTotals::notStoredText() const
{
    if (storeFailures == 0)
        return {};
    // The reason is filled in last, so percent signs in a database message are not taken for place
    // markers.
    return QStringLiteral("The retrieval could not store what it read (%1 writes refused by the database). "
                          "Reason: %2")
        .arg(storeFailures)
        .arg(storeFailure);
}

void TRetrieval::endRun(TRetrievalTotals totals)
{
    // The run moves into a local: the object has no run from here on, while the counters and
    // connections stay reachable until this method returns.
    std::shared_ptr<RetrievalRun> run = std::move(m_run);
    totals.eventsStored = run->stored.load();
    totals.readCalls = run->readCalls.load();
    totals.recordsRead = run->recordsRead.load();
    totals.storeFailures = run->storeFailures();
    totals.storeFailure = run->firstStoreFailure();
    totals.jobs = m_jobsQueued;
    m_running = false;
    // Share connections that the prepare threads opened.
    QStringList opened;
    {
        // The list is copied so that the disconnects run without the lock. The lock is still
        // needed here, as workers abandoned by stop() may be running.
        std::lock_guard lock(run->ipcLock);
        opened = run->openedIpcServers;
    }
    // Only these two outcomes carry a total line. NoNewEvents and NoThreads just close their
    // connections, and the rows already in the window stay.
    if (totals.kind == TRetrievalTotals::Completed || totals.kind == TRetrievalTotals::Aborted) {
        emit threadLabel(totals.text);
        LogAppEvent(LevelInformation, QStringLiteral("Closing opened connections ..."));
        for (const QString& server : opened)
            run->services.disconnectIpc(server);
        LogAppEvent(LevelInformation, totals.text, kCategory, false, true);
        TThrLog row;
        row.Server = totals.text;
        row.State = totals.kind == TRetrievalTotals::Aborted ? 2 : 1;
        m_rows.addRow(row);
        // Stores the disks read up to now; a disk stage that is still running stores the rest when
        // it ends.
        saveDriveInfo(true);
        // Asks glibc to hand freed heap memory back to the system after the large reads.
        malloc_trim(0);
    } else {
        for (const QString& server : opened)
            run->services.disconnectIpc(server);
    }
    // Emitted last, when m_running is already false, so a slot may call start() again.
    emit finished(totals);
}

void TRetrieval::saveDriveInfo(bool hideWindow, bool stageEnded)
{
    // AddDriveRecord of each disk read since the last save.
    if (m_driveRun)
        for (const TThLDriveInf& d : m_driveRun->takeDisks())
            m_driveTable.add(d, m_diskErrorLimit, m_diskWarningLimit);
    // With no rows there is no store task whose end could report, so driveInfoFinished has to be
    // emitted here.
    if (m_driveTable.isEmpty()) {
        if (stageEnded)
            emit driveInfoFinished();
        return;
    }
    if (hideWindow)
        emit hideWindowRequested();
    // The rows are stored by a task on a connection of its own: a worker's write may hold
    // DatabaseLock while another program holds the database, and the main thread must not wait
    // for that. The task waits as long as a worker would, so the rows read are kept; it runs
    // beside the disk stages and is waited for (and stopped) with them.
    // Why the rows read were not stored, set on the worker before the task ends and read when it
    // has ended: an unattended run that lost them fails.
    auto notStored = std::make_shared<QString>();
    // The task gets copies of everything it uses, the time included, because it runs on another
    // thread while this object clears its table or starts another retrieval.
    auto task = std::make_unique<FunctionTask>(
        QStringLiteral("Storing disk information"),
        [protocol = m_protocol, databaseString = m_databaseString, rows = m_driveTable.rows(), listId = m_listId,
         now = ctx().now(), errorLimit = m_diskErrorLimit, warningLimit = m_diskWarningLimit,
         notStored](FunctionTask& self) {
            // Opened inside the task because a Qt SQL connection may be used only on the thread
            // that created it.
            WorkerConnection conn(protocol, databaseString);
            if (!conn.isOpen()) {
                *notStored = conn.errorText();
                LogAppEvent(LevelError, QStringLiteral("Error saving drive info: ") + conn.errorText());
                return false;
            }
            QSqlDatabase db = conn.database();
            // A stop gives up the waits for a busy database, so the process never ends with this
            // thread inside SQLite holding DatabaseLock; a free database still gets the rows.
            const StoppableBusyWait busy(db, [&self] { return self.isCanceled(); });
            try {
                // The lock is tried before the cancel test, so even a task cancelled before it
                // began stores its rows when the lock is free. Otherwise a cancel is noticed after
                // at most about 50 ms.
                while (!DatabaseLock().tryLock(50)) {
                    if (self.isCanceled()) {
                        *notStored = QStringLiteral("the retrieval was stopped while the database was busy.");
                        LogAppEvent(LevelWarning, QStringLiteral("Error saving drive info: ") + *notStored);
                        return false;
                    }
                }
                // Takes over the lock already acquired, so that it is released on every way out,
                // also when StoreDriveRows throws.
                const std::unique_lock held(DatabaseLock(), std::adopt_lock);
                StoreDriveRows(db, rows, listId, now, errorLimit, warningLimit);
            } catch (const SqlError& e) {
                *notStored = e.text();
                LogAppEvent(LevelError, QStringLiteral("Error saving drive info: ") + e.text());
                return false;
            }
            return true;
        });
    m_driveTable.clear();
    Task* started = m_driveTasks.start(std::move(task));
    // During stop() a stage end can start this store after cancelAll has already gone round, so
    // the new task needs its own cancel.
    if (m_stopping)
        started->cancel();
    connect(started, &Task::ended, this, [this, stageEnded, notStored] {
        if (!notStored->isEmpty())
            emit driveRowsNotStored(QStringLiteral("The disk information read could not be stored. Reason: ") +
                                    *notStored);
        // Emitted after a failed store as well, and ahead of driveInfoFinished, so views have been
        // told to reload before the stage counts as finished.
        emit driveRowsStored();
        if (stageEnded)
            emit driveInfoFinished();
    });
}

bool TRetrieval::waitForEnd(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Each end delivered may start the next stage: wait for that one too.
    while (m_running || !m_driveTasks.isIdle()) {
        // The time left is worked out anew for each round: with 500 ms given and 200 used, the
        // next wait gets 300. A timeout of -1 means no limit and is passed on as -1.
        const int left = deadline.isForever() ? -1 : int(std::max<qint64>(0, deadline.remainingTime()));
        if (!m_tasks.waitForAll(left) || !m_driveTasks.waitForAll(left))
            return false;
        // The log lines and rows the ended workers sent are still queued to this object: they go
        // first, so that a stop as the program closes (which saves the log without an event loop)
        // keeps them too, ahead of the run's total line.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        // Delivering an end runs its handler here, which may start the events stage or a disk
        // store; the loop condition then sees the new work.
        m_tasks.deliverFinished();
        m_driveTasks.deliverFinished();
    }
    return true;
}

bool TRetrieval::stop(int boundMs)
{
    if (!m_running && m_driveTasks.isIdle())
        return true;
    m_stopping = true;
    // Resets the flag on every return, but only after endRun below, whose disk store must still
    // see it.
    const auto stopped = qScopeGuard([this] { m_stopping = false; });
    cancel();
    m_driveTasks.cancelAll();
    if (waitForEnd(boundMs))
        return true;
    // Abandoned before endRun, so that closing the run does not depend on workers that failed to
    // stop. m_running may be false here when only disk tasks were left.
    m_tasks.abandonRunning();
    m_driveTasks.abandonRunning();
    if (m_running)
        endRun(abortedTotals());
    return false;
}

} // namespace svl
