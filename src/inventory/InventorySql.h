#pragma once
// Small statement helpers shared by the inventory's database code: every value is bound, a failed
// statement throws SqlError with the driver's text, and a new row's identifier is read the same way
// on both engines.

#include "SqlScript.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <exception>

namespace svl::inventory_sql {

inline void execOrThrow(QSqlQuery& q)
{
    if (!q.exec())
        throw SqlError(sqlErrorText(q.lastError()));
}

// Prepares, binds the values in order and runs; throws SqlError.
inline QSqlQuery run(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {})
{
    QSqlQuery q(db);
    if (!prepareAndExec(q, sql, values))
        throw SqlError(sqlErrorText(q.lastError()));
    return q;
}

// The identifier the last insert gave; SQL Server through ODBC does not report it with the
// statement, so it is asked of the connection's session.
inline int insertedId(const QSqlQuery& q, const QSqlDatabase& db)
{
    const QVariant id = q.lastInsertId();
    if (id.isValid() && id.toInt() > 0)
        return id.toInt();
    QSqlQuery s(db);
    if (s.exec(QStringLiteral("SELECT @@IDENTITY")) && s.next() && s.value(0).toInt() > 0)
        return s.value(0).toInt();
    throw SqlError(QStringLiteral("The new row's identifier could not be read."));
}

// The text of a caught failure (a SqlError's is the driver's text).
inline QString exceptionText(const std::exception& e)
{
    return QString::fromStdString(e.what());
}

} // namespace svl::inventory_sql
