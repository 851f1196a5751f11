/*
 * Carries out the tree and list commands: each takes its target from the view's selection or the
 * model's current list, opens a dialog or asks a question, and passes the answer to the model.
 * Model and view are fetched from the panel on each use, so no second pointer has to be kept in
 * step. Removals consult removalRefusal, and the managers receive the same rule. A manager that
 * asks for another list only reports its id; the switch happens here once its window is gone.
 */
#include "ServerCommands.h"

#include "AddServer.h"
#include "AddSingleSystemDlg.h"
#include "EditSrvCredDlg.h"
#include "InventoryWidgets.h"
#include "ServerTreeCommands.h"
#include "ServerTreeModel.h"
#include "ServerTreePanel.h"
#include "ServerTreeView.h"
#include "SrvCredManager.h"

#include <QCheckBox>

namespace svl {

ServerCommands::ServerCommands(ServerTreePanel* panel, QWidget* window)
    : QObject(window), m_panel(panel), m_window(window)
{
    // A default that the owner may replace; if it is emptied, AddSingleServer passes an empty
    // name.
    defaultGroupName = &DefaultGroupName;
}

ServerTreeModel* ServerCommands::tree() const
{
    return m_panel->model();
}

ServerTreeView* ServerCommands::view() const
{
    return m_panel->view();
}

QModelIndexList ServerCommands::selection() const
{
    return view()->selectedNodes();
}

bool ServerCommands::selectedKindIn(std::initializer_list<int> kinds) const
{
    return ServerTreeModel::SelectedNodeKindIn(selection(), kinds);
}

QString ServerCommands::selectedServerName() const
{
    // This test has to pass before selection().first() is taken, as first() needs a non-empty
    // list.
    if (!selectedKindIn({NodeServer}))
        return QString();
    return tree()->record(selection().first())->Name;
}

// ----- server tree commands ------------------------------------------------------------------------

void ServerCommands::AddServerGroup(bool folder)
{
    const QModelIndex first = view()->firstSelectedNode();
    // The selected node matters only in folder mode, where it must be a group; for a new group
    // CreateServerGroup ignores it.
    const QModelIndex added = CreateServerGroup(tree(), m_window, folder, first);
    if (added.isValid())
        view()->scrollTo(added);
}

void ServerCommands::RenameGroup()
{
    const QModelIndex first = view()->firstSelectedNode();
    // Groups and folders are renamed in place by the view's editor; a server, or an empty
    // selection, does nothing.
    if (first.isValid() && first.data(ServerTreeModel::KindRole).toInt() != NodeServer) {
        view()->setCurrentIndex(first);
        view()->edit(first);
    }
}

bool ServerCommands::refuseRemovalDuringRetrieval() const
{
    return RefuseRemoval(removalRefusal);
}

// Each removal looks before its question and again after the answer: a retrieval (the automatic
// one, say) may have started while the question was open.
void ServerCommands::RemoveSelected()
{
    if (refuseRemovalDuringRetrieval())
        return;
    // The callback answers "may go on", the reverse of the refusal test, and the warning has
    // already been shown when it returns false.
    AskAndRemoveNode(*tree(), selection(), [this] { return !refuseRemovalDuringRetrieval(); });
}

void ServerCommands::RemoveServersByCheck(bool checked)
{
    if (refuseRemovalDuringRetrieval())
        return;
    AskAndRemoveServersByCheck(*tree(), checked, [this] { return !refuseRemovalDuringRetrieval(); });
}

void ServerCommands::AddSingleServer()
{
    ShowAddServer(tree(), m_window, view()->firstSelectedNode(), defaultGroupName ? defaultGroupName() : QString(),
                  getEventsEnabled, startRetrievalOfNewServers);
}

void ServerCommands::ChangeCredentials()
{
    const QModelIndex first = view()->firstSelectedNode();
    const TServerRec* rec = tree()->record(first);
    // Covers a missing record as well as a folder, so the dialog only ever opens for a group or a
    // server.
    if (!rec || rec->Kind == NodeFolder)
        return;
    TfrmEditSrvCred dlg(tree(), m_window);
    dlg.SetNode(*rec);
    // The parent's id is given after SetNode, so a server already ticked as using it shows the
    // parent's credential at once. A group gets no parent id.
    if (rec->Kind == NodeServer)
        if (const TServerRec* parent = tree()->record(first.parent()))
            dlg.SetParentCrdID(parent->CrdID);
    if (dlg.exec() != QDialog::Accepted)
        return;
    // For a group the box was cleared and hidden, so the flag passed on is false.
    tree()->ChangeCredentials(first, dlg.SelectedCrdID(), dlg.cbUseDom->isChecked());
}

QString ServerCommands::ChangeCredentialsCaption() const
{
    return tree()->ChangeCredentialsCaption(selection());
}

void ServerCommands::CreateNewCredentials()
{
    CreateNewCredential(tree(), m_window);
}

// ----- server lists and credentials ----------------------------------------------------------------

void ServerCommands::runListManager(int kind, int style, bool editOnDoubleClick)
{
    // Declared outside the block so that the choice outlives the dialog, which is destroyed before
    // the tree changes its list.
    std::int32_t switchTo = 0;
    {
        TfrmAdvListManage dlg(tree(), m_window);
        dlg.SetListKind(kind);
        dlg.SetDialogStyle(style);
        dlg.EditOnDoubleClick = editOnDoubleClick;
        dlg.reports = reports;
        dlg.removalRefusal = removalRefusal;
        const int result = dlg.exec();
        // The dialog's switch button wins over its OK button. Picking list 5 and pressing OK gives
        // 5 only in the pick style; in the manage style OK merely closes and switchTo stays 0.
        if (dlg.switchToListId() > 0)
            switchTo = dlg.switchToListId();
        else if (result == QDialog::Accepted && kind == ListKindServerLists && style == ListStylePick)
            switchTo = dlg.selectedId();
    }
    // The current list's credentials are the ones in use again.
    ShowingDatabaseErrors([this] { tree()->RefreshServerLists(); });
    if (switchTo > 0)
        tree()->SwitchServerList(switchTo, false);
}

void ServerCommands::SwitchServerList()
{
    runListManager(ListKindServerLists, ListStylePick, false);
}

void ServerCommands::ManageServerLists()
{
    runListManager(ListKindServerLists, ListStyleManage, true);
}

void ServerCommands::ManageCredentials()
{
    runListManager(ListKindCredentials, ListStyleManage, true);
}

void ServerCommands::ReportsManager()
{
    runListManager(ListKindReports, ListStyleManage, true);
}

void ServerCommands::CreateServerList()
{
    // The lists are re-read only when a row was stored; Cancel and a failed insert both return 0.
    if (EditServerListRow(m_window, tree()->database(), 0) > 0)
        ShowingDatabaseErrors([this] { tree()->RefreshServerLists(); });
}

void ServerCommands::ModifyCurrentServerList()
{
    const std::int32_t lstId = tree()->currentList().LstID;
    // Without a current list nothing opens. The edited list is the one on display, so its caption
    // is refreshed too, which CreateServerList has no need for.
    if (lstId > 0 && EditServerListRow(m_window, tree()->database(), lstId) > 0)
        ShowingDatabaseErrors([this] {
            tree()->RefreshServerLists();
            tree()->RefreshNavigationCaption();
        });
}

void ServerCommands::ServerAndCredentialsManager()
{
    std::int32_t switchTo = 0;
    {
        TfrmSrvCredManager dlg(tree(), m_window);
        dlg.removalRefusal = removalRefusal;
        dlg.exec();
        // The id is read while the dialog still exists. The result of exec() is not consulted, so
        // a requested switch counts however the window was closed.
        switchTo = dlg.switchToListId();
    }
    if (switchTo > 0)
        tree()->SwitchServerList(switchTo, false);
}

} // namespace svl
