// Share connections (IPC$, administrative and other shares) to the simulated computers.

#include "SimInternal.h"

#include <QRegularExpression>

namespace svl::platform::sim {

namespace {

// Makes and drops share connections in the model's connection list, which all three methods work
// on under its mutex. A new connection is tested in order for its name's form, the computer,
// reachability, the share, access and conflicting users, and the first failure decides the code.
// Each outcome of connecting or cancelling is logged. Only connections that are not temporary
// cause the model to be persisted.
class SimShares : public ShareConnectionService {
public:
    explicit SimShares(Impl* d) : d(d) {}
    quint32 addConnection(const QString& remoteName, const Credentials& c, bool temporary) override
    {
        // The two leading characters are dropped before splitting: \\PC1\C$ gives PC1 and C$. A
        // longer path such as \\PC1\C$\temp has three parts and is refused below.
        const QStringList parts =
            QString(remoteName).replace('/', '\\').mid(2).split('\\', Qt::SkipEmptyParts);
        QMutexLocker lock(&d->m->mutex);
        const QString who = c.isCurrentUser() ? QStringLiteral("(current)") : c.user;
        auto done = [&](quint32 code) {
            d->m->log(QStringLiteral("share-connect %1 user=%2 -> %3").arg(remoteName, who).arg(code));
            return code;
        };
        if (!remoteName.startsWith(QLatin1String("\\\\")) || parts.size() != 2)
            return done(ERROR_BAD_NETPATH_CODE);
        SimHost* h = d->hostFor(parts[0]);
        if (!h)
            return done(ERROR_RPC_S_SERVER_UNAVAILABLE_CODE);
        // The delay gives up the lock while it waits, hence the relock before the model is used
        // again. Reachability is tested afterwards and so reflects the state after the wait.
        Impl::delay(h, lock);
        lock.relock();
        if (!d->reachable(*h, parts[0]))
            return done(ERROR_BAD_NETPATH_CODE);
        const QString share = parts[1].toUpper();
        HostService svc = HostService::Ipc;
        if (share != QLatin1String("IPC$")) {
            // A drive letter with a dollar sign, such as C$, needs that drive on the computer and
            // admin rights. Other shares must be listed in upper case and are checked like IPC$.
            if (share.size() == 2 && share.endsWith('$') && h->drives.contains(share.left(1)))
                svc = HostService::AdminShare;
            else if (!h->shares.contains(share))
                return done(ERROR_BAD_NET_NAME_CODE);
        }
        QString account;
        const quint32 code = d->check(*h, svc, &c, &account);
        if (code)
            return done(code);
        const QString user = c.isCurrentUser() ? QString() : account;
        // As in Windows, one computer accepts one explicit user at a time: with a connection as
        // alice, a new one as bob is refused even for another share. Connecting as the current
        // user skips this test.
        for (int i = 0; i < d->m->connections.size(); ++i) {
            const ShareConnection& e = d->m->connections[i];
            if (e.server.compare(h->name, Qt::CaseInsensitive) == 0 &&
                e.user.compare(user, Qt::CaseInsensitive) != 0 && !c.isCurrentUser())
                return done(ERROR_SESSION_CREDENTIAL_CONFLICT_CODE);
        }
        // Connecting the same name again replaces the old entry. The index steps back because
        // removal shifts the next entry into its place.
        for (int i = 0; i < d->m->connections.size(); ++i)
            if (d->m->connections[i].remoteName.compare(remoteName, Qt::CaseInsensitive) == 0)
                d->m->connections.removeAt(i--);
        ShareConnection sc{remoteName, h->name, share, user, temporary, nowUtc()};
        d->m->connections.append(sc);
        if (!temporary)
            d->m->persist();
        return done(0);
    }
    quint32 cancelConnection(const QString& remoteName, bool force) override
    {
        QMutexLocker lock(&d->m->mutex);
        bool found = false, persistent = false;
        for (int i = 0; i < d->m->connections.size(); ++i)
            if (d->m->connections[i].remoteName.compare(remoteName, Qt::CaseInsensitive) == 0) {
                // Noted before the entry is removed, since afterwards nothing would tell whether
                // the saved list has to change.
                persistent |= !d->m->connections[i].temporary;
                d->m->connections.removeAt(i--);
                found = true;
            }
        if (persistent)
            d->m->persist();
        const quint32 code = found ? 0u : quint32(ERROR_NOT_CONNECTED_CODE);
        d->m->log(
            QStringLiteral("share-cancel %1 force=%2 -> %3").arg(remoteName).arg(force ? 1 : 0).arg(code));
        return code;
    }
    QList<ShareConnection> connections() override
    {
        QMutexLocker lock(&d->m->mutex);
        return d->m->connections;
    }
    Impl* d;
};

} // namespace

ShareConnectionService* newSimShares(Impl* d)
{
    return new SimShares(d);
}

} // namespace svl::platform::sim
