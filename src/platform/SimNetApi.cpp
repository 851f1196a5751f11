// Network management calls: servers of a domain, server information, domain membership.

#include "SimInternal.h"

#include <QRegularExpression>

namespace svl::platform::sim {

namespace {

// Answers server lists, server details and domain membership from the model, using the result
// codes and type bits of the Windows network management calls. Listing and details both take their
// type from typeBits, so a computer found under a mask shows the same type when asked directly.
// Listing needs no access to the computers listed, while serverGetInfo tests the name, then
// reachability, then access.
class SimNetApi : public NetApiService {
public:
    explicit SimNetApi(Impl* d) : d(d) {}
    static quint32 typeBits(const SimHost& h)
    {
        quint32 t = SV_TYPE_SERVER_NT_BIT;
        // Product type 1 is a workstation and anything else a server. Type 2 adds the controller
        // bit to the server bit, so a mask for servers finds domain controllers too.
        t |= h.productType == 1 ? SV_TYPE_WORKSTATION_BIT : SV_TYPE_SERVER_BIT;
        if (h.productType == 2)
            t |= SV_TYPE_DOMAIN_CTRL_BIT;
        if (h.sqlServer)
            t |= SV_TYPE_SQLSERVER_BIT;
        return t;
    }
    quint32 serverEnum(const QString& domain, quint32 mask, QList<ServerInfo100>& servers) override
    {
        QMutexLocker lock(&d->m->mutex);
        servers.clear();
        const QString dom = domain.isEmpty() ? d->m->localDnsDomain : domain;
        // An empty domain means the local one, which only a joined computer has; a named domain
        // can be listed without being joined.
        if (!d->m->joined && domain.isEmpty())
            return NERR_SERVER_NOT_STARTED_CODE;
        // One shared bit is enough to match the mask, and a mask of 0 gives an empty list with
        // success.
        for (const auto& h : d->m->hosts)
            if (h->online && sameDomain(h->domain, dom) && (typeBits(*h) & mask))
                servers.append({PLATFORM_ID_NT_VALUE, h->name});
        return 0;
    }
    quint32 serverGetInfo(const QString& server, ServerInfo102& info) override
    {
        QMutexLocker lock(&d->m->mutex);
        SimHost* h = d->hostFor(server);
        if (!h)
            return ERROR_RPC_S_SERVER_UNAVAILABLE_CODE;
        if (!d->reachable(*h, server))
            return ERROR_BAD_NETPATH_CODE;
        if (!d->isLocalName(server))
            if (quint32 code = d->check(*h, HostService::NetApi, nullptr))
                return code;
        info.platformId = PLATFORM_ID_NT_VALUE;
        info.name = h->name;
        info.versionMajor = h->major();
        info.versionMinor = h->minor();
        info.type = typeBits(*h);
        info.comment = h->osCaption.trimmed();
        return 0;
    }
    quint32 getJoinInformation(QString& name, JoinStatus& status) override
    {
        name = d->m->localNetbiosDomain;
        status = d->m->joined ? JoinStatus::Domain : JoinStatus::Workgroup;
        return 0;
    }
    Impl* d;
};

} // namespace

NetApiService* newSimNetApi(Impl* d)
{
    return new SimNetApi(d);
}

} // namespace svl::platform::sim
