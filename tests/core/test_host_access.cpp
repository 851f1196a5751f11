/*
 * Runs the access, ping, name resolution, registry, WMI and discovery helpers against a simulated
 * network built from JSON; only the TCP test also opens a real loopback socket. The network is
 * installed process-wide, so the helpers find it without being handed it, and the fixture puts in
 * a fresh one before a test and an empty one after it. Tests check the returned value and, where
 * the order or absence of steps matters, the journal in which the network records operations.
 */
#include "SimulatedNetwork.h"
#include "svlHostHelpers.h"

#include <QTcpServer>
#include <gtest/gtest.h>

using namespace svl;
namespace pf = svl::platform;

namespace {

// A small estate: one host for every status code, and accounts for the share tests.
const char* kNetwork = R"({
  "format": 1,
  "local": {"name": "ADMIN-WS01", "domain": "corp.lan", "user": "CORP\\svladmin",
            "sqlInstances": ["MSSQLSERVER", "SqlExpress"]},
  "accounts": [{"user": "CORP\\svcread", "password": "Read-1"}],
  "hosts": [
    {"name": "SRV-ON", "address": "10.0.0.5", "logs": ["Application", "Windows PowerShell", "System"],
     "accounts": [{"user": "admin", "password": "Local-1"}], "sqlServer": true},
    {"name": "SRV-REG", "address": "10.0.0.4", "access": {"wmi": "deny"}},
    {"name": "SRV-WMI", "address": "10.0.0.3", "access": {"registry": "deny"}},
    {"name": "SRV-NONE", "address": "10.0.0.2", "access": {"registry": "deny", "wmi": "deny"}},
    {"name": "SRV-OFF", "address": "10.0.0.1", "online": false},
    {"name": "SRV-SLOW", "address": "10.0.0.9", "pingStatus": 11010},
    {"name": "SRV-NODNS", "address": "10.0.0.8", "dns": false},
    {"name": "ADMIN-WS01", "address": "10.0.0.100", "sqlServer": true, "access": {"wmi": "deny"}}
  ]
})";

class HostAccess : public ::testing::Test {
protected:
    // A network that can't be parsed ends SetUp with a fatal failure, and gtest then skips the
    // test body, so net is never null there. The journal is cleared last so that it holds only
    // what the test itself causes.
    void SetUp() override
    {
        QString error;
        net = pf::SimulatedNetwork::fromJson(kNetwork, QString(), QString(), &error);
        ASSERT_TRUE(net) << error.toStdString();
        pf::installNetwork(net);
        net->clearJournal();
    }
    // The installed network is global, so it is replaced to keep this estate out of tests that run
    // later in the same process.
    void TearDown() override { pf::installNetwork(pf::SimulatedNetwork::empty()); }

    // Compares only the start of a line, so a check may stop before the details:
    // "registry-connect" matches whatever the target and result were.
    bool journalHas(const QString& start) const
    {
        for (const QString& line : net->journal())
            if (line.startsWith(start))
                return true;
        return false;
    }

    std::shared_ptr<pf::SimulatedNetwork> net;
};

TEST_F(HostAccess, StatusCodeOfEachHost)
{
    // An access rule of "deny" on one channel gives the code named after that channel, and on both
    // gives StatusAccessDenied. SRV-SLOW is not marked offline, but its ping status 11010 is
    // enough to count as offline. The last row finds SRV-ON by its full name in another case.
    const std::pair<const char*, int> cases[] = {
        {"SRV-ON", StatusOnline},          {"SRV-REG", StatusWmiDenied}, {"SRV-WMI", StatusRegistryDenied},
        {"SRV-NONE", StatusAccessDenied},  {"SRV-OFF", StatusOffline},   {"SRV-SLOW", StatusOffline},
        {"srv-on.corp.lan", StatusOnline},
    };
    for (const auto& [host, code] : cases)
        EXPECT_EQ(AnalyzeServerAccess(host, QString(), QString()), code) << host;
}

TEST_F(HostAccess, UnresolvableNameIsOfflineWithoutTouchingAnything)
{
    // Credentials are passed here on purpose: with them the analysis would open a share first, so
    // an empty journal proves that name resolution comes before it and ends the work.
    EXPECT_EQ(AnalyzeServerAccess("SRV-NODNS", "CORP\\svcread", "Read-1"), StatusOffline);
    EXPECT_EQ(AnalyzeServerAccess("no-such-host.invalid", QString(), QString()), StatusOffline);
    EXPECT_TRUE(net->journal().isEmpty()) << net->journal().join('\n').toStdString();
}

TEST_F(HostAccess, CredentialsGoThroughIpcShareWhichIsClosedAfterwards)
{
    EXPECT_EQ(AnalyzeServerAccess("SRV-ON", "CORP\\svcread", "Read-1"), StatusOnline);
    EXPECT_TRUE(journalHas("share-connect \\\\SRV-ON\\ipc$ user=CORP\\svcread -> 0"));
    EXPECT_TRUE(journalHas("registry-connect"));
    // The analysis must close the share it opened; a connection left behind would still be listed
    // here.
    EXPECT_TRUE(pf::shares().connections().isEmpty());
    for (const QString& line : net->journal())
        EXPECT_FALSE(line.contains("Read-1")) << line.toStdString();
}

TEST_F(HostAccess, FailedIpcConnectionMeansNoRegistryTry)
{
    // The share connection is the gate: once it fails, the result is StatusAccessDenied and the
    // registry is not tried with other rights.
    EXPECT_EQ(AnalyzeServerAccess("SRV-ON", "CORP\\svcread", "wrong"), StatusAccessDenied);
    EXPECT_TRUE(journalHas("share-connect \\\\SRV-ON\\ipc$ user=CORP\\svcread -> 1326"));
    EXPECT_FALSE(journalHas("registry-connect"));
}

TEST_F(HostAccess, LocalComputerIsAskedForWmiWithoutCredentials)
{
    // WMI of the local computer is asked as ".", which the host's own WMI rule does not govern.
    EXPECT_EQ(AnalyzeServerAccess("admin-ws01.corp.lan", "CORP\\svcread", "Read-1"), StatusOnline);
    EXPECT_TRUE(journalHas("wmi . -> 0"));
}

TEST_F(HostAccess, IpcShareUserIsCleaned)
{
    // The host knows this account as plain "admin", so the login works only because the leading
    // ".\" is removed before connecting.
    EXPECT_TRUE(ConnectIpcShare("SRV-ON", ".\\admin", "Local-1"));
    EXPECT_TRUE(journalHas("share-connect \\\\SRV-ON\\ipc$ user=admin -> 0"));
    DisconnectIpcShare("SRV-ON", true);
    EXPECT_TRUE(pf::shares().connections().isEmpty());
    EXPECT_FALSE(ConnectIpcShare("SRV-OFF", QString(), QString()));
}

TEST_F(HostAccess, PingMessages)
{
    ProbeResult r = PingHost("no-such-host.invalid");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.Message, "Ping request could not find host . (bad IP Address)");

    r = PingHost("SRV-ON");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.Message, "The operation completed successfully");

    r = PingHost("SRV-SLOW");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.Message, "Ping on 10.0.0.9 failed. The request timed out.");

    r = PingAddress("10.0.0.300");
    // PingAddress puts the given text into the message, whereas the failed name lookup above left
    // that place empty.
    EXPECT_EQ(r.Message, "Ping request could not find host 10.0.0.300. (bad IP Address)");
    EXPECT_FALSE(IsHostReachable("SRV-ON")); // a name is no address
    EXPECT_TRUE(IsHostReachable("10.0.0.5"));
}

TEST_F(HostAccess, ResolutionHelpers)
{
    // Surrounding spaces are dropped and the short name is completed with the domain, here to
    // srv-on.corp.lan.
    const ResolvedHost h = ResolveHostName("  srv-on ");
    EXPECT_EQ(h.HostName, "srv-on.corp.lan");
    EXPECT_EQ(h.Address, "10.0.0.5");
    EXPECT_EQ(AddressToHostName("10.0.0.5"), "srv-on.corp.lan");

    // An empty name is no error and gives code 0, so a caller must look at Address as well; a
    // failed lookup gives 11001.
    HostAddress a = HostNameToAddress("");
    EXPECT_EQ(a.Address, "");
    EXPECT_EQ(a.ErrorCode, 0);
    a = HostNameToAddress("SRV-NODNS");
    EXPECT_EQ(a.Address, "");
    EXPECT_EQ(a.ErrorCode, 11001);
    EXPECT_EQ(ResolveHostName("SRV-NODNS").HostName, "");
}

TEST_F(HostAccess, TcpPortAgainstARealListener)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    ProbeResult r = TestTcpPort("127.0.0.1", server.serverPort());
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.Message, "The operation completed successfully");
    // The port was chosen by the system when listening began. It is saved before close(), because
    // a closed QTcpServer reports port 0.
    const quint16 port = server.serverPort();
    server.close();
    r = TestTcpPort("127.0.0.1", port);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.Message.isEmpty());

    EXPECT_TRUE(TestTcpPort("SRV-ON", 445).ok);
    // The "sqlServer" mark of SRV-ON makes it appear in discovery but opens no port 1433 in the
    // simulated network.
    r = TestTcpPort("SRV-ON", 1433);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.Message, "Not connected.");
}

TEST_F(HostAccess, RegistryListsAndDiscovery)
{
    EXPECT_EQ(GetRemoteEventLogNames("SRV-ON"), "Application|\"Windows PowerShell\"|System");
    // A refused registry and an offline host both give an empty text, not an exception, so the
    // caller can't tell them apart from this result.
    EXPECT_EQ(GetRemoteEventLogNames("SRV-WMI"), "");
    EXPECT_EQ(GetRemoteEventLogNames("SRV-OFF"), "");

    // The default instance MSSQLSERVER becomes the bare computer name and SqlExpress becomes
    // ADMIN-WS01\SQLEXPRESS. ADMIN-WS01 is also marked as an SQL server among the hosts, so the
    // count of 1 shows that the repeat is dropped.
    const QStringList sql = ListSqlServerInstances().split('\n');
    ASSERT_GE(sql.size(), 3);
    EXPECT_EQ(sql.mid(0, 2), QStringList({"ADMIN-WS01", "ADMIN-WS01\\SQLEXPRESS"}));
    EXPECT_EQ(sql.count("ADMIN-WS01"), 1);
    EXPECT_TRUE(sql.contains("SRV-ON"));

    // The old entry shows that the list is emptied even when the read throws, so a caller that
    // catches the error is not left with stale values.
    QStringList list{"stale"};
    EXPECT_THROW(ReadMultiSzValue("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "SystemRoot", list),
                 RegistryError);
    EXPECT_TRUE(list.isEmpty());
    try {
        ReadMultiSzValue("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "NoSuchValue", list);
        // Reached only if the read above did not throw.
        ADD_FAILURE();
    } catch (const RegistryError& e) {
        EXPECT_EQ(e.Message, "Can't Read MULTI_SZ Value/Kann den MULTI_SZ Wert nicht lesen...");
    }
    // A missing key is treated as an empty list, while a missing value under an existing key
    // throws.
    ReadMultiSzValue("SOFTWARE\\No\\Such\\Key", "x", list);
    EXPECT_TRUE(list.isEmpty());
}

TEST_F(HostAccess, WmiCaptionCodes)
{
    WmiCaption c = GetWmiOsCaption("SRV-ON", QString(), QString());
    EXPECT_EQ(c.Code, 0);
    EXPECT_FALSE(c.Caption.isEmpty());
    // SRV-REG denies WMI: failure is reported through code -1 and ErrorText, not by an exception.
    c = GetWmiOsCaption("SRV-REG", QString(), QString());
    EXPECT_EQ(c.Code, -1);
    EXPECT_FALSE(c.ErrorText.isEmpty());
}

TEST_F(HostAccess, CurrentAccount)
{
    EXPECT_EQ(GetLocalComputerName(), "ADMIN-WS01");
    EXPECT_EQ(GetCurrentUserName(), "CORP\\svladmin");
    EXPECT_EQ(GetCurrentUserDomain(), "CORP");

    QString error;
    // This network has no domain, and the part before the backslash is the computer's own name,
    // expected in capitals. TearDown replaces this network too.
    auto local = pf::SimulatedNetwork::fromJson(
        R"({"local": {"name": "PC7", "user": "pc7\\bob"}, "hosts": []})", QString(), QString(), &error);
    ASSERT_TRUE(local) << error.toStdString();
    pf::installNetwork(local);
    EXPECT_EQ(GetCurrentUserDomain(), "PC7");
}

} // namespace
