// The task scheduler: jobs kept as files in the state folder.

#include "SimInternal.h"
#include "WholeFile.h"

#include <QRegularExpression>

namespace svl::platform::sim {

namespace {

// Keeps each scheduled job as a JSON file in the tasks folder and answers with HRESULT codes.
// Creating a job, adding or setting triggers and setting the account change only the ScheduledJob
// the caller holds; nothing reaches the disk until save. Each of these steps and save itself first
// asks schedulerFault, which can make the step fail before it has changed anything. Since load
// rebuilds a job from the file alone, save and load must agree on every key and number type.
class SimScheduler : public TaskSchedulerService {
public:
    explicit SimScheduler(Impl* d) : d(d) {}
    quint32 newWorkItem(const QString& name, ScheduledJob& job) override
    {
        if (quint32 f = d->schedulerFault("NewWorkItem"))
            return f;
        // The name becomes a file name, in which Windows forbids these characters; a slash or
        // backslash would also point into another folder.
        if (name.isEmpty() || name.contains(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|]"))))
            return E_INVALIDARG_CODE;
        if (QFileInfo::exists(d->jobFile(name)))
            return hresultFromWin32(ERROR_FILE_EXISTS_CODE);
        // Starts from a blank job, so nothing of an object the caller used before is carried over.
        job = ScheduledJob{};
        job.name = name;
        return 0;
    }
    quint32 createTrigger(ScheduledJob& job, int& index) override
    {
        if (quint32 f = d->schedulerFault("CreateTrigger"))
            return f;
        JobTrigger t;
        // The day is taken in local time from the layer's own clock: 23:30 UTC on the 1st is
        // already the 2nd at two hours ahead. A new trigger thus has the valid start date that
        // setTrigger insists on.
        t.beginDate = nowUtc().toLocalTime().date();
        job.triggers.append(t);
        index = int(job.triggers.size()) - 1;
        return 0;
    }
    quint32 setTrigger(ScheduledJob& job, int index, const JobTrigger& trigger) override
    {
        if (quint32 f = d->schedulerFault("SetTrigger"))
            return f;
        // Hours run from 0 to 23 and minutes from 0 to 59, so 24:00 is refused. The end date is
        // not tested, because an invalid one stands for no end.
        if (index < 0 || index >= job.triggers.size() || trigger.startHour < 0 || trigger.startHour > 23 ||
            trigger.startMinute < 0 || trigger.startMinute > 59 || !trigger.beginDate.isValid())
            return E_INVALIDARG_CODE;
        job.triggers[index] = trigger;
        return 0;
    }
    quint32 setAccountInformation(ScheduledJob& job, const QString& account, const QString& password) override
    {
        if (quint32 f = d->schedulerFault("SetAccountInformation"))
            return f;
        job.account = account;
        // Only a hash is kept. No password is stored as an empty text, which checkPassword treats
        // as a case of its own.
        job.passwordHash = password.isEmpty() ? QString() : hashJobPassword(password);
        return 0;
    }
    quint32 save(const ScheduledJob& job) override
    {
        if (quint32 f = d->schedulerFault("Save"))
            return f;
        // A missing end date is written as an empty text, which load reads back as an invalid
        // date. The 32-bit unsigned fields go through double, which holds each of their values
        // exactly, up to 4294967295.
        QJsonArray triggers;
        for (const JobTrigger& t : job.triggers)
            triggers.append(
                QJsonObject{{"type", t.type},
                            {"beginDate", t.beginDate.toString(Qt::ISODate)},
                            {"endDate", t.endDate.isValid() ? t.endDate.toString(Qt::ISODate) : QString()},
                            {"startHour", t.startHour},
                            {"startMinute", t.startMinute},
                            {"minutesDuration", double(t.minutesDuration)},
                            {"minutesInterval", double(t.minutesInterval)},
                            {"flags", double(t.flags)},
                            {"daysInterval", t.daysInterval},
                            {"weeksInterval", t.weeksInterval},
                            {"daysOfTheWeek", t.daysOfTheWeek},
                            {"randomMinutesInterval", t.randomMinutesInterval}});
        const QJsonObject o{{"application", job.application},
                            {"parameters", job.parameters},
                            {"workingDirectory", job.workingDirectory},
                            {"flags", double(job.flags)},
                            {"account", job.account},
                            {"passwordHash", job.passwordHash},
                            {"triggers", triggers}};
        WholeFileWriter f(d->jobFile(job.name));
        if (!f.open())
            return hresultFromWin32(ERROR_ACCESS_DENIED_CODE);
        // A job file the disk refused keeps the job as it was; Windows says so with this code.
        f.write(QJsonDocument(o).toJson());
        // The job counts as saved only once commit succeeds, so its result is the one returned.
        return f.commit() ? 0 : hresultFromWin32(ERROR_DISK_FULL_CODE);
    }
    quint32 load(const QString& name, ScheduledJob& job) override
    {
        QFile f(d->jobFile(name));
        // Whatever keeps the file from opening, the caller is told that it was not found.
        if (!f.open(QIODevice::ReadOnly))
            return hresultFromWin32(ERROR_FILE_NOT_FOUND_CODE);
        const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
        job = ScheduledJob{};
        // The name is not stored in the file, so it comes from the caller.
        job.name = name;
        job.application = o.value("application").toString();
        job.parameters = o.value("parameters").toString();
        job.workingDirectory = o.value("workingDirectory").toString();
        // Read as double because toInt falls back to 0 for values above 2147483647, which would
        // lose flags that use the top bit.
        job.flags = quint32(o.value("flags").toDouble());
        job.account = o.value("account").toString();
        job.passwordHash = o.value("passwordHash").toString();
        for (const auto& tv : o.value("triggers").toArray()) {
            const QJsonObject t = tv.toObject();
            JobTrigger jt;
            jt.type = t.value("type").toInt();
            jt.beginDate = QDate::fromString(t.value("beginDate").toString(), Qt::ISODate);
            jt.endDate = QDate::fromString(t.value("endDate").toString(), Qt::ISODate);
            jt.startHour = t.value("startHour").toInt();
            jt.startMinute = t.value("startMinute").toInt();
            jt.minutesDuration = quint32(t.value("minutesDuration").toDouble());
            jt.minutesInterval = quint32(t.value("minutesInterval").toDouble());
            jt.flags = quint32(t.value("flags").toDouble());
            jt.daysInterval = quint16(t.value("daysInterval").toInt());
            jt.weeksInterval = quint16(t.value("weeksInterval").toInt());
            jt.daysOfTheWeek = quint16(t.value("daysOfTheWeek").toInt());
            jt.randomMinutesInterval = quint16(t.value("randomMinutesInterval").toInt());
            job.triggers.append(jt);
        }
        return 0;
    }
    quint32 remove(const QString& name) override
    {
        return QFile::remove(d->jobFile(name)) ? 0 : hresultFromWin32(ERROR_FILE_NOT_FOUND_CODE);
    }
    QStringList enumerate() override
    {
        QStringList names;
        // Sorted by name, with the four characters of the extension cut off: backup.job gives
        // backup, the form that load and remove take.
        for (const QString& f :
             QDir(d->tasksFolder()).entryList({QStringLiteral("*.job")}, QDir::Files, QDir::Name))
            names.append(f.chopped(4));
        return names;
    }
    bool checkPassword(const ScheduledJob& job, const QString& password) override
    {
        // The stored form is sha256, the salt in hex and the digest in hex, separated by colons.
        // Anything else is refused, except that an empty hash accepts an empty password.
        const QStringList parts = job.passwordHash.split(QLatin1Char(':'));
        if (parts.size() != 3 || parts[0] != QLatin1String("sha256"))
            return password.isEmpty() && job.passwordHash.isEmpty();
        // The salt bytes come before the UTF-8 password, and the digest is compared as lower-case
        // hex. hashJobPassword has to build its text the same way, or no stored password would
        // match.
        const QByteArray h = QCryptographicHash::hash(
            QByteArray::fromHex(parts[1].toLatin1()) + password.toUtf8(), QCryptographicHash::Sha256);
        return QString::fromLatin1(h.toHex()) == parts[2];
    }
    Impl* d;
};

} // namespace

TaskSchedulerService* newSimScheduler(Impl* d)
{
    return new SimScheduler(d);
}

} // namespace svl::platform::sim
