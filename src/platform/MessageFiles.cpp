#include "MessageFiles.h"

#include "PlatformErrors.h"

#include <QHash>

namespace svl::platform {

std::optional<QString> MessageTable::text(quint32 id) const
{
    auto it = m_texts.find(id);
    if (it == m_texts.end())
        return std::nullopt;
    return *it;
}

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
                if (key == QLatin1String("language"))
                    state = Text;
                continue;
            }
            state = Text;
        }
        if (state == Text) {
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
            if (!ok)
                return fail(QStringLiteral("bad MessageId"));
            state = Header;
        } else if (ignoredKeys.contains(key)) {
            continue;
        } else {
            return fail(QStringLiteral("expected MessageId="));
        }
    }
    if (state != Between)
        return fail(QStringLiteral("message text not ended by '.'"));
    return table;
}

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

std::optional<QString> formatMessage(const MessageTable* table, quint32 id, const QStringList& args,
                                     bool ignoreInserts)
{
    const auto tmpl = (table ? *table : systemMessageTable()).text(id);
    if (!tmpl)
        return std::nullopt;
    const QString& s = *tmpl;
    QString out;
    out.reserve(s.size() + 64);
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c != QLatin1Char('%') || i + 1 >= s.size()) {
            out += c;
            continue;
        }
        const QChar n = s[i + 1];
        if (n.isDigit() && n != QLatin1Char('0')) {
            qsizetype j = i + 1;
            int number = n.digitValue();
            ++j;
            if (j < s.size() && s[j].isDigit()) {
                number = number * 10 + s[j].digitValue();
                ++j;
            }
            // An optional printf-style format "!...!" follows; the inserts are texts here.
            qsizetype afterFormat = j;
            if (j < s.size() && s[j] == QLatin1Char('!')) {
                const qsizetype close = s.indexOf(QLatin1Char('!'), j + 1);
                if (close > 0)
                    afterFormat = close + 1;
            }
            if (ignoreInserts)
                out += s.mid(i, afterFormat - i);
            else if (number - 1 < args.size())
                out += args[number - 1];
            i = afterFormat - 1;
            continue;
        }
        ++i;
        switch (n.unicode()) {
        case '0':
            return out; // ends the message without its line break
        case 'n':
            out += QStringLiteral("\r\n");
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        default: // "%%", "%.", "%!", "% " and any other character stand for that character
            out += n;
            break;
        }
    }
    return out;
}

} // namespace svl::platform
