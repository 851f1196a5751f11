// The simulated computers as names, addresses and the local computer: name resolution, echo,
// port tests, the computer picker and the directory map.

#include "SimInternal.h"

#include <QRegularExpression>

namespace svl::platform::sim {

namespace {

// Answers name lookups, echoes, port tests, local-computer questions, the picker list and
// directory searches from one shared model, which every class here reaches through the Impl
// pointer it was built with. The resolver, echo and port classes look for a simulated computer
// first and pass a name or address the model does not know to the real implementations held by
// Impl. Resolver and echo make that real call after the locked block has ended, so a slow network
// does not hold up other users of the model. Impl has to outlive the objects made here, since they
// keep only a plain pointer.
class SimResolver : public HostResolver {
public:
    explicit SimResolver(Impl* d) : d(d) {}
    HostLookup lookup(const QString& name) override
    {
        {
            QMutexLocker lock(&d->m->mutex);
            const QString n = name.trimmed();
            if (n.isEmpty())
                return {WSAHOST_NOT_FOUND_CODE, {}, {}};
            // The local computer under its loopback names: an address stands for itself,
            // "localhost" is 127.0.0.1.
            if (IsLoopbackName(n)) {
                const SimHost* h = d->m->localHost;
                // A computer without a full name goes by its short name in lower case, so PC1 is
                // reported as pc1.
                const QString official = h->fqdn.isEmpty() ? h->name.toLower() : h->fqdn;
                return {0, official, {n.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
                                          ? QStringLiteral("127.0.0.1")
                                          : n}};
            }
            if (SimHost* h = d->hostFor(n)) {
                const QString official = h->fqdn.isEmpty() ? h->name.toLower() : h->fqdn;
                // An address stands for itself; only a name needs the name server.
                if (h->addresses.contains(n))
                    return {0, h->resolvable ? official : n, {n}};
                // A simulated computer that does not resolve fails here instead of falling through
                // to the real resolver, which might know a real machine of the same name.
                if (!h->resolvable)
                    return {WSAHOST_NOT_FOUND_CODE, {}, {}};
                return {0, official, h->addresses};
            }
        }
        return d->realResolver.lookup(name);
    }
    QString reverseLookup(const QString& address) override
    {
        {
            QMutexLocker lock(&d->m->mutex);
            // A computer found here but marked as not resolvable gives an empty name, and the real
            // resolver is not asked about it.
            if (const SimHost* h = d->m->findHostByAddress(address.trimmed()))
                return h->resolvable ? (h->fqdn.isEmpty() ? h->name.toLower() : h->fqdn) : QString();
        }
        return d->realResolver.reverseLookup(address);
    }
    Impl* d;
};

class SimIcmp : public IcmpEcho {
public:
    explicit SimIcmp(Impl* d) : d(d) {}
    EchoReply echo(const QString& address, int timeoutMs) override
    {
        {
            QMutexLocker lock(&d->m->mutex);
            // The loopback address is the local computer, which always answers itself.
            if (IsLoopbackName(address))
                return EchoReply{true, true, 0, 0};
            if (const SimHost* h = d->m->findHostByAddress(address.trimmed())) {
                EchoReply r;
                // An offline computer times out, and so does a healthy one that is slower than the
                // caller waits: with a timeout of 1000, a pingMs of 1200 times out and 1000 still
                // answers. A computer with a failure status of its own skips the time comparison
                // and reports that status.
                if (!h->online || (h->pingStatus == 0 && int(h->pingMs) > timeoutMs)) {
                    r.status = IP_REQ_TIMED_OUT_STATUS;
                } else {
                    r.status = h->pingStatus;
                    // Any status except the timeout counts as a reply, so an error status still
                    // sets replied and carries its round trip time.
                    r.replied = h->pingStatus != IP_REQ_TIMED_OUT_STATUS;
                    r.roundTripMs = h->pingMs;
                }
                return r;
            }
        }
        return d->realIcmp.echo(address, timeoutMs);
    }
    Impl* d;
};

class SimPorts : public PortProbe {
public:
    explicit SimPorts(Impl* d) : d(d) {}
    PortProbeResult connect(const QString& host, quint16 port, int timeoutMs) override
    {
        PortProbeResult r;
        // Copied out under the lock, so that the wait further down needs neither the mutex nor the
        // host pointer.
        int latencyMs = 0;
        {
            QMutexLocker lock(&d->m->mutex);
            SimHost* h = d->m->findHost(host);
            if (!h)
                return d->realPorts.connect(host, port, timeoutMs);
            // Such a computer can still be tested by one of its addresses; only its name fails, as
            // an unknown host.
            if (!h->resolvable && !h->addresses.contains(host.trimmed())) {
                r.error = WSAHOST_NOT_FOUND_CODE;
                r.errorText = SysErrorMessageWithPeriod(r.error);
                return r;
            }
            if (!h->online) {
                r.error = WSAETIMEDOUT_CODE;
                return r;
            }
            // A slow host answers a connect as late as any other call; later than the caller
            // waits is no answer at all.
            latencyMs = h->callLatencyMs.load();
            if (h->ports.contains(port))
                r.connected = true;
            else
                r.error = WSAECONNREFUSED_CODE;
        }
        // The mutex is free during this wait. It lasts the shorter of the two times, so a latency
        // of 3000 with a timeout of 1000 sleeps 1000 ms. A negative timeout is raised to 0 first,
        // because the unsigned conversion would turn it into an enormous wait.
        if (latencyMs > 0)
            QThread::msleep(ulong(qMin(latencyMs, qMax(timeoutMs, 0))));
        // This replaces a refusal as well as a success, since neither would have arrived in time.
        // A latency equal to the timeout keeps its result.
        if (latencyMs > timeoutMs) {
            r.connected = false;
            r.error = WSAETIMEDOUT_CODE;
        }
        return r;
    }
    Impl* d;
};

class SimLocal : public LocalComputer {
public:
    explicit SimLocal(Impl* d) : d(d) {}
    QString computerName() override { return d->m->localName; }
    // The domain is reported only while the computer is joined, whatever the model holds for it.
    QString dnsDomain() override { return d->m->joined ? d->m->localDnsDomain : QString(); }
    QString currentUser() override { return d->m->currentUser; }
    OsVersionRecord osVersion() override { return d->m->osVersion; }
    bool hasNewEventLogApi() override { return d->m->newApi; }
    QString expandEnvironment(const QString& text) override
    {
        return expandFor(*d->m, d->m->localHost, text);
    }
    QString windowsFolder() override
    {
        QString w = d->m->localHost->windowsDirectory;
        // The result ends in a backslash either way, so a file name can be appended directly:
        // C:\Windows becomes C:\Windows\.
        return w.endsWith(QLatin1Char('\\')) ? w : w + QLatin1Char('\\');
    }
    std::optional<AccountName> lookupAccountSid(const QString& sid) override
    {
        QMutexLocker lock(&d->m->mutex);
        // The lookup is by trimmed upper-case text, so entries of sidNames must have upper-case
        // keys to be found.
        auto it = d->m->sidNames.find(sid.trimmed().toUpper());
        if (it == d->m->sidNames.end())
            return std::nullopt;
        return *it;
    }
    Impl* d;
};

class SimPicker : public ComputerPicker {
public:
    explicit SimPicker(Impl* d) : d(d) {}
    QList<PickableComputer> computers() override
    {
        QMutexLocker lock(&d->m->mutex);
        QList<PickableComputer> out;
        for (const auto& h : d->m->hosts)
            out.append({h->name, h->fqdn, h->domain, h->osCaption.trimmed()});
        return out;
    }
    Impl* d;
};

class SimDirectory : public DirectoryMap {
public:
    explicit SimDirectory(Impl* d) : d(d) {}
    QString ldapUrlForDomain(const QString& dnsDomain) override
    {
        QString dom = dnsDomain.trimmed().toLower();
        // Drops one leading label per round until an entry matches: lab.corp.example is followed
        // by corp.example and then example. The nearest parent domain wins, and a name with no
        // entry at any level gives an empty text. Keys must be in lower case to match.
        while (!dom.isEmpty()) {
            if (d->m->directory.contains(dom))
                return d->m->directory.value(dom);
            if (!dom.contains(QLatin1Char('.')))
                break;
            dom = dom.section(QLatin1Char('.'), 1);
        }
        return {};
    }
    QStringList domains() override
    {
        QStringList out = d->m->directory.keys();
        out.sort();
        return out;
    }
    Impl* d;
};

} // namespace

HostResolver* newSimResolver(Impl* d)
{
    return new SimResolver(d);
}

IcmpEcho* newSimIcmp(Impl* d)
{
    return new SimIcmp(d);
}

PortProbe* newSimPorts(Impl* d)
{
    return new SimPorts(d);
}

LocalComputer* newSimLocal(Impl* d)
{
    return new SimLocal(d);
}

ComputerPicker* newSimPicker(Impl* d)
{
    return new SimPicker(d);
}

DirectoryMap* newSimDirectory(Impl* d)
{
    return new SimDirectory(d);
}

} // namespace svl::platform::sim
