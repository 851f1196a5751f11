#pragma once
// Starts and ends the status scans of the server tree (TMainForm.StartStatusScan and
// StatusThreadFinished): picks the servers from the tree, runs one StatusScan at a time, hands its
// results to the tree and its rows to the "Querying servers" model, and rebuilds the server index
// when it ends. A scan is refused while another scan or a retrieval runs; a finished scan object
// is released only after its last thread has ended.

#include "StatusScan.h"

#include <QObject>
#include <functional>
#include <memory>

namespace svl {

class ServerTreeModel;
class SrvQueryModel;

class ServerStatusScanner : public QObject {
    Q_OBJECT
public:
    ServerStatusScanner(ServerTreeModel* tree, SrvQueryModel* queryModel, QObject* parent = nullptr);
    ~ServerStatusScanner() override;

    // What the scanner asks of the rest of the program; each may stay empty.
    std::function<bool()> RetrievalRunning;
    // The database the threads store OS details in (protocol, database string).
    std::function<std::pair<QString, QString>()> DatabaseTarget;
    // The services the next scans use (tests and the bench install their own).
    std::function<ScanServices()> Services = &ScanServices::current;

    // Starts a scan; false when refused (a scan or a retrieval runs).
    bool StartStatusScan(const StatusScanRequest& request);
    // The online-status timer's tick: a scan of all servers with WMI unless the "Querying
    // servers" window is shown or anything runs.
    bool OnlineStatusTimerTick();
    bool ScanRunning() const { return m_scan != nullptr; }
    StatusScan* currentScan() const { return m_scan.get(); }
    // Cancels a running scan and waits for its threads (shutdown).
    void Shutdown();

signals:
    void scanStarted(int servers);
    void scanFinished();

private:
    void StatusThreadFinished();

    ServerTreeModel* m_tree;
    SrvQueryModel* m_query;
    std::unique_ptr<StatusScan> m_scan;
    bool m_showWindow = false;
};

} // namespace svl
