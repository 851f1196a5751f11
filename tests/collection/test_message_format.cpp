#include "EventMessage.h"
#include "svlText.h"

#include <QMap>
#include <gtest/gtest.h>

using namespace svl;

namespace {

TEST(MessageFormat, TemplateInserts)
{
    const QStringList strings = {"one", "two", "three", "4",  "5",      "6",
                                 "7",   "8",   "9",     "10", "eleven", "twelve"};
    struct Case {
        const char* templ;
        const char* expected;
    };
    const Case cases[] = {
        {"Service %1 started.\r\n", "Service one started.\r\n"},
        {"%12 and %1", "twelve and one"},  // two digits belong to one reference
        {"%1!s! / %2!-10s!", "one / two"}, // a printf format does not change a string insert
        {"100%% done%n", "100% done\r\n"},
        {"a%tb%rc", "a\tb\rc"},
        {"End%. Bang%! Blank% x", "End. Bang! Blank x"},
        {"No break%0\r\n", "No break"},             // %0 ends the text without the line break
        {"missing: [%13] [%99]", "missing: [] []"}, // beyond the record's strings: nothing
        {"trailing %", "trailing "},
        {"%123|%012", "|"}, // whole digit runs: no insert 123, and "%012" is "%0"
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatMessageTemplate(c.templ, strings), QString(c.expected)) << c.templ;
}

TEST(MessageFormat, InsertedStringsAreNotScannedAgain)
{
    EXPECT_EQ(FormatMessageTemplate("Access: %1", {"%%1537 %2"}), "Access: %%1537 %2");
    EXPECT_EQ(FormatMessageTemplate("x%1y", {}), "xy");
}

TEST(MessageFormat, FinalLineBreakOnlyWhenPresent)
{
    EXPECT_EQ(StripFinalLineBreak("Text\r\n"), "Text");
    EXPECT_EQ(StripFinalLineBreak("Text\r\n\r\n"), "Text\r\n");
    EXPECT_EQ(StripFinalLineBreak("Ends in ok"), "Ends in ok"); // nothing real is cut
    EXPECT_EQ(StripFinalLineBreak("\n"), "\n");
    EXPECT_EQ(StripFinalLineBreak(""), "");
}

TEST(MessageFormat, ParameterReferences)
{
    const QMap<std::uint32_t, QString> params = {
        {1, "ONE"}, {12, "TWELVE"}, {1234, "Read"}, {1537, "DELETE"}};
    int lookups = 0;
    auto lookup = [&](std::uint32_t n) {
        ++lookups;
        return params.value(n);
    };
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"Access: %%1234", "Access: Read"},
        {"Folded: %1234", "Folded: Read"},
        {"%%12 then %%1", "TWELVE then ONE"}, // a shorter number never eats a longer reference
        {"%%1 then %%12", "ONE then TWELVE"},
        {"Unknown [%%9999]", "Unknown []"}, // resolved by nothing: removed
        {"50% done, 100%", "50% done, 100%"},
        {"%%1537\r\n\t\t\t\t%%1234", "DELETE\r\n\t\t\t\tRead"},
        {"%%99999999999999", ""}, // no message number at all: removed
        {"no refs", "no refs"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceParameterReferences(c.text, lookup), QString(c.expected)) << c.text;

    // Each number is looked up once per text, however often it appears; a resolved text that
    // itself holds a reference is left alone.
    lookups = 0;
    auto selfRef = [&](std::uint32_t n) {
        ++lookups;
        return n == 5 ? QString("%%5") : QString();
    };
    EXPECT_EQ(ReplaceParameterReferences("%%5 %%5 %5", selfRef), "%%5 %%5 %%5");
    EXPECT_EQ(lookups, 1);
}

TEST(MessageFormat, MessageTextOfANumber)
{
    // The system's formatter gives a parameter or category message with its escapes applied and
    // its inserts left as they are.
    platform::MessageTable table;
    table.insert(5, "Object%tAccess%n");
    table.insert(6, "Read%0 and more");
    table.insert(7, "  Write %1 to %2\r\n");
    const std::pair<std::uint32_t, const char*> cases[] = {
        {5, "Object\tAccess"},
        {6, "Read"},
        {7, "Write %1 to %2"},
        {8, ""},
    };
    for (const auto& [id, expected] : cases)
        EXPECT_EQ(FormatMessageText(id, &table), QString(expected)) << id;
    EXPECT_EQ(FormatMessageText(5, nullptr), "Access is denied.");
}

TEST(MessageFormat, TrimText)
{
    EXPECT_EQ(TrimText(" \t Read Data\r\n"), "Read Data");
    EXPECT_EQ(TrimText("\r\n"), "");
}

TEST(MessageFormat, FallbackTextExactly)
{
    const QString head =
        "The description for Event ID (1114) in Source (MySrc) can't be found. The computer may "
        "not have the necessary registry information or message DLL files to display "
        "messages\r\n\r\nThe following information is part of the event:\r\n";
    // High bits of the identifier are not part of the shown ID.
    EXPECT_EQ(FallbackDescription(0xC000045Au, "MySrc", {"a", "b'c"}), head + "a; b'c");
    EXPECT_EQ(FallbackDescription(0x045Au, "MySrc", {}), head);
    EXPECT_TRUE(FallbackDescription(7, "S", {}).endsWith("event:\r\n"));
    // A source name holding a percent reference is shown as it stands.
    EXPECT_TRUE(FallbackDescription(7, "Src %1", {"x"}).contains("Source (Src %1)"));
}

} // namespace
