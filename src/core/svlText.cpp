/*
 * Converts and prepares text for storage and display: dates, byte sizes, version strings, log
 * names, tool tips, report template paths and text files. Stored dates use one fixed ISO form,
 * written and read by a matching pair of functions, while dates and sizes meant for the user
 * follow the default QLocale. Template names are listed from the given folder and the shipped one,
 * and a chosen name is later resolved in that same order. Apart from constant patterns and one
 * name table, the functions share no state.
 */
#include "svlText.h"

#include "Ansi.h"
#include "DialogService.h"
#include "Platform.h"
#include "PrintableText.h"
#include "svlVersion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace svl {

// Every field is padded with zeros, as in "2024-03-05T07:08:09", so for four-digit years the texts
// sort in time order. Milliseconds are dropped and do not survive a round trip.
QString DateTimeToIsoText(const QDateTime& value)
{
    // Built from the fields, not through QDateTime::toString or Qt's SQL binding, so that no
    // locale, time-zone suffix or milliseconds can slip in.
    if (!value.isValid())
        return QString();
    // Stored times are local wall-clock times (IsoTextToDateTime reads them so): a value held in
    // UTC or another zone is written as the local time of the same moment.
    const QDateTime local = value.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", d.year(), d.month(), d.day(), t.hour(),
                             t.minute(), t.second());
}

// Returns an invalid QDateTime for text it cannot read; IsoTextToDateTime wraps it for callers
// that want an exception instead.
QDateTime tryIsoTextToDateTime(const QString& text)
{
    // The time may be absent or lack its seconds, and 'T' or a blank may separate it from the
    // date. Groups that did not take part are captured empty and convert to 0, so a bare date
    // means midnight.
    static const QRegularExpression re(
        QStringLiteral("^\\s*(\\d{4})-(\\d{1,2})-(\\d{1,2})(?:[T "
                       "](\\d{1,2}):(\\d{1,2})(?::(\\d{1,2})(?:\\.(\\d{1,3})\\d*)?)?)?\\s*$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return QDateTime();
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    QString msText = m.captured(7);
    // The fraction counts from the left: ".5" is 500 ms, not 5, so short fractions are filled with
    // zeros. Digits after the third are skipped by the pattern.
    while (!msText.isEmpty() && msText.size() < 3)
        msText += '0';
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), msText.toInt());
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    QDateTime value(date, time);
    if (!value.isValid()) {
        // A wall-clock time that the local zone skips (the hour of the spring change) still names
        // a moment: count it forward from midnight instead of failing.
        value = QDateTime(date, QTime(0, 0)).addMSecs(time.msecsSinceStartOfDay());
    }
    return value;
}

QDateTime IsoTextToDateTime(const QString& text)
{
    const QDateTime value = tryIsoTextToDateTime(text);
    if (!value.isValid())
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text));
    return value;
}

QString UserShortDateFormat()
{
    return QLocale().dateFormat(QLocale::ShortFormat);
}

QString UserLongTimeFormat()
{
    // The long format carries the time zone as 't'. It is replaced by a blank rather than by
    // nothing, so that parts on either side of it do not run together.
    static const QRegularExpression zone(QStringLiteral("\\s*t+\\s*"));
    QString f = QLocale().timeFormat(QLocale::LongFormat);
    return f.replace(zone, QStringLiteral(" ")).trimmed();
}

QString UserDateText(const QDate& date)
{
    return date.toString(UserShortDateFormat());
}

QString UserDateTimeText(const QDateTime& time)
{
    // Exactly midnight is taken as a date without a time, and only the date is shown.
    if (time.time() == QTime(0, 0))
        return UserDateText(time.date());
    return UserDateText(time.date()) + QLatin1Char(' ') + time.time().toString(UserLongTimeFormat());
}

QString FormatByteSize(qint64 bytes)
{
    constexpr qint64 kKiB = 1024;
    constexpr qint64 kMiB = kKiB * 1024;
    constexpr qint64 kGiB = kMiB * 1024;
    double value = 0;
    const char* unit = "KB";
    // The limits are strict, so exactly 1048576 bytes still show as "1024.00 KB", and one byte
    // more switches to MB. There is no plain byte unit: 1536 gives "1.50 KB".
    if (bytes > kGiB) {
        value = static_cast<double>(bytes) / kGiB;
        unit = "GB";
    } else if (bytes > kMiB) {
        value = static_cast<double>(bytes) / kMiB;
        unit = "MB";
    } else {
        value = static_cast<double>(bytes) / kKiB;
    }
    QString number = QString::number(value, 'f', 2);
    // QString::number writes a '.' whatever the locale, so the user's decimal sign is put in
    // afterwards.
    number.replace(QChar('.'), QLocale().decimalPoint());
    return number + QChar(' ') + QLatin1String(unit);
}

TFileVersionStrings GetFileVersionStrings()
{
    TFileVersionStrings v;
#ifdef SVL_COPYRIGHT_TEXT
    v.Copyright = QStringLiteral(SVL_COPYRIGHT_TEXT);
#endif
    v.FileVersion = QStringLiteral(SVL_VERSION_TEXT);
    v.ProductVersion =
        QStringLiteral("%1.%2.%3").arg(SVL_VERSION_MAJOR).arg(SVL_VERSION_MINOR).arg(SVL_VERSION_RELEASE);
    return v;
}

QString VersionText(bool detailed, const QString& fileVersion, const QString& productVersion)
{
    if (!detailed)
        return fileVersion;
    return QStringLiteral("Version ") + productVersion + QStringLiteral(" (Build ") +
           fileVersion.mid(productVersion.size() + 1) + QChar(')');
}

QString DisplayLineBreaks(QString text)
{
    // Pairs go first; replacing single carriage returns before them would turn one "\r\n" into two
    // line breaks.
    static const QRegularExpression pairs(QStringLiteral("\\r\\n|\\n\\r"));
    text.replace(pairs, QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// Wraps the text in a first-strong isolate so that its direction marks cannot reorder what stands
// around it. Text without such marks comes back unchanged.
QString IsolatedText(const QString& text)
{
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return platform::isBidiControl(c.unicode()); }))
        return text;
    // The text's own isolates are balanced first: a pop-directional-isolate without an opener of
    // the text would end the enclosing isolate early and leave the rest of the text acting on the
    // line, and an isolate the text leaves open would take the enclosing one's end for its own.
    QString inner;
    inner.reserve(text.size() + 2);
    int open = 0;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case 0x2066: // left-to-right isolate
        case 0x2067: // right-to-left isolate
        case 0x2068: // first-strong isolate
            ++open;
            break;
        case 0x2069: // pop directional isolate
            // The continue belongs to the loop, so it skips the append below and the unmatched
            // closing mark is dropped.
            if (open == 0)
                continue;
            --open;
            break;
        default:
            break;
        }
        inner += c;
    }
    // Adds one closing mark for each isolate still open. Embeddings and overrides need no count,
    // because the end of the enclosing isolate ends them as well.
    inner += QString(open, QChar(0x2069));
    return QChar(0x2068) + inner + QChar(0x2069);
}

QString PrintableIsolatedText(const QString& text)
{
    // Isolation comes last, so the marks it adds do not pass through printableText themselves.
    return IsolatedText(platform::printableText(text));
}

QString PlainTextToolTip(const QString& text)
{
    if (text.isEmpty())
        return QString();
    const QString shown = DisplayLineBreaks(text);
    // Measured before escaping, where a single '<' would already count as the four characters of
    // "&lt;".
    qsizetype longest = 0;
    for (const QStringView line : QStringView(shown).split(u'\n'))
        longest = std::max(longest, line.size());
    // Escaping must come before the <br> tags are inserted, or the tags would be escaped and shown
    // as text.
    QString escaped = shown.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    // Lines of a common length stay whole, as in a plain tip; a long text wraps (keeping its
    // blanks) instead of running off the screen.
    const char* style = longest <= 160 ? "pre" : "pre-wrap";
    // arg() fills only the style part before the text is appended, so a "%1" in the text stays as
    // it is.
    return QStringLiteral("<p style='white-space:%1'>").arg(QLatin1String(style)) + escaped + QStringLiteral("</p>");
}

QString GetVersionText(bool detailed)
{
    const TFileVersionStrings v = GetFileVersionStrings();
    return VersionText(detailed, v.FileVersion, v.ProductVersion);
}

namespace {
struct LogName {
    const char* key;
    const char* display;
};
// Read in both directions and the first hit wins, so each key and each display name must be unique
// without regard to case.
constexpr LogName kLogNames[] = {
    {"SrvDiskInfo", "Server Disk Capacity"},
    {"odiag", "Microsoft Office Diagnostics"},
    {"osession", "Microsoft Office Sessions"},
    {"oalerts", "Microsoft Office Alerts"},
};
} // namespace

// A name that is not in the table is returned unchanged, so ordinary logs pass straight through.
// EventLogKeyName does the same the other way and returns the table's spelling of the key.
QString EventLogDisplayName(const QString& keyName)
{
    for (const auto& n : kLogNames)
        if (keyName.compare(QLatin1String(n.key), Qt::CaseInsensitive) == 0)
            return QLatin1String(n.display);
    return keyName;
}

QString EventLogKeyName(const QString& displayName)
{
    for (const auto& n : kLogNames)
        if (displayName.compare(QLatin1String(n.display), Qt::CaseInsensitive) == 0)
            return QLatin1String(n.key);
    return displayName;
}

QString SpacesToUnderscores(const QString& text)
{
    QString s = text;
    return s.replace(QChar(' '), QChar('_'));
}

// Does not restore every text that went through SpacesToUnderscores: "a_b c" becomes "a_b_c" and
// comes back as "a b c".
QString UnderscoresToSpaces(const QString& text)
{
    QString s = text;
    return s.replace(QChar('_'), QChar(' '));
}

// Replaces character by character, so the length stays the same and a "\r\n" becomes two blanks.
QString TabsAndBreaksToBlanks(const QString& text)
{
    QString s = text;
    for (QChar& c : s)
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    return s;
}

QString BrowseForFolder(const QString& title)
{
    return dialogs().existingDirectory(title, QString());
}

QString SelectFolder()
{
    return BrowseForFolder(QStringLiteral("Chose Folder ..."));
}

namespace {
QString shippedTemplatesFolder()
{
    return platform::shippedPath(QStringLiteral("Templates"));
}

QStringList htmFiles(const QString& folder)
{
    // Windows matches "*.htm" without regard to case; so does the template list here.
    QStringList names;
    const QStringList all =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : all)
        if (name.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive))
            names << name;
    return names;
}
} // namespace

// A template in the given folder hides a shipped one of the same name, matching the order in which
// ReportTemplatePath looks. The shipped names are added at the end, hence the sort afterwards.
QStringList ReportTemplateNames(const QString& folder)
{
    QStringList names = htmFiles(folder);
    for (const QString& shipped : htmFiles(shippedTemplatesFolder()))
        if (!names.contains(shipped, Qt::CaseInsensitive))
            names << shipped;
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

// Joins folder and name and returns the path only if it stays below the folder, otherwise an empty
// text. The file need not exist.
QString TemplatePathInside(const QString& folder, const QString& name)
{
    if (folder.isEmpty() || name.isEmpty())
        return QString();
    const QString base = QDir::cleanPath(QDir(folder).absolutePath());
    const QString path = QDir::cleanPath(base + QLatin1Char('/') + name);
    // cleanPath has already resolved any "..", so "../x.htm" no longer starts with the folder. The
    // added slash keeps a sibling such as "/data/t2" from passing as "/data/t".
    if (!path.startsWith(base + QLatin1Char('/')))
        return QString();
    // A link inside the folder must not lead out of it either.
    const QFileInfo fi(path);
    // canonicalFilePath is empty for a file that does not exist, so the link check applies to
    // existing ones only.
    if (fi.exists()) {
        const QString realBase = QFileInfo(base).canonicalFilePath();
        if (!fi.canonicalFilePath().startsWith(realBase + QLatin1Char('/')))
            return QString();
    }
    return path;
}

// Looks in the given folder first and then in the shipped one. An empty result means refusal, and
// only then is error written, if it is not null.
QString ReportTemplatePath(const QString& folder, const QString& name, QString* error)
{
    auto refuse = [&](const QString& reason) {
        if (error)
            *error = reason;
        return QString();
    };
    if (name.trimmed().isEmpty())
        return refuse(QStringLiteral("No HTML template is chosen."));
    const QString own = QDir::isAbsolutePath(name) ? QString() : TemplatePathInside(folder, name);
    if (own.isEmpty())
        return refuse(QStringLiteral("The template \"%1\" is not in the templates folder.").arg(name));
    if (QFileInfo(own).isFile())
        return own;
    const QString shipped = TemplatePathInside(shippedTemplatesFolder(), name);
    if (!shipped.isEmpty() && QFileInfo(shipped).isFile())
        return shipped;
    // Neither folder has the file. The path in the given folder is returned without an error text,
    // so the caller must still expect opening it to fail.
    return own;
}

// Reads a whole file and returns it with "\r\n" after every line. A file that cannot be opened
// gives the same empty text as an empty one.
QString LoadTextFile(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QByteArray data = f.readAll();
    QString text;
    if (data.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(data.mid(3));
    } else if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
        // The mark says the byte order: little-endian FF FE, big-endian FE FF.
        auto decoder =
            QStringDecoder(data.startsWith("\xFE\xFF") ? QStringDecoder::Utf16BE : QStringDecoder::Utf16LE);
        text = decoder(data.mid(2));
    } else {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The assignment performs the decoding, so hasError() is meaningful only after it. Bytes
        // that are not valid UTF-8 make the whole file be read again as ANSI.
        text = utf8(data);
        if (utf8.hasError())
            text = fromAnsi(data);
    }
    if (text.isEmpty())
        return QString();
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QChar('\r'), QChar('\n'));
    // Only one final break is removed, since the return adds one back. Blank lines at the end
    // therefore survive: "a\n\n" becomes "a\r\n\r\n".
    if (text.endsWith(QChar('\n')))
        text.chop(1);
    QStringList lines = text.split(QChar('\n'));
    return lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n");
}

// Cuts every character up to code 32 from both ends, control characters included. Unlike
// QString::trimmed it keeps a no-break space. If nothing else is left, b meets e and the result is
// empty.
QString TrimText(const QString& text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && text.at(b).unicode() <= 32)
        ++b;
    while (e > b && text.at(e - 1).unicode() <= 32)
        --e;
    return text.mid(b, e - b);
}

} // namespace svl
