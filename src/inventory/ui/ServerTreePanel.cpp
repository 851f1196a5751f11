/*
 * Assembles the server panel and ties its parts to one ServerTreeModel, which the view shows, the
 * status scanner works on and the query model reaches through four callbacks. The caption above
 * the tree follows a model signal, and a 60-second timer drives the scanner's online check. On
 * destruction the timer stops first, then the scanner shuts down.
 */
#include "ServerTreePanel.h"

#include "ServerStatusScanner.h"
#include "ServerTreeModel.h"
#include "ServerTreeView.h"
#include "SrvQueryModel.h"
#include "svlText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace svl {

// The tree model is created first because the scanner takes it as an argument and the view is
// attached to it further down.
ServerTreePanel::ServerTreePanel(const QString& connectionName, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pnlServers"));
    m_model = new ServerTreeModel(connectionName, this);
    m_query = new SrvQueryModel(this);
    m_scanner = new ServerStatusScanner(m_model, m_query, this);
    // These callbacks let the query model act on the tree model without knowing its type. They
    // read m_model when called, not when installed.
    m_query->RebuildServerIndex = [this] { m_model->RebuildServerIndex(); };
    m_query->CountNewReachableServers = [this] { return m_model->CountNewReachableServers(); };
    m_query->SetNewServerCount = [this](int n) { m_model->SetNewServerCount(n); };
    m_query->ClearNewServerFlags = [this] { m_model->ClearNewServerFlags(); };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* listRow = new QHBoxLayout;
    m_listName = new QLabel(this);
    m_listName->setObjectName(QStringLiteral("lblServerList"));
    listRow->addWidget(m_listName, 1);
    m_listMenu = new QToolButton(this);
    m_listMenu->setObjectName(QStringLiteral("btnServerLists"));
    m_listMenu->setText(QStringLiteral("Lists"));
    m_listMenu->setToolTip(QStringLiteral("Server Lists"));
    m_listMenu->setPopupMode(QToolButton::InstantPopup);
    m_listMenu->setAutoRaise(true);
    m_listMenu->setMenu(new QMenu(m_listMenu));
    listRow->addWidget(m_listMenu);
    layout->addLayout(listRow);
    m_view = new ServerTreeView(this);
    m_view->setServerModel(m_model);
    layout->addWidget(m_view, 1);

    connect(m_model, &ServerTreeModel::navigationCaptionChanged, this, [this](const QString& caption) {
        m_listName->setText(caption);
        m_listName->setToolTip(PlainTextToolTip(m_model->currentList().ListComment));
    });
    // Only the interval is set here; the constructor does not start the timer.
    m_tmrOnline.setInterval(60000);
    connect(&m_tmrOnline, &QTimer::timeout, m_scanner, &ServerStatusScanner::OnlineStatusTimerTick);
}

// The model, the query model and the scanner are child objects, deleted by the base class after
// this body, so they all still exist while Shutdown runs.
ServerTreePanel::~ServerTreePanel()
{
    m_tmrOnline.stop();
    m_scanner->Shutdown();
}

} // namespace svl
