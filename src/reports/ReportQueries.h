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

#include <memory>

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

// What the events statement reads, counted for the progress of a report: its rows, or in the
// consolidated shape the occurrences they sum up.
ReportStatement BuildReportProgressQuery(const TWizReportTask& task, const QDateTime& now,
                                         const SqlCondition& savedFilter = {});

// The rows of the two statements, read a slice at a time on a connection of the source's own,
// opened on the thread that reads (the internal database through SQLite's own interface). The
// progress statement, when given, is run first to tell fractionRead(); countsOccurrences: its
// figure sums the rows' occurrence counts instead of counting rows.
class DatabaseReportRows : public ReportRowSource {
public:
    DatabaseReportRows(QString protocol, QString databaseString, ReportStatement events, ReportStatement disks,
                       ReportStatement progress = {}, bool countsOccurrences = false);
    ~DatabaseReportRows() override;
    bool nextEvents(QVector<ReportEventRow>& rows, int max, QString* error) override;
    bool nextDisks(QVector<ReportDiskRow>& rows, int max, QString* error) override;
    double fractionRead() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The rows of a definition (events, disks, progress) as a source.
std::unique_ptr<ReportRowSource> ReportRowsOf(const QString& protocol, const QString& databaseString,
                                              const TWizReportTask& task, const QDateTime& now,
                                              const SqlCondition& savedFilter);

// Reads every row of both statements into data (tests, small reports); false with *error.
bool LoadReportData(const QString& protocol, const QString& databaseString, const TWizReportTask& task,
                    const QDateTime& now, const SqlCondition& savedFilter, ReportData* data, QString* error);

} // namespace svl
