// The server tree's edits: new groups and folders, renames, removals and moves. Each edit changes
// the database rows of the current list and the nodes together, so the tree and the database
// agree after every command.

#include "ServerTreeModel.h"

#include "InventorySql.h"
#include "ServerTreeNode.h"

#include "AppLog.h"
#include "DBConnection.h"
#include "Options.h"
#include "svlHostHelpers.h"
#include "svlText.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>
#include <QSqlQuery>

#include <algorithm>

namespace svl {

using namespace inventory_sql;

namespace {
constexpr char kNodeMime[] = "application/x-sarnivel-server-nodes";
}

// ----- new groups and folders ---------------------------------------------------------------------

QModelIndex ServerTreeModel::addContainer(Node* parent, const QString& name, std::int32_t crdId, bool folder,
                                          std::int32_t parId)
{
    auto node = std::make_unique<Node>();
    TServerRec& g = node->rec;
    g.Name = name;
    g.CrdID = crdId;
    g.Kind = folder ? NodeFolder : NodeGroup;
    g.UsesGroupCredentials = folder ? 1 : 0;
    try {
        const MainDatabaseLock lock;
        const QSqlDatabase db = database();
        QSqlQuery q = run(db,
                          QStringLiteral("INSERT INTO [svlSrvGroups] ([LstID], [CrdID], [GroupName], [IsFolder], [ParId]) "
                                         "VALUES (?, ?, ?, ?, ?)"),
                          {options().CurrentServerListID, crdId, name, folder, parId});
        g.Id = insertedId(q, db);
    } catch (const std::exception& e) {
        LogAppEvent(LevelError,
                    QStringLiteral("Error adding %1 \"%2\". ")
                            .arg(folder ? QStringLiteral("Server Folder") : QStringLiteral("Server Group"),
                                 PrintableIsolatedText(name)) +
                        exceptionText(e),
                    QStringLiteral("General"), true);
        return {};
    }
    const Account a = AccountOf(m_credentials, crdId);
    g.User = a.User;
    g.Password = a.Password;
    return insertSorted(parent, std::move(node));
}

QModelIndex ServerTreeModel::AddGroup(const QString& name, std::int32_t crdId)
{
    return addContainer(m_root.get(), name, crdId, false, 0);
}

QModelIndex ServerTreeModel::AddFolder(const QModelIndex& group, const QString& name)
{
    Node* g = nodeOf(group);
    if (!g || g->rec.Kind != NodeGroup)
        return {};
    return addContainer(g, name, CrdIDForNewFolder(g->rec.CrdID), true, g->rec.Id);
}

// ----- rename ---------------------------------------------------------------------------------------

ServerTreeModel::RenameResult ServerTreeModel::RenameGroup(const QModelIndex& index, const QString& text)
{
    Node* n = nodeOf(index);
    if (!n || n->rec.Kind == NodeServer || text.trimmed().isEmpty())
        return RenameResult::Unchanged;
    try {
        const MainDatabaseLock lock;
        run(database(), QStringLiteral("UPDATE [svlSrvGroups] SET [GroupName] = ? WHERE [GrpID] = ? AND [LstID] = ?"),
            {text, n->rec.Id, options().CurrentServerListID});
    } catch (const std::exception& e) {
        LogAppEvent(LevelError, QStringLiteral("Failed to rename Server Group. Reason: ") + exceptionText(e),
                    QStringLiteral("General"), true);
        return RenameResult::Failed;
    }
    n->rec.Name = text;
    const QModelIndex i = indexOf(n);
    emit dataChanged(i, i);
    moveNode(n, n->parent); // the tree keeps its order
    return RenameResult::Renamed;
}

// ----- node bookkeeping ---------------------------------------------------------------------------------

void ServerTreeModel::moveNode(Node* node, Node* newParent)
{
    Node* old = node->parent;
    const int from = node->row();
    // The place among the new parent's other children by the tree's order.
    int to = 0;
    for (const auto& c : newParent->children) {
        if (c.get() == node)
            continue;
        if (lessThan(node->rec, c->rec))
            break;
        ++to;
    }
    if (old == newParent && to == from)
        return;
    // The model's destination counts the rows before the node leaves its place.
    const int destRow = (old == newParent && to > from) ? to + 1 : to;
    beginMoveRows(indexOf(old), from, from, indexOf(newParent), destRow);
    std::unique_ptr<Node> owned = std::move(old->children[size_t(from)]);
    old->children.erase(old->children.begin() + from);
    owned->parent = newParent;
    newParent->children.insert(newParent->children.begin() + to, std::move(owned));
    endMoveRows();
}

void ServerTreeModel::takeNode(Node* node)
{
    // No index entry may outlive its node.
    walk(node, [this](Node* n) {
        m_index.removeAll(n);
        return true;
    });
    m_index.removeAll(node);
    Node* parent = node->parent;
    const int row = node->row();
    beginRemoveRows(indexOf(parent), row, row);
    parent->children.erase(parent->children.begin() + row);
    endRemoveRows();
    notifyChanged(parent); // its check box follows the servers left
}

QList<ServerTreeModel::Node*> ServerTreeModel::nodesOf(const QModelIndexList& indexes) const
{
    // In tree order, each node once.
    QList<Node*> wanted;
    for (const QModelIndex& i : indexes)
        if (Node* n = nodeOf(i); n && !wanted.contains(n))
            wanted.append(n);
    QList<Node*> ordered;
    walk(m_root.get(), [&](Node* n) {
        if (wanted.contains(n))
            ordered.append(n);
        return true;
    });
    return ordered;
}

// ----- removal ----------------------------------------------------------------------------------------------

bool ServerTreeModel::removeServerData(Node* server)
{
    const std::int32_t grpId = server->parent ? server->parent->rec.Id : 0;
    const QString name = server->rec.Name;
    try {
        const MainDatabaseLock lock;
        const QSqlDatabase db = database();
        // Only a row of a group or folder of the current list; a row already gone is skipped.
        QSqlQuery g = run(db, QStringLiteral("SELECT [GrpID] FROM [svlSrvGroups] WHERE [GrpID] = ? AND [LstID] = ?"),
                          {grpId, options().CurrentServerListID});
        if (g.next()) {
            g.finish();
            run(db, QStringLiteral("DELETE FROM [svlServers] WHERE [SrvID] = ? AND [GrpID] = ?"), {server->rec.Id, grpId});
        }
    } catch (const std::exception& e) {
        // The reason is the database's, not whatever the platform reported last; the server stays,
        // and the user who asked for the removal is told so.
        LogAppEvent(LevelWarning,
                    QStringLiteral("Closing connection to %1 was failed. Reason: %2")
                        .arg(PrintableIsolatedText(name), exceptionText(e)),
                    QStringLiteral("General"), true);
        return false;
    }
    m_index.removeAll(server);
    const QString target = server->rec.FQDN.isEmpty() ? name : server->rec.FQDN;
    if (TakeOpenedIpcServer && TakeOpenedIpcServer(target))
        DisconnectIpcShare(target, true);
    return true;
}

bool ServerTreeModel::RemoveServer(std::int32_t grpId, const QString& serverName)
{
    Node* server = firstNode([&](const Node* n) {
        return n->rec.Kind == NodeServer && n->parent && n->parent->rec.Id == grpId && n->rec.Name == serverName;
    });
    if (!server)
        return false;
    return removeServerNode(server);
}

bool ServerTreeModel::removeServerNode(Node* server)
{
    const bool ok = removeServerData(server);
    if (ok)
        takeNode(server);
    emit eventViewReloadRequested();
    return ok;
}

bool ServerTreeModel::RemoveNode(const QModelIndex& index)
{
    Node* n = nodeOf(index);
    if (!n)
        return false;
    // The node the user picked, by its own row: a group may hold two servers of one name (stored
    // before moves checked for it), and the other one keeps its row and events.
    if (n->rec.Kind == NodeServer)
        return removeServerNode(n);
    // A group's folders go first (their servers with them), then the group; one transaction, so a
    // failure leaves the rows and the tree as they were.
    QList<std::int32_t> rows;
    if (n->rec.Kind == NodeGroup)
        for (const auto& c : n->children)
            if (c->rec.Kind == NodeFolder)
                rows.append(c->rec.Id);
    rows.append(n->rec.Id);
    try {
        const MainDatabaseLock lock;
        QSqlDatabase db = database();
        const bool inTransaction = db.transaction();
        try {
            for (const std::int32_t grpId : rows)
                run(db, QStringLiteral("DELETE FROM [svlSrvGroups] WHERE [GrpID] = ? AND [LstID] = ?"),
                    {grpId, options().CurrentServerListID});
            if (inTransaction && !db.commit())
                throw SqlError(sqlErrorText(db.lastError()));
        } catch (...) {
            if (inTransaction)
                db.rollback();
            throw;
        }
    } catch (const std::exception& e) {
        LogAppEvent(
            LevelError,
            QStringLiteral("Failed to remove \"%1\" from the list. Reason: ").arg(PrintableIsolatedText(n->rec.Name)) +
                exceptionText(e),
            QStringLiteral("General"), true);
        return false;
    }
    takeNode(n);
    RebuildServerIndex();
    emit eventBooksRefreshRequested();
    emit eventViewReloadRequested();
    return true;
}

int ServerTreeModel::RemoveServersByCheckState(bool checked)
{
    QList<Node*> servers;
    walk(m_root.get(), [&](Node* n) {
        if (n->rec.Kind == NodeServer && bool(n->rec.Selected) == checked)
            servers.append(n);
        return true;
    });
    int removed = 0;
    for (Node* s : servers) {
        // A database that refused one server (busy, or failing) would refuse the next ones too:
        // the walk stops at the first failure instead of making the user wait for each.
        if (!removeServerData(s))
            break;
        takeNode(s);
        ++removed;
    }
    // One reload shows what one per server would have.
    if (!servers.isEmpty())
        emit eventViewReloadRequested();
    return removed;
}

// ----- moves ----------------------------------------------------------------------------------------------

bool ServerTreeModel::DropAccepted(const QList<int>& draggedKinds, int targetKind)
{
    if (draggedKinds.isEmpty() || targetKind == NodeServer)
        return false;
    for (const int k : draggedKinds) {
        if (!CanDrag(k))
            return false;
        if (k == NodeFolder && targetKind == NodeFolder)
            return false;
    }
    return true;
}

bool ServerTreeModel::MoveNodes(const QModelIndexList& indexes, const QModelIndex& targetIndex)
{
    Node* target = nodeOf(targetIndex);
    const QList<Node*> nodes = nodesOf(indexes);
    QList<int> kinds;
    for (const Node* n : nodes)
        kinds.append(n->rec.Kind);
    if (!target || !DropAccepted(kinds, target->rec.Kind))
        return false;
    const TServerRec& t = target->rec;
    QList<Node*> moved;
    for (Node* n : nodes) {
        TServerRec& r = n->rec;
        // A group holds a name once, as adding keeps it: a server whose name the target already
        // holds (ignoring case; a server moved in before it counts) stays where it is.
        if (r.Kind == NodeServer && n->parent != target
            && std::any_of(target->children.begin(), target->children.end(), [&](const auto& c) {
                   return c->rec.Kind == NodeServer && c->rec.Name.compare(r.Name, Qt::CaseInsensitive) == 0;
               })) {
            LogAppEvent(LevelWarning, QStringLiteral("\"%1\" is already in \"%2\" and was not moved there.")
                                          .arg(r.Name, t.Name));
            continue;
        }
        try {
            const MainDatabaseLock lock;
            const QSqlDatabase db = database();
            if (r.Kind == NodeFolder) {
                run(db, QStringLiteral("UPDATE [svlSrvGroups] SET [ParId] = ?, [CrdID] = ? WHERE [GrpID] = ?"),
                    {t.Id, CrdIDForMovedFolder(t.CrdID), r.Id});
            } else {
                const std::int32_t crd = CrdIDForMovedServer(r.CrdID, r.UsesGroupCredentials, t.CrdID);
                run(db, QStringLiteral("UPDATE [svlServers] SET [GrpID] = ?, [CrdID] = ? WHERE [SrvID] = ?"),
                    {t.Id, crd, r.Id});
            }
        } catch (const std::exception& e) {
            // The node stays where it is, and so do the ones after it: the database that refused
            // this move would keep each of them waiting too.
            LogAppEvent(LevelError, QStringLiteral("Error moving \"%1\". ").arg(r.Name) + exceptionText(e));
            break;
        }
        if (r.Kind == NodeFolder || r.UsesGroupCredentials) {
            r.CrdID = t.CrdID;
            r.User = t.User;
            r.Password = t.Password;
            if (r.Kind == NodeServer)
                r.Status = StatusUnChecked;
        }
        // The servers of a moved folder keep their credentials; whether those are still the
        // folder's is what the next load would find.
        if (r.Kind == NodeFolder)
            for (const auto& s : n->children) {
                s->rec.UsesGroupCredentials = s->rec.CrdID == r.CrdID ? 1 : 0;
                const QModelIndex i = indexOf(s.get());
                emit dataChanged(i, i);
            }
        moveNode(n, target);
        moved.append(n);
    }
    for (Node* n : moved) {
        if (n->rec.Kind == NodeServer && n->rec.Status != StatusOnline)
            n->rec.Status = StatusUnChecked;
        notifyChanged(n);
    }
    notifyChanged(target);
    StatusScanRequest scan; // the servers of status 0, with the WMI test, without the window
    emit statusScanRequested(scan);
    return true;
}

QStringList ServerTreeModel::mimeTypes() const
{
    return {QString::fromLatin1(kNodeMime)};
}

QMimeData* ServerTreeModel::mimeData(const QModelIndexList& indexes) const
{
    // The nodes travel as (kind, id) pairs; only this tree reads them.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    for (const Node* n : nodesOf(indexes))
        out << int(n->rec.Kind) << n->rec.Id;
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kNodeMime), bytes);
    return data;
}

namespace {
QList<QPair<int, std::int32_t>> decodeNodes(const QMimeData* data)
{
    QList<QPair<int, std::int32_t>> nodes;
    if (!data)
        return nodes;
    QByteArray bytes = data->data(QString::fromLatin1(kNodeMime));
    QDataStream in(&bytes, QIODevice::ReadOnly);
    while (!in.atEnd()) {
        int kind = 0;
        std::int32_t id = 0;
        in >> kind >> id;
        if (in.status() != QDataStream::Ok)
            break;
        nodes.append({kind, id});
    }
    return nodes;
}
} // namespace

bool ServerTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                      const QModelIndex& parent) const
{
    Q_UNUSED(row); // between two children: onto their parent
    const Node* target = nodeOf(parent);
    if (!target)
        return false;
    QList<int> kinds;
    for (const auto& [kind, id] : decodeNodes(data))
        kinds.append(kind);
    return DropAccepted(kinds, target->rec.Kind);
}

bool ServerTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                   const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    QModelIndexList nodes;
    for (const auto& [kind, id] : decodeNodes(data)) {
        const Node* n = firstNode([&](const Node* x) { return int(x->rec.Kind) == kind && x->rec.Id == id; });
        if (n)
            nodes.append(indexOf(n));
    }
    // The nodes are moved here; the view must not remove anything afterwards.
    MoveNodes(nodes, parent);
    return false;
}

// ----- accounts and choices ------------------------------------------------------------------------------------

void ServerTreeModel::RefreshNodeAccounts()
{
    try {
        const MainDatabaseLock lock;
        m_credentials = ReadCredentials(database(), options().CurrentServerListID);
    } catch (const std::exception& e) {
        LogAppEvent(LevelError, QStringLiteral("Error reading credentials. ") + exceptionText(e));
        return;
    }
    walk(m_root.get(), [this](Node* n) {
        const Account a = AccountOf(m_credentials, n->rec.CrdID);
        if (a.User != n->rec.User || a.Password != n->rec.Password) {
            n->rec.User = a.User;
            n->rec.Password = a.Password;
            const QModelIndex i = indexOf(n);
            emit dataChanged(i, i);
        }
        return true;
    });
}

QList<GroupChoice> ServerTreeModel::GroupChoices() const
{
    QList<GroupChoice> choices;
    walk(m_root.get(), [&](Node* n) {
        if (n->rec.Kind != NodeServer)
            choices.append({n->rec.Id, n->rec.Name, n->rec.FQDN, n->rec.CrdID, n->rec.Kind});
        return true;
    });
    std::stable_sort(choices.begin(), choices.end(), [this](const GroupChoice& a, const GroupChoice& b) {
        if (a.Kind != b.Kind)
            return a.Kind < b.Kind;
        return m_collator.compare(a.Name, b.Name) < 0;
    });
    return choices;
}

} // namespace svl
