// The description of the connected database engine.

#include "SQLServerInfo.h"
#include "TestSupport.h"
#include "test_db_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace svl;

TEST(EngineText, SQLServerProductEditionLevelAndVersion)
{
    struct Case {
        QString version;
        QString text;
    };
    // The leading number picks the product name: 9 gives 2005, and 10.50 gives plain 2008. An
    // unlisted 11 leaves the name empty, so its text starts with a space, while a version without
    // a leading number drops edition and level too.
    const QList<Case> cases = {
        {"9.00.3042.00", "SQL Server 2005 Standard Edition SP2  ver. 9.00.3042.00"},
        {"8.00.2039", "SQL Server 2000 Standard Edition SP2  ver. 8.00.2039"},
        {"10.50.1600.1", "SQL Server 2008 Standard Edition SP2  ver. 10.50.1600.1"},
        {"11.0.2100.60", " Standard Edition SP2  ver. 11.0.2100.60"},
        {"x.1", "Microsoft SQL Server Engine (Unknown)"},
        {"", "Microsoft SQL Server Engine (Unknown)"},
    };
    for (const Case& c : cases) {
        const PSQLServerInfo info = SQLServerInfoFromProperties(c.version, "SP2", "Standard Edition", 1,
                                                                "SQL", "SRV01", "SRV01\\SQL");
        EXPECT_EQ(SQLServerEngineTextOf(info), c.text) << c.version.toStdString();
    }
    // The fourth argument is 0 here, which must read back as mixed authentication.
    const PSQLServerInfo info =
        SQLServerInfoFromProperties("9.00.3042.00", "SP2", "Express", 0, "", "M", "S");
    EXPECT_EQ(info.MajorVersion, 9);
    EXPECT_FALSE(info.WindowsAuthOnly);
}

TEST(EngineText, SQLiteVersionOrPlainSQLiteWhenTheQueryFails)
{
    // Declared before the file, so the directory is removed only after the file object is
    // destroyed.
    QTemporaryDir dir;
    test::SqliteFile file(dir.filePath("SVLDB"));
    ASSERT_TRUE(file.isOpen());
    const QString text = DatabaseEngineText(file.db());
    // Only the prefix is compared, since the rest depends on the SQLite library in use.
    EXPECT_TRUE(text.startsWith("SQLite  ver. 3.")) << text.toStdString();
    EXPECT_EQ(SQLServerEngineText(file.db()), "Unknown");
    // Copies of a QSqlDatabase share one connection, so this closes the file's own as well; checks
    // that need it open come earlier.
    QSqlDatabase closed = file.db();
    closed.close();
    EXPECT_EQ(SQLiteEngineText(closed), "SQLite");
    EXPECT_EQ(DatabaseEngineText(QSqlDatabase()), "Unknown");
}
