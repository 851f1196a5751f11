#pragma once
// Small helpers shared by the database tests: a connection to an SQLite file on disk, one-value
// queries and the schema objects of a file.

#include "DBConnection.h"
#include "SqlScript.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

// Readable QString and QStringList values in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '{';
    for (const QString& s : l)
        *os << " \"" << s.toStdString() << '"';
    *os << " }";
}
QT_END_NAMESPACE

namespace svl::test {

// An SQLite file opened the way the program opens it, for the fixture's life.
class SqliteFile {
public:
    explicit SqliteFile(const QString& fileName) : m_name(UniqueConnectionName(QStringLiteral("test")))
    {
        QSqlDatabase db = AddDatabase(QStringLiteral("sqlite-3"), fileName, m_name);
        QString error;
        m_open = OpenDatabase(db, &error);
        m_error = error;
    }
    ~SqliteFile()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    bool isOpen() const { return m_open; }
    const QString& error() const { return m_error; }

    void exec(const QString& sql, const QVariantList& values = {}) const { execSql(db(), sql, values); }
    void script(const QString& text) const
    {
        QSqlDatabase d = db();
        runSqliteScript(d, text, true);
    }
    QVariant value(const QString& sql) const
    {
        QSqlQuery q(db());
        if (!q.exec(sql) || !q.next())
            return QVariant();
        return q.value(0);
    }
    int count(const QString& table) const
    {
        return value(QStringLiteral("SELECT COUNT(*) FROM [%1]").arg(table)).toInt();
    }
    QStringList column(const QString& sql) const
    {
        QStringList result;
        QSqlQuery q(db());
        q.exec(sql);
        while (q.next())
            result.append(q.value(0).toString());
        return result;
    }
    // Names of the schema objects of a type ("table", "index", "trigger"), sorted.
    QStringList objects(const QString& type) const
    {
        QStringList names = column(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type = '%1' AND name NOT LIKE 'sqlite_%'")
                .arg(type));
        names.sort();
        return names;
    }
    // The values of the first row of a query, as the driver reads them (empty without a row).
    QVariantList firstRow(const QString& sql) const
    {
        QSqlQuery q(db());
        QVariantList row;
        if (q.exec(sql) && q.next())
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i);
        return row;
    }
    // Every row of a table in the order of its first column, each value as SQLite quotes it (so
    // its type shows: 5 and '5' differ), its columns joined by ','.
    QStringList quotedRows(const QString& table) const
    {
        QStringList quoted;
        for (const QString& c : column(QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(table)))
            quoted << QStringLiteral("quote([%1])").arg(c);
        return column(QStringLiteral("SELECT %1 FROM [%2] ORDER BY 1").arg(quoted.join(QLatin1String(" || ',' || ")), table));
    }
    // Everything that describes the file: schema text and row counts, to compare before and after.
    QStringList snapshot() const
    {
        QStringList result =
            column(QStringLiteral("SELECT type || ' ' || name || ' ' || IFNULL(sql, '') FROM "
                                  "sqlite_master ORDER BY type, name"));
        for (const QString& table : objects(QStringLiteral("table")))
            result.append(table + QLatin1String(" rows ") + QString::number(count(table)));
        return result;
    }

private:
    QString m_name;
    bool m_open = false;
    QString m_error;
};

inline QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace svl::test
