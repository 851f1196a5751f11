#pragma once
// The export of the current view: the rows the event list shows (events, or disk rows in disk
// mode) turned into a quick report in one of the four formats. The event view hands its rows over
// through CurrentViewSource, so this code needs no window.

#include "ReportData.h"
#include "Task.h"
#include "svlRecords.h"

#include <QString>
#include <QVector>

#include <functional>
#include <memory>

namespace svl {

class CurrentViewSource {
public:
    virtual ~CurrentViewSource() = default;
    // The name of the selected event book, the log name of the rows.
    virtual QString selectedEventLog() const = 0;
    // True when the list shows disk rows instead of events.
    virtual bool diskMode() const = 0;
    // The rows in list order: all of them, or only the selected ones.
    virtual QVector<TEventRec> eventRows(bool selectedOnly) const = 0;
    virtual QVector<TLDriveInfRec> diskRows(bool selectedOnly) const = 0;
    // Whether the view shows no row at all.
    virtual bool isEmpty() const { return diskMode() ? diskRows(false).isEmpty() : eventRows(false).isEmpty(); }
    // The rows of the view as a report source, taken now (on the view's thread) and read later on
    // a worker; texts cut to the export's widths. The default copies what eventRows() and
    // diskRows() give; a large view hands over its rows without copying them.
    virtual std::unique_ptr<ReportRowSource> reportRows(bool selectedOnly) const;
};

// A plain source over lists of rows and the indexes of the selected ones (tests, the command line).
class ListViewSource : public CurrentViewSource {
public:
    QString logName;
    bool disks = false;
    QVector<TEventRec> events;
    QVector<TLDriveInfRec> diskList;
    QVector<int> selected; // row indexes, in list order

    QString selectedEventLog() const override { return logName; }
    bool diskMode() const override { return disks; }
    QVector<TEventRec> eventRows(bool selectedOnly) const override;
    QVector<TLDriveInfRec> diskRows(bool selectedOnly) const override;
};

// The rows of the view as report data, texts cut to the widths of the export's columns.
ReportData CurrentViewReportData(const CurrentViewSource& view, bool selectedOnly);
// A row of the view as a report row of the log, texts cut to the widths of the export's columns.
ReportEventRow ExportEventRow(const TEventRec& row, const QString& logName);

// The texts of the quick report of the current view: "Current View", the log name, "Not Avail",
// "N/A".
ReportTexts CurrentViewTexts(const QString& logName);
// Writes the quick report of rows (any thread). Type 1 PDF, 2 HTML (with templatePath, as
// ReportTemplatePath gives it: empty for a refused template, which writes nothing), 3 TXT,
// 4 CSV; another type writes nothing. False when no file was written; the reason is logged
// ("Error on Quick Report. Reason: ...", a PDF failure by the PDF renderer) unless canceled.
bool WriteCurrentViewReport(ReportRowSource& rows, const QString& logName, int reportType,
                            const QString& fileName, const QString& templatePath,
                            const ReportControl& control = {}, QString* error = nullptr);

// The export as a task: the rows are taken when it is made, written on its worker.
class ExportViewTask : public Task {
    Q_OBJECT
public:
    ExportViewTask(const CurrentViewSource& view, bool selectedOnly, int reportType, QString fileName,
                   QString templatePath);
    ~ExportViewTask() override;
    const QString& fileName() const { return m_fileName; }

protected:
    bool run() override;

private:
    std::unique_ptr<ReportRowSource> m_rows;
    QString m_logName;
    int m_type;
    QString m_fileName;
    QString m_templatePath;
};

// Writes the quick report ("Current View", the log name, "Not Avail", "N/A"). Type 1 PDF, 2 HTML
// (with the template of that name, ReportTemplatePath in TemplatesFolder), 3 TXT, 4 CSV; another
// type writes nothing. False when no file was written; the reason is logged ("Error on Quick
// Report. Reason: ...", a PDF failure by the PDF renderer).
bool ExportCurrentView(const CurrentViewSource& view, bool selectedOnly, int reportType, const QString& fileName,
                       const QString& templateName);

// The unattended report switches "/htmlreport", "/csvreport" and "/txtreport" (any case): all rows
// of the current view into fileName; HTML uses the template DefaultHTMLTemplate. False for another
// switch or a failed export (a template outside the templates folder included).
bool RunReportSwitch(const CurrentViewSource& view, const QString& switchText, const QString& fileName);
// The same as a task on runner: done(written, reason) follows at its end, with the reason a report
// not written was not. False (and done is not called) when it does not start: another switch or a
// template outside the folder (the reason in *error).
bool StartReportSwitch(TaskRunner& runner, const CurrentViewSource& view, const QString& switchText,
                       const QString& fileName,
                       const std::function<void(bool written, const QString& reason)>& done,
                       QString* error = nullptr);
// The report type of a report switch, 0 for any other text.
int ReportSwitchType(const QString& switchText);
// The error entry of a quick report of the current view that was not written:
// "Error on Quick Report. Reason: " and the reason.
QString QuickReportErrorText(const QString& reason);

} // namespace svl
