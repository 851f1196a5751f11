/*
 * Builds export texts in memory; nothing here writes a file. CSV lines pass each cell through
 * CsvField to AppendCsvField, which first scans the value for special characters and copies it
 * unchanged if there are none. The HTML page is put together in one string, with caption, titles
 * and cells escaped on the way in.
 */
#include "TableExport.h"

namespace svl {

void AppendCsvField(QString& out, QStringView value, CsvTabs tabs)
{
    // The characters that matter all lie below 64: one bit each, gathered in one pass.
    constexpr quint64 kQuote = 1ull << '"';
    // The separator forces quotes but is itself copied as it is, so it belongs to this mask and
    // not to the changed characters.
    constexpr quint64 kQuoted = (1ull << ';') | kQuote;
    const quint64 blanked = (1ull << '\r') | (1ull << '\n') | (tabs == CsvTabs::ToBlanks ? 1ull << '\t' : 0);
    const quint64 changed = blanked | kQuote;
    const QChar* p = value.data();
    const qsizetype n = value.size();
    quint64 seen = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i].unicode();
        // Shifting a 64-bit value by 64 or more is undefined, so higher characters are left out;
        // none of them matters here.
        if (c < 64)
            seen |= 1ull << c;
    }
    if (!(seen & (changed | kQuoted))) {
        out.append(value);
        return;
    }
    const bool quote = seen & kQuoted;
    if (quote)
        out.append(QLatin1Char('"'));
    // The runs between the characters that change go out whole; line breaks (and tabs when asked)
    // become blanks, double quotes are doubled.
    qsizetype run = 0;
    // A value whose only special character is ';' skips this loop, and the append after it copies
    // the value whole.
    for (qsizetype i = 0; i < n && (seen & changed); ++i) {
        const char16_t c = p[i].unicode();
        if (c >= 64 || !((changed >> c) & 1))
            continue;
        out.append(QStringView(p + run, i - run));
        // For a"b;c the run a goes out, then two quotes, and the tail b;c follows after the loop:
        // "a""b;c" with the enclosing quotes. A CR LF pair becomes two blanks.
        out.append(c == '"' ? QLatin1StringView("\"\"") : QLatin1StringView(" "));
        run = i + 1;
    }
    out.append(QStringView(p + run, n - run));
    if (quote)
        out.append(QLatin1Char('"'));
}

QString CsvField(const QString& value, CsvTabs tabs)
{
    QString out;
    AppendCsvField(out, value, tabs);
    return out;
}

QString TableCsvText(const QStringList& titles, const QVector<QStringList>& rows)
{
    // An empty list still gives a line, holding just CR LF. Tabs in the cells stay.
    auto line = [](const QStringList& cells) {
        QStringList fields;
        fields.reserve(cells.size());
        for (const QString& c : cells)
            fields << CsvField(c);
        return fields.join(QLatin1Char(';')) + QStringLiteral("\r\n");
    };
    QString text = line(titles);
    for (const QStringList& r : rows)
        text += line(r);
    return text;
}

QString TableHtmlText(const QString& caption, const QStringList& titles, const QVector<QStringList>& rows)
{
    // The page declares utf-8, so the returned text must be encoded that way when it is written
    // out.
    QString html = QStringLiteral(
        "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n<title>");
    html += caption.toHtmlEscaped();
    html += QStringLiteral(
        "</title>\r\n<style>\r\n"
        "body { font-family: Tahoma, Verdana, sans-serif; font-size: 10pt; }\r\n"
        "table { border-collapse: collapse; }\r\n"
        "caption { font-weight: bold; font-size: 12pt; padding: 4px; }\r\n"
        "th { background: #3a5f8f; color: #ffffff; text-align: left; }\r\n"
        "th, td { border: 1px solid #a0a0a0; padding: 2px 6px; vertical-align: top; }\r\n"
        "</style>\r\n</head>\r\n<body>\r\n<table>\r\n<caption>");
    html += caption.toHtmlEscaped() + QStringLiteral("</caption>\r\n<tr>");
    for (const QString& t : titles)
        html += QStringLiteral("<th>") + t.toHtmlEscaped() + QStringLiteral("</th>");
    html += QStringLiteral("</tr>\r\n");
    for (const QStringList& r : rows) {
        html += QStringLiteral("<tr>");
        for (const QString& c : r)
            html += QStringLiteral("<td>") + c.toHtmlEscaped() + QStringLiteral("</td>");
        html += QStringLiteral("</tr>\r\n");
    }
    html += QStringLiteral("</table>\r\n</body>\r\n</html>\r\n");
    return html;
}

} // namespace svl
