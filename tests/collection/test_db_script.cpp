// The script runners: cutting SQLite scripts at complete statements and SQL Server scripts at GO,
// and the batch lists of the SQL Server scripts against golden files.

#include "DBSchema.h"
#include "SqlScript.h"
#include "TestSupport.h"
#include "test_db_support.h"

#include <QDir>
#include <QFile>
#include <QSqlDriver>
#include <QSqlResult>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace svl;

TEST(SqliteSplit, CutsAtCompleteStatementsOnly)
{
    struct Case {
        const char* name;
        QString script;
        QStringList statements;
    };
    const QList<Case> cases = {
        {"two statements",
         "CREATE TABLE a (x);\nINSERT INTO a VALUES (1);",
         {"CREATE TABLE a (x);", "INSERT INTO a VALUES (1);"}},
        {"';' inside a string",
         "INSERT INTO a VALUES ('x;y');\nSELECT 1;",
         {"INSERT INTO a VALUES ('x;y');", "SELECT 1;"}},
        {"trigger body",
         "CREATE TRIGGER t BEFORE DELETE ON a BEGIN DELETE FROM b; DELETE FROM c; END;\nSELECT 2;",
         {"CREATE TRIGGER t BEFORE DELETE ON a BEGIN DELETE FROM b; DELETE FROM c; END;", "SELECT 2;"}},
        {"';' in a comment", "SELECT 1; -- a; b\nSELECT 2;", {"SELECT 1;", "-- a; b\nSELECT 2;"}},
        {"last statement without ';'", "SELECT 1;\nSELECT 2", {"SELECT 1;", "SELECT 2"}},
        {"trailing comment only", "SELECT 1;\n-- done\n", {"SELECT 1;"}},
        {"empty statements", ";;SELECT 1;;", {"SELECT 1;"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitSqliteScript(c.script), c.statements) << c.name;
}

TEST(SqliteSplit, RunnerRollsBackTheWholeScriptOnAFailure)
{
    QTemporaryDir dir;
    test::SqliteFile file(dir.filePath("x.db"));
    ASSERT_TRUE(file.isOpen());
    file.exec("CREATE TABLE a (x)");
    QSqlDatabase db = file.db();
    EXPECT_THROW(runSqliteScript(db, "INSERT INTO a VALUES (1);\nINSERT INTO missing VALUES (2);"), SqlError);
    EXPECT_EQ(file.count("a"), 0);
}

TEST(GoSplit, GoIsABatchEndOnlyAsATokenOfItsOwn)
{
    struct Case {
        const char* name;
        QString script;
        QStringList batches;
    };
    const QList<Case> cases = {
        {"own line", "SELECT 1\nGO\nSELECT 2\nGO\n", {"SELECT 1", "SELECT 2"}},
        {"any case and blanks", "SELECT 1\n  go  \nSELECT 2", {"SELECT 1", "SELECT 2"}},
        {"end of a statement line", "USE [master] GO\nSELECT 1", {"USE [master]", "SELECT 1"}},
        {"after ';'", "SELECT 1;GO\nSELECT 2", {"SELECT 1;", "SELECT 2"}},
        {"CRLF lines", "SELECT 1\r\nGO\r\nSELECT 2\r\n", {"SELECT 1", "SELECT 2"}},
        {"part of a word", "SELECT ALGO, GOAL FROM T_GO\nGO", {"SELECT ALGO, GOAL FROM T_GO"}},
        {"inside a string", "SELECT 'a\nGO\nb'\nGO", {"SELECT 'a\nGO\nb'"}},
        {"string with doubled quote", "SELECT 'it''s GO'\nGO", {"SELECT 'it''s GO'"}},
        {"bracketed name", "SELECT [x\nGO]\nGO", {"SELECT [x\nGO]"}},
        {"block comment", "/* note\nGO\n*/ SELECT 1\nGO", {"/* note\nGO\n*/ SELECT 1"}},
        {"line comment ending in GO", "SELECT 1 -- then GO\nSELECT 2", {"SELECT 1 -- then GO\nSELECT 2"}},
        {"GO followed by a comment", "SELECT 1\nGO -- next\nSELECT 2", {"SELECT 1", "SELECT 2"}},
        {"empty batches dropped", "GO\n\nGO\nSELECT 1\nGO\nGO", {"SELECT 1"}},
        {"no GO at all", "SELECT 1\nSELECT 2", {"SELECT 1\nSELECT 2"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitGoBatches(c.script), c.batches) << c.name;
}

namespace {

// A driver that answers a batch the way ODBC does: one result per statement (statements are cut at
// ';'), the first with the execution, each later one only when it is fetched, and a statement
// holding "FAIL" reports its error with its own result.
class MultiResultDriver : public QSqlDriver {
public:
    explicit MultiResultDriver(QStringList* executed) : m_executed(executed) {}
    bool hasFeature(DriverFeature f) const override { return f == MultipleResultSets; }
    bool open(const QString&, const QString&, const QString&, const QString&, int, const QString&) override
    {
        setOpen(true);
        setOpenError(false);
        return true;
    }
    void close() override { setOpen(false); }
    QSqlResult* createResult() const override;
    QStringList* m_executed;
};

class MultiResult : public QSqlResult {
public:
    explicit MultiResult(const MultiResultDriver* driver) : QSqlResult(driver), m_driver(driver) {}

protected:
    QVariant data(int) override { return QVariant(); }
    bool isNull(int) override { return true; }
    bool fetch(int) override { return false; }
    bool fetchFirst() override { return false; }
    bool fetchLast() override { return false; }
    int size() override { return -1; }
    int numRowsAffected() override { return 1; }
    bool reset(const QString& query) override
    {
        m_statements = query.split(';', Qt::SkipEmptyParts);
        m_at = -1;
        return step();
    }
    bool nextResult() override { return step(); }

private:
    bool step()
    {
        setActive(false);
        if (++m_at >= m_statements.size())
            return false;
        const QString statement = m_statements.at(m_at).trimmed();
        if (statement.contains("FAIL")) {
            setLastError(
                QSqlError("driver", "Invalid column name in: " + statement, QSqlError::StatementError));
            return false;
        }
        m_driver->m_executed->append(statement);
        setActive(true);
        return true;
    }
    const MultiResultDriver* m_driver;
    QStringList m_statements;
    int m_at = -1;
};

QSqlResult* MultiResultDriver::createResult() const
{
    return new MultiResult(this);
}

} // namespace

TEST(GoScriptRunner, AFailingLaterStatementOfABatchStopsTheScript)
{
    struct Case {
        const char* name;
        QString script;
        QString error;        // empty: the script runs through
        QStringList executed; // the statements that ran, in order
    };
    const QList<Case> cases = {
        {"every statement of every batch",
         "UPDATE a SET x = 1; UPDATE b SET y = 2\nGO\nUPDATE c SET z = 3\nGO",
         "",
         {"UPDATE a SET x = 1", "UPDATE b SET y = 2", "UPDATE c SET z = 3"}},
        {"first statement fails", "FAIL 1; UPDATE b\nGO\nUPDATE c\nGO", "FAIL 1", {}},
        {"later statement fails",
         "UPDATE a; FAIL 2; UPDATE b\nGO\nINSERT INTO [svlConfig] VALUES (20100)\nGO",
         "FAIL 2",
         {"UPDATE a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList executed;
        const QString name = UniqueConnectionName("multiResult");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(new MultiResultDriver(&executed), name);
            ASSERT_TRUE(db.open());
            if (c.error.isEmpty()) {
                EXPECT_NO_THROW(runGoScript(db, c.script));
            } else {
                try {
                    runGoScript(db, c.script);
                    ADD_FAILURE() << "the failing statement passed unnoticed";
                } catch (const SqlError& e) {
                    EXPECT_TRUE(e.text().contains(c.error)) << e.text().toStdString();
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        EXPECT_EQ(executed, c.executed);
    }
}

namespace {

const QString kBatchMark = QStringLiteral("---- batch %1 ----");

QString batchListText(const QStringList& batches)
{
    QString text;
    for (int i = 0; i < batches.size(); ++i)
        text += kBatchMark.arg(i + 1) + '\n' + batches.at(i) + '\n';
    return text;
}

// Compares with the golden file; SARNIVEL_UPDATE_GOLDEN=1 rewrites it instead.
void expectGolden(const QString& name, const QStringList& batches)
{
    const QString path = test::sourceDir() + "/tests/collection/golden/" + name;
    const QString actual = batchListText(batches);
    if (qEnvironmentVariable("SARNIVEL_UPDATE_GOLDEN") == QLatin1String("1")) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(actual.toUtf8());
        return;
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    EXPECT_EQ(QString::fromUtf8(f.readAll()).toStdString(), actual.toStdString()) << name.toStdString();
}

// SQL Server compiles a trigger or procedure only as the first statement of its batch.
void expectModulesStartTheirBatch(const QStringList& batches)
{
    for (const QString& b : batches) {
        for (const char* kind : {"CREATE TRIGGER", "CREATE PROCEDURE"}) {
            const qsizetype at = b.indexOf(QLatin1String(kind));
            if (at < 0)
                continue;
            QString before = b.left(at);
            // Only comments may come first.
            for (const QString& line : before.split('\n'))
                EXPECT_TRUE(line.trimmed().isEmpty() || line.trimmed().startsWith("--"))
                    << "in batch: " << b.left(80).toStdString();
        }
    }
}

} // namespace

TEST(SqlServerScripts, CreateScriptBatches)
{
    const QStringList batches = splitGoBatches(SQLServerCreateScript());
    expectGolden("sqlserver_create.batches", batches);
    expectModulesStartTheirBatch(batches);
    // Switch to master first, the procedure last; the version row goes in with its table.
    ASSERT_FALSE(batches.isEmpty());
    EXPECT_EQ(batches.first(), "-- The SQL Server database SVLDB at schema 20200, run batch by batch on a "
                               "connection to master.\nUSE [master]");
    EXPECT_TRUE(batches.last().startsWith("CREATE PROCEDURE [dbo].[ConsolidateEvents]"));
    EXPECT_TRUE(batches.join('\n').contains("VALUES (20200)"));
}

TEST(SqlServerScripts, ConsolidateEventsPutsBackOnlyRowsOfServersItHoldsLocked)
{
    // Rows belong to their server. The procedure locks the servers' rows, as a retrieval's write
    // does (UPDLOCK, HOLDLOCK), before it reads an event, inside its one transaction, and puts a
    // folded row back only when its server is still listed under the same locks: a removal by
    // another console waits, then takes the rows with it, instead of finding them put back under
    // its server's old id. The rows it copies stay locked the same way from the copy to their
    // delete: another console's reviewed mark, or its removal of the events, waits for the end
    // instead of being undone by the put-back of the copy taken before it.
    const QStringList batches = splitGoBatches(SQLServerCreateScript());
    ASSERT_FALSE(batches.isEmpty());
    const QString procedure = batches.last();
    ASSERT_TRUE(procedure.startsWith("CREATE PROCEDURE [dbo].[ConsolidateEvents]"));
    // Its statements, comments left out.
    QString code;
    for (const QString& line : procedure.split('\n'))
        if (!line.trimmed().startsWith("--"))
            code += line.simplified() + ' ';
    QStringList statements;
    for (const QString& st : code.split(';'))
        statements.append(st.simplified());
    const auto first = [&](const QString& start) {
        for (qsizetype i = 0; i < statements.size(); ++i)
            if (statements.at(i).contains(start))
                return i;
        return qsizetype(-1);
    };
    const qsizetype begin = first("BEGIN TRANSACTION");
    const qsizetype lock = first("FROM [dbo].[svlServers] WITH (UPDLOCK, HOLDLOCK)");
    const qsizetype copy = first("INTO #Temp FROM [dbo].[svlEventLogs] WITH (UPDLOCK, HOLDLOCK) WHERE");
    const qsizetype remove = first("DELETE FROM [dbo].[svlEventLogs]");
    const qsizetype putBack = first("INSERT INTO [dbo].[svlEventLogs]");
    const qsizetype commit = first("COMMIT TRANSACTION");
    ASSERT_TRUE(begin >= 0 && lock >= 0 && copy >= 0 && remove >= 0 && putBack >= 0 && commit >= 0)
        << code.toStdString();
    EXPECT_TRUE(begin < lock && lock < copy && copy < remove && remove < putBack && putBack < commit);
    EXPECT_TRUE(statements.at(putBack).endsWith("FROM #Temp t WHERE EXISTS (SELECT 1 FROM [dbo].[svlServers] "
                                                "s WITH (UPDLOCK, HOLDLOCK) WHERE s.[SrvID] = "
                                                "t.[SrvID])"))
        << statements.at(putBack).toStdString();
    // Every script that makes the procedure makes this one.
    EXPECT_TRUE(splitGoBatches(SQLServerUpgradeTo20100Script()).contains(procedure));
}

TEST(SqlServerScripts, UpgradeScriptBatches)
{
    const QStringList to20100 = splitGoBatches(SQLServerUpgradeTo20100Script());
    const QStringList to20200 = splitGoBatches(SQLServerUpgradeTo20200Script());
    expectGolden("sqlserver_upgrade_20100.batches", to20100);
    expectGolden("sqlserver_upgrade_20200.batches", to20200);
    expectModulesStartTheirBatch(to20100);
    // The trigger and procedure come back from the very text a new database gets.
    const QStringList created = splitGoBatches(SQLServerCreateScript());
    for (const QString& b : created) {
        if (b.startsWith("CREATE TRIGGER [dbo].[DEL_SrvLists]") || b.startsWith("CREATE PROCEDURE")) {
            EXPECT_TRUE(to20100.contains(b)) << b.left(60).toStdString();
        }
    }
    EXPECT_FALSE(to20100.join('\n').contains("{{"));
    // The version row is written last in each step.
    EXPECT_TRUE(to20100.at(to20100.size() - 2).contains("VALUES (20100)"));
    EXPECT_TRUE(to20200.last().contains("SET [DBSchemaVersion] = 20200"));
}
