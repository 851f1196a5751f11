/*
 * Checks the text helpers for host names, accounts, status codes, event log lists and SQL Server
 * instances. The cases are mostly tables of an input and its expected text, with the input printed
 * on failure. No network is installed, because these functions work on their arguments alone.
 */
#include "svlHostHelpers.h"

#include <gtest/gtest.h>

using namespace svl;

namespace {

// One row for a helper that takes a text and returns a text.
struct NameCase {
    const char* input;
    const char* expected;
};

TEST(HostNames, CapitalizeHostName)
{
    // A letter after a dot, hyphen or underscore is raised and the others are lowered, so
    // "SERVER_a.b" becomes "Server_A.B". A backslash starts no new word, which leaves "srv1"
    // small.
    const NameCase cases[] = {
        {"\\\\SRV-01.corp.lan", "Srv-01.Corp.Lan"},
        {"\\\\SERVER_a.b", "Server_A.B"},
        {"web-srv", "Web-Srv"},
        {"", ""},
        {"\\\\", ""},
        // A backslash inside the name is not a UNC prefix: nothing is cut off.
        {"CORP\\srv1", "Corp\\srv1"},
        {"a--b", "A--B"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CapitalizeHostName(c.input), QString(c.expected)) << c.input;
}

TEST(HostNames, DomainAndSuffixHelpers)
{
    // The name is cut at its first dot, and both sides must be present for a domain: ".lan" has no
    // host and "srv1." has no domain, so both give an empty text.
    const NameCase domains[] = {
        {"srv1.corp.lan", "corp.lan"}, {"srv1", ""}, {".lan", ""}, {"srv1.", ""}, {"", ""},
    };
    for (const auto& c : domains)
        EXPECT_EQ(DomainOfHostName(c.input), QString(c.expected)) << c.input;

    const NameCase suffixes[] = {{"srv1.corp.lan", "srv1"}, {"srv1", "srv1"}, {".lan", ""}};
    for (const auto& c : suffixes)
        EXPECT_EQ(StripDomainSuffix(c.input), QString(c.expected)) << c.input;

    // Only the first backslash counts, so "A\B\c" keeps "B\c".
    const NameCase prefixes[] = {{"CORP\\jdoe", "jdoe"}, {"jdoe", "jdoe"}, {"A\\B\\c", "B\\c"}, {"\\x", "x"}};
    for (const auto& c : prefixes)
        EXPECT_EQ(StripDomainPrefix(c.input), QString(c.expected)) << c.input;
}

TEST(HostNames, ShareUserNameIsCleaned)
{
    // Unlike StripDomainPrefix, this removes only an empty or "." domain; a real one such as CORP
    // is part of the login and must stay.
    const NameCase cases[] = {
        {".\\admin", "admin"},
        {"\\admin", "admin"},
        {"CORP\\admin", "CORP\\admin"},
        {"admin", "admin"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CleanShareUserName(c.input), QString(c.expected)) << c.input;
}

TEST(HostNames, StatusTexts)
{
    const char* expected[] = {"UnChecked",
                              "Offline",
                              "Online with Access Denied",
                              "Online with Registry Access Denied",
                              "Online with WMI Access Denied",
                              "Online"};
    for (int code = 0; code <= 5; ++code)
        EXPECT_EQ(ServerStatusText(code), QString(expected[code]));
    // A server status outside 0 to 5 gives an empty text, whereas an unknown ICMP status below
    // gives a text with its number.
    EXPECT_TRUE(ServerStatusText(6).isEmpty());

    EXPECT_EQ(IcmpStatusText(0), "The status was success.");
    EXPECT_EQ(IcmpStatusText(11010), "The request timed out.");
    EXPECT_EQ(IcmpStatusText(11050),
              "A general failure. This error can be returned for some malformed ICMP packets.");
    EXPECT_EQ(IcmpStatusText(12345), "Unknown error. Status ID: 12345");
    EXPECT_EQ(IcmpStatusText(11019), "Unknown error. Status ID: 11019");
}

TEST(HostNames, EventLogNameListQuotesOnlyWhereNeeded)
{
    EXPECT_EQ(JoinEventLogNames({"Application", "Windows PowerShell", "System"}),
              "Application|\"Windows PowerShell\"|System");
    // A name with a space, a quote or the separator is put in quotes, and inner quotes are
    // doubled. Without this, "a|b" would read back as two logs.
    EXPECT_EQ(JoinEventLogNames({"Say \"hi\"", "a|b"}), "\"Say \"\"hi\"\"\"|\"a|b\"");
    EXPECT_EQ(JoinEventLogNames({}), "");
}

TEST(HostNames, SqlServerInstancesLocalFirstWithoutRepeats)
{
    // The local computer comes first: MSSQLSERVER stands for the bare name, other instances follow
    // a backslash, and all are in capitals. "Name" from the network list is dropped because it
    // equals NAME when case is ignored.
    const QStringList list =
        MergeSqlServerInstances("name", {"MSSQLSERVER", "SqlExpress"}, {"OTHER", "Name", "OTHER2"});
    EXPECT_EQ(list, QStringList({"NAME", "NAME\\SQLEXPRESS", "OTHER", "OTHER2"}));
    // Without local instances the computer itself is not listed. Of "A" and "a" the first spelling
    // stays.
    EXPECT_EQ(MergeSqlServerInstances("pc", {}, {"A", "a"}), QStringList({"A"}));
}

} // namespace
