// DatabaseCall: a store's failure reaches its caller as false, a reason and an error entry of the
// application log, never as an exception; on a real SQLite file.

#include "AppLog.h"
#include "DatabaseCall.h"
#include "SqlScript.h"
#include "TestSupport.h"

#include <QSqlDatabase>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace svl;

// Four calls go through DatabaseCall in turn: an insert that works, two statements SQLite refuses
// and a plain std::runtime_error. After each one the returned flag, the error text and the log are
// compared with the expectations in its row.
TEST(DatabaseCall, AFailureIsAResultAndAnErrorEntry)
{
    svl::test::TempHome home;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "database_call");
        db.setDatabaseName(home.file("calls.db"));
        ASSERT_TRUE(db.open());
        // The NOT NULL column makes the second case fail by constraint.
        execSql(db, "CREATE TABLE t (v INTEGER NOT NULL)");
        struct Case {
            const char* name;
            std::function<void()> call;
            bool ok;
            const char* reason;
        } cases[] = {
            {"a statement that works", [&] { execSql(db, "INSERT INTO t (v) VALUES (?)", {1}); }, true, ""},
            {"a statement the database refuses", [&] { execSql(db, "INSERT INTO t (v) VALUES (NULL)"); }, false,
             "NOT NULL"},
            {"a table that is not there", [&] { execSql(db, "DELETE FROM missing"); }, false, "missing"},
            {"any other exception", [] { throw std::runtime_error("file unreadable"); }, false, "file unreadable"},
        };
        for (const Case& c : cases) {
            // Emptied for each case, so the entry count below covers this call alone.
            appLog().clear();
            QString error;
            bool ok = false;
            // If the call threw, ok would stay false and match a failing row, so the throw is
            // checked separately.
            EXPECT_NO_THROW(ok = DatabaseCall("Storing the list", c.call, &error)) << c.name;
            EXPECT_EQ(ok, c.ok) << c.name;
            EXPECT_TRUE(error.contains(c.reason)) << c.name << ": " << error.toStdString();
            if (c.ok) {
                EXPECT_TRUE(appLog().entries().isEmpty()) << c.name;
            } else {
                // ASSERT, because entries()[0] below needs an element.
                ASSERT_EQ(appLog().entries().size(), 1) << c.name;
                EXPECT_EQ(appLog().entries()[0].Level, LevelError) << c.name;
                EXPECT_EQ(appLog().entries()[0].Message, "Storing the list: " + error) << c.name;
            }
        }
        db.close();
    }
    // Qt wants no QSqlDatabase handle left on a connection being removed, hence the inner block
    // around db.
    QSqlDatabase::removeDatabase("database_call");
}
