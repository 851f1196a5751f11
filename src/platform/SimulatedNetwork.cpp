#include "SimulatedNetwork.h"

#include "RealNetwork.h"
#include "SimModel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>
#include <QUuid>

namespace svl::platform {

using namespace sim;

namespace {

qint64 nowSecs()
{
    return nowUtc().toSecsSinceEpoch();
}

struct UserName {
    QString domain;
    QString name;
};

UserName splitUser(QString user, const QString& hostName)
{
    user = user.trimmed();
    if (user.startsWith(QLatin1String(".\\")))
        return {hostName, user.mid(2)};
    if (user.startsWith(QLatin1Char('\\')))
        user.remove(0, 1);
    if (user.contains(QLatin1Char('\\')))
        return {user.section(QLatin1Char('\\'), 0, 0), user.section(QLatin1Char('\\'), 1)};
    if (user.contains(QLatin1Char('@')))
        return {user.section(QLatin1Char('@'), 1).section(QLatin1Char('.'), 0, 0),
                user.section(QLatin1Char('@'), 0, 0)};
    return {QString(), user};
}

bool sameDomain(const QString& a, const QString& b)
{
    return a.section(QLatin1Char('.'), 0, 0)
               .compare(b.section(QLatin1Char('.'), 0, 0), Qt::CaseInsensitive) == 0;
}

bool passwordMatches(const QString& stored, const QString& password)
{
    if (stored.startsWith(QLatin1String("sha256:"))) {
        const QByteArray h = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex();
        return QString::fromLatin1(h).compare(stored.mid(7), Qt::CaseInsensitive) == 0;
    }
    return stored == password;
}

quint32 outcomeCode(AccessOutcome o)
{
    switch (o) {
    case AccessOutcome::Allowed:
        return 0;
    case AccessOutcome::AccessDenied:
        return ERROR_ACCESS_DENIED_CODE;
    case AccessOutcome::LogonFailure:
        return ERROR_LOGON_FAILURE_CODE;
    }
    return 0;
}

QString hashJobPassword(const QString& password)
{
    QByteArray salt(16, Qt::Uninitialized);
    for (auto& c : salt)
        c = char(QRandomGenerator::system()->bounded(256));
    const QByteArray h = QCryptographicHash::hash(salt + password.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("sha256:%1:%2")
        .arg(QString::fromLatin1(salt.toHex()), QString::fromLatin1(h.toHex()));
}

} // namespace

// ------------------------------------------------------------------------------------------------
struct SimulatedNetwork::Impl {
    std::shared_ptr<Model> m = std::make_shared<Model>();
    Services services;
    RealResolver realResolver;
    RealIcmp realIcmp;
    RealPortProbe realPorts;

    struct LogHandle {
        SimHost* host = nullptr;
        SimLog* log = nullptr;
        quint64 generation = 0;
        bool positioned = false; // a read has set the position of the next sequential read
        qint64 cursor = 0;       // sequence index of the next sequential read
        QString account;
        // The record that the last read found too big for its buffer, already packed: the
        // usual next call reads it again with a buffer of the right size.
        qint64 packedSeq = -1;
        QByteArray packed;
    };
    QHash<quint64, LogHandle> logHandles;
    quint64 nextHandle = 0x100;
    QHash<quint64, EvtLogin> sessions;
    QHash<QString, std::pair<QDateTime, MessageModule>> moduleCache;

    // Services, one small object each.
    std::vector<std::unique_ptr<void, void (*)(void*)>> owned;

    // --- accounts ----------------------------------------------------------------------------
    std::optional<QString> authenticate(const SimHost& h, const Credentials& c) const
    {
        if (c.isCurrentUser())
            return m->currentUser;
        const UserName u = splitUser(c.user, h.name);
        auto match = [&](const std::vector<std::pair<QString, QString>>& list) -> std::optional<QString> {
            for (const auto& [account, pw] : list) {
                const UserName a = splitUser(account, h.name);
                if (a.name.compare(u.name, Qt::CaseInsensitive) != 0)
                    continue;
                if (!u.domain.isEmpty() && !sameDomain(u.domain, a.domain))
                    continue;
                if (!passwordMatches(pw, c.password))
                    return std::nullopt;
                return a.domain + "\\" + a.name;
            }
            return std::nullopt;
        };
        if (auto a = match(h.accounts))
            return a;
        return match(m->accounts);
    }

    AccessOutcome outcome(const SimHost& h, HostService svc, const QString& account) const
    {
        auto ov = h.accessOverride.find(int(svc));
        if (ov != h.accessOverride.end())
            return *ov;
        auto rulesIt = h.access.find(int(svc));
        if (rulesIt == h.access.end()) {
            if (svc == HostService::EventLog)
                return outcome(h, HostService::Registry, account);
            if (svc == HostService::NetApi || svc == HostService::AdminShare)
                return outcome(h, HostService::Ipc, account);
            return AccessOutcome::Allowed;
        }
        const auto& rules = *rulesIt;
        const QString full = normalizeKey(account);
        for (const QString& key : {full, full.section(QLatin1Char('\\'), -1)})
            if (rules.contains(key))
                return rules.value(key);
        if (account.compare(m->currentUser, Qt::CaseInsensitive) == 0 &&
            rules.contains(QStringLiteral("current")))
            return rules.value(QStringLiteral("current"));
        return rules.value(QStringLiteral("*"), AccessOutcome::Allowed);
    }

    // The account that a call without credentials runs under: that of a connection to the host,
    // else the current user.
    QString sessionAccount(const SimHost& h) const
    {
        QString found;
        for (const auto& c : m->connections)
            if (c.server.compare(h.name, Qt::CaseInsensitive) == 0 ||
                c.server.compare(h.fqdn, Qt::CaseInsensitive) == 0) {
                const QString acc = c.user.isEmpty() ? m->currentUser : c.user;
                if (c.share == QLatin1String("IPC$"))
                    return acc;
                if (found.isEmpty())
                    found = acc;
            }
        return found.isEmpty() ? m->currentUser : found;
    }

    // Access check of a call: 0, 5 or 1326.
    quint32 check(const SimHost& h, HostService svc, const Credentials* c,
                  QString* accountOut = nullptr) const
    {
        QString account;
        if (c && !c->isCurrentUser()) {
            auto a = authenticate(h, *c);
            if (!a)
                return ERROR_LOGON_FAILURE_CODE;
            account = *a;
        } else if (c) {
            account = m->currentUser;
        } else {
            account = sessionAccount(h);
        }
        if (accountOut)
            *accountOut = account;
        return outcomeCode(outcome(h, svc, account));
    }

    // Waits for a host's call latency; called with the model's lock held, waits after releasing it.
    static void delay(const SimHost* h, QMutexLocker<QMutex>& lock)
    {
        const int ms = h ? h->callLatencyMs : 0;
        lock.unlock();
        if (ms > 0)
            QThread::msleep(ulong(ms));
    }

    bool isLocalName(const QString& computer) const
    {
        QString n = computer.trimmed();
        while (n.startsWith(QLatin1Char('\\')))
            n.remove(0, 1);
        return n.isEmpty() || n == QLatin1String(".") || n.compare(m->localName, Qt::CaseInsensitive) == 0;
    }

    // Whether a host answers a call made to it under that name: it is online, and the name
    // resolves (an address needs no name server; the local computer always answers itself).
    bool reachable(const SimHost& h, const QString& computer) const
    {
        if (!h.online)
            return false;
        if (h.resolvable || &h == m->localHost)
            return true;
        QString n = computer.trimmed();
        while (n.startsWith(QLatin1Char('\\')))
            n.remove(0, 1);
        return h.addresses.contains(n);
    }

    SimHost* hostFor(const QString& computer) const
    {
        return isLocalName(computer) ? m->localHost : m->findHost(computer);
    }

    SimLog* logFor(const QString& computer, const QString& logName) const
    {
        SimHost* h = hostFor(computer);
        return h ? h->log(logName) : nullptr;
    }

    void notify(SimLog& log)
    {
        for (auto it = log.watchers.begin(); it != log.watchers.end();) {
            if (auto e = it->lock()) {
                e->set();
                ++it;
            } else {
                it = log.watchers.erase(it);
            }
        }
    }

    // --- files -------------------------------------------------------------------------------
    // Case-insensitive walk of Windows path parts below a real folder.
    static MappedPath walk(const QString& root, const QStringList& parts)
    {
        MappedPath r;
        QString cur = root;
        for (const QString& p : parts) {
            if (p == QLatin1String(".."))
                return {ERROR_PATH_NOT_FOUND_CODE, {}};
            if (p == QLatin1String("."))
                continue;
            QString next = cur + QLatin1Char('/') + p;
            if (!QFileInfo::exists(next)) {
                const QStringList entries = QDir(cur).entryList(QDir::AllEntries | QDir::Hidden |
                                                                QDir::System | QDir::NoDotAndDotDot);
                for (const QString& e : entries)
                    if (e.compare(p, Qt::CaseInsensitive) == 0) {
                        next = cur + QLatin1Char('/') + e;
                        break;
                    }
            }
            cur = next;
        }
        r.localPath = cur;
        return r;
    }

    // The message table of a mapped local file, parsed once while the file is unchanged; the
    // caller holds the mutex. nullptr with the Windows error when it cannot be had.
    MessageModule moduleLocked(const QString& localPath, quint32* error)
    {
        const QFileInfo fi(localPath);
        if (!fi.isFile()) {
            *error = ERROR_FILE_NOT_FOUND_CODE;
            return nullptr;
        }
        auto it = moduleCache.find(localPath);
        if (it != moduleCache.end() && it->first == fi.lastModified()) {
            *error = 0;
            return it->second;
        }
        QFile f(localPath);
        if (!f.open(QIODevice::ReadOnly)) {
            *error = ERROR_ACCESS_DENIED_CODE;
            return nullptr;
        }
        std::shared_ptr<const MessageTable> table = parseMessageTable(f.readAll());
        if (!table) {
            *error = 193; // not a valid image
            return nullptr;
        }
        moduleCache.insert(localPath, {fi.lastModified(), table});
        *error = 0;
        return table;
    }

    MappedPath mapLocked(const QString& path, const SimHost* driveHost)
    {
        QString p = path.trimmed();
        if (p.startsWith(QLatin1Char('/')))
            return {0, QDir::cleanPath(p)};
        p.replace(QLatin1Char('/'), QLatin1Char('\\'));
        if (p.startsWith(QLatin1String("\\\\"))) {
            const QStringList parts = p.mid(2).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
            if (parts.size() < 2)
                return {ERROR_BAD_NETPATH_CODE, {}};
            SimHost* h = hostFor(parts[0]);
            if (!h)
                return {ERROR_RPC_S_SERVER_UNAVAILABLE_CODE, {}};
            if (!reachable(*h, parts[0]))
                return {ERROR_BAD_NETPATH_CODE, {}};
            const QString share = parts[1].toUpper();
            QString root;
            HostService svc = HostService::AdminShare;
            if (share.size() == 2 && share.endsWith(QLatin1Char('$')) && h->drives.contains(share.left(1)))
                root = h->drives.value(share.left(1));
            else if (h->shares.contains(share)) {
                root = h->shares.value(share);
                svc = HostService::Ipc;
            } else
                return {ERROR_BAD_NET_NAME_CODE, {}};
            if (!isLocalName(parts[0])) {
                const quint32 code = check(*h, svc, nullptr);
                if (code)
                    return {code, {}};
            }
            return walk(root, parts.mid(2));
        }
        if (p.size() >= 2 && p[1] == QLatin1Char(':')) {
            const SimHost* h = driveHost ? driveHost : m->localHost;
            const QStringList parts = p.mid(2).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
            // The scheduler's job folder lives in the state folder, so that jobs survive a run.
            if (h == m->localHost && parts.size() >= 2) {
                const QStringList win =
                    h->windowsDirectory.mid(2).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
                const QStringList head = parts.mid(0, win.size());
                bool same = head.size() == win.size() &&
                            p.left(1).compare(h->windowsDirectory.left(1), Qt::CaseInsensitive) == 0;
                for (int i = 0; same && i < win.size(); ++i)
                    same = head[i].compare(win[i], Qt::CaseInsensitive) == 0;
                if (same && parts.size() > win.size() &&
                    parts[win.size()].compare(QLatin1String("Tasks"), Qt::CaseInsensitive) == 0)
                    return walk(tasksFolder(), parts.mid(win.size() + 1));
            }
            const QString drive = p.left(1).toUpper();
            if (!h || !h->drives.contains(drive))
                return {ERROR_PATH_NOT_FOUND_CODE, {}};
            return walk(h->drives.value(drive), parts);
        }
        return {ERROR_PATH_NOT_FOUND_CODE, {}};
    }

    QString tasksFolder() const
    {
        const QString dir = m->stateDir + QStringLiteral("/Tasks");
        QDir().mkpath(dir);
        return dir;
    }

    QString jobFile(const QString& name) const
    {
        return tasksFolder() + QLatin1Char('/') + name + QStringLiteral(".job");
    }

    quint32 schedulerFault(const char* step) const
    {
        return m->schedulerFaults.value(QLatin1String(step), 0);
    }

    // --- state folder ------------------------------------------------------------------------
    void loadState()
    {
        QFile f(m->stateDir + QStringLiteral("/state.json"));
        if (!f.open(QIODevice::ReadOnly))
            return;
        const QJsonObject st = QJsonDocument::fromJson(f.readAll()).object();
        const QJsonObject logs = st.value("logs").toObject();
        for (auto it = logs.begin(); it != logs.end(); ++it) {
            SimHost* h = m->findHost(it.key().section(QLatin1Char('|'), 0, 0));
            SimLog* l = h ? h->log(it.key().section(QLatin1Char('|'), 1)) : nullptr;
            if (!l)
                continue;
            const QJsonObject lo = it.value().toObject();
            // A description edited since to hold fewer records: the log is still empty.
            l->clearedSeq = qMin(quint64(lo.value("clearedSeq").toDouble()), l->total(nowSecs()));
            l->firstNumber = quint32(lo.value("firstNumber").toDouble(1));
            l->clearGeneration = quint64(lo.value("clears").toDouble());
        }
        for (const auto& cv : st.value("connections").toArray()) {
            const QJsonObject co = cv.toObject();
            ShareConnection c;
            c.remoteName = co.value("remote").toString();
            c.server = co.value("server").toString();
            c.share = co.value("share").toString();
            c.user = co.value("user").toString();
            c.temporary = false;
            c.openedUtc = QDateTime::fromString(co.value("opened").toString(), Qt::ISODate);
            m->connections.append(c);
        }
    }
};

static qint64 readAnchor(const QString& stateDir)
{
    QFile f(stateDir + QStringLiteral("/state.json"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return qint64(QJsonDocument::fromJson(f.readAll()).object().value("anchor").toDouble());
}

void Model::persist()
{
    // Called with the mutex held. Only what the program changed is kept: cleared logs and
    // permanent connections (never a password); the anchor keeps generated logs stable.
    QJsonObject logs;
    for (const auto& h : hosts)
        for (const auto& l : h->logs)
            if (l->clearGeneration)
                logs.insert(h->name + "|" + l->name, QJsonObject{{"clearedSeq", double(l->clearedSeq)},
                                                                 {"firstNumber", double(l->firstNumber)},
                                                                 {"clears", double(l->clearGeneration)}});
    QJsonArray conns;
    for (const auto& c : connections)
        if (!c.temporary)
            conns.append(QJsonObject{{"remote", c.remoteName},
                                     {"server", c.server},
                                     {"share", c.share},
                                     {"user", c.user},
                                     {"opened", c.openedUtc.toString(Qt::ISODate)}});
    QSaveFile f(stateDir + QStringLiteral("/state.json"));
    if (!QDir().mkpath(stateDir) || !f.open(QIODevice::WriteOnly))
        return;
    f.write(QJsonDocument(QJsonObject{{"anchor", double(anchor)}, {"logs", logs}, {"connections", conns}})
                .toJson());
    f.commit();
}

// ------------------------------------------------------------------------------------------------
// The services.

namespace {

using Impl = SimulatedNetwork::Impl;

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
            if (SimHost* h = d->hostFor(n)) {
                const QString official = h->fqdn.isEmpty() ? h->name.toLower() : h->fqdn;
                // An address stands for itself; only a name needs the name server.
                if (h->addresses.contains(n))
                    return {0, h->resolvable ? official : n, {n}};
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
            for (const auto& h : d->m->hosts)
                if (h->addresses.contains(address.trimmed()))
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
            for (const auto& h : d->m->hosts)
                if (h->addresses.contains(address.trimmed())) {
                    EchoReply r;
                    if (!h->online || (h->pingStatus == 0 && int(h->pingMs) > timeoutMs)) {
                        r.status = IP_REQ_TIMED_OUT_STATUS;
                    } else {
                        r.status = h->pingStatus;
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
        {
            QMutexLocker lock(&d->m->mutex);
            if (SimHost* h = d->m->findHost(host)) {
                PortProbeResult r;
                if (!h->resolvable && !h->addresses.contains(host.trimmed())) {
                    r.error = WSAHOST_NOT_FOUND_CODE;
                    r.errorText = SysErrorMessageWithPeriod(r.error);
                } else if (!h->online) {
                    r.error = WSAETIMEDOUT_CODE;
                } else if (h->ports.contains(port)) {
                    r.connected = true;
                } else {
                    r.error = WSAECONNREFUSED_CODE;
                }
                return r;
            }
        }
        return d->realPorts.connect(host, port, timeoutMs);
    }
    Impl* d;
};

class SimLocal : public LocalComputer {
public:
    explicit SimLocal(Impl* d) : d(d) {}
    QString computerName() override { return d->m->localName; }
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
        return w.endsWith(QLatin1Char('\\')) ? w : w + QLatin1Char('\\');
    }
    std::optional<AccountName> lookupAccountSid(const QString& sid) override
    {
        QMutexLocker lock(&d->m->mutex);
        auto it = d->m->sidNames.find(sid.trimmed().toUpper());
        if (it == d->m->sidNames.end())
            return std::nullopt;
        return *it;
    }
    Impl* d;
};

class SimShares : public ShareConnectionService {
public:
    explicit SimShares(Impl* d) : d(d) {}
    quint32 addConnection(const QString& remoteName, const Credentials& c, bool temporary) override
    {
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
        SimHost* h = d->m->findHost(parts[0]);
        if (!h)
            return done(ERROR_RPC_S_SERVER_UNAVAILABLE_CODE);
        Impl::delay(h, lock);
        lock.relock();
        if (!d->reachable(*h, parts[0]))
            return done(ERROR_BAD_NETPATH_CODE);
        const QString share = parts[1].toUpper();
        HostService svc = HostService::Ipc;
        if (share != QLatin1String("IPC$")) {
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
        for (int i = 0; i < d->m->connections.size(); ++i) {
            const ShareConnection& e = d->m->connections[i];
            if (e.server.compare(h->name, Qt::CaseInsensitive) == 0 &&
                e.user.compare(user, Qt::CaseInsensitive) != 0 && !c.isCurrentUser())
                return done(ERROR_SESSION_CREDENTIAL_CONFLICT_CODE);
        }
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

class SimRegKey : public RegistryKey {
public:
    SimRegKey(std::shared_ptr<Model> m, const RegKeyNode* n) : m(std::move(m)), n(n) {}
    QStringList subKeyNames() const override
    {
        QStringList out;
        for (const auto& c : n->children)
            out.append(c->name);
        return out;
    }
    QStringList valueNames() const override
    {
        QStringList out;
        for (const auto& v : n->values)
            out.append(v.first);
        return out;
    }
    std::optional<RegValue> value(const QString& name) const override
    {
        for (const auto& v : n->values)
            if (v.first.compare(name, Qt::CaseInsensitive) == 0)
                return v.second;
        setLastError(ERROR_FILE_NOT_FOUND_CODE);
        return std::nullopt;
    }
    std::shared_ptr<Model> m;
    const RegKeyNode* n;
};

class SimHive : public RegistryHive {
public:
    SimHive(std::shared_ptr<Model> m, const RegKeyNode* root) : m(std::move(m)), root(root) {}
    std::unique_ptr<RegistryKey> openKey(const QString& path) override
    {
        const RegKeyNode* n = root;
        for (const QString& part : path.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
            n = const_cast<RegKeyNode*>(n)->child(part, false);
            if (!n) {
                setLastError(ERROR_FILE_NOT_FOUND_CODE);
                return nullptr;
            }
        }
        setLastError(0);
        return std::make_unique<SimRegKey>(m, n);
    }
    std::shared_ptr<Model> m;
    const RegKeyNode* root;
};

class SimRegistry : public RegistryService {
public:
    explicit SimRegistry(Impl* d) : d(d) {}
    std::shared_ptr<RegistryHive> connect(const QString& computer) override
    {
        QMutexLocker lock(&d->m->mutex);
        if (d->isLocalName(computer)) {
            setLastError(0);
            return std::make_shared<SimHive>(d->m, &d->m->localHost->registry);
        }
        SimHost* h = d->m->findHost(computer);
        quint32 code = 0;
        QString account;
        if (!h)
            code = ERROR_RPC_S_SERVER_UNAVAILABLE_CODE;
        else if (!d->reachable(*h, computer))
            code = ERROR_BAD_NETPATH_CODE;
        else
            code = d->check(*h, HostService::Registry, nullptr, &account);
        d->m->log(QStringLiteral("registry-connect %1 user=%2 -> %3").arg(computer, account).arg(code));
        Impl::delay(h, lock);
        setLastError(code);
        if (code)
            return nullptr;
        return std::make_shared<SimHive>(d->m, &h->registry);
    }
    Impl* d;
};

class SimWmi : public WmiService {
public:
    explicit SimWmi(Impl* d) : d(d) {}
    WmiResult query(const QString& computer, const QString& nameSpace, const Credentials& c,
                    const QString& wql) override
    {
        WmiResult r;
        auto fail = [&](quint32 hr, const QString& text) {
            r.code = -1;
            r.hresult = hr;
            r.errorText = text;
            return r;
        };
        QMutexLocker lock(&d->m->mutex);
        const bool local = d->isLocalName(computer);
        SimHost* h = d->hostFor(computer);
        QString account;
        if (!h || !d->reachable(*h, computer)) {
            d->m->log(QStringLiteral("wmi %1 -> unavailable").arg(computer));
            return fail(RPC_E_SERVER_UNAVAILABLE_HRESULT,
                        SysErrorMessageWithPeriod(ERROR_RPC_S_SERVER_UNAVAILABLE_CODE));
        }
        if (!local) {
            const quint32 code = d->check(*h, HostService::Wmi, &c, &account);
            d->m->log(QStringLiteral("wmi %1 user=%2 -> %3").arg(computer, account).arg(code));
            if (code)
                return fail(hresultFromWin32(code), SysErrorMessageWithPeriod(code));
        } else {
            d->m->log(QStringLiteral("wmi . -> 0"));
        }
        if (nameSpace.trimmed().compare(QLatin1String("root\\CIMV2"), Qt::CaseInsensitive) != 0)
            return fail(0x8004100Eu, QStringLiteral("Invalid namespace "));
        static const QRegularExpression re(
            QStringLiteral("^\\s*SELECT\\s+(.+?)\\s+FROM\\s+(\\w+)(?:\\s+WHERE\\s+(\\w+)\\s*=\\s*(?:'([^']*)'"
                           "|\"([^\"]*)\"|(\\S+)))?\\s*$"),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
        const auto mt = re.match(wql);
        if (!mt.hasMatch())
            return fail(WBEM_E_INVALID_QUERY_CODE, QStringLiteral("Invalid query "));
        const QString cls = mt.captured(2).toLower();
        if (h->wmiFailures.contains(cls))
            return fail(E_FAIL_CODE, h->wmiFailures.value(cls));
        auto it = h->wmi.find(cls);
        if (it == h->wmi.end())
            return fail(WBEM_E_INVALID_CLASS_CODE, QStringLiteral("Invalid class "));
        const std::vector<WmiRow>& rows = *it;
        QStringList cols;
        const QString sel = mt.captured(1).trimmed();
        if (sel == QLatin1String("*")) {
            if (!rows.empty())
                cols = rows.front().names;
        } else {
            for (const QString& col : sel.split(QLatin1Char(','), Qt::SkipEmptyParts))
                cols.append(col.trimmed());
        }
        // Every selected property must belong to the class (as WMI checks against its schema).
        for (const QString& col : cols)
            for (const auto& row : rows)
                if (!row.values.contains(col.toLower()))
                    return fail(WBEM_E_INVALID_QUERY_CODE, QStringLiteral("Invalid query "));
        const QString whereProp = mt.captured(3).toLower();
        const QString whereValue = mt.captured(4) + mt.captured(5) + mt.captured(6);
        r.columns = cols;
        // The computer's clock is the layer's clock.
        const int clockColumn = cls == QLatin1String("win32_operatingsystem")
                                    ? int(cols.indexOf(QRegularExpression(QStringLiteral("^localdatetime$"),
                                                                          QRegularExpression::CaseInsensitiveOption)))
                                    : -1;
        for (const auto& row : rows) {
            if (!whereProp.isEmpty() &&
                row.values.value(whereProp).compare(whereValue, Qt::CaseInsensitive) != 0)
                continue;
            QStringList out;
            for (const QString& col : cols) {
                const QString v = row.values.value(col.toLower());
                out.append(v.isEmpty() ? QStringLiteral("NULL") : v);
            }
            if (clockColumn >= 0)
                out[clockColumn] = dateTimeToCim(nowUtc().toLocalTime());
            r.rows.append(out);
        }
        r.code = int(r.rows.size());
        Impl::delay(h, lock);
        return r;
    }
    Impl* d;
};

class SimEventLog : public EventLogService {
public:
    explicit SimEventLog(Impl* d) : d(d) {}

    EventLogHandle open(const QString& server, const QString& logName, const Credentials* c) override
    {
        QMutexLocker lock(&d->m->mutex);
        SimHost* h = d->hostFor(server);
        quint32 code = 0;
        QString account;
        if (!h || !d->reachable(*h, server))
            code = ERROR_RPC_S_SERVER_UNAVAILABLE_CODE;
        else if (!d->isLocalName(server))
            code = d->check(*h, HostService::EventLog, c, &account);
        SimLog* log = (h && !code) ? h->log(logName) : nullptr;
        if (!code && !log)
            code = ERROR_FILE_NOT_FOUND_CODE;
        d->m->log(
            QStringLiteral("eventlog-open %1 %2 user=%3 -> %4").arg(server, logName, account).arg(code));
        if (code) {
            setLastError(code);
            return 0;
        }
        const quint64 handle = d->nextHandle++;
        Impl::LogHandle lh;
        lh.host = h;
        lh.log = log;
        lh.generation = log->clearGeneration;
        lh.account = account;
        d->logHandles.insert(handle, lh);
        Impl::delay(h, lock);
        setLastError(0);
        return handle;
    }

    bool close(EventLogHandle handle) override
    {
        QMutexLocker lock(&d->m->mutex);
        if (!d->logHandles.remove(handle)) {
            setLastError(ERROR_INVALID_HANDLE_CODE);
            return false;
        }
        return true;
    }

    // Checks a handle and its host; the handle or null with the error set.
    Impl::LogHandle* use(EventLogHandle handle)
    {
        auto it = d->logHandles.find(handle);
        if (it == d->logHandles.end()) {
            setLastError(ERROR_INVALID_HANDLE_CODE);
            return nullptr;
        }
        if (!it->host->online) {
            setLastError(ERROR_RPC_S_SERVER_UNAVAILABLE_CODE);
            return nullptr;
        }
        return &*it;
    }

    bool numberOfRecords(EventLogHandle handle, quint32& count) override
    {
        QMutexLocker lock(&d->m->mutex);
        Impl::LogHandle* hd = use(handle);
        if (!hd)
            return false;
        const qint64 now = nowSecs();
        count = quint32(hd->log->total(now) - hd->log->oldestSeq(now));
        return true;
    }

    bool oldestRecord(EventLogHandle handle, quint32& number) override
    {
        QMutexLocker lock(&d->m->mutex);
        Impl::LogHandle* hd = use(handle);
        if (!hd)
            return false;
        const SimLog& l = *hd->log;
        number = quint32(l.firstNumber + quint32(l.oldestSeq(nowSecs()) - l.clearedSeq));
        return true;
    }

    bool read(EventLogHandle handle, quint32 flags, quint32 recordNumber, void* buffer, quint32 bufferSize,
              quint32& bytesRead, quint32& minBytesNeeded) override
    {
        bytesRead = 0;
        minBytesNeeded = 0;
        QMutexLocker lock(&d->m->mutex);
        Impl::LogHandle* hd = use(handle);
        if (!hd)
            return false;
        SimHost& h = *hd->host;
        SimLog& l = *hd->log;
        if (h.offlineAfterReads == 0) {
            // The fault fires once: a host brought back afterwards stays online.
            h.offlineAfterReads = -1;
            h.online = false;
            setLastError(ERROR_RPC_S_SERVER_UNAVAILABLE_CODE);
            return false;
        }
        if (h.offlineAfterReads > 0)
            --h.offlineAfterReads;
        if (l.failCount != 0) {
            if (l.failCount > 0)
                --l.failCount;
            setLastError(l.failError);
            return false;
        }
        if (hd->generation != l.clearGeneration) {
            setLastError(ERROR_EVENTLOG_FILE_CHANGED_CODE);
            return false;
        }
        const bool seek = flags & EVENTLOG_SEEK_READ_FLAG;
        const bool seq = flags & EVENTLOG_SEQUENTIAL_READ_FLAG;
        const bool fwd = flags & EVENTLOG_FORWARDS_READ_FLAG;
        const bool bwd = flags & EVENTLOG_BACKWARDS_READ_FLAG;
        if (seek == seq || fwd == bwd || (!buffer && bufferSize)) {
            setLastError(ERROR_INVALID_PARAMETER_CODE);
            return false;
        }
        const qint64 now = nowSecs();
        const quint64 total = l.total(now);
        const quint64 oldest = l.oldestSeq(now);
        const quint64 count = total - oldest;
        qint64 pos;
        if (seek) {
            const quint32 oldestNumber = quint32(l.firstNumber + quint32(oldest - l.clearedSeq));
            const quint32 offset = recordNumber - oldestNumber; // 32-bit, so numbers wrap
            if (offset >= count) {
                // Below the oldest (within half the number space) or past the newest.
                const quint32 below = oldestNumber - recordNumber;
                setLastError(below != 0 && below < 0x80000000u ? ERROR_INVALID_PARAMETER_CODE
                                                               : ERROR_HANDLE_EOF_CODE);
                return false;
            }
            pos = qint64(oldest + offset);
        } else {
            pos = hd->positioned ? hd->cursor : (fwd ? qint64(oldest) : qint64(total) - 1);
            if (pos < qint64(oldest) && fwd)
                pos = qint64(oldest); // records overwritten since the last read
        }
        // Locate the records under the lock; make and pack them outside it, so that readers of
        // several logs run side by side.
        const quint32 fixedPart = quint32(sizeof(EventLogRecordHeader)) + 8;
        const size_t maxRecords = size_t(bufferSize / fixedPart) + 1;
        std::vector<RecordSpot> spots;
        for (qint64 p = pos; p >= qint64(oldest) && p < qint64(total) && spots.size() < maxRecords;
             p += fwd ? 1 : -1)
            spots.push_back(locate(l, quint64(p), now));
        if (spots.empty()) {
            setLastError(ERROR_HANDLE_EOF_CODE);
            return false;
        }
        QByteArray first;
        if (hd->packedSeq == pos)
            first = hd->packed;
        const Model& model = *d->m;
        lock.unlock();

        QByteArray out;
        size_t written = 0;
        for (; written < spots.size(); ++written) {
            const qsizetype before = out.size();
            if (written == 0 && !first.isEmpty())
                out = first;
            else
                encodeEventLogRecord(materialize(model, h, l, spots[written]), out);
            if (quint32(out.size()) > bufferSize) {
                if (before == 0) {
                    minBytesNeeded = quint32(out.size());
                    lock.relock();
                    auto it = d->logHandles.find(handle);
                    if (it != d->logHandles.end()) {
                        it->packedSeq = pos;
                        it->packed = out;
                    }
                    setLastError(ERROR_INSUFFICIENT_BUFFER_CODE);
                    return false;
                }
                out.truncate(before);
                break;
            }
        }
        std::memcpy(buffer, out.constData(), size_t(out.size()));
        bytesRead = quint32(out.size());
        lock.relock();
        auto it = d->logHandles.find(handle);
        if (it != d->logHandles.end()) {
            it->cursor = pos + (fwd ? 1 : -1) * qint64(written);
            it->positioned = true;
            it->packedSeq = -1;
            it->packed.clear();
        }
        Impl::delay(&h, lock);
        setLastError(0);
        return true;
    }

    bool clear(EventLogHandle handle, const QString& backupFileName) override
    {
        QMutexLocker lock(&d->m->mutex);
        Impl::LogHandle* hd = use(handle);
        if (!hd)
            return false;
        SimHost& h = *hd->host;
        SimLog& l = *hd->log;
        quint32 code = 0;
        if (l.clearDenied)
            code = ERROR_ACCESS_DENIED_CODE;
        else if (&h != d->m->localHost)
            code = outcomeCode(d->outcome(h, HostService::EventLog, hd->account));
        if (!code && !backupFileName.isEmpty()) {
            const MappedPath mp = d->mapLocked(backupFileName, &h);
            if (mp.error)
                code = mp.error;
            else if (QFileInfo::exists(mp.localPath))
                code = ERROR_ALREADY_EXISTS_CODE;
            else {
                QFile f(mp.localPath);
                if (!f.open(QIODevice::WriteOnly))
                    code = ERROR_PATH_NOT_FOUND_CODE;
                else {
                    const qint64 now = nowSecs();
                    for (quint64 s = l.oldestSeq(now); s < l.total(now); ++s) {
                        const EventLogRecordData r = recordAt(*d->m, h, l, s, now);
                        QJsonArray strings;
                        for (const QString& x : r.strings)
                            strings.append(x);
                        f.write(QJsonDocument(QJsonObject{{"record", double(r.recordNumber)},
                                                          {"generated", double(r.timeGenerated)},
                                                          {"written", double(r.timeWritten)},
                                                          {"eventId", double(r.eventId)},
                                                          {"type", r.eventType},
                                                          {"category", r.category},
                                                          {"source", r.source},
                                                          {"computer", r.computer},
                                                          {"sid", r.userSid},
                                                          {"strings", strings}})
                                    .toJson(QJsonDocument::Compact) +
                                '\n');
                    }
                }
            }
        }
        d->m->log(QStringLiteral("eventlog-clear %1 %2 -> %3").arg(h.name, l.name).arg(code));
        if (code) {
            setLastError(code);
            return false;
        }
        l.clearedSeq = l.total(nowSecs());
        l.firstNumber = 1;
        ++l.clearGeneration;
        hd->generation = l.clearGeneration;
        hd->positioned = false;
        hd->packedSeq = -1;
        d->m->persist();
        setLastError(0);
        return true;
    }

    bool notifyChange(EventLogHandle handle, std::shared_ptr<ChangeEvent> event) override
    {
        QMutexLocker lock(&d->m->mutex);
        Impl::LogHandle* hd = use(handle);
        if (!hd || !event)
            return false;
        hd->log->watchers.push_back(event);
        return true;
    }
    Impl* d;
};

class SimNewApi : public NewEventLogApi {
public:
    explicit SimNewApi(Impl* d) : d(d) {}
    bool available() override { return d->m->newApi; }
    EvtSessionHandle openSession(const EvtLogin& login) override
    {
        QMutexLocker lock(&d->m->mutex);
        const quint64 h = d->nextHandle++;
        d->sessions.insert(h, login);
        return h;
    }
    void closeSession(EvtSessionHandle s) override
    {
        QMutexLocker lock(&d->m->mutex);
        d->sessions.remove(s);
    }
    // The record, when the session may read it; called with the mutex held.
    std::optional<std::pair<SimHost*, EventLogRecordData>> find(EvtSessionHandle s, const QString& channel,
                                                                quint32 id)
    {
        auto it = d->sessions.find(s);
        if (it == d->sessions.end())
            return std::nullopt;
        SimHost* h = d->hostFor(it->server);
        if (!h || !d->reachable(*h, it->server) || h->major() < 6)
            return std::nullopt;
        if (!d->isLocalName(it->server)) {
            Credentials c{it->user.isEmpty()
                              ? QString()
                              : (it->domain.isEmpty() ? it->user : it->domain + "\\" + it->user),
                          it->password};
            if (d->check(*h, HostService::EventLog, &c))
                return std::nullopt;
        }
        SimLog* l = h->log(channel);
        if (!l)
            return std::nullopt;
        const qint64 now = nowSecs();
        const quint64 oldest = l->oldestSeq(now);
        const quint32 oldestNumber = quint32(l->firstNumber + quint32(oldest - l->clearedSeq));
        const quint32 offset = id - oldestNumber;
        if (offset >= l->total(now) - oldest)
            return std::nullopt;
        return std::make_pair(h, recordAt(*d->m, *h, *l, oldest + offset, now));
    }
    std::optional<QString> queryRecordProvider(EvtSessionHandle s, const QString& channel,
                                               quint32 id) override
    {
        QMutexLocker lock(&d->m->mutex);
        auto r = find(s, channel, id);
        if (!r)
            return std::nullopt;
        return r->second.source;
    }
    std::optional<QString> formatEventMessage(EvtSessionHandle s, const QString& provider,
                                              const QString& channel, quint32 id) override
    {
        QMutexLocker lock(&d->m->mutex);
        auto r = find(s, channel, id);
        if (!r || r->second.source.compare(provider, Qt::CaseInsensitive) != 0)
            return std::nullopt;
        SimHost* h = r->first;
        if (h->missingSources.contains(provider, Qt::CaseInsensitive))
            return std::nullopt;
        const SourceDef* sd = d->m->source(provider);
        if (!sd || sd->messageFile.isEmpty())
            return std::nullopt;
        // The publisher's message file, on the record's own computer.
        const QString path = expandFor(*d->m, h, sd->messageFile.section(QLatin1Char(';'), 0, 0));
        const MappedPath mp = d->mapLocked(path, h);
        if (mp.error)
            return std::nullopt;
        quint32 error = 0;
        const MessageModule table = d->moduleLocked(mp.localPath, &error);
        if (!table)
            return std::nullopt;
        auto text = formatMessage(table.get(), r->second.eventId, r->second.strings);
        if (!text)
            return std::nullopt;
        QString t = *text;
        if (t.endsWith(QLatin1String("\r\n")))
            t.chop(2);
        return t;
    }
    Impl* d;
};

class SimMessageFiles : public MessageFileService {
public:
    explicit SimMessageFiles(Impl* d) : d(d) {}
    MessageModule load(const QString& path) override
    {
        QMutexLocker lock(&d->m->mutex);
        const MappedPath mp = d->mapLocked(path, nullptr);
        if (mp.error) {
            setLastError(mp.error);
            return nullptr;
        }
        quint32 error = 0;
        MessageModule table = d->moduleLocked(mp.localPath, &error);
        setLastError(error);
        return table;
    }
    Impl* d;
};

class SimFiles : public WindowsFileService {
public:
    explicit SimFiles(Impl* d) : d(d) {}
    MappedPath map(const QString& path) override
    {
        QMutexLocker lock(&d->m->mutex);
        MappedPath mp = d->mapLocked(path, nullptr);
        d->m->log(QStringLiteral("file-map %1 -> %2").arg(path).arg(mp.error));
        return mp;
    }
    bool copyFile(const QString& from, const QString& to, bool failIfExists) override
    {
        const MappedPath src = map(from);
        const MappedPath dst = map(to);
        const quint32 code = src.error ? src.error : dst.error;
        if (code) {
            setLastError(code);
            return false;
        }
        if (!QFileInfo(src.localPath).isFile()) {
            setLastError(ERROR_FILE_NOT_FOUND_CODE);
            return false;
        }
        if (QFileInfo::exists(dst.localPath) && failIfExists) {
            setLastError(ERROR_FILE_EXISTS_CODE);
            return false;
        }
        // Copy to a temporary name and rename, so that a reader never sees half a file.
        const QString tmp =
            dst.localPath + QStringLiteral(".part-%1").arg(quintptr(QThread::currentThreadId()), 0, 16);
        QFile::remove(tmp);
        if (!QFile::copy(src.localPath, tmp)) {
            setLastError(ERROR_PATH_NOT_FOUND_CODE);
            return false;
        }
        QFile::remove(dst.localPath);
        if (!QFile::rename(tmp, dst.localPath)) {
            QFile::remove(tmp);
            setLastError(ERROR_ACCESS_DENIED_CODE);
            return false;
        }
        setLastError(0);
        return true;
    }
    bool fileExists(const QString& path) override
    {
        const MappedPath mp = map(path);
        return !mp.error && QFileInfo(mp.localPath).isFile();
    }
    bool deleteFile(const QString& path) override
    {
        const MappedPath mp = map(path);
        if (mp.error) {
            setLastError(mp.error);
            return false;
        }
        if (!QFile::remove(mp.localPath)) {
            setLastError(ERROR_FILE_NOT_FOUND_CODE);
            return false;
        }
        return true;
    }
    Impl* d;
};

class SimNetApi : public NetApiService {
public:
    explicit SimNetApi(Impl* d) : d(d) {}
    static quint32 typeBits(const SimHost& h)
    {
        quint32 t = SV_TYPE_SERVER_NT_BIT;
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
        if (!d->m->joined && domain.isEmpty())
            return NERR_SERVER_NOT_STARTED_CODE;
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

class SimScheduler : public TaskSchedulerService {
public:
    explicit SimScheduler(Impl* d) : d(d) {}
    quint32 newWorkItem(const QString& name, ScheduledJob& job) override
    {
        if (quint32 f = d->schedulerFault("NewWorkItem"))
            return f;
        if (name.isEmpty() || name.contains(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|]"))))
            return E_INVALIDARG_CODE;
        if (QFileInfo::exists(d->jobFile(name)))
            return hresultFromWin32(ERROR_FILE_EXISTS_CODE);
        job = ScheduledJob{};
        job.name = name;
        return 0;
    }
    quint32 createTrigger(ScheduledJob& job, int& index) override
    {
        if (quint32 f = d->schedulerFault("CreateTrigger"))
            return f;
        JobTrigger t;
        t.beginDate = nowUtc().toLocalTime().date();
        job.triggers.append(t);
        index = int(job.triggers.size()) - 1;
        return 0;
    }
    quint32 setTrigger(ScheduledJob& job, int index, const JobTrigger& trigger) override
    {
        if (quint32 f = d->schedulerFault("SetTrigger"))
            return f;
        if (index < 0 || index >= job.triggers.size() || trigger.startHour < 0 || trigger.startHour > 23 ||
            trigger.startMinute < 0 || trigger.startMinute > 59 || !trigger.beginDate.isValid())
            return E_INVALIDARG_CODE;
        job.triggers[index] = trigger;
        return 0;
    }
    quint32 setAccountInformation(ScheduledJob& job, const QString& account, const QString& password) override
    {
        if (quint32 f = d->schedulerFault("SetAccountInformation"))
            return f;
        job.account = account;
        job.passwordHash = password.isEmpty() ? QString() : hashJobPassword(password);
        return 0;
    }
    quint32 save(const ScheduledJob& job) override
    {
        if (quint32 f = d->schedulerFault("Save"))
            return f;
        QJsonArray triggers;
        for (const JobTrigger& t : job.triggers)
            triggers.append(
                QJsonObject{{"type", t.type},
                            {"beginDate", t.beginDate.toString(Qt::ISODate)},
                            {"endDate", t.endDate.isValid() ? t.endDate.toString(Qt::ISODate) : QString()},
                            {"startHour", t.startHour},
                            {"startMinute", t.startMinute},
                            {"minutesDuration", double(t.minutesDuration)},
                            {"minutesInterval", double(t.minutesInterval)},
                            {"flags", double(t.flags)},
                            {"daysInterval", t.daysInterval},
                            {"weeksInterval", t.weeksInterval},
                            {"daysOfTheWeek", t.daysOfTheWeek},
                            {"randomMinutesInterval", t.randomMinutesInterval}});
        const QJsonObject o{{"application", job.application},
                            {"parameters", job.parameters},
                            {"workingDirectory", job.workingDirectory},
                            {"flags", double(job.flags)},
                            {"account", job.account},
                            {"passwordHash", job.passwordHash},
                            {"triggers", triggers}};
        QSaveFile f(d->jobFile(job.name));
        if (!f.open(QIODevice::WriteOnly))
            return hresultFromWin32(ERROR_ACCESS_DENIED_CODE);
        f.write(QJsonDocument(o).toJson());
        return f.commit() ? 0 : hresultFromWin32(ERROR_ACCESS_DENIED_CODE);
    }
    quint32 load(const QString& name, ScheduledJob& job) override
    {
        QFile f(d->jobFile(name));
        if (!f.open(QIODevice::ReadOnly))
            return hresultFromWin32(ERROR_FILE_NOT_FOUND_CODE);
        const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
        job = ScheduledJob{};
        job.name = name;
        job.application = o.value("application").toString();
        job.parameters = o.value("parameters").toString();
        job.workingDirectory = o.value("workingDirectory").toString();
        job.flags = quint32(o.value("flags").toDouble());
        job.account = o.value("account").toString();
        job.passwordHash = o.value("passwordHash").toString();
        for (const auto& tv : o.value("triggers").toArray()) {
            const QJsonObject t = tv.toObject();
            JobTrigger jt;
            jt.type = t.value("type").toInt();
            jt.beginDate = QDate::fromString(t.value("beginDate").toString(), Qt::ISODate);
            jt.endDate = QDate::fromString(t.value("endDate").toString(), Qt::ISODate);
            jt.startHour = t.value("startHour").toInt();
            jt.startMinute = t.value("startMinute").toInt();
            jt.minutesDuration = quint32(t.value("minutesDuration").toDouble());
            jt.minutesInterval = quint32(t.value("minutesInterval").toDouble());
            jt.flags = quint32(t.value("flags").toDouble());
            jt.daysInterval = quint16(t.value("daysInterval").toInt());
            jt.weeksInterval = quint16(t.value("weeksInterval").toInt());
            jt.daysOfTheWeek = quint16(t.value("daysOfTheWeek").toInt());
            jt.randomMinutesInterval = quint16(t.value("randomMinutesInterval").toInt());
            job.triggers.append(jt);
        }
        return 0;
    }
    quint32 remove(const QString& name) override
    {
        return QFile::remove(d->jobFile(name)) ? 0 : hresultFromWin32(ERROR_FILE_NOT_FOUND_CODE);
    }
    QStringList enumerate() override
    {
        QStringList names;
        for (const QString& f :
             QDir(d->tasksFolder()).entryList({QStringLiteral("*.job")}, QDir::Files, QDir::Name))
            names.append(f.chopped(4));
        return names;
    }
    bool checkPassword(const ScheduledJob& job, const QString& password) override
    {
        const QStringList parts = job.passwordHash.split(QLatin1Char(':'));
        if (parts.size() != 3 || parts[0] != QLatin1String("sha256"))
            return password.isEmpty() && job.passwordHash.isEmpty();
        const QByteArray h = QCryptographicHash::hash(
            QByteArray::fromHex(parts[1].toLatin1()) + password.toUtf8(), QCryptographicHash::Sha256);
        return QString::fromLatin1(h.toHex()) == parts[2];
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

template <class T> void own(Impl& d, T*& slot, T* obj)
{
    slot = obj;
    d.owned.emplace_back(obj, [](void* p) { delete static_cast<T*>(p); });
}

} // namespace

// ------------------------------------------------------------------------------------------------

SimulatedNetwork::SimulatedNetwork() : d(std::make_unique<Impl>())
{
    Impl& i = *d;
    own<HostResolver>(i, i.services.resolver, new SimResolver(&i));
    own<IcmpEcho>(i, i.services.icmp, new SimIcmp(&i));
    own<PortProbe>(i, i.services.ports, new SimPorts(&i));
    own<LocalComputer>(i, i.services.local, new SimLocal(&i));
    own<ShareConnectionService>(i, i.services.shares, new SimShares(&i));
    own<RegistryService>(i, i.services.registry, new SimRegistry(&i));
    own<WmiService>(i, i.services.wmi, new SimWmi(&i));
    own<EventLogService>(i, i.services.eventLog, new SimEventLog(&i));
    own<NewEventLogApi>(i, i.services.newEventLog, new SimNewApi(&i));
    own<MessageFileService>(i, i.services.messageFiles, new SimMessageFiles(&i));
    own<WindowsFileService>(i, i.services.files, new SimFiles(&i));
    own<NetApiService>(i, i.services.netApi, new SimNetApi(&i));
    own<TaskSchedulerService>(i, i.services.scheduler, new SimScheduler(&i));
    own<ComputerPicker>(i, i.services.picker, new SimPicker(&i));
    own<DirectoryMap>(i, i.services.directory, new SimDirectory(&i));
}

SimulatedNetwork::~SimulatedNetwork()
{
    // Services go first; the owned list must not outlive what it points into.
    d->owned.clear();
}

std::shared_ptr<SimulatedNetwork> SimulatedNetwork::fromJson(const QByteArray& json, const QString& baseDir,
                                                             const QString& stateDir, QString* error)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (!doc.isObject()) {
        if (error)
            *error = pe.error != QJsonParseError::NoError
                         ? pe.errorString() + QStringLiteral(" at offset %1").arg(pe.offset)
                         : QStringLiteral("the description is not a JSON object");
        return nullptr;
    }
    std::shared_ptr<SimulatedNetwork> net(new SimulatedNetwork);
    Model& m = *net->d->m;
    m.baseDir = baseDir.isEmpty() ? QDir::currentPath() : baseDir;
    if (stateDir.isEmpty()) {
        m.tempState = std::make_unique<QTemporaryDir>();
        m.stateDir = m.tempState->path();
    } else {
        m.stateDir = stateDir;
        QDir().mkpath(stateDir);
    }
    m.anchor = readAnchor(m.stateDir);
    if (!m.anchor)
        m.anchor = nowSecs();
    QString why;
    if (!loadModel(m, doc.object(), &why)) {
        if (error)
            *error = why;
        return nullptr;
    }
    net->d->loadState();
    if (!stateDir.isEmpty()) {
        QMutexLocker lock(&m.mutex);
        m.persist();
    }
    return net;
}

std::shared_ptr<SimulatedNetwork> SimulatedNetwork::fromFile(const QString& path, QString* error,
                                                             const QString& stateDir)
{
    QString file = path;
    if (QFileInfo(path).isDir())
        file = QDir(path).filePath(QStringLiteral("network.json"));
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1").arg(file);
        return nullptr;
    }
    const QFileInfo fi(file);
    auto net = fromJson(f.readAll(), fi.absolutePath(),
                        stateDir.isEmpty() ? fi.absoluteFilePath() + ".state" : stateDir, error);
    if (net)
        net->d->m->descriptionPath = fi.absoluteFilePath();
    return net;
}

std::shared_ptr<SimulatedNetwork> SimulatedNetwork::empty()
{
    return fromJson("{}", QString(), QString(), nullptr);
}

const Services& SimulatedNetwork::services() const
{
    return d->services;
}

QString SimulatedNetwork::descriptionPath() const
{
    return d->m->descriptionPath;
}

QString SimulatedNetwork::stateFolder() const
{
    return d->m->stateDir;
}

QStringList SimulatedNetwork::hostNames() const
{
    QMutexLocker lock(&d->m->mutex);
    QStringList out;
    for (const auto& h : d->m->hosts)
        out.append(h->name);
    return out;
}

bool SimulatedNetwork::isSimulated(const QString& name) const
{
    QMutexLocker lock(&d->m->mutex);
    return d->hostFor(name) != nullptr;
}

HostSummary SimulatedNetwork::hostSummary(const QString& name) const
{
    QMutexLocker lock(&d->m->mutex);
    HostSummary s;
    SimHost* h = d->hostFor(name);
    if (!h)
        return s;
    s.name = h->name;
    s.fqdn = h->fqdn;
    s.address = h->addresses.value(0);
    s.domain = h->domain;
    s.online = h->online && h->pingStatus == 0 && h->resolvable;
    s.osCaption = h->osCaption.trimmed();
    s.version = h->version;
    s.productType = h->productType;
    for (const auto& l : h->logs)
        s.logs.append(l->name);
    if (s.online) {
        const bool reg = d->outcome(*h, HostService::Registry, d->m->currentUser) == AccessOutcome::Allowed;
        const bool wmi = d->outcome(*h, HostService::Wmi, d->m->currentUser) == AccessOutcome::Allowed;
        s.statusCode = reg && wmi ? 5 : reg ? 4 : wmi ? 3 : 2;
    }
    return s;
}

QList<LogSummary> SimulatedNetwork::logSummaries(const QString& host) const
{
    QMutexLocker lock(&d->m->mutex);
    QList<LogSummary> out;
    SimHost* h = d->hostFor(host);
    if (!h)
        return out;
    const qint64 now = nowSecs();
    for (const auto& l : h->logs) {
        const quint64 oldest = l->oldestSeq(now);
        out.append({l->name, quint32(l->total(now) - oldest),
                    quint32(l->firstNumber + quint32(oldest - l->clearedSeq)), l->capacity});
    }
    return out;
}

QList<EventLogRecordData> SimulatedNetwork::newestRecords(const QString& host, const QString& log,
                                                          int max) const
{
    QMutexLocker lock(&d->m->mutex);
    QList<EventLogRecordData> out;
    SimHost* h = d->hostFor(host);
    SimLog* l = h ? h->log(log) : nullptr;
    if (!l)
        return out;
    const qint64 now = nowSecs();
    const quint64 oldest = l->oldestSeq(now);
    for (quint64 s = l->total(now); s > oldest && out.size() < max; --s)
        out.append(recordAt(*d->m, *h, *l, s - 1, now));
    return out;
}

void SimulatedNetwork::setOnline(const QString& host, bool online)
{
    QMutexLocker lock(&d->m->mutex);
    if (SimHost* h = d->hostFor(host))
        h->online = online;
}

void SimulatedNetwork::setOfflineAfterReads(const QString& host, int reads)
{
    QMutexLocker lock(&d->m->mutex);
    if (SimHost* h = d->hostFor(host))
        h->offlineAfterReads = reads;
}

void SimulatedNetwork::failReads(const QString& host, const QString& log, quint32 error, int count)
{
    QMutexLocker lock(&d->m->mutex);
    SimHost* h = d->hostFor(host);
    if (SimLog* l = h ? h->log(log) : nullptr) {
        l->failError = error;
        l->failCount = error ? count : 0;
    }
}

void SimulatedNetwork::setLatency(const QString& host, int ms)
{
    QMutexLocker lock(&d->m->mutex);
    if (SimHost* h = d->hostFor(host))
        h->callLatencyMs = ms;
}

void SimulatedNetwork::setServiceAccess(const QString& host, HostService service, AccessOutcome outcome)
{
    QMutexLocker lock(&d->m->mutex);
    if (SimHost* h = d->hostFor(host))
        h->accessOverride.insert(int(service), outcome);
}

void SimulatedNetwork::resetServiceAccess(const QString& host, HostService service)
{
    QMutexLocker lock(&d->m->mutex);
    if (SimHost* h = d->hostFor(host))
        h->accessOverride.remove(int(service));
}

void SimulatedNetwork::failWmiClass(const QString& host, const QString& wmiClass, const QString& errorText)
{
    QMutexLocker lock(&d->m->mutex);
    if (SimHost* h = d->hostFor(host)) {
        if (errorText.isEmpty())
            h->wmiFailures.remove(wmiClass.toLower());
        else
            h->wmiFailures.insert(wmiClass.toLower(), errorText);
    }
}

bool SimulatedNetwork::clearLog(const QString& host, const QString& log)
{
    QMutexLocker lock(&d->m->mutex);
    SimLog* l = d->logFor(host, log);
    if (!l)
        return false;
    l->clearedSeq = l->total(nowSecs());
    l->firstNumber = 1;
    ++l->clearGeneration;
    d->m->persist();
    return true;
}

namespace {

// Ends the generated segment at the end of a log (if any) where it stands now, so that records
// written later come after it without changing the records it holds; gives its growth rate.
double closeGeneratedTail(SimLog& l, qint64 now)
{
    if (l.segments.empty() || !l.segments.back().generated)
        return 0;
    Segment& last = l.segments.back();
    const quint64 n = last.size(now);
    last.closedAt = n;
    // The generator stream goes on after the records the clock has written.
    l.streamNext = qMax(l.streamNext, last.streamStart + n);
    return last.ratePerHour;
}

} // namespace

bool SimulatedNetwork::appendRecords(const QString& host, const QString& log, quint64 n)
{
    QMutexLocker lock(&d->m->mutex);
    SimLog* l = d->logFor(host, log);
    if (!l)
        return false;
    const qint64 now = nowSecs();
    Segment s;
    s.generated = true;
    // A log that grows with the clock keeps growing after the new records.
    s.ratePerHour = closeGeneratedTail(*l, now);
    s.streamStart = l->streamNext;
    s.fixedCount = n;
    s.spanStart = now - qint64(n);
    s.spanEnd = now;
    l->segments.push_back(s);
    l->streamNext += n;
    d->notify(*l);
    return true;
}

bool SimulatedNetwork::appendRecord(const QString& host, const QString& log, const EventLogRecordData& rec)
{
    QMutexLocker lock(&d->m->mutex);
    SimHost* h = d->hostFor(host);
    SimLog* l = h ? h->log(log) : nullptr;
    if (!l)
        return false;
    const qint64 now = nowSecs();
    const double rate = closeGeneratedTail(*l, now);
    if (l->segments.empty() || l->segments.back().generated)
        l->segments.push_back(Segment{});
    EventLogRecordData r = rec;
    if (!r.timeWritten)
        r.timeWritten = quint32(now);
    if (!r.timeGenerated)
        r.timeGenerated = r.timeWritten;
    if (r.computer.isEmpty())
        r.computer = h->name;
    l->segments.back().records.push_back(r);
    if (rate > 0) {
        Segment s;
        s.generated = true;
        s.streamStart = l->streamNext;
        s.ratePerHour = rate;
        s.spanStart = s.spanEnd = now;
        l->segments.push_back(s);
    }
    d->notify(*l);
    return true;
}

bool SimulatedNetwork::setCapacity(const QString& host, const QString& log, quint32 capacity)
{
    QMutexLocker lock(&d->m->mutex);
    SimLog* l = d->logFor(host, log);
    if (!l)
        return false;
    l->capacity = capacity;
    return true;
}

bool SimulatedNetwork::setNextRecordNumber(const QString& host, const QString& log, quint32 number)
{
    QMutexLocker lock(&d->m->mutex);
    SimLog* l = d->logFor(host, log);
    if (!l)
        return false;
    l->firstNumber = number - quint32(l->total(nowSecs()) - l->clearedSeq);
    return true;
}

void SimulatedNetwork::failSchedulerStep(const QString& step, quint32 hresult)
{
    QMutexLocker lock(&d->m->mutex);
    if (hresult)
        d->m->schedulerFaults.insert(step, hresult);
    else
        d->m->schedulerFaults.remove(step);
}

QStringList SimulatedNetwork::journal() const
{
    QMutexLocker lock(&d->m->mutex);
    return d->m->journal;
}

void SimulatedNetwork::clearJournal()
{
    QMutexLocker lock(&d->m->mutex);
    d->m->journal.clear();
}

} // namespace svl::platform
