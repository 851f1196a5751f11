// The structured condition: combining keeps values in placeholder order, and what it matches on a
// real SQLite table is what the words say, whatever the values hold.

#include "SqlCondition.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using svl::SqlCondition;

namespace {

// Runs conditions against a real table of nine texts, with ids 0 to 8 in the order listed. Several
// texts come in pairs that differ only where a LIKE wildcard would match, such as "a_b" and "axb";
// others hold quotes or a backslash.
class SqlConditionDb : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        db = QSqlDatabase::addDatabase("QSQLITE", "cond");
        db.setDatabaseName(dir.filePath("c.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("CREATE TABLE t (id INTEGER, src TEXT)"));
        const QStringList sources = {"Disk", "Disk2", "50% full", "50x full", "a_b", "axb",
                                     "it's", "x' OR '1'='1", "back\\slash"};
        for (int i = 0; i < sources.size(); ++i) {
            q.prepare("INSERT INTO t VALUES (?, ?)");
            q.addBindValue(i);
            q.addBindValue(sources[i]);
            ASSERT_TRUE(q.exec());
        }
    }
    void TearDown() override
    {
        db.close();
        // The member's handle has to be let go before removeDatabase, because Qt expects no
        // QSqlDatabase object to use the connection by then.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("cond");
    }
    // The clause is appended straight after the table name, so it has to bring its own leading
    // space. Values are bound after prepare, and ordering by id lets the result be compared as a
    // list.
    QStringList match(const SqlCondition& c)
    {
        QSqlQuery q(db);
        EXPECT_TRUE(q.prepare("SELECT src FROM t" + c.whereClause() + " ORDER BY id"));
        c.bindTo(q);
        EXPECT_TRUE(q.exec());
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    QTemporaryDir dir;
    QSqlDatabase db;
};

TEST_F(SqlConditionDb, MatchesWhatItSays)
{
    struct Case {
        SqlCondition cond;
        QStringList expected;
    };
    const SqlCondition disk("src = ?", {"Disk"});
    // The third case keeps ids 0 to 2 and drops "Disk", leaving two rows. An empty condition
    // matches every row, so its negation matches none; likewise an empty in() matches nothing and
    // an empty notIn() everything. In likeWildcard only the star is a wildcard: "50%*" does not
    // find "50x full". In likeText the star is literal too, so "Disk*" finds no row.
    const Case cases[] = {
        {SqlCondition(), {"Disk", "Disk2", "50% full", "50x full", "a_b", "axb", "it's",
                          "x' OR '1'='1", "back\\slash"}},
        {disk, {"Disk"}},
        {!disk && SqlCondition("id < ?", {3}), {"Disk2", "50% full"}},
        {disk || SqlCondition("src = ?", {"axb"}), {"Disk", "axb"}},
        {!SqlCondition(), {}},
        {SqlCondition::in("src", {}), {}},
        {SqlCondition::in("src", {"it's", "x' OR '1'='1"}), {"it's", "x' OR '1'='1"}},
        {SqlCondition::likeWildcard("src", "Disk*"), {"Disk", "Disk2"}},
        {SqlCondition::likeWildcard("src", "50%*"), {"50% full"}},
        {SqlCondition::likeWildcard("src", "a_b"), {"a_b"}},
        {SqlCondition::likeWildcard("src", "*\\*"), {"back\\slash"}},
        {SqlCondition::likeText("src", "a_b"), {"a_b"}},
        {SqlCondition::likeText("src", "50% full"), {"50% full"}},
        {SqlCondition::likeText("src", "back\\slash"), {"back\\slash"}},
        {SqlCondition::likeText("src", "Disk*"), {}},
        {SqlCondition::notIn("src", {"Disk", "Disk2", "50% full", "50x full", "a_b", "axb", "it's"}),
         {"x' OR '1'='1", "back\\slash"}},
        {SqlCondition::notIn("src", {}), {"Disk", "Disk2", "50% full", "50x full", "a_b", "axb", "it's",
                                          "x' OR '1'='1", "back\\slash"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(match(c.cond), c.expected) << c.cond.renderForLog().toStdString();
}

} // namespace

TEST(SqlCondition, RenderForLogQuotesValuesAndKeepsOrder)
{
    // The question mark inside quotes is text, not a placeholder, so the two values go to the
    // other two marks. The apostrophe is doubled, and the number stays unquoted.
    const SqlCondition c = SqlCondition("a = ? AND b = '?'", {"it's"}) && SqlCondition("n > ?", {5});
    EXPECT_EQ(c.values(), (QVariantList{"it's", 5}));
    EXPECT_EQ(c.renderForLog(), "(a = 'it''s' AND b = '?') AND (n > 5)");
}
