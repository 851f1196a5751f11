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
//   3. Impl::HandleShard::mutex and Impl::moduleMutex: the tables of open log handles and the parsed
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
#include <array>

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
    // The open log handles, in shards of their own lock, so that readers of different handles
    // do not meet on one lock (or one cache line) at every call.
    struct alignas(64) HandleShard {
        std::mutex mutex;
        QHash<quint64, std::shared_ptr<LogHandle>> handles;
    };
    static constexpr size_t kHandleShards = 16;
    std::array<HandleShard, kHandleShards> handleShards;
    HandleShard& shardOf(quint64 h) { return handleShards[h % kHandleShards]; }
    std::atomic<quint64> nextHandle{0x100};
    QHash<quint64, EvtLogin> sessions; // under the model's lock
    std::mutex moduleMutex;
    QHash<QString, std::pair<QDateTime, MessageModule>> moduleCache;

    std::shared_ptr<LogHandle> handle(quint64 h)
    {
        HandleShard& shard = shardOf(h);
        std::lock_guard lock(shard.mutex);
        return shard.handles.value(h);
    }

    // Services, one small object each.
    std::vector<std::unique_ptr<void, void (*)(void*)>> owned;

    // --- accounts ----------------------------------------------------------------------------
    std::optional<QString> authenticate(const SimHost& h, const Credentials& c) const;

    // What a service of a host answers an account; takes the host's lock, so never call it with
    // that lock held.
    AccessOutcome outcome(const SimHost& h, HostService svc, const QString& account) const;

    // The account that a call without credentials runs under: that of a connection to the host,
    // else the current user.
    QString sessionAccount(const SimHost& h) const;

    // Access check of a call: 0, 5 or 1326. Called with the model's lock held (it reads the
    // share connections).
    quint32 check(const SimHost& h, HostService svc, const Credentials* c,
                  QString* accountOut = nullptr) const;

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
        if (ms > 0) {
            ++h->callsInLatency;
            QThread::msleep(ulong(ms));
            --h->callsInLatency;
        }
    }

    bool isLocalName(const QString& computer) const
    {
        QString n = computer.trimmed();
        while (n.startsWith(QLatin1Char('\\')))
            n.remove(0, 1);
        return n.isEmpty() || n == QLatin1String(".") || n.compare(m->localName, Qt::CaseInsensitive) == 0 ||
               IsLoopbackName(n);
    }

    // Whether a host answers a call made to it under that name: it is online, and the name
    // resolves (an address needs no name server; the local computer always answers itself).
    bool reachable(const SimHost& h, const QString& computer) const;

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
    static MappedPath walk(const QString& root, const QStringList& parts);

    // The message table of a mapped local file, parsed once while the file is unchanged.
    // nullptr with the Windows error when it cannot be had.
    MessageModule moduleLocked(const QString& localPath, quint32* error);

    // The local file behind a Windows path (a drive of driveHost or the local computer, a share
    // of a host, the scheduler's job folder); called with the model's lock held.
    MappedPath mapLocked(const QString& path, const SimHost* driveHost);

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
        QMutexLocker lock(&m->mutex);
        return m->schedulerFaults.value(QLatin1String(step), 0);
    }

    // --- state folder ------------------------------------------------------------------------
    void loadState();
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
