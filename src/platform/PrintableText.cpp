/*
 * Escapes the characters that could disturb a terminal or reorder a line, and leaves all others
 * alone. One test decides for both the first scan and the copying loop, so the two can't disagree.
 */
#include "PrintableText.h"

namespace svl::platform {

namespace {

bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace

bool isBidiControl(char16_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

QString printableText(const QString& text, LayoutCharacters layout)
{
    const bool keep = layout == LayoutCharacters::Keep;
    auto escaped = [keep](char16_t c) {
        return (isControl(c) && !(keep && (c == u'\r' || c == u'\n' || c == u'\t'))) || isBidiControl(c);
    };
    // Most texts need no escaping: they are returned here without building a new string.
    qsizetype i = 0;
    while (i < text.size() && !escaped(text[i].unicode()))
        ++i;
    if (i == text.size())
        return text;
    QString out;
    out.reserve(text.size() + 8);
    out.append(QStringView(text).left(i));
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!escaped(c)) {
            out.append(QChar(c));
            continue;
        }
        // Line breaks and tabs get here only with Escape, since Keep lets them pass the test
        // above.
        switch (c) {
        case u'\r':
            out.append(QLatin1String("\\r"));
            break;
        case u'\n':
            out.append(QLatin1String("\\n"));
            break;
        case u'\t':
            out.append(QLatin1String("\\t"));
            break;
        default: {
            static const char hex[] = "0123456789ABCDEF";
            out.append(c > 0xFF ? QLatin1String("\\u") : QLatin1String("\\x"));
            for (int shift = c > 0xFF ? 12 : 4; shift >= 0; shift -= 4)
                out.append(QLatin1Char(hex[(c >> shift) & 0xF]));
        }
        }
    }
    return out;
}

} // namespace svl::platform
