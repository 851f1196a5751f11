/*
 * Builds a simulated network from a JSON description, hands out the platform services that work on
 * it, and lets a caller inspect it and change or break it while it runs. fromFile settles the
 * paths and calls fromJson, which chooses the state folder and the anchor, loads the description
 * and then the saved state. Cleared logs and permanent connections go back to state.json through
 * persist. A host's mutex guards its log changes and overrides, the network's mutex model-wide
 * data such as the journal; code that needs both takes the network's first. A log is a list of
 * segments, generated or explicit, addressed by sequence number.
 */
#include "SimulatedNetwork.h"

#include "SimInternal.h"

#include "WholeFile.h"

#include <cmath>

namespace svl::platform {

using namespace sim;

// Zero stands for "no anchor" and makes fromJson start from the current time. A missing or
// non-numeric entry also reads as 0. The final test lets through whole numbers from 1 to
// kMaxUInt32: 1700000000 is kept, while 1.5 and -3 become 0.
qint64 sim::readAnchor(const QString& stateDir)
{
    QFile f(stateDir + QStringLiteral("/state.json"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // Written by an earlier run; a value no run writes (an edited file) is taken as none.
    const double anchor = QJsonDocument::fromJson(f.readAll()).object().value("anchor").toDouble();
    return anchor >= 1 && anchor <= kMaxUInt32 && std::floor(anchor) == anchor ? qint64(anchor) : 0;
}

// Locks every host's mutex in turn, so a caller that holds one must release it first, as clearKept
// does: one thread cannot lock a std::mutex twice.
bool Model::persist()
{
    // Called with the mutex held. Only what the program changed is kept: cleared logs and
    // permanent connections (never a password); the anchor keeps generated logs stable.
    QJsonObject logs;
    for (const auto& h : hosts) {
        std::lock_guard hostLock(h->mutex);
        // A generation of 0 means the log was not cleared, so it is left out. The key joins host
        // and log, as in "SRV1|System". JSON numbers are doubles, which hold these counters
        // exactly up to 2^53.
        for (const auto& l : h->logs)
            if (l->clearGeneration)
                logs.insert(h->name + "|" + l->name, QJsonObject{{"clearedSeq", double(l->clearedSeq)},
                                                                 {"firstNumber", double(l->firstNumber)},
                                                                 {"clears", double(l->clearGeneration)}});
    }
    QJsonArray conns;
    for (const auto& c : connections)
        if (!c.temporary)
            conns.append(QJsonObject{{"remote", c.remoteName},
                                     {"server", c.server},
                                     {"share", c.share},
                                     {"user", c.user},
                                     {"opened", c.openedUtc.toString(Qt::ISODate)}});
    // Whole or not at all: a cut file would read as no state, and the next run would see every
    // cleared log full again and every permanent connection gone.
    if (!QDir().mkpath(stateDir))
        return false;
    return WriteWholeFile(
        stateDir + QStringLiteral("/state.json"),
        QJsonDocument(QJsonObject{{"anchor", double(anchor)}, {"logs", logs}, {"connections", conns}})
            .toJson());
}

// The caller holds both the network mutex and the host lock, and has the host lock again on
// return. A clear moves a mark and deletes no records: after 500 records clearedSeq becomes 500,
// and the next record, at sequence 500, gets number 1. If the state cannot be written, the three
// fields are put back and the result is false.
bool Model::clearKept(SimLog& l, std::unique_lock<std::mutex>& hostLock)
{
    const quint64 clearedSeq = l.clearedSeq;
    const quint32 firstNumber = l.firstNumber;
    l.clearedSeq = l.total(nowSecs());
    l.firstNumber = 1;
    ++l.clearGeneration;
    hostLock.unlock(); // the state is written under each host's lock in turn
    const bool kept = persist();
    hostLock.lock();
    if (!kept) {
        l.clearedSeq = clearedSeq;
        l.firstNumber = firstNumber;
        --l.clearGeneration;
    }
    return kept;
}

namespace {

// The state folders made for networks without one of their own. A network removes its folder
// when it goes; one kept to the end of the process (by a worker left running at shutdown) has it
// removed here when the process ends, so that no run leaves a temporary folder behind.
class TemporaryStateFolders {
public:
    // A function-local static is built once on first use, even when several threads arrive
    // together, and is destroyed at normal process exit, which is when the folders are removed.
    static TemporaryStateFolders& instance()
    {
        static TemporaryStateFolders folders;
        return folders;
    }
    void add(const QString& path)
    {
        QMutexLocker lock(&m_mutex);
        m_paths.append(path);
    }
    ~TemporaryStateFolders()
    {
        for (const QString& p : std::as_const(m_paths))
            QDir(p).removeRecursively();
    }

private:
    QMutex m_mutex;
    QStringList m_paths;
};

// The slot gets a plain pointer, while d.owned takes the ownership. Callers name T explicitly, so
// the object is converted to its interface type before it becomes void*, and the deleter casts
// back to exactly that type.
template <class T> void own(Impl& d, T*& slot, T* obj)
{
    slot = obj;
    d.owned.emplace_back(obj, [](void* p) { delete static_cast<T*>(p); });
}

} // namespace

// ------------------------------------------------------------------------------------------------

SimulatedNetwork::SimulatedNetwork() : d(std::make_unique<Impl>())
{
    // The services receive the address of the Impl, which stays the same for the network's whole
    // life because it sits on the heap behind d.
    Impl& i = *d;
    own<HostResolver>(i, i.services.resolver, newSimResolver(&i));
    own<IcmpEcho>(i, i.services.icmp, newSimIcmp(&i));
    own<PortProbe>(i, i.services.ports, newSimPorts(&i));
    own<LocalComputer>(i, i.services.local, newSimLocal(&i));
    own<ShareConnectionService>(i, i.services.shares, newSimShares(&i));
    own<RegistryService>(i, i.services.registry, newSimRegistry(&i));
    own<WmiService>(i, i.services.wmi, newSimWmi(&i));
    own<EventLogService>(i, i.services.eventLog, newSimEventLog(&i));
    own<NewEventLogApi>(i, i.services.newEventLog, newSimNewApi(&i));
    own<MessageFileService>(i, i.services.messageFiles, newSimMessageFiles(&i));
    own<WindowsFileService>(i, i.services.files, newSimFiles(&i));
    own<NetApiService>(i, i.services.netApi, newSimNetApi(&i));
    own<TaskSchedulerService>(i, i.services.scheduler, newSimScheduler(&i));
    own<ComputerPicker>(i, i.services.picker, newSimPicker(&i));
    own<DirectoryMap>(i, i.services.directory, newSimDirectory(&i));
}

SimulatedNetwork::~SimulatedNetwork()
{
    // Services go first; the owned list must not outlive what it points into.
    d->owned.clear();
}

// A text that is no JSON object, or a description that loadModel refuses, gives nullptr, so no
// half-loaded network gets out. The reason is written if error is not null.
std::shared_ptr<SimulatedNetwork> SimulatedNetwork::fromJson(const QByteArray& json, const QString& baseDir,
                                                             const QString& stateDir, QString* error)
{
    QJsonParseError pe;
    const QJsonDocument doc = parseJson(json, &pe);
    if (!doc.isObject()) {
        if (error)
            *error = pe.error != QJsonParseError::NoError
                         ? pe.errorString() + QStringLiteral(" at offset %1").arg(pe.offset)
                         : QStringLiteral("the description is not a JSON object");
        return nullptr;
    }
    // The constructor is private, so std::make_shared could not call it.
    std::shared_ptr<SimulatedNetwork> net(new SimulatedNetwork);
    Model& m = *net->d->m;
    m.baseDir = baseDir.isEmpty() ? QDir::currentPath() : baseDir;
    if (stateDir.isEmpty()) {
        m.tempState = std::make_unique<QTemporaryDir>();
        m.stateDir = m.tempState->path();
        TemporaryStateFolders::instance().add(m.stateDir);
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
    // Saving at once puts a newly chosen anchor on disk, so that the next run with this folder
    // starts from the same one even if nothing else changes. A temporary folder has no next run to
    // serve. persist expects the mutex to be held.
    if (!stateDir.isEmpty()) {
        QMutexLocker lock(&m.mutex);
        m.persist();
    }
    return net;
}

// A folder "/nets/lab" is read as "/nets/lab/network.json", with "/nets/lab" as the base for
// relative paths and "/nets/lab/network.json.state" for the state. The folder passed on is
// therefore never empty, and networks made here do not use a temporary one.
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
    // No state folder is named, so fromJson gives this network a temporary one.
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

// An unknown name gives a default summary: empty name, not online, status code 1.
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
    // An offline host keeps the default code 1. Otherwise the registry and WMI are tried as the
    // current user: both allowed gives 5, registry alone 4, WMI alone 3, neither 2.
    if (s.online) {
        const bool reg = d->outcome(*h, HostService::Registry, d->m->currentUser) == AccessOutcome::Allowed;
        const bool wmi = d->outcome(*h, HostService::Wmi, d->m->currentUser) == AccessOutcome::Allowed;
        s.statusCode = reg && wmi ? 5 : reg ? 4 : wmi ? 3 : 2;
    }
    return s;
}

QList<LogSummary> SimulatedNetwork::logSummaries(const QString& host) const
{
    QList<LogSummary> out;
    SimHost* h = d->hostFor(host);
    if (!h)
        return out;
    std::lock_guard lock(h->mutex);
    const qint64 now = nowSecs();
    // Numbers count from the last clear, while sequences count from the log's start. With
    // clearedSeq 100, firstNumber 1, oldest 150 and a total of 200, the log shows 50 records and
    // its oldest number is 1 + (150 - 100) = 51.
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
    QList<EventLogRecordData> out;
    SimHost* h = d->hostFor(host);
    SimLog* l = h ? h->log(log) : nullptr;
    if (!l)
        return out;
    std::lock_guard lock(h->mutex);
    const qint64 now = nowSecs();
    const quint64 oldest = l->oldestSeq(now);
    // s is one past the record it fetches. With total 10 and oldest 7 it runs 10, 9, 8 and returns
    // sequences 9, 8, 7. This way the unsigned s - 1 cannot drop below zero, even when oldest is
    // 0. A max of 0 or less returns nothing.
    for (quint64 s = l->total(now); s > oldest && out.size() < max; --s)
        out.append(recordAt(*d->m, *h, *l, s - 1, now));
    return out;
}

// An unknown host is silently ignored, here and in the other methods below that take a host and
// return nothing.
void SimulatedNetwork::setOnline(const QString& host, bool online)
{
    if (SimHost* h = d->hostFor(host))
        h->online = online;
}

void SimulatedNetwork::setOfflineAfterReads(const QString& host, int reads)
{
    SimHost* h = d->hostFor(host);
    if (!h)
        return;
    std::lock_guard lock(h->mutex);
    h->offlineAfterReads = reads;
}

// An error of 0 ends the fault: the count becomes 0 whatever the caller passed.
void SimulatedNetwork::failReads(const QString& host, const QString& log, quint32 error, int count)
{
    SimHost* h = d->hostFor(host);
    if (SimLog* l = h ? h->log(log) : nullptr) {
        std::lock_guard lock(h->mutex);
        l->failError = error;
        l->failCount = error ? count : 0;
    }
}

// Uses its own error and counter, so count faults and read faults on one log can be set and ended
// separately.
void SimulatedNetwork::failCounts(const QString& host, const QString& log, quint32 error, int count)
{
    SimHost* h = d->hostFor(host);
    if (SimLog* l = h ? h->log(log) : nullptr) {
        std::lock_guard lock(h->mutex);
        l->countFailError = error;
        l->countFailCount = error ? count : 0;
    }
}

void SimulatedNetwork::setLatency(const QString& host, int ms)
{
    if (SimHost* h = d->hostFor(host))
        h->callLatencyMs = ms;
}

int SimulatedNetwork::callsInLatency(const QString& host) const
{
    const SimHost* h = d->hostFor(host);
    return h ? h->callsInLatency.load() : 0;
}

void SimulatedNetwork::setServiceAccess(const QString& host, HostService service, AccessOutcome outcome)
{
    SimHost* h = d->hostFor(host);
    if (!h)
        return;
    std::lock_guard lock(h->mutex);
    // A second override for the same service replaces the first; resetServiceAccess removes the
    // entry.
    h->accessOverride.insert(int(service), outcome);
}

void SimulatedNetwork::resetServiceAccess(const QString& host, HostService service)
{
    SimHost* h = d->hostFor(host);
    if (!h)
        return;
    std::lock_guard lock(h->mutex);
    h->accessOverride.remove(int(service));
}

void SimulatedNetwork::failWmiClass(const QString& host, const QString& wmiClass, const QString& errorText)
{
    SimHost* h = d->hostFor(host);
    if (!h)
        return;
    // Class names are stored in lower case, so "Win32_Service" and "win32_service" share one
    // entry. An empty text removes the failure.
    std::lock_guard lock(h->mutex);
    if (errorText.isEmpty())
        h->wmiFailures.remove(wmiClass.toLower());
    else
        h->wmiFailures.insert(wmiClass.toLower(), errorText);
}

bool SimulatedNetwork::clearLog(const QString& host, const QString& log)
{
    SimHost* h = d->hostFor(host);
    SimLog* l = h ? h->log(log) : nullptr;
    if (!l)
        return false;
    // Network mutex first, then the host's. clearKept needs both, and the unique_lock lets it
    // release the host's while the state is written.
    QMutexLocker networkLock(&d->m->mutex);
    std::unique_lock lock(h->mutex);
    return d->m->clearKept(*l, lock);
}

namespace {

// Ends the generated segment at the end of a log (if any) where it stands now, so that records
// written later come after it without changing the records it holds; gives its growth rate.
double closeGeneratedTail(SimLog& l, qint64 now)
{
    // With no generated segment at the end there is nothing to close, and the rate 0 tells the
    // caller that no growth has to be carried on.
    if (l.segments.empty() || !l.segments.back().generated)
        return 0;
    Segment& last = l.segments.back();
    // Freezes the size at this moment. With streamStart 100, 40 records and streamNext 120,
    // streamNext becomes 140, so the next generated segment does not repeat records already shown.
    // A position further on is kept.
    const quint64 n = last.size(now);
    last.closedAt = n;
    // The generator stream goes on after the records the clock has written.
    l.streamNext = qMax(l.streamNext, last.streamStart + n);
    return last.ratePerHour;
}

} // namespace

bool SimulatedNetwork::appendRecords(const QString& host, const QString& log, quint64 n)
{
    SimHost* h = d->hostFor(host);
    SimLog* l = h ? h->log(log) : nullptr;
    if (!l)
        return false;
    std::unique_lock lock(h->mutex);
    const qint64 now = nowSecs();
    Segment s;
    s.generated = true;
    // A log that grows with the clock keeps growing after the new records.
    s.ratePerHour = closeGeneratedTail(*l, now);
    // Takes n stream positions from streamNext on, and streamNext then moves past them. The time
    // span is the n seconds up to now, so 60 records cover the last minute.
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
    SimHost* h = d->hostFor(host);
    SimLog* l = h ? h->log(log) : nullptr;
    if (!l)
        return false;
    std::unique_lock lock(h->mutex);
    const qint64 now = nowSecs();
    const double rate = closeGeneratedTail(*l, now);
    // A given record needs an explicit segment at the end. Records appended one after another to a
    // log that does not grow share one segment.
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
    // A growing log is split in three: the closed generated part, the given record, then a new
    // generated segment that starts empty now and grows at the old rate. Without the last one the
    // log would stop growing.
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
    SimHost* h = d->hostFor(host);
    SimLog* l = h ? h->log(log) : nullptr;
    if (!l)
        return false;
    std::unique_lock lock(h->mutex);
    l->capacity = capacity;
    return true;
}

bool SimulatedNetwork::setNextRecordNumber(const QString& host, const QString& log, quint32 number)
{
    SimHost* h = d->hostFor(host);
    SimLog* l = h ? h->log(log) : nullptr;
    if (!l)
        return false;
    std::unique_lock lock(h->mutex);
    // Works back from the records written since the last clear, modulo 2^32. With 10 such records
    // and number 5, firstNumber becomes 4294967291, and adding 10 wraps round to 5 for the next
    // record.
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
