// Name resolution, echo and port tests: simulated names are answered by the simulation, any
// other name by the real network (loopback here).

#include "RealNetwork.h"
#include "SimFixture.h"

#include <QFileInfo>
#include <QTcpServer>

using namespace svl::platform;
using namespace svl::platform::test;

namespace {

// Network description shared by the tests that pass kNet. Each host differs in one way that the
// case tables below rely on: SRV1 answers on two listed ports, DOWN1 is offline, SLOW1 answers the
// echo with a failing status, and NODNS can be reached only by its address. The local domain
// corp.lan supplies the suffix of expected names such as srv1.corp.lan, so a change here has to be
// carried into those tables.
const QByteArray kNet = R"({
  "local": {"name": "WS1", "domain": "corp.lan"},
  "hosts": [
    {"name": "SRV1", "address": "10.9.0.1", "ports": [135, 445], "pingMs": 3},
    {"name": "DOWN1", "address": "10.9.0.2", "online": false},
    {"name": "SLOW1", "address": "10.9.0.3", "pingStatus": 11003},
    {"name": "NODNS", "address": "10.9.0.4", "dns": false}
  ]
})";

} // namespace

TEST(SimProbes, ResolvesSimulatedNamesAndFallsBackToTheSystem)
{
    // The object needs a name: an unnamed temporary would be destroyed at the end of this
    // statement, before the first lookup.
    ActiveNetwork a(makeNetwork(kNet));
    struct Case {
        const char* name;
        quint32 error;
        // Null leaves the official name unchecked. The localhost row uses it, because that name
        // comes from the machine's own resolver and can differ between systems.
        const char* official;
        const char* address;
    } cases[] = {
        {"SRV1", 0, "srv1.corp.lan", "10.9.0.1"},
        {"srv1.CORP.lan", 0, "srv1.corp.lan", "10.9.0.1"},
        {"10.9.0.2", 0, "down1.corp.lan", "10.9.0.2"},
        {"NODNS", WSAHOST_NOT_FOUND_CODE, "", ""},
        {"10.9.0.4", 0, "10.9.0.4", "10.9.0.4"}, // an address needs no name server
        {"", WSAHOST_NOT_FOUND_CODE, "", ""},
        {"localhost", 0, nullptr, "127.0.0.1"},
        {"no-such-host.invalid", WSAHOST_NOT_FOUND_CODE, "", ""},
    };
    for (const Case& c : cases) {
        const HostLookup r = resolver().lookup(c.name);
        EXPECT_EQ(r.error, c.error) << c.name;
        if (c.official) {
            EXPECT_EQ(r.officialName, QString::fromUtf8(c.official)) << c.name;
        }
        // value(0) gives a null QString when the list has no addresses, and that compares equal to
        // an empty one, so the failing rows pass here without a branch or an index out of range.
        EXPECT_EQ(r.addresses.value(0), QString::fromUtf8(c.address)) << c.name;
    }
    EXPECT_EQ(resolver().reverseLookup("10.9.0.1"), "srv1.corp.lan");
    // The address is that of NODNS, which has a host entry but no name service: the forward lookup
    // of the address text succeeds above, yet there is no name to give back.
    EXPECT_EQ(resolver().reverseLookup("10.9.0.4"), "");
}

TEST(SimProbes, EchoOfSimulatedAddresses)
{
    ActiveNetwork a(makeNetwork(kNet));
    struct Case {
        const char* address;
        // A reply and a good status are separate answers. SLOW1 replies, but with the status 11003
        // from its pingStatus, while DOWN1 does not reply at all, so a caller has to look at both.
        bool replied;
        quint32 status;
    } cases[] = {
        {"10.9.0.1", true, IP_SUCCESS_STATUS},
        {"10.9.0.2", false, IP_REQ_TIMED_OUT_STATUS},
        {"10.9.0.3", true, IP_DEST_HOST_UNREACHABLE_STATUS},
    };
    for (const Case& c : cases) {
        const EchoReply r = icmp().echo(c.address, 1000);
        EXPECT_EQ(r.replied, c.replied) << c.address;
        EXPECT_EQ(r.status, c.status) << c.address;
    }
    // The time is the host's pingMs from the description, not a measured one, so it can be
    // compared exactly.
    EXPECT_EQ(icmp().echo("10.9.0.1", 1000).roundTripMs, 3u);
    EXPECT_FALSE(icmp().echo("not an address", 1000).replied);
}

TEST(SimProbes, EchoOfLoopbackGoesThroughARealSocket)
{
    ActiveNetwork a(makeNetwork(kNet));
    const EchoReply r = icmp().echo("127.0.0.1", 1000);
    // handleOpened tells a system that permits no socket from an echo that failed. It is tested
    // before the expectations because GTEST_SKIP returns from the test, and without a socket they
    // could not hold.
    if (!r.handleOpened)
        GTEST_SKIP() << "neither an ICMP datagram socket nor a raw socket is allowed here";
    EXPECT_TRUE(r.replied);
    EXPECT_EQ(r.status, IP_SUCCESS_STATUS);
}

// The account may be allowed neither ICMP socket (an unprivileged user where ping_group_range
// excludes it): the system's ping program answers instead.
TEST(SimProbes, SystemPingProgramAnswersForRealAddresses)
{
    struct Case {
        const char* address;
        const char* program;
        // Here the flag says whether the ping program could be started: the path that does not
        // exist gives false, while a program that ran and refused its argument still gives true.
        bool handleOpened;
        bool replied;
    };
    const Case cases[] = {
        {"127.0.0.1", "", true, true},
        {"127.0.0.1", "/nonexistent/ping", false, false},
        // The program refuses a text that is no address: a failure, not a reply.
        {"999.1.1.1", "", true, false},
    };
    for (const Case& c : cases) {
        const EchoReply r = systemPingEcho(c.address, 1000, QString::fromLatin1(c.program));
        EXPECT_EQ(r.handleOpened, c.handleOpened) << c.address << " " << c.program;
        EXPECT_EQ(r.replied, c.replied) << c.address << " " << c.program;
        EXPECT_EQ(r.status == IP_SUCCESS_STATUS, c.replied) << c.address << " " << c.program;
    }
}

TEST(SimProbes, PortTests)
{
    ActiveNetwork a(makeNetwork(kNet));
    // Stays in scope, listening, until the table has run. Nothing accepts the connections: the
    // system completes the handshake for a listening socket by itself, so no event loop is needed.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const quint16 open = server.serverPort();
    // Finds a port that refuses: the system picks a free one, and closing the listener leaves
    // nobody on it. It is opened while the first server still listens, so the two ports differ,
    // and its number is read before close(), after which serverPort() would be 0.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closed = probe.serverPort();
    probe.close();

    struct Case {
        const char* host;
        quint16 port;
        bool connected;
        // The error tells how far the attempt came: SRV1 is up but does not list 3389, so it
        // refuses; DOWN1 is offline, so it times out; NODNS fails at its name, although its
        // address connects on 445 without any ports listed.
        quint32 error;
    } cases[] = {
        {"SRV1", 445, true, 0},
        {"SRV1", 3389, false, WSAECONNREFUSED_CODE},
        {"DOWN1", 445, false, WSAETIMEDOUT_CODE},
        {"NODNS", 445, false, WSAHOST_NOT_FOUND_CODE},
        {"10.9.0.4", 445, true, 0},
        {"127.0.0.1", open, true, 0},
        {"localhost", closed, false, WSAECONNREFUSED_CODE},
        {"no-such-host.invalid", 80, false, WSAHOST_NOT_FOUND_CODE},
    };
    for (const Case& c : cases) {
        const PortProbeResult r = ports().connect(c.host, c.port, 2000);
        EXPECT_EQ(r.connected, c.connected) << c.host << ":" << c.port;
        EXPECT_EQ(r.error, c.error) << c.host << ":" << c.port;
    }
    // A failed resolution raises an error of its own, with the system's text.
    EXPECT_EQ(ports().connect("no-such-host.invalid", 80, 2000).errorText, "No such host is known.");
}

TEST(SimProbes, LocalComputerAndNetApi)
{
    ActiveNetwork a(makeNetwork(R"({
      "local": {"name": "ws1", "domain": "corp.lan", "user": "CORP\\me",
                "sqlInstances": ["MSSQLSERVER", "SQLEXPRESS"], "sids": {"S-1-5-21-1-2-3-1013": "CORP\\jdoe"}},
      "hosts": [{"name": "SQL1", "sqlServer": true}, {"name": "SQL2", "sqlServer": true, "domain": "other.lan"},
                {"name": "WS9", "os": {"version": "6.1.7601", "productType": 1}}]
    })"));
    // The description says ws1; the computer name is reported in upper case.
    EXPECT_EQ(localComputer().computerName(), "WS1");
    EXPECT_EQ(localComputer().dnsDomain(), "corp.lan");
    EXPECT_EQ(localComputer().currentUser(), "CORP\\me");
    // A known variable is replaced, and an unknown one stays as written, percent signs included.
    EXPECT_EQ(localComputer().expandEnvironment("%SystemRoot%\\system32\\x.dll;%Unknown%"),
              "C:\\Windows\\system32\\x.dll;%Unknown%");
    EXPECT_EQ(localComputer().lookupAccountSid("S-1-5-21-1-2-3-1013")->name, "jdoe");
    EXPECT_FALSE(localComputer().lookupAccountSid("S-1-5-21-9-9-9-9"));

    QList<ServerInfo100> list;
    ASSERT_EQ(netApi().serverEnum(QString(), SV_TYPE_SQLSERVER_BIT, list), 0u);
    // SQL2 is a SQL server too but belongs to other.lan, so an enumeration without a domain name
    // leaves it out.
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].name, "SQL1");
    ServerInfo102 info;
    ASSERT_EQ(netApi().serverGetInfo("WS9", info), 0u);
    // Major and minor come from the first two parts of the version text 6.1.7601, and the
    // productType of 1 shows up as the workstation bit.
    EXPECT_EQ(info.versionMajor, 6u);
    EXPECT_EQ(info.versionMinor, 1u);
    EXPECT_TRUE(info.type & SV_TYPE_WORKSTATION_BIT);
    QString name;
    JoinStatus status;
    netApi().getJoinInformation(name, status);
    EXPECT_EQ(name, "CORP");
    EXPECT_EQ(status, JoinStatus::Domain);
    auto hive = registry().connect(".");
    ASSERT_TRUE(hive);
    auto key = hive->openKey("SOFTWARE\\Microsoft\\Microsoft SQL Server");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->value("InstalledInstances")->strings, (QStringList{"MSSQLSERVER", "SQLEXPRESS"}));
}

// Shipped files are found where the program is installed, unless the home folder has a copy of its
// own (the demo network's description).
TEST(PlatformAccessor, TheHomeFoldersOwnDemoWinsOverTheShippedOne)
{
    if (qEnvironmentVariableIsSet("SARNIVEL_NETWORK"))
        GTEST_SKIP() << "SARNIVEL_NETWORK names another description";
    // A variable that is not set gives a null array, one set to nothing an empty array. The
    // restoring step at the end relies on that difference to unset the variable again.
    const QByteArray savedHome = qgetenv("SARNIVEL_HOME");
    QTemporaryDir home;
    qputenv("SARNIVEL_HOME", home.path().toUtf8());
    const QString shipped = shippedPath("demo-network/network.json");
    EXPECT_TRUE(QFileInfo::exists(shipped)) << shipped.toStdString();
    EXPECT_EQ(defaultDescriptionPath(), shipped) << "an empty home has no copy of its own";
    QDir(home.path()).mkpath("demo-network");
    QFile own(home.filePath("demo-network/network.json"));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    // Nothing was written: the file only has to exist to be chosen, as its content is not read to
    // find the path.
    own.close();
    EXPECT_EQ(defaultDescriptionPath(), home.filePath("demo-network/network.json"));
    if (savedHome.isNull())
        qunsetenv("SARNIVEL_HOME");
    else
        qputenv("SARNIVEL_HOME", savedHome);
}

TEST(PlatformAccessor, FindsTheBundledDemoWithoutAnEnvironmentVariable)
{
    if (qEnvironmentVariableIsSet("SARNIVEL_NETWORK"))
        GTEST_SKIP() << "SARNIVEL_NETWORK names another description";
    const QString path = defaultDescriptionPath();
    // The home folder is left as it is here, so only the end of the path is compared, which fits
    // both a home folder's copy and the shipped file.
    EXPECT_TRUE(path.endsWith("demo-network/network.json")) << path.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
}
