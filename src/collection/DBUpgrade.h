#pragma once
// Schema version check and upgrade of an open database, on either engine.
//
// Internal databases are rebuilt table by table through tmp_ copies. Each upgrade step runs in
// one transaction with the delete triggers dropped first (so renaming a table cannot rewrite a
// trigger to point at a copy that is about to go) and every index and trigger of the current
// schema put back at its end: a failing step leaves the database as it was.

#include <QSqlDatabase>
#include <QString>

namespace svl {

// 20200 -> "2.02.00": a '.' before the last two and the last four digits.
QString SchemaVersionText(int version);

// DBSchemaVersion of svlConfig; no table or no row counts as 20000. A file that stayed locked
// (SQLite's busy or locked) throws SqlError: its version is unknown, not the oldest.
int ReadSchemaVersion(const QSqlDatabase& db);

// One upgrade step on the given engine ("sqlite-3" or "ado"). Throws SqlError.
void UpgradeSchemaTo20100(QSqlDatabase& db, const QString& protocol);
void UpgradeSchemaTo20200(QSqlDatabase& db, const QString& protocol);

enum class SchemaCheck {
    Current,     // at 20200 (also after an upgrade)
    Declined,    // older, the user said No
    Failed,      // an upgrade step failed (logged)
    Unsupported, // older than 20200 but no known step leads on from it
    Newer,       // newer than the program: the program must end
};

// The schema check with its log lines and questions (through the dialog seam).
SchemaCheck CheckSchemaVersion(QSqlDatabase& db, const QString& protocol);

} // namespace svl
