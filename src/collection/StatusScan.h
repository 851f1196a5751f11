#pragma once
// One status scan: decides for a list of servers how far the program can reach each one (the
// server status codes 1 to 5) and, for a server whose operating system is still unknown, reads
// its OS details. Worker threads take the servers from the scan's own work list; results, rows of
// the "Querying servers" window, log lines and the end come back as queued signals on the thread
// that owns the scan object (the main thread).
//
// The scan object owns everything its threads use: the work list with its lock and counters, a
// copy of the options it needs, the platform services (kept alive by the scan), its log sink and,
// per thread, a database connection of its own for storing OS details. It stays alive until its
// last thread has ended; destroying it earlier cancels it and waits for its threads. A second scan
// is another object and never touches this one's list.

#include "Platform.h"
#include "WorkerServices.h"
#include "svlRecords.h"

#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class QThread;

namespace svl {

// What the callers of a scan ask for (the flags of TMainForm.StartStatusScan).
struct StatusScanRequest {
    bool allServers = false;     // every server, whatever its status
    bool includeChecked = false; // with the servers of status 0, every other one too
    bool skipWmi = false;        // no WMI test and no OS details
    bool showWindow = false;     // the "Querying servers" window shows the scan
};

// The platform services a scan works with, and whatever keeps them alive.
using ScanServices = WorkerServices;

struct StatusScanSettings {
    bool skipWmi = false;
    int maxThreads = 50;   // RetrievingThreadsMax
    int priority = 2;      // RetrievingThreadPriority, 0 idle .. 6 time-critical
    bool debugMode = false;
    // The database where OS details are stored (a thread connects only when it has some to
    // store); empty protocol: nothing is stored.
    QString dbProtocol;
    QString dbString;
};

// How one server answered, as a status thread works it out.
struct ServerProbeResult {
    TServerRec rec;          // the work item with its new status (and OS details when withOs)
    bool withOs = false;     // OS details were read (posted as "status with OS details")
    QString target;          // FQDN, else the name
    QString logText;         // the log line's message, empty when none goes out
    int logLevel = 2;
    QString timingText;      // debug mode only
    double totalSeconds = 0;
};

// Probes one server (ping, IPC$ with its credentials, remote registry, WMI, OS details).
ServerProbeResult ProbeServerStatus(const TServerRec& server, bool skipWmi, const ScanServices& services,
                                    bool debugMode);

// A worker's log line: the text, then "Server:", "FQDN:" (when given) and "Credential:" parts.
QString ThreadLogLine(const QString& text, const QString& server, const QString& fqdn, const QString& credential);

class StatusScan : public QObject {
    Q_OBJECT
public:
    StatusScan(QList<TServerRec> servers, StatusScanSettings settings, ScanServices services,
               QObject* parent = nullptr);
    ~StatusScan() override;

    // Starts min(maxThreads, servers) threads; returns that number. With none, nothing runs and
    // finished() is not emitted: the caller ends the scan at once.
    int start();
    // Workers take no further server; the servers in hand are finished.
    void cancel();
    bool isCancelled() const { return m_cancel.load(); }
    bool isRunning() const { return m_running > 0; }
    int total() const { return m_total; }
    int done() const { return m_done.load(); }
    const StatusScanSettings& settings() const { return m_settings; }
    // Waits for every thread (true when all have ended in time).
    bool wait(int timeoutMs = -1);

signals:
    // A server's result: the record with its status, and its OS details when withOs.
    void serverStatus(const svl::TServerRec& rec, bool withOs);
    // A row of the "Querying servers" window: target, progress text, status code, done.
    void rowUpdate(const QString& server, const QString& text, int code, bool rowDone);
    // A log line for the application log.
    void threadLog(int level, const QString& text);
    // The last thread has ended (emitted on the owner's thread after all of its results).
    void finished();

private:
    void runWorker();
    void workerDone();
    bool takeNext(TServerRec* rec);
    void storeOs(const TServerRec& rec, std::unique_ptr<class WorkerConnection>& conn);
    void post(std::function<void()> fn);

    QList<TServerRec> m_list;
    QMutex m_listLock;
    StatusScanSettings m_settings;
    ScanServices m_services;
    std::vector<QThread*> m_threads;
    std::atomic<bool> m_cancel{false};
    std::atomic<int> m_done{0};
    int m_total = 0;
    int m_running = 0; // threads not yet reported ended (owner's thread only)
};

} // namespace svl

Q_DECLARE_METATYPE(svl::TServerRec)
Q_DECLARE_METATYPE(svl::StatusScanRequest)
