/*
 * Holds the servers of one stored list as a tree of groups, folders and servers, and serves it to
 * Qt views as an item model with check boxes. SQL rows are read into nodes under a hidden root,
 * sorted, and handed out as indexes that carry raw node pointers; a second list of pointers,
 * m_index, names the checked servers. Edits go to the database first and to the nodes after that,
 * so a refused statement leaves the node as it was. The list id comes from the options, so it has
 * to be set before lists and tree are read. Network scans are only requested by signal, and their
 * results come back through ApplyStatusResult.
 */
#include "ServerTreeModel.h"

#include "InventorySql.h"
#include "ServerTreeNode.h"

#include "AppLog.h"
#include "DBConnection.h"
#include "OSVersionInfo.h"
#include "Options.h"
#include "PasswordEncoders.h"
#include "SqlScript.h"
#include "svlHostHelpers.h"
#include "svlText.h"

#include <QFont>
#include <QSqlQuery>

#include <algorithm>
#include <optional>

namespace svl {

using namespace inventory_sql;

// WMI is asked first. If that fails, the partly filled result is handed on to the NetApi query,
// and the edition text is then made from the OS type. The account is used for the WMI query only.
OsInfo ServerOsInfo(const QString& server, const Account& account)
{
    OsInfo os = GetOsInfoByWmi(server, account.User, account.Password);
    if (!os.ok) {
        os = GetOsInfoByNetApi(server, os);
        os.EditionText = OSTypeText(os.OSType);
    }
    return os;
}

namespace {

// A NULL column comes out as an empty string, so callers need no test for NULL.
QString text(const QSqlQuery& q, int column)
{
    return q.value(column).toString();
}

} // namespace

ServerTreeModel::ServerTreeModel(const QString& connectionName, QObject* parent)
    : QAbstractItemModel(parent), m_connectionName(connectionName), m_root(std::make_unique<Node>())
{
    // This collator orders siblings in lessThan. Lookups by name don't use it: they compare
    // without regard to case.
    m_collator.setCaseSensitivity(Qt::CaseSensitive);
}

ServerTreeModel::~ServerTreeModel() = default;

QSqlDatabase ServerTreeModel::database() const
{
    // The false keeps Qt from opening the connection here: a closed one is returned closed, and
    // the statements run on it then fail.
    return QSqlDatabase::database(m_connectionName, false);
}

// ----- the current list ------------------------------------------------------------------------

void ServerTreeModel::RefreshServerLists()
{
    // SwitchServerList calls this while it holds the lock already, so the lock must be one that
    // the same thread can take again.
    const MainDatabaseLock lock;
    QList<ServerListRow> lists;
    QSqlQuery q(database());
    // The LEFT JOIN keeps lists that have no default credentials; their credential columns are
    // NULL.
    q.prepare(QStringLiteral(
        "SELECT l.[LstID], l.[ListName], l.[ListComment], l.[DefCrdID], c.[UserName], c.[Password], c.[Domain], "
        "c.[FQDN] FROM [svlSrvLists] l LEFT JOIN [svlCredentials] c ON c.[CrdID] = l.[DefCrdID] "
        "ORDER BY l.[LstID]"));
    execOrThrow(q);
    while (q.next()) {
        ServerListRow r;
        r.LstID = q.value(0).toInt();
        r.ListName = text(q, 1);
        r.ListComment = text(q, 2);
        r.DefCrdID = q.value(3).toInt();
        // A NULL DefCrdID reads as 0, so such a list keeps the default values in its user,
        // password and domain fields.
        if (r.DefCrdID > 0) {
            r.DefUser = text(q, 4);
            r.DefPassword = ShiftDecode(text(q, 5));
            r.DefDomain = text(q, 6);
            r.DefFQDN = text(q, 7);
        }
        lists.append(r);
    }
    // Assigned only after the last row is read: a statement that throws leaves the previous lists
    // and the previous current list in place.
    m_lists = lists;
    // Reset first, so that an id that matches no row leaves an empty current list rather than the
    // one from before.
    m_current = ServerListRow{};
    for (const ServerListRow& r : m_lists)
        if (r.LstID == options().CurrentServerListID)
            m_current = r;
    // This cached list is where FindOrAddGroupNode and ChangeCredentials look up accounts, so it
    // has to match the current list id.
    m_credentials = ReadCredentials(database(), options().CurrentServerListID);
}

// Returns false, with the old list still current, when the database is busy, the lookup fails or
// the id doesn't exist. After the id is set the switch counts as done: later read errors are
// logged and the result is still true.
bool ServerTreeModel::SwitchServerList(std::int32_t lstId, bool showSplashSteps)
{
    // One wait for the whole switch: once the list is found, the list rows and the tree are read
    // under the same hold, so no later wait can give up between the new list id and its tree (a
    // switch that gives up changes nothing).
    std::optional<MainDatabaseLock> lock;
    lock.emplace(MainDatabaseLock::Report);
    if (!lock->held()) {
        LogAppEvent(LevelError, QStringLiteral("Error switching server list. ") + DatabaseBusyText());
        return false;
    }
    bool found = false;
    try {
        QSqlQuery q(database());
        q.prepare(QStringLiteral("SELECT [LstID] FROM [svlSrvLists] WHERE [LstID] = ?"));
        q.addBindValue(lstId);
        execOrThrow(q);
        found = q.next();
    } catch (const std::exception& e) {
        LogAppEvent(LevelError, QStringLiteral("Error switching server list. ") + exceptionText(e));
        return false;
    }
    if (!found) {
        lock.reset(); // not held while the user picks another list
        LogAppEvent(LevelWarning,
                    QStringLiteral("Can't switch to server list id: %1. User is prompted to chose a different "
                                   "server List")
                        .arg(lstId));
        emit switchListDialogRequested();
        return false;
    }
    // Set before the two reads below, because RefreshServerLists and LoadServerTree both take the
    // list id from the options and not as a parameter.
    options().CurrentServerListID = lstId;
    emit currentListChanged(lstId);
    try {
        // A failure here doesn't stop the switch: the tree of the new list is loaded all the same.
        RefreshServerLists();
    } catch (const std::exception& e) {
        LogAppEvent(LevelError, QStringLiteral("Error reading server lists. ") + exceptionText(e));
    }
    if (showSplashSteps)
        emit splashStep(7);
    LoadServerTree();
    // Given back before the signals below, so that directly connected slots don't run while this
    // method holds the database.
    lock.reset();
    if (showSplashSteps)
        emit splashStep(8);
    emit eventBooksRefreshRequested();
    StatusScanRequest scan;
    // Covers servers of whatever status but leaves out the WMI test, unlike the scan that
    // ChangeCredentials requests with the default settings.
    scan.allServers = true;
    scan.skipWmi = true;
    emit statusScanRequested(scan);
    RefreshNavigationCaption();
    return true;
}

void ServerTreeModel::RefreshNavigationCaption()
{
    // Reads m_current, so it shows the new name only after RefreshServerLists has run.
    m_caption = QStringLiteral("Server List: %1").arg(IsolatedText(m_current.ListName));
    emit navigationCaptionChanged(m_caption);
}

// ----- loading ---------------------------------------------------------------------------------------

void ServerTreeModel::LoadServerTree()
{
    LogAppEvent(LevelInformation, QStringLiteral("Loading servers to list ..."));
    // Had before the tree is emptied: a load that gives up waiting leaves the tree and the server
    // index as they were, rather than empty, which would read as a list without servers.
    const MainDatabaseLock lock(MainDatabaseLock::Report);
    if (!lock.held()) {
        LogAppEvent(LevelError, QStringLiteral("Loading servers to list. ") + DatabaseBusyText(),
                    QStringLiteral("General"), false, true);
        return;
    }
    // The reset tells views to drop their indexes, which point at nodes about to be destroyed.
    // Between here and endResetModel nodes may be appended directly, without row signals.
    beginResetModel();
    // Emptied before the root is replaced, since its entries are raw pointers into the old tree.
    m_index.clear();
    m_root = std::make_unique<Node>();
    try {
        const QSqlDatabase db = database();
        QSqlQuery groups(db);
        // Sorting by IsFolder brings groups (0) before folders (1), so a folder's group is already
        // in the tree when its parent is looked up.
        groups.prepare(QStringLiteral(
            "SELECT g.[GrpID], g.[CrdID], g.[GroupName], g.[FQDN], g.[IsFolder], g.[ParId], c.[UserName], "
            "c.[Password] FROM [svlSrvGroups] g LEFT JOIN [svlCredentials] c ON c.[CrdID] = g.[CrdID] "
            "WHERE g.[LstID] = ? ORDER BY g.[IsFolder]"));
        groups.addBindValue(options().CurrentServerListID);
        execOrThrow(groups);
        QSqlQuery servers(db);
        // Prepared once and run again for each group or folder with a new GrpID. The group's own
        // CrdID is selected as well, to tell whether the server shares it.
        servers.prepare(QStringLiteral(
            "SELECT s.[SrvID], s.[ServerName], s.[FQDN], s.[CrdID], s.[Selected], s.[OSVerMajor], s.[OSVerMinor], "
            "s.[OSVerBuild], s.[OSType], s.[OSEditionStr], g.[CrdID], c.[UserName], c.[Password] "
            "FROM [svlServers] s JOIN [svlSrvGroups] g ON g.[GrpID] = s.[GrpID] "
            "LEFT JOIN [svlCredentials] c ON c.[CrdID] = s.[CrdID] WHERE s.[GrpID] = ? ORDER BY s.[SrvID]"));
        while (groups.next()) {
            auto node = std::make_unique<Node>();
            TServerRec& g = node->rec;
            g.Id = groups.value(0).toInt();
            g.CrdID = groups.value(1).toInt();
            g.Name = text(groups, 2);
            g.FQDN = text(groups, 3);
            const bool folder = groups.value(4).toBool();
            g.Kind = folder ? NodeFolder : NodeGroup;
            // Folders are marked as sharing the group's credentials; ChangeCredentials refuses a
            // folder itself and changes it along with its group.
            g.UsesGroupCredentials = folder ? 1 : 0;
            if (g.CrdID > 0) {
                g.User = text(groups, 6);
                g.Password = ShiftDecode(text(groups, 7));
            }
            Node* parent = m_root.get();
            if (folder) {
                const std::int32_t parId = groups.value(5).toInt();
                // Servers are left out of the search because their ids come from another table and
                // may equal a group id. If no parent is found, the folder goes under the root.
                if (Node* p = firstNode([parId](const Node* n) { return n->rec.Kind != NodeServer && n->rec.Id == parId; }))
                    parent = p;
            }
            node->parent = parent;
            // The raw pointer is taken before the move below empties the unique_ptr; the node
            // itself stays at the same address.
            Node* container = node.get();
            parent->children.push_back(std::move(node));

            servers.bindValue(0, container->rec.Id);
            execOrThrow(servers);
            while (servers.next()) {
                auto s = std::make_unique<Node>();
                TServerRec& r = s->rec;
                r.Id = servers.value(0).toInt();
                r.Name = text(servers, 1);
                r.FQDN = text(servers, 2);
                r.Domain = DomainOfHostName(r.FQDN);
                r.CrdID = servers.value(3).toInt();
                r.Selected = servers.value(4).toBool() ? 1 : 0;
                r.OSVerMajor = servers.value(5).toInt();
                r.OSVerMinor = servers.value(6).toInt();
                r.OSVerBuild = servers.value(7).toInt();
                r.OSType = std::uint8_t(servers.value(8).toInt());
                r.OSEditionStr = text(servers, 9);
                // Derived, not stored: a server with CrdID 5 in a group with CrdID 5 gets 1, in a
                // group with CrdID 7 it gets 0.
                r.UsesGroupCredentials = r.CrdID == servers.value(10).toInt() ? 1 : 0;
                if (r.CrdID > 0) {
                    r.User = text(servers, 11);
                    r.Password = ShiftDecode(text(servers, 12));
                }
                // The status isn't read from the database, so a freshly loaded server counts as
                // unchecked until a scan reports on it.
                r.Status = 0;
                r.Kind = NodeServer;
                r.NewlyAdded = 0;
                s->parent = container;
                container->children.push_back(std::move(s));
            }
        }
    } catch (const std::exception& e) {
        // The nodes read so far stay.
        LogAppEvent(LevelError, QStringLiteral("Loading servers to list. ") + exceptionText(e));
    }
    // Nodes were appended in query order. They must be sorted before views see them, because
    // insertSorted relies on sorted siblings.
    sortChildren(m_root.get());
    endResetModel();
    // Comes after the sort so that the index follows the order shown in the tree, and also runs
    // after a failed read, for the nodes that did arrive.
    RebuildServerIndex();
    LogAppEvent(LevelInformation, QStringLiteral("Loading servers completed."), QStringLiteral("General"), false, true);
}

// ----- tree helpers --------------------------------------------------------------------------------

namespace {
// Visits depth first, each parent before its children, and leaves out the starting node. A false
// from the visitor ends the whole walk, at every level. Visitors must not add or remove children,
// as that would invalidate the running loop.
template <class N, class F>
bool walkNodes(N* from, const F& visit)
{
    for (const auto& c : from->children) {
        if (!visit(c.get()) || !walkNodes(c.get(), visit))
            return false;
    }
    return true;
}
} // namespace

// The visitor gets a writable Node even from a const method, because the constness of a node
// doesn't extend through its unique_ptr children.
void ServerTreeModel::walk(const Node* from, const std::function<bool(Node*)>& visit) const
{
    walkNodes(from, visit);
}

// Returns the first match in tree order, or null. The hidden root is not tested, so a predicate
// needn't guard against it.
ServerTreeModel::Node* ServerTreeModel::firstNode(const std::function<bool(const Node*)>& pred) const
{
    Node* found = nullptr;
    walk(m_root.get(), [&](Node* n) {
        if (pred(n)) {
            found = n;
            return false;
        }
        return true;
    });
    return found;
}

// Kind decides first and the name only between nodes of one kind. Sorting and insertSorted must
// share this one order, or the binary search there would find wrong places.
bool ServerTreeModel::lessThan(const TServerRec& a, const TServerRec& b) const
{
    if (a.Kind != b.Kind)
        return a.Kind < b.Kind;
    return m_collator.compare(a.Name, b.Name) < 0;
}

void ServerTreeModel::sortChildren(Node* node)
{
    // Stable, so servers with equal names keep the order of the query, which is by SrvID.
    std::stable_sort(node->children.begin(), node->children.end(),
                     [this](const auto& a, const auto& b) { return lessThan(a->rec, b->rec); });
    for (auto& c : node->children)
        sortChildren(c.get());
}

// Takes ownership of the child and returns its index. The parent must belong to the tree and its
// children must be sorted already.
QModelIndex ServerTreeModel::insertSorted(Node* parent, std::unique_ptr<Node> child)
{
    // Picks the place after any equal siblings: a server C added to the servers A, C, D gets row
    // 2, behind the C at row 1.
    auto pos = std::upper_bound(parent->children.begin(), parent->children.end(), child->rec,
                                [this](const TServerRec& r, const auto& n) { return lessThan(r, n->rec); });
    const int row = int(pos - parent->children.begin());
    child->parent = parent;
    // Qt requires this call before the vector changes, with the row the node is going to have.
    beginInsertRows(indexOf(parent), row, row);
    parent->children.insert(parent->children.begin() + row, std::move(child));
    endInsertRows();
    return index(row, 0, indexOf(parent));
}

// The pointer is the one that index and indexOf stored. It dangles once the tree is reloaded, so
// indexes must not be kept as plain QModelIndex over a reset.
ServerTreeModel::Node* ServerTreeModel::nodeOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : nullptr;
}

// The root maps to the invalid index, which is how Qt names the top level; insertSorted relies on
// that when it adds a group.
QModelIndex ServerTreeModel::indexOf(const Node* node) const
{
    if (!node || node == m_root.get())
        return {};
    return createIndex(node->row(), 0, const_cast<Node*>(node));
}

// Points into the node itself: it shows later changes and is valid only as long as the node. Null
// for an invalid index.
const TServerRec* ServerTreeModel::record(const QModelIndex& index) const
{
    const Node* n = nodeOf(index);
    return n ? &n->rec : nullptr;
}

QList<QModelIndex> ServerTreeModel::nodesInTreeOrder() const
{
    QList<QModelIndex> result;
    walk(m_root.get(), [&](Node* n) {
        result.append(indexOf(n));
        return true;
    });
    return result;
}

// Ancestors are signalled too, because the check state of a group or folder is worked out from the
// servers below it.
void ServerTreeModel::notifyChanged(Node* node)
{
    for (Node* n = node; n && n != m_root.get(); n = n->parent) {
        const QModelIndex i = indexOf(n);
        emit dataChanged(i, i);
    }
}

// ----- lookups and adds --------------------------------------------------------------------------------

QModelIndex ServerTreeModel::FindGroupNodeById(std::int32_t grpId) const
{
    return indexOf(firstNode([grpId](const Node* n) { return n->rec.Kind != NodeServer && n->rec.Id == grpId; }));
}

// Looks through the whole tree, folders included, ignoring case. A node found is returned with the
// credentials it has; crdId counts only for a new group. New groups go to the top level, and an
// invalid index means the insert failed.
QModelIndex ServerTreeModel::FindOrAddGroupNode(const QString& name, std::int32_t crdId)
{
    if (Node* n = firstNode([&name](const Node* n) {
            return n->rec.Kind != NodeServer && n->rec.Name.compare(name, Qt::CaseInsensitive) == 0;
        }))
        return indexOf(n);
    try {
        auto node = std::make_unique<Node>();
        TServerRec& g = node->rec;
        g.Name = name;
        // A name with a dot is taken as a full domain name: "corp.local" fills the FQDN as well,
        // "WORKGROUP" leaves it empty.
        g.FQDN = name.contains(u'.') ? name : QString();
        g.CrdID = crdId;
        g.Kind = NodeGroup;
        {
            const MainDatabaseLock lock;
            QSqlQuery q(database());
            q.prepare(QStringLiteral("INSERT INTO [svlSrvGroups] ([LstID], [CrdID], [GroupName], [FQDN], [IsFolder], "
                                     "[ParId]) VALUES (?, ?, ?, ?, ?, ?)"));
            q.addBindValue(options().CurrentServerListID);
            q.addBindValue(crdId);
            q.addBindValue(g.Name);
            q.addBindValue(g.FQDN);
            q.addBindValue(false);
            q.addBindValue(0);
            execOrThrow(q);
            // Read under the same lock as the insert, so that the id belongs to this row.
            g.Id = insertedId(q, database());
        }
        const Account a = AccountOf(m_credentials, crdId);
        g.User = a.User;
        g.Password = a.Password;
        // Reached only when the row is stored, so a failed insert leaves no group in the tree
        // without an id.
        return insertSorted(m_root.get(), std::move(node));
    } catch (const std::exception& e) {
        // Shown as every edit's failure is, so that the user may try again.
        LogAppEvent(LevelError,
                    QStringLiteral("Error adding Group node \"%1\". ").arg(PrintableIsolatedText(name)) +
                        exceptionText(e),
                    QStringLiteral("General"), true);
        return {};
    }
}

std::int32_t ServerTreeModel::AddServerToList(const QString& name, const QString& fqdn, std::int32_t grpId,
                                              std::int32_t crdId, bool selected, std::uint8_t status, QString* error)
{
    // Without known OS data, addServer asks the server itself if the status is high enough.
    return addServer(name, fqdn, grpId, crdId, selected, status, std::nullopt, error);
}

std::int32_t ServerTreeModel::AddServerToList(const QString& name, const QString& fqdn, std::int32_t grpId,
                                              std::int32_t crdId, bool selected, std::uint8_t status,
                                              const OsInfo& knownOs, QString* error)
{
    return addServer(name, fqdn, grpId, crdId, selected, status, knownOs, error);
}

// Works in three steps: check group and name under the lock, ask for the OS without it, then take
// it again to store the row. Returns the new server id, or 0 if nothing was stored.
std::int32_t ServerTreeModel::addServer(const QString& nameIn, const QString& fqdn, std::int32_t grpId,
                                        std::int32_t crdId, bool selected, std::uint8_t status,
                                        std::optional<OsInfo> knownOs, QString* error)
{
    // Lets the caller tell the cases of a 0 apart: the text stays empty for a missing group or a
    // name already held, and is filled when a statement failed.
    if (error)
        error->clear();
    const QString name = CapitalizeHostName(nameIn);
    // A refused statement is shown as every edit's failure is, so that the user may try again; a
    // name the group holds already is no failure and says nothing.
    const auto failed = [&](const std::exception& e) {
        LogAppEvent(LevelError,
                    QStringLiteral("Error adding server \"%1\". ").arg(PrintableIsolatedText(name)) + exceptionText(e),
                    QStringLiteral("General"), true);
        if (error)
            *error = exceptionText(e);
        return 0;
    };
    QString groupName;
    std::int32_t srvId = 0;
    Account account;
    OsInfo os;
    bool withOs = false;
    try {
        const MainDatabaseLock lock;
        const QSqlDatabase db = database();
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT [GroupName] FROM [svlSrvGroups] WHERE [GrpID] = ? AND [LstID] = ?"));
        q.addBindValue(grpId);
        q.addBindValue(options().CurrentServerListID);
        execOrThrow(q);
        if (!q.next())
            return 0; // no such group or folder in this list: no row without a container
        groupName = text(q, 0);
        q.finish();
        // Names are compared here rather than in SQL: SQLite's case folding knows ASCII only.
        QSqlQuery names(db);
        names.prepare(QStringLiteral("SELECT [ServerName] FROM [svlServers] WHERE [LstID] = ? AND [GrpID] = ?"));
        names.addBindValue(options().CurrentServerListID);
        names.addBindValue(grpId);
        execOrThrow(names);
        while (names.next())
            if (text(names, 0).compare(name, Qt::CaseInsensitive) == 0)
                return 0;
        names.finish();
        // Read here, while the lock is held, since both the OS query below and the new node need
        // it.
        account = LoadAccount(db, options().CurrentServerListID, crdId);
    } catch (const std::exception& e) {
        return failed(e);
    }
    // Relies on the numeric order of the status values. Below this level the server isn't asked,
    // and known OS data is not used either.
    if (status >= StatusAccessDenied) {
        if (knownOs) {
            os = *knownOs;
        } else {
            // Asked outside the database lock: the network may take its time.
            os = ServerOsInfo(name, account);
        }
        withOs = true;
    }
    try {
        const MainDatabaseLock lock;
        QSqlQuery ins(database());
        ins.prepare(QStringLiteral(
            "INSERT INTO [svlServers] ([LstID], [GrpID], [CrdID], [ServerName], [FQDN], [Selected], [OSVerMajor], "
            "[OSVerMinor], [OSVerBuild], [OSType], [OSEditionStr]) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        ins.addBindValue(options().CurrentServerListID);
        ins.addBindValue(grpId);
        ins.addBindValue(crdId);
        ins.addBindValue(name);
        ins.addBindValue(fqdn);
        ins.addBindValue(selected);
        // Unknown versions are stored as NULL, which LoadServerTree reads back as 0. OSType is
        // stored as a plain 0 instead.
        ins.addBindValue(withOs ? QVariant(os.Major) : QVariant());
        ins.addBindValue(withOs ? QVariant(os.Minor) : QVariant());
        ins.addBindValue(withOs ? QVariant(os.Build) : QVariant());
        ins.addBindValue(withOs ? int(os.OSType) : 0);
        ins.addBindValue(withOs ? QVariant(os.EditionText) : QVariant());
        execOrThrow(ins);
        srvId = insertedId(ins, database());
    } catch (const std::exception& e) {
        return failed(e);
    }

    // The node goes under the group or folder of the row; only when the tree lacks it is the
    // group found or made by name.
    QModelIndex groupIndex = FindGroupNodeById(grpId);
    if (!groupIndex.isValid())
        groupIndex = FindOrAddGroupNode(groupName, crdId);
    Node* group = nodeOf(groupIndex);
    // Returns the id although no node was made; the server appears when the tree is next loaded,
    // if its group can be read then.
    if (!group)
        return srvId; // the row stays stored; the failure is logged
    auto node = std::make_unique<Node>();
    TServerRec& r = node->rec;
    r.Id = srvId;
    r.Name = name;
    r.FQDN = fqdn;
    r.Domain = DomainOfHostName(fqdn);
    r.CrdID = crdId;
    // Same rule as in LoadServerTree, so the flag is the same before and after a reload.
    r.UsesGroupCredentials = crdId == group->rec.CrdID ? 1 : 0;
    r.User = account.User;
    r.Password = account.Password;
    r.Selected = selected ? 1 : 0;
    if (withOs) {
        r.OSVerMajor = os.Major;
        r.OSVerMinor = os.Minor;
        r.OSVerBuild = os.Build;
        r.OSType = os.OSType;
        r.OSEditionStr = os.EditionText;
    }
    r.Status = status;
    r.Kind = NodeServer;
    // Marks the server for CountNewReachableServers until ClearNewServerFlags or a reload resets
    // it.
    r.NewlyAdded = 1;
    // The server index isn't touched here: a checked server joins it at the next
    // RebuildServerIndex.
    insertSorted(group, std::move(node));
    notifyChanged(group); // its check state may change
    return srvId;
}

// The name is matched without regard to case, and the first match in tree order answers when
// several groups hold it. An unknown name gives false.
bool ServerTreeModel::IsServerReachable(const QString& name) const
{
    const Node* n = firstNode([&name](const Node* n) {
        return n->rec.Kind == NodeServer && n->rec.Name.compare(name, Qt::CaseInsensitive) == 0;
    });
    return n && n->rec.Status >= StatusRegistryDenied;
}

QString ServerTreeModel::GetServerFQDN(const QString& name) const
{
    const Node* n = firstNode([&name](const Node* n) {
        return n->rec.Kind == NodeServer && n->rec.Name.compare(name, Qt::CaseInsensitive) == 0;
    });
    return n ? n->rec.FQDN : QString();
}

// Counts from StatusWmiDenied up, while IsServerReachable starts at StatusRegistryDenied. Both
// depend on the order of the status values, so a new value must be placed with care.
int ServerTreeModel::CountNewReachableServers() const
{
    int count = 0;
    walk(m_root.get(), [&count](Node* n) {
        if (n->rec.Kind == NodeServer && n->rec.NewlyAdded && n->rec.Status >= StatusWmiDenied)
            ++count;
        return true;
    });
    return count;
}

bool ServerTreeModel::ClearCurrentList(QString* error)
{
    // The tree is read again under the same hold as the delete: a wait that gave up in between
    // would leave the tree showing the servers just removed.
    const MainDatabaseLock lock(MainDatabaseLock::Report);
    if (!lock.held()) {
        if (error)
            *error = DatabaseBusyText();
        return false;
    }
    QSqlQuery q(database());
    // Only group rows are named here. LoadServerTree reads servers through their groups, so none
    // appear once the groups are gone.
    q.prepare(QStringLiteral("DELETE FROM [svlSrvGroups] WHERE [LstID] = ?"));
    q.addBindValue(m_current.LstID);
    if (!q.exec()) {
        if (error)
            *error = sqlErrorText(q.lastError());
        return false;
    }
    LoadServerTree();
    return true;
}

// No dataChanged is needed, as data() offers no role that shows this flag.
void ServerTreeModel::ClearNewServerFlags()
{
    walk(m_root.get(), [](Node* n) {
        if (n->rec.Kind == NodeServer)
            n->rec.NewlyAdded = 0;
        return true;
    });
    m_newServerCount = 0;
}

// True only for a single valid index of one of the given kinds. The kind is read through data(),
// so an index from a proxy model that passes the role on works too.
bool ServerTreeModel::SelectedNodeKindIn(const QModelIndexList& selection, std::initializer_list<int> kinds)
{
    if (selection.size() != 1 || !selection.first().isValid())
        return false;
    const int kind = selection.first().data(KindRole).toInt();
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// ----- the server index ---------------------------------------------------------------------------------

void ServerTreeModel::RebuildServerIndex()
{
    // The entries are raw node pointers, so this has to run again whenever nodes are replaced. It
    // also has to run after check boxes change, as setData doesn't do it.
    m_index.clear();
    walk(m_root.get(), [this](Node* n) {
        if (n->rec.Kind == NodeServer && n->rec.Selected)
            m_index.append(n);
        return true;
    });
}

QStringList ServerTreeModel::ServerIndexNames() const
{
    QStringList names;
    for (const Node* n : m_index)
        names.append(n->rec.Name);
    return names;
}

// Returns copies, which stay usable after the tree is reloaded, unlike the pointers in m_index.
QList<TServerRec> ServerTreeModel::ServerIndexRecords() const
{
    QList<TServerRec> result;
    for (const Node* n : m_index)
        result.append(n->rec);
    return result;
}

// Compares the checked names before and after, in tree order. Checking a box and clearing it again
// between two calls gives equal lists, so no reload is requested.
bool ServerTreeModel::TreeClicked()
{
    const QStringList before = ServerIndexNames();
    RebuildServerIndex();
    if (ServerIndexNames() == before)
        return false;
    emit eventViewReloadRequested();
    return true;
}

// ----- check boxes ---------------------------------------------------------------------------------------

Qt::CheckState ServerTreeModel::checkStateOf(const Node* node) const
{
    if (node->rec.Kind == NodeServer)
        return node->rec.Selected ? Qt::Checked : Qt::Unchecked;
    int on = 0;
    int off = 0;
    walk(node, [&](Node* n) {
        if (n->rec.Kind == NodeServer)
            (n->rec.Selected ? on : off)++;
        return true;
    });
    if (on > 0 && off > 0)
        return Qt::PartiallyChecked;
    return on > 0 ? Qt::Checked : Qt::Unchecked;
}

// Writes the row first and the node second. It sends no signal: callers do that, whether or not
// the write succeeded.
bool ServerTreeModel::setServerSelected(Node* node, bool selected)
{
    try {
        const MainDatabaseLock lock;
        execSql(database(), QStringLiteral("UPDATE [svlServers] SET [Selected] = ? WHERE [SrvID] = ?"),
                {selected, node->rec.Id});
    } catch (const std::exception& e) {
        // The box keeps its state: a check that is not stored would be gone at the next load, and
        // the servers a retrieval collects are the stored ones.
        LogAppEvent(LevelError,
                    QStringLiteral("Error saving the check box of server \"%1\". ").arg(node->rec.Name) +
                        exceptionText(e),
                    QStringLiteral("General"), false, true);
        return false;
    }
    node->rec.Selected = selected ? 1 : 0;
    return true;
}

// Handles renaming through the edit role and check boxes through the check state role; other roles
// are refused. On a group or folder a check applies to all servers below it.
bool ServerTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    Node* node = nodeOf(index);
    if (node && role == Qt::EditRole)
        return RenameGroup(index, value.toString()) != RenameResult::Failed;
    if (!node || role != Qt::CheckStateRole)
        return false;
    // Partially checked counts as checked, so only Unchecked clears the boxes.
    const bool checked = value.toInt() != Qt::Unchecked;
    if (node->rec.Kind == NodeServer) {
        const bool stored = setServerSelected(node, checked);
        // Also sent after a failed write, so that the view paints the state the node really has.
        notifyChanged(node);
        return stored;
    }
    // The first refusal ends the walk (the database would keep the next ones waiting too): the
    // servers before it are checked and stored, the rest stay as they were.
    bool stored = true;
    walk(node, [&](Node* n) {
        // Servers already in the wanted state cost no statement: checking a group with 2 of 3
        // servers checked runs one UPDATE.
        if (n->rec.Kind == NodeServer && bool(n->rec.Selected) != checked)
            stored = setServerSelected(n, checked);
        const QModelIndex i = indexOf(n);
        // Comes before the return, so the server whose write was refused is repainted too. Folders
        // on the way are signalled as their servers change.
        emit dataChanged(i, i);
        return stored;
    });
    // Updates the clicked node and its ancestors, which the walk doesn't visit.
    notifyChanged(node);
    return stored;
}

// ----- credentials -------------------------------------------------------------------------------------------

bool ServerTreeModel::ChangeCredentials(const QModelIndex& index, std::int32_t chosenCrdId, bool useParentCredentials)
{
    Node* node = nodeOf(index);
    if (!node || node->rec.Kind == NodeFolder || node->rec.CrdID == chosenCrdId)
        return false;
    const Account account = AccountOf(m_credentials, chosenCrdId);
    auto give = [&](Node* n) {
        n->rec.CrdID = chosenCrdId;
        n->rec.User = account.User;
        n->rec.Password = account.Password;
        // Results obtained with the old account no longer hold. The unchecked status also makes
        // ServersForScan pick the server up for the scan requested at the end.
        if (n->rec.Kind == NodeServer)
            n->rec.Status = StatusUnChecked;
        const QModelIndex i = indexOf(n);
        emit dataChanged(i, i);
    };
    try {
        const MainDatabaseLock lock;
        const QSqlDatabase db = database();
        if (node->rec.Kind == NodeServer) {
            // The statement throws on failure, so the node is changed only once the row is.
            execSql(db, QStringLiteral("UPDATE [svlServers] SET [CrdID] = ? WHERE [SrvID] = ?"), {chosenCrdId, node->rec.Id});
            node->rec.UsesGroupCredentials = useParentCredentials ? 1 : 0;
            give(node);
        } else {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("UPDATE [svlSrvGroups] SET [CrdID] = ? WHERE [GrpID] = ?"));
            q.addBindValue(chosenCrdId);
            q.addBindValue(node->rec.Id);
            execOrThrow(q);
            // No row affected means the group is no longer stored; then its node and the servers
            // below stay as they are.
            if (q.numRowsAffected() > 0) {
                give(node);
                walk(node, [&](Node* n) {
                    // Servers with credentials of their own keep them: of two servers with flags 1
                    // and 0, only the first is changed. Folders always follow the group, and
                    // servers inside them are reached by the same walk.
                    if (n->rec.Kind == NodeServer && n->rec.UsesGroupCredentials) {
                        execSql(db, QStringLiteral("UPDATE [svlServers] SET [CrdID] = ? WHERE [SrvID] = ?"),
                                {chosenCrdId, n->rec.Id});
                        give(n);
                    } else if (n->rec.Kind == NodeFolder) {
                        execSql(db, QStringLiteral("UPDATE [svlSrvGroups] SET [CrdID] = ? WHERE [GrpID] = ?"),
                                {chosenCrdId, n->rec.Id});
                        give(n);
                    }
                    return true;
                });
            }
        }
    } catch (const std::exception& e) {
        LogAppEvent(LevelError, QStringLiteral("Error changing credentials. ") + exceptionText(e));
    }
    StatusScanRequest scan; // the servers of status 0, with the WMI test, without the window
    emit statusScanRequested(scan);
    return true;
}

// An empty caption means the action doesn't apply: nothing or several nodes are selected, or the
// node is a folder.
QString ServerTreeModel::ChangeCredentialsCaption(const QModelIndexList& selection) const
{
    if (!SelectedNodeKindIn(selection, {NodeGroup, NodeServer}))
        return {};
    return selection.first().data(KindRole).toInt() == NodeGroup ? QStringLiteral("Change Server Group Credentials")
                                                                 : QStringLiteral("Change Server Credentials");
}

// ----- status scans --------------------------------------------------------------------------------------

QList<TServerRec> ServerTreeModel::ServersForScan(bool allServers, bool includeChecked) const
{
    QList<TServerRec> result;
    walk(m_root.get(), [&](Node* n) {
        if (n->rec.Kind == NodeServer && (n->rec.Status == StatusUnChecked || allServers || includeChecked))
            result.append(n->rec);
        return true;
    });
    return result;
}

void ServerTreeModel::ApplyStatusResult(const TServerRec& rec, bool withOs)
{
    // Looked up by id, since the record is a copy and the tree may have been reloaded since. A
    // result for a server no longer in the tree is dropped.
    Node* n = firstNode([&rec](const Node* n) { return n->rec.Kind == NodeServer && n->rec.Id == rec.Id; });
    if (!n)
        return;
    n->rec.Status = rec.Status;
    // Without OS data in the result, the values known so far are kept.
    if (withOs) {
        n->rec.OSVerMajor = rec.OSVerMajor;
        n->rec.OSVerMinor = rec.OSVerMinor;
        n->rec.OSVerBuild = rec.OSVerBuild;
        n->rec.OSType = rec.OSType;
        n->rec.OSEditionStr = rec.OSEditionStr;
    }
    const QModelIndex i = indexOf(n);
    // Ancestors need no signal here: their check state doesn't depend on a server's status.
    emit dataChanged(i, i);
}

// ----- QAbstractItemModel ------------------------------------------------------------------------------------

QModelIndex ServerTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    const Node* p = parent.isValid() ? nodeOf(parent) : m_root.get();
    // Qt may ask for rows that don't exist; these get an invalid index rather than a read past the
    // end of the children.
    if (!p || column != 0 || row < 0 || row >= int(p->children.size()))
        return {};
    return createIndex(row, column, p->children[size_t(row)].get());
}

QModelIndex ServerTreeModel::parent(const QModelIndex& child) const
{
    const Node* n = nodeOf(child);
    // Top level nodes report no parent, because the hidden root has no index of its own.
    if (!n || !n->parent || n->parent == m_root.get())
        return {};
    return indexOf(n->parent);
}

int ServerTreeModel::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention only column 0 has children.
    if (parent.column() > 0)
        return 0;
    const Node* p = parent.isValid() ? nodeOf(parent) : m_root.get();
    return p ? int(p->children.size()) : 0;
}

int ServerTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant ServerTreeModel::data(const QModelIndex& index, int role) const
{
    const Node* n = nodeOf(index);
    if (!n)
        return {};
    const TServerRec& r = n->rec;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return r.Name;
    case Qt::CheckStateRole:
        // Worked out anew on each call by walking the subtree, so it can't go stale, but views
        // must be told when a server below changes.
        return int(checkStateOf(n));
    case Qt::FontRole:
        if (r.Kind == NodeGroup) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    case KindRole:
        return int(r.Kind);
    case StatusRole:
        return int(r.Status);
    case IdRole:
        return r.Id;
    case SecondTextRole:
        // The user name is shown where credentials are set: on a group that has some, and on a
        // server whose credentials differ from its group's. A server with CrdID 5 in a group with
        // CrdID 5 shows nothing.
        if ((r.Kind == NodeGroup && r.CrdID != 0) || (r.Kind == NodeServer && !r.UsesGroupCredentials && r.CrdID != 0))
            return QStringLiteral("(%1)").arg(IsolatedText(r.User));
        return QString();
    default:
        return {};
    }
}

Qt::ItemFlags ServerTreeModel::flags(const QModelIndex& index) const
{
    const Node* n = nodeOf(index);
    if (!n)
        return Qt::NoItemFlags;
    // Groups and folders can be checked too; setData passes the click on to their servers.
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    // Groups and folders are renamed in place and take drops; folders and servers can be dragged.
    if (n->rec.Kind != NodeServer)
        f |= Qt::ItemIsEditable | Qt::ItemIsDropEnabled;
    if (CanDrag(n->rec.Kind))
        f |= Qt::ItemIsDragEnabled;
    return f;
}

QVariant ServerTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return QStringLiteral("Computer Name");
    return {};
}

} // namespace svl
