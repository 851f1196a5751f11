#pragma once
// Windows Task Scheduler 1.0: a store of jobs ("<name>.job" in the Tasks folder of the Windows
// folder), each with its application, parameters, working folder, flags, account and triggers.
// The job's password is never kept in clear: the job holds a salted hash of it only.

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace svl::platform {

enum : quint32 {
    TASK_FLAG_INTERACTIVE_BIT = 0x1,
    TASK_FLAG_RUN_ONLY_IF_LOGGED_ON_BIT = 0x2000,
};

enum : quint16 {
    TASK_SUNDAY_BIT = 0x1,
    TASK_MONDAY_BIT = 0x2,
    TASK_TUESDAY_BIT = 0x4,
    TASK_WEDNESDAY_BIT = 0x8,
    TASK_THURSDAY_BIT = 0x10,
    TASK_FRIDAY_BIT = 0x20,
    TASK_SATURDAY_BIT = 0x40,
};

enum TaskTriggerType : int {
    TASK_TIME_TRIGGER_ONCE_TYPE = 0,
    TASK_TIME_TRIGGER_DAILY_TYPE = 1,
    TASK_TIME_TRIGGER_WEEKLY_TYPE = 2,
    TASK_TIME_TRIGGER_MONTHLYDATE_TYPE = 3,
};

// The fields of the TASK_TRIGGER record.
struct JobTrigger {
    int type = TASK_TIME_TRIGGER_ONCE_TYPE;
    QDate beginDate;
    QDate endDate; // invalid: no end date
    int startHour = 0;
    int startMinute = 0;
    quint32 minutesDuration = 0;
    quint32 minutesInterval = 0;
    quint32 flags = 0;
    quint16 daysInterval = 0;  // daily
    quint16 weeksInterval = 0; // weekly
    quint16 daysOfTheWeek = 0; // weekly: TASK_*DAY_BIT
    quint16 randomMinutesInterval = 0;
    bool operator==(const JobTrigger&) const = default;
};

struct ScheduledJob {
    QString name; // without ".job"
    QString application;
    QString parameters;
    QString workingDirectory;
    quint32 flags = 0;
    QString account;      // empty until account information is set
    QString passwordHash; // "sha256:<salt hex>:<hash hex>", empty for no password
    QList<JobTrigger> triggers;
};

class TaskSchedulerService {
public:
    virtual ~TaskSchedulerService() = default;
    // Each call returns an HRESULT (0 on success). newWorkItem fails with
    // HRESULT_FROM_WIN32(80) when a job of that name exists.
    virtual quint32 newWorkItem(const QString& name, ScheduledJob& job) = 0;
    virtual quint32 createTrigger(ScheduledJob& job, int& index) = 0;
    virtual quint32 setTrigger(ScheduledJob& job, int index, const JobTrigger& trigger) = 0;
    // Stores the account and a salted hash of the password (an empty password stores none).
    virtual quint32 setAccountInformation(ScheduledJob& job, const QString& account,
                                          const QString& password) = 0;
    // Writes the job file (IPersistFile::Save).
    virtual quint32 save(const ScheduledJob& job) = 0;
    virtual quint32 load(const QString& name, ScheduledJob& job) = 0;
    virtual quint32 remove(const QString& name) = 0;
    // Job names, sorted.
    virtual QStringList enumerate() = 0;
    // Whether a password matches the one stored with the job.
    virtual bool checkPassword(const ScheduledJob& job, const QString& password) = 0;
};

} // namespace svl::platform
