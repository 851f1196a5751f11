// The one quoting rule of connection-string values: whatever a value holds, it reads back as
// itself and adds no attribute.

#include "ConnectionString.h"
#include "Options.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace svl;

// Each value is written twice between a known first and last attribute. If its quoting broke,
// either the count of four or the value of the last attribute would change.
TEST(ConnectionStringValues, EveryValueReadsBackAsItselfAmongOtherAttributes)
{
    // The list covers separators, both quote characters, blanks at the edges and leading equals
    // signs. Left unquoted, "x;Initial Catalog=SVLDB" would split at the semicolon and add an
    // attribute.
    const QStringList values = {"plain", "", "a;b", "it's", "say \"hi\"", "both ' and \";", " blanks ",
                                "\ttab\t", "line\n", "=starts with equals", "==", "p=q", "x;Initial Catalog=SVLDB",
                                "'", "\"", "{braced}"};
    for (const QString& value : values) {
        const QString text = QStringList{OleDbAttributeText("Provider", "SQLOLEDB.1"), OleDbAttributeText("Password", value),
                                         OleDbAttributeText("Key=With=Equals", value),
                                         OleDbAttributeText("Data Source", "SRV")}
                                 .join(';');
        const OleDbAttributes a = ParseOleDbConnectionString(text);
        ASSERT_EQ(a.size(), 4) << text.toStdString();
        EXPECT_EQ(OleDbAttribute(a, "Password"), value) << text.toStdString();
        // Checked by position, because the name itself holds equals signs and must come back
        // whole, apart from its value.
        EXPECT_EQ(a[2].first, "Key=With=Equals") << text.toStdString();
        EXPECT_EQ(a[2].second, value) << text.toStdString();
        EXPECT_EQ(OleDbAttribute(a, "data source"), "SRV") << text.toStdString();
    }
}

TEST(ConnectionStringValues, PlainValuesStayUnquotedAndTheOptionsUseTheSameRule)
{
    EXPECT_EQ(QuoteOleDbValue("SRV01\\SQL"), "SRV01\\SQL");
    EXPECT_EQ(QuoteOleDbValue("a;b"), "\"a;b\"");
    EXPECT_EQ(QuoteOleDbValue("o\"brien"), "'o\"brien'");
    // With both quote characters present, double quotes enclose the value and the inner one is
    // doubled: a'b"c becomes "a'b""c". A value holding only double quotes, as above, gets single
    // quotes and no doubling.
    EXPECT_EQ(QuoteOleDbValue("a'b\"c"), "\"a'b\"\"c\"");
    EXPECT_EQ(QuoteOleDbValue("=x"), "\"=x\"");
    // The preferences' SQL Server string quotes exactly as the rule does.
    const QString s = SQLServerConnectionString("=sa", "=pw;", "SRV", 2);
    const OleDbAttributes a = ParseOleDbConnectionString(s);
    EXPECT_EQ(OleDbAttribute(a, "User ID"), "=sa") << s.toStdString();
    EXPECT_EQ(OleDbAttribute(a, "Password"), "=pw;") << s.toStdString();
    // ODBC values follow another rule: braces enclose the value and a closing brace inside is
    // doubled.
    EXPECT_EQ(OdbcAttributeValue("a;b}c"), "{a;b}}c}");
}
