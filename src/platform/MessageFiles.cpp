/*
 * Turns message definitions into lookup tables and expands the templates found in them.
 * parseMessageTable() reads a text source line by line into a table of ids and texts, while
 * systemMessageTable() builds a fixed one from system error codes. formatMessage() picks one of
 * the two, looks up the id and hands the text to formatMessageTemplate(), which resolves the
 * percent sequences. Texts in both tables keep their CR LF line ends.
 */
#include "MessageFiles.h"

#include <algorithm>

#include "PlatformErrors.h"

#include <QHash>

namespace svl::platform {

// nullopt means an unknown id; a message defined without text is found and gives an empty string.
std::optional<QString> MessageTable::text(quint32 id) const
{
    auto it = m_texts.find(id);
    if (it == m_texts.end())
        return std::nullopt;
    return *it;
}

// The lines "MessageId=0x10", "Language=English", "Disk %1" and "." store "Disk %1" plus CR LF
// under 16. The first bad line ends the parse with a null result, and error, if given, receives
// its number counted from 1.
std::shared_ptr<MessageTable> parseMessageTable(const QByteArray& bytes, QString* error)
{
    auto table = std::make_shared<MessageTable>();
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    enum { Between, Header, Text } state = Between;
    quint32 id = 0;
    QStringList body;
    int lineNo = 0;
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("line %1: %2").arg(lineNo).arg(why);
        return nullptr;
    };
    // "MessageId = 5" gives "messageid". A line without "=" gives an empty key, which matches no
    // known key.
    auto headerKey = [](const QString& t) {
        const int eq = t.indexOf(QLatin1Char('='));
        return eq < 0 ? QString() : t.left(eq).trimmed().toLower();
    };
    static const QStringList ignoredKeys = {"language", "symbolicname", "severity", "facility"};
    for (QString line : lines) {
        ++lineNo;
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (state == Header) {
            const QString key = headerKey(line.trimmed());
            if (ignoredKeys.contains(key)) {
                // Language closes the header, so a later line such as "Severity=1" already belongs
                // to the text.
                if (key == QLatin1String("language"))
                    state = Text;
                continue;
            }
            // Any other line is the first line of text itself, so it falls through to the Text
            // branch instead of being skipped.
            state = Text;
        }
        if (state == Text) {
            // Only a line that is exactly a dot ends the message; blank lines and lines starting
            // with ";" are kept as text.
            if (line == QLatin1String(".")) {
                table->insert(id, body.isEmpty() ? QString() : body.join(QStringLiteral("\r\n")) + "\r\n");
                body.clear();
                state = Between;
            } else {
                body.append(line);
            }
            continue;
        }
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1Char(';')))
            continue;
        const QString key = headerKey(t);
        if (key == QLatin1String("messageid")) {
            const QString value = t.mid(t.indexOf(QLatin1Char('=')) + 1).trimmed();
            bool ok = false;
            id = value.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? value.mid(2).toUInt(&ok, 16)
                                                                            : value.toUInt(&ok, 10);
            // Also reached when the number does not fit in 32 bits.
            if (!ok)
                return fail(QStringLiteral("bad MessageId"));
            state = Header;
        } else if (ignoredKeys.contains(key)) {
            continue;
        } else {
            return fail(QStringLiteral("expected MessageId="));
        }
    }
    // Input that ends inside a header or a text is rejected, even if earlier messages were
    // complete.
    if (state != Between)
        return fail(QStringLiteral("message text not ended by '.'"));
    return table;
}

// Built on the first call and shared afterwards. Codes not in the list have no text, so
// formatMessage() gives nullopt for them.
const MessageTable& systemMessageTable()
{
    static const MessageTable table = [] {
        MessageTable t;
        for (quint32 code :
             {0u,  1u,   2u,   3u,   5u,   6u,    8u,    32u,   38u,   50u,   53u,   64u,   67u,  80u,
              87u, 122u, 183u, 234u, 259u, 1219u, 1326u, 1355u, 1500u, 1502u, 1503u, 1722u, 2250u})
            t.insert(code, SysErrorMessageWithPeriod(code) + "\r\n");
        return t;
    }();
    return table;
}

// With the argument "C:", "Disk %1%n" becomes "Disk C:" and a line break. Inserted arguments go
// straight to the output and are not scanned again, so a "%" inside one stays as it is.
QString formatMessageTemplate(const QString& templ, const QStringList& args, bool ignoreInserts)
{
    QString out;
    out.reserve(templ.size() + 64);
    const qsizetype n = templ.size();
    auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = templ.at(i);
        if (c != u'%') {
            out.append(c);
            continue;
        }
        if (i + 1 >= n)
            break; // a lone '%' at the very end gives nothing
        const QChar next = templ.at(i + 1);
        if (next == u'0')
            return out; // %0: the text ends here, without a final line break
        if (isDigit(next)) {
            // A reference is the whole run of digits, so "%1" never takes the start of "%12"; a
            // number no record can carry (above 99) inserts nothing.
            qsizetype j = i + 1;
            int number = 0;
            while (j < n && isDigit(templ.at(j))) {
                // The cap keeps a long run of digits from overflowing the int, and 1000 is still
                // above the limit of 99 tested below.
                number = std::min(number * 10 + templ.at(j).digitValue(), 1000);
                ++j;
            }
            // An optional "!fmt!" follows; the arguments are strings, so the format does not
            // change what is inserted.
            if (j < n && templ.at(j) == u'!') {
                // In "%1!s!" the closing mark is at 4, so j becomes 5 and the format is skipped.
                // Without a closing mark j stays, and the "!" is output as ordinary text.
                const qsizetype close = templ.indexOf(u'!', j + 1);
                if (close > j)
                    j = close + 1;
            }
            // The reference is copied as written, with its format; the other sequences, such as
            // "%n", are still expanded.
            if (ignoreInserts)
                out.append(templ.mid(i, j - i));
            else if (number <= 99 && number <= args.size())
                out.append(args.at(number - 1));
            // The loop's own increment then lands on j, the first character after the reference.
            i = j - 1;
            continue;
        }
        switch (next.unicode()) {
        case 'n':
            out.append(QLatin1String("\r\n"));
            break;
        case 'r':
            out.append(u'\r');
            break;
        case 't':
            out.append(u'\t');
            break;
        case 'b':
            out.append(u' ');
            break;
        default:
            out.append(next);
            break; // "%%", "%.", "%!", "% " and the rest: the character
        }
        ++i;
    }
    return out;
}

std::optional<QString> formatMessage(const MessageTable* table, quint32 id, const QStringList& args,
                                     bool ignoreInserts)
{
    // A null table selects the system messages.
    const auto tmpl = (table ? *table : systemMessageTable()).text(id);
    if (!tmpl)
        return std::nullopt;
    return formatMessageTemplate(*tmpl, args, ignoreInserts);
}

} // namespace svl::platform
