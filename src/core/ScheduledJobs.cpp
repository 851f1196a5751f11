/*
 * Keeps the Task Scheduler job of a report definition in step with it. For a changed definition,
 * ScheduleReportJob removes the old job file, checks the time text, then hands name, command line
 * and day bits to CreateScheduledWorkItem, which fills in a job step by step and saves it last.
 * Job name, file path and command line all derive from the definition's ID, the only tie between
 * the two.
 */
#include "ScheduledJobs.h"

#include "AppContext.h"
#include "AppLog.h"
#include "DialogService.h"
#include "Platform.h"
#include "PrefSchema.h"

#include <QDir>
#include <QFileInfo>

namespace svl {

using namespace svl::platform;

QString ScheduledJobName(int id)
{
    return QStringLiteral("Sarnivel [%1]").arg(id);
}

// The Windows folder is joined without a separator, so it must already end in a backslash.
// DeleteScheduledJobFile finds a job by this path alone, so the name here must stay the one given
// to the scheduler.
QString ScheduledJobFilePath(int id)
{
    return localComputer().windowsFolder() + QStringLiteral("Tasks\\") + ScheduledJobName(id) +
           QStringLiteral(".job");
}

// Each choice is a set of day bits, so one weekly trigger can express them all, even "every day".
// Choice 9 has no case of its own: it lands in the default with the values out of range.
quint16 ScheduleDaysMask(int days)
{
    switch (days) {
    case 0: return 127;
    case 1: return TASK_MONDAY_BIT;
    case 2: return TASK_TUESDAY_BIT;
    case 3: return TASK_WEDNESDAY_BIT;
    case 4: return TASK_THURSDAY_BIT;
    case 5: return TASK_FRIDAY_BIT;
    case 6: return TASK_SATURDAY_BIT;
    case 7: return TASK_SUNDAY_BIT;
    // "Weekday" is Monday to Saturday (126), as the program has always scheduled it; a job made
    // earlier keeps the days it was made with until its definition is saved again.
    case 8:
        return TASK_MONDAY_BIT | TASK_TUESDAY_BIT | TASK_WEDNESDAY_BIT | TASK_THURSDAY_BIT | TASK_FRIDAY_BIT |
               TASK_SATURDAY_BIT;
    default: return TASK_SATURDAY_BIT | TASK_SUNDAY_BIT;
    }
}

QString ScheduleDaysName(int days)
{
    // The order must follow the cases of ScheduleDaysMask, or the user's message would name other
    // days than the job runs on.
    static const char* const names[] = {"Everyday", "Monday", "Tuesday", "Wednesday", "Thursday",
                                        "Friday",   "Saturday", "Sunday", "Weekday", "Weekend"};
    return days >= 0 && days <= 9 ? QString::fromLatin1(names[days]) : QString();
}

QString GetWindowsUserName()
{
    const QString user = localComputer().currentUser();
    const qsizetype slash = user.lastIndexOf(QChar('\\'));
    return slash >= 0 ? user.mid(slash + 1) : user;
}

bool CreateScheduledWorkItem(const QString& name, const QString& application, const QString& parameters,
                             const QString& workingFolder, bool useCredentials, const QString& user,
                             const QString& password, const QTime& startTime, quint16 dayBits, int triggerType)
{
    QString reason;
    bool ok = true;
    try {
        TaskSchedulerService& scheduler = taskScheduler();
        ScheduledJob job;
        // Keeps the reason for the dialog at the end and marks the job as failed. With an empty
        // prefix, as for newWorkItem, no log entry is written here.
        auto failStep = [&](const QString& prefix, quint32 hr, int level) {
            reason = SysErrorMessage(hr);
            if (!prefix.isEmpty())
                LogAppEvent(level, prefix + reason);
            ok = false;
        };
        if (quint32 hr = scheduler.newWorkItem(name, job)) {
            failStep(QString(), hr, 1);
        } else {
            job.application = application;
            job.parameters = parameters;
            job.workingDirectory = workingFolder;
            // Without credentials the job gets the current user's name and an empty password, so
            // it is limited to the times when that user is logged on.
            if (!useCredentials)
                job.flags |= TASK_FLAG_RUN_ONLY_IF_LOGGED_ON_BIT;
            int index = -1;
            if (quint32 hr = scheduler.createTrigger(job, index)) {
                failStep(QStringLiteral("Error calling \"pWorkItem.CreateTrigger\". Reason: "), hr, 1);
            } else {
                JobTrigger trigger;
                trigger.type = triggerType;
                trigger.beginDate = ctx().now().date();
                trigger.startHour = startTime.hour();
                trigger.startMinute = startTime.minute();
                // An interval of 1 repeats the job every week, counted from today. Day bits only
                // have a meaning for a weekly trigger; for another type dayBits is ignored.
                if (triggerType == TASK_TIME_TRIGGER_WEEKLY_TYPE) {
                    trigger.weeksInterval = 1;
                    trigger.daysOfTheWeek = dayBits;
                }
                // A job without its trigger would never run: that is a failure, not a detail.
                if (quint32 hr = scheduler.setTrigger(job, index, trigger)) {
                    failStep(QStringLiteral("Error calling \"pWorkItem.SetTrigger\". Reason: "), hr, 1);
                } else if (quint32 hr = scheduler.setAccountInformation(
                               job, useCredentials ? user : GetWindowsUserName(),
                               useCredentials ? password : QString())) {
                    failStep(QStringLiteral("Error setting the account of scheduled task @WorkItem. Reason: "), hr, 1);
                } else if (quint32 hr = scheduler.save(job)) {
                    failStep(QStringLiteral("Error creating scheduled task @WorkItem. Reason: "), hr, 1);
                }
            }
        }
    } catch (const std::exception& e) {
        reason = QString::fromStdString(e.what());
        LogAppEvent(3, QStringLiteral("There was an error during scheduled task creation. Reason: ") + reason);
        ok = false;
    }
    // Failed scheduler calls and caught exceptions both end here, so the user gets one message and
    // the caller needs none of its own.
    if (!ok)
        TrayMessageDlg(QStringLiteral("Failed to create scheduled task. \r\rReason: ") + reason, MsgKind::Error, mbOk);
    return ok;
}

bool DeleteScheduledJobFile(int id)
{
    const QString path = ScheduledJobFilePath(id);
    if (!windowsFiles().fileExists(path))
        return false;
    windowsFiles().deleteFile(path);
    return true;
}

bool ScheduleReportJob(const TWizReportTask& task)
{
    if (!task.Changed)
        return true;
    const QString jobName = ScheduledJobName(task.ID);
    if (!task.Enabled) {
        if (DeleteScheduledJobFile(task.ID))
            TrayMessageDlg(jobName + QStringLiteral(" job was removed from Windows Task Scheduler."),
                           MsgKind::Information, mbOk);
        return true;
    }
    // The deletion happens inside this expression and its result picks the wording, which is shown
    // only after the new job is saved. From here on the old job file has been dealt with, so the
    // steps below build a new job and never edit one.
    const QString message = jobName + (DeleteScheduledJobFile(task.ID)
                                           ? QStringLiteral(" job was updated into Task Scheduler")
                                           : QStringLiteral(" was added to Windows Task Scheduler"));
    bool timeOk = false;
    const QTime time = prefTextToTime(task.Time, &timeOk);
    if (!timeOk) {
        TrayMessageDlg(QStringLiteral("Failed to create scheduled task. \r\rReason: '%1' is not a valid time")
                           .arg(task.Time),
                       MsgKind::Error, mbOk);
        return false;
    }
    // absolutePath() ends in a slash only for a root: "C:/Apps" needs one added, "C:/" does not.
    QString folder = QFileInfo(ctx().ExecutablePath).absolutePath();
    if (!folder.endsWith(QChar('/')))
        folder += QChar('/');
    if (!CreateScheduledWorkItem(jobName, ctx().ExecutablePath, QStringLiteral("/scheduledtask %1").arg(task.ID),
                                 folder, task.UseCredentials, task.User, task.Pass, time,
                                 ScheduleDaysMask(task.Days), TASK_TIME_TRIGGER_WEEKLY_TYPE))
        return false;
    // One arg call fills all three places in a single pass, so a percent sign inside one text is
    // not taken for a placeholder.
    TrayMessageDlg(QStringLiteral("%1\n\r\rWindows will perform this task %2 at %3.")
                       .arg(message, ScheduleDaysName(task.Days), task.Time),
                   MsgKind::Information, mbOk);
    return true;
}

} // namespace svl
