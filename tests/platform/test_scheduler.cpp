// The task scheduler's job store: a job round trip, the password never in clear, the job file
// where the Windows folder says, and failing steps.

#include "SimFixture.h"

#include <QDir>
#include <QFile>

using namespace svl::platform;
using namespace svl::platform::test;

TEST(SimScheduler, JobRoundTripKeepsEveryFieldAndNoPasswordInClear)
{
    // Declared before the network so that it is destroyed after it: the folder still exists while
    // the network is being taken down.
    QTemporaryDir state;
    ActiveNetwork a(makeNetwork(R"({"local": {"name": "WS1"}})", QString(), state.path()));
    TaskSchedulerService& ts = taskScheduler();
    ScheduledJob job;
    ASSERT_EQ(ts.newWorkItem("Sarnivel [12]", job), 0u);
    job.application = "/opt/sarnivel/sarnivel";
    job.parameters = "/scheduledtask 12";
    job.workingDirectory = "/opt/sarnivel/";
    job.flags = TASK_FLAG_RUN_ONLY_IF_LOGGED_ON_BIT;
    // createTrigger puts the new trigger's position here, and setTrigger then fills that same
    // trigger, so the two calls must come in this order.
    int index = -1;
    ASSERT_EQ(ts.createTrigger(job, index), 0u);
    JobTrigger t;
    t.type = TASK_TIME_TRIGGER_WEEKLY_TYPE;
    t.beginDate = QDate(2026, 3, 1);
    t.startHour = 6;
    t.startMinute = 30;
    t.weeksInterval = 1;
    t.daysOfTheWeek = TASK_SATURDAY_BIT | TASK_SUNDAY_BIT;
    ASSERT_EQ(ts.setTrigger(job, index, t), 0u);
    ASSERT_EQ(ts.setAccountInformation(job, "CORP\\reports", "Very-Secret-1"), 0u);
    ASSERT_EQ(ts.save(job), 0u);

    // A separate object, so the values compared below can only have come from the store, not from
    // the job that was filled in above.
    ScheduledJob back;
    ASSERT_EQ(ts.load("Sarnivel [12]", back), 0u);
    EXPECT_EQ(back.application, job.application);
    EXPECT_EQ(back.parameters, job.parameters);
    EXPECT_EQ(back.workingDirectory, job.workingDirectory);
    EXPECT_EQ(back.flags, job.flags);
    EXPECT_EQ(back.account, "CORP\\reports");
    ASSERT_EQ(back.triggers.size(), 1);
    EXPECT_EQ(back.triggers[0], t);
    EXPECT_TRUE(ts.checkPassword(back, "Very-Secret-1"));
    // Differs from the saved password in letter case alone, which must be enough to be refused.
    EXPECT_FALSE(ts.checkPassword(back, "very-secret-1"));
    EXPECT_EQ(ts.enumerate(), QStringList{"Sarnivel [12]"});

    // The job file is where the Windows folder says, and holds no password in clear.
    const QString jobPath = localComputer().windowsFolder() + "Tasks\\Sarnivel [12].job";
    // The job's path is a Windows one; map() gives the local path that QFile can open, valid only
    // when its error is 0.
    const MappedPath mp = windowsFiles().map(jobPath);
    ASSERT_EQ(mp.error, 0u);
    QFile f(mp.localPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("Very-Secret-1"));
    for (const QString& entry : QDir(state.path()).entryList(QDir::Files)) {
        QFile g(state.filePath(entry));
        ASSERT_TRUE(g.open(QIODevice::ReadOnly));
        EXPECT_FALSE(g.readAll().contains("Very-Secret-1")) << entry.toStdString();
    }

    ScheduledJob again;
    EXPECT_EQ(ts.newWorkItem("Sarnivel [12]", again), hresultFromWin32(ERROR_FILE_EXISTS_CODE));
    // The job list follows the files: once the file is gone, enumerate() no longer names the job
    // and remove() reports that it was not found.
    EXPECT_TRUE(windowsFiles().deleteFile(jobPath)) << "the job file may be deleted directly";
    EXPECT_TRUE(ts.enumerate().isEmpty());
    EXPECT_EQ(ts.remove("Sarnivel [12]"), hresultFromWin32(ERROR_FILE_NOT_FOUND_CODE));
}

TEST(SimScheduler, JobsSurviveInTheStateFolder)
{
    QTemporaryDir state;
    {
        // The inner block ends the first network before the second is made, so the job listed
        // afterwards must have been read from the shared folder, not from memory.
        ActiveNetwork a(makeNetwork(R"({"local": {"name": "WS1"}})", QString(), state.path()));
        ScheduledJob job;
        ASSERT_EQ(taskScheduler().newWorkItem("Sarnivel [3]", job), 0u);
        ASSERT_EQ(taskScheduler().save(job), 0u);
    }
    ActiveNetwork b(makeNetwork(R"({"local": {"name": "WS1"}})", QString(), state.path()));
    EXPECT_EQ(taskScheduler().enumerate(), QStringList{"Sarnivel [3]"});
}

TEST(SimScheduler, FailingStepsReturnTheirHresult)
{
    ActiveNetwork a(makeNetwork(R"({"local": {"name": "WS1"}})"));
    ASSERT_TRUE(a.net);
    ScheduledJob job;
    a.net->failSchedulerStep("NewWorkItem", E_ACCESSDENIED_CODE);
    EXPECT_EQ(taskScheduler().newWorkItem("x", job), E_ACCESSDENIED_CODE);
    EXPECT_EQ(SysErrorMessage(E_ACCESSDENIED_CODE), "Access is denied");
    // An error of 0 takes the arranged failure back, so the same call now succeeds and gives the
    // later steps a job to work on.
    a.net->failSchedulerStep("NewWorkItem", 0);
    ASSERT_EQ(taskScheduler().newWorkItem("x", job), 0u);
    int index = -1;
    ASSERT_EQ(taskScheduler().createTrigger(job, index), 0u);
    JobTrigger bad;
    bad.beginDate = QDate(2026, 1, 1);
    // One past the last valid hour, 23. The begin date is valid, so it is not the cause of the
    // refusal.
    bad.startHour = 24;
    EXPECT_EQ(taskScheduler().setTrigger(job, index, bad), E_INVALIDARG_CODE);
    // Only one trigger was created, at index, so the next position has none to set.
    EXPECT_EQ(taskScheduler().setTrigger(job, index + 1, JobTrigger{}), E_INVALIDARG_CODE);
    EXPECT_EQ(taskScheduler().newWorkItem("bad/name", job), E_INVALIDARG_CODE);
}
