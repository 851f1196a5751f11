#include "SavedFilters.h"

#include "AppLog.h"
#include "DBConnection.h"
#include "SavedFilterMatch.h"
#include "SqlFunctions.h"
#include "svlText.h"
#include "svlXMLPreferences.h"

#include <QFile>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>

#include <pugixml.hpp>
#include <string_view>

namespace svl {

namespace {

const char kColumns[] = "[FltID], [fTypeName], [fSource], [fEventID], [fEventLevel], [fUser], [fComputer], "
                        "[fMessage], [fCategory]";

TDBRec recordOf(const QSqlQuery& q)
{
    TDBRec r;
    r.FltID = q.value(0).toInt();
    r.fTypeName = q.value(1).toString();
    r.fSource = q.value(2).toString();
    r.fEventID = q.value(3).toString();
    r.fEventLevel = q.value(4).toString();
    r.fUser = q.value(5).toString();
    r.fComputer = q.value(6).toString();
    r.fMessage = q.value(7).toString();
    r.fCategory = q.value(8).toString();
    return r;
}

bool run(QSqlQuery& q, QString* error)
{
    if (q.exec())
        return true;
    if (error) {
        *error = q.lastError().text();
        if (error->isEmpty())
            *error = QStringLiteral("The statement on the saved filters failed.");
    }
    return false;
}

// The reason of a statement given up because the database stayed busy.
void busy(QString* error)
{
    if (error)
        *error = DatabaseBusyText();
}

// A value written to a text column: the empty value as it is (the filter was stored as typed).
QVariant textValue(const QString& v)
{
    return v.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(v);
}

// The log names a filter serves: its own and, for a log whose caption differs from its name, the
// other of the two.
QStringList filterLogs(const QString& typeName)
{
    QStringList logs{typeName};
    for (const QString& other : {EventLogKeyName(typeName), EventLogDisplayName(typeName)})
        if (!other.isEmpty() && !logs.contains(other))
            logs << other;
    return logs;
}

} // namespace

QStringList FilterLevelNames()
{
    return {"Information", "Warning", "Error", "Critical", "Success Audit", "Failure Audit"};
}

namespace {

// Which filters serve a log-name pattern ("%": all).
SqlCondition filtersOfLogs(const QString& logPattern)
{
    SqlCondition which;
    if (logPattern != QLatin1String("%")) {
        which = SqlCondition::likeText("[fTypeName]", logPattern);
        const QString caption = EventLogDisplayName(logPattern);
        if (!caption.isEmpty() && caption != logPattern)
            which = which || SqlCondition::likeText("[fTypeName]", caption);
    }
    return which;
}

} // namespace

SqlCondition SavedFiltersTableCondition(const QString& logPattern)
{
    const SqlCondition which = filtersOfLogs(logPattern);
    // The caption and the name of the logs where they differ, both ways.
    QString otherName = QStringLiteral("CASE f.[fTypeName]");
    QVariantList values;
    for (const char* key : {"SrvDiskInfo", "odiag", "osession", "oalerts"}) {
        const QString name = QString::fromLatin1(key);
        const QString caption = EventLogDisplayName(name);
        otherName += QStringLiteral(" WHEN ? THEN ? WHEN ? THEN ?");
        values << caption << name << name << caption;
    }
    otherName += QStringLiteral(" END");
    QString sql = QStringLiteral("NOT EXISTS (SELECT 1 FROM [svlFilter] f WHERE ");
    QString whichSql = which.sql();
    whichSql.replace(QStringLiteral("[fTypeName]"), QStringLiteral("f.[fTypeName]"));
    if (!which.isEmpty())
        sql += QStringLiteral("(") + whichSql + QStringLiteral(") AND ");
    sql += QStringLiteral("([svlEventLogs].[EventLog] = f.[fTypeName] OR [svlEventLogs].[EventLog] = ") + otherName +
           QStringLiteral(")");
    const char* const filterColumns[] = {"[fSource]", "[fEventID]", "[fEventLevel]", "[fUser]",
                                         "[fComputer]", "[fMessage]", "[fCategory]"};
    for (int col = 0; col < FcCount; ++col) {
        const QString f = QStringLiteral("f.") + QString::fromLatin1(filterColumns[col]);
        // The filter's '*' pattern as a LIKE pattern: '\', '%', '_' and '[' match themselves.
        const QString like = QStringLiteral("REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(%1, '\\', '\\\\'), '%', "
                                            "'\\%'), '_', '\\_'), '[', '\\['), '*', '%')")
                                 .arg(f);
        sql += QStringLiteral(" AND (COALESCE(%1, '') = '' OR [svlEventLogs].%2 LIKE %3 ESCAPE '\\')")
                   .arg(f, QString::fromLatin1(FilterColumnName(col)), like);
    }
    sql += QStringLiteral(")");
    return SqlCondition(sql, which.values() + values);
}

namespace {

// The last conditions built on the internal database, by connection, pattern and the file's data
// version: while nothing in the file changed, the filters did not either.
struct ConditionCache {
    QMutex lock;
    struct Entry {
        QString connection;
        QString pattern;
        qint64 version = -1;
        qint64 filters = -1;
        SqlCondition condition;
    };
    std::vector<Entry> entries;
};

ConditionCache& conditionCache()
{
    static ConditionCache c;
    return c;
}

} // namespace

namespace {

// The statement that reads the filters of a log-name pattern.
SqlCondition filterRowsStatement(const QString& logPattern)
{
    const SqlCondition which = filtersOfLogs(logPattern);
    return SqlCondition(QStringLiteral("SELECT ") + kColumns + " FROM [svlFilter]" + which.whereClause() +
                            " ORDER BY [FltID]",
                        which.values());
}

// The condition of the filters of a pattern, read on db as the caller may (no lock is taken
// here); nullopt with *error when the table could not be read.
std::optional<SqlCondition> readCondition(QSqlDatabase db, const QString& logPattern, QString* error)
{
    const SqlCondition statement = filterRowsStatement(logPattern);
    std::vector<FilterPattern> patterns;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        bool ok = q.prepare(statement.sql());
        if (ok) {
            statement.bindTo(q);
            ok = q.exec();
        }
        if (!ok) {
            if (error) {
                *error = q.lastError().text();
                if (error->isEmpty())
                    *error = QStringLiteral("The saved filters could not be read.");
            }
            return std::nullopt;
        }
        while (q.next()) {
            const TDBRec f = recordOf(q);
            FilterPattern p;
            p.logs = filterLogs(f.fTypeName);
            p.values = {f.fSource, f.fEventID, f.fEventLevel, f.fUser, f.fComputer, f.fMessage, f.fCategory};
            patterns.push_back(std::move(p));
        }
    }
    if (patterns.empty())
        return SqlCondition();
    if (db.driverName() != QLatin1String("QSQLITE"))
        return SavedFiltersTableCondition(logPattern);
    // The internal database matches through the compiled set: time and statement size stay the
    // same whatever the number of filters and the length of their values.
    RegisterSqlFunctions(db);
    return SavedFilterSetCondition(RegisterSavedFilterSet(patterns));
}

void logConditionFailure(const QString& logPattern, const QString& reason)
{
    appLog().LogAppEvent(LevelError,
                         QStringLiteral("Error formating query in active filter context, for table %1: %2")
                                 .arg(logPattern, reason) +
                             QStringLiteral("\r\nSQL Query: ") + SavedFiltersQueryText(logPattern));
}

} // namespace

QString SavedFiltersQueryText(const QString& logPattern)
{
    return filterRowsStatement(logPattern).renderForLog();
}

std::optional<SqlCondition> SavedFiltersSQL(QSqlDatabase db, const QString& logPattern, QString* error)
{
    if (!db.isValid() || !db.isOpen())
        return SqlCondition();
    // One wait for the lock, shared by every statement below.
    const MainDatabaseLock lock(MainDatabaseLock::Report);
    if (!lock.held()) {
        logConditionFailure(logPattern, DatabaseBusyText());
        if (error)
            *error = DatabaseBusyText();
        return std::nullopt;
    }
    // A statement first: it starts a read of the file, which brings the data version up to date.
    qint64 filters = -1;
    qint64 version = -1;
    {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT COUNT(*) FROM [svlFilter]")) && q.next()) {
            filters = q.value(0).toLongLong();
            version = SqliteDataVersion(db);
        }
    }
    if (filters == 0)
        return SqlCondition();
    auto sameAs = [&](const ConditionCache::Entry& e) {
        return e.version == version && e.filters == filters && e.pattern == logPattern &&
               e.connection == db.connectionName();
    };
    ConditionCache& cache = conditionCache();
    if (version >= 0) {
        QMutexLocker locker(&cache.lock);
        for (const auto& e : cache.entries)
            if (sameAs(e))
                return e.condition;
    }
    const std::optional<SqlCondition> condition = SavedFiltersOf(db, logPattern, error);
    if (condition && version >= 0) {
        QMutexLocker locker(&cache.lock);
        if (cache.entries.size() >= 8)
            cache.entries.erase(cache.entries.begin());
        cache.entries.push_back({db.connectionName(), logPattern, version, filters, *condition});
    }
    return condition;
}

std::optional<SqlCondition> SavedFiltersOf(QSqlDatabase db, const QString& logPattern, QString* error)
{
    if (!db.isValid() || !db.isOpen())
        return SqlCondition();
    const MainDatabaseLock lock(MainDatabaseLock::Report);
    QString reason = DatabaseBusyText();
    std::optional<SqlCondition> condition;
    if (lock.held())
        condition = readCondition(db, logPattern, &reason);
    if (!condition) {
        logConditionFailure(logPattern, reason);
        if (error)
            *error = reason;
    }
    return condition;
}

std::optional<SqlCondition> SavedFiltersFromDatabase(const QString& protocol, const QString& databaseString,
                                                     const QString& logPattern, QString* error)
{
    const WorkerConnection conn(protocol, databaseString);
    if (!conn.isOpen()) {
        if (error)
            *error = conn.errorText();
        return std::nullopt;
    }
    return SavedFiltersOnConnection(conn.database(), logPattern, error);
}

std::optional<SqlCondition> SavedFiltersOnConnection(QSqlDatabase db, const QString& logPattern, QString* error)
{
    return readCondition(db, logPattern, error);
}

std::optional<QList<TDBRec>> ReadFilters(QSqlDatabase db, const QString& typeName, QString* error)
{
    QList<TDBRec> out;
    if (!db.isValid() || !db.isOpen())
        return out;
    const MainDatabaseLock lock(MainDatabaseLock::Report);
    if (!lock.held()) {
        busy(error);
        return std::nullopt;
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT ") + kColumns + " FROM [svlFilter]" +
              (typeName.isEmpty() ? QString() : QStringLiteral(" WHERE [fTypeName] = ?")) + " ORDER BY [FltID]");
    if (!typeName.isEmpty())
        q.addBindValue(typeName);
    if (!run(q, error))
        return std::nullopt;
    while (q.next())
        out << recordOf(q);
    return out;
}

FilterLookup ReadFilter(QSqlDatabase db, int fltId, TDBRec* row, QString* error)
{
    if (!db.isValid() || !db.isOpen())
        return FilterLookup::Missing;
    const MainDatabaseLock lock(MainDatabaseLock::Report);
    if (!lock.held()) {
        busy(error);
        return FilterLookup::Unreadable;
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT ") + kColumns + " FROM [svlFilter] WHERE [FltID] = ?");
    q.addBindValue(fltId);
    if (!run(q, error))
        return FilterLookup::Unreadable;
    if (!q.next())
        return FilterLookup::Missing;
    if (row)
        *row = recordOf(q);
    return FilterLookup::Found;
}

std::optional<int> FilterCount(QSqlDatabase db, QString* error)
{
    if (!db.isValid() || !db.isOpen())
        return 0;
    const MainDatabaseLock lock(MainDatabaseLock::Report);
    if (!lock.held()) {
        busy(error);
        return std::nullopt;
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM [svlFilter]"));
    if (!run(q, error))
        return std::nullopt;
    if (!q.next()) {
        if (error)
            *error = QStringLiteral("The saved filters could not be counted.");
        return std::nullopt;
    }
    return q.value(0).toInt();
}

int InsertFilter(QSqlDatabase db, const TDBRec& f, QString* error)
{
    const MainDatabaseLock lock(MainDatabaseLock::Report);
    if (!lock.held()) {
        busy(error);
        return 0;
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO [svlFilter] ([fTypeName], [fSource], [fEventID], [fEventLevel], [fUser], "
                             "[fComputer], [fMessage], [fCategory]) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const QString* v : {&f.fTypeName, &f.fSource, &f.fEventID, &f.fEventLevel, &f.fUser, &f.fComputer,
                             &f.fMessage, &f.fCategory})
        q.addBindValue(textValue(*v));
    if (!run(q, error))
        return 0;
    const QVariant id = q.lastInsertId();
    return id.isValid() && id.toInt() > 0 ? id.toInt() : -1;
}

bool UpdateFilter(QSqlDatabase db, const TDBRec& f, QString* error)
{
    const MainDatabaseLock lock(MainDatabaseLock::Report);
    if (!lock.held()) {
        busy(error);
        return false;
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE [svlFilter] SET [fSource] = ?, [fEventID] = ?, [fEventLevel] = ?, [fUser] = ?, "
                             "[fComputer] = ?, [fMessage] = ?, [fCategory] = ? WHERE [FltID] = ?"));
    for (const QString* v : {&f.fSource, &f.fEventID, &f.fEventLevel, &f.fUser, &f.fComputer, &f.fMessage,
                             &f.fCategory})
        q.addBindValue(textValue(*v));
    q.addBindValue(f.FltID);
    return run(q, error);
}

bool DeleteFilter(QSqlDatabase db, int fltId, QString* error)
{
    const MainDatabaseLock lock(MainDatabaseLock::Report);
    if (!lock.held()) {
        busy(error);
        return false;
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM [svlFilter] WHERE [FltID] = ?"));
    q.addBindValue(fltId);
    return run(q, error);
}

int RemoveDuplicateFilters(QSqlDatabase db, QString* error)
{
    // One statement: every group of equal rows keeps its lowest FltID. GROUP BY puts NULLs
    // together on both engines, as the comparison of the values demands.
    const MainDatabaseLock lock(MainDatabaseLock::Report);
    if (!lock.held()) {
        busy(error);
        return -1;
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "DELETE FROM [svlFilter] WHERE [FltID] NOT IN (SELECT MIN([FltID]) FROM [svlFilter] GROUP BY [fTypeName], "
        "[fSource], [fEventID], [fEventLevel], [fUser], [fComputer], [fMessage], [fCategory], [fEnabled])"));
    if (!run(q, error))
        return -1;
    return q.numRowsAffected();
}

TDBRec FilterFromEvent(const TEventRec& row, const QString& caption)
{
    TDBRec f;
    f.fTypeName = caption;
    f.fSource = row.Source;
    f.fComputer = row.Computer;
    f.fEventID = row.EventID;
    f.fMessage = row.Message;
    f.fCategory = row.Category;
    f.fUser = row.User;
    if (FilterLevelNames().contains(row.Type))
        f.fEventLevel = row.Type;
    return f;
}

// XML 1.0 carries TAB, LF, CR and the characters from U+0020 on, but not the other controls,
// U+FFFE, U+FFFF or a lone surrogate, not even as a character reference (and U+0000 would end the
// value). A value that holds one is written twice: readable, with each such character as U+FFFD,
// for readers that know no more; and exactly, as base64 of its UTF-8 under the attribute name
// followed by "Base64", which the import prefers. Every other value is written as it stands.
static bool xmlRefuses(const QString& v, qsizetype i)
{
    const char16_t c = v[i].unicode();
    if (QChar::isHighSurrogate(c))
        return i + 1 >= v.size() || !v[i + 1].isLowSurrogate();
    if (QChar::isLowSurrogate(c))
        return i == 0 || !v[i - 1].isHighSurrogate();
    return (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0xFFFE || c == 0xFFFF;
}

static bool xmlCarries(const QString& value)
{
    for (qsizetype i = 0; i < value.size(); ++i)
        if (xmlRefuses(value, i))
            return false;
    return true;
}

static QString xmlReadable(const QString& value)
{
    QString out = value;
    for (qsizetype i = 0; i < value.size(); ++i)
        if (xmlRefuses(value, i))
            out[i] = QChar::ReplacementCharacter;
    return out;
}

// The message goes as CDATA, whose line ends the file writes as CR LF: a lone LF would come back
// as CR LF, so a message that holds one is written exactly too.
static bool cdataCarries(const QString& message)
{
    for (qsizetype i = message.indexOf(QLatin1Char('\n')); i >= 0; i = message.indexOf(QLatin1Char('\n'), i + 1))
        if (i == 0 || message[i - 1] != QLatin1Char('\r'))
            return false;
    return xmlCarries(message);
}

static const QLatin1String kExactSuffix("Base64");

static void setFilterValue(IXMLEventFilterType& e, const QString& name, const QString& value)
{
    if (xmlCarries(value)) {
        e.setString(name, value);
        return;
    }
    e.setString(name, xmlReadable(value));
    e.setString(name + kExactSuffix, QString::fromLatin1(value.toUtf8().toBase64()));
}

static IXMLSVLDataType filterDocument(const QList<TDBRec>& filters, const QString& appVersion)
{
    IXMLSVLDataType root = NewSVLData();
    root.setAttributeText(QStringLiteral("AppVersion"), appVersion);
    IXMLEventFiltersType list(root.child(QStringLiteral("EventFilters")));
    for (const TDBRec& f : filters) {
        IXMLEventFilterType e = list.Add();
        setFilterValue(e, QStringLiteral("fTypeName"), f.fTypeName);
        setFilterValue(e, QStringLiteral("fSource"), f.fSource);
        setFilterValue(e, QStringLiteral("fEventID"), f.fEventID);
        setFilterValue(e, QStringLiteral("fEventLevel"), f.fEventLevel);
        setFilterValue(e, QStringLiteral("fUser"), f.fUser);
        setFilterValue(e, QStringLiteral("fComputer"), f.fComputer);
        setFilterValue(e, QStringLiteral("fCategory"), f.fCategory);
        e.setBool(QStringLiteral("fEnabled"), true);
        if (cdataCarries(f.fMessage)) {
            e.setCDataText(f.fMessage);
        } else {
            e.setCDataText(xmlReadable(f.fMessage));
            e.setString(QStringLiteral("fMessage") + kExactSuffix, QString::fromLatin1(f.fMessage.toUtf8().toBase64()));
        }
    }
    return root;
}

bool WriteFilterFile(const QString& fileName, const QList<TDBRec>& filters, QString* error)
{
    try {
        filterDocument(filters, GetVersionText(false)).ownerDocument()->saveToFile(fileName);
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromStdString(e.what());
        return false;
    }
}

std::optional<QList<TDBRec>> ReadFilterFile(const QString& fileName, QString* error)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("The file %1 cannot be read: %2").arg(fileName, f.errorString());
        return std::nullopt;
    }
    const QByteArray bytes = f.readAll();
    // Line ends are kept as written: a message's CR LF must come back as it went out, or the
    // imported filter would no longer match its events.
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default & ~pugi::parse_eol);
    const pugi::xml_node root = doc.document_element();
    if (!parsed || std::string_view(root.name()) != "SVLData") {
        if (error)
            *error = parsed ? QStringLiteral("%1 is not a filter file.").arg(fileName)
                            : QStringLiteral("%1 is not a filter file: %2 at offset %3")
                                  .arg(fileName, QString::fromUtf8(parsed.description()))
                                  .arg(qint64(parsed.offset));
        return std::nullopt;
    }
    QList<TDBRec> out;
    for (pugi::xml_node x = root.child("EventFilters").child("EventFilter"); x; x = x.next_sibling("EventFilter")) {
        // A value written exactly (see xmlCarries) wins over its readable form.
        auto exact = [&x](const char* name) -> std::optional<QString> {
            const pugi::xml_attribute a = x.attribute((std::string(name) + "Base64").c_str());
            if (!a)
                return std::nullopt;
            return QString::fromUtf8(QByteArray::fromBase64(QByteArray(a.value())));
        };
        auto attr = [&x, &exact](const char* name) {
            return exact(name).value_or(QString::fromUtf8(x.attribute(name).value()));
        };
        TDBRec r;
        r.fTypeName = attr("fTypeName");
        r.fSource = attr("fSource");
        r.fEventID = attr("fEventID");
        r.fEventLevel = attr("fEventLevel");
        r.fUser = attr("fUser");
        r.fComputer = attr("fComputer");
        r.fCategory = attr("fCategory");
        // The message is every text and CDATA child joined: a message holding "]]>" is written as
        // adjacent sections.
        QByteArray message;
        for (pugi::xml_node c = x.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_cdata || c.type() == pugi::node_pcdata)
                message += c.value();
        r.fMessage = exact("fMessage").value_or(QString::fromUtf8(message));
        out << r;
    }
    return out;
}

bool ImportFilterFile(QSqlDatabase db, const QString& fileName, int* imported, QString* error)
{
    if (imported)
        *imported = 0;
    QString reason;
    const auto filters = ReadFilterFile(fileName, &reason);
    bool ok = filters.has_value();
    if (ok) {
        for (const TDBRec& f : *filters) {
            if (!InsertFilter(db, f, &reason)) {
                ok = false;
                break;
            }
            if (imported)
                ++*imported;
        }
    }
    if (!ok) {
        appLog().LogAppEvent(LevelError, ImportErrorText(reason));
        if (error)
            *error = reason;
        return false;
    }
    if (RemoveDuplicateFilters(db, &reason) < 0) {
        appLog().LogAppEvent(LevelError, ImportErrorText(reason));
        if (error)
            *error = reason;
        return false;
    }
    return true;
}

QString ExportErrorText(const QString& reason)
{
    return QStringLiteral("There was an error while exporting filters. Reason:\r") + reason;
}

QString ImportErrorText(const QString& reason)
{
    return QStringLiteral("There was an error while importing filters. Reason:\r") + reason;
}

QString FilterSwitchFailureText(const QString& reason)
{
    return QStringLiteral("Saved filters could not be read, so the filter switch stays as it was: ") + reason;
}

QString FilterSaveFailureText(const QString& reason)
{
    return QStringLiteral("The filter could not be saved: ") + reason;
}

void ReportFilterFailure(const QString& text)
{
    appLog().LogAppEvent(LevelError, text, QStringLiteral("General"), true, true);
}

bool FilterStoredOrSaid(bool stored, const QString& error)
{
    if (!stored)
        ReportFilterFailure(FilterSaveFailureText(error));
    else
        // A filter stored on a retry mends the failure the status bar may still show.
        appLog().withdrawStatusBarMessage(FilterSaveFailureText(QString()));
    return stored;
}

} // namespace svl
