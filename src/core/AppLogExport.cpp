/*
 * Turns a list of log entries into a CSV or HTML document, built wholly in memory and then written
 * in one go. Both formats take their cells from appLogCellText and their headings from
 * appLogColumnTitle, so they show the same columns in the same order; escaping, encoding and
 * layout are what differ. No state is held between calls.
 */
#include "AppLogExport.h"

#include "Ansi.h"
#include "AppLogStore.h"
#include "OleDate.h"
#include "TableExport.h"
#include "svlText.h"
#include "WholeFile.h"

#include <QStringList>

namespace svl {

QString appLogColumnTitle(int column)
{
    switch (column) {
    case AppLogColType: return QStringLiteral("Type");
    case AppLogColDateTime: return QStringLiteral("Date and Time");
    case AppLogColSource: return QStringLiteral("Source");
    case AppLogColMessage: return QStringLiteral("Message");
    default: return QString();
    }
}

QString localeDateTimeText(const QDateTime& time)
{
    return UserDateText(time.date()) + ' ' + time.time().toString(UserLongTimeFormat());
}

// The text comes back unescaped, because CSV and HTML need different escaping and each branch of
// appLogExportText applies its own. A column outside the enum gives an empty text.
QString appLogCellText(const TAppEventRec& e, int column)
{
    switch (column) {
    case AppLogColType: return AppLogLevelName(e.Level);
    case AppLogColDateTime: return localeDateTimeText(oleToDateTime(e.Time));
    case AppLogColSource: return e.Category;
    case AppLogColMessage: return TabsAndBreaksToBlanks(e.Message);
    default: return QString();
    }
}

QByteArray appLogExportText(int kind, const QVector<TAppEventRec>& entries)
{
    // Only 1 selects CSV; any other value goes on to the HTML below.
    if (kind == 1) {
        QStringList titles;
        for (int c = 0; c < AppLogColumnCount; ++c)
            titles << appLogColumnTitle(c);
        // The titles are joined without CsvField; none of them holds a ';', a quote or a line
        // break.
        QString text = titles.join(';') + QStringLiteral("\r\n");
        for (const auto& e : entries) {
            QStringList cells;
            for (int c = 0; c < AppLogColumnCount; ++c)
                cells << CsvField(appLogCellText(e, c));
            text += cells.join(';') + QStringLiteral("\r\n");
        }
        // The whole list is followed by one more line end.
        return toAnsi(text + QStringLiteral("\r\n"));
    }
    QString html = QStringLiteral(
        "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n"
        "<title>Application Log</title>\r\n<style>\r\n"
        "body { font-family: Tahoma, Verdana, sans-serif; font-size: 10pt; }\r\n"
        "table { border-collapse: collapse; }\r\n"
        "caption { font-weight: bold; font-size: 12pt; padding: 4px; }\r\n"
        "th { background: #3a5f8f; color: #ffffff; text-align: left; }\r\n"
        "th, td { border: 1px solid #a0a0a0; padding: 2px 6px; vertical-align: top; }\r\n"
        "tr.l0 td { background: #fff6d5; } tr.l1 td { background: #ffe0e0; }\r\n"
        "</style>\r\n</head>\r\n<body>\r\n<table>\r\n<caption>Application Log</caption>\r\n<tr>");
    for (int c = 0; c < AppLogColumnCount; ++c)
        html += "<th>" + appLogColumnTitle(c).toHtmlEscaped() + "</th>";
    html += QStringLiteral("</tr>\r\n");
    for (const auto& e : entries) {
        // The level number becomes the row's class: level 1 gives "l1", which the style sheet
        // colours. A level without a rule there keeps the plain background.
        html += QStringLiteral("<tr class=\"l%1\">").arg(int(e.Level));
        for (int c = 0; c < AppLogColumnCount; ++c)
            html += "<td>" + appLogCellText(e, c).toHtmlEscaped() + "</td>";
        html += QStringLiteral("</tr>\r\n");
    }
    html += QStringLiteral("</table>\r\n</body>\r\n</html>\r\n");
    // The encoding must match the charset declared in the head.
    return html.toUtf8();
}

bool writeAppLogExport(int kind, const QVector<TAppEventRec>& entries, const QString& fileName, QString* error)
{
    // Named as every export's failure is: the reason alone ("No space left on device") does not
    // say which file was refused.
    QString why;
    // The reason goes to a local first, so that the file name can be put with it and a null error
    // is allowed.
    if (platform::WriteWholeFile(fileName, appLogExportText(kind, entries), {}, &why))
        return true;
    if (error)
        *error = platform::CannotCreateFileText(fileName, why);
    return false;
}

} // namespace svl
