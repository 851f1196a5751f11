/*
 * Runs status scans of the tree's servers one at a time and passes their results on. The tree's
 * statusScanRequested signal and the timer tick both go through StartStatusScan, which collects
 * servers and settings, wires a new StatusScan to the tree and the query model, and starts it. The
 * scan's finished signal leads to StatusThreadFinished, which lets go of the scan. A non-null
 * m_scan marks a running scan and blocks a second one.
 */
#include "ServerStatusScanner.h"

#include "AppContext.h"
#include "AppLog.h"
#include "Options.h"
#include "ServerTreeModel.h"
#include "SrvQueryModel.h"

namespace svl {

ServerStatusScanner::ServerStatusScanner(ServerTreeModel* tree, SrvQueryModel* queryModel, QObject* parent)
    : QObject(parent), m_tree(tree), m_query(queryModel)
{
    connect(m_tree, &ServerTreeModel::statusScanRequested, this,
            [this](const StatusScanRequest& r) { StartStatusScan(r); });
}

ServerStatusScanner::~ServerStatusScanner()
{
    Shutdown();
}

void ServerStatusScanner::Shutdown()
{
    if (m_scan) {
        // Disconnecting first keeps a finished signal raised during reset() from reaching
        // StatusThreadFinished, which would rebuild the index and emit scanFinished in the middle
        // of a shutdown.
        m_scan->disconnect(this);
        m_scan.reset(); // cancels and waits for its threads
    }
}

bool ServerStatusScanner::OnlineStatusTimerTick()
{
    if (m_query && m_query->QueryDialogShowing())
        return false;
    StatusScanRequest r;
    r.includeChecked = true;
    return StartStatusScan(r);
}

bool ServerStatusScanner::StartStatusScan(const StatusScanRequest& request)
{
    if (m_scan || (RetrievalRunning && RetrievalRunning()))
        return false;
    const QList<TServerRec> servers = m_tree->ServersForScan(request.allServers, request.includeChecked);
    const TOptions& o = options();
    StatusScanSettings settings;
    settings.skipWmi = request.skipWmi;
    settings.maxThreads = o.RetrievingThreadsMax;
    settings.priority = o.RetrievingThreadPriority;
    settings.debugMode = ctx().DebugMode;
    if (DatabaseTarget)
        std::tie(settings.dbProtocol, settings.dbString) = DatabaseTarget();
    // The smaller number is 0 without servers and also with a thread limit of 0: 5 servers and a
    // limit of 0 give 0. No scan is created then, and the caller gets false as for a refusal.
    if (std::min(settings.maxThreads, int(servers.size())) <= 0) {
        if (m_query)
            m_query->CloseQueryAndOfferRetrieval();
        return false;
    }

    m_scan = std::make_unique<StatusScan>(servers, settings, Services ? Services() : ScanServices::current());
    m_showWindow = request.showWindow;
    connect(m_scan.get(), &StatusScan::serverStatus, m_tree, &ServerTreeModel::ApplyStatusResult);
    connect(m_scan.get(), &StatusScan::threadLog, this, [](int level, const QString& text) {
        LogAppEvent(level, text, QStringLiteral("General"), false, false);
    });
    if (m_query && request.showWindow)
        connect(m_scan.get(), &StatusScan::rowUpdate, m_query, &SrvQueryModel::UpdateQueryRow);
    connect(m_scan.get(), &StatusScan::finished, this, &ServerStatusScanner::StatusThreadFinished);

    LogAppEvent(LevelInformation, QStringLiteral("Scanning Server Status in progress ..."), QStringLiteral("General"),
                false, false, true);
    if (request.showWindow && m_query) {
        m_query->Reset();
        m_query->RequestShow();
    }
    // Starts after the connections and Reset(), so no early result is missed and no row of this
    // scan is wiped.
    const int threads = m_scan->start();
    emit scanStarted(int(servers.size()));
    return threads > 0;
}

void ServerStatusScanner::StatusThreadFinished()
{
    // Every result of the scan has been handled: they were queued before its end.
    if (m_query && m_showWindow)
        m_query->ScanFinished();
    if (m_scan) {
        // release() empties m_scan at once, so the running-scan check no longer refuses when a
        // scanFinished handler starts the next scan.
        m_scan->disconnect(this);
        // Its threads have ended; the object goes once this signal's handlers are done.
        m_scan.release()->deleteLater();
    }
    LogAppEvent(LevelInformation, QStringLiteral("Scanning Server Status completed."), QStringLiteral("General"),
                false, true);
    m_tree->RebuildServerIndex();
    emit scanFinished();
}

} // namespace svl
