#pragma once
// The rows a report is made of, whatever they come from: the report queries of a saved report
// definition or the rows the event list shows. Every renderer reads this one type, so a date, a
// number or a flag looks the same in a report whichever database engine or view gave it.

#include <QDateTime>
#include <QString>
#include <QVector>

namespace svl {

// One event row: the twelve report columns in their report order.
struct ReportEventRow {
    QString EventLog;
    QString Type;
    QDateTime DT;       // local time; invalid when the row had none
    QString Source;
    QString Category;
    QString EventID;
    QString User;
    QString Computer;
    QString Domain;
    quint32 RecordNr = 0;
    qint64 Occurred = 0;
    QString Message;
};

// One disk row: the nine disk columns in their report order.
struct ReportDiskRow {
    QString Type;
    QString Server;
    QString Drive;
    double FreeSpace = 0; // GB
    double Size = 0;      // GB
    QString FileSystem;
    bool MarkedDirty = false;
    QString Link;
    QString Remarks;
};

struct ReportData {
    QVector<ReportEventRow> events;
    QVector<ReportDiskRow> disks;
};

// The texts of a report's header: title, the selected event logs, the selected event types and
// the period.
struct ReportTexts {
    QString title;
    QString eventLogs;
    QString eventTypes;
    QString period;
};

// The explicit forms of dates and times in report texts (no locale time-zone names, the same on
// every machine): "2024-05-10" and "2024-05-10 15:30:00"; at exactly midnight the time is left
// out, as the date-time texts of the program always have.
QString ReportDateText(const QDate& date);
QString ReportDateTimeText(const QDateTime& time);

// A date-time column's text: ReportDateTimeText, empty for an invalid value.
QString ReportFieldText(const QDateTime& time);
// A flag column's text, as a dataset writes a boolean: "True" / "False".
QString ReportFieldText(bool value);

// "%0.2n GB": two decimals, thousands grouped with the user's separators, then " GB".
QString ReportGigabytesText(double value);

// The colour name of a row in the HTML report by its type; disk rows have no "darkorange".
QString ReportEventColor(const QString& type, bool diskRow);

} // namespace svl
