/*
 * Gives tests an SQLite file in a temporary directory and insert helpers that return each new
 * row's id, so that a list's id feeds its groups and a group's id feeds its servers. A test opens
 * a ServerTreeModel on the same connection by its name. The helpers write past the model, so it
 * has to load after the inserts to show them. Tree and log are then flattened to string lists that
 * compare in one step.
 */
#pragma once
// A database file built with the real schema script, seeded row by row, and a server tree model on
// it for the current list.

#include "../collection/test_db_support.h"

#include "AppLog.h"
#include "DBSchema.h"
#include "Options.h"
#include "PasswordEncoders.h"
#include "ServerTreeModel.h"

#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

namespace svl::test {

class InventoryDb {
public:
    InventoryDb() : file(dir.filePath(QStringLiteral("SVLDB")))
    {
        EXPECT_TRUE(file.isOpen()) << file.error().toStdString();
        file.script(SQLiteCreateScript());
    }
    QString fileName() const { return dir.filePath(QStringLiteral("SVLDB")); }
    QString connectionName() const { return file.db().connectionName(); }

    // Values bind by position, so their order must match the question marks. A failed statement
    // doesn't stop the test, so later failures may just follow from the first one reported.
    int insert(const QString& sql, const QVariantList& values)
    {
        QSqlQuery q(file.db());
        q.prepare(sql);
        for (const QVariant& v : values)
            q.addBindValue(v);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        return q.lastInsertId().toInt();
    }
    int list(const QString& name, int defCrdId = 0, const QString& comment = QString())
    {
        return insert(QStringLiteral("INSERT INTO svlSrvLists (ListName, ListComment, DefCrdID) VALUES (?, ?, ?)"),
                      {name, comment, defCrdId});
    }
    int credential(int lst, const QString& user, const QString& password)
    {
        // The domain is the text before the first backslash: CORP\svc gives CORP. A name without a
        // backslash is stored whole as the domain too.
        return insert(QStringLiteral("INSERT INTO svlCredentials (LstID, UserName, Password, Domain) VALUES (?, ?, ?, ?)"),
                      {lst, user, ShiftEncode(password), user.section(u'\\', 0, 0)});
    }
    int group(int lst, const QString& name, int crd = 0, bool folder = false, int parId = 0)
    {
        // The FQDN is stored empty, so a test that needs a group with a domain inserts its row
        // directly.
        return insert(QStringLiteral("INSERT INTO svlSrvGroups (LstID, CrdID, GroupName, FQDN, IsFolder, ParId) "
                                     "VALUES (?, ?, ?, ?, ?, ?)"),
                      {lst, crd, name, QString(), folder, parId});
    }
    int server(int lst, int grp, const QString& name, int crd = 0, bool selected = true,
               const QString& fqdn = QString())
    {
        return insert(QStringLiteral("INSERT INTO svlServers (LstID, GrpID, CrdID, ServerName, FQDN, Selected) "
                                     "VALUES (?, ?, ?, ?, ?, ?)"),
                      {lst, grp, crd, name, fqdn, selected});
    }
    QVariant value(const QString& sql) const { return file.value(sql); }

    // Declared before file, because the constructor forms the database path from it; members are
    // destroyed in reverse, so file goes before its directory is deleted.
    QTemporaryDir dir;
    SqliteFile file;
};

// The texts of the application-log entries made since construction.
class LogSince {
public:
    LogSince() : m_first(appLog().NextAppLogId) {}
    QStringList messages() const
    {
        QList<TAppEventRec> made;
        // The comparison is strict: an entry whose id equals the counter read at construction
        // counts as old.
        for (const TAppEventRec& e : appLog().entries())
            if (e.Id > m_first)
                made.append(e);
        // Sorting by id fixes the order for comparison, whatever order entries() uses.
        std::sort(made.begin(), made.end(), [](const auto& a, const auto& b) { return a.Id < b.Id; });
        QStringList result;
        for (const TAppEventRec& e : made)
            result.append(e.Message);
        return result;
    }

private:
    std::int32_t m_first;
};

// Node names in tree order, indented by two blanks per level.
inline QStringList treeText(const ServerTreeModel& m)
{
    QStringList lines;
    for (const QModelIndex& i : m.nodesInTreeOrder()) {
        int depth = 0;
        // Each valid parent is one level: a server in a folder of a top group has two, so its line
        // starts with four blanks.
        for (QModelIndex p = i.parent(); p.isValid(); p = p.parent())
            ++depth;
        QString line = QString(depth * 2, u' ') + i.data().toString();
        const QString second = i.data(ServerTreeModel::SecondTextRole).toString();
        if (!second.isEmpty())
            line += u' ' + second;
        lines.append(line);
    }
    return lines;
}

} // namespace svl::test
