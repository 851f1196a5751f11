#include "ReportQueries.h"

#include "DBConnection.h"
#include "EventTypeCondition.h"
#include "ListModePeriod.h"
#include "SqlCondition.h"
#include "SqlScript.h"
#include "svlText.h"

#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>

namespace svl {

namespace {

SqlCondition typeConditions(const TWizReportTask& task)
{
    return TypesOffCondition(
        {task.Information, task.Warning, task.Error, task.AuditSuccess, task.Critical, task.AuditFail});
}

QDateTime readDateTime(const QVariant& v)
{
    if (v.isNull())
        return QDateTime();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    return tryIsoTextToDateTime(v.toString());
}

bool runQuery(QSqlDatabase db, const ReportStatement& st, QSqlQuery& q, QString* error)
{
    q = QSqlQuery(db);
    q.setForwardOnly(true);
    if (!prepareAndExec(q, st.sql, st.values)) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    return true;
}

} // namespace

QString SelectedEventTypesText(const TWizReportTask& task)
{
    QStringList words;
    if (task.Information)
        words << QStringLiteral("Information");
    if (task.Warning)
        words << QStringLiteral("Warning");
    if (task.Error)
        words << QStringLiteral("Error");
    if (task.Critical)
        words << QStringLiteral("Critical");
    if (task.AuditSuccess)
        words << QStringLiteral("Audit Success");
    if (task.AuditFail)
        words << QStringLiteral("Audit Failure");
    return words.join(QLatin1Char(','));
}

QStringList ReportEventLogNames(const QString& eventBooks)
{
    QString text = UnderscoresToSpaces(eventBooks);
    text.remove(QLatin1Char('"'));
    return text.split(QLatin1Char(','));
}

SqlCondition BuildReportEventsCondition(const TWizReportTask& task, const QDateTime& now,
                                        const SqlCondition& savedFilter)
{
    SqlCondition c(QStringLiteral("[LstID] = ?"), {task.LstID});
    QVariantList names;
    for (const QString& n : ReportEventLogNames(task.EventBooks))
        names << n;
    c &= SqlCondition::in(QStringLiteral("[EventLog]"), names);
    if (task.ListMode != 6)
        c &= SqlCondition(QStringLiteral("[DT] >= ?"),
                          {DateTimeToIsoText(ListModeStart(task.ListMode, now))});
    c &= typeConditions(task);
    if (task.ApplyFilters)
        c &= savedFilter;
    return c;
}

ReportStatement BuildReportEventsQuery(const TWizReportTask& task, const QDateTime& now,
                                       const SqlCondition& savedFilter)
{
    const SqlCondition c = BuildReportEventsCondition(task, now, savedFilter);
    const QString where = c.whereClause().trimmed();
    QString sql;
    if (!task.Consolidated) {
        sql = QStringLiteral("SELECT [EventLog],[Type],[DT],[Source],[Category],[EventID],[User],\r"
                             " [Computer],[Domain],[RecordNr],[Occurred],[Message]\r"
                             "FROM [svlEventLogs] %1")
                  .arg(where);
    } else {
        sql = QStringLiteral("SELECT [EventLog],[Type],Max(DT) as [DT],[Source],[Category],[EventID],[User],\r"
                             " [Computer],[Domain],Max(RecordNr),Sum(Occurred) as [Occurred] ,[Message]\r"
                             "FROM [svlEventLogs] %1\r"
                             "GROUP BY [EventLog],[Type],[Source],[Category],[EventID],\r"
                             " [User],[Computer],[Domain],[Message]")
                  .arg(where);
    }
    return {sql, c.values()};
}

ReportStatement BuildReportDiskQuery(const TWizReportTask& task)
{
    SqlCondition c;
    if (task.EventBooks.toLower().contains(QLatin1String("srvdiskinfo")))
        c = SqlCondition(QStringLiteral("[LstID] = ?"), {task.LstID}) && typeConditions(task);
    else
        c = SqlCondition(QStringLiteral("1 = 0")); // valid on both engines, unlike "WHERE 0"
    return {QStringLiteral("SELECT [Type], [Server], [Drive], [FreeSpace], [Size], [FileSystem], "
                           "[MarkedDirty], [Link], [Remarks] FROM [SrvDiskInfo] %1")
                .arg(c.whereClause().trimmed()),
            c.values()};
}

bool LoadReportData(QSqlDatabase db, const TWizReportTask& task, const QDateTime& now,
                    const SqlCondition& savedFilter, ReportData* data, QString* error)
{
    *data = ReportData();
    QMutexLocker lock(&DatabaseLock());
    QSqlQuery q;
    if (!runQuery(db, BuildReportEventsQuery(task, now, savedFilter), q, error))
        return false;
    while (q.next()) {
        ReportEventRow r;
        r.EventLog = q.value(0).toString();
        r.Type = q.value(1).toString();
        r.DT = readDateTime(q.value(2));
        r.Source = q.value(3).toString();
        r.Category = q.value(4).toString();
        r.EventID = q.value(5).toString();
        r.User = q.value(6).toString();
        r.Computer = q.value(7).toString();
        r.Domain = q.value(8).toString();
        r.RecordNr = RecordNumberFromStored(q.value(9));
        r.Occurred = q.value(10).toLongLong();
        r.Message = q.value(11).toString();
        data->events.append(std::move(r));
    }
    if (!runQuery(db, BuildReportDiskQuery(task), q, error))
        return false;
    while (q.next()) {
        ReportDiskRow d;
        d.Type = q.value(0).toString();
        d.Server = q.value(1).toString();
        d.Drive = q.value(2).toString();
        d.FreeSpace = q.value(3).toDouble();
        d.Size = q.value(4).toDouble();
        d.FileSystem = q.value(5).toString();
        d.MarkedDirty = q.value(6).toBool();
        d.Link = q.value(7).toString();
        d.Remarks = q.value(8).toString();
        data->disks.append(std::move(d));
    }
    return true;
}

} // namespace svl
