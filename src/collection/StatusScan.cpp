/*
 * Probes a list of servers in parallel and reports how far each can be reached. start() creates
 * the workers; each one, in runWorker(), pulls servers from the shared list with takeNext(),
 * probes them outside the list lock and hands the results to post(), which runs the signals on the
 * scan object's thread. OS details go from the worker to the database over its own connection. The
 * last call a worker posts is workerDone(), so the count of running threads needs no lock and
 * finished() follows the results.
 */
#include "StatusScan.h"

#include "DBConnection.h"
#include "OSVersionInfo.h"
#include "SimulatedNetwork.h"
#include "SqlScript.h"
#include "svlHostHelpers.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QMutexLocker>
#include <QSqlQuery>
#include <QThread>

namespace svl {

namespace pf = svl::platform;

namespace {

// Runs during static initialisation; queued connections can carry a TServerRec argument only once
// the type is registered.
const int kServerRecMetaType = qRegisterMetaType<svl::TServerRec>("svl::TServerRec");

QString seconds(qint64 ms)
{
    return QLocale().toString(double(ms) / 1000.0, 'f', 2);
}

QString ipcShare(const QString& target)
{
    return QStringLiteral("\\\\%1\\ipc$").arg(target);
}

// A name that does not resolve counts as offline, like a silent host. Only the first address found
// is tried.
bool ping(const pf::Services& s, const QString& target)
{
    const pf::HostLookup found = s.resolver->lookup(target.trimmed());
    if (found.error != 0 || found.addresses.isEmpty())
        return false;
    const pf::EchoReply reply = s.icmp->echo(found.addresses.first(), 1000);
    return reply.handleOpened && reply.replied && reply.status == 0;
}

// The sign of the query's code picks the result: 0 returns the default OsInfo, a positive code
// classifies row 0, and a negative one falls through to the guess at the end.
OsInfo osInfoByWmi(const pf::Services& s, const QString& computer, const QString& user, const QString& password)
{
    const pf::WmiResult r = s.wmi->query(
        computer, QStringLiteral("root\\CIMV2"), pf::Credentials{user, password},
        QStringLiteral("SELECT BuildNumber, Caption, ProductType, Version FROM Win32_OperatingSystem"));
    OsInfo current;
    if (r.code == 0)
        return current;
    std::optional<OsInfo> row;
    if (r.code > 0)
        row = ClassifyWmiOsRow(r.value(0, QStringLiteral("BuildNumber")), r.value(0, QStringLiteral("Caption")),
                               r.value(0, QStringLiteral("ProductType")), r.value(0, QStringLiteral("Version")));
    if (row)
        return *row;
    // A failed query and a version that does not parse give the same guess of XP.
    current.Major = 5;
    current.Minor = 1;
    current.OSType = OSXpProfessional;
    return current;
}

// The caller's earlier values come in by value, so a failure hands them back with ok cleared.
// Build and EditionText are not set here; the probe fills both afterwards.
OsInfo osInfoByNetApi(const pf::Services& s, const QString& server, OsInfo current)
{
    pf::ServerInfo102 info;
    if (s.netApi->serverGetInfo(server, info) != 0) {
        current.ok = false;
        return current;
    }
    current.ok = true;
    current.Major = std::int32_t(info.versionMajor);
    current.Minor = std::int32_t(info.versionMinor);
    current.OSType = ClassifyWindowsEdition(info.versionMajor, info.versionMinor, IsWorkstationType(info.type));
    return current;
}

QThread::Priority threadPriority(int p)
{
    switch (p) {
    case 0: return QThread::IdlePriority;
    case 1: return QThread::LowestPriority;
    case 2: return QThread::LowPriority;
    case 3: return QThread::NormalPriority;
    case 4: return QThread::HighPriority;
    case 5: return QThread::HighestPriority;
    case 6: return QThread::TimeCriticalPriority;
    default: return QThread::NormalPriority;
    }
}

} // namespace

QString ThreadLogLine(const QString& text, const QString& server, const QString& fqdn, const QString& credential)
{
    QString line = text;
    if (!server.isEmpty())
        line += QStringLiteral("\r\tServer:\t") + server;
    if (!fqdn.isEmpty())
        line += QStringLiteral("\r\tFQDN:\t") + fqdn;
    line += QStringLiteral("\r\tCredential:\t")
          + (credential.isEmpty() ? QStringLiteral("Current Logged on User") : credential);
    return line;
}

ServerProbeResult ProbeServerStatus(const TServerRec& server, bool skipWmi, const ScanServices& services,
                                    bool debugMode)
{
    const pf::Services& s = services.services;
    ServerProbeResult r;
    r.rec = server;
    r.target = server.FQDN.isEmpty() ? server.Name : server.FQDN;
    // The local computer, under any name that means it ("localhost", a loopback or own address),
    // is asked without credentials, as the access test asks it.
    const bool isLocal = IsLocalComputer(r.target, services.localComputerName, *s.resolver);
    QElapsedTimer total;
    total.start();
    // restart() returns the time since the last restart and begins anew, so each debug figure
    // covers one step, while total spans the whole probe.
    QElapsedTimer step;
    step.start();

    bool registryOk = false;
    // A skipped WMI test counts as passed, so the registry alone decides: a host that answers the
    // ping gets StatusOnline if the registry connects and StatusRegistryDenied if not, never
    // StatusAccessDenied.
    bool wmiOk = skipWmi;
    int status = StatusOffline;
    if (!ping(s, r.target)) {
        if (debugMode)
            r.timingText = QStringLiteral(" Host is offline chek time: %1 sec").arg(seconds(step.restart()));
    } else {
        status = StatusAccessDenied;
        if (debugMode)
            r.timingText = QStringLiteral("%1 Online check time: %2 sec").arg(r.timingText, seconds(step.restart()));
        const bool withUser = !server.User.isEmpty();
        bool ipcConnected = false;
        if (withUser) {
            // Windows refuses a second set of credentials for a server while a connection with
            // others is open, so an old one is dropped first. The result is ignored because there
            // may be none.
            s.shares->cancelConnection(ipcShare(r.target), true);
            pf::Credentials creds{CleanShareUserName(server.User), server.Password};
            ipcConnected = s.shares->addConnection(ipcShare(r.target), creds, true) == 0;
            if (debugMode)
                r.timingText = QStringLiteral("%1, SRVConn(required) time: %2 sec").arg(r.timingText, seconds(step.restart()));
        }
        // With a user name the registry is tried only over the connection just made: a refused
        // IPC$ leaves registryOk false, and StatusRegistryDenied is then the best possible
        // outcome.
        if (!withUser || ipcConnected) {
            registryOk = s.registry->connect(QStringLiteral("\\\\") + r.target) != nullptr;
            if (debugMode)
                r.timingText = QStringLiteral("%1, REG check time: %2 sec").arg(r.timingText, seconds(step.restart()));
        }
        // Cancelled only if made here, and only after the registry test that relies on it; the WMI
        // query takes its credentials as an argument.
        if (ipcConnected)
            s.shares->cancelConnection(ipcShare(r.target), true);
        if (!skipWmi) {
            const pf::WmiResult w =
                isLocal ? s.wmi->query(QStringLiteral("."), QStringLiteral("root\\CIMV2"), pf::Credentials{},
                                       QStringLiteral("SELECT Caption FROM Win32_OperatingSystem"))
                        : s.wmi->query(r.target, QStringLiteral("root\\CIMV2"),
                                       pf::Credentials{server.User, server.Password},
                                       QStringLiteral("SELECT Caption FROM Win32_OperatingSystem"));
            wmiOk = w.code > 0;
            if (debugMode)
                r.timingText = QStringLiteral("%1, WMI check time: %2 sec").arg(r.timingText, seconds(step.restart()));
        }
        if (registryOk && wmiOk)
            status = StatusOnline;
        else if (registryOk)
            status = StatusWmiDenied;
        else if (wmiOk)
            status = StatusRegistryDenied;
        else
            status = StatusAccessDenied;
    }
    r.rec.Status = std::uint8_t(status);

    // An online server leaves logText empty, and runWorker() then posts no log line for it.
    if (status != StatusOnline) {
        r.logText = QStringLiteral("GetOnlinestatus received: \"%1\".").arg(ServerStatusText(status));
        if (status >= StatusAccessDenied) {
            r.logText += QStringLiteral(" This may indicate that a firewall is up or misconfigured to allow remote "
                                        "registry administration or remote WMI access.");
            r.logLevel = LevelWarning;
        } else {
            r.logLevel = LevelInformation;
        }
    }

    // Without skipWmi, these two statuses are exactly the ones where the WMI test passed. A record
    // whose OSType is already set skips the extra queries.
    if (!skipWmi && server.OSType == 0 && (status == StatusRegistryDenied || status == StatusOnline)) {
        OsInfo os = isLocal ? osInfoByWmi(s, QStringLiteral("."), QString(), QString())
                            : osInfoByWmi(s, r.target, server.User, server.Password);
        if (!os.ok) {
            os = osInfoByNetApi(s, r.target, os);
            os.Build = 0;
            os.EditionText = OSTypeText(os.OSType);
        }
        r.rec.OSVerMajor = os.Major;
        r.rec.OSVerMinor = os.Minor;
        r.rec.OSVerBuild = os.Build;
        r.rec.OSType = os.OSType;
        r.rec.OSEditionStr = os.EditionText;
        r.withOs = true;
    }
    r.totalSeconds = double(total.elapsed()) / 1000.0;
    return r;
}

// ----- the scan ------------------------------------------------------------------------------

StatusScan::StatusScan(QList<TServerRec> servers, StatusScanSettings settings, ScanServices services,
                       QObject* parent)
    : QObject(parent), m_list(std::move(servers)), m_settings(std::move(settings)), m_services(std::move(services))
{
    // Read from m_list because the parameter has been moved from, and kept apart because the
    // workers shrink the list.
    m_total = int(m_list.size());
}

// A QThread must have ended before it is deleted, and the workers use this object's members, so
// both steps come first. The wait lasts until the servers in hand are finished; calls still queued
// for this object are dropped by Qt, so their signals are not emitted.
StatusScan::~StatusScan()
{
    cancel();
    wait();
    for (QThread* t : m_threads)
        delete t;
}

int StatusScan::start()
{
    // m_threads is not emptied after a run, so a scan object runs once and a second start()
    // returns 0.
    if (!m_threads.empty())
        return 0;
    const int n = std::min(m_settings.maxThreads, m_total);
    if (n <= 0)
        return 0;
    m_running = n;
    for (int i = 0; i < n; ++i) {
        QThread* t = QThread::create([this] { runWorker(); });
        t->setObjectName(QStringLiteral("StatusScan"));
        m_threads.push_back(t);
    }
    for (QThread* t : m_threads)
        t->start(threadPriority(m_settings.priority));
    return n;
}

void StatusScan::cancel()
{
    m_cancel = true;
}

bool StatusScan::wait(int timeoutMs)
{
    bool all = true;
    // The wait stands before && so that each thread is waited for even after an earlier one timed
    // out. The timeout applies per thread: with 3 threads and 1000 ms the call can last about 3
    // seconds.
    for (QThread* t : m_threads)
        all = (timeoutMs < 0 ? t->wait() : t->wait(QDeadlineTimer(timeoutMs))) && all;
    return all;
}

// Test and removal happen under one lock, so a server goes to one worker only. The cancel flag is
// read before locking; a cancel arriving just after that check still lets this worker take one
// more server.
bool StatusScan::takeNext(TServerRec* rec)
{
    if (m_cancel)
        return false;
    QMutexLocker lock(&m_listLock);
    if (m_list.isEmpty())
        return false;
    *rec = m_list.takeFirst();
    return true;
}

// The call returns before fn runs, so the lambdas must capture their data by value, and the scan's
// thread needs a running event loop to deliver them.
void StatusScan::post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

// The connection belongs to the calling worker, which reuses it for later servers. A failure to
// connect or write ends as an error line, and the worker still posts the server's status.
void StatusScan::storeOs(const TServerRec& rec, std::unique_ptr<WorkerConnection>& conn)
{
    if (m_settings.dbProtocol.isEmpty())
        return;
    try {
        if (!conn)
            conn = std::make_unique<WorkerConnection>(m_settings.dbProtocol, m_settings.dbString);
        if (!conn->isOpen())
            throw SqlError(conn->errorText());
        QMutexLocker lock(&DatabaseLock());
        execSql(conn->database(),
                QStringLiteral("UPDATE [svlServers] SET [OSVerMajor] = ?, [OSVerMinor] = ?, [OSVerBuild] = ?, "
                               "[OSType] = ?, [OSEditionStr] = ? WHERE [SrvID] = ?"),
                {rec.OSVerMajor, rec.OSVerMinor, rec.OSVerBuild, int(rec.OSType), rec.OSEditionStr, rec.Id});
    } catch (const std::exception& e) {
        const QString text = QStringLiteral("Error updating OS Version details during GetStatus.\r")
                           + QString::fromStdString(e.what());
        post([this, text] { emit threadLog(LevelError, text); });
        conn.reset(); // a broken connection is opened afresh for the next server
    }
}

void StatusScan::runWorker()
{
    std::unique_ptr<WorkerConnection> conn;
    TServerRec rec;
    while (takeNext(&rec)) {
        const QString target = rec.FQDN.isEmpty() ? rec.Name : rec.FQDN;
        post([this, target] {
            emit rowUpdate(target, QStringLiteral("Querying server online status ..."), 0, false);
        });
        ServerProbeResult r;
        try {
            r = ProbeServerStatus(rec, m_settings.skipWmi, m_services, m_settings.debugMode);
        } catch (const std::exception& e) {
            // One server's failure does not end the thread: the server stays unchecked.
            const QString text = ThreadLogLine(QStringLiteral("GetOnlinestatus failed. ") + QString::fromStdString(e.what()),
                                               target, QString(), rec.User);
            post([this, text] { emit threadLog(LevelError, text); });
            // Failed servers count too, so done() can still reach total().
            m_done++;
            continue;
        }
        const QString statusLine = QStringLiteral("Server is: ") + ServerStatusText(r.rec.Status);
        const int code = r.rec.Status;
        post([this, target, statusLine, code] { emit rowUpdate(target, statusLine, code, false); });
        if (!r.logText.isEmpty()) {
            const QString line = ThreadLogLine(r.logText, target, QString(), rec.User);
            const int level = r.logLevel;
            post([this, level, line] { emit threadLog(level, line); });
        }
        // The database write comes first, so it has already been tried when a receiver handles
        // serverStatus.
        if (r.withOs)
            storeOs(r.rec, conn);
        const TServerRec result = r.rec;
        const bool withOs = r.withOs;
        post([this, result, withOs] { emit serverStatus(result, withOs); });
        if (m_settings.debugMode) {
            const QString line = ThreadLogLine(
                QStringLiteral("GetOnlinestatus debug timing: %1 ; Total time: %2 sec")
                    .arg(r.timingText, QLocale().toString(r.totalSeconds, 'f', 2)),
                target, QString(), rec.User);
            post([this, line] { emit threadLog(LevelDebug, line); });
        }
        // Raised before the final row is posted, so a rowUpdate receiver that reads done() finds
        // this server counted.
        m_done++;
        post([this, target, statusLine, code] { emit rowUpdate(target, statusLine, code, true); });
    }
    // A Qt SQL connection may be used only on the thread that created it, so it is closed here,
    // before the worker reports its end.
    conn.reset();
    post([this] { workerDone(); });
}

// Called once per worker: with 3 workers m_running goes from 3 to 2, 1 and 0, and only the last
// call gets past the test.
void StatusScan::workerDone()
{
    if (--m_running > 0)
        return;
    // The last worker may still be leaving runWorker() after its post; joining here ensures the
    // threads have ended when finished() goes out.
    wait();
    emit finished();
}

} // namespace svl
