#pragma once
// Script runners for the two engines. The SQLite driver runs one statement per call, so a script
// is cut at complete statements (trigger bodies hold ';' of their own); SQL Server scripts are
// cut into batches at the word GO, as its own tools do.

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <stdexcept>

namespace svl {

// A failed statement: the driver's text, ready for a log line or a message box.
class SqlError : public std::runtime_error {
public:
    explicit SqlError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

// The statements of an SQLite script, each ending at a point where sqlite3_complete() says the
// statement is whole; blank and comment-only remainders are dropped.
QStringList splitSqliteScript(const QString& script);

// The batches of a SQL Server script. GO separates batches when it is a token of its own on a
// line by itself or at the end of a statement line, outside strings, bracketed names and
// comments. Empty batches are dropped; the text of each batch is trimmed.
QStringList splitGoBatches(const QString& script);

// Prepares the statement on q, binds the values in order and runs it; false on failure, with the
// reason in q.lastError().
bool prepareAndExec(QSqlQuery& q, const QString& sql, const QVariantList& values);

// Runs one statement with bound values; throws SqlError with the driver's text on failure.
void execSql(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {});
// Runs a query with bound values, forward only, and returns it before its first row; throws
// SqlError with the driver's text on failure.
QSqlQuery selectSql(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {});

// Runs every statement of an SQLite script in order. With inTransaction the whole script is one
// transaction that a failing statement rolls back. Throws SqlError.
void runSqliteScript(QSqlDatabase& db, const QString& script, bool inTransaction = true);

// Runs the batches of a SQL Server script in turn, reading every result of each batch; stops at
// the first batch with a failing statement. Throws SqlError.
void runGoScript(const QSqlDatabase& db, const QString& script);

// The driver's error text of a failed query or connection, without empty parts.
QString sqlErrorText(const QSqlError& error);

} // namespace svl
