#pragma once
// The one definition of the database on both engines: the schema version, the create scripts and
// the names of the tables, indexes and triggers that the checks and upgrades rely on.

#include <QString>
#include <QStringList>

namespace svl {

constexpr int kCurrentSchemaVersion = 20200;
// The form without svlConfig.
constexpr int kOldestSchemaVersion = 20000;

// The name of the database on both engines: the internal file (no extension) and the catalogue.
inline constexpr char kDatabaseName[] = "SVLDB";

// The two engines, by the protocol names the preferences and the workers use.
inline constexpr char kProtocolSQLite[] = "sqlite-3";
inline constexpr char kProtocolSQLServer[] = "ado";

// SQLite: the whole create script (tables, indexes, then triggers), to run as one transaction.
QString SQLiteCreateScript();
// SQLite: the statements that put back every index and trigger of the current schema, each only
// when it is missing.
QStringList SQLiteIndexAndTriggerStatements();
// SQL Server: the create script, batches separated by GO, run on a connection to master.
QString SQLServerCreateScript();
// SQL Server upgrade scripts (GO batches) to 20100 and to 20200, run on the main connection.
QString SQLServerUpgradeTo20100Script();
QString SQLServerUpgradeTo20200Script();

// Names the tests and the upgrade check against.
QStringList SchemaTableNames();   // the nine tables
QStringList SQLiteIndexNames();   // the five indexes
// Creates the event view's index (LstID, EventLog, DT) when a database of the current version
// lacks it (one made before the index was added); harmless when it exists.
QString EnsureViewIndexStatement(const QString& protocol);
QStringList SQLiteTriggerNames(); // DEL_SrvLists, DEL_SrvGroups, DEL_Servers

} // namespace svl
