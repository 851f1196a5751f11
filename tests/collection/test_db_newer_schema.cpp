// A database file written by a newer program is refused without a byte of it changed.

#include "AppLog.h"
#include "DBConnection.h"
#include "Options.h"
#include "TestSupport.h"
#include "test_db_support.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace svl;

// Connects once to create a real database file, marks it with version 20300 over a plain driver
// connection, then connects again and expects a refusal with one message. The bytes read before
// and after that second attempt must match, so each connection is closed before the file is read.
TEST(NewerSchema, TheRefusedFileIsLeftExactlyAsItWas)
{
    const TOptions saved = options();
    test::TempHome home;
    test::ScriptedDialogs dialogs;
    appLog().clear();
    options().UseEmbeddedDatabase = true;
    options().DatabaseFolder = home.path() + "/Data/";
    UpdateDerivedOptions(options());
    QDir().mkpath(home.path() + "/Data");
    const QString file = home.path() + "/Data/SVLDB";
    {
        DatabaseConnection first(QStringLiteral("newerFirst"));
        ASSERT_TRUE(first.ConnectDatabase(true));
        first.Disconnect();
    }
    // What a newer program left: its version, in the rollback-journal mode it chose.
    {
        // The plain driver stands in for the other program, so the journal mode set here is not
        // chosen by DatabaseConnection.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "newerRaw");
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("PRAGMA journal_mode = DELETE"));
        ASSERT_TRUE(q.exec("UPDATE svlConfig SET DBSchemaVersion = 20300"));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("newerRaw");
    const QByteArray before = test::readFile(file);
    // Byte 18 of an SQLite header is 2 in WAL mode. Starting from 1 lets the comparison below
    // catch a refused connect that switched the mode.
    ASSERT_EQ(before.at(18), 1); // rollback journal, not WAL

    {
        DatabaseConnection conn(QStringLiteral("newerMain"));
        EXPECT_FALSE(conn.ConnectDatabase(true));
        EXPECT_TRUE(conn.TerminateRequested());
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].text,
                  "Database schema version is newer than your binary. Please upgrade binary.");
        conn.Disconnect();
    }
    EXPECT_EQ(test::readFile(file), before);
    EXPECT_FALSE(QFile::exists(file + "-wal"));
    options() = saved;
}
