/*
 * Runs nine connection tests against one server and turns each outcome into a row with a state and
 * a detail text. The worker's loop starts every test on a detached thread, waits for it within a
 * bound and reports the row before and after. What an early test learns travels in a context that
 * is copied into each test and copied back only when the test ends in time. The order matters: the
 * ping test uses the outcome of name resolution, and the registry test relies on the share
 * connection made just before it.
 */
#include "ConnectionAnalyzer.h"

#include "Platform.h"
#include "Retrieval.h"
#include "svlHostHelpers.h"
#include "svlText.h"

#include <QElapsedTimer>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace svl {

namespace pf = svl::platform;

namespace {

// The position is the task id, so the order must match the switch in RunAnalyzeTest. A missing
// caption would still compile and leave a null pointer at the end.
constexpr const char* kCaptions[kAnalyzeTaskCount] = {
    "Resolve host",
    "Ping reply",
    "Remote Procedure Call (RPC) (port 135)",
    "NetBIOS Session Service (port 139)",
    "File and Printer sharing (port 445)",
    "Remote Desktop service (port 3389)",
    "Resource access permission",
    "Registry access permission",
    "WMI connection test",
};

// Indexed by task id minus 2: task 4 reads element 2, port 445.
constexpr int kPorts[] = {135, 139, 445, 3389}; // rows 2 to 5

QString completed()
{
    return QStringLiteral("The operation completed successfully");
}

QString errorCodeText(quint32 code)
{
    return QStringLiteral("%1. Error code: %2").arg(pf::SysErrorMessage(code)).arg(code);
}

// Only the forward lookup decides between passed and failed. An empty reverse lookup still passes
// and merely suppresses the comparison with the stored FQDN, because there is nothing to compare.
void resolveHost(TTaskRec& row, const AnalyzeRequest& request, AnalyzeContext& context)
{
    const HostAddress found = HostNameToAddress(request.Server);
    if (found.ErrorCode != 0) {
        row.State = TaskFailed;
        row.Detail = errorCodeText(quint32(found.ErrorCode));
        return;
    }
    // Set before the reverse lookup, since pingReply needs to know only that the typed name has an
    // address.
    context.resolved = true;
    const QString detected = AddressToHostName(found.Address);
    row.State = TaskPassed;
    // The names come from the name service, and a row is shown on one line.
    row.Detail =
        QStringLiteral("Test returned IP Address: %1, FQDN: %2 ").arg(found.Address, IsolatedText(detected));
    if (!request.StoredFQDN.isEmpty() && !detected.isEmpty() &&
        request.StoredFQDN.compare(detected, Qt::CaseInsensitive) != 0)
        row.Detail +=
            QStringLiteral("\rWarning: The FQDN stored in SVL (%1) is different than currently detected "
                           "(%2). This may indicate some DNS issues.")
                .arg(IsolatedText(request.StoredFQDN), IsolatedText(detected));
}

// With a resolved name and a stored FQDN both names are pinged and both must answer; if just one
// does, the detail also hints at DNS. Otherwise the typed name alone decides, which is also the
// case after row 0 timed out, as resolved then stays false.
void pingReply(TTaskRec& row, const AnalyzeRequest& request, const AnalyzeContext& context)
{
    const ProbeResult byName = PingHost(request.Server);
    if (context.resolved && !request.StoredFQDN.isEmpty()) {
        const ProbeResult byFqdn = PingHost(request.StoredFQDN);
        const QString pattern = QStringLiteral("Pinging host %1 result: %2 ");
        row.Detail = pattern.arg(IsolatedText(request.Server), byName.Message) + QLatin1Char('\r') +
                     pattern.arg(IsolatedText(request.StoredFQDN), byFqdn.Message);
        if (byName.ok != byFqdn.ok)
            row.Detail += QStringLiteral("\rThis may indicate some DNS issues.");
        row.State = byName.ok && byFqdn.ok ? TaskPassed : TaskFailed;
        return;
    }
    row.Detail = byName.Message;
    row.State = byName.ok ? TaskPassed : TaskFailed;
}

void resourceAccess(TTaskRec& row, const AnalyzeRequest& request, AnalyzeContext& context)
{
    // An existing connection goes first: Windows refuses a second connection to the same server
    // under different credentials, which would fail the test for the wrong reason.
    DisconnectIpcShare(request.Server, true);
    const quint32 code = ConnectIpcShareCode(request.Server, request.User, request.Password);
    // Left open on purpose for registryAccess. The flag makes sure that somebody closes it, either
    // that test or the end of run().
    context.ipcConnected = code == 0;
    row.Detail = pf::SysErrorMessage(code);
    row.State = code == 0 ? TaskPassed : TaskFailed;
}

void registryAccess(TTaskRec& row, const AnalyzeRequest& request, AnalyzeContext& context)
{
    const bool ok = pf::registry().connect(QStringLiteral("\\\\") + request.Server) != nullptr;
    row.Detail = ok ? completed() : QStringLiteral("The operation failed");
    row.State = ok ? TaskPassed : TaskFailed;
    // The share connection has served its purpose whether or not the registry answered. Clearing
    // the flag keeps run() from disconnecting a second time.
    DisconnectIpcShare(request.Server, true);
    context.ipcConnected = false;
}

void wmiConnection(TTaskRec& row, const AnalyzeRequest& request)
{
    // WMI rejects explicit credentials for the local machine, so the local name is queried as "."
    // with empty ones.
    const bool local = request.Server.compare(GetLocalComputerName(), Qt::CaseInsensitive) == 0;
    const pf::WmiResult r =
        local ? pf::wmi().query(QStringLiteral("."), QStringLiteral("root\\CIMV2"), pf::Credentials{},
                                QStringLiteral("SELECT * FROM Win32_OperatingSystem"))
              : pf::wmi().query(request.Server, QStringLiteral("root\\CIMV2"),
                                pf::Credentials{request.User, request.Password},
                                QStringLiteral("SELECT * FROM Win32_OperatingSystem"));
    // Only a positive code passes; 0 counts as a failure just like a negative one.
    if (r.code > 0) {
        row.State = TaskPassed;
        row.Detail = completed();
    } else {
        row.State = TaskFailed;
        row.Detail = r.errorText.isEmpty() ? QStringLiteral("Unknown error.") : r.errorText;
    }
}

} // namespace

QString AnalyzeTaskCaption(int taskId)
{
    return taskId >= 0 && taskId < kAnalyzeTaskCount ? QString::fromLatin1(kCaptions[taskId]) : QString();
}

// A row that has not run, like an unknown state, gives a null string, so its result cell stays
// blank.
QString TaskStateText(int state)
{
    switch (state) {
    case TaskRunning: return QStringLiteral("In progress ...");
    case TaskFailed: return QStringLiteral("Failed");
    case TaskPassed: return QStringLiteral("Passed");
    default: return QString();
    }
}

QList<TTaskRec> InitialAnalyzeRows()
{
    QList<TTaskRec> rows;
    for (int i = 0; i < kAnalyzeTaskCount; ++i)
        rows.append({std::uint8_t(i), AnalyzeTaskCaption(i), TaskNotRun, QString()});
    return rows;
}

// An empty name passes, so blankness has to be checked separately. Dots, hyphens and underscores
// pass as well: "srv-01.corp" is accepted, "srv 01" is not, and the colon rules out IPv6
// addresses.
bool IsValidComputerName(const QString& name)
{
    static const QString forbidden = QStringLiteral(" `!\"#$%&'()*+,/:;<=>?@[\\]^{|}~");
    for (QChar c : name)
        if (forbidden.contains(c))
            return false;
    return true;
}

QString InvalidComputerNameText(const QString& name)
{
    return QStringLiteral("The computer name \"") + name +
           QStringLiteral("\" contains characters that are not allowed. Characters that are not allowed inlude "
                          "` ~ ! @ # $ % ^ & * ( ) = + [ ] { } \\ | ; : ' \" , < > / and ?");
}

QString BlankServerNameText()
{
    return QStringLiteral("The server name field is blank.");
}

QString AnalyzeTimeSuffix(qint64 elapsedMs)
{
    return QStringLiteral(" (time: %1 sec)").arg(RunningTimeText(elapsedMs));
}

TTaskRec RunAnalyzeTest(int taskId, const AnalyzeRequest& request, AnalyzeContext& context)
{
    // Starts as failed, so an id outside 0..8 comes back as a failed row without caption or
    // detail.
    TTaskRec row{std::uint8_t(taskId), AnalyzeTaskCaption(taskId), TaskFailed, QString()};
    switch (taskId) {
    case 0: resolveHost(row, request, context); break;
    case 1: pingReply(row, request, context); break;
    case 2:
    case 3:
    case 4:
    case 5: {
        const ProbeResult r = TestTcpPort(request.Server, kPorts[taskId - 2]);
        row.Detail = r.Message;
        row.State = r.ok ? TaskPassed : TaskFailed;
        break;
    }
    case 6: resourceAccess(row, request, context); break;
    case 7: registryAccess(row, request, context); break;
    case 8: wmiConnection(row, request); break;
    default: break;
    }
    return row;
}

// Limits the waiting, not the test itself, which nothing here stops. If every row ran into its
// bound, an analysis would take 25 + 25 + 4 * 15 + 3 * 30 = 200 seconds.
int AnalyzeTestBoundMs(int taskId)
{
    // The system resolver waits up to its own time-outs per name server; a connect waits 5 s.
    switch (taskId) {
    case 0: return 25000;           // a forward and a reverse lookup
    case 1: return 25000;           // up to two lookups and two echoes
    case 2: case 3: case 4: case 5: // a lookup and a connect of at most 5 s
        return 15000;
    default: return 30000;          // share, registry and WMI connections
    }
}

// ----- the worker ------------------------------------------------------------------------------

struct TAnalyzeThread::Gate {
    // Guards the abandoned flag and the contents of every test's slot.
    std::mutex lock;
    // Signaled when a test has stored its answer and when the owner abandons the analysis.
    std::condition_variable changed;
    bool abandoned = false;
};

TAnalyzeThread::TAnalyzeThread(AnalyzeRequest request)
    : Task(QStringLiteral("Server Connection Analyzer")), m_request(std::move(request)),
      m_gate(std::make_shared<Gate>())
{
    // A queued signal can carry the row between threads only once its type is registered.
    qRegisterMetaType<svl::TTaskRec>();
}

// Releases just this object's share of the gate; a test still running holds its own and can finish
// after the worker is gone.
TAnalyzeThread::~TAnalyzeThread() = default;

void TAnalyzeThread::abandon()
{
    // Cancels before waking the worker, so that run() finds the task canceled and returns false.
    // The flag is then set under the lock, or the worker could miss the wake-up between testing
    // its condition and going to sleep.
    cancel();
    std::lock_guard lock(m_gate->lock);
    m_gate->abandoned = true;
    m_gate->changed.notify_all();
}

bool TAnalyzeThread::run()
{
    AnalyzeContext context;
    // Whether the worker is to stop at once (its owner is closing).
    auto abandoned = [this] {
        std::lock_guard lock(m_gate->lock);
        return m_gate->abandoned;
    };
    for (int id = 0; id < kAnalyzeTaskCount; ++id) {
        // Cancellation is looked at between tests only; one already started is waited for.
        if (isCanceled())
            break;
        QElapsedTimer clock;
        clock.start();
        TTaskRec row{std::uint8_t(id), AnalyzeTaskCaption(id), TaskRunning, QString()};
        emit rowChanged(row);

        // Each test runs on a thread of its own, so that waiting for it is bounded and an owner
        // that closes is never held up by a name server or a host that does not answer: a test
        // that outlives its bound or its owner ends by itself and its answer is dropped.
        struct Slot {
            bool done = false;
            TTaskRec row;
            AnalyzeContext context;
        };
        // Owned jointly by the loop and the test thread, so a late answer has somewhere to go
        // after the loop has moved on.
        auto slot = std::make_shared<Slot>();
        // Everything is captured by value and nothing through this, because the thread may outlive
        // the worker. The lambda is mutable since the test writes to its own copy of the context.
        std::thread([gate = m_gate, slot, id, request = m_request, context]() mutable {
            TTaskRec result = RunAnalyzeTest(id, request, context);
            // Locked only to publish the answer; holding it during the test would block both the
            // timed wait and abandon().
            std::lock_guard lock(gate->lock);
            slot->row = std::move(result);
            slot->context = context;
            slot->done = true;
            gate->changed.notify_all();
        }).detach();
        const int bound = testBoundMs > 0 ? testBoundMs : AnalyzeTestBoundMs(id);
        bool finished = false;
        {
            std::unique_lock lock(m_gate->lock);
            // The condition covers an answer that arrived before the wait began, spurious
            // wake-ups, and notifications from an earlier test that overran its bound, since only
            // this row's slot counts.
            m_gate->changed.wait_for(lock, std::chrono::milliseconds(bound),
                                     [&] { return slot->done || m_gate->abandoned; });
            if (m_gate->abandoned)
                break;
            finished = slot->done;
            if (finished) {
                row = slot->row;
                context = slot->context;
            }
        }
        // The context keeps its values from before this test, and a late answer can no longer
        // change it.
        if (!finished) {
            row.State = TaskFailed;
            row.Detail = id == 0 ? errorCodeText(pf::WSATRY_AGAIN_CODE) // no answer in time
                                 : pf::SysErrorMessageWithPeriod(pf::WSAETIMEDOUT_CODE);
            if (id == 6)
                context.ipcConnected = true; // it may still be made: row 7 or the end cancels it
        }
        row.Detail += AnalyzeTimeSuffix(clock.elapsed());
        // The owner may have closed after the wait ended, so this is asked again before the result
        // is reported.
        if (abandoned())
            break;
        emit rowChanged(row);
    }
    // A Cancel between the share test and the registry test leaves no connection behind.
    if (context.ipcConnected)
        DisconnectIpcShare(m_request.Server, true);
    return !isCanceled();
}

} // namespace svl
