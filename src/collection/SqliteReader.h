#pragma once
// Reading the internal database through SQLite's own interface: a read-only connection of the
// reader's own (no QVariant per cell, and in WAL mode it reads a snapshot without holding up the
// writers), for the readers of many rows (the event list, the reports). The program's own SQL
// functions are registered on it as on every connection of the program.

#include <QString>
#include <QVariantList>

struct sqlite3;
struct sqlite3_stmt;

namespace svl {

class SqliteReadConnection {
public:
    SqliteReadConnection() = default;
    ~SqliteReadConnection();
    SqliteReadConnection(const SqliteReadConnection&) = delete;
    SqliteReadConnection& operator=(const SqliteReadConnection&) = delete;

    // Opens the database file read-only; false with *error.
    bool open(const QString& file, QString* error);
    sqlite3* handle() const { return m_db; }
    // Prepares a statement and binds the values in order; null with *error on failure. The caller
    // finalizes it (sqlite3_finalize).
    sqlite3_stmt* prepare(const QString& sql, const QVariantList& values, QString* error);
    QString errorText() const;

private:
    sqlite3* m_db = nullptr;
};

// Binds values in order from placeholder 1; false with *error.
bool BindSqliteValues(sqlite3_stmt* stmt, const QVariantList& values, QString* error);

} // namespace svl
