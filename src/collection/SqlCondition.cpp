#include "SqlCondition.h"

#include <QDateTime>
#include <QSqlQuery>

namespace svl {

SqlCondition::SqlCondition(QString sql, QVariantList values)
    : m_sql(std::move(sql)), m_values(std::move(values))
{
}

SqlCondition SqlCondition::operator&&(const SqlCondition& other) const
{
    if (isEmpty())
        return other;
    if (other.isEmpty())
        return *this;
    return SqlCondition("(" + m_sql + ") AND (" + other.m_sql + ")", m_values + other.m_values);
}

SqlCondition SqlCondition::operator||(const SqlCondition& other) const
{
    if (isEmpty() || other.isEmpty())
        return SqlCondition();
    return SqlCondition("(" + m_sql + ") OR (" + other.m_sql + ")", m_values + other.m_values);
}

SqlCondition SqlCondition::operator!() const
{
    if (isEmpty())
        return SqlCondition("1 = 0");
    return SqlCondition("NOT (" + m_sql + ")", m_values);
}

SqlCondition SqlCondition::in(const QString& column, const QVariantList& values)
{
    if (values.isEmpty())
        return SqlCondition("1 = 0");
    QStringList marks;
    marks.reserve(values.size());
    for (qsizetype i = 0; i < values.size(); ++i)
        marks << QStringLiteral("?");
    return SqlCondition(column + " IN (" + marks.join(", ") + ")", values);
}

SqlCondition RecordNumberEquals(quint32 recordNr)
{
    const qint64 asStored = qint64(recordNr);
    const qint64 asSigned = qint64(qint32(recordNr));
    if (asStored == asSigned)
        return SqlCondition(QStringLiteral("[RecordNr] = ?"), {asStored});
    return SqlCondition::in(QStringLiteral("[RecordNr]"), {asStored, asSigned});
}

QString starPatternToLike(const QString& starPattern)
{
    QString out;
    out.reserve(starPattern.size() + 4);
    for (QChar c : starPattern) {
        if (c == '*')
            out += '%';
        else if (c == '%' || c == '_' || c == '\\' || c == '[')
            out += '\\', out += c;
        else
            out += c;
    }
    return out;
}

SqlCondition SqlCondition::likeWildcard(const QString& column, const QString& starPattern)
{
    return SqlCondition(column + " LIKE ? ESCAPE '\\'", {starPatternToLike(starPattern)});
}

SqlCondition SqlCondition::likeText(const QString& column, const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() + 4);
    for (QChar c : text) {
        if (c == '%' || c == '_' || c == '\\' || c == '[')
            escaped += '\\';
        escaped += c;
    }
    return SqlCondition(column + " LIKE ? ESCAPE '\\'", {escaped});
}

SqlCondition SqlCondition::notIn(const QString& column, const QVariantList& values)
{
    if (values.isEmpty())
        return SqlCondition();
    const SqlCondition inList = in(column, values);
    return SqlCondition(column + " NOT IN" + inList.sql().mid(column.size() + 3), values);
}

QString SqlCondition::whereClause() const
{
    return isEmpty() ? QString() : " WHERE " + m_sql;
}

void SqlCondition::bindTo(QSqlQuery& query) const
{
    for (const QVariant& v : m_values)
        query.addBindValue(v);
}

static QString literal(const QVariant& v)
{
    if (v.isNull())
        return QStringLiteral("NULL");
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return v.toString();
    default: {
        QString s = v.toString();
        s.replace('\'', "''");
        return '\'' + s + '\'';
    }
    }
}

QString SqlCondition::renderForLog() const
{
    QString out;
    out.reserve(m_sql.size() + 16 * m_values.size());
    qsizetype next = 0;
    bool inQuote = false;
    for (QChar c : m_sql) {
        if (c == '\'')
            inQuote = !inQuote;
        if (c == '?' && !inQuote && next < m_values.size())
            out += literal(m_values.at(next++));
        else
            out += c;
    }
    return out;
}

} // namespace svl
