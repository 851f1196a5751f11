#include "ExportView.h"

#include "AppLog.h"
#include "OleDate.h"
#include "Options.h"
#include "Renderers.h"
#include "svlText.h"

#include <QDir>
#include <QFileInfo>

namespace svl {

namespace {

QString cut(const QString& s, int width)
{
    return s.size() > width ? s.left(width) : s;
}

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

ReportData CurrentViewReportData(const CurrentViewSource& view, bool selectedOnly)
{
    ReportData data;
    if (!view.diskMode()) {
        const QString log = cut(view.selectedEventLog(), 64);
        for (const TEventRec& e : view.eventRows(selectedOnly)) {
            ReportEventRow r;
            r.EventLog = log;
            r.Type = cut(e.Type, 20);
            r.DT = e.DT == 0 ? QDateTime() : oleToDateTime(e.DT);
            r.Source = cut(e.Source, 30);
            r.Category = cut(e.Category, 60);
            r.EventID = cut(e.EventID, 80);
            r.User = cut(e.User, 30);
            r.Computer = cut(e.Computer, 30);
            r.Domain = cut(e.Domain, 60);
            r.RecordNr = e.RecordNr;
            r.Occurred = e.Occurred;
            r.Message = cut(e.Message, 4000);
            data.events.append(std::move(r));
        }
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

bool ExportCurrentView(const CurrentViewSource& view, bool selectedOnly, int reportType, const QString& fileName,
                       const QString& templateName)
{
    const ReportData data = CurrentViewReportData(view, selectedOnly);
    const ReportTexts texts{QStringLiteral("Current View"), view.selectedEventLog(), QStringLiteral("Not Avail"),
                            QStringLiteral("N/A")};
    QString error;
    bool ok = false;
    switch (reportType) {
    case 1: return RenderReportPDF(data, texts, fileName, &error); // logs its own failure
    case 2: {
        const QString templatePath = ReportTemplatePath(options().TemplatesFolder, templateName, &error);
        ok = !templatePath.isEmpty() && RenderReportHTML(data, texts, fileName, templatePath, &error);
        break;
    }
    case 3: ok = RenderReportTXT(data, texts, fileName, &error); break;
    case 4: ok = RenderReportCSV(data, texts, fileName, &error); break;
    default: return false;
    }
    if (!ok)
        LogAppEvent(LevelError, QStringLiteral("Error on Quick Report. Reason: ") + error);
    return ok;
}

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

bool RunReportSwitch(const CurrentViewSource& view, const QString& switchText, const QString& fileName)
{
    const int type = ReportSwitchType(switchText);
    if (type == 0)
        return false;
    return ExportCurrentView(view, false, type, fileName, options().DefaultHTMLTemplate);
}

} // namespace svl
