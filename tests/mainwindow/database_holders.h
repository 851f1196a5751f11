#pragma once
// The database held from elsewhere while the code under test runs: another thread holding
// DatabaseLock (as a worker does while SQLite makes it wait for another program's write), or
// another connection holding a write transaction on the file (as another program does). Each
// holds from its construction to its destruction.

#include "../collection/test_db_support.h"

#include "DBConnection.h"

#include <QMutexLocker>

#include <future>
#include <thread>

namespace svl::test {

class DatabaseLockHolder {
public:
    DatabaseLockHolder()
    {
        m_thread = std::thread([this] {
            QMutexLocker lock(&DatabaseLock());
            m_held.set_value();
            m_release.get_future().wait();
        });
        m_held.get_future().wait();
    }
    ~DatabaseLockHolder()
    {
        m_release.set_value();
        m_thread.join();
    }
    DatabaseLockHolder(const DatabaseLockHolder&) = delete;
    DatabaseLockHolder& operator=(const DatabaseLockHolder&) = delete;

private:
    std::promise<void> m_held;
    std::promise<void> m_release;
    std::thread m_thread;
};

// A connection to the file that waits for another connection's write lock as the main window's
// does (kMainThreadDatabaseWaitMs), so a statement under a WriteTransactionHolder fails as it
// fails there.
class MainThreadConnection {
public:
    explicit MainThreadConnection(const QString& fileName)
        : m_name(UniqueConnectionName(QStringLiteral("main")))
    {
        QSqlDatabase db =
            AddDatabase(QStringLiteral("sqlite-3"), fileName, m_name, kMainThreadDatabaseWaitMs);
        m_open = OpenDatabase(db, &m_error);
    }
    ~MainThreadConnection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    MainThreadConnection(const MainThreadConnection&) = delete;
    MainThreadConnection& operator=(const MainThreadConnection&) = delete;
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    bool isOpen() const { return m_open; }
    const QString& error() const { return m_error; }

private:
    QString m_name;
    bool m_open = false;
    QString m_error;
};

class WriteTransactionHolder {
public:
    explicit WriteTransactionHolder(const QString& fileName) : m_file(fileName) { m_file.exec("BEGIN IMMEDIATE"); }
    ~WriteTransactionHolder() { m_file.exec("ROLLBACK"); }
    WriteTransactionHolder(const WriteTransactionHolder&) = delete;
    WriteTransactionHolder& operator=(const WriteTransactionHolder&) = delete;

private:
    SqliteFile m_file;
};

// The file held by one connection in exclusive locking mode, as a program that writes without
// letting others in: that connection's own statements run (and may write), every other connection
// waits (a worker for its busy timeout) until the hold ends. It must be the only connection open
// on the file when the hold begins.
class ExclusiveHolder {
public:
    explicit ExclusiveHolder(const QSqlDatabase& db) : m_db(db)
    {
        execSql(m_db, "PRAGMA locking_mode=EXCLUSIVE");
        execSql(m_db, "BEGIN IMMEDIATE");
        execSql(m_db, "COMMIT");
    }
    ~ExclusiveHolder()
    {
        execSql(m_db, "PRAGMA locking_mode=NORMAL");
        // The lock goes at the end of the next read.
        execSql(m_db, "SELECT COUNT(*) FROM sqlite_master");
    }
    ExclusiveHolder(const ExclusiveHolder&) = delete;
    ExclusiveHolder& operator=(const ExclusiveHolder&) = delete;

private:
    QSqlDatabase m_db;
};

} // namespace svl::test
