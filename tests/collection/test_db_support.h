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

#include <QSqlError>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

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

// Holds a lock on its own thread, the way another writer does: DatabaseLock() (a worker of this
// program) or an SQLite file's write lock (another program, through a connection of its own with
// an open write transaction). The lock is let go by release(), or at the latest after
// kFallbackMs, so that code that waits for the holder goes on at last and a test of it can see
// that it waited: whether the lock was still held when a call returned is stillHeld().
class LockHolder {
public:
    static constexpr int kFallbackMs = 20000;

    // The program's own lock.
    LockHolder() : m_thread([this] { holdDatabaseLock(); }) { waitUntilHeld(); }
    // An SQLite file's write lock.
    explicit LockHolder(const QString& sqliteFile) : m_thread([this, sqliteFile] { holdWriteLock(sqliteFile); })
    {
        waitUntilHeld();
    }
    ~LockHolder()
    {
        release();
        m_thread.join();
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool held() const { return m_held.load(); }
    bool stillHeld() const { return m_held.load() && !m_released.load(); }
    // Whatever it held is let go and will not be taken again.
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_releaseAsked = true;
        m_changed.notify_all();
    }
    const QString& error() const { return m_error; }

private:
    void waitUntilHeld()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_ready; });
    }
    void ready(bool held)
    {
        std::lock_guard lock(m_mutex);
        m_held = held;
        m_ready = true;
        m_changed.notify_all();
    }
    void holdUntilReleased()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(kFallbackMs), [this] { return m_releaseAsked; });
        m_released = true;
    }
    void holdDatabaseLock()
    {
        DatabaseLock().lock();
        ready(true);
        holdUntilReleased();
        DatabaseLock().unlock();
    }
    void holdWriteLock(const QString& file)
    {
        const QString name = UniqueConnectionName(QStringLiteral("lockHolder"));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(file);
            QSqlQuery q(db);
            if (!db.open() || !q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
                m_error = db.isOpen() ? q.lastError().text() : db.lastError().text();
                ready(false);
            } else {
                ready(true);
                holdUntilReleased();
                q.exec(QStringLiteral("ROLLBACK"));
            }
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ready = false;
    bool m_releaseAsked = false;
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_released{false};
    QString m_error;
    std::thread m_thread;
};

inline QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace svl::test
