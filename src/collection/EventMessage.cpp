/*
 * Produces event text from a message template or, failing that, from a fixed description. A table
 * lookup passes the template it finds to the platform formatter, while parameter references are
 * resolved by a separate scan whose lookup the caller supplies. The functions share no state, so
 * their order is up to the caller.
 */
#include "EventMessage.h"

#include <QHash>
#include <algorithm>

namespace svl {

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

QString FormatMessageTemplate(const QString& templ, const QStringList& inserts)
{
    return platform::formatMessageTemplate(templ, inserts);
}

std::optional<QString> FormatMessageFromTable(const platform::MessageTable& table, std::uint32_t messageId,
                                              const QStringList& inserts)
{
    const auto it = table.texts().constFind(messageId);
    if (it == table.texts().constEnd())
        return std::nullopt;
    return FormatMessageTemplate(*it, inserts);
}

QString StripFinalLineBreak(const QString& text)
{
    if (text.endsWith(QLatin1String("\r\n")))
        return text.left(text.size() - 2);
    return text;
}

QString ReplaceParameterReferences(const QString& text, const std::function<QString(std::uint32_t)>& lookup)
{
    if (!text.contains(u'%'))
        return text;
    // Empty answers are kept too, so a number that resolves to nothing is not looked up again.
    QHash<std::uint32_t, QString> resolved;
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (c == u'%') {
            qsizetype start = i + 1;
            // The second percent sign is optional. In "%%%5" no digit follows the first two, so
            // one "%" is copied and the scan resumes at "%%5", which is then replaced.
            if (start < n && text.at(start) == u'%')
                ++start;
            qsizetype end = start;
            while (end < n && isDigit(text.at(end)))
                ++end;
            if (end > start) {
                bool ok = false;
                const qulonglong value = text.mid(start, end - start).toULongLong(&ok);
                // A run too long for a message number names no message: it is removed like any
                // reference that nothing resolves.
                QString replacement;
                // 4294967295 is the largest number looked up; 4294967296 parses but would wrap to
                // 0 in the cast.
                if (ok && value <= 0xFFFFFFFFull) {
                    const auto number = std::uint32_t(value);
                    auto it = resolved.constFind(number);
                    if (it == resolved.constEnd())
                        it = resolved.insert(number, lookup(number));
                    replacement = *it;
                }
                out.append(replacement);
                i = end;
                continue;
            }
        }
        out.append(c);
        ++i;
    }
    return out;
}

QString FallbackDescription(std::uint32_t eventId, const QString& sourceName, const QStringList& inserts)
{
    // Only the low 16 bits are shown: 0xC0000007 gives 7. The source name is filled in last and
    // the inserts are appended afterwards, so "%1" inside either stays literal.
    return QStringLiteral(
               "The description for Event ID (%1) in Source (%2) can't be found. The computer may not "
               "have the necessary registry information or message DLL files to display "
               "messages\r\n\r\nThe following information is part of the event:\r\n")
               .arg(eventId & 0xFFFF)
               .arg(sourceName) +
           inserts.join(QStringLiteral("; "));
}

} // namespace svl
