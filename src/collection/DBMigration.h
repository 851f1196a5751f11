#pragma once
// Copying all data from one database to another: from the internal database to SQL Server or
// back, after the user switched engines. One code path serves every pair of engines; what differs
// between the engines (identity columns, the form of dates and booleans) is kept together in
// DBMigration.cpp. Tables are emptied the same way on both: a plain DELETE, whose triggers take
// the rows that depend on the emptied ones.
//
// The copy is one transaction of the destination: first every table whose source has rows is
// emptied, its delete triggers taking the rows that depend on it, then each table's source rows
// are streamed through one prepared insert with bound values. A table that fails is left out and
// the copy made again without it, so it keeps its rows (but for those whose list, group or server
// was replaced) while the others are copied. Cancel, or an end of the process, leaves the
// destination as it was.

#include "DBMaintenance.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace svl {

struct TOptions;

// A database by protocol ("sqlite-3" or "ado") and database string (the file, or the OLE DB
// connection string).
struct TDatabaseTarget {
    QString protocol;
    QString databaseString;
    bool operator==(const TDatabaseTarget&) const = default;
};

// The source and destination of a migration in the given direction, from the settings.
TDatabaseTarget MigrationSource(const TOptions& o, bool toSqlServer);
TDatabaseTarget MigrationDestination(const TOptions& o, bool toSqlServer);
// How the messages name a database: "internal SQLite database" or "SQL Server: <instance>".
QString DatabaseDescription(const TDatabaseTarget& target);

// The tables a migration copies, in order (svlConfig is not copied).
QStringList MigrationTables();

// "SELECT Count(*) as [RCount] FROM [table]"; 0 for no row. Throws SqlError.
int TableRecordCount(const QString& table, const QSqlDatabase& db);

// ----- the copy script ---------------------------------------------------------------------------

// The kinds of value the tables hold.
enum class TColumnKind { Integer, Text, Boolean, Float, DateTime };
// The kind of a declared column type of either engine (INTEGER/int, VARCHAR/varchar,
// BOOLEAN/bit, FLOAT/float/real, DATETIME/datetime).
TColumnKind ColumnKindOf(const QString& declaredType);

struct TCopyColumn {
    QString name;
    TColumnKind kind = TColumnKind::Text;
};
// The columns of a table in table order, with their kinds. Throws SqlError.
QList<TCopyColumn> TableColumns(const QSqlDatabase& db, const QString& table);

// "INSERT INTO [table] ( [a], [b]) VALUES ": the head of every statement that copies a row.
QString CopyInsertHead(const QString& table, const QList<TCopyColumn>& columns);
// "SET IDENTITY_INSERT [table] ON;" (or OFF): copied row ids are kept on SQL Server.
QString IdentityInsertStatement(const QString& table, bool on);
// One value as the copy script writes it, with its leading blank: " NULL", " 'it''s'", " 42",
// " 1"/" 0", " 1.5", " '2010-03-04T05:06:07'".
QString CopyScriptValue(TColumnKind kind, const QVariant& value);
// The statements that copy the rows, one INSERT per row, joined by carriage returns.
QString BuildTableCopyScript(const QString& table, const QList<TCopyColumn>& columns,
                             const QList<QVariantList>& rows);
// The script wrapped in its transaction, one statement per line; towards SQL Server the row ids
// are inserted as they are (IDENTITY_INSERT on and off around the rows).
QString WrapCopyScript(const QString& table, const QString& script, bool toSqlServer);

// The value a destination of the engine takes for a column of the kind: dates as date-times on
// SQL Server and as the date-time text on the internal database, booleans as 0 or 1.
QVariant CopyBoundValue(TColumnKind kind, const QVariant& value, bool toSqlServer);

// ----- copying -----------------------------------------------------------------------------------

struct TMigrationResult {
    QStringList copied;    // tables whose rows now equal the source's (those without rows included)
    QStringList failed;    // tables that failed and kept their rows
    QStringList notCopied; // after Cancel: every table but the failed ones (nothing was changed)
    bool canceled = false;
    bool ok() const { return failed.isEmpty() && !canceled; }
    // The result line: "Database migration completed." or what failed or was left.
    QString resultLine() const;
};

// Copies every table of MigrationTables() on open connections. Logs "Successfully migrated table: "
// or "Error migrating table: " with the table, the reason and the row, never a value.
TMigrationResult MigrateTables(const QSqlDatabase& source, const QSqlDatabase& destination,
                               const TMaintenanceProgress& progress = {});

// Opens a connection of its own to each database ("Connecting to source / destination database
// engines ..."), copies every table and closes them. A failure to connect throws SqlError with the
// text the user is shown. With a record file, the copy is recorded there as under way (below).
TMigrationResult MigrateDatabase(const TDatabaseTarget& source, const TDatabaseTarget& destination,
                                 const TMaintenanceProgress& progress = {}, const QString& recordFile = QString());

// ----- a migration under way ---------------------------------------------------------------------
// The engine the user switched to is saved before the data are copied, so a process that ends in
// the middle of the copy would leave the next start on a database without the data, silently. The
// copy therefore records that it is under way in a small file beside the preferences file, written
// once both databases are open and before any row changes, and removed when the copy ends in any
// way the program sees (done, tables that failed, Cancel). A record found at start means the copy
// never ended; the start says so and offers the migration again.
struct TMigrationRecord {
    bool toSqlServer = false;
    QString destination; // DatabaseDescription of the destination (never a password)
};
// "<program folder>/sarnivel.migration" (main thread: reads the program's folder).
QString MigrationRecordFile();
// Written whole or not at all; false with *error (the reason) when it was not.
bool WriteMigrationRecord(const QString& file, const TMigrationRecord& record, QString* error = nullptr);
// The record, or nothing when there is none (or it cannot be read).
std::optional<TMigrationRecord> ReadMigrationRecord(const QString& file);
void RemoveMigrationRecord(const QString& file);

// The driver's text of a failed copy with any value it quotes left out.
QString WithoutQuotedValues(const QString& errorText);

} // namespace svl
