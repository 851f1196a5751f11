#pragma once
// The report queries of a saved report definition: which events and which disk records of its
// server list it takes. Every value (list, log names, period start, type texts) is bound; the
// saved filters come in as a structured condition of the rows they let through.

#include "ReportData.h"
#include "ReportTask.h"
#include "SqlCondition.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QStringList>

namespace svl {

// A statement with '?' placeholders and its values in order.
struct ReportStatement {
    QString sql;
    QVariantList values;
};

// The header words of the definition's type flags, comma-joined: "Warning,Error,Critical".
QString SelectedEventTypesText(const TWizReportTask& task);
// The event-log names of a definition's EventBooks text: '_' back to blanks, double quotes
// removed, split at commas.
QStringList ReportEventLogNames(const QString& eventBooks);

// The conditions of the definition, in order: list, logs, period (at `now`), the type flags that
// are off, then savedFilter (the rows the saved filters let through; applied only when the
// definition applies filters, and empty until saved filters exist).
SqlCondition BuildReportEventsCondition(const TWizReportTask& task, const QDateTime& now,
                                        const SqlCondition& savedFilter = {});
ReportStatement BuildReportEventsQuery(const TWizReportTask& task, const QDateTime& now,
                                       const SqlCondition& savedFilter = {});
// The disk records of the list with the same type conditions when the definition names the
// pseudo-log "SrvDiskInfo"; otherwise a statement that selects nothing on either engine.
ReportStatement BuildReportDiskQuery(const TWizReportTask& task);

// Runs both statements on db and fills the report rows; false with *error on a database failure.
bool LoadReportData(QSqlDatabase db, const TWizReportTask& task, const QDateTime& now,
                    const SqlCondition& savedFilter, ReportData* data, QString* error);

} // namespace svl
