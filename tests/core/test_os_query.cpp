/*
 * Runs the OS queries against a simulated network described in JSON, so that remote hosts, refused
 * access and the local system can all be tested without real machines. The fixture installs that
 * network before each test, and the query functions find it through this shared installation, not
 * through an argument. The tests set the WMI route against the network API route, above all in
 * what each leaves in the caller's OsInfo when a query fails.
 */
#include "OSVersionInfo.h"
#include "SimulatedNetwork.h"

#include <gtest/gtest.h>

using namespace svl;
namespace pf = svl::platform;

namespace {

// ODD answers with a version that can't be parsed, NOWMI refuses both query routes, and OFF is
// unreachable. The trailing space in W7's caption is deliberate input for the WMI test.
const char* kNetwork = R"({
  "local": {"name": "ADMIN-WS01", "domain": "corp.lan", "user": "CORP\\svladmin",
            "os": {"major": 5, "minor": 2, "build": 3790, "productType": 3, "suiteMask": 1040,
                   "servicePack": "Service Pack 2"}},
  "hosts": [
    {"name": "W7", "os": {"caption": "Microsoft Windows 7 Enterprise ", "version": "6.1.7601", "productType": 1}},
    {"name": "S2003", "os": {"caption": "Microsoft(R) Windows(R) Server 2003", "version": "5.2.3790", "productType": 3}},
    {"name": "ODD", "os": {"caption": "Odd", "version": "abc", "productType": 3}},
    {"name": "NOWMI", "access": {"wmi": "deny", "netapi": "deny"}},
    {"name": "OFF", "online": false}
  ]
})";

// The installed network is shared by the whole process, so each test gets a fresh one and leaves
// an empty one behind for whatever runs next.
class OSQuery : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        auto net = pf::SimulatedNetwork::fromJson(kNetwork, QString(), QString(), &error);
        // A fatal failure here leaves SetUp before the install and makes the framework skip the
        // test body.
        ASSERT_TRUE(net) << error.toStdString();
        pf::installNetwork(net);
    }
    void TearDown() override { pf::installNetwork(pf::SimulatedNetwork::empty()); }
};

TEST_F(OSQuery, ByWmi)
{
    OsInfo info = GetOsInfoByWmi("W7", QString(), QString());
    EXPECT_TRUE(info.ok);
    EXPECT_EQ(info.Major, 6);
    EXPECT_EQ(info.Minor, 1);
    EXPECT_EQ(info.Build, 7601);
    EXPECT_EQ(info.OSType, OSWindows7);
    // The caption is passed on as the host reports it, trailing space included.
    EXPECT_EQ(info.EditionText, "Microsoft Windows 7 Enterprise ");

    info = GetOsInfoByWmi("S2003", QString(), QString());
    EXPECT_EQ(info.OSType, OSServer2003);

    // A version that does not parse and a query that fails both give the XP guess.
    OsInfo before;
    before.Build = 42;
    before.EditionText = "kept";
    for (const char* host : {"ODD", "NOWMI", "OFF"}) {
        // The fallback overwrites version and type with 5.1 and XP Professional, but Build and
        // EditionText keep what the caller passed in. Callers must therefore test ok before
        // trusting the version.
        info = GetOsInfoByWmi(host, QString(), QString(), before);
        EXPECT_FALSE(info.ok) << host;
        EXPECT_EQ(info.Major, 5) << host;
        EXPECT_EQ(info.Minor, 1) << host;
        EXPECT_EQ(info.OSType, OSXpProfessional) << host;
        EXPECT_EQ(info.Build, 42) << host;
        EXPECT_EQ(info.EditionText, "kept") << host;
    }
}

TEST_F(OSQuery, ByNetworkServerInformation)
{
    OsInfo info = GetOsInfoByNetApi("W7");
    EXPECT_TRUE(info.ok);
    EXPECT_EQ(info.OSType, OSWindows7);
    // This route takes its text from the OS type, so the "Enterprise" of the host's caption is
    // missing here.
    EXPECT_EQ(info.EditionText, "Microsoft Windows 7");
    info = GetOsInfoByNetApi("S2003");
    EXPECT_EQ(info.OSType, OSServer2003);

    OsInfo before;
    before.Major = 9;
    before.OSType = 3;
    // Unlike the WMI route, a failure here makes no guess: the values 9 and 3 come back as they
    // went in.
    info = GetOsInfoByNetApi("NOWMI", before);
    EXPECT_FALSE(info.ok);
    EXPECT_EQ(info.Major, 9);
    EXPECT_EQ(info.OSType, 3);
}

TEST_F(OSQuery, LocalSystem)
{
    // The local entry is version 5.2, below the 6.0 of Vista.
    EXPECT_FALSE(IsVistaOrLater());
    // Suite mask 0x410: blade and terminal services.
    EXPECT_EQ(OSDescription(),
              "Microsoft Windows Server 2003 Web Edition\nVersion 5.2 (Build 3790:  Service Pack 2)");
}

} // namespace
