#pragma once
// One structured condition of a query: a WHERE-clause fragment with '?' placeholders and the values
// bound to them, in order. The event list, its counts, the reviewed marks and the reports all build
// their WHERE clause from one of these, so no value from a remote computer or the user ever becomes
// SQL text. The readable form with the values filled in is for logs only.

#include <QString>
#include <QVariant>
#include <QVariantList>

class QSqlQuery;

namespace svl {

class SqlCondition {
public:
    SqlCondition() = default;
    // A fragment such as "EventLog = ?" and its values; the count of '?' must match.
    explicit SqlCondition(QString sql, QVariantList values = {});

    // No condition at all (matches every row).
    bool isEmpty() const { return m_sql.isEmpty(); }
    const QString& sql() const { return m_sql; }
    const QVariantList& values() const { return m_values; }

    // "(this) AND (other)"; an empty side leaves the other unchanged.
    SqlCondition operator&&(const SqlCondition& other) const;
    // "(this) OR (other)"; an empty side makes the whole empty (it matches everything).
    SqlCondition operator||(const SqlCondition& other) const;
    // "NOT (this)"; the negation of the empty condition matches nothing ("1 = 0").
    SqlCondition operator!() const;
    SqlCondition& operator&=(const SqlCondition& other) { return *this = *this && other; }

    // "column IN (?, ?, ...)"; an empty list matches nothing.
    static SqlCondition in(const QString& column, const QVariantList& values);
    // "column LIKE ? ESCAPE '\'" where '*' in the pattern is the only wildcard; '%', '_' and '\'
    // typed in it match themselves.
    static SqlCondition likeWildcard(const QString& column, const QString& starPattern);
    // "column LIKE ? ESCAPE '\'" matching the text itself (no wildcard at all), with the engine's
    // own case rule of LIKE.
    static SqlCondition likeText(const QString& column, const QString& text);
    // "column NOT IN (?, ?, ...)"; an empty list matches every row (an empty condition).
    static SqlCondition notIn(const QString& column, const QVariantList& values);

    // " WHERE <sql>" or an empty text, for appending to a statement.
    QString whereClause() const;
    // Binds the values, in order, after the values already bound to the query.
    void bindTo(QSqlQuery& query) const;
    // The SQL text with each placeholder replaced by a quoted literal. For logs only: never run it.
    QString renderForLog() const;

    bool operator==(const SqlCondition& other) const = default;

private:
    QString m_sql;
    QVariantList m_values;
};

// Record numbers of an event log are unsigned 32-bit. The internal database keeps them as they
// are; SQL Server's signed int column keeps a number above 2^31 as its two's complement. A stored
// value reads back as the same unsigned number, and a condition on a record number matches it in
// either form.
inline quint32 RecordNumberFromStored(const QVariant& stored)
{
    return quint32(stored.toLongLong());
}
SqlCondition RecordNumberEquals(quint32 recordNr);

// The LIKE pattern of a '*'-wildcard text, escaped with '\' for "LIKE ? ESCAPE '\'".
QString starPatternToLike(const QString& starPattern);

} // namespace svl
