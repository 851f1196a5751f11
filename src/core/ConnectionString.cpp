/*
 * Writes and reads connection strings so that the two directions undo each other: what
 * OleDbAttributeText quotes and doubles, ParseOleDbConnectionString strips again. The parser walks
 * the text once with a single index, taking a key, then a quoted or bare value, then the ';', and
 * OleDbAttribute searches the list that results. The functions share no state, so a result depends
 * on the arguments alone.
 */
#include "ConnectionString.h"

namespace svl {

QString QuoteOleDbValue(const QString& value)
{
    // A leading '=' needs quotes because key k with the bare value =x would give k==x, which the
    // parser reads as a key k=x without a value and drops.
    const bool needsQuotes = value.contains(';') || value.contains('"') || value.contains('\'') ||
                             value.startsWith('=') || value != value.trimmed();
    if (!needsQuotes)
        return value;
    if (!value.contains('"'))
        return QLatin1Char('"') + value + QLatin1Char('"');
    if (!value.contains('\''))
        return QLatin1Char('\'') + value + QLatin1Char('\'');
    QString doubled = value;
    // With both kinds of quote inside, a"b'c is written "a""b'c", and the parser's doubled-quote
    // branch turns it back.
    doubled.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

QString OleDbAttributeText(const QString& key, const QString& value)
{
    QString k = key;
    k.replace(QLatin1String("="), QLatin1String("=="));
    return k + QLatin1Char('=') + QuoteOleDbValue(value);
}

OleDbAttributes ParseOleDbConnectionString(const QString& s)
{
    OleDbAttributes result;
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        // Key: up to '=' ("==" stands for a literal '=').
        QString key;
        while (i < n && s.at(i) != ';') {
            if (s.at(i) == '=') {
                if (i + 1 < n && s.at(i + 1) == '=') {
                    key += '=';
                    i += 2;
                    continue;
                }
                break;
            }
            key += s.at(i++);
        }
        if (i >= n || s.at(i) == ';') { // an attribute without '=' carries nothing
            ++i;
            continue;
        }
        ++i; // '='
        while (i < n && s.at(i) == ' ')
            ++i;
        QString value;
        if (i < n && (s.at(i) == '"' || s.at(i) == '\'')) {
            const QChar quote = s.at(i++);
            // Without a closing quote the value runs to the end of the text, with any ';' in it.
            while (i < n) {
                if (s.at(i) == quote) {
                    if (i + 1 < n && s.at(i + 1) == quote) {
                        value += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += s.at(i++);
            }
            while (i < n && s.at(i) != ';') // blanks after the closing quote
                ++i;
        } else {
            while (i < n && s.at(i) != ';')
                value += s.at(i++);
            // Only blanks around a value are layout (a value with outer blanks comes quoted); a
            // tab or line break at either end belongs to the value.
            qsizetype from = 0, to = value.size();
            while (from < to && value.at(from) == ' ')
                ++from;
            while (to > from && value.at(to - 1) == ' ')
                --to;
            value = value.mid(from, to - from);
        }
        ++i; // ';'
        key = key.trimmed();
        if (!key.isEmpty())
            result.append({key, value});
    }
    return result;
}

QString OleDbAttribute(const OleDbAttributes& attributes, const QString& key)
{
    // The parser keeps repeated keys, so the first one in the string wins here.
    for (const auto& [k, v] : attributes) {
        if (k.compare(key, Qt::CaseInsensitive) == 0)
            return v;
    }
    return QString();
}

QString OdbcAttributeValue(const QString& value)
{
    QString v = value;
    // Doubling comes before the enclosing braces are added, so the last one stays single: a}b
    // becomes {a}}b}.
    v.replace(QLatin1String("}"), QLatin1String("}}"));
    return QLatin1Char('{') + v + QLatin1Char('}');
}

} // namespace svl
