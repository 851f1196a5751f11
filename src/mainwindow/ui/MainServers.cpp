// The main window's server commands: the actions of the server tree and the server lists (their
// work is in ServerCommands and the inventory's logic), the tree's pop-up menu, the server-list
// drop-down beside the list name, and the outside tools started for a server.

#include "ActionArea.h"
#include "AppContext.h"
#include "AppLog.h"
#include "EventDetails.h"
#include "EventView.h"
#include "Main.h"
#include "SavedReportRun.h"
#include "ServerCommands.h"
#include "ServerTreeCommands.h"
#include "ServerTreeModel.h"
#include "ServerTreePanel.h"
#include "ServerTreeView.h"
#include "SrvQueryModel.h"
#include "WizardReport.h"

#include <QApplication>
#include <QMenu>
#include <QToolButton>

namespace svl {

void TMainForm::createServerActions(ActionArea* servers)
{
    m_serverCommands = new ServerCommands(m_serverTreePanel, this);
    ServerCommands* c = m_serverCommands;
    c->getEventsEnabled = [this] {
        QAction* get = findAction(QStringLiteral("aUpdateEvents"));
        return get && get->isEnabled();
    };
    c->startRetrievalOfNewServers = [this] { StartRetrieval(true, false); };
    // The "Querying servers" window's end step (after adding from the directory) makes the same offer.
    SrvQueryModel* query = m_serverTreePanel->queryModel();
    query->GetEventsEnabled = c->getEventsEnabled;
    connect(query, &SrvQueryModel::retrievalOfNewServersRequested, this, [this] { StartRetrieval(true, false); });
    c->removalRefusal = [this] { return serverRemovalRefusal(); };
    c->reports.newReport = [](QWidget* parent) { return RunReportWizard(parent); };
    c->reports.editReport = [](int id, QWidget* parent) { return ShowReportProperties(id, parent); };
    c->reports.runReport = [](int id) { RunSavedReportById(id, true); };

    auto kindIn = [c](std::initializer_list<int> kinds) {
        return [c, kinds = QList<int>(kinds)] {
            for (int k : kinds)
                if (c->selectedKindIn({k}))
                    return true;
            return false;
        };
    };
    auto always = [] { return true; };
    const auto oneServer = kindIn({NodeServer});
    // Removing servers waits until nothing of a retrieval can store rows under them (the commands
    // say why if reached anyway).
    auto unlessRetrieving = [this](std::function<bool()> rule) {
        return [this, rule] { return !serverRemovalLocked() && rule(); };
    };

    servers->add(QStringLiteral("aAddServerGroup"), QStringLiteral("Create a New Server Group"),
                 [c] { c->AddServerGroup(false); }, always);
    servers->add(QStringLiteral("aAddServerFolder"), QStringLiteral("Create a New Server Folder"),
                 [c] { c->AddServerGroup(true); }, kindIn({NodeGroup}));
    servers->add(QStringLiteral("aAddSingleServer"), QStringLiteral("Add computers by Name"), [c] { c->AddSingleServer(); },
                 always);
    servers->add(QStringLiteral("aRenameGroup"), QStringLiteral("Rename Selected Server Group"), [c] { c->RenameGroup(); },
                 kindIn({NodeGroup, NodeFolder}));
    // The three remove commands act on the tree's one selected node of their kind.
    servers->add(QStringLiteral("aRemoveServerGroup"), QStringLiteral("Remove Server Group from List"),
                 [c] { c->RemoveSelected(); }, unlessRetrieving(kindIn({NodeGroup})));
    servers->add(QStringLiteral("aRemoveServerFolder"), QStringLiteral("Remove Server Folder from List"),
                 [c] { c->RemoveSelected(); }, unlessRetrieving(kindIn({NodeFolder})));
    servers->add(QStringLiteral("aRemoveServer"), QStringLiteral("Remove Server from List"), [c] { c->RemoveSelected(); },
                 unlessRetrieving(oneServer));
    // Del: in the server tree the selected node, in the event-book list the selected event log.
    QAction* removeSelected = servers->add(QStringLiteral("aRemoveSelected"), QStringLiteral("Remove Selected"), [this, c] {
        QWidget* focus = QApplication::focusWidget();
        if (focus && (focus == c->view() || c->view()->isAncestorOf(focus)))
            c->RemoveSelected();
        else if (focus && (focus == m_bookList || m_bookList->isAncestorOf(focus)))
            m_eventView->RemoveSelectedEventLog();
    }, always);
    removeSelected->setShortcut(QKeySequence::Delete);
    removeSelected->setShortcutContext(Qt::WidgetShortcut);
    c->view()->addAction(removeSelected);
    m_bookList->addAction(removeSelected);
    servers->add(QStringLiteral("aRemoveChecked"), QStringLiteral("Remove All Checked Servers"),
                 [c] { c->RemoveServersByCheck(true); }, unlessRetrieving(always));
    servers->add(QStringLiteral("aRemoveUnchecked"), QStringLiteral("Remove All Unchecked Servers"),
                 [c] { c->RemoveServersByCheck(false); }, unlessRetrieving(always));
    servers->add(QStringLiteral("aCredentialsManager"), QStringLiteral("Server and Credentials Manager"),
                 [c] { c->ServerAndCredentialsManager(); }, always);
    // "Change Credentials" names what it changes: a group's or a server's.
    servers->add(QStringLiteral("aChangeCredentials"), QStringLiteral("Change Credentials"), [c] { c->ChangeCredentials(); },
                 [this, c] {
                     const QString caption = c->ChangeCredentialsCaption();
                     if (QAction* a = findAction(QStringLiteral("aChangeCredentials")))
                         a->setText(caption.isEmpty() ? QStringLiteral("Change Credentials") : caption);
                     return !caption.isEmpty();
                 });
    QAction* rdp = servers->add(QStringLiteral("aRunRemoteDesktop"), QStringLiteral("Open Remote Desktop"),
                                [this] { runOutsideTool(true); }, oneServer);
    rdp->setShortcut(QKeySequence(Qt::ALT | Qt::Key_R));
    QAction* viewer = servers->add(QStringLiteral("aRunEventViewer"), QStringLiteral("Open Event Viewer"),
                                   [this] { runOutsideTool(false); }, oneServer);
    viewer->setShortcut(QKeySequence(Qt::ALT | Qt::Key_E));
    addAction(rdp);
    addAction(viewer);
    servers->add(QStringLiteral("acCreateNew"), QStringLiteral("Create New Credentials"),
                 [c] { c->CreateNewCredentials(); }, always);
    // The server lists.
    servers->add(QStringLiteral("aServerList_ChangeTo"), QStringLiteral("Switch to a Server List"),
                 [c] { c->SwitchServerList(); }, always);
    servers->add(QStringLiteral("aServerList_Manage"), QStringLiteral("Manage Server Lists"),
                 [c] { c->ManageServerLists(); }, always);
    servers->add(QStringLiteral("aServerList_AddNew"), QStringLiteral("Create a New Server List"),
                 [c] { c->CreateServerList(); }, always);
    servers->add(QStringLiteral("aServerList_Modify"), QStringLiteral("Modify Current Server List"),
                 [c] { c->ModifyCurrentServerList(); }, always);
    servers->add(QStringLiteral("aCredentials_CreateNew"), QStringLiteral("Manage Credentials"),
                 [c] { c->ManageCredentials(); }, always);

    ServerTreeView* view = c->view();
    connect(view, &ServerTreeView::menuRequested, this, &TMainForm::showServerTreeMenu);
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateActions(); });
    QMenu* lists = m_serverTreePanel->listMenuButton()->menu();
    for (const char* name : {"aServerList_ChangeTo", "aServerList_Manage", "aServerList_AddNew", "aServerList_Modify",
                             "aCredentials_CreateNew"})
        lists->addAction(servers->action(QString::fromLatin1(name)));
    // A list that is gone at start-up or after a reconnection: the user picks another one.
    connect(m_serverTreePanel->model(), &ServerTreeModel::switchListDialogRequested, this, [this] {
        if (!ctx().TrayRunning && !m_closed)
            m_serverCommands->SwitchServerList();
    }, Qt::QueuedConnection);
}

void TMainForm::showServerTreeMenu(const QPoint& globalPos)
{
    updateActions();
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("mnuServerTree"));
    for (const TreeMenuItem& item : ServerTreeMenuItems(m_serverCommands->selection())) {
        if (item.action.isEmpty()) {
            menu.addSeparator();
            continue;
        }
        QAction* a = findAction(item.action);
        if (!a)
            continue;
        if (item.caption.isEmpty()) {
            menu.addAction(a);
            continue;
        }
        // An entry of this menu only, with its own caption (and the tree's node, whatever has
        // the focus while the menu is open). It removes a node: it follows the remove commands.
        QAction* own = menu.addAction(a->icon(), item.caption);
        own->setObjectName(a->objectName());
        own->setEnabled(a->isEnabled() && !serverRemovalLocked());
        connect(own, &QAction::triggered, m_serverCommands, &ServerCommands::RemoveSelected);
    }
    menu.exec(globalPos);
}

void TMainForm::runOutsideTool(bool remoteDesktop)
{
    const QString server = m_serverCommands->selectedServerName();
    if (server.isEmpty())
        return;
    StartServerTool(remoteDesktop ? ServerTool::RemoteDesktop : ServerTool::EventViewer, server,
                    startOutsideTool);
}

} // namespace svl
