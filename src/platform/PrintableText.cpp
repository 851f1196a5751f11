#include "PrintableText.h"

namespace svl::platform {

namespace {

bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace

QString printableText(const QString& text, LayoutCharacters layout)
{
    const bool keep = layout == LayoutCharacters::Keep;
    auto escaped = [keep](char16_t c) {
        return isControl(c) && !(keep && (c == u'\r' || c == u'\n' || c == u'\t'));
    };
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
            out.append(QLatin1String("\\x"));
            out.append(QLatin1Char(hex[(c >> 4) & 0xF]));
            out.append(QLatin1Char(hex[c & 0xF]));
        }
        }
    }
    return out;
}

} // namespace svl::platform
