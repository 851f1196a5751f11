#pragma once
// The SQL functions the program adds to every connection of the internal database (the SQLite
// connections of Qt and the readers' own): the saved filters' matcher (SavedFilterMatch.h).
// Registering again replaces them, so a connection may be registered more than once.

#include <QSqlDatabase>

struct sqlite3;

namespace svl {

void RegisterSqlFunctions(sqlite3* db);
// The same for a Qt connection of the SQLite driver; nothing for another driver. False when the
// connection is SQLite but is not open.
bool RegisterSqlFunctions(const QSqlDatabase& db);

// A number that changes whenever the database file of a Qt SQLite connection changes (by this or
// any other connection); -1 for another driver or a closed connection. What was read from the
// database while it stayed the same is still current.
qint64 SqliteDataVersion(const QSqlDatabase& db);

} // namespace svl
