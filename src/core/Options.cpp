/*
 * Keeps the program's settings: builds the defaults, reads and writes the preferences XML, derives
 * the database and event-type texts, and plans the automatic retrieval timer. The settings live in
 * one shared object behind options(). The schema's attribute list drives both directions, with
 * assignFromText turning text into a setting and textOf turning it back. LoadOptions has to run
 * before SaveOptions, since until then the object holds defaults and the built-in password key.
 * Code that changes a setting used by UpdateDerivedOptions must call it again, or the derived
 * texts go stale.
 */
#include "Options.h"

#include "AppContext.h"
#include "AppLog.h"
#include "ConnectionString.h"
#include "PasswordEncoders.h"
#include "ReportStore.h"
#include "PrefSchema.h"
#include "svlText.h"
#include "svlXMLPreferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace svl {

namespace {

const QString kDefaultSenderAddress = QStringLiteral("sarnivel@localhost");

// The key of the keyed scrambler: SARNIVEL_SCRAMBLE_KEY, else the first line of the owner-only file
// "sarnivel.key" in the program's folder, else the built-in key (files written before a key was
// configured still read). The key itself is never logged.
QString resolvePasswordScrambleKey()
{
    QString key = qEnvironmentVariable("SARNIVEL_SCRAMBLE_KEY").trimmed();
    QString origin = QStringLiteral("SARNIVEL_SCRAMBLE_KEY");
    if (key.isEmpty()) {
        QFile f(ctx().ProgramFolder + QStringLiteral("sarnivel.key"));
        if (f.exists() && f.open(QIODevice::ReadOnly)) {
            key = QString::fromUtf8(f.readLine()).trimmed();
            origin = f.fileName();
            const auto others = QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                QFileDevice::WriteOther;
            if (f.permissions() & others)
                LogAppEvent(0,
                            QStringLiteral("The password key file \"%1\" can be read by other users; make it "
                                           "readable by its owner only.")
                                .arg(f.fileName()));
        }
    }
    if (key.isEmpty())
        return QLatin1String(kDefaultScrambleKey);
    // A key of the wrong form does not stop the program; the log names where it came from instead
    // of showing it.
    if (!isValidScrambleKey(key)) {
        LogAppEvent(1, QStringLiteral("The password key from %1 is not valid (16 distinct characters of "
                                      "A-Z, a-z, 0-9, '+', '/'); the built-in key is used.")
                           .arg(origin));
        return QLatin1String(kDefaultScrambleKey);
    }
    return key;
}

QString resolveDefaultSenderAddress()
{
    const QString address = qEnvironmentVariable("SARNIVEL_SENDER_ADDRESS").trimmed();
    return address.isEmpty() ? kDefaultSenderAddress : address;
}

// Folders are joined to names by plain concatenation, as in DatabaseConnectionString, so they must
// end in a slash. QDir::cleanPath strips it, which is why this is applied after the cleaning.
QString withTrailingSlash(QString path)
{
    if (!path.endsWith(QChar('/')))
        path += QChar('/');
    return path;
}

// A stored folder: relative to the program's folder ("Data\", or "\Data" as the defaults have
// it), or absolute ("/srv/sarnivel/db/"). Windows drive and network paths name nothing here: empty.
QString folderFromStored(const QString& stored)
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    // Tested before the backslashes are turned: a network path begins with two of them, while a
    // single one, as in "\Data", is a valid folder.
    if (stored.startsWith(QLatin1String("\\\\")) || drive.match(stored).hasMatch())
        return QString();
    QString path = stored;
    path.replace(QChar('\\'), QChar('/'));
    // The test is on the stored text because after the replacement "\Data" and "/Data" look alike.
    // The second is absolute; the first lies under the program's folder, so with that at
    // "/opt/svl/" it ends as "/opt/svl/Data/".
    if (stored.startsWith(QChar('/')))
        return withTrailingSlash(QDir::cleanPath(path));
    while (path.startsWith(QChar('/')))
        path.remove(0, 1);
    return withTrailingSlash(QDir::cleanPath(ctx().ProgramFolder + path));
}

// The reverse of folderFromStored: with the program's folder at "/opt/svl/", "/opt/svl/Data/" is
// stored as "Data\" and "/srv/db/" stays absolute.
QString folderToStored(const QString& folder)
{
    if (folder.isEmpty())
        return QString();
    const QString clean = withTrailingSlash(QDir::cleanPath(folder));
    const QString home = withTrailingSlash(QDir::cleanPath(ctx().ProgramFolder));
    // Both sides end in a slash, so "/opt/svl2/" does not pass for a folder inside "/opt/svl/".
    // The program's folder itself is stored in full, as its relative text would be empty and
    // LoadOptions reads an empty attribute as the default.
    if (clean.startsWith(home) && clean.size() > home.size()) {
        QString relative = clean.mid(home.size());
        relative.replace(QChar('/'), QChar('\\'));
        return relative;
    }
    return clean;
}

// Sets one setting from its attribute's text (already the default when the attribute is empty).
void assignFromText(TOptions& o, const TPrefAttr& a, const QString& text, const QString& appVersion)
{
    // The exception carries the attribute's name. The setting may already be overwritten by then,
    // as bool, date and folder values are assigned before their check, so the caller has to put a
    // usable value back, as LoadOptions does with the default.
    auto fail = [&](const char* what) {
        throw EConvertError(
            QStringLiteral("%1: '%2' is not a valid %3").arg(a.displayName(), text, QLatin1String(what)));
    };
    bool ok = true;
    // The variant holds a function that returns a reference into TOptions, and the type behind
    // that reference picks the conversion at compile time. An attribute with monostate has no
    // setting and is left alone.
    std::visit(
        [&](auto ref) {
            using Ref = decltype(ref);
            if constexpr (std::is_same_v<Ref, std::monostate>) {
                return;
            } else {
                auto& target = ref(o);
                using V = std::decay_t<decltype(target)>;
                if constexpr (std::is_same_v<V, bool>) {
                    target = prefTextToBool(text, &ok);
                    if (!ok)
                        fail("boolean value");
                } else if constexpr (std::is_same_v<V, int> || std::is_same_v<V, qint16>) {
                    const int value = prefTextToInt(text, &ok);
                    // The range is checked before the cast: 40000 in a 16-bit setting would
                    // otherwise wrap to -25536.
                    if (!ok || (std::is_same_v<V, qint16> && (value < -32768 || value > 32767)))
                        fail("integer value");
                    target = static_cast<V>(value);
                } else if constexpr (std::is_same_v<V, QDateTime>) {
                    target = text.isEmpty() ? ctx().now() : prefTextToDateTime(text, &ok);
                    if (!ok)
                        fail("date and time");
                } else if constexpr (std::is_same_v<V, QStringList>) {
                    // The word "null" marks a list emptied on purpose. An empty attribute could
                    // not say that, because LoadOptions puts the default in its place.
                    target = (a.flags & pfNullIsEmpty) && text == QLatin1String("null")
                                 ? QStringList()
                                 : prefTextToList(text);
                } else {
                    // The folder and password flags are tested before the "null" marker.
                    // Unscrambling uses the key already in o, so the key must be set before the
                    // attributes are read.
                    if (a.flags & pfFolder) {
                        target = folderFromStored(text);
                        if (target.isEmpty())
                            fail("folder on this system");
                    } else if (a.flags & pfPassword)
                        target = UnscramblePreferencePassword(text, appVersion, o.PasswordScrambleKey);
                    else if ((a.flags & pfNullIsEmpty) && text == QLatin1String("null"))
                        target.clear();
                    else
                        target = text;
                }
            }
        },
        a.setting);
}

// The attribute text of one setting.
QString textOf(TOptions& o, const TPrefAttr& a, const QString& storedText, const QString& appVersion)
{
    // Mirrors assignFromText, and the two must change together so that what is written here reads
    // back to the same setting. An invalid date is written as empty text, and an empty string or
    // list as "null" where the flag allows it.
    return std::visit(
        [&](auto ref) -> QString {
            using Ref = decltype(ref);
            if constexpr (std::is_same_v<Ref, std::monostate>) {
                return storedText;
            } else {
                const auto& value = ref(o);
                using V = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<V, bool>)
                    return boolToPrefText(value);
                else if constexpr (std::is_same_v<V, int> || std::is_same_v<V, qint16>)
                    return intToPrefText(value);
                else if constexpr (std::is_same_v<V, QDateTime>)
                    return value.isValid() ? dateTimeToPrefText(value) : QString();
                else if constexpr (std::is_same_v<V, QStringList>)
                    return (a.flags & pfNullIsEmpty) && value.isEmpty() ? QStringLiteral("null")
                                                                        : listToPrefText(value);
                else if (a.flags & pfFolder)
                    return folderToStored(value);
                else if (a.flags & pfPassword)
                    return PreferencePasswordToStore(value, storedText, appVersion, o.PasswordScrambleKey);
                else if ((a.flags & pfNullIsEmpty) && value.isEmpty())
                    return QStringLiteral("null");
                else
                    return value;
            }
        },
        a.setting);
}

// Climbs from the element through its parents until one of the five is met. A tag without a
// parent, or missing from the schema, ends the loop with false. The search goes by tag alone, so
// tags need to be unique in the schema.
bool isOptionElement(const TPrefElement& e)
{
    // The options live under these five; reports and filters are read by their own code.
    for (const char* tag = e.tag; tag;) {
        for (const char* top : {"GeneralOptions", "Layout", "EmailOptions", "DatabaseEngine", "OutsideTools"})
            if (qstrcmp(tag, top) == 0)
                return true;
        const char* parent = nullptr;
        for (const auto& p : prefElements())
            if (qstrcmp(p.tag, tag) == 0)
                parent = p.parent;
        tag = parent;
    }
    return false;
}

TXMLNode elementAt(const TXMLNode& root, const QString& path)
{
    // An empty path gives the root itself. addMissingElements ignores the returned node and relies
    // on child() to add a step that is absent.
    TXMLNode node = root;
    for (const QString& tag : path.split(QChar('/'), Qt::SkipEmptyParts))
        node = node.child(tag);
    return node;
}

TXMLNode elementOf(const TXMLNode& root, const TPrefAttr& a)
{
    return elementAt(root, a.path());
}

// Adds the option elements that a file lacks, in the file's order, so that a new file is laid out
// as the schema lists it rather than in reading order.
void addMissingElements(const TXMLNode& root)
{
    for (const auto& e : prefElements()) {
        if (!e.parent || !isOptionElement(e))
            continue;
        elementAt(root, prefElementPath(QLatin1String(e.tag)));
    }
}

// Moves the file to the first of "<name>.bad", "<name>.bad1", ... that nothing holds yet, not even
// a link whose target is missing, and never replaces or writes through what is there: the new name
// is made as a hard link (which fails on any existing entry) and the old name removed, or on a file
// system without hard links renamed with a rename that refuses to replace. Empty when no name
// could be taken.
QString keepAside(const QString& fileName)
{
    const QByteArray from = QFile::encodeName(fileName);
    // The names run from ".bad" over ".bad1" to ".bad999"; when all are taken the file stays where
    // it is.
    for (int n = 0; n < 1000; ++n) {
        const QString aside = fileName + (n == 0 ? QStringLiteral(".bad") : QStringLiteral(".bad%1").arg(n));
        const QByteArray to = QFile::encodeName(aside);
        struct stat st;
        if (::lstat(to.constData(), &st) == 0)
            continue;
        if (::link(from.constData(), to.constData()) == 0) {
            // If the old name cannot be removed, the new link is taken back, so the file does not
            // end up under two names.
            if (::unlink(from.constData()) == 0)
                return aside;
            ::unlink(to.constData());
            return QString();
        }
        if (errno == EEXIST)
            continue;
        // Reached when link failed for a reason other than a taken name. An entry that appears
        // meanwhile makes the rename fail with EEXIST and moves on to the next number; other
        // errors end the search.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno != EEXIST)
            return QString();
    }
    return QString();
}

// Keeps an unusable preferences file under a new name and puts a fresh one in its place. A file
// that cannot be kept aside stays as it is (the user's only copy of the settings): the run goes on
// with the defaults and saves nothing over it.
void replaceUnusableFile(const QString& fileName, const QString& reason)
{
    const QString aside = keepAside(fileName);
    if (aside.isEmpty()) {
        const QString text = QStringLiteral("The preferences file could not be read (%1) and could not be kept "
                                            "aside; it was left as it is.")
                                 .arg(reason);
        LogAppEvent(1, text);
        // Throwing keeps the creation below from overwriting the file. The error travels through
        // openPreferences to LoadOptions or SaveOptions, which catch it.
        throw EXMLError(text, EXMLError::Unreadable);
    }
    LogAppEvent(1, QStringLiteral("The preferences file could not be read (%1); it was kept as \"%2\". A new "
                                  "file with every default was made.")
                       .arg(reason, aside));
    CreatePreferencesFile(fileName);
}

// Opens the preferences file for writing, making or replacing it when needed.
IXMLSVLDataType openPreferences()
{
    const QString fileName = ctx().preferencesFileName();
    if (!QFile::exists(fileName)) {
        QString error;
        if (!CreatePreferencesFile(fileName, &error))
            throw EXMLError(error);
    }
    try {
        return OpenSVLDataForWriting(fileName);
    } catch (const EXMLError& e) {
        // Only malformed content leads to a replacement. Other kinds of error say nothing against
        // the content, so the file stays in place.
        if (e.kind() != EXMLError::Malformed)
            throw;
        replaceUnusableFile(fileName, e.text());
        // This second attempt is outside the try block, so a new failure goes to the caller
        // instead of replacing the file again.
        return OpenSVLDataForWriting(fileName);
    }
}

// A file of the version that kept passwords as entered also holds its saved reports' job passwords
// that way. They are scrambled in the same save that stamps the file, in the stored form the saved
// reports read (with its marker), so a definition loaded later still has its password.
void scrambleLegacyReportPasswords(const TXMLNode& root)
{
    const TXMLNode reports = root.findChild(QStringLiteral("Reports"));
    if (reports.isNull())
        return;
    for (const TXMLNode& report : reports.childElements(QStringLiteral("Report"))) {
        const TXMLNode schedule = report.findChild(QStringLiteral("Schedule"));
        if (schedule.isNull() || !schedule.hasAttribute(QStringLiteral("Pass")))
            continue;
        // The text is taken as plain without a check, so a second run would scramble it twice.
        // SaveOptions prevents that by calling this only for the old version stamp, which the same
        // save replaces.
        const QString plain = schedule.attributeText(QStringLiteral("Pass"));
        if (!plain.isEmpty())
            schedule.setAttributeText(QStringLiteral("Pass"), scheduleAccountPasswordToStored(plain));
    }
}

} // namespace

bool TOptions::IsTypeSelected(const QString& typeName) const
{
    // This is a substring search, so whole type names are expected. The empty name is refused
    // first because every string contains it.
    return !typeName.isEmpty() && RetrievedTypesText.contains(typeName);
}

TOptions defaultOptions()
{
    TOptions o;
    // The key and the address come first because the loop uses them: default texts may hold "%1"
    // for the address, and password attributes are read with the key. Nothing is caught here, so a
    // default that does not convert throws out of the first options() call.
    o.PasswordScrambleKey = QLatin1String(kDefaultScrambleKey);
    o.DefaultSenderAddress = kDefaultSenderAddress;
    for (const TPrefAttr& a : prefAttributes()) {
        if (std::holds_alternative<std::monostate>(a.setting))
            continue;
        QString text = QLatin1String(a.defaultText);
        if (text.contains(QLatin1String("%1")))
            text = text.arg(o.DefaultSenderAddress);
        assignFromText(o, a, text, QString());
    }
    UpdateDerivedOptions(o);
    return o;
}

TOptions& options()
{
    // Built on the first call. Folder defaults are resolved against the program's folder, so the
    // application context must be ready by then.
    static TOptions instance = defaultOptions();
    return instance;
}

// Each name is preceded by a space, so warnings and errors alone give " Warning Error".
// IsTypeSelected searches this text, so the spellings must match the type names it is asked for.
QString RetrievedTypesTextOf(const TOptions& o)
{
    QString text;
    if (o.RetrieveWarning)
        text += QLatin1String(" Warning");
    if (o.RetrieveError)
        text += QLatin1String(" Error");
    if (o.RetrieveAuditFail)
        text += QLatin1String(" Failure Audit");
    if (o.RetrieveInformation)
        text += QLatin1String(" Information");
    if (o.RetrieveAuditSuccess)
        text += QLatin1String(" Success Audit");
    if (o.RetrieveCritical)
        text += QLatin1String(" Critical");
    return text;
}

void UpdateDerivedOptions(TOptions& o)
{
    o.DatabaseProtocol = o.UseEmbeddedDatabase ? QStringLiteral("sqlite-3") : QStringLiteral("ado");
    // The protocol has to be set first, as it selects the kind of connection text.
    o.DatabaseString = DatabaseConnectionString(o, o.DatabaseProtocol);
    o.RetrievedTypesText = RetrievedTypesTextOf(o);
}

QString SQLServerConnectionString(const QString& user, const QString& password, const QString& instance,
                                  int authentication)
{
    // Mode 1 signs in with the Windows account and leaves out user and password. Mode 2 uses the
    // given login, and the result then contains the password. Any other mode gives an empty
    // string.
    if (authentication == 1)
        return QStringLiteral("Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;"
                              "Initial Catalog=SVLDB;")
             + OleDbAttributeText(QStringLiteral("Data Source"), instance);
    if (authentication == 2)
        return QStringList{QStringLiteral("Provider=SQLOLEDB.1"),
                           OleDbAttributeText(QStringLiteral("Password"), password),
                           QStringLiteral("Persist Security Info=True"),
                           OleDbAttributeText(QStringLiteral("User ID"), user),
                           QStringLiteral("Initial Catalog=SVLDB"),
                           OleDbAttributeText(QStringLiteral("Data Source"), instance)}
            .join(QLatin1Char(';'));
    return QString();
}

QString DatabaseConnectionString(const TOptions& o, const QString& protocol)
{
    if (protocol == QLatin1String("ado"))
        return SQLServerConnectionString(o.SQLServerUser, o.SQLServerPassword, o.SQLServerInstance,
                                         o.SQLServerAuthentication);
    return o.DatabaseFolder + QStringLiteral("SVLDB");
}

bool CreatePreferencesFile(const QString& fileName, QString* error)
{
    try {
        IXMLSVLDataType root = NewSVLData();
        root.setString(QStringLiteral("AppVersion"), GetVersionText(false));
        root.ownerDocument()->saveToFile(fileName);
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromStdString(e.what());
        return false;
    }
}

bool EnsurePreferencesFile()
{
    const QString fileName = ctx().preferencesFileName();
    if (QFile::exists(fileName))
        return true;
    QString error;
    if (!CreatePreferencesFile(fileName, &error)) {
        LogAppEvent(1, QStringLiteral("Error creating the preferences file. Reason: ") + error);
        return false;
    }
    return true;
}

void LoadOptions()
{
    // The file is read into a copy, so most settings change in one step at the end. If the file
    // cannot be opened, the copy still holds the earlier settings and is installed with the new
    // key and address.
    TOptions o = options();
    o.PasswordScrambleKey = resolvePasswordScrambleKey();
    o.DefaultSenderAddress = resolveDefaultSenderAddress();
    options().PasswordScrambleKey = o.PasswordScrambleKey;
    options().DefaultSenderAddress = o.DefaultSenderAddress;

    QStringList errors;
    try {
        IXMLSVLDataType root = openPreferences();
        const QString appVersion = root.getString(QStringLiteral("AppVersion"));
        addMissingElements(root);
        for (const TPrefAttr& a : prefAttributes()) {
            if (std::holds_alternative<std::monostate>(a.setting))
                continue;
            const TXMLNode node = elementOf(root, a);
            const QString raw = node.attributeText(QLatin1String(a.name));
            const QString text = raw.isEmpty() ? prefDefaultText(a) : raw;
            try {
                assignFromText(o, a, text, appVersion);
                // A password read with the wrong key is recognised by its value, not by an
                // exception. An attribute that was empty is skipped, as its value came from the
                // default.
                if ((a.flags & pfPassword) && !raw.isEmpty()) {
                    auto* password = std::get_if<QString& (*)(TOptions&)>(&a.setting);
                    if (password && isScrambleFailure((*password)(o)))
                        errors << QStringLiteral(
                                      "%1: the stored password does not read with the configured key")
                                      .arg(a.displayName());
                }
            } catch (const EConvertError& e) {
                // One bad attribute must not cost the others: it takes its default and is reported.
                errors << e.text();
                assignFromText(o, a, prefDefaultText(a), appVersion);
            }
        }
        root.ownerDocument()->release();
    } catch (const std::exception& e) {
        // An error outside the conversions ends the loop; attributes read before it are kept and
        // the rest stay as they were.
        errors << QString::fromStdString(e.what());
    }
    // The file may hold any integer, so the thread count is brought into range here. The derived
    // texts come after the loop because they combine several attributes.
    o.RetrievingThreadsMax = std::clamp(o.RetrievingThreadsMax, kMinRetrievingThreads, kMaxRetrievingThreads);
    UpdateDerivedOptions(o);
    options() = o;
    if (!errors.isEmpty())
        LogAppEvent(2, QStringLiteral("Error reading options: ") + errors.join(QStringLiteral("; ")));
}

bool SaveOptions(QString* error)
{
    try {
        IXMLSVLDataType root = openPreferences();
        // Read before the new stamp replaces it: the old version decides whether report passwords
        // are still plain, and textOf needs it for the stored passwords.
        const QString oldVersion = root.getString(QStringLiteral("AppVersion"));
        root.setString(QStringLiteral("AppVersion"), GetVersionText(false));
        TOptions& o = options();
        if (oldVersion == QLatin1String(kPlainPasswordsVersion))
            scrambleLegacyReportPasswords(root);
        addMissingElements(root);
        for (const TPrefAttr& a : prefAttributes()) {
            if (std::holds_alternative<std::monostate>(a.setting))
                continue;
            const TXMLNode node = elementOf(root, a);
            const QString stored = node.hasAttribute(QLatin1String(a.name))
                                       ? node.attributeText(QLatin1String(a.name))
                                       : QString();
            node.setAttributeText(QLatin1String(a.name), textOf(o, a, stored, oldVersion));
        }
        root.ownerDocument()->release();
        return true;
    } catch (const std::exception& e) {
        const QString reason = QString::fromStdString(e.what());
        const QString text = QStringLiteral("Error saving options: ") + reason;
        LogAppEvent(2, text);
        // Standard error too: the settings of this run are lost, and a closing window or an
        // unattended run has nowhere else to say it.
        SayOnStandardError(text);
        if (error)
            *error = reason;
        return false;
    }
}

TAutoRetrievalPlan PlanAutoRetrievalTimer(int frequency, const QDateTime& now, const QString& lastUpdateText)
{
    // Indexed by frequency 0 to 5: 5, 15, 30 and 45 minutes, then one and two hours, in
    // milliseconds.
    static constexpr int kIntervals[] = {300000, 900000, 1800000, 2700000, 3600000, 7200000};
    TAutoRetrievalPlan plan;
    // Anything outside 0..5 is off: a timer of no interval would retrieve back to back.
    if (frequency >= 0 && frequency <= 5) {
        plan.running = true;
        plan.fullIntervalMs = kIntervals[frequency];
        // The first wait is cut by the seconds already gone in this minute, so retrievals fall
        // close to full minutes. At 10:02:45 with frequency 0 it is 300000 - 45000 = 255000 ms,
        // ending at about 10:07:00. It stays positive, as at most 59000 is taken from at least
        // 300000.
        plan.firstIntervalMs = plan.fullIntervalMs - now.time().second() * 1000;
        const QDateTime next = now.addMSecs(plan.fullIntervalMs);
        plan.statusText = QStringLiteral("Automatic Retrieval:  Last update: %1 / Next update: %2")
                              .arg(lastUpdateText, next.time().toString(QStringLiteral("HH:mm")));
    } else {
        plan.statusText = QStringLiteral("Automatic Retrieval is: OFF, Last update: %1").arg(lastUpdateText);
    }
    return plan;
}

TAutoRetrievalPlan UpdateAutoRetrievalTimer(QTimer& timer, const QString& lastUpdateText)
{
    // Stopped first, so a plan that is off leaves no timer running from an earlier setting.
    timer.stop();
    const TAutoRetrievalPlan plan =
        PlanAutoRetrievalTimer(options().AutoRetrievalFrequency, ctx().now(), lastUpdateText);
    if (plan.running) {
        // The timer starts with the shortened first interval, so the full one is kept beside it as
        // a property.
        timer.setProperty("FullInterval", plan.fullIntervalMs);
        timer.setInterval(plan.firstIntervalMs);
        timer.start();
    }
    return plan;
}

} // namespace svl
