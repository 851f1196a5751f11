// Who may use which service of a simulated host: share connections, registry, WMI and event logs
// under given credentials, the connection table and what the journal keeps.

#include "SimFixture.h"

using namespace svl::platform;
using namespace svl::platform::test;

namespace {

// An access map is keyed by lower-case account name, with "current" for the program's own user and
// "*" for accounts not listed. On SRV1, corp\reader has no "ipc" entry, so "*" denies it the
// share, while "wmi" lets it in. SRV1 has just drive C, so D$ does not exist there. DOWN1 is known
// but offline; NODNS is online but its name does not resolve.
const QByteArray kNet = R"({
  "local": {"name": "WS1", "domain": "corp.lan", "user": "CORP\\me"},
  "accounts": [
    {"user": "CORP\\admin", "password": "good"},
    {"user": "CORP\\reader", "passwordSha256": "2bb1b87d13acad6621975845e70f331de99e587ba9d7a8235e210fccde5a0411"}
  ],
  "hosts": [
    {"name": "SRV1", "drives": {"C": "."},
     "accounts": [{"user": "localadm", "password": "pw"}],
     "access": {"ipc": {"corp\\admin": "allowed", "srv1\\localadm": "allowed", "current": "allowed", "*": "denied"},
                "registry": {"corp\\admin": "allowed", "current": "denied"},
                "wmi": {"corp\\admin": "denied", "*": "allowed"}},
     "logs": ["Application"]},
    {"name": "DOWN1", "online": false, "logs": ["System"]},
    {"name": "NODNS", "address": "10.9.0.4", "dns": false, "logs": ["System"]}
  ]
})";

} // namespace

// The password is checked before the share's rule, and the codes tell the two apart. CORP\reader
// is refused at logon with the wrong password, and by the "*" rule with the right one. An offline
// host and a name outside the network also give different codes.
TEST(SimAccess, ShareConnectionsCheckTheAccountPerShare)
{
    ActiveNetwork a(makeNetwork(kNet));
    // makeNetwork reports a parse failure with EXPECT, which does not stop the test, and then
    // returns null. This check ends the test before a.net is dereferenced.
    ASSERT_TRUE(a.net);
    struct Case {
        const char* remote;
        const char* user;
        const char* password;
        quint32 code;
    } cases[] = {
        {"\\\\SRV1\\ipc$", "CORP\\admin", "good", 0},
        {"\\\\srv1.corp.lan\\IPC$", "admin@corp.lan", "good", 0},
        {"\\\\SRV1\\ipc$", "CORP\\admin", "bad", ERROR_LOGON_FAILURE_CODE},
        {"\\\\SRV1\\ipc$", "CORP\\nobody", "good", ERROR_LOGON_FAILURE_CODE},
        {"\\\\SRV1\\ipc$", ".\\localadm", "pw", 0},
        {"\\\\SRV1\\ipc$", "CORP\\reader", "secret",
         ERROR_ACCESS_DENIED_CODE}, // hashed password, denied share
        {"\\\\SRV1\\ipc$", "CORP\\reader", "Secret", ERROR_LOGON_FAILURE_CODE},
        {"\\\\SRV1\\ipc$", "", "", 0},
        {"\\\\SRV1\\C$", "CORP\\admin", "good", 0},
        {"\\\\SRV1\\D$", "CORP\\admin", "good", ERROR_BAD_NET_NAME_CODE},
        {"\\\\DOWN1\\ipc$", "CORP\\admin", "good", ERROR_BAD_NETPATH_CODE},
        {"\\\\not-simulated.invalid\\ipc$", "", "", ERROR_RPC_S_SERVER_UNAVAILABLE_CODE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shares().addConnection(c.remote, {c.user, c.password}, true), c.code)
            << c.remote << " " << c.user;
        // SRV1 is tried under several accounts in turn. A connection left open by one case would
        // make the next one, under another user, return the credential conflict instead of the
        // code it is there to check.
        shares().cancelConnection(c.remote, true);
    }
    // Denied by the share's rule although the password is right.
    a.net->setServiceAccess("SRV1", HostService::Ipc, AccessOutcome::AccessDenied);
    // The first case in the table made this same call and got 0, so the rule set at run time
    // replaces the "allowed" entry that kNet gives this account.
    EXPECT_EQ(shares().addConnection("\\\\SRV1\\ipc$", {"CORP\\admin", "good"}, true),
              ERROR_ACCESS_DENIED_CODE);
}

// The table gets a row for a connection that succeeded, not for one that was refused, and a row
// goes away when its connection is cancelled.
TEST(SimAccess, ConnectionTableKeepsAccountsNotPasswords)
{
    ActiveNetwork a(makeNetwork(kNet));
    ASSERT_TRUE(a.net);
    ASSERT_EQ(shares().addConnection("\\\\SRV1\\ipc$", {"CORP\\admin", "good"}, true), 0u);
    // A second user name for the same server conflicts, as on Windows.
    EXPECT_EQ(shares().addConnection("\\\\SRV1\\C$", {".\\localadm", "pw"}, true),
              ERROR_SESSION_CREDENTIAL_CONFLICT_CODE);
    const auto table = shares().connections();
    // The refused C$ connection must leave no trace, so the one row is that of the first call. Its
    // share comes back as "IPC$" although it was asked for as "ipc$".
    ASSERT_EQ(table.size(), 1);
    EXPECT_EQ(table[0].server, "SRV1");
    EXPECT_EQ(table[0].share, "IPC$");
    EXPECT_EQ(table[0].user.toLower(), "corp\\admin");
    EXPECT_EQ(shares().cancelConnection("\\\\SRV1\\ipc$", true), 0u);
    // The same call twice shows that the first one really removed the connection: the second finds
    // nothing to cancel.
    EXPECT_EQ(shares().cancelConnection("\\\\SRV1\\ipc$", true), ERROR_NOT_CONNECTED_CODE);
    // This looks for the password as plain text, so no account, host or share in kNet may contain
    // "good", or the check would fail without any password having been kept.
    for (const QString& line : a.net->journal())
        EXPECT_FALSE(line.contains("good")) << line.toStdString();
}

// connect() takes no credentials. The account comes from the share connection open to the same
// server, so the order matters: the first attempt, with no connection, runs as the denied current
// user, and the same call succeeds once CORP\admin is connected.
TEST(SimAccess, RegistryRunsUnderTheConnectionsAccountElseTheCurrentUser)
{
    ActiveNetwork a(makeNetwork(kNet));
    EXPECT_FALSE(registry().connect("\\\\SRV1"));
    // Read the code before making another call, which may replace it.
    EXPECT_EQ(lastError(), ERROR_ACCESS_DENIED_CODE) << "the current user is denied";

    ASSERT_EQ(shares().addConnection("\\\\SRV1\\ipc$", {"CORP\\admin", "good"}, true), 0u);
    auto hive = registry().connect("\\\\SRV1");
    ASSERT_TRUE(hive);
    auto key = hive->openKey("SYSTEM\\CurrentControlSet\\Services\\EventLog");
    ASSERT_TRUE(key);
    // The subkeys of the EventLog key are the logs the host lists, and kNet gives SRV1 just
    // "Application".
    EXPECT_EQ(key->subKeyNames(), QStringList{"Application"});
    shares().cancelConnection("\\\\SRV1\\ipc$", true);

    EXPECT_FALSE(registry().connect("DOWN1"));
    EXPECT_EQ(lastError(), ERROR_BAD_NETPATH_CODE);
    EXPECT_FALSE(registry().connect("not-simulated.invalid"));
    EXPECT_EQ(lastError(), ERROR_RPC_S_SERVER_UNAVAILABLE_CODE);
    EXPECT_TRUE(registry().connect("")) << "the local registry needs no connection";
}

// Here the credentials travel with the query, and no share connection is involved. CORP\admin has
// a "denied" entry of its own, which outranks the "*" that allows others, so the right password
// gives "Access is denied." and a wrong one already fails at logon.
TEST(SimAccess, WmiChecksTheGivenCredentials)
{
    ActiveNetwork a(makeNetwork(kNet));
    const QString q = "SELECT Caption FROM Win32_OperatingSystem";
    struct Case {
        const char* computer;
        const char* user;
        const char* password;
        int code;
        const char* error;
    } cases[] = {
        {"SRV1", "", "", 1, ""},
        {"SRV1", "CORP\\admin", "good", -1, "Access is denied."},
        {"SRV1", "CORP\\admin", "bad", -1, "Logon failure: unknown user name or bad password."},
        {"DOWN1", "", "", -1, "The RPC server is unavailable."},
        {"not-simulated.invalid", "", "", -1, "The RPC server is unavailable."},
        {".", "CORP\\admin", "bad", 1, ""}, // the local computer is asked without credentials
    };
    for (const Case& c : cases) {
        const WmiResult r = wmi().query(c.computer, "root\\CIMV2", {c.user, c.password}, q);
        EXPECT_EQ(r.code, c.code) << c.computer << " " << c.user;
        EXPECT_EQ(r.errorText, QString::fromUtf8(c.error)) << c.computer << " " << c.user;
    }
}

TEST(SimAccess, EventLogOpenUnderCredentials)
{
    ActiveNetwork a(makeNetwork(kNet));
    Credentials admin{"CORP\\admin", "good"}, bad{"CORP\\admin", "bad"};
    // A handle of 0 means the open failed. kNet has no entry for the event log itself: CORP\admin
    // gets in because the registry map allows that account, and the open without credentials below
    // is refused because the same map denies "current".
    EXPECT_NE(eventLog().open("SRV1", "Application", &admin), 0u);
    EXPECT_EQ(eventLog().open("SRV1", "Application", &bad), 0u);
    EXPECT_EQ(lastError(), ERROR_LOGON_FAILURE_CODE);
    EXPECT_EQ(eventLog().open("SRV1", "Application"), 0u) << "the event log follows the registry rule";
    EXPECT_EQ(lastError(), ERROR_ACCESS_DENIED_CODE);
}

// The status combines what the current user may reach: 1 for an offline host, 2 with registry and
// WMI both denied, 3 with WMI alone allowed, 5 with both allowed. SRV1 starts at 3 because its
// registry map denies "current", while its WMI map has no such entry and falls back to "*".
TEST(SimAccess, HostSummaryGivesTheStatusOfAProbeAsTheCurrentUser)
{
    ActiveNetwork a(makeNetwork(kNet));
    ASSERT_TRUE(a.net);
    EXPECT_EQ(a.net->hostSummary("SRV1").statusCode, 3); // WMI only
    EXPECT_EQ(a.net->hostSummary("DOWN1").statusCode, 1);
    a.net->setServiceAccess("SRV1", HostService::Wmi, AccessOutcome::AccessDenied);
    EXPECT_EQ(a.net->hostSummary("SRV1").statusCode, 2);
    a.net->setServiceAccess("SRV1", HostService::Registry, AccessOutcome::Allowed);
    // Resetting drops the denial set above and brings back the rule from kNet, which allows WMI.
    // Together with the registry, now allowed, this gives 5.
    a.net->resetServiceAccess("SRV1", HostService::Wmi);
    EXPECT_EQ(a.net->hostSummary("SRV1").statusCode, 5);
}

// One host is asked under three names. Both forms of its name must fail in each service and its
// address must work, although the host is online throughout. The services report the failure
// differently: the event log says the RPC server is unavailable, the others that the network path
// is bad.
TEST(SimAccess, AHostWhoseNameDoesNotResolveIsReachedByItsAddressOnly)
{
    ActiveNetwork a(makeNetwork(kNet));
    struct Case {
        const char* computer;
        bool reachable;
    } cases[] = {{"NODNS", false}, {"nodns.corp.lan", false}, {"10.9.0.4", true}};
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.computer);
        const quint32 share = shares().addConnection("\\\\" + name + "\\ipc$", {}, true);
        EXPECT_EQ(share, c.reachable ? 0u : quint32(ERROR_BAD_NETPATH_CODE)) << c.computer;
        shares().cancelConnection("\\\\" + name + "\\ipc$", true);
        EXPECT_EQ(registry().connect(name) != nullptr, c.reachable) << c.computer;
        // A successful connect must leave 0, not a code from the cases that failed before it.
        EXPECT_EQ(lastError(), c.reachable ? 0u : quint32(ERROR_BAD_NETPATH_CODE)) << c.computer;
        const WmiResult w = wmi().query(name, "root\\CIMV2", {}, "SELECT Caption FROM Win32_OperatingSystem");
        EXPECT_EQ(w.code, c.reachable ? 1 : -1) << c.computer;
        const EventLogHandle h = eventLog().open(name, "System");
        EXPECT_EQ(h != 0, c.reachable) << c.computer;
        if (h)
            eventLog().close(h);
        else
            EXPECT_EQ(lastError(), ERROR_RPC_S_SERVER_UNAVAILABLE_CODE) << c.computer;
        ServerInfo102 info;
        EXPECT_EQ(netApi().serverGetInfo(name, info), c.reachable ? 0u : quint32(ERROR_BAD_NETPATH_CODE))
            << c.computer;
    }
}

// "localhost" and the loopback addresses are the local computer for every service that reaches a
// computer by name, as Windows has it, and the name resolves and answers an echo.
TEST(SimAccess, LoopbackNamesAreTheLocalComputerForEveryService)
{
    // WS1 is listed as a host with an ordinary address, so a loopback name cannot reach it by
    // matching that address. It has to be recognised as the local computer.
    ActiveNetwork a(makeNetwork(R"({
      "local": {"name": "WS1", "domain": "corp.lan", "user": "CORP\\me"},
      "hosts": [{"name": "WS1", "address": "10.0.0.5", "drives": {"C": "."}, "logs": ["System"]}]
    })"));
    const char* names[] = {"localhost", "LocalHost", "127.0.0.1", "::1", "[::1]", "\\\\localhost"};
    for (const char* n : names) {
        const QString name = QString::fromLatin1(n);
        // The event log and WMI get the name as listed, including the form with leading
        // backslashes. The calls that add their own prefix, and the resolver, need it without:
        // "\\localhost" becomes "localhost".
        const QString bare = QString(name).remove(QLatin1Char('\\'));
        const EventLogHandle log = eventLog().open(name, "System", nullptr);
        EXPECT_NE(log, EventLogHandle(0)) << n << ": " << lastError();
        eventLog().close(log);
        EXPECT_TRUE(registry().connect("\\\\" + bare)) << n;
        EXPECT_GT(wmi().query(name, "root\\CIMV2", Credentials{}, "SELECT Caption FROM Win32_OperatingSystem").code, 0)
            << n;
        EXPECT_EQ(shares().addConnection("\\\\" + bare + "\\ipc$", {}, true), 0u) << n;
        shares().cancelConnection("\\\\" + bare + "\\ipc$", true);
        const HostLookup found = resolver().lookup(bare);
        // The echo below uses the first address found, so a failed lookup ends the test here.
        ASSERT_EQ(found.error, 0u) << n;
        EXPECT_TRUE(icmp().echo(found.addresses.value(0), 1000).replied) << n;
    }
    // Another name of no simulated computer stays unknown.
    EXPECT_EQ(eventLog().open("localhost2.invalid", "System", nullptr), EventLogHandle(0));
}
