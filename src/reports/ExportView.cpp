/*
 * Turns the rows of the current view into a report file. The rows are taken from the view first
 * and held as a ReportRowSource; WriteCurrentViewReport then picks the renderer by type and
 * settles logging and the reason text. The direct export and the task that runs on a worker both
 * go through it. The report switches resolve type and template beforehand, so a refused template
 * does not start an export.
 */
#include "ExportView.h"

#include "AppLog.h"
#include "ReportOutput.h"
#include "Options.h"
#include "Renderers.h"
#include "svlText.h"

#include <QDir>
#include <cmath>
#include <QFileInfo>

namespace svl {

namespace {

// Widths count UTF-16 units: with width 64 a name of 70 keeps its first 64, and one of 64 passes
// unchanged.
QString cut(const QString& s, int width)
{
    return s.size() > width ? s.left(width) : s;
}

// Keeps the order of selected and skips indexes outside the list, so a stale selection cannot read
// past the end: with 3 rows, {2, 5, 0} gives rows 2 and 0. An index listed twice gives its row
// twice.
template <typename T>
QVector<T> pick(const QVector<T>& rows, const QVector<int>& selected, bool selectedOnly)
{
    if (!selectedOnly)
        return rows;
    QVector<T> out;
    for (int i : selected)
        if (i >= 0 && i < rows.size())
            out.append(rows.at(i));
    return out;
}

} // namespace

QVector<TEventRec> ListViewSource::eventRows(bool selectedOnly) const
{
    return pick(events, selected, selectedOnly);
}

QVector<TLDriveInfRec> ListViewSource::diskRows(bool selectedOnly) const
{
    return pick(diskList, selected, selectedOnly);
}

ReportEventRow ExportEventRow(const TEventRec& e, const QString& logName)
{
    ReportEventRow r;
    r.EventLog = cut(logName, 64);
    r.Type = cut(e.Type, 20);
    // DT counts days, with 25569 at 1970-01-01, and becomes seconds from there: 25570.5 gives 1.5
    // * 86400 = 129600. It is rounded because a fraction of a day is rarely exact in binary, and
    // truncating could lose a second. A DT of 0 means no time; converted, it would come out as
    // -2209161600.
    r.DT = e.DT == 0 ? kNoWallTime : qint64(std::llround((e.DT - 25569.0) * 86400.0));
    r.Source = cut(e.Source, 30);
    r.Category = cut(e.Category, 60);
    r.EventID = cut(e.EventID, 80);
    r.User = cut(e.User, 30);
    r.Computer = cut(e.Computer, 30);
    r.Domain = cut(e.Domain, 60);
    r.RecordNr = e.RecordNr;
    r.Occurred = e.Occurred;
    r.Message = cut(e.Message, 4000);
    return r;
}

std::unique_ptr<ReportRowSource> CurrentViewSource::reportRows(bool selectedOnly) const
{
    return std::make_unique<ReportDataRows>(CurrentViewReportData(*this, selectedOnly));
}

ReportData CurrentViewReportData(const CurrentViewSource& view, bool selectedOnly)
{
    ReportData data;
    // The view's mode decides which of the two lists is filled; the other stays empty.
    if (!view.diskMode()) {
        const QString log = view.selectedEventLog();
        for (const TEventRec& e : view.eventRows(selectedOnly))
            data.events.append(ExportEventRow(e, log));
    } else {
        for (const TLDriveInfRec& d : view.diskRows(selectedOnly)) {
            ReportDiskRow r;
            r.Type = cut(d.Type, 20);
            r.Server = cut(d.Server, 64);
            r.Drive = cut(d.Drive, 10);
            r.FreeSpace = d.FreeSpace;
            r.Size = d.Size;
            r.FileSystem = cut(d.FileSystem, 30);
            r.MarkedDirty = d.MarkedDirty != 0;
            r.Link = cut(d.Link, 256);
            r.Remarks = cut(d.Remarks, 2000);
            data.disks.append(std::move(r));
        }
    }
    return data;
}

ReportTexts CurrentViewTexts(const QString& logName)
{
    // The values fill ReportTexts by position, so their order must follow its fields.
    return {QStringLiteral("Current View"), logName, QStringLiteral("Not Avail"), QStringLiteral("N/A")};
}

bool WriteCurrentViewReport(ReportRowSource& rows, const QString& logName, int reportType,
                            const QString& fileName, const QString& templatePath,
                            const ReportControl& control, QString* why)
{
    const ReportTexts texts = CurrentViewTexts(logName);
    QString error;
    bool ok = false;
    switch (reportType) {
    case 1:
        ok = RenderReportPDF(rows, texts, fileName, &error, control); // logs its own failure
        if (why)
            *why = error;
        // Leaves before the logging below, which would enter a PDF failure twice.
        return ok;
    case 2:
        // The path comes from ReportTemplatePath; empty when the template was refused.
        if (templatePath.isEmpty())
            error = QStringLiteral("No HTML template from the templates folder.");
        else
            ok = RenderReportHTML(rows, texts, fileName, templatePath, &error, control);
        break;
    case 3: ok = RenderReportTXT(rows, texts, fileName, &error, control); break;
    case 4: ok = RenderReportCSV(rows, texts, fileName, &error, control); break;
    default:
        // Returns without a log entry; type 5 gives "Unknown report type 5".
        if (why)
            *why = QStringLiteral("Unknown report type %1").arg(reportType);
        return false;
    }
    // A cancel is recognised by its text, so a renderer has to return exactly ReportCanceledText()
    // for it to stay out of the log.
    if (!ok && error != ReportCanceledText())
        LogReportFailure(QuickReportErrorText(error));
    if (why)
        *why = error;
    return ok;
}

bool ExportCurrentView(const CurrentViewSource& view, bool selectedOnly, int reportType, const QString& fileName,
                       const QString& templatePath)
{
    const std::unique_ptr<ReportRowSource> rows = view.reportRows(selectedOnly);
    return WriteCurrentViewReport(*rows, view.selectedEventLog(), reportType, fileName, templatePath);
}

// The view is used during construction and no reference to it is stored here; run() works from
// m_rows and the copied texts.
ExportViewTask::ExportViewTask(const CurrentViewSource& view, bool selectedOnly, int reportType, QString fileName,
                               QString templatePath)
    : Task(QStringLiteral("Exporting the current view")),
      m_rows(view.reportRows(selectedOnly)),
      m_logName(view.selectedEventLog()),
      m_type(reportType),
      m_fileName(std::move(fileName)),
      m_templatePath(std::move(templatePath))
{
}

ExportViewTask::~ExportViewTask() = default;

bool ExportViewTask::run()
{
    ReportControl control;
    control.canceled = [this] { return isCanceled(); };
    control.progress = [this](double percent) { setProgress(percent); };
    QString error;
    const bool written =
        WriteCurrentViewReport(*m_rows, m_logName, m_type, m_fileName, m_templatePath, control, &error);
    // StartReportSwitch hands this text to its done callback.
    if (!written)
        setErrorText(error);
    return written;
}

// The whole text must match, in any case: "/HtmlReport" gives 2. No switch yields 1, so a PDF
// cannot be asked for this way.
int ReportSwitchType(const QString& switchText)
{
    const QString s = switchText.toLower();
    if (s == QLatin1String("/htmlreport"))
        return 2;
    if (s == QLatin1String("/txtreport"))
        return 3;
    if (s == QLatin1String("/csvreport"))
        return 4;
    return 0;
}

namespace {

// The report type of a switch and its template path (ReportTemplatePath); false (logged, the reason
// in *error) for a template that is refused.
bool reportSwitchTarget(const QString& switchText, int* type, QString* templatePath, QString* error = nullptr)
{
    *type = ReportSwitchType(switchText);
    if (*type == 0) {
        if (error)
            *error = QStringLiteral("\"%1\" makes no report.").arg(switchText);
        return false;
    }
    if (*type == 2) {
        const TOptions& opt = options();
        QString refused;
        *templatePath = ReportTemplatePath(opt.TemplatesFolder, opt.DefaultHTMLTemplate, &refused);
        if (templatePath->isEmpty()) {
            // Logged here because the export, which logs its own failures, does not start.
            LogReportFailure(QuickReportErrorText(refused));
            if (error)
                *error = refused;
            return false;
        }
    }
    return true;
}

} // namespace

QString QuickReportErrorText(const QString& reason)
{
    return QStringLiteral("Error on Quick Report. Reason: ") + reason;
}

bool RunReportSwitch(const CurrentViewSource& view, const QString& switchText, const QString& fileName)
{
    int type = 0;
    QString templatePath;
    if (!reportSwitchTarget(switchText, &type, &templatePath))
        return false;
    return ExportCurrentView(view, false, type, fileName, templatePath);
}

bool StartReportSwitch(TaskRunner& runner, const CurrentViewSource& view, const QString& switchText,
                       const QString& fileName,
                       const std::function<void(bool written, const QString& reason)>& done, QString* error)
{
    int type = 0;
    QString templatePath;
    if (!reportSwitchTarget(switchText, &type, &templatePath, error))
        return false;
    Task* t = runner.start(std::make_unique<ExportViewTask>(view, false, type, fileName, templatePath));
    // The task is both sender and context, so the connection goes with it and the captured pointer
    // is valid when the callback runs. done is copied, so the caller's function need not outlive
    // this call.
    QObject::connect(t, &Task::ended, t, [done, t](bool ok) {
        if (done)
            done(ok, ok ? QString() : t->errorText());
    });
    return true;
}

} // namespace svl
