/*
 * Turns status codes into text and reshapes host, account, event-log and SQL Server names as plain
 * strings. The functions work on their arguments alone and keep nothing between calls, apart from
 * one constant table of ICMP texts that is filled once. Several are building blocks for the code
 * that contacts a server: CleanShareUserName prepares a share logon, JoinEventLogNames formats a
 * remote key list, and MergeSqlServerInstances combines names its caller has already gathered.
 */
#include "svlHostHelpers.h"

#include <QHash>

namespace svl {

QString ServerStatusText(int status)
{
    switch (status) {
    case StatusUnChecked:
        return QStringLiteral("UnChecked");
    case StatusOffline:
        return QStringLiteral("Offline");
    case StatusAccessDenied:
        return QStringLiteral("Online with Access Denied");
    case StatusRegistryDenied:
        return QStringLiteral("Online with Registry Access Denied");
    case StatusWmiDenied:
        return QStringLiteral("Online with WMI Access Denied");
    case StatusOnline:
        return QStringLiteral("Online");
    default:
        return {};
    }
}

QString IcmpStatusText(std::uint32_t status)
{
    static const QHash<std::uint32_t, QString> texts = {
        {0, "The status was success."},
        {11001, "The reply buffer was too small."},
        {11002, "The destination network was unreachable."},
        {11003, "The destination host was unreachable."},
        {11004, "The destination protocol was unreachable."},
        {11005, "The destination port was unreachable."},
        {11006, "Insufficient IP resources were available."},
        {11007, "A bad IP option was specified."},
        {11008, "A hardware error occurred."},
        {11009, "The packet was too big."},
        {11010, "The request timed out."},
        {11011, "A bad request."},
        {11012, "A bad route."},
        {11013, "The time to live (TTL) expired in transit."},
        {11014, "The time to live expired during fragment reassembly."},
        {11015, "A parameter problem."},
        {11016, "Datagrams are arriving too fast to be processed and datagrams may have been discarded."},
        {11017, "An IP option was too big."},
        {11018, "A bad destination."},
        {11050, "A general failure. This error can be returned for some malformed ICMP packets."},
    };
    // The table is static and const, so it is built on the first call and only read afterwards. A
    // code outside it still gives a usable text: 11032 yields "Unknown error. Status ID: 11032".
    const auto it = texts.constFind(status);
    if (it != texts.constEnd())
        return *it;
    return QStringLiteral("Unknown error. Status ID: ") + QString::number(status);
}

QString CapitalizeHostName(const QString& name)
{
    // Only a leading UNC prefix goes; a backslash inside the name is kept, so "DOM\srv" does not
    // lose its first two letters.
    qsizetype start = 0;
    while (start < name.size() && start < 2 && name.at(start) == u'\\')
        ++start;
    // Lowering everything first means that only the characters picked by upNext end up as
    // capitals: the first one and each one after '-', '.' or '_'.
    QString result = name.mid(start).toLower();
    bool upNext = true;
    for (QChar& c : result) {
        if (upNext)
            c = c.toUpper();
        upNext = (c == u'-' || c == u'.' || c == u'_');
    }
    return result;
}

QString StripDomainSuffix(const QString& name)
{
    const qsizetype dot = name.indexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

QString StripDomainPrefix(const QString& account)
{
    const qsizetype slash = account.indexOf(u'\\');
    return slash < 0 ? account : account.mid(slash + 1);
}

QString DomainOfHostName(const QString& fqdn)
{
    // The test is > 0, not >= 0, so a leading dot counts as no host part: ".corp.lan" gives an
    // empty text, "srv.corp.lan" gives "corp.lan".
    const qsizetype dot = fqdn.indexOf(u'.');
    return dot > 0 ? fqdn.mid(dot + 1) : QString();
}

QString CleanShareUserName(const QString& user)
{
    QString u = user;
    if (u.startsWith(u'.'))
        u = u.mid(2);
    if (u.startsWith(u'\\'))
        u = u.mid(1);
    return u;
}

QString JoinEventLogNames(const QStringList& names)
{
    QStringList parts;
    parts.reserve(names.size());
    for (const QString& n : names) {
        // '|' separates the entries, so a name holding it must be quoted to stay one entry: A|B
        // becomes "A|B" with its quotes, and System stays bare.
        if (n.contains(u' ') || n.contains(u'"') || n.contains(u'|')) {
            QString q = n;
            q.replace(u'"', QStringLiteral("\"\""));
            parts.append(u'"' + q + u'"');
        } else {
            parts.append(n);
        }
    }
    return parts.join(u'|');
}

QStringList MergeSqlServerInstances(const QString& localComputer, const QStringList& installedInstances,
                                    const QStringList& networkHosts)
{
    QStringList result;
    const QString computer = localComputer.toUpper();
    for (const QString& inst : installedInstances) {
        const QString up = inst.toUpper();
        // The default instance is addressed by the computer name alone, a named one by computer
        // and instance: on srv1, MSSQLSERVER gives SRV1 and sqlexpress gives SRV1\SQLEXPRESS.
        result.append(up == QLatin1String("MSSQLSERVER") ? computer : computer + u'\\' + up);
    }
    for (const QString& host : networkHosts) {
        // The local computer may announce itself on the network too; ignoring case keeps "srv1"
        // from being listed again after "SRV1".
        if (!result.contains(host, Qt::CaseInsensitive))
            result.append(host);
    }
    return result;
}

} // namespace svl
