// "Get Events" in the main window: the retrieval control object, its progress in the status bar,
// the refresh of the event view at its end and the end of unattended runs.

#include "AppContext.h"
#include "AppLog.h"
#include "DBConnection.h"
#include "EventView.h"
#include "EventViewWidgets.h"
#include "Main.h"
#include "Options.h"
#include "Retrieval.h"
#include "LinkLabel.h"
#include "RetrievingDlg.h"
#include "ServerTreeModel.h"
#include "ServerTreePanel.h"
#include "WindowStacking.h"

#include <QEvent>
#include <QLabel>
#include <QProgressBar>

namespace svl {

void TMainForm::setupRetrieval()
{
    m_retrieval = new TRetrieval(this);
    retrievalStarter = [this](bool showDialog, bool onlyNewlyAdded) {
        TRetrieval::Request r;
        r.serverIndex = m_serverTreePanel->model()->ServerIndexRecords();
        r.options = options();
        r.protocol = m_db->Protocol();
        r.databaseString = m_db->DatabaseString();
        r.listId = options().CurrentServerListID;
        r.showDialog = showDialog;
        r.onlyNewlyAdded = onlyNewlyAdded;
        r.readOnly = ctx().ReadOnlyMode;
        r.debugMode = ctx().DebugMode;
        return m_retrieval->start(r) == TRetrieval::Started;
    };
    // A server removed while a retrieval runs takes its share connection with it.
    m_serverTreePanel->model()->TakeOpenedIpcServer = [this](const QString& server) {
        return m_retrieval->forgetOpenedIpcServer(server);
    };
    connect(m_retrieval, &TRetrieval::armed, this, [this] {
        if (ctx().TrayRunning)
            m_tray.SetTrayHint(QStringLiteral("Preparing for events retrieval ..."));
    });
    connect(m_retrieval, &TRetrieval::prepareFinished, this, [this](int jobs) {
        // The bar was kept full through the prepare stage. It stays while events are read, so
        // that a click on it can still bring back the details window (and its Cancel).
        if (jobs == 0) {
            m_tmrProgress.stop();
            m_progress->setValue(0);
            m_progress->hide();
        } else if (ctx().TrayRunning && options().RetrievingThreadsMax > 0) {
            m_tray.SetTrayHint(QStringLiteral("Retrieving events in progress ..."));
        }
        m_lastUpdateText = m_retrieval->lastUpdateText();
        RearmAutoRetrieval();
        m_eventView->RefreshEventBooks();
    });
    // Disk rows are stored by a task that may end after the retrieval: the view counts and shows
    // them when they are in.
    connect(m_retrieval, &TRetrieval::driveRowsStored, this, [this] {
        if (!m_closed)
            m_eventView->ReloadEventView(true);
        updateActions(); // the disk stage may have ended with it
    });
    // An unattended run whose disk rows were read and lost fails, as one whose events were.
    connect(m_retrieval, &TRetrieval::driveRowsNotStored, this, [this](const QString& reason) {
        if (ctx().TrayRunning)
            m_tray.WorkFailed(reason);
    });
    // The remove commands wait for the disk stage, which may outlast the retrieval.
    connect(m_retrieval, &TRetrieval::driveInfoFinished, this, [this] { updateActions(); });
    connect(m_retrieval, &TRetrieval::finished, this, [this](const TRetrievalTotals& totals) {
        if (totals.kind != TRetrievalTotals::NoServers)
            m_serverTreePanel->model()->ClearNewServerFlags();
        if (!m_closed) {
            m_eventView->RefreshEventBooks();
            m_eventView->ReloadEventView(true);
        }
        RetrievalFinished(totals.kind == TRetrievalTotals::NoServers, totals.notStoredText());
    });
}

bool TMainForm::retrievalRunning() const
{
    return m_retrieving || (m_retrieval && m_retrieval->running());
}

TRetrievalActivity TMainForm::retrievalActivity() const
{
    TRetrievalActivity a;
    a.running = retrievalRunning();
    a.detailsWindowArmed = m_controlsLocked;
    a.diskStageRunning = m_retrieval && m_retrieval->driveInfoRunning();
    return a;
}

bool TMainForm::serverRemovalLocked() const
{
    return ServerRemovalLocked(retrievalActivity());
}

QString TMainForm::serverRemovalRefusal() const
{
    return ServerRemovalRefusal(retrievalActivity());
}

bool TMainForm::stopRetrieval(int boundMs)
{
    // The disk rows' store may still run after the retrieval: it is stopped within the bound too.
    if (!m_retrieval || (!retrievalRunning() && !m_retrieval->driveInfoRunning()))
        return true;
    return m_retrieval->stop(boundMs);
}

void TMainForm::setRetrievalControlsEnabled(bool enabled)
{
    m_controlsLocked = !enabled;
    m_viewControls->setRetrievalLocked(!enabled);
    updateActions();
}

void TMainForm::attachRetrievingDialog(TfrmRetrievingDlg* dialog)
{
    m_retrievingDlg = dialog;
    dialog->attach(m_retrieval);
    // Armed from the first prepare thread until the window's close timer, 1.5 s after the end.
    dialog->SetRetrievalControlsEnabled = [this](bool enabled) {
        setRetrievalControlsEnabled(enabled);
        armProgressBar(!enabled);
    };
    dialog->ShowDetailLabel = [this](bool visible) { m_lblShowRetrDlg->setVisible(visible); };
}

QLabel* TMainForm::lblShowRetrDlg() const
{
    return m_lblShowRetrDlg;
}

void TMainForm::showRetrievingDetails()
{
    if (!m_retrievingDlg || !m_retrievingDlg->InUse() || m_retrievingDlg->isVisible())
        return;
    ShowWindowBelowModal(m_retrievingDlg, true);
}

void TMainForm::armProgressBar(bool armed)
{
    m_progressArmed = armed;
    m_progress->setToolTip(armed ? QStringLiteral("Click this control to view Retrieving Details dialog.") : QString());
    if (!armed)
        m_progress->unsetCursor();
}

bool TMainForm::progressBarEvent(QEvent* event)
{
    if (!m_progressArmed)
        return false;
    const bool hidden = m_retrievingDlg && !m_retrievingDlg->isVisible();
    switch (event->type()) {
    case QEvent::Enter:
        if (hidden)
            m_progress->setCursor(Qt::PointingHandCursor);
        return false;
    case QEvent::Leave:
        if (hidden)
            m_progress->unsetCursor();
        return false;
    case QEvent::MouseButtonRelease:
        if (hidden) {
            m_progress->unsetCursor();
            showRetrievingDetails();
            return true;
        }
        return false;
    default:
        return false;
    }
}

} // namespace svl
