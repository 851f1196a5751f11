#pragma once
// The commands of the server tree and the server lists, as the main window's actions run them:
// what each one opens, asks and changes, and each one's enable rule. The main window makes the
// actions (by object name) and plugs in what only it knows (retrieval, outside tools, report
// windows).

#include "ServerListDlgs.h"

#include <QModelIndexList>
#include <QObject>
#include <functional>

class QMenu;
class QWidget;

namespace svl {

class ServerTreeModel;
class ServerTreePanel;
class ServerTreeView;

class ServerCommands : public QObject {
    Q_OBJECT
public:
    // window: the parent of the dialogs.
    ServerCommands(ServerTreePanel* panel, QWidget* window);

    // ----- what the main window plugs in ---------------------------------------------------------
    // "Get Events" is enabled; a retrieval of the newly added servers with its window.
    std::function<bool()> getEventsEnabled;
    std::function<void()> startRetrievalOfNewServers;
    // A retrieval (or its disk stage, which may outlast it) is under way: servers are not removed
    // then, since it would go on storing events, bookmarks and disks under server ids that no
    // longer exist. The text that says what still runs; empty when servers may be removed. The
    // list manager and the credential manager get it too, for the deletion of a server list.
    std::function<QString()> removalRefusal;
    // The group a list without groups starts with.
    std::function<QString()> defaultGroupName;
    // The saved-report windows of the "Reports Manager".
    ReportListHooks reports;

    // ----- the selection ---------------------------------------------------------------------------
    QModelIndexList selection() const;
    bool selectedKindIn(std::initializer_list<int> kinds) const;
    // The one selected server's name (empty unless exactly one server is selected).
    QString selectedServerName() const;

    // ----- server tree commands --------------------------------------------------------------------
    void AddServerGroup(bool folder);
    void RenameGroup();
    // "Remove Selected" in the tree and the three remove commands: the one selected node.
    void RemoveSelected();
    void RemoveServersByCheck(bool checked);
    void AddSingleServer();
    void ChangeCredentials();
    QString ChangeCredentialsCaption() const;
    void CreateNewCredentials();

    // ----- server lists and credentials ------------------------------------------------------------
    void SwitchServerList();
    void ManageServerLists();
    void CreateServerList();
    void ModifyCurrentServerList();
    void ManageCredentials();
    void ServerAndCredentialsManager();
    void ReportsManager();

    ServerTreeModel* tree() const;
    ServerTreeView* view() const;

private:
    bool refuseRemovalDuringRetrieval() const;
    void runListManager(int kind, int style, bool editOnDoubleClick);

    ServerTreePanel* m_panel;
    QWidget* m_window;
};

} // namespace svl
