/*
 * Runs tasks on worker threads and brings their results back to the runner's thread. start()
 * records an entry and launches a thread, whose last act is to queue deliver() with the entry's
 * id; deliver() removes the entry, joins the thread and calls finished() before the signals. The
 * entry list has no lock, so the runner's methods belong on its own thread.
 */
#include "Task.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QMutexLocker>

#include <algorithm>
#include <exception>

namespace svl {

Task::Task(QString description) : m_description(std::move(description)) {}

Task::~Task() = default;

void Task::cancel()
{
    m_cancel.store(true);
}

QString Task::errorText() const
{
    QMutexLocker lock(&m_errorLock);
    return m_error;
}

void Task::setErrorText(const QString& text)
{
    QMutexLocker lock(&m_errorLock);
    m_error = text;
}

void Task::setProgress(double percent)
{
    // Relaxed order is enough because no other data is read on the strength of this number.
    m_progress.store(percent, std::memory_order_relaxed);
    emit progressChanged(percent);
}

void Task::setStatus(const QString& text)
{
    emit statusChanged(text);
}

void Task::execute()
{
    bool ok = false;
    try {
        ok = run();
    } catch (const std::exception& e) {
        setErrorText(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        setErrorText(QStringLiteral("Unknown error"));
    }
    // The plain m_ok must be written before the atomic m_done, so that a thread which sees
    // isDone() also sees the result.
    m_ok = ok;
    m_done.store(true);
}

bool Task::runHere()
{
    execute();
    finished(m_ok);
    emit ended(m_ok);
    return m_ok;
}

void Task::runParallel(int count, const std::function<void(int index)>& fn)
{
    std::vector<QThread*> threads;
    threads.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        QThread* t = QThread::create([this, &fn, i] {
            try {
                fn(i);
            } catch (const std::exception& e) {
                setErrorText(QString::fromLocal8Bit(e.what()));
            } catch (...) {
                setErrorText(QStringLiteral("Unknown error"));
            }
        });
        threads.push_back(t);
        t->start(m_priority);
    }
    // The threads hold fn by reference, so the method must not return before the last of them has
    // ended.
    for (QThread* t : threads) {
        t->wait();
        delete t;
    }
}

TaskRunner::TaskRunner(QObject* parent) : QObject(parent) {}

TaskRunner::~TaskRunner()
{
    // All tasks are asked to stop before the first wait, so they wind down side by side. Their
    // finished() is not called.
    cancelAll();
    for (Entry& e : m_tasks) {
        e.thread->wait();
        delete e.thread;
    }
    m_tasks.clear();
}

Task* TaskRunner::start(std::unique_ptr<Task> task)
{
    Task* t = task.get();
    const quint64 id = ++m_lastId;
    QThread* thread = QThread::create([this, t, id] {
        t->execute();
        QMetaObject::invokeMethod(this, [this, id] { deliver(id); }, Qt::QueuedConnection);
    });
    // The entry must be in the list before the thread starts, as deliver() looks the task up
    // there.
    m_tasks.push_back({std::move(task), thread, id});
    thread->start(t->priority());
    return t;
}

void TaskRunner::cancelAll()
{
    for (Entry& e : m_tasks)
        e.task->cancel();
}

bool TaskRunner::waitForAll(int timeoutMs)
{
    QDeadlineTimer deadline = timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    bool all = true;
    // The wait stands before "&& all" so that each thread is still waited for after one has timed
    // out; the deadline is shared by all.
    for (Entry& e : m_tasks)
        all = e.thread->wait(deadline) && all;
    return all;
}

void TaskRunner::deliverFinished()
{
    for (;;) {
        auto it = std::find_if(m_tasks.begin(), m_tasks.end(), [](const Entry& e) { return e.task->isDone(); });
        if (it == m_tasks.end())
            return;
        // finished() may start tasks and so change the list, which is why the search begins anew
        // each time.
        deliver(it->id);
    }
}

void TaskRunner::abandonRunning()
{
    for (auto it = m_tasks.begin(); it != m_tasks.end();) {
        if (it->task->isDone()) {
            ++it;
            continue;
        }
        (void)it->task.release();
        it = m_tasks.erase(it);
    }
}

void TaskRunner::deliver(quint64 id)
{
    // A task delivered early by deliverFinished() still has its queued call on the way: it finds
    // nothing to do.
    auto it = std::find_if(m_tasks.begin(), m_tasks.end(), [id](const Entry& e) { return e.id == id; });
    if (it == m_tasks.end())
        return;
    // The entry leaves the list before finished() runs, so count() no longer includes this task
    // and its handlers may call start().
    Entry entry = std::move(*it);
    m_tasks.erase(it);
    entry.thread->wait();
    delete entry.thread;
    Task* t = entry.task.release();
    const bool ok = t->m_ok;
    t->finished(ok);
    emit t->ended(ok);
    emit taskEnded(t, ok);
    t->deleteLater();
}

} // namespace svl
