#pragma once
// The rows a report is made of, whatever they come from: the report queries of a saved report
// definition or the rows the event list shows. Every renderer reads this one type, so a date, a
// number or a flag looks the same in a report whichever database engine or view gave it.

#include "WallClock.h"

#include <QDateTime>
#include <QString>
#include <QVector>

#include <functional>

namespace svl {

// One event row: the twelve report columns in their report order.
struct ReportEventRow {
    QString EventLog;
    QString Type;
    qint64 DT = kNoWallTime; // wall-clock seconds (WallClock.h); kNoWallTime when the row had none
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

// Where a renderer reads a report's rows: the event rows, then the disk rows, each a slice at a
// time, so that a report of any size never holds its rows. A source is read on one thread (the
// report's worker); it may be made on another.
class ReportRowSource {
public:
    virtual ~ReportRowSource() = default;
    // The next event rows, at most max of them (rows is emptied first); when none are left, rows
    // stays empty. False with *error when the rows cannot be read.
    virtual bool nextEvents(QVector<ReportEventRow>& rows, int max, QString* error) = 0;
    // The same for the disk rows, which follow the event rows.
    virtual bool nextDisks(QVector<ReportDiskRow>& rows, int max, QString* error) = 0;
    // The share of all rows read so far, 0 to 1; 0 while unknown.
    virtual double fractionRead() const { return 0; }
};

// The rows of a ReportData: the data is kept (moved in) or referenced (it must then outlive the
// source).
class ReportDataRows : public ReportRowSource {
public:
    explicit ReportDataRows(ReportData data);
    explicit ReportDataRows(const ReportData* data);
    bool nextEvents(QVector<ReportEventRow>& rows, int max, QString* error) override;
    bool nextDisks(QVector<ReportDiskRow>& rows, int max, QString* error) override;
    double fractionRead() const override;

private:
    ReportData m_own;
    const ReportData* m_data;
    qsizetype m_event = 0;
    qsizetype m_disk = 0;
};

// What the caller of a renderer may ask of it while it writes: stop (the renderer then fails with
// ReportCanceledText() and leaves no file), and the share written so far.
struct ReportControl {
    std::function<bool()> canceled;
    std::function<void(double percent)> progress;
};
QString ReportCanceledText();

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

// A date-time column's text: ReportDateTimeText of a wall-clock time, empty for none.
QString ReportFieldText(qint64 wallTime);
// A flag column's text, as a dataset writes a boolean: "True" / "False".
QString ReportFieldText(bool value);

// "%0.2n GB": two decimals, thousands grouped with the user's separators, then " GB".
QString ReportGigabytesText(double value);

// The colour name of a row in the HTML report by its type; disk rows have no "darkorange".
QString ReportEventColor(const QString& type, bool diskRow);

} // namespace svl
