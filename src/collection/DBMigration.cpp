/*
 * Replaces the rows of a fixed list of tables in one database with those of another.
 * MigrateDatabase opens both connections and keeps the record file, MigrateTables repeats the pass
 * until one ends without a table failing, migrationPass owns the transaction, and copyTableRows
 * streams a single table. The outcome of a pass travels upwards as an exception: RowFailure and
 * SqlError become a TableFailure naming the table, and Canceled passes through, until
 * MigrateTables turns them into a TMigrationResult. A second set of functions writes rows as
 * script text and shares the column kinds and the insert head with the bound copy.
 */
#include "DBMigration.h"

#include "AppContext.h"
#include "AppLogStore.h"
#include "ConnectionString.h"
#include "DBConnection.h"
#include "DBSchema.h"
#include "Options.h"
#include "SqlScript.h"
#include "WholeFile.h"
#include "svlText.h"

#include <QDateTime>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace svl {

// The source is the engine being left, so the choice mirrors MigrationDestination: toSqlServer
// true reads from SQLite here and writes to SQL Server there. Both must be called with the same
// direction.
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

// Takes nothing but the Data Source attribute from the connection string, so a password in it
// reaches neither the messages nor the record file. Any protocol other than the SQL Server one
// counts as the internal database.
QString DatabaseDescription(const TDatabaseTarget& target)
{
    if (target.protocol != QLatin1String(kProtocolSQLServer))
        return QStringLiteral("internal SQLite database");
    return QStringLiteral("SQL Server: ")
           + OleDbAttribute(ParseOleDbConnectionString(target.databaseString), QStringLiteral("Data Source"));
}

// The order has three uses: rows are copied in it, tables are emptied in its reverse, and
// tablesIn() builds its lists in it. Keep the disks and events at the end, so that they are
// emptied before the servers.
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

// A text as an SQL literal; doubling the inner quotes keeps a value from ending the literal early.
// It serves the script form, while the copy itself binds its values.
QString quotedText(const QString& text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
}

// Looks at the type the variant holds, not at its content: a stored 1 is a number, the text "1" is
// not and takes the callers' other branch.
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
    // An invalid date-time is the answer for a value that cannot be read as one; the callers test
    // for it and fall back to the value as it came.
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.typeId() == QMetaType::QString)
        return tryIsoTextToDateTime(v.toString());
    return QDateTime();
}

// A null that still carries a type, so that the driver learns the parameter's type without a
// value. The types follow what CopyBoundValue binds: int for a boolean, and a date-time or a text
// for a date, depending on the destination.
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
    // Matches parts of the name, so lengths and variants need no cases of their own: BIGINT is
    // Integer, DATETIME2 is DateTime. What matches nothing, such as VARCHAR(50) or DECIMAL,
    // becomes Text, whose values CopyBoundValue passes on unchanged.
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
    // Each column leaves a comma behind it and this drops the last one. The list must not be
    // empty, or the opening parenthesis would go instead; TableColumns ensures this by throwing
    // when it finds no column.
    head.chop(1);
    return head + QStringLiteral(") VALUES ");
}

QString IdentityInsertStatement(const QString& table, bool on)
{
    return QStringLiteral("SET IDENTITY_INSERT %1 %2;").arg(bracketed(table), on ? QLatin1String("ON") : QLatin1String("OFF"));
}

// SQLite can hold any type of value in nearly any column, so the kind is an expectation, not a
// promise. A value that does not convert leaves the switch and is written as quoted text: "abc" in
// an Integer column gives 'abc'.
QString CopyScriptValue(TColumnKind kind, const QVariant& value)
{
    if (value.isNull())
        return QStringLiteral(" NULL");
    bool ok = false;
    switch (kind) {
    case TColumnKind::Boolean:
        if (isNumber(value))
            return value.toDouble() != 0 ? QStringLiteral(" 1") : QStringLiteral(" 0");
        // For a text, QVariant takes an empty one, "0" and "false" as false and anything else as
        // true.
        return value.toBool() ? QStringLiteral(" 1") : QStringLiteral(" 0");
    case TColumnKind::Integer: {
        const qlonglong n = value.toLongLong(&ok);
        if (ok)
            return QLatin1Char(' ') + QString::number(n);
        break;
    }
    case TColumnKind::Float: {
        // Fifteen significant digits write 0.1 as 0.1; seventeen would give 0.10000000000000001.
        const double d = value.toDouble(&ok);
        if (ok)
            return QLatin1Char(' ') + QString::number(d, 'g', 15);
        break;
    }
    case TColumnKind::DateTime: {
        const QDateTime dt = asDateTime(value);
        if (dt.isValid())
            return QLatin1Char(' ') + quotedText(DateTimeToIsoText(dt));
        // A number in a date column is written bare, as it was stored; a text that is no date goes
        // on to the quoted form below.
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
        // The columns set the width of the row: value(i) gives a null variant past the end of a
        // short row, which is written as NULL, and extra values are ignored.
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
            // A text that does not parse is bound as it is, which leaves the decision to the
            // destination; if it refuses, the row is reported through RowFailure.
            return dt.isValid() ? QVariant(dt) : value;
        }
        if (value.typeId() == QMetaType::QDateTime)
            return DateTimeToIsoText(value.toDateTime());
        return value;
    case TColumnKind::Boolean:
        // Towards SQL Server any non-zero number becomes 1, so a stored 2 arrives as 1. Towards
        // the internal database just a real bool is converted, and a 2 stays 2.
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
    // Both queries return no rows for an unknown table instead of failing, so the empty list has
    // to be turned into an error here.
    if (columns.isEmpty())
        throw SqlError(QStringLiteral("no such table: %1").arg(table));
    return columns;
}

namespace {

// A row the destination refused: its position in the source, never its values.
struct RowFailure {
    // Counted from 1 in the order the source returns its rows, which leaves 0 free to mean no
    // particular row in TableFailure.
    qint64 row;
    QString reason;
};

// The table a step failed on, with the driver's reason.
struct TableFailure {
    // Empty when the failure belongs to no table, as when the transaction cannot be started or
    // committed; MigrateTables then gives up instead of trying again.
    QString table;
    QString reason;
    qint64 row = 0; // the source row refused, 0 when the table as a whole failed
};

// A type of its own, so that the handlers for SqlError do not take a Cancel for a failure.
struct Canceled {};

// The tables of MigrationTables() that are (or are not) in the list, in the copy order.
QStringList tablesIn(const QStringList& list, bool in = true)
{
    // Building the result from MigrationTables() also removes duplicates and drops names that are
    // not in it. With `in` false it gives the tables the list lacks.
    QStringList tables;
    for (const QString& table : MigrationTables())
        if (list.contains(table) == in)
            tables << table;
    return tables;
}

constexpr int kRowsPerStep = 1024; // rows between two looks at Cancel and the bar

// Streams the source rows of one table through one prepared insert with bound values, inside the
// migration's transaction; the row ids are copied as they are (IDENTITY_INSERT around the rows on
// SQL Server, a setting of the session that only one table may hold at a time). Throws RowFailure,
// SqlError or Canceled.
qint64 copyTableRows(const QSqlDatabase& source, QSqlDatabase& dest, const QString& table, int count,
                     const TMaintenanceProgress& progress)
{
    const bool toSqlServer = !IsInternalDatabase(dest);
    progress.setStatus(QStringLiteral("Processing table: %1 - Reading data ( %2 records ) ...").arg(table).arg(count));
    progress.setBar(0, count);
    // The source's columns shape both the read and the insert. If the destination lacks one of
    // them, preparing the insert fails and the table is reported as failed.
    const QList<TCopyColumn> columns = TableColumns(source, table);
    QStringList names;
    for (const TCopyColumn& c : columns)
        names << bracketed(c.name);
    QSqlQuery read(source);
    // Rows are read once from first to last, so the driver need not keep those already passed,
    // which matters for a large event table.
    read.setForwardOnly(true);
    read.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    // The columns are named rather than taken with a star, so that index i means the same column
    // in the read, in the kinds and in the insert's marks.
    if (!read.exec(QStringLiteral("SELECT %1 FROM %2").arg(names.join(QLatin1String(", ")), bracketed(table))))
        throw SqlError(sqlErrorText(read.lastError()));

    progress.setStatus(QStringLiteral("Processing table: %1 - Updating data to destination ...").arg(table));
    bool identityInsert = false;
    // Runs the statement without checking its result, because it is also called while an exception
    // is being handled and must not throw another. The flag turns a second call, or one before the
    // setting was on, into nothing.
    auto identityOff = [&] {
        if (identityInsert)
            QSqlQuery(dest).exec(IdentityInsertStatement(table, false));
        identityInsert = false;
    };
    qint64 rows = 0;
    try {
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
            // rows counts the inserts that succeeded, so when the third row is refused it is still
            // 2 and the failure names row 3.
            if (!insert.exec())
                throw RowFailure{rows + 1, sqlErrorText(insert.lastError())};
            // With 3000 rows, Cancel is looked at after 1024 and 2048; a later one is noticed
            // before the next table. After the last table there is no further look, and the commit
            // goes ahead. The position is capped because the source may have gained rows since
            // they were counted.
            if (++rows % kRowsPerStep == 0) {
                progress.setBar(int(qMin<qint64>(rows, count)), count);
                if (progress.isCanceled())
                    throw Canceled{};
            }
        }
        // next() returns false at the end and on a read error alike. Without this test a read that
        // broke off would pass for a shorter table and be committed.
        if (read.lastError().isValid())
            throw SqlError(sqlErrorText(read.lastError()));
        read.finish();
        insert.finish();
        identityOff();
    } catch (...) {
        // A rollback does not undo a session setting. Left on for this table, it would make SQL
        // Server refuse to turn it on for another one when the pass is repeated on the same
        // connection.
        identityOff();
        throw;
    }
    progress.setBar(count, count);
    return rows;
}

// One pass over the tables in one transaction of the destination: first every table whose source
// has rows is emptied with its delete triggers (they take the rows that depend on the emptied ones:
// a list's groups and credentials, a group's servers, a server's events, disks and books, so no
// old row is left under an id that now means another list or server), then every table is copied.
// Tables in `skip` are neither emptied nor copied. Returns the tables copied with rows; throws
// TableFailure (the pass is rolled back) or Canceled (likewise).
QStringList migrationPass(const QSqlDatabase& source, QSqlDatabase& dest, const QStringList& skip,
                          const TMaintenanceProgress& progress)
{
    // The table being worked on, which the handlers below put into TableFailure. It is cleared
    // before the steps that belong to no table, so that a failed begin or commit is not blamed on
    // the last one.
    QString current;
    QStringList copied;
    bool inTransaction = false;
    try {
        // The source is counted before the transaction starts, so a source table that cannot be
        // read is found before anything is deleted.
        QMap<QString, int> counts;
        for (const QString& table : MigrationTables()) {
            current = table;
            if (!skip.contains(table))
                counts[table] = TableRecordCount(table, source);
        }
        current.clear();
        if (progress.isCanceled())
            throw Canceled{};
        if (!dest.transaction())
            throw SqlError(sqlErrorText(dest.lastError()));
        // From here on the handlers have something to roll back; a failure while counting or
        // starting the transaction skips that.
        inTransaction = true;
        // The rows left at the end are the same in any order; emptying the copy order backwards
        // empties the events and disks (its last tables, and the largest) before the servers
        // whose triggers would otherwise look through them once per server.
        const QStringList tables = MigrationTables();
        for (auto it = tables.crbegin(); it != tables.crend(); ++it) {
            current = *it;
            // A skipped table has no entry in counts and value() gives 0 for it, so this one test
            // passes over both the skipped tables and those without source rows.
            if (counts.value(current) > 0)
                execSql(dest, QStringLiteral("DELETE FROM %1").arg(bracketed(current)));
        }
        for (const QString& table : MigrationTables()) {
            if (skip.contains(table))
                continue;
            current = table;
            progress.setStatus(QStringLiteral("Processing table: %1 ...").arg(table));
            if (progress.isCanceled())
                throw Canceled{};
            // Such a table is missing from the returned list and gets no success line in the log,
            // but MigrateTables still lists it as copied.
            if (counts.value(table) == 0)
                continue;
            copyTableRows(source, dest, table, counts.value(table), progress);
            copied << table;
        }
        current.clear();
        // If the commit fails, the throw reaches the SqlError handler with no current table, and
        // the transaction is rolled back there.
        if (!dest.commit())
            throw SqlError(sqlErrorText(dest.lastError()));
        return copied;
    } catch (const RowFailure& f) {
        if (inTransaction)
            dest.rollback();
        throw TableFailure{current, f.reason, f.row};
    } catch (const SqlError& e) {
        if (inTransaction)
            dest.rollback();
        throw TableFailure{current, e.text(), 0};
    } catch (const Canceled&) {
        if (inTransaction)
            dest.rollback();
        throw;
    }
}

} // namespace

// Removes the quoted part and keeps the rest of the message, so "Data would be truncated.
// Truncated value: 'abc'." becomes "Data would be truncated." The multiline option ends that cut
// at the line's end, leaving later lines in place.
QString WithoutQuotedValues(const QString& errorText)
{
    // SQL Server quotes the value it refused in two messages: a text cut to the column's width
    // (a password, say) and a duplicate key.
    static const QRegularExpression truncated(QStringLiteral("\\s*Truncated value:.*$"),
                                              QRegularExpression::MultilineOption);
    // The match runs to the last closing parenthesis on the line, so a key that contains one, as
    // in (a)b), is removed whole.
    static const QRegularExpression duplicate(QStringLiteral("\\s*The duplicate key value is \\(.*\\)\\.?"));
    return QString(errorText).remove(truncated).remove(duplicate).trimmed();
}

QString TMigrationResult::resultLine() const
{
    // Cancel is tested before failures because a run can have both: a table fails, the pass starts
    // again and is then cancelled. The line then names the failed tables first and the others
    // after them.
    const QStringList left = failed + notCopied;
    if (canceled)
        return QStringLiteral("Database migration was cancelled. Tables not copied: %1.").arg(left.join(QLatin1String(", ")));
    if (!failed.isEmpty())
        return QStringLiteral("Database migration completed with errors. Tables not copied: %1.")
            .arg(failed.join(QLatin1String(", ")));
    return QStringLiteral("Database migration completed.");
}

// The loop ends because each failed pass adds a table that was not yet in the failed list, and a
// failed table is skipped from then on. With eight tables that makes nine passes at most, the last
// with nothing left to copy.
TMigrationResult MigrateTables(const QSqlDatabase& source, const QSqlDatabase& destination,
                               const TMaintenanceProgress& progress)
{
    TMigrationResult result;
    // A copy of the handle refers to the same connection; it is needed because starting and
    // committing a transaction are not const.
    QSqlDatabase dest(destination);
    // A table that fails is left out and the pass made again from the start, so that it keeps its
    // rows (but for those whose list, group or server the copy replaces) and the others are copied.
    for (;;) {
        try {
            // migrationPass returns after its commit, so no success is logged for a table whose
            // rows were rolled back with a failed pass.
            for (const QString& table : migrationPass(source, dest, result.failed, progress))
                LogAppEvent(LevelInformation, QStringLiteral("Successfully migrated table: ") + table);
            result.copied = tablesIn(result.failed, false);
            return result;
        } catch (const Canceled&) {
            result.canceled = true;
            // Tables already streamed when Cancel came are listed too, since the rollback took
            // their rows away again.
            result.notCopied = tablesIn(result.failed, false);
            return result;
        } catch (const TableFailure& f) {
            const QString reason = WithoutQuotedValues(f.reason);
            if (f.table.isEmpty()) { // the commit: nothing was written
                LogAppEvent(LevelError, QStringLiteral("Error migrating the database; Reason: %1").arg(reason));
                // There is no table to leave out for another try, so all the remaining ones count
                // as failed and the loop ends. A transaction that could not be started comes here
                // as well.
                result.failed << tablesIn(result.failed, false);
                return result;
            }
            LogAppEvent(LevelError, f.row > 0 ? QStringLiteral("Error migrating table: %1; Reason: %2 (row %3)")
                                                    .arg(f.table, reason)
                                                    .arg(f.row)
                                              : QStringLiteral("Error migrating table: %1; Reason: %2").arg(f.table, reason));
            // Kept in the order of the tables.
            result.failed = tablesIn(result.failed + QStringList{f.table});
        }
    }
}

TMigrationResult MigrateDatabase(const TDatabaseTarget& source, const TDatabaseTarget& destination,
                                 const TMaintenanceProgress& progress, const QString& recordFile)
{
    // Declared first and so destroyed last: the bar and the status are cleared after the record is
    // removed and the connections are gone, also when an exception leaves the function.
    const TProgressReset reset{progress};
    progress.setStatus(QStringLiteral("Connecting to source / destination database engines ..."));
    // Copying a database onto itself would have the pass delete the very rows it is about to read.
    if (source == destination)
        throw SqlError(QStringLiteral("The source and the destination of the migration are the same database."));
    WorkerConnection from(source.protocol, source.databaseString);
    if (!from.isOpen())
        throw SqlError(QStringLiteral("Cannot connect to %1. Reason:\n\n%2").arg(DatabaseDescription(source), from.errorText()));
    WorkerConnection to(destination.protocol, destination.databaseString);
    if (!to.isOpen())
        throw SqlError(
            QStringLiteral("Cannot connect to %1. Reason:\n\n%2").arg(DatabaseDescription(destination), to.errorText()));
    // Set for the destination alone, where the deletes and inserts land; the source is just read
    // through.
    UseBulkCache(to.database());
    // Removed on every way out this process sees; only its end in the middle leaves the record.
    struct RecordUnderWay {
        QString file;
        ~RecordUnderWay()
        {
            if (!file.isEmpty())
                RemoveMigrationRecord(file);
        }
    } underWay;
    if (!recordFile.isEmpty()) {
        QString why;
        // The file name is handed to underWay after a successful write, so a record that could not
        // be written is not removed either. That failure is logged and the migration goes on
        // without a record.
        if (WriteMigrationRecord(
                recordFile,
                {destination.protocol == QLatin1String(kProtocolSQLServer), DatabaseDescription(destination)},
                &why))
            underWay.file = recordFile;
        else
            LogAppEvent(LevelWarning,
                        QStringLiteral("The migration could not record that it is under way in \"%1\"; "
                                       "if it is interrupted, the next start will not offer it again. %2")
                            .arg(recordFile, why));
    }
    // Failed tables and Cancel come back in the result instead of as exceptions, so the result
    // line below is shown for them too.
    const TMigrationResult result = MigrateTables(from.database(), to.database(), progress);
    progress.addResult(result.resultLine());
    progress.wait(500);
    return result;
}

// ----- a migration under way ---------------------------------------------------------------------

namespace {
// Writer and reader share these keys. The equals sign belongs to the key, so what follows it on
// the line is exactly the value.
constexpr char kRecordDirection[] = "Direction=";
constexpr char kRecordDestination[] = "Destination=";
} // namespace

QString MigrationRecordFile()
{
    return ctx().fileBesideExecutable(QStringLiteral(".migration"));
}

bool WriteMigrationRecord(const QString& file, const TMigrationRecord& record, QString* error)
{
    QString destination = record.destination;
    // The reader splits the file at line feeds, so a break inside the description would cut it
    // short and could start a line that looks like another key.
    destination.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    const QString text = QLatin1String(kRecordDirection)
                         + (record.toSqlServer ? QLatin1String("SQL Server") : QLatin1String("SQLite"))
                         + QLatin1Char('\n') + QLatin1String(kRecordDestination) + destination + QLatin1Char('\n');
    return platform::WriteWholeFile(file, text.toUtf8(), {}, error);
}

std::optional<TMigrationRecord> ReadMigrationRecord(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    TMigrationRecord record;
    // Tells a direction that was read from the default: toSqlServer is false both for "SQLite" and
    // for a file that names no direction.
    bool direction = false;
    // Reading stops at 64 KiB, so an unexpectedly large file under this name is not loaded whole.
    for (const QString& line : QString::fromUtf8(in.read(64 * 1024)).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String(kRecordDirection))) {
            const QString value = line.mid(int(qstrlen(kRecordDirection)));
            // The value must match exactly. "Direction=SQLite" is accepted, whereas another
            // spelling or a trailing carriage return makes the record count as absent. A missing
            // destination is tolerated and stays empty.
            direction = value == QLatin1String("SQL Server") || value == QLatin1String("SQLite");
            record.toSqlServer = value == QLatin1String("SQL Server");
        } else if (line.startsWith(QLatin1String(kRecordDestination))) {
            record.destination = line.mid(int(qstrlen(kRecordDestination)));
        }
    }
    if (!direction)
        return std::nullopt;
    return record;
}

void RemoveMigrationRecord(const QString& file)
{
    // The result is not looked at, so a file that is already gone makes no difference to the
    // caller.
    QFile::remove(file);
}

} // namespace svl
