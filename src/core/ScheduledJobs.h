#pragma once
// Scheduled report jobs: one Task Scheduler job per saved report definition, named "Sarnivel [id]",
// that starts this program with "/scheduledtask id" on the chosen days at the chosen time. The
// jobs go through the platform's Task Scheduler service; a job is saved only once every property
// is set, so a failing step leaves no half-made job behind. The job account's password is handed
// to the scheduler only (which keeps a hash of it) and never reaches a log or the journal.

#include "ReportTask.h"

#include <QString>
#include <QTime>

namespace svl {

// "Sarnivel [12]".
QString ScheduledJobName(int id);
// "<Windows folder>Tasks\Sarnivel [12].job".
QString ScheduledJobFilePath(int id);

// Day bits of a day choice (Sunday 1, Monday 2, ... Saturday 64): 0 every day (127), 1..7 Monday
// .. Sunday, 8 "Weekday" Monday to Saturday (126), 9 "Weekend" (65); any other value 65.
quint16 ScheduleDaysMask(int days);
// "Everyday", "Monday", ..., "Weekday", "Weekend"; empty for any other value.
QString ScheduleDaysName(int days);

// The name of the user the program runs as (without its domain).
QString GetWindowsUserName();

// Adds, replaces or removes the job of a definition, with the user's messages; nothing happens
// unless task.Changed is set. False when a job that should exist could not be created.
bool ScheduleReportJob(const TWizReportTask& task);

// Creates and saves one job; true on success. On failure the reason is logged and shown
// ("Failed to create scheduled task. ..."; an application-log entry in a tray run).
bool CreateScheduledWorkItem(const QString& name, const QString& application, const QString& parameters,
                             const QString& workingFolder, bool useCredentials, const QString& user,
                             const QString& password, const QTime& startTime, quint16 dayBits, int triggerType);

// Deletes the job file of an ID directly (not through the scheduler); true when it existed.
bool DeleteScheduledJobFile(int id);

} // namespace svl
