// The names that mean the local computer, as Windows takes them: its own name (also with a
// domain), "localhost", the loopback addresses and the computer's own addresses.

#include "SimulatedNetwork.h"
#include "StatusScan.h"
#include "svlHostHelpers.h"

#include <gtest/gtest.h>

using namespace svl;
namespace pf = svl::platform;

namespace {

// The local computer's own WMI refuses remote callers: only a local query (without credentials)
// gets through, as on Windows, where a local WMI connection takes no credentials.
const char* kNetwork = R"({
  "local": {"name": "ADMIN-WS01", "domain": "corp.lan", "user": "CORP\\svladmin"},
  "accounts": [{"user": "CORP\\svcread", "password": "Read-1"}],
  "hosts": [
    {"name": "SRV-ON", "address": "10.0.0.5"},
    {"name": "ADMIN-WS01", "addresses": ["10.0.0.100", "192.168.7.100"], "access": {"wmi": "deny"}}
  ]
})";

class LocalComputerNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        net = pf::SimulatedNetwork::fromJson(kNetwork, QString(), QString(), &error);
        ASSERT_TRUE(net) << error.toStdString();
        pf::installNetwork(net);
    }
    void TearDown() override { pf::installNetwork(pf::SimulatedNetwork::empty()); }
    std::shared_ptr<pf::SimulatedNetwork> net;
};

} // namespace

TEST_F(LocalComputerNames, WhichNamesAreTheLocalComputer)
{
    const std::pair<const char*, bool> cases[] = {
        {"ADMIN-WS01", true},       {"admin-ws01.corp.lan", true}, {"\\\\ADMIN-WS01", true},
        {"localhost", true},        {"LocalHost", true},           {"\\\\localhost", true},
        {"127.0.0.1", true},        {"127.1.2.3", true},           {"::1", true},
        {"[::1]", true},            {"10.0.0.100", true},          {"192.168.7.100", true},
        {" localhost ", true},      {"SRV-ON", false},             {"10.0.0.5", false},
        {"localhost.evil.net", false}, {"127.0.0.1.evil.net", false}, {"10.0.0.1000", false},
        {"", false},
    };
    for (const auto& [name, local] : cases)
        EXPECT_EQ(IsLocalComputer(name), local) << name;
}

TEST_F(LocalComputerNames, AccessAnalysisTreatsThemAsTheLocalComputer)
{
    for (const char* name : {"localhost", "127.0.0.1", "::1", "10.0.0.100"}) {
        net->clearJournal();
        EXPECT_EQ(AnalyzeServerAccess(name, "CORP\\svcread", "Read-1"), StatusOnline) << name;
        EXPECT_TRUE(net->journal().contains("wmi . -> 0")) << name << "\n"
                                                          << net->journal().join('\n').toStdString();
    }
    EXPECT_EQ(AnalyzeServerAccess("SRV-ON", QString(), QString()), StatusOnline);
}

// The status scan's probe and the access analysis of the add-server dialog give one status for
// every name of the local computer, with and without credentials.
TEST_F(LocalComputerNames, TheStatusProbeAgreesWithTheAccessAnalysis)
{
    const std::pair<const char*, const char*> users[] = {{"", ""}, {"CORP\\svcread", "Read-1"}};
    for (const char* name : {"localhost", "127.0.0.1", "::1", "10.0.0.100", "ADMIN-WS01", "SRV-ON"}) {
        for (const auto& [user, password] : users) {
            TServerRec server;
            server.Name = name;
            server.User = user;
            server.Password = password;
            const int probed = ProbeServerStatus(server, false, ScanServices::current(), false).rec.Status;
            EXPECT_EQ(probed, AnalyzeServerAccess(name, user, password)) << name << " " << user;
            EXPECT_EQ(probed, StatusOnline) << name << " " << user;
        }
    }
}
