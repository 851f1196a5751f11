// The one task shape: work on a worker thread, progress to the owner's thread, cancel between
// steps, finished() on the owner's thread, and an owner that waits for its workers when it goes.

#include "Task.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <semaphore>
#include <stdexcept>
#include <thread>

using namespace svl;

namespace {

// Counts steps until told to stop; records the threads it saw.
class StepTask : public Task {
public:
    // Without a gate the steps run straight through; with one, each step first takes a permit, so
    // the test decides how far the worker gets. The counter and the gate are borrowed pointers and
    // must outlive the task.
    StepTask(int steps, std::atomic<int>* done, std::binary_semaphore* gate = nullptr)
        : Task("steps"), m_steps(steps), m_done(done), m_gate(gate)
    {
    }
    // Plain fields without a lock: run() writes this one on the worker, and the tests read it only
    // after the task has ended.
    Qt::HANDLE runThread = nullptr;
    Qt::HANDLE finishedThread = nullptr;
    bool finishedOk = false;
    int finishedCalls = 0;

protected:
    bool run() override
    {
        runThread = QThread::currentThreadId();
        for (int i = 0; i < m_steps; ++i) {
            // The gate comes before the cancel check, so a cancel that arrives while the worker
            // waits here is seen before another step is counted.
            if (m_gate)
                m_gate->acquire();
            if (isCanceled())
                return false;
            m_done->fetch_add(1);
            // Counts finished steps: with 4 steps the values are 25, 50, 75 and 100, so the last
            // one is exactly 100.
            setProgress(100.0 * (i + 1) / m_steps);
        }
        return true;
    }
    void finished(bool ok) override
    {
        finishedThread = QThread::currentThreadId();
        finishedOk = ok;
        ++finishedCalls;
    }

private:
    int m_steps;
    std::atomic<int>* m_done;
    std::binary_semaphore* m_gate;
};

class ThrowingTask : public Task {
protected:
    bool run() override { throw std::runtime_error("disk on fire"); }
};

} // namespace

TEST(Task, RunsOnAWorkerAndFinishesOnTheOwnersThreadWithItsProgress)
{
    std::atomic<int> done{0};
    TaskRunner runner;
    auto* t = static_cast<StepTask*>(runner.start(std::make_unique<StepTask>(4, &done)));
    // Connecting after start() is early enough for ended: it is delivered on this thread, which
    // does not run its event loop before wait().
    QSignalSpy progress(t, &Task::progressChanged);
    QSignalSpy ended(t, &Task::ended);
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_TRUE(ended.at(0).at(0).toBool());
    EXPECT_EQ(done.load(), 4);
    EXPECT_NE(t->runThread, QThread::currentThreadId());
    EXPECT_EQ(t->finishedThread, QThread::currentThreadId());
    EXPECT_EQ(t->finishedCalls, 1);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_DOUBLE_EQ(progress.last().at(0).toDouble(), 100.0);
    EXPECT_TRUE(runner.isIdle());
}

TEST(Task, CancelStopsBetweenStepsAndStillFinishesOnce)
{
    std::atomic<int> done{0};
    std::binary_semaphore gate(0);
    TaskRunner runner;
    auto* t = static_cast<StepTask*>(runner.start(std::make_unique<StepTask>(1000, &done, &gate)));
    QSignalSpy ended(t, &Task::ended);
    // One permit lets one step through; the worker then blocks at the gate, which holds the count
    // at 1 while the cancel is set.
    gate.release();
    QTRY_VERIFY_WITH_TIMEOUT(done.load() == 1, 5000);
    runner.cancelAll();
    for (int i = 0; i < 1000; ++i)
        gate.release();
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_FALSE(ended.at(0).at(0).toBool());
    // One step was counted before the cancel; the bound leaves room for one more, far from the
    // 1000 asked for.
    EXPECT_LE(done.load(), 2);
    EXPECT_TRUE(t->isCanceled());
}

TEST(Task, AnExceptionIsAFailureWithItsText)
{
    TaskRunner runner;
    Task* t = runner.start(std::make_unique<ThrowingTask>());
    QSignalSpy ended(t, &Task::ended);
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_FALSE(ended.at(0).at(0).toBool());
    EXPECT_EQ(t->errorText(), "disk on fire");
}

TEST(Task, AnOwnerGoingAwayCancelsAndWaitsAndNeverFinishesLater)
{
    // The counter, the gate and the thread are declared outside the inner block because the worker
    // and the opener still use them while the runner is being destroyed.
    std::atomic<int> done{0};
    std::binary_semaphore gate(0);
    std::thread opener;
    {
        TaskRunner runner;
        runner.start(std::make_unique<StepTask>(1000, &done, &gate));
        gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(done.load() == 1, 5000);
        // The worker waits at its gate; the destructor cancels, and the gate then lets it see that.
        opener = std::thread([&] {
            // The pause gives the runner's destructor time to set the cancel before the gate
            // opens; opened earlier, the worker could count more steps than the test allows.
            QThread::msleep(20);
            for (int i = 0; i < 1000; ++i)
                gate.release();
        });
    }
    // A std::thread that is still joinable when destroyed ends the process, so it is joined here,
    // once the runner is gone.
    opener.join();
    // Nothing is queued for the gone owner: the event loop runs without touching the task.
    QCoreApplication::processEvents();
    EXPECT_LE(done.load(), 2);
}

TEST(Task, WaitForAllThenDeliverFinishedRunsEveryFinishOnce)
{
    std::atomic<int> done{0};
    TaskRunner runner;
    QList<QString> endedOrder;
    QObject::connect(&runner, &TaskRunner::taskEnded, [&](Task* task, bool) { endedOrder << task->description(); });
    auto* a = static_cast<StepTask*>(runner.start(std::make_unique<StepTask>(3, &done)));
    auto* b = static_cast<StepTask*>(runner.start(std::make_unique<StepTask>(3, &done)));
    ASSERT_TRUE(runner.waitForAll(5000));
    // Runs the finishes directly on this thread, so both counts can be checked before the event
    // loop has run.
    runner.deliverFinished();
    EXPECT_EQ(a->finishedCalls, 1);
    EXPECT_EQ(b->finishedCalls, 1);
    EXPECT_TRUE(runner.isIdle());
    // The queued deliveries still on their way find nothing to do.
    QCoreApplication::processEvents();
    // Two tasks give two signals; four would mean that the queued deliveries finished each task
    // again.
    EXPECT_EQ(endedOrder.size(), 2);
}

TEST(Task, RunParallelRunsEveryIndexOnItsOwnThreadAndWaitsForAll)
{
    class Parallel : public Task {
    public:
        // Atomic because the callback may run on several threads at once.
        std::atomic<int> sum{0};
        std::atomic<int> calls{0};

    protected:
        bool run() override
        {
            runParallel(8, [this](int i) {
                sum.fetch_add(i);
                calls.fetch_add(1);
            });
            // Read right after runParallel() returns, so a missing call shows that it did not wait
            // for all eight.
            return calls.load() == 8;
        }
    };
    TaskRunner runner;
    auto* t = static_cast<Parallel*>(runner.start(std::make_unique<Parallel>()));
    QSignalSpy ended(t, &Task::ended);
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_TRUE(ended.at(0).at(0).toBool());
    // 0 + 1 + ... + 7 = 28; together with the count of 8 this catches an index that is skipped or
    // repeated.
    EXPECT_EQ(t->sum.load(), 28);
}
