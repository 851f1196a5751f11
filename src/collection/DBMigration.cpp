#include "DBMigration.h"

#include "AppLogStore.h"
#include "ConnectionString.h"
#include "DBConnection.h"
#include "DBSchema.h"
#include "Options.h"
#include "SqlScript.h"
#include "svlText.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace svl {

TDatabaseTarget MigrationSource(const TOptions& o, bool toSqlServer)
{
    const QString protocol = QString::fromLatin1(toSqlServer ? kProtocolSQLite : kProtocolSQLServer);
    return {protocol, DatabaseConnectionString(o, protocol)};
}

TDatabaseTarget MigrationDestination(const TOptions& o, bool toSqlServer)
{
    const QString protocol = QString::fromLatin1(toSqlServer ? kProtocolSQLServer : kProtocolSQLite);
    return {protocol, DatabaseConnectionString(o, protocol)};
}

QString DatabaseDescription(const TDatabaseTarget& target)
{
    if (target.protocol != QLatin1String(kProtocolSQLServer))
        return QStringLiteral("internal SQLite database");
    return QStringLiteral("SQL Server: ")
           + OleDbAttribute(ParseOleDbConnectionString(target.databaseString), QStringLiteral("Data Source"));
}

QStringList MigrationTables()
{
    return {QStringLiteral("svlCredentials"), QStringLiteral("svlFilter"),    QStringLiteral("svlServers"),
            QStringLiteral("svlSrvBooks"),    QStringLiteral("svlSrvGroups"), QStringLiteral("svlSrvLists"),
            QStringLiteral("SrvDiskInfo"),    QStringLiteral("svlEventLogs")};
}

namespace {

// A name in square brackets, a ']' inside doubled.
QString bracketed(const QString& name)
{
    return QLatin1Char('[') + QString(name).replace(QLatin1Char(']'), QLatin1String("]]")) + QLatin1Char(']');
}

QString quotedText(const QString& text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
}

bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

// A date-time value as a date-time: read from the stored text, or as it came.
QDateTime asDateTime(const QVariant& v)
{
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.typeId() == QMetaType::QString)
        return tryIsoTextToDateTime(v.toString());
    return QDateTime();
}

QVariant typedNull(TColumnKind kind, bool toSqlServer)
{
    switch (kind) {
    case TColumnKind::Integer: return QVariant(QMetaType::fromType<qlonglong>());
    case TColumnKind::Boolean: return QVariant(QMetaType::fromType<int>());
    case TColumnKind::Float: return QVariant(QMetaType::fromType<double>());
    case TColumnKind::DateTime:
        return toSqlServer ? QVariant(QMetaType::fromType<QDateTime>()) : QVariant(QMetaType::fromType<QString>());
    case TColumnKind::Text: break;
    }
    return QVariant(QMetaType::fromType<QString>());
}

} // namespace

int TableRecordCount(const QString& table, const QSqlDatabase& db)
{
    QSqlQuery q = selectSql(db, QStringLiteral("SELECT Count(*) as [RCount] FROM %1").arg(bracketed(table)));
    return q.next() ? q.value(0).toInt() : 0;
}

// ----- the copy script ---------------------------------------------------------------------------

TColumnKind ColumnKindOf(const QString& declaredType)
{
    const QString t = declaredType.trimmed().toUpper();
    if (t.contains(QLatin1String("BOOL")) || t == QLatin1String("BIT"))
        return TColumnKind::Boolean;
    if (t.contains(QLatin1String("DATE")) || t.contains(QLatin1String("TIME")))
        return TColumnKind::DateTime;
    if (t.contains(QLatin1String("FLOAT")) || t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("DOUB")))
        return TColumnKind::Float;
    if (t.contains(QLatin1String("INT")))
        return TColumnKind::Integer;
    return TColumnKind::Text;
}

QString CopyInsertHead(const QString& table, const QList<TCopyColumn>& columns)
{
    QString head = QStringLiteral("INSERT INTO %1 (").arg(bracketed(table));
    for (const TCopyColumn& c : columns)
        head += QLatin1Char(' ') + bracketed(c.name) + QLatin1Char(',');
    head.chop(1);
    return head + QStringLiteral(") VALUES ");
}

QString IdentityInsertStatement(const QString& table, bool on)
{
    return QStringLiteral("SET IDENTITY_INSERT %1 %2;").arg(bracketed(table), on ? QLatin1String("ON") : QLatin1String("OFF"));
}

QString CopyScriptValue(TColumnKind kind, const QVariant& value)
{
    if (value.isNull())
        return QStringLiteral(" NULL");
    bool ok = false;
    switch (kind) {
    case TColumnKind::Boolean:
        if (isNumber(value))
            return value.toDouble() != 0 ? QStringLiteral(" 1") : QStringLiteral(" 0");
        return value.toBool() ? QStringLiteral(" 1") : QStringLiteral(" 0");
    case TColumnKind::Integer: {
        const qlonglong n = value.toLongLong(&ok);
        if (ok)
            return QLatin1Char(' ') + QString::number(n);
        break;
    }
    case TColumnKind::Float: {
        const double d = value.toDouble(&ok);
        if (ok)
            return QLatin1Char(' ') + QString::number(d, 'g', 15);
        break;
    }
    case TColumnKind::DateTime: {
        const QDateTime dt = asDateTime(value);
        if (dt.isValid())
            return QLatin1Char(' ') + quotedText(DateTimeToIsoText(dt));
        if (isNumber(value))
            return QLatin1Char(' ') + value.toString();
        break;
    }
    case TColumnKind::Text: break;
    }
    return QLatin1Char(' ') + quotedText(value.toString());
}

QString BuildTableCopyScript(const QString& table, const QList<TCopyColumn>& columns, const QList<QVariantList>& rows)
{
    const QString head = CopyInsertHead(table, columns);
    QStringList statements;
    statements.reserve(rows.size());
    for (const QVariantList& row : rows) {
        QString s = head + QLatin1Char('(');
        for (qsizetype i = 0; i < columns.size(); ++i)
            s += CopyScriptValue(columns.at(i).kind, row.value(i)) + QLatin1Char(',');
        s.chop(1);
        statements.append(s + QStringLiteral(");"));
    }
    return statements.join(QLatin1Char('\r'));
}

QString WrapCopyScript(const QString& table, const QString& script, bool toSqlServer)
{
    QStringList lines{QStringLiteral("BEGIN TRANSACTION;")};
    if (toSqlServer)
        lines << IdentityInsertStatement(table, true);
    lines << script;
    if (toSqlServer)
        lines << IdentityInsertStatement(table, false);
    lines << QStringLiteral("COMMIT;");
    return lines.join(QLatin1String("\r\n"));
}

QVariant CopyBoundValue(TColumnKind kind, const QVariant& value, bool toSqlServer)
{
    if (value.isNull())
        return typedNull(kind, toSqlServer);
    switch (kind) {
    case TColumnKind::DateTime:
        if (toSqlServer) {
            const QDateTime dt = asDateTime(value);
            return dt.isValid() ? QVariant(dt) : value;
        }
        if (value.typeId() == QMetaType::QDateTime)
            return DateTimeToIsoText(value.toDateTime());
        return value;
    case TColumnKind::Boolean:
        if (toSqlServer || value.typeId() == QMetaType::Bool)
            return isNumber(value) ? int(value.toDouble() != 0) : int(value.toBool());
        return value;
    case TColumnKind::Integer:
    case TColumnKind::Float:
    case TColumnKind::Text:
        break;
    }
    return value;
}

// ----- what differs between the engines --------------------------------------------------------

QList<TCopyColumn> TableColumns(const QSqlDatabase& db, const QString& table)
{
    QList<TCopyColumn> columns;
    // Name and declared type of each column, in table order.
    QSqlQuery q = IsInternalDatabase(db)
                      ? selectSql(db, QStringLiteral("SELECT [name], [type] FROM pragma_table_info(?)"), {table})
                      : selectSql(db,
                                  QStringLiteral("SELECT [COLUMN_NAME], [DATA_TYPE] FROM [INFORMATION_SCHEMA].[COLUMNS] "
                                                 "WHERE [TABLE_SCHEMA] = 'dbo' AND [TABLE_NAME] = ? ORDER BY "
                                                 "[ORDINAL_POSITION]"),
                                  {table});
    while (q.next())
        columns.append({q.value(0).toString(), ColumnKindOf(q.value(1).toString())});
    if (columns.isEmpty())
        throw SqlError(QStringLiteral("no such table: %1").arg(table));
    return columns;
}

namespace {

// Empties a destination table inside the copy's transaction without firing its delete triggers:
// they would reach into other tables (a list's groups and credentials, a server's events), so a
// table that fails later could not keep its rows, and a table without source rows would lose
// some. SQL Server's TRUNCATE fires no trigger; on the internal database the table's triggers
// are dropped and created again around the delete, inside the same transaction.
void emptyTableQuietly(const QSqlDatabase& db, const QString& table)
{
    if (!IsInternalDatabase(db)) {
        execSql(db, QStringLiteral("TRUNCATE TABLE %1").arg(bracketed(table)));
        return;
    }
    QList<std::pair<QString, QString>> triggers;
    {
        QSqlQuery q = selectSql(db,
                                QStringLiteral("SELECT [name], [sql] FROM [sqlite_master] WHERE [type] = 'trigger' "
                                               "AND [tbl_name] = ? COLLATE NOCASE"),
                                {table});
        while (q.next())
            triggers.append({q.value(0).toString(), q.value(1).toString()});
    }
    for (const auto& t : triggers)
        execSql(db, QStringLiteral("DROP TRIGGER %1").arg(bracketed(t.first)));
    execSql(db, QStringLiteral("DELETE FROM %1").arg(bracketed(table)));
    for (const auto& t : triggers)
        execSql(db, t.second);
}

// A row the destination refused: its position in the source, never its values.
struct RowFailure {
    qint64 row;
    QString reason;
};

constexpr int kRowsPerStep = 1024; // rows between two looks at Cancel and the bar

} // namespace

QString WithoutQuotedValues(const QString& errorText)
{
    // SQL Server quotes the value it refused in two messages: a text cut to the column's width
    // (a password, say) and a duplicate key.
    static const QRegularExpression truncated(QStringLiteral("\\s*Truncated value:.*$"),
                                              QRegularExpression::MultilineOption);
    static const QRegularExpression duplicate(QStringLiteral("\\s*The duplicate key value is \\(.*\\)\\.?"));
    return QString(errorText).remove(truncated).remove(duplicate).trimmed();
}

TTableCopy MigrateTable(const QSqlDatabase& source, const QSqlDatabase& destination, const QString& table,
                        const TMaintenanceProgress& progress)
{
    TTableCopy result;
    const bool toSqlServer = !IsInternalDatabase(destination);
    QSqlDatabase dest(destination);
    bool inTransaction = false;
    bool identityInsert = false;
    auto undo = [&] {
        if (inTransaction)
            dest.rollback();
        if (identityInsert) // a setting of the session, not undone by the rollback
            QSqlQuery(dest).exec(IdentityInsertStatement(table, false));
    };
    try {
        progress.setStatus(QStringLiteral("Processing table: %1 ...").arg(table));
        const int count = TableRecordCount(table, source);
        if (count == 0) {
            result.ok = true;
            return result;
        }
        progress.setStatus(QStringLiteral("Processing table: %1 - Reading data ( %2 records ) ...").arg(table).arg(count));
        progress.setBar(0, count);
        const QList<TCopyColumn> columns = TableColumns(source, table);
        QStringList names;
        for (const TCopyColumn& c : columns)
            names << bracketed(c.name);
        QSqlQuery read(source);
        read.setForwardOnly(true);
        read.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
        if (!read.exec(QStringLiteral("SELECT %1 FROM %2").arg(names.join(QLatin1String(", ")), bracketed(table))))
            throw SqlError(sqlErrorText(read.lastError()));

        progress.setStatus(QStringLiteral("Processing table: %1 - Updating data to destination ...").arg(table));
        if (!dest.transaction())
            throw SqlError(sqlErrorText(dest.lastError()));
        inTransaction = true;
        emptyTableQuietly(dest, table);
        if (toSqlServer) {
            execSql(dest, IdentityInsertStatement(table, true));
            identityInsert = true;
        }
        QStringList marks;
        for (qsizetype i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        QSqlQuery insert(dest);
        if (!insert.prepare(CopyInsertHead(table, columns) + QStringLiteral("( ") + marks.join(QLatin1String(", "))
                            + QLatin1Char(')')))
            throw SqlError(sqlErrorText(insert.lastError()));
        const int n = int(columns.size());
        while (read.next()) {
            for (int i = 0; i < n; ++i)
                insert.bindValue(i, CopyBoundValue(columns.at(i).kind, read.value(i), toSqlServer));
            if (!insert.exec())
                throw RowFailure{result.rows + 1, sqlErrorText(insert.lastError())};
            if (++result.rows % kRowsPerStep == 0) {
                progress.setBar(int(qMin<qint64>(result.rows, count)), count);
                if (progress.isCanceled()) {
                    undo();
                    result.rows = 0;
                    result.canceled = true;
                    return result;
                }
            }
        }
        if (read.lastError().isValid())
            throw SqlError(sqlErrorText(read.lastError()));
        read.finish();
        insert.finish();
        if (identityInsert) {
            execSql(dest, IdentityInsertStatement(table, false));
            identityInsert = false;
        }
        if (!dest.commit())
            throw SqlError(sqlErrorText(dest.lastError()));
        inTransaction = false;
        progress.setBar(count, count);
        result.ok = true;
        LogAppEvent(LevelInformation, QStringLiteral("Successfully migrated table: ") + table);
    } catch (const RowFailure& f) {
        undo();
        result.rows = 0;
        result.error = WithoutQuotedValues(f.reason);
        LogAppEvent(LevelError, QStringLiteral("Error migrating table: %1; Reason: %2 (row %3)")
                                    .arg(table, result.error)
                                    .arg(f.row));
    } catch (const SqlError& e) {
        undo();
        result.rows = 0;
        result.error = WithoutQuotedValues(e.text());
        LogAppEvent(LevelError, QStringLiteral("Error migrating table: %1; Reason: %2").arg(table, result.error));
    }
    return result;
}

QString TMigrationResult::resultLine() const
{
    const QStringList left = failed + notCopied;
    if (canceled)
        return QStringLiteral("Database migration was cancelled. Tables not copied: %1.").arg(left.join(QLatin1String(", ")));
    if (!failed.isEmpty())
        return QStringLiteral("Database migration completed with errors. Tables not copied: %1.")
            .arg(failed.join(QLatin1String(", ")));
    return QStringLiteral("Database migration completed.");
}

TMigrationResult MigrateTables(const QSqlDatabase& source, const QSqlDatabase& destination,
                               const TMaintenanceProgress& progress)
{
    TMigrationResult result;
    for (const QString& table : MigrationTables()) {
        if (result.canceled || progress.isCanceled()) {
            result.canceled = true;
            result.notCopied << table;
            continue;
        }
        const TTableCopy copy = MigrateTable(source, destination, table, progress);
        if (copy.canceled) {
            result.canceled = true;
            result.notCopied << table;
        } else if (copy.ok) {
            result.copied << table;
        } else {
            result.failed << table;
        }
    }
    return result;
}

TMigrationResult MigrateDatabase(const TDatabaseTarget& source, const TDatabaseTarget& destination,
                                 const TMaintenanceProgress& progress)
{
    const TProgressReset reset{progress};
    progress.setStatus(QStringLiteral("Connecting to source / destination database engines ..."));
    if (source == destination)
        throw SqlError(QStringLiteral("The source and the destination of the migration are the same database."));
    WorkerConnection from(source.protocol, source.databaseString);
    if (!from.isOpen())
        throw SqlError(QStringLiteral("Cannot connect to %1. Reason:\n\n%2").arg(DatabaseDescription(source), from.errorText()));
    WorkerConnection to(destination.protocol, destination.databaseString);
    if (!to.isOpen())
        throw SqlError(
            QStringLiteral("Cannot connect to %1. Reason:\n\n%2").arg(DatabaseDescription(destination), to.errorText()));
    UseBulkCache(to.database());
    const TMigrationResult result = MigrateTables(from.database(), to.database(), progress);
    progress.addResult(result.resultLine());
    progress.wait(500);
    return result;
}

} // namespace svl
