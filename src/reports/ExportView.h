#pragma once
// The export of the current view: the rows the event list shows (events, or disk rows in disk
// mode) turned into a quick report in one of the four formats. The event view hands its rows over
// through CurrentViewSource, so this code needs no window.

#include "ReportData.h"
#include "svlRecords.h"

#include <QString>
#include <QVector>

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
// The report type of a report switch, 0 for any other text.
int ReportSwitchType(const QString& switchText);

} // namespace svl
