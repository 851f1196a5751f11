#pragma once
// The inventory of the current server list as a tree: groups at the top, folders inside groups,
// servers inside groups and folders, each node carrying its TServerRec. The model reads and writes
// the database rows together with the nodes (on the main connection, under DatabaseLock), keeps
// the nodes sorted by kind and name, and keeps the server index: the checked servers in tree order,
// which a retrieval takes its servers from. The server tree widget is a thin view over it.

#include "CredentialRules.h"
#include "StatusScan.h"
#include "svlRecords.h"

#include <QAbstractItemModel>
#include <QCollator>
#include <QSqlDatabase>
#include <QStringList>

#include <memory>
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

    // ----- the tree -----------------------------------------------------------------------------
    void LoadServerTree();
    QModelIndex FindGroupNodeById(std::int32_t grpId) const;
    QModelIndex FindOrAddGroupNode(const QString& name, std::int32_t crdId);
    // Adds a server to a group or folder; the new SrvID, or 0 when the group already has a server
    // of that name (ignoring case) or the group does not exist.
    std::int32_t AddServerToList(const QString& name, const QString& fqdn, std::int32_t grpId, std::int32_t crdId,
                                 bool selected, std::uint8_t status);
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

signals:
    void eventViewReloadRequested();
    void eventBooksRefreshRequested();
    void statusScanRequested(const svl::StatusScanRequest& request);
    void switchListDialogRequested();
    void splashStep(int step);
    void navigationCaptionChanged(const QString& caption);
    void serverIndexRebuilt();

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
    void setServerSelected(Node* node, bool selected);
    Qt::CheckState checkStateOf(const Node* node) const;

    QString m_connectionName;
    std::unique_ptr<Node> m_root;
    QList<Node*> m_index;
    QList<ServerListRow> m_lists;
    ServerListRow m_current;
    QList<CredentialRow> m_credentials;
    QString m_caption;
    int m_newServerCount = 0;
    QCollator m_collator;
};

} // namespace svl
