/*
 * Takes a snapshot of the platform services for a worker and offers local-name and IPC$ helpers
 * that work on that snapshot alone.
 */
#include "WorkerServices.h"

#include "svlHostHelpers.h"

namespace svl {

namespace pf = svl::platform;

WorkerServices WorkerServices::current()
{
    WorkerServices s;
    s.services = pf::services(); // loads the network on first use
    s.owner = pf::network();     // and keeps that one alive for the worker, whatever is installed later
    s.localComputerName = s.services.local->computerName().left(15);
    return s;
}

bool WorkerServices::isLocal(const QString& name) const
{
    // Only the short name counts, in either case: "srv1.example.com" matches a local "SRV1".
    return StripDomainSuffix(name).compare(localComputerName, Qt::CaseInsensitive) == 0;
}

namespace {
QString ipcShare(const QString& server)
{
    return QStringLiteral("\\\\%1\\ipc$").arg(server);
}
} // namespace

// A user name that is empty after cleaning drops the password too, so the connection is asked for
// with empty credentials.
bool WorkerServices::connectIpc(const QString& server, const QString& user, const QString& password) const
{
    pf::Credentials creds;
    const QString cleaned = CleanShareUserName(user);
    if (!cleaned.isEmpty()) {
        creds.user = cleaned;
        creds.password = password;
    }
    return services.shares->addConnection(ipcShare(server), creds, true) == 0;
}

void WorkerServices::disconnectIpc(const QString& server) const
{
    services.shares->cancelConnection(ipcShare(server), true);
}

} // namespace svl
