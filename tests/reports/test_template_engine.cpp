// The template engine: text, variables, blocks, IGNORE, INCLUDE, REUSE and its error lines.

#include "TemplatePower.h"
#include "report_fixture.h"

#include <functional>
#include <gtest/gtest.h>

using namespace svl;

namespace {

QString render(const QStringList& lines, const std::function<void(TTemplatePower&)>& ops = {},
               const QHash<QString, QStringList>& includes = {})
{
    TTemplatePower tp;
    tp.TemplateLines = lines;
    tp.IncludedTexts = includes;
    tp.PrepareTemplate();
    if (ops)
        ops(tp);
    return tp.RenderTo().join(QLatin1Char('|'));
}

struct Case {
    const char* name;
    QStringList lines;
    std::function<void(TTemplatePower&)> ops;
    QString expected; // rendered lines joined by '|'
};

TEST(TemplateEngine, Table)
{
    const auto setV = [](TTemplatePower& t) { t.AssignVar("v", "X"); };
    const QList<Case> cases = {
        {"name with blank stays text", {"a {b c} d"}, setV, "a {b c} d"},
        {"empty braces stay text", {"{}"}, setV, "{}"},
        {"trailing brace kept", {"x{"}, setV, "x{"},
        {"variable", {"<{v}>"}, setV, "<X>"},
        {"closing brace first", {"}x{v"}, setV, "}x{v"},
        {"brace begins with close", {"a{}b{v}"}, setV, "a{}bX"},
        {"line ending in a variable keeps its break", {"{v}", "next"}, setV, "X|next"},
        {"unassigned variable is nothing", {"[{w}]"}, setV, "[]"},
        {"global fills instances without own value",
         {"<!-- START BLOCK : r -->", "{g}{v};", "<!-- END BLOCK : r -->"},
         [](TTemplatePower& t) {
             t.AssignGlobalVar("g", "G");
             t.OpenBlockInstance("r");
             t.AssignVar("v", "1");
             t.OpenBlockInstance("r");
             t.AssignVar("g", "own");
         },
         "G1;|own;"},
        {"block opened twice renders twice in a row",
         {"head", "<!-- START BLOCK : r -->", "row {v}", "<!-- END BLOCK : r -->", "tail"},
         [](TTemplatePower& t) {
             t.OpenBlockInstance("r");
             t.AssignVar("v", "1");
             t.OpenBlockInstance("r");
             t.AssignVar("v", "2");
         },
         "head|row 1|row 2|tail"},
        {"child under two parent instances renders under each",
         {"<!-- START BLOCK : p -->", "P{n}", "<!-- START BLOCK : c -->", " c{v}", "<!-- END BLOCK : c -->",
          "<!-- END BLOCK : p -->"},
         [](TTemplatePower& t) {
             t.OpenBlockInstance("p");
             t.AssignVar("n", "1");
             t.OpenBlockInstance("c");
             t.AssignVar("v", "a");
             t.OpenBlockInstance("c");
             t.AssignVar("v", "b");
             t.OpenBlockInstance("p");
             t.AssignVar("n", "2");
             t.OpenBlockInstance("c");
             t.AssignVar("v", "c");
         },
         "P1| ca| cb|P2| cc"},
        {"block never opened does not appear",
         {"a", "<!-- START BLOCK : r -->", "row", "<!-- END BLOCK : r -->", "b"}, {}, "a|b"},
        {"END with another name starts a block",
         {"a", "<!-- END BLOCK : x -->", "in x", "<!-- END BLOCK : x -->", "b"},
         [](TTemplatePower& t) { t.OpenBlockInstance("x"); }, "a|in x|b"},
        {"IGNORE copies braces and block lines, markers vanish",
         {"<!-- START IGNORE -->", "a {v} {", "<!-- START BLOCK : r -->", "<!-- END IGNORE -->", "{v}"}, setV,
         "a {v} {|<!-- START BLOCK : r -->|X"},
        {"REUSE renders the copy under the new name",
         {"<!-- START BLOCK : r -->", "r{v}", "<!-- END BLOCK : r -->", "<!-- REUSE BLOCK : r AS s -->"},
         [](TTemplatePower& t) {
             t.OpenBlockInstance("s");
             t.AssignVar("v", "1");
             t.OpenBlockInstance("r");
             t.AssignVar("v", "2");
         },
         "r2|r1"},
        {"REUSE of a missing block",
         {"x", "<!-- REUSE BLOCK : nope AS s -->"}, {},
         "TemplatePower Error: Can't find block \"nope\" to REUSE as \"s\"|x"},
        {"REUSE without AS is text", {"<!-- REUSE BLOCK : r -->"}, {}, "<!-- REUSE BLOCK : r -->"},
        {"INCLUDE parses the named text in place",
         {"a", "<!-- INCLUDE BLOCK : inc -->", "b"}, setV, "a|i{X}|b"},
        {"INCLUDE of an unknown name is nothing", {"a", "<!-- INCLUDE BLOCK : none -->", "b"}, {}, "a|b"},
        {"unknown block error",
         {"a"}, [](TTemplatePower& t) { t.OpenBlockInstance("nope"); },
         "TemplatePower Error: Can't find the block definition of \"nope\"|a"},
        {"root is not a block to open",
         {"a"}, [](TTemplatePower& t) { t.OpenBlockInstance("_ROOT"); },
         "TemplatePower Error: Can't find the block definition of \"_ROOT\"|a"},
        {"child opened before any instance of its parent",
         {"<!-- START BLOCK : p -->", "<!-- START BLOCK : c -->", "c", "<!-- END BLOCK : c -->",
          "<!-- END BLOCK : p -->", "end"},
         [](TTemplatePower& t) { t.OpenBlockInstance("c"); },
         "TemplatePower Error: Can't find block \"p\", you must create the block first.|end"},
        {"block.var before the block exists",
         {"<!-- START BLOCK : r -->", "{v}", "<!-- END BLOCK : r -->"},
         [](TTemplatePower& t) { t.AssignVar("r.v", "1"); },
         "TemplatePower Error: Unable to assign var. Can't find block \"r\", you must create the block first."},
        {"block.var assigns to the block's last instance",
         {"<!-- START BLOCK : r -->", "{v}", "<!-- END BLOCK : r -->", "<!-- START BLOCK : q -->", "q",
          "<!-- END BLOCK : q -->"},
         [](TTemplatePower& t) {
             t.OpenBlockInstance("r");
             t.OpenBlockInstance("q");
             t.AssignVar("r.v", "1");
         },
         "1|q"},
    };
    const QHash<QString, QStringList> includes{{"inc", {"i{{v}}"}}};
    for (const Case& c : cases)
        EXPECT_EQ(render(c.lines, c.ops, includes), c.expected) << c.name;
}

TEST(TemplateEngine, NotPreparedGivesOnlyTheErrorLine)
{
    TTemplatePower tp;
    tp.TemplateLines = {"a {v}"};
    EXPECT_EQ(tp.RenderTo(), QStringList({"TemplatePower Error: Template is not prepared!"}));

    TTemplatePower tp2;
    tp2.OpenBlockInstance("r");
    tp2.AssignVar("v", "1");
    tp2.AssignGlobalVar("g", "1");
    EXPECT_FALSE(tp2.BlockDefined("r"));
    EXPECT_EQ(tp2.RenderTo().count(), 4); // one line per refused call, rendering included
}

TEST(TemplateEngine, UndefinedBlockOfBlockVarRaisesLookupError)
{
    TTemplatePower tp;
    tp.TemplateLines = {"a"};
    tp.PrepareTemplate();
    try {
        tp.AssignVar("nosuch.v", "1");
        FAIL() << "no exception";
    } catch (const EHashFindError& e) {
        EXPECT_STREQ(e.what(), "Key \"nosuch\" not found");
    }
}

TEST(TemplateEngine, RenderToTextEndsEveryLineWithCrLf)
{
    TTemplatePower tp;
    tp.TemplateLines = {"a{v}", "b"};
    tp.PrepareTemplate();
    tp.AssignVar("v", "1\n2\r3");
    EXPECT_EQ(tp.RenderToText(), "a1\r\n2\r\n3\r\nb\r\n");
}

TEST(TemplateEngine, PrepareAgainStartsOver)
{
    TTemplatePower tp;
    tp.TemplateLines = {"<!-- START BLOCK : r -->", "r", "<!-- END BLOCK : r -->"};
    tp.PrepareTemplate();
    EXPECT_TRUE(tp.BlockDefined("r"));
    tp.OpenBlockInstance("r");
    tp.AssignGlobalVar("g", "1");
    tp.PrepareTemplate();
    EXPECT_EQ(tp.RenderTo(), QStringList());
}

} // namespace
