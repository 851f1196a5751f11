#pragma once
// What the simulated network's services share: the inner state behind SimulatedNetwork and the
// rules every service applies (accounts, access per service, reachability, Windows paths).
// Used by the Sim*.cpp files only; one file per service.
//
// Locking. Three kinds of lock, always taken in this order and held only for a few lines:
//   1. Model::mutex, the network-wide lock: share connections, the call journal, the scheduler's
//      faults, the newer API's sessions and the state folder;
//   2. SimHost::mutex, one per computer: what changes at run time on that computer (access
//      overrides, failing WMI classes, the faults of its reads) and the state of its logs and
//      open log handles;
//   3. Impl::handlesMutex and Impl::moduleMutex: the table of open log handles and the parsed
//      message files.
// Nothing sleeps under a lock: a host's latency is waited for after every lock is released, so
// callers of different computers (or of one computer) run side by side.

#include "RealNetwork.h"
#include "SimModel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QThread>
#include <mutex>
#include <shared_mutex>

namespace svl::platform::sim {

inline qint64 nowSecs()
{
    return nowUtc().toSecsSinceEpoch();
}

struct UserName {
    QString domain;
    QString name;
};

inline UserName splitUser(QString user, const QString& hostName)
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

inline bool sameDomain(const QString& a, const QString& b)
{
    return a.section(QLatin1Char('.'), 0, 0)
               .compare(b.section(QLatin1Char('.'), 0, 0), Qt::CaseInsensitive) == 0;
}

inline bool passwordMatches(const QString& stored, const QString& password)
{
    if (stored.startsWith(QLatin1String("sha256:"))) {
        const QByteArray h = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex();
        return QString::fromLatin1(h).compare(stored.mid(7), Qt::CaseInsensitive) == 0;
    }
    return stored == password;
}

inline quint32 outcomeCode(AccessOutcome o)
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

inline QString hashJobPassword(const QString& password)
{
    QByteArray salt(16, Qt::Uninitialized);
    for (auto& c : salt)
        c = char(QRandomGenerator::system()->bounded(256));
    const QByteArray h = QCryptographicHash::hash(salt + password.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("sha256:%1:%2")
        .arg(QString::fromLatin1(salt.toHex()), QString::fromLatin1(h.toHex()));
}

} // namespace svl::platform::sim

namespace svl::platform {

using namespace sim;

struct SimulatedNetwork::Impl {
    std::shared_ptr<Model> m = std::make_shared<Model>();
    Services services;
    RealResolver realResolver;
    RealIcmp realIcmp;
    RealPortProbe realPorts;

    // An open event-log handle; its fields after `log` are guarded by the host's lock.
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
    std::shared_mutex handlesMutex; // shared for a look-up, exclusive to open or close
    QHash<quint64, std::shared_ptr<LogHandle>> logHandles;
    std::atomic<quint64> nextHandle{0x100};
    QHash<quint64, EvtLogin> sessions; // under the model's lock
    std::mutex moduleMutex;
    QHash<QString, std::pair<QDateTime, MessageModule>> moduleCache;

    std::shared_ptr<LogHandle> handle(quint64 h)
    {
        std::shared_lock lock(handlesMutex);
        return logHandles.value(h);
    }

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
        {
            std::lock_guard lock(h.mutex);
            auto ov = h.accessOverride.find(int(svc));
            if (ov != h.accessOverride.end())
                return *ov;
        }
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
        lock.unlock();
        delay(h);
    }
    // Waits for a host's call latency; the caller holds no lock.
    static void delay(const SimHost* h)
    {
        const int ms = h ? h->callLatencyMs.load() : 0;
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

    // Signals the watchers of a log; called with its host's lock held.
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

    // The message table of a mapped local file, parsed once while the file is unchanged.
    // nullptr with the Windows error when it cannot be had.
    MessageModule moduleLocked(const QString& localPath, quint32* error)
    {
        std::lock_guard lock(moduleMutex);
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

namespace sim {
using Impl = SimulatedNetwork::Impl;
qint64 readAnchor(const QString& stateDir);

// One object per service, owned by the network.
HostResolver* newSimResolver(Impl* d);
IcmpEcho* newSimIcmp(Impl* d);
PortProbe* newSimPorts(Impl* d);
LocalComputer* newSimLocal(Impl* d);
ComputerPicker* newSimPicker(Impl* d);
DirectoryMap* newSimDirectory(Impl* d);
ShareConnectionService* newSimShares(Impl* d);
RegistryService* newSimRegistry(Impl* d);
WmiService* newSimWmi(Impl* d);
EventLogService* newSimEventLog(Impl* d);
NewEventLogApi* newSimNewApi(Impl* d);
MessageFileService* newSimMessageFiles(Impl* d);
WindowsFileService* newSimFiles(Impl* d);
NetApiService* newSimNetApi(Impl* d);
TaskSchedulerService* newSimScheduler(Impl* d);
} // namespace sim

} // namespace svl::platform
