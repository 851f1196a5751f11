// The HTML report: a template from the templates folder filled by the template engine, which
// writes each row's block to the file as soon as the row is complete. Event texts come from
// remote computers, so every value is HTML-escaped before it reaches the engine.

#include "Renderers.h"

#include "AppContext.h"
#include "AppLog.h"
#include "ReportOutput.h"
#include "TemplatePower.h"
#include "svlText.h"

#include <QFile>

namespace svl {

namespace {

// As QString::toHtmlEscaped, without copying a text that needs no escape (most of them).
QString esc(const QString& s)
{
    const QChar* p = s.constData();
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = p[i].unicode();
        if (c == '<' || c == '>' || c == '&' || c == '"')
            break;
        ++i;
    }
    if (i == n)
        return s;
    QString out;
    out.reserve(n + 16);
    qsizetype from = 0;
    for (; i < n; ++i) {
        const char16_t c = p[i].unicode();
        const char* entity = c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : c == '"' ? "&quot;" : nullptr;
        if (!entity)
            continue;
        out.append(p + from, i - from);
        out.append(QLatin1StringView(entity));
        from = i + 1;
    }
    out.append(p + from, n - from);
    return out;
}

void assignEvent(TTemplatePower& tp, const ReportEventRow& r, int uniqueId)
{
    tp.AssignVar(QStringLiteral("log"), esc(r.EventLog));
    tp.AssignVar(QStringLiteral("type"), esc(r.Type));
    tp.AssignVar(QStringLiteral("time"), esc(ReportFieldText(r.DT)));
    tp.AssignVar(QStringLiteral("source"), esc(r.Source));
    tp.AssignVar(QStringLiteral("category"), esc(r.Category));
    tp.AssignVar(QStringLiteral("event"), esc(r.EventID));
    tp.AssignVar(QStringLiteral("user"), esc(r.User));
    tp.AssignVar(QStringLiteral("host"), esc(r.Computer));
    tp.AssignVar(QStringLiteral("domain"), esc(r.Domain));
    tp.AssignVar(QStringLiteral("recordnr"), QString::number(r.RecordNr));
    tp.AssignVar(QStringLiteral("occurred"), QString::number(r.Occurred));
    tp.AssignVar(QStringLiteral("description"), esc(r.Message));
    tp.AssignVar(QStringLiteral("uniqueid"), QString::number(uniqueId));
    tp.AssignVar(QStringLiteral("eventcolor"), ReportEventColor(r.Type, false));
}

void assignDisk(TTemplatePower& tp, const ReportDiskRow& d, int uniqueId)
{
    tp.AssignVar(QStringLiteral("ditype"), esc(d.Type));
    tp.AssignVar(QStringLiteral("diserver"), esc(d.Server));
    tp.AssignVar(QStringLiteral("didrive"), esc(d.Drive));
    tp.AssignVar(QStringLiteral("difree"), esc(ReportGigabytesText(d.FreeSpace)));
    tp.AssignVar(QStringLiteral("disize"), esc(ReportGigabytesText(d.Size)));
    tp.AssignVar(QStringLiteral("difs"), esc(d.FileSystem));
    tp.AssignVar(QStringLiteral("didirty"), ReportFieldText(d.MarkedDirty));
    tp.AssignVar(QStringLiteral("dilink"), esc(d.Link));
    tp.AssignVar(QStringLiteral("diremarks"), esc(d.Remarks));
    tp.AssignVar(QStringLiteral("uniqueid"), QString::number(uniqueId));
    tp.AssignVar(QStringLiteral("eventcolor"), ReportEventColor(d.Type, true));
}

} // namespace

bool RenderReportHTML(ReportRowSource& rows, const ReportTexts& texts, const QString& fileName,
                      const QString& templatePath, QString* error, const ReportControl& control)
{
    LogAppEvent(LevelInformation, QStringLiteral("Advanced Report - Exporting to HTM file ..."));
    QFile templateFile(templatePath);
    if (!templateFile.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot open file \"%1\". %2").arg(templatePath, templateFile.errorString());
        return false;
    }
    templateFile.close();

    TTemplatePower tp;
    QString text = LoadTextFile(templatePath);
    if (text.endsWith(QLatin1String("\r\n")))
        text.chop(2);
    tp.TemplateLines = text.split(QStringLiteral("\r\n"));
    ReportOutput out(fileName);
    if (!out.open(error))
        return false;
    try {
        tp.PrepareTemplate();
        tp.AssignGlobalVar(QStringLiteral("report_title"), esc(QStringLiteral("Sarnivel - ") + texts.title));
        tp.AssignGlobalVar(QStringLiteral("selected_eventlogs"), esc(texts.eventLogs));
        tp.AssignGlobalVar(QStringLiteral("selected_eventtypes"), esc(texts.eventTypes));
        tp.AssignGlobalVar(QStringLiteral("selected_eventfilter"), esc(texts.period));
        tp.AssignGlobalVar(QStringLiteral("created_datetime"), UserDateTimeText(ctx().now()));
        // From here on the engine writes each row as soon as the next one is opened.
        tp.StreamTo([&out](const QString& piece) { out.write(piece); });

        const bool secEvents = tp.BlockDefined(QStringLiteral("sec_event_record"));
        const bool secDisks = tp.BlockDefined(QStringLiteral("sec_di_record"));
        // A template may put the disk rows inside a block of their own (the disk section's
        // heading and table head): it is made once, with the first disk row, so a report without
        // disk rows shows none of it.
        bool diskSectionPending = tp.BlockDefined(QStringLiteral("disk_capacity"));
        int rowNr = 1;
        QString previousLog;
        bool first = true;
        // With a second block, every other row goes into it, right after the row before.
        bool pendingSecond = false;
        bool pendingDiskSecond = false;
        auto writeEvent = [&](const ReportEventRow& r, const QString& block, int id) {
            if (first || r.EventLog != previousLog) {
                first = false;
                previousLog = r.EventLog;
                tp.OpenBlockInstance(QStringLiteral("event_log_book"));
                tp.AssignVar(QStringLiteral("event_log"), esc(r.EventLog));
            }
            tp.OpenBlockInstance(block);
            assignEvent(tp, r, id);
        };
        const bool read = ForEachReportRow(
            rows, control, error,
            [&](const ReportEventRow& r) {
                if (pendingSecond && r.EventLog == previousLog) {
                    writeEvent(r, QStringLiteral("sec_event_record"), rowNr + 1);
                    rowNr += 2;
                    pendingSecond = false;
                    return;
                }
                // A row of another log starts its own group with a first row: a second row
                // belongs to the record before it, which templates nest it in, so it would stand
                // under the previous log's heading.
                if (pendingSecond) {
                    rowNr += 1;
                    pendingSecond = false;
                }
                writeEvent(r, QStringLiteral("event_record"), rowNr);
                if (secEvents)
                    pendingSecond = true;
                else
                    rowNr += 1;
            },
            [&] {
                // An odd last event row has no second row.
                if (pendingSecond) {
                    rowNr += 1;
                    pendingSecond = false;
                }
            },
            [&](const ReportDiskRow& d) {
                if (pendingDiskSecond) {
                    tp.OpenBlockInstance(QStringLiteral("sec_di_record"));
                    assignDisk(tp, d, rowNr + 1);
                    rowNr += 2;
                    pendingDiskSecond = false;
                    return;
                }
                if (diskSectionPending) {
                    tp.OpenBlockInstance(QStringLiteral("disk_capacity"));
                    diskSectionPending = false;
                }
                tp.OpenBlockInstance(QStringLiteral("disk_info"));
                tp.OpenBlockInstance(QStringLiteral("di_record"));
                assignDisk(tp, d, rowNr);
                if (secDisks)
                    pendingDiskSecond = true;
                else
                    rowNr += 1;
            });
        if (!read)
            return false;
        tp.Finish();
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromStdString(e.what());
        return false;
    }
    if (!out.commit(error))
        return false;
    LogAppEvent(LevelInformation, QStringLiteral("Advanced Report - Export to HTM completed."));
    return true;
}

bool RenderReportHTML(const ReportData& data, const ReportTexts& texts, const QString& fileName,
                      const QString& templatePath, QString* error)
{
    ReportDataRows rows(&data);
    return RenderReportHTML(rows, texts, fileName, templatePath, error);
}

} // namespace svl
