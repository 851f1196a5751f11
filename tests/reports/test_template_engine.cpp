// The template engine: text, variables, blocks, IGNORE, INCLUDE, REUSE and its error lines.

#include "TemplatePower.h"
#include "report_fixture.h"

#include <functional>
#include <gtest/gtest.h>

using namespace svl;

namespace {

// Feeds template lines to TTemplatePower and compares what comes out. The helper render gives a
// fresh engine its lines and include texts, prepares it, runs the caller's operations and joins
// the output lines with '|', so one string shows both text and line breaks. Operations are
// order-dependent: opening a block instance makes it the target of the plain assignments that
// follow. Tests that need streaming, a skipped or repeated prepare, an exception or CRLF text
// build the engine themselves.
QString render(const QStringList& lines, const std::function<void(TTemplatePower&)>& ops = {},
               const QHash<QString, QStringList>& includes = {})
{
    TTemplatePower tp;
    tp.TemplateLines = lines;
    tp.IncludedTexts = includes;
    // The lines and include texts are in place before this call, and the operations come after it,
    // because an unprepared engine answers them with error lines.
    tp.PrepareTemplate();
    // An empty std::function tests false here; calling it would throw std::bad_function_call.
    // Cases with {} therefore render the template with no block opened and nothing assigned.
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
    // No block is open when this runs, so the value belongs to the root text: "<{v}>" gives "<X>".
    const auto setV = [](TTemplatePower& t) { t.AssignVar("v", "X"); };
    // Where an operation or a REUSE fails, the error line stands ahead of the template's own text,
    // even if the failing line came later: "x" followed by a bad REUSE gives the error, then "x".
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
             // The first instance sets v but not g, so g falls back to the global: "G1;". The
             // second has its own g, which wins, and no v, which renders as nothing: "|own;".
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
             // A child instance attaches to the parent instance opened last. The first p gets c
             // with a and b, the second gets c with c, so the rows come out grouped by parent.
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
             // Position in the template decides the output order, not the order of opening. s is
             // opened first, but its REUSE line stands after r, so "r2" precedes "r1". The two
             // blocks also keep separate values of v.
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
             // q is the current instance when the value is assigned, so a plain "v" would go
             // there. The "r." prefix sends it to the last instance of r instead.
             t.OpenBlockInstance("r");
             t.OpenBlockInstance("q");
             t.AssignVar("r.v", "1");
         },
         "1|q"},
    };
    // The inner pair forms the variable and the outer braces stay text, so with v = X this line
    // becomes "i{X}".
    const QHash<QString, QStringList> includes{{"inc", {"i{{v}}"}}};
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the name tells
    // which one failed.
    for (const Case& c : cases)
        EXPECT_EQ(render(c.lines, c.ops, includes), c.expected) << c.name;
}

// Nesting costs no stack: a template of 15,000 nested blocks parses, opens its deepest block and
// renders it (a parser that recursed once per level ran out of stack here).
TEST(TemplateEngine, FifteenThousandNestedBlocks)
{
    const int depth = 15000;
    QStringList lines;
    for (int i = 0; i < depth; ++i)
        lines << QStringLiteral("<!-- START BLOCK : b%1 -->").arg(i);
    lines << "deep {v}";
    // The end markers run from the innermost name outwards. An END whose name differs from the
    // open block would start another block instead of closing this one.
    for (int i = depth - 1; i >= 0; --i)
        lines << QStringLiteral("<!-- END BLOCK : b%1 -->").arg(i);
    lines << "end";
    // With no instance opened, the whole nest vanishes and just the line after it remains.
    EXPECT_EQ(render(lines), "end");
    const QString out = render(lines, [depth](TTemplatePower& t) {
        // Blocks are opened from the outside in, because a child needs an existing instance of its
        // parent. After the loop b14999 is current, so v lands in the deepest text.
        for (int i = 0; i < depth; ++i)
            t.OpenBlockInstance(QStringLiteral("b%1").arg(i));
        t.AssignVar("v", "X");
    });
    EXPECT_EQ(out, "deep X|end");
}

// Streaming writes the same text as rendering at the end, block repetitions and pairs included.
TEST(TemplateEngine, StreamingWritesWhatRenderingWrites)
{
    const QStringList lines{"head {g}",
                            "<!-- START BLOCK : p -->",
                            "P{n}",
                            "<!-- START BLOCK : c -->",
                            " c{v}",
                            "<!-- START BLOCK : s -->",
                            "  s{v}",
                            "<!-- END BLOCK : s -->",
                            "<!-- END BLOCK : c -->",
                            "<!-- END BLOCK : p -->",
                            "tail"};
    // Both engines run this same sequence, so a difference in the text can come only from the way
    // it is written out.
    auto ops = [](TTemplatePower& t) {
        t.AssignGlobalVar("g", "G");
        for (int p = 0; p < 3; ++p) {
            t.OpenBlockInstance("p");
            t.AssignVar("n", QString::number(p));
            for (int c = 0; c < 3; ++c) {
                t.OpenBlockInstance("c");
                t.AssignVar("v", QStringLiteral("%1.%2").arg(p).arg(c));
            }
            // A second row after the parent changed, as the HTML report's pairs do.
            t.OpenBlockInstance("s");
            t.AssignVar("v", QStringLiteral("last of %1").arg(p));
        }
    };
    TTemplatePower whole;
    whole.TemplateLines = lines;
    whole.PrepareTemplate();
    ops(whole);
    const QString expected = whole.RenderToText();

    TTemplatePower streamed;
    streamed.TemplateLines = lines;
    streamed.PrepareTemplate();
    QString written;
    QStringList pieces;
    // The receiver is set after preparing and before the first instance is opened, so that output
    // can leave while the operations run.
    streamed.StreamTo([&](const QString& piece) {
        written += piece;
        pieces << piece;
    });
    ops(streamed);
    // Taken before Finish, this length proves that text was already delivered during the
    // operations and not held back to the end.
    const qsizetype beforeFinish = written.size();
    // The closing text, such as "tail", cannot be settled while another p may still be opened, so
    // the comparison has to wait for this call.
    streamed.Finish();
    EXPECT_EQ(written, expected);
    EXPECT_GT(beforeFinish, 0) << "written while the instances were opened";
    EXPECT_GT(pieces.size(), 3);
}

TEST(TemplateEngine, NotPreparedGivesOnlyTheErrorLine)
{
    TTemplatePower tp;
    tp.TemplateLines = {"a {v}"};
    // The template text is left out as well: without preparation the error line is the entire
    // result.
    EXPECT_EQ(tp.RenderTo(), QStringList({"TemplatePower Error: Template is not prepared!"}));

    TTemplatePower tp2;
    tp2.OpenBlockInstance("r");
    tp2.AssignVar("v", "1");
    tp2.AssignGlobalVar("g", "1");
    EXPECT_FALSE(tp2.BlockDefined("r"));
    // Opening, the two assignments and this rendering add one line each, which makes four.
    // BlockDefined just answers false and adds none.
    EXPECT_EQ(tp2.RenderTo().count(), 4); // one line per refused call, rendering included
}

TEST(TemplateEngine, UndefinedBlockOfBlockVarRaisesLookupError)
{
    TTemplatePower tp;
    tp.TemplateLines = {"a"};
    tp.PrepareTemplate();
    try {
        // A block that is defined but has no instance yet gives an error line, as in the table. A
        // name the template does not define at all raises an exception carrying that name.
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
    // A lone LF and a lone CR inside a value each become a full CRLF, so the first template line
    // turns into three output lines: "a1", "2" and "3".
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
    // The template holds nothing but r, so an empty result means that the second prepare dropped
    // the instance opened before it. Had it survived, the line "r" would be here.
    EXPECT_EQ(tp.RenderTo(), QStringList());
}

} // namespace
