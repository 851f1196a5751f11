#pragma once
// The inventory of the current server list as a tree: groups at the top, folders inside groups,
// servers inside groups and folders, each node carrying its TServerRec. The model reads and writes
// the database rows together with the nodes (on the main connection, under DatabaseLock), keeps
// the nodes sorted by kind and name, and keeps the server index: the checked servers in tree order,
// which a retrieval takes its servers from. The server tree widget is a thin view over it.

#include "CredentialRules.h"
#include "OSVersionInfo.h"
#include "StatusScan.h"
#include "Task.h"
#include "svlRecords.h"

#include <QAbstractItemModel>
#include <QCollator>
#include <QSqlDatabase>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace svl {

// One server list with its default credential (decoded).
struct ServerListRow {
    std::int32_t LstID = 0;
    QString ListName;
    QString ListComment;
    std::int32_t DefCrdID = 0;
    QString DefUser;
    QString DefPassword;
    QString DefDomain;
    QString DefFQDN;
};

// The operating system of a server as adding it asks for it: through WMI under the account, else
// through the network server information (the edition text then the type's text). Any thread.
OsInfo ServerOsInfo(const QString& server, const Account& account);

// One entry of the add-server dialog's group drop-down.
struct GroupChoice {
    std::int32_t GrpID = 0;
    QString Name;
    QString FQDN;
    std::int32_t CrdID = 0;
    int Kind = NodeGroup;
};

class ServerTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 1, // 0 group, 1 folder, 2 server
        StatusRole,                  // server status code
        SecondTextRole,              // "(user)" behind the name, or empty
        IdRole,                      // GrpID or SrvID
    };

    // The model works on the named connection (the main window's).
    explicit ServerTreeModel(const QString& connectionName, QObject* parent = nullptr);
    ~ServerTreeModel() override;
    QSqlDatabase database() const;

    // ----- the current list ------------------------------------------------------------------
    // Makes a list current: the tree, credentials, navigation caption; then asks for the event
    // books to be refreshed and for a scan of all servers without WMI. False (with the warning
    // and a request for the switch dialog) when the list does not exist; nothing changes then.
    bool SwitchServerList(std::int32_t lstId, bool showSplashSteps = false);
    // Re-reads all lists with their default credentials and the current list's credentials.
    void RefreshServerLists();
    const QList<ServerListRow>& serverLists() const { return m_lists; }
    const ServerListRow& currentList() const { return m_current; }
    const QList<CredentialRow>& credentials() const { return m_credentials; }
    // The drop-down of the inventory dialogs for the current list.
    CredentialChoices credentialChoices() const { return CredentialDropDown(m_credentials, m_current.DefCrdID); }
    const QString& navigationCaption() const { return m_caption; }
    // After the current list's name or comment changed: the navigation caption shows it again.
    void RefreshNavigationCaption();

    // ----- the tree -----------------------------------------------------------------------------
    void LoadServerTree();
    QModelIndex FindGroupNodeById(std::int32_t grpId) const;
    // The group or folder of that name (ignoring case), or a new group made with the credential.
    // An invalid index when the new group's row could not be stored (logged and shown).
    QModelIndex FindOrAddGroupNode(const QString& name, std::int32_t crdId);
    // Adds a server to a group or folder; the new SrvID, or 0 when the group already has a server
    // of that name (ignoring case) or the group does not exist. 0 too when the database refused
    // the row: that failure is logged and shown, and *error (when given) gets its reason, so a
    // caller can tell it from a name that is there already (error left empty).
    std::int32_t AddServerToList(const QString& name, const QString& fqdn, std::int32_t grpId, std::int32_t crdId,
                                 bool selected, std::uint8_t status, QString* error = nullptr);
    // The same with the operating system already asked (by an access test on a worker thread), so
    // nothing here waits for the network.
    std::int32_t AddServerToList(const QString& name, const QString& fqdn, std::int32_t grpId, std::int32_t crdId,
                                 bool selected, std::uint8_t status, const OsInfo& knownOs, QString* error = nullptr);
    // "Clear List": deletes every group and folder of the current list (the database removes their
    // servers and what hangs on them) and reloads the tree. False, with the database's reason in
    // *error, when the delete fails; the tree then stays as it was.
    bool ClearCurrentList(QString* error);
    bool IsServerReachable(const QString& name) const;
    QString GetServerFQDN(const QString& name) const;
    int CountNewReachableServers() const;
    void ClearNewServerFlags();
    void SetNewServerCount(int n) { m_newServerCount = n; }
    int NewServerCount() const { return m_newServerCount; }
    // Exactly one node is selected and its kind is in the set.
    static bool SelectedNodeKindIn(const QModelIndexList& selection, std::initializer_list<int> kinds);

    const TServerRec* record(const QModelIndex& index) const;
    // Every node in tree order (groups, folders, servers).
    QList<QModelIndex> nodesInTreeOrder() const;

    // ----- editing ------------------------------------------------------------------------------
    // A new group at the top level with the credential; a new folder in a group with the group's
    // credential. The new node, or an invalid index when the row could not be stored (logged).
    QModelIndex AddGroup(const QString& name, std::int32_t crdId);
    QModelIndex AddFolder(const QModelIndex& group, const QString& name);
    // In-place rename of a group or folder: a text blank after trimming changes nothing, any other
    // is stored as typed. A refused update is logged and shown; the node keeps its name.
    enum class RenameResult { Renamed, Unchanged, Failed };
    RenameResult RenameGroup(const QModelIndex& index, const QString& text);
    // Removes one node after its question was answered: a group with its folders (their rows go
    // first, then the group's; the database takes their servers with all their data), a folder, or
    // a server (RemoveServer). A node that could not be deleted stays, logged (and shown for a
    // group or folder). True when the node left the tree.
    bool RemoveNode(const QModelIndex& index);
    // Removes the server of that name from the group or folder: its row (the database takes its
    // events, disk rows and books), its index entry and a share connection a running retrieval
    // holds to it; the node leaves the tree and the event view is reloaded.
    bool RemoveServer(std::int32_t grpId, const QString& serverName);
    // Every server node whose box is checked (or unchecked), in tree order; groups and folders stay.
    // Stops at the first server the database refuses (its warning shown). The event view is
    // reloaded once at the end. The number removed.
    int RemoveServersByCheckState(bool checked);
    // Drag and drop: folders and servers can be dragged; a group takes both, a folder servers
    // only (folders never nest), a server nothing.
    static bool CanDrag(int kind) { return kind == NodeFolder || kind == NodeServer; }
    static bool DropAccepted(const QList<int>& draggedKinds, int targetKind);
    // Moves the nodes (taken in tree order) under the target group or folder: a folder takes the
    // target's credential, a server the target's when it used its old parent's (and then status 0);
    // any moved server not online gets status 0; a scan of the servers of status 0 follows. A
    // server whose name the target already holds (ignoring case) stays where it was (logged). False
    // when the drop is refused.
    bool MoveNodes(const QModelIndexList& nodes, const QModelIndex& target);
    // After a credential of the current list was stored or removed: the list's credentials are read
    // again and every node takes its credential's account (empty for one that no longer exists).
    void RefreshNodeAccounts();
    // The groups and folders of the list for the add-server dialog: groups first, each kind by name.
    QList<GroupChoice> GroupChoices() const;
    // Set by the main window: a running retrieval forgets the share connection it opened to the
    // server, true when it had one (the connection is then cancelled here).
    std::function<bool(const QString& server)> TakeOpenedIpcServer;
    // Work that a dialog of the inventory started and that may outlive it (the access test of a
    // name when "Add Server" closes): it runs out here, using nothing of the dialog's, and the
    // tree's end waits for it.
    TaskRunner& backgroundTasks() { return m_backgroundTasks; }

    // ----- the server index -----------------------------------------------------------------------
    void RebuildServerIndex();
    QStringList ServerIndexNames() const;
    // Copies of the checked servers' records in tree order, credentials filled in.
    QList<TServerRec> ServerIndexRecords() const;
    // A click in the tree: rebuilds the index and asks for the event view to be reloaded when the
    // names differ from before. True when they did.
    bool TreeClicked();

    // ----- credentials -------------------------------------------------------------------------
    // "Change Credentials" on a node after the dialog's OK. True when something changed (a scan of
    // the servers of status 0 is then requested).
    bool ChangeCredentials(const QModelIndex& index, std::int32_t chosenCrdId, bool useParentCredentials);
    // The command's caption for a selection; empty when the command is disabled.
    QString ChangeCredentialsCaption(const QModelIndexList& selection) const;

    // ----- status scans ----------------------------------------------------------------------------
    // The servers a scan takes: status 0, or every one with either flag.
    QList<TServerRec> ServersForScan(bool allServers, bool includeChecked) const;
    // A scan's result: the server node takes the status (and the OS details).
    void ApplyStatusResult(const TServerRec& rec, bool withOs);

    // ----- QAbstractItemModel ---------------------------------------------------------------------
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

signals:
    // Another list became current (before its tree and books are loaded): rows shown for the
    // former list no longer belong to anything on screen.
    void currentListChanged(std::int32_t lstId);
    void eventViewReloadRequested();
    void eventBooksRefreshRequested();
    void statusScanRequested(const svl::StatusScanRequest& request);
    void switchListDialogRequested();
    void splashStep(int step);
    void navigationCaptionChanged(const QString& caption);

private:
    struct Node;
    Node* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOf(const Node* node) const;
    void walk(const Node* from, const std::function<bool(Node*)>& visit) const;
    Node* firstNode(const std::function<bool(const Node*)>& pred) const;
    bool lessThan(const TServerRec& a, const TServerRec& b) const;
    void sortChildren(Node* node);
    QModelIndex insertSorted(Node* parent, std::unique_ptr<Node> child);
    void notifyChanged(Node* node);
    // Stores a server's check box and then takes it on the node; false (logged) when not stored.
    bool setServerSelected(Node* node, bool selected);
    Qt::CheckState checkStateOf(const Node* node) const;
    std::int32_t addServer(const QString& name, const QString& fqdn, std::int32_t grpId, std::int32_t crdId,
                           bool selected, std::uint8_t status, std::optional<OsInfo> knownOs, QString* error);
    QModelIndex addContainer(Node* parent, const QString& name, std::int32_t crdId, bool folder, std::int32_t parId);
    // Moves a node to its sorted place under a new (or its own) parent.
    void moveNode(Node* node, Node* newParent);
    // Takes a node out of the tree (its subtree goes with it).
    void takeNode(Node* node);
    bool removeServerData(Node* server);
    // Removes that server node with its row; the event view is reloaded.
    bool removeServerNode(Node* server);
    QList<Node*> nodesOf(const QModelIndexList& indexes) const;

    QString m_connectionName;
    std::unique_ptr<Node> m_root;
    QList<Node*> m_index;
    QList<ServerListRow> m_lists;
    ServerListRow m_current;
    QList<CredentialRow> m_credentials;
    QString m_caption;
    int m_newServerCount = 0;
    QCollator m_collator;
    // Last member: waited for before anything else of the tree goes.
    TaskRunner m_backgroundTasks;
};

} // namespace svl
