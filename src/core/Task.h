#pragma once
// The one shape of long work. A Task is made on its owner's thread (usually the main thread) with
// everything it uses handed in (an options snapshot, platform services, a way to log, connection
// parameters); run() works on a worker thread, reports progress and texts by signals (queued to
// receivers on the owner's thread), checks isCanceled() between steps, and returns success;
// finished() then runs on the owner's thread. A TaskRunner starts tasks and owns them: its owner
// (a window or control object) keeps it as a member, so destroying the owner cancels what still
// runs and waits for it before anything the workers use is freed.
//
//     class CountTask : public svl::Task {
//         bool run() override {
//             for (int i = 0; i < n; ++i) {
//                 if (isCanceled()) return false;
//                 ... one step ...
//                 setProgress(100.0 * (i + 1) / n);
//             }
//             return true;
//         }
//         void finished(bool ok) override { ... on the owner's thread ... }
//     };
//     Task* t = m_tasks.start(std::make_unique<CountTask>(...));
//     connect(t, &svl::Task::progressChanged, bar, &QProgressBar::setValue);
//     connect(t, &svl::Task::ended, this, [this](bool ok) { ... });

#include <QObject>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace svl {

class TaskRunner;

class Task : public QObject {
    Q_OBJECT
public:
    explicit Task(QString description = {});
    ~Task() override;

    QString description() const { return m_description; }

    // Asks the work to stop: run() sees isCanceled() at its next step. Any thread.
    void cancel();
    bool isCanceled() const { return m_cancel.load(std::memory_order_relaxed); }

    // The last progress given by run(), 0 to 100. Any thread.
    double progress() const { return m_progress.load(std::memory_order_relaxed); }
    // Why run() failed, as the task set it (empty when it did not say). Read after ended().
    QString errorText() const;
    // run() has returned (the owner's finished() may still be on its way).
    bool isDone() const { return m_done.load(); }

    // Runs the task on the calling thread instead of a worker: run(), then finished() and ended().
    // For callers that have no event loop to wait in (tests, the command-line tools); returns the
    // result. A task given to a TaskRunner is never run this way.
    bool runHere();

    // The priority of the worker thread; set before the task starts.
    void setPriority(QThread::Priority p) { m_priority = p; }
    QThread::Priority priority() const { return m_priority; }

signals:
    void progressChanged(double percent);
    void statusChanged(const QString& text);
    // After finished(): on the owner's thread, once, also after a cancel or a failure.
    void ended(bool ok);

protected:
    // The work, on a worker thread. Returns true on success. A thrown exception counts as a
    // failure with its text as errorText().
    virtual bool run() = 0;
    // On the owner's thread after run() has returned.
    virtual void finished(bool ok) { Q_UNUSED(ok); }

    void setProgress(double percent);
    void setStatus(const QString& text);
    void setErrorText(const QString& text);
    // The cancel flag itself, for a blocking call that watches one (a transfer).
    const std::atomic<bool>* cancelFlag() const { return &m_cancel; }

    // For work split among several threads (a pool of readers): runs fn(index) for index
    // 0..count-1, each on a worker thread of this task at the task's priority, and returns when
    // all have returned. fn checks isCanceled() itself; an exception in one is caught and kept as
    // the task's error text.
    void runParallel(int count, const std::function<void(int index)>& fn);

private:
    friend class TaskRunner;
    void execute();

    QString m_description;
    std::atomic<bool> m_cancel{false};
    std::atomic<double> m_progress{0};
    std::atomic<bool> m_done{false};
    bool m_ok = false;
    QThread::Priority m_priority = QThread::InheritPriority;
    mutable QMutex m_errorLock;
    QString m_error;
};

// A task whose work is one function, for a small job that needs no class of its own (a
// connection test): work(task) runs on the worker and may use the task's cancel, progress and
// error text.
class FunctionTask : public Task {
public:
    FunctionTask(QString description, std::function<bool(FunctionTask& task)> work)
        : Task(std::move(description)), m_work(std::move(work))
    {
    }
    using Task::cancelFlag;
    using Task::setErrorText;
    using Task::setProgress;
    using Task::setStatus;

protected:
    bool run() override { return m_work(*this); }

private:
    std::function<bool(FunctionTask&)> m_work;
};

// Starts tasks on worker threads and owns them until their finished() has run on this object's
// thread. Destroying the runner cancels every task and waits for its run() to return; a task whose
// run() returns after the runner is gone is never finished (its owner is gone too).
class TaskRunner : public QObject {
    Q_OBJECT
public:
    explicit TaskRunner(QObject* parent = nullptr);
    ~TaskRunner() override;

    // Takes the task, starts its run() on a new worker thread and returns it; the pointer stays
    // valid until its ended() signal has been delivered (the task is then deleted later).
    Task* start(std::unique_ptr<Task> task);

    // Cancels every task still held.
    void cancelAll();
    // Waits for run() of every task held to return (timeoutMs < 0: no bound). True when all
    // have returned; their finished() is delivered by the event loop afterwards, or at once by
    // deliverFinished().
    bool waitForAll(int timeoutMs = -1);
    // Runs finished() of every task whose run() has returned (owner's thread; shutdown and tests).
    void deliverFinished();
    // Tasks started and not yet finished.
    int count() const { return int(m_tasks.size()); }
    bool isIdle() const { return m_tasks.empty(); }
    // Process exit only: forgets tasks that did not stop within the bound, so the destructor does
    // not wait for them; their threads are left to the end of the process.
    void abandonRunning();

signals:
    // A task ended (after its own ended()).
    void taskEnded(svl::Task* task, bool ok);

private:
    struct Entry {
        std::unique_ptr<Task> task;
        QThread* thread = nullptr;
        quint64 id = 0;
    };
    void deliver(quint64 id);

    std::vector<Entry> m_tasks;
    quint64 m_lastId = 0;
};

} // namespace svl
