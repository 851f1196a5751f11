/*
 * Holds the logic behind actions on saved event logs and single events: checking and building data
 * file names, copying a file over another, and composing web lookup addresses for an event. A log
 * name passes DataFileNameError before DataFilePath makes a path of it. The lookup functions take
 * their site from a LookupHosts and send the event's texts through enc, so that these cannot alter
 * the structure of the query.
 */
#include "EventActions.h"

#include "PrintableText.h"
#include "svlText.h"
#include "WholeFile.h"

#include <QFile>
#include <QFileInfo>

namespace svl {

// Returns the reason for a refusal, or an empty string when the name is accepted. The name is
// tested as it stands: blanks around it are neither removed nor refused.
QString DataFileNameError(const QString& name)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("The name of a data file may not be empty.");
    // The name is a log's, from a server: shown with its control characters escaped, as standard
    // error prints such a text, and isolated from the warning's words.
    const QString shown = PrintableIsolatedText(name);
    // Keeps the name to a single path component inside the database folder. Two dots are refused
    // anywhere, so "a..b" fails too.
    if (name.contains('/') || name.contains('\\') || name.contains(QLatin1String("..")))
        return QStringLiteral("The name \"%1\" may not hold '/', '\\' or \"..\".").arg(shown);
    for (QChar c : name)
        if (c.unicode() < 32 || c == QChar(0x7f))
            return QStringLiteral("The name \"%1\" may not hold control characters.").arg(shown);
    return QString();
}

// "db" and "System" give "db/System.d"; an empty folder gives the relative "System.d". A refused
// name gives an empty string, which callers must not use as a path.
QString DataFilePath(const QString& databaseFolder, const QString& name)
{
    if (!DataFileNameError(name).isEmpty())
        return QString();
    QString folder = databaseFolder;
    if (!folder.isEmpty() && !folder.endsWith('/'))
        folder += '/';
    return folder + name + QStringLiteral(".d");
}

QString ProposedDataFileName(const QString& filePath)
{
    const QString name = QFileInfo(filePath).fileName();
    // Takes off the two characters of the ".d" that DataFilePath appends, without checking what
    // they are: "System.d" becomes "System". The lower bound of 0 matters because left() with a
    // negative length returns the whole string.
    return name.left(qMax(0, name.size() - 2));
}

bool CopyReplacing(const QString& source, const QString& target, QString* error)
{
    QFile in(source);
    if (!in.exists()) {
        if (error)
            *error = QStringLiteral("The file \"%1\" does not exist.").arg(source);
        return false;
    }
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("The file \"%1\" could not be read: %2").arg(source, in.errorString());
        return false;
    }
    // Written beside the target and put in its place only when whole, so a failed copy never
    // leaves half a file there. Each failure is told with the reason of the file it concerns.
    svl::platform::WholeFileWriter out(target);
    QString why;
    // Captures why by reference, so it reports the text stored there just before the call.
    const auto writeError = [&] {
        if (error)
            *error = QStringLiteral("The file \"%1\" could not be written: %2").arg(target, why);
        return false;
    };
    if (!out.open(&why))
        return writeError();
    // As a copy: the permissions of the file copied, before a byte of it is written.
    out.setPermissions(in.permissions());
    QByteArray block;
    while (!(block = in.read(1 << 20)).isEmpty())
        if (!out.write(block)) {
            why = out.errorString();
            return writeError();
        }
    // An empty block ends the loop at the end of the file and on a read error alike. Without this
    // test a partly read source would be committed over the target.
    if (in.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("The file \"%1\" could not be read: %2").arg(source, in.errorString());
        return false;
    }
    if (!out.commit(&why))
        return writeError();
    return true;
}

LookupHosts& lookupHosts()
{
    // One instance for the whole program, handed out by reference: a change made through it is
    // seen by every later caller.
    static LookupHosts hosts;
    return hosts;
}

// Turns reserved characters such as '&' and '+' into percent codes, so a source named "A&B" stays
// one value. The result is pure ASCII, which makes the Latin-1 conversion lossless.
static QString enc(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString ConfiguredSite(const char* variable, const char* fallback)
{
    QString v = qEnvironmentVariable(variable);
    if (v.isEmpty())
        v = QString::fromLatin1(fallback);
    // Trailing slashes are dropped so that a path starting with '/' can be appended: "host//"
    // becomes "host".
    while (v.endsWith('/'))
        v.chop(1);
    return v;
}

static QUrl makeUrl(const QString& site, const QString& pathAndQuery)
{
    // In strict mode a malformed address yields an invalid QUrl instead of a corrected guess.
    return QUrl(site + pathAndQuery, QUrl::StrictMode);
}

QUrl KnowledgeBaseUrl(const QString& eventId, const QString& source, const LookupHosts& hosts)
{
    return makeUrl(hosts.knowledgeBase, "/search/default.aspx?catalog=LCID%3D1033&spid=global&query=" + enc(eventId) +
                                            "+" + enc(source));
}

QUrl EventIdDatabaseUrl(const QString& source, const QString& eventId, const LookupHosts& hosts)
{
    return makeUrl(hosts.eventIdDatabase, "/display.asp?source=" + enc(source) + "&eventid=" + enc(eventId));
}

// Returns the text before the first dot, without the dot, if that dot is among the first 80
// characters. With a later dot, the first 79 characters are cut back to the last blank so that no
// word is split; with no dot the result is empty.
QString FirstSentence(const QString& description)
{
    const qsizetype dot = description.indexOf('.');
    if (dot < 0)
        return QString();
    if (dot + 1 <= 80)
        return description.left(dot);
    const QString first = description.left(79);
    const qsizetype blank = first.lastIndexOf(' ');
    return blank < 0 ? first : first.left(blank);
}

QString SearchText(const QString& eventId, const QString& source, const QString& description)
{
    return QStringLiteral("Event ID %1 Event Source %2 %3").arg(eventId, source, FirstSentence(description));
}

QUrl SearchUrl(const QString& eventId, const QString& source, const QString& description, const LookupHosts& hosts)
{
    return makeUrl(hosts.searchEngine, "/search?q=" + enc(SearchText(eventId, source, description)));
}

} // namespace svl
