#pragma once
// Helpers for talking to other computers: names, accounts, name resolution, echo, port tests,
// share connections, the remote event-log list, SQL Server discovery, the WMI probe and the
// classification of a server by its status code. They keep no state, take no lock and may run
// on any thread; failures come back as results, never as raised errors.

#include <QString>
#include <QStringList>
#include <cstdint>

namespace svl::platform {
class HostResolver;
}

namespace svl {

// Server status codes: how far a computer can be reached.
enum ServerStatus : std::uint8_t {
    StatusUnChecked = 0,
    StatusOffline = 1,
    StatusAccessDenied = 2,
    StatusRegistryDenied = 3,
    StatusWmiDenied = 4,
    StatusOnline = 5,
};

// The text shown for a server status code; empty for a code outside 0..5.
QString ServerStatusText(int status);
// The text of an ICMP IP status code.
QString IcmpStatusText(std::uint32_t status);

// --- Names and accounts -------------------------------------------------------------------

// The local NetBIOS computer name (at most 15 characters).
QString GetLocalComputerName();
// Display form of a host name: "\\SRV-01.corp.lan" gives "Srv-01.Corp.Lan".
QString CapitalizeHostName(const QString& name);
// The name up to its first '.'.
QString StripDomainSuffix(const QString& name);
// The account after its first backslash.
QString StripDomainPrefix(const QString& account);
// Everything after the first '.', unless the name starts with the '.' (then empty).
QString DomainOfHostName(const QString& fqdn);
// "DOMAIN\user" of the calling thread's account; empty on failure.
QString GetCurrentUserName();
// Upper-case domain of the current account, or the computer name for a local account.
QString GetCurrentUserDomain();
// The user name as the share connection takes it: ".\admin" gives "admin", "\admin" gives "admin".
QString CleanShareUserName(const QString& user);

// --- Name resolution ------------------------------------------------------------------------

struct ResolvedHost {
    QString HostName;
    QString Address;
};
// Official host name and first IPv4 address of the trimmed name; both empty on failure.
ResolvedHost ResolveHostName(const QString& name);

struct HostAddress {
    QString Address;
    int ErrorCode = 0;
};
// First IPv4 address of the trimmed name and the resolver's error code (0 on success).
HostAddress HostNameToAddress(const QString& name);
// Reverse lookup of a dotted IPv4 address; empty when there is none.
QString AddressToHostName(const QString& address);

// --- Reachability ---------------------------------------------------------------------------

struct ProbeResult {
    bool ok = false;
    QString Message;
};
// One ICMP echo (1000 ms) to a dotted IPv4 address; true on a reply with status 0.
bool IsHostReachable(const QString& address);
ProbeResult PingAddress(const QString& address);
ProbeResult PingHost(const QString& name);
// A TCP connect to host:port, closed at once.
ProbeResult TestTcpPort(const QString& host, int port);

// --- Share connections ------------------------------------------------------------------------

bool ConnectIpcShare(const QString& server, const QString& user, const QString& password);
// The same connection, returning the system's result code (0 when it was made).
std::uint32_t ConnectIpcShareCode(const QString& server, const QString& user, const QString& password);
void DisconnectIpcShare(const QString& server, bool force);

// --- Remote registry and discovery ------------------------------------------------------------

// Sub-key names of the server's EventLog service key, joined by '|'; a name that holds a blank,
// a '"' or a '|' is quoted with inner quotes doubled. Empty when the registry cannot be read.
QString GetRemoteEventLogNames(const QString& server);
// Joins names into the '|' list form (quoting as above).
QString JoinEventLogNames(const QStringList& names);

// Reads a REG_MULTI_SZ value of HKEY_LOCAL_MACHINE of the local registry into list (cleared
// first). Nothing more happens when the key does not open. Throws RegistryError when the value
// cannot be read or is not a string list.
struct RegistryError {
    QString Message;
};
void ReadMultiSzValue(const QString& keyPath, const QString& valueName, QStringList& list);

// The SQL Server instances to offer, one per line: local instances first, then hosts of the
// network that announce SQL Server.
QString ListSqlServerInstances();
// Pure part of the above, for the given local names and network hosts.
QStringList MergeSqlServerInstances(const QString& localComputer, const QStringList& installedInstances,
                                    const QStringList& networkHosts);

struct WmiCaption {
    int Code = -1; // 0 success, 1 no rows, -1 error
    QString Caption;
    QString ErrorText;
};
WmiCaption GetWmiOsCaption(const QString& server, const QString& user, const QString& password);

// Whether a name given for a server means the computer the program runs on, as Windows takes it:
// its own name (also with a domain), "localhost", a loopback address ("127.0.0.1", "::1") or one
// of the addresses its own name resolves to.
bool IsLocalComputer(const QString& name);
// The same with the local computer's name and the resolver of a worker's own services.
bool IsLocalComputer(const QString& name, const QString& localComputerName, platform::HostResolver& resolver);

// Probes a server step by step and classifies it by a status code 1..5.
int AnalyzeServerAccess(const QString& server, const QString& user, const QString& password);

} // namespace svl
