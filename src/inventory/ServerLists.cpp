/*
 * Reads and writes server lists and their credentials, and works out the texts, buttons and rows
 * that the list manager shows for them. Each database function holds MainDatabaseLock while its
 * statements run and its results are read, either directly or through the function it calls. A
 * missing row is reported by a return value, a failed statement by an exception from run().
 * Passwords are encoded on every write and decoded on every read, so callers handle plain text
 * only.
 */
#include "ServerLists.h"

#include "CredentialRules.h"
#include "DBConnection.h"
#include "InventorySql.h"
#include "PasswordEncoders.h"
#include "svlText.h"

#include <QCollator>
#include <QSqlQuery>

#include <algorithm>

namespace svl {

using namespace inventory_sql;

namespace {

// Lists are shown in name order, compared as the tree compares its names.
template <class T, class Name>
void sortByName(QList<T>& rows, Name name)
{
    // Compares by locale rules rather than by character code. The stable sort keeps names that
    // compare equal in the order the query returned them.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseSensitive);
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const T& a, const T& b) { return collator.compare(name(a), name(b)) < 0; });
}

} // namespace

// ----- the list manager ----------------------------------------------------------------------------------

ListManagerLayout ListManagerLayoutFor(int kind, int style)
{
    ListManagerLayout l;
    // The kind sets the texts and the fourth button first; any kind other than the two named ones
    // is treated as reports. The style comes afterwards because it may hide what the kind has just
    // made visible.
    switch (kind) {
    case ListKindCredentials:
        l.caption = QStringLiteral("Manage Credentials");
        l.header1 = QStringLiteral("Credentials Management");
        l.header2 = QStringLiteral("You can modify, remove or create new credentials");
        l.label = QStringLiteral("Credentials");
        break;
    case ListKindServerLists:
        l.caption = QStringLiteral("Servers Lists");
        l.header1 = QStringLiteral("Servers Lists");
        l.header2 = QStringLiteral("You can switch betwen list servers.");
        l.label = QStringLiteral("List Servers");
        l.fourthVisible = true;
        l.fourthCaption = QStringLiteral("Switch To");
        break;
    default:
        l.caption = QStringLiteral("Manage Advanced Reports");
        l.header1 = QStringLiteral("Advanced Reports Management");
        l.header2 = QStringLiteral("You can modify, remove or create new reports");
        l.label = QStringLiteral("Reports");
        l.fourthVisible = true;
        l.fourthCaption = QStringLiteral("Run Now");
        break;
    }
    if (style == ListStyleManage) {
        l.cancelVisible = false;
        l.okCaption = QStringLiteral("Close");
    } else {
        // Picking only chooses an entry, so the edit buttons and the fourth button go, even for
        // server lists, where the kind switched "Switch To" on.
        l.editButtonsVisible = false;
        l.fourthVisible = false;
        l.listWidened = true;
    }
    return l;
}

// Takes visibility from ListManagerLayoutFor, so the two can't disagree. When managing server
// lists with the current one selected, edit and remove are on but "Switch To" is off; selecting
// another list turns it on.
ListManagerButtons ListManagerButtonStates(int kind, int style, bool hasSelection, bool selectedIsCurrentList)
{
    ListManagerButtons b;
    b.edit = b.remove = hasSelection;
    // Picking a server list needs a selection before it can be confirmed. Other combinations keep
    // the default of okEnabled.
    if (kind == ListKindServerLists && style == ListStylePick)
        b.okEnabled = hasSelection;
    // The fourth button only where it is shown; "Switch To" is for another list than the current.
    if (ListManagerLayoutFor(kind, style).fourthVisible)
        b.fourth = hasSelection && !(kind == ListKindServerLists && selectedIsCurrentList);
    return b;
}

QList<TDBRecord> CredentialRecords(const QSqlDatabase& db, std::int32_t lstId)
{
    // ReadCredentials does not lock, so the lock is taken here.
    const MainDatabaseLock lock;
    QList<TDBRecord> records;
    for (const CredentialRow& c : ReadCredentials(db, lstId))
        records.append({c.CrdID, c.UserName, kCredentialImageIndex});
    return records;
}

// Needs no lock of its own, as ServerListEntries holds one while it reads. The records arrive
// sorted by name, unlike credentials, which stay in CrdID order.
QList<TDBRecord> ServerListRecords(const QSqlDatabase& db)
{
    QList<TDBRecord> records;
    for (const ServerListEntry& e : ServerListEntries(db))
        records.append({e.LstID, e.ListName, kServerListImageIndex});
    return records;
}

// ----- server list rows --------------------------------------------------------------------------------------

bool ReadServerList(const QSqlDatabase& db, std::int32_t lstId, ServerListValues& values)
{
    const MainDatabaseLock lock;
    QSqlQuery q = run(db, QStringLiteral("SELECT [ListName], [ListComment], [DefCrdID] FROM [svlSrvLists] WHERE [LstID] = ?"),
                      {lstId});
    // For an unknown list the caller's values are left untouched.
    if (!q.next())
        return false;
    values.LstID = lstId;
    values.ListName = q.value(0).toString();
    values.ListComment = q.value(1).toString();
    values.DefCrdID = q.value(2).toInt();
    return true;
}

// A new list starts with default credential 0, the logged-on user, since it has no credentials of
// its own yet.
std::int32_t InsertServerList(const QSqlDatabase& db, const QString& name, const QString& comment)
{
    const MainDatabaseLock lock;
    QSqlQuery q = run(db, QStringLiteral("INSERT INTO [svlSrvLists] ([ListName], [ListComment], [DefCrdID]) VALUES (?, ?, ?)"),
                      {name, comment, 0});
    // Still under the lock: insertedId may have to ask the session for its last identity, and
    // another insert on the same connection would change that answer.
    return insertedId(q, db);
}

// Leaves the default credential alone; SetListDefaultCredential changes that.
void UpdateServerList(const QSqlDatabase& db, std::int32_t lstId, const QString& name, const QString& comment)
{
    const MainDatabaseLock lock;
    run(db, QStringLiteral("UPDATE [svlSrvLists] SET [ListName] = ?, [ListComment] = ? WHERE [LstID] = ?"),
        {name, comment, lstId});
}

// Does not check whether this is the current list; RemoveServerListRefusal answers that
// beforehand.
void DeleteServerList(const QSqlDatabase& db, std::int32_t lstId)
{
    const MainDatabaseLock lock;
    run(db, QStringLiteral("DELETE FROM [svlSrvLists] WHERE [LstID] = ?"), {lstId});
}

// An empty result means the list may be removed.
QString RemoveServerListRefusal(std::int32_t lstId, std::int32_t currentLstId, const QString& listName)
{
    if (lstId != currentLstId)
        return QString();
    return QStringLiteral("The server list \"%1\" is the current server list and can't be removed. Switch to another "
                          "server list first.")
        .arg(listName);
}

// The credential is not checked against the list. One that doesn't belong to it is later shown by
// ServerListEntries as unknown.
void SetListDefaultCredential(const QSqlDatabase& db, std::int32_t lstId, std::int32_t crdId)
{
    const MainDatabaseLock lock;
    run(db, QStringLiteral("UPDATE [svlSrvLists] SET [DefCrdID] = ? WHERE [LstID] = ?"), {crdId, lstId});
}

// ----- credentials --------------------------------------------------------------------------------------------

QString CredentialInputError(const QString& userName, const QString& password)
{
    // The format is checked before the password, so just one message is given at a time.
    // "CORP\jane" goes on to the password check, while "jane" and "jane@corp" are refused here.
    if (!userName.contains(u'\\'))
        return QStringLiteral("Please retype your user name in following format:\n\rdomain\\username (or "
                              "computername\\username)");
    if (password.isEmpty())
        return QStringLiteral("The password can't be blank!");
    return QString();
}

// "CORP\jane" gives "CORP". Without a backslash the whole text comes back, so the name should have
// passed CredentialInputError first.
QString DomainOfUserName(const QString& userName)
{
    return userName.section(u'\\', 0, 0);
}

// Looks up by CrdID alone, whereas LoadAccount also requires the matching list.
bool ReadCredential(const QSqlDatabase& db, std::int32_t crdId, CredentialValues& values)
{
    const MainDatabaseLock lock;
    QSqlQuery q = run(db, QStringLiteral("SELECT [UserName], [Password], [FQDN] FROM [svlCredentials] WHERE [CrdID] = ?"),
                      {crdId});
    if (!q.next())
        return false;
    values.CrdID = crdId;
    values.UserName = q.value(0).toString();
    values.Password = ShiftDecode(q.value(1).toString());
    values.FQDN = q.value(2).toString();
    return true;
}

std::int32_t InsertCredential(const QSqlDatabase& db, std::int32_t lstId, const CredentialValues& v)
{
    const MainDatabaseLock lock;
    QSqlQuery q = run(db,
                      QStringLiteral("INSERT INTO [svlCredentials] ([LstID], [UserName], [Password], [Domain], [FQDN]) "
                                     "VALUES (?, ?, ?, ?, ?)"),
                      {lstId, v.UserName, ShiftEncode(v.Password), DomainOfUserName(v.UserName), v.FQDN});
    // Read before the lock is released, for the same reason as in InsertServerList.
    return insertedId(q, db);
}

// Every column except the list is rewritten, so the values must be complete: an empty password
// would replace the stored one. The domain is derived again from the user name to keep the two in
// step.
void UpdateCredential(const QSqlDatabase& db, const CredentialValues& v)
{
    const MainDatabaseLock lock;
    run(db,
        QStringLiteral("UPDATE [svlCredentials] SET [UserName] = ?, [Password] = ?, [Domain] = ?, [FQDN] = ? "
                       "WHERE [CrdID] = ?"),
        {v.UserName, ShiftEncode(v.Password), DomainOfUserName(v.UserName), v.FQDN, v.CrdID});
}

void DeleteCredential(const QSqlDatabase& db, std::int32_t crdId, bool resetDefault)
{
    const MainDatabaseLock lock;
    run(db, QStringLiteral("DELETE FROM [svlCredentials] WHERE [CrdID] = ?"), {crdId});
    // Lists that used this credential as their default fall back to the logged-on user. Without
    // the reset they keep the dead id and are shown with unknown credentials.
    if (resetDefault)
        run(db, QStringLiteral("UPDATE [svlSrvLists] SET [DefCrdID] = 0 WHERE [DefCrdID] = ?"), {crdId});
}

// ----- the credential manager ---------------------------------------------------------------------------------

QList<ServerListEntry> ServerListEntries(const QSqlDatabase& db)
{
    const MainDatabaseLock lock;
    // The left join keeps lists whose default has no matching credential. Matching on LstID too
    // makes a credential of another list count as missing.
    QSqlQuery q = run(db, QStringLiteral("SELECT l.[LstID], l.[ListName], l.[DefCrdID], c.[UserName], c.[CrdID] "
                                         "FROM [svlSrvLists] l LEFT JOIN [svlCredentials] c "
                                         "ON c.[CrdID] = l.[DefCrdID] AND c.[LstID] = l.[LstID]"));
    QList<ServerListEntry> entries;
    while (q.next()) {
        ServerListEntry e;
        e.LstID = q.value(0).toInt();
        e.ListName = q.value(1).toString();
        e.DefCrdID = q.value(2).toInt();
        // Zero has to be tested first, because it finds no joined row either and would otherwise
        // be labeled unknown. The next test looks at the joined CrdID rather than the user name,
        // which could be null in an existing row.
        if (e.DefCrdID == 0)
            e.DefaultCredentialText = QLatin1String(kCurrentLoggedOnUser);
        else if (q.value(4).isNull())
            e.DefaultCredentialText = QLatin1String(kUnknownCredentials);
        else
            e.DefaultCredentialText = q.value(3).toString();
        entries.append(e);
    }
    sortByName(entries, [](const ServerListEntry& e) { return e.ListName; });
    return entries;
}

ListCredentialEntries CredentialEntries(const QSqlDatabase& db, std::int32_t lstId)
{
    ListCredentialEntries result;
    ServerListValues list;
    // A list that no longer exists gets a neutral caption and no entries at all, not even the
    // logged-on user.
    if (!ReadServerList(db, lstId, list)) {
        result.caption = QStringLiteral(" Server List Credentials ");
        return result;
    }
    result.caption = QStringLiteral(" %1 Credentials ").arg(IsolatedText(list.ListName));
    result.entries.append({0, QLatin1String(kCurrentLoggedOnUser), list.DefCrdID == 0});
    // Taken only now because ReadServerList has already locked and released for its own query.
    const MainDatabaseLock lock;
    for (const CredentialRow& c : ReadCredentials(db, lstId))
        result.entries.append({c.CrdID, c.UserName, c.CrdID == list.DefCrdID});
    return result;
}

// Only builds the text; asking the user and calling DeleteServerList are up to the caller.
QString RemoveServerListQuestion(const QString& listName)
{
    return QStringLiteral("You are about to delete \"%1\" server list.\r\nAll stored Event records, managed Servers and "
                          "Credentials linked to this server list will be also deleted.\r\r\nDo you want do continue?")
        .arg(listName);
}

} // namespace svl
