// The host helpers that ask the platform: resolution, echo, port tests, share connections, the
// registry, WMI and the access analysis.
#include "Platform.h"
#include "svlHostHelpers.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace svl {

namespace pf = svl::platform;

QString GetLocalComputerName()
{
    return pf::localComputer().computerName().left(15);
}

QString GetCurrentUserName()
{
    return pf::localComputer().currentUser();
}

// Compares the account's prefix with the local computer name first. On PC1, "pc1\anna" gives "PC1"
// as the computer spells it, while "corp\anna" gives "CORP". An account without a backslash gives
// an empty text.
QString GetCurrentUserDomain()
{
    const QString account = GetCurrentUserName();
    const QString computer = GetLocalComputerName();
    if (!computer.isEmpty() && account.startsWith(computer + u'\\', Qt::CaseInsensitive))
        return computer;
    const qsizetype slash = account.indexOf(u'\\');
    return (slash < 0 ? QString() : account.left(slash)).toUpper();
}

// A blank name is answered without asking the resolver. The address list is tested before first()
// is called, because first() must not be used on an empty list.
ResolvedHost ResolveHostName(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return {};
    const pf::HostLookup found = pf::resolver().lookup(trimmed);
    if (found.error != 0 || found.addresses.isEmpty())
        return {};
    return {found.officialName, found.addresses.first()};
}

// A blank name is not looked up and comes back with an empty address and code 0, so test Address
// before using it. A lookup that succeeds without an address is turned into WSANO_DATA_CODE.
HostAddress HostNameToAddress(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return {};
    const pf::HostLookup found = pf::resolver().lookup(trimmed);
    HostAddress result;
    result.ErrorCode = int(found.error);
    if (found.error == 0 && !found.addresses.isEmpty())
        result.Address = found.addresses.first();
    else if (found.error == 0)
        result.ErrorCode = int(pf::WSANO_DATA_CODE);
    return result;
}

QString AddressToHostName(const QString& address)
{
    if (address.trimmed().isEmpty())
        return {};
    return pf::resolver().reverseLookup(address.trimmed());
}

namespace {

// A dotted IPv4 address of four decimal parts, as the echo call accepts it.
bool isDottedIPv4(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    if (!re.match(text).hasMatch())
        return false;
    QHostAddress a;
    return a.setAddress(text) && a.protocol() == QAbstractSocket::IPv4Protocol;
}

} // namespace

// Takes an address, not a name: a host name fails the dotted check and gives false without an echo
// being sent. Resolve it with HostNameToAddress first.
bool IsHostReachable(const QString& address)
{
    if (!isDottedIPv4(address))
        return false;
    const pf::EchoReply reply = pf::icmp().echo(address, 1000);
    return reply.handleOpened && reply.replied && reply.status == 0;
}

ProbeResult PingAddress(const QString& address)
{
    if (!isDottedIPv4(address))
        return {false, QStringLiteral("Ping request could not find host %1. (bad IP Address)").arg(address)};
    const pf::EchoReply reply = pf::icmp().echo(address, 1000);
    // Without an open handle no echo was made and the status says nothing, so this case is
    // answered before the status is read.
    if (!reply.handleOpened)
        return {false, QStringLiteral("Ping for %1 have bad ICMPPort").arg(address)};
    if (reply.replied && reply.status == 0)
        return {true, QStringLiteral("The operation completed successfully")};
    return {false, QStringLiteral("Ping on %1 failed. %2").arg(address, IcmpStatusText(reply.status))};
}

// A name that does not resolve passes on an empty address, which PingAddress turns down with its
// bad-address message; no echo goes out.
ProbeResult PingHost(const QString& name)
{
    return PingAddress(HostNameToAddress(name).Address);
}

ProbeResult TestTcpPort(const QString& host, int port)
{
    // A blocking connect without a limit can hang for minutes on an unanswered SYN; the analyzer
    // that calls this waits for it, so the attempt is bounded.
    constexpr int kConnectTimeoutMs = 5000;
    // Checked before the cast to quint16, which would wrap silently: 65536 would become port 0.
    if (port < 0 || port > 65535)
        return {false, QStringLiteral("Not connected.")};
    const pf::PortProbeResult r = pf::ports().connect(host, quint16(port), kConnectTimeoutMs);
    if (r.connected)
        return {true, QStringLiteral("The operation completed successfully")};
    if (!r.errorText.isEmpty())
        return {false, r.errorText};
    return {false, QStringLiteral("Not connected.")};
}

namespace {
// Adds the leading backslashes itself, so SRV1 becomes \\SRV1\ipc$. Connecting and disconnecting
// both build the name here and therefore mean the same share.
QString ipcShareName(const QString& server)
{
    return QStringLiteral("\\\\%1\\ipc$").arg(server);
}
} // namespace

std::uint32_t ConnectIpcShareCode(const QString& server, const QString& user, const QString& password)
{
    pf::Credentials creds;
    const QString cleaned = CleanShareUserName(user);
    // With no user left after cleaning, the credentials stay empty and the given password is
    // ignored.
    if (!cleaned.isEmpty()) {
        creds.user = cleaned;
        creds.password = password;
    }
    return pf::shares().addConnection(ipcShareName(server), creds, true);
}

bool ConnectIpcShare(const QString& server, const QString& user, const QString& password)
{
    return ConnectIpcShareCode(server, user, password) == 0;
}

void DisconnectIpcShare(const QString& server, bool force)
{
    pf::shares().cancelConnection(ipcShareName(server), force);
}

// An unreachable registry, an EventLog key that does not open and a key without sub-keys all give
// the same empty text.
QString GetRemoteEventLogNames(const QString& server)
{
    const auto hive = pf::registry().connect(QStringLiteral("\\\\") + server);
    if (!hive)
        return {};
    const auto key = hive->openKey(QStringLiteral("System\\CurrentControlSet\\Services\\EventLog"));
    if (!key)
        return {};
    return JoinEventLogNames(key->subKeyNames());
}

void ReadMultiSzValue(const QString& keyPath, const QString& valueName, QStringList& list)
{
    // Cleared first and filled last, so the list is empty after an early return and after a throw.
    // A key that does not open is no error, but an unreadable value in an open key is.
    list.clear();
    const auto hive = pf::registry().connect(QString());
    if (!hive)
        return;
    const auto key = hive->openKey(keyPath);
    if (!key)
        return;
    const auto value = key->value(valueName);
    if (!value)
        throw RegistryError{
            QStringLiteral("Can't Read MULTI_SZ Value/Kann den MULTI_SZ Wert nicht lesen...")};
    if (value->type != pf::RegType::MultiSz)
        throw RegistryError{QStringLiteral("Stringlist expected/ String Liste erwartet...")};
    list = value->strings;
}

QString ListSqlServerInstances()
{
    QStringList installed;
    try {
        ReadMultiSzValue(QStringLiteral("SOFTWARE\\Microsoft\\Microsoft SQL Server"),
                         QStringLiteral("InstalledInstances"), installed);
    } catch (const RegistryError&) {
        // An unreadable instance list does not end the search; the network hosts are still
        // offered.
        installed.clear();
    }
    QStringList hosts;
    QList<pf::ServerInfo100> servers;
    // Names are taken only when the enumeration returns 0; otherwise the result holds just the
    // local instances.
    if (pf::netApi().serverEnum(QString(), pf::SV_TYPE_SQLSERVER_BIT, servers) == 0) {
        for (const auto& s : servers)
            hosts.append(s.name);
    }
    return MergeSqlServerInstances(GetLocalComputerName(), installed, hosts).join(u'\n');
}

WmiCaption GetWmiOsCaption(const QString& server, const QString& user, const QString& password)
{
    const pf::WmiResult r =
        pf::wmi().query(server, QStringLiteral("root\\CIMV2"), pf::Credentials{user, password},
                        QStringLiteral("SELECT Caption FROM Win32_OperatingSystem"));
    WmiCaption result;
    // Maps the query's code by its sign: positive becomes 0 with the caption of the first row,
    // zero becomes 1, and negative becomes -1 with the query's own error text.
    if (r.code > 0) {
        result.Code = 0;
        result.Caption = r.value(0, QStringLiteral("Caption"));
    } else if (r.code == 0) {
        result.Code = 1;
        result.ErrorText = QStringLiteral("No information!");
    } else {
        result.Code = -1;
        result.ErrorText = r.errorText;
    }
    return result;
}

bool IsLocalComputer(const QString& name)
{
    return IsLocalComputer(name, GetLocalComputerName(), pf::resolver());
}

// Decides in steps: loopback names first, then address literals, then host names. Only an address
// literal that is not a loopback name costs a lookup.
bool IsLocalComputer(const QString& name, const QString& localComputerName, pf::HostResolver& resolver)
{
    QString n = name.trimmed();
    while (n.startsWith(u'\\'))
        n.remove(0, 1);
    if (n.isEmpty())
        return false;
    if (pf::IsLoopbackName(n))
        return true;
    // QHostAddress does not parse the brackets of an IPv6 literal, so "[fe80::1]" is tried as
    // "fe80::1".
    const QString bare = n.startsWith(u'[') && n.endsWith(u']') ? n.mid(1, n.size() - 2) : n;
    QHostAddress address;
    if (address.setAddress(bare)) {
        const pf::HostLookup own = resolver.lookup(localComputerName);
        for (const QString& a : own.addresses)
            if (QHostAddress(a).isEqual(address, QHostAddress::TolerantConversion))
                return true;
        return false;
    }
    // Only the part before the first dot counts, so SRV1 with any domain matches a local computer
    // called SRV1.
    return StripDomainSuffix(n).compare(localComputerName, Qt::CaseInsensitive) == 0;
}

int AnalyzeServerAccess(const QString& serverName, const QString& user, const QString& password)
{
    // "localhost", a loopback address or one of the computer's own addresses is the local
    // computer, reached by its own name as Windows would.
    const bool isLocal = IsLocalComputer(serverName);
    const QString server = isLocal ? GetLocalComputerName() : serverName;
    // A name that does not resolve gives an empty address and so ends as offline too. A server
    // that does not answer the echo is not probed any further.
    if (!IsHostReachable(HostNameToAddress(server).Address))
        return StatusOffline;

    const bool withUser = !user.isEmpty();
    bool ipcConnected = false;
    if (withUser) {
        // Windows refuses a second connection to one server under another user name, so an
        // existing one is dropped before the given account is tried.
        DisconnectIpcShare(server, true);
        ipcConnected = ConnectIpcShare(server, user, password);
    }
    bool registryOk = false;
    // When a user was given but the share connection failed, the registry is not tried: the
    // attempt would not run under the account being tested.
    if (ipcConnected || !withUser)
        registryOk = pf::registry().connect(QStringLiteral("\\\\") + server) != nullptr;
    if (ipcConnected)
        DisconnectIpcShare(server, true);

    // WMI rejects explicit credentials for a local connection, so the local computer is queried as
    // "." under the current account.
    const WmiCaption wmi = isLocal ? GetWmiOsCaption(QStringLiteral("."), QString(), QString())
                                   : GetWmiOsCaption(server, user, password);
    const bool wmiOk = wmi.Code == 0;

    // The two results choose the code: both good is online, one good names the other as denied,
    // and neither good is access denied.
    if (registryOk && wmiOk)
        return StatusOnline;
    if (registryOk)
        return StatusWmiDenied;
    if (wmiOk)
        return StatusRegistryDenied;
    return StatusAccessDenied;
}

} // namespace svl
