/*
 * Reads the stored credentials of a server list, decodes their passwords and derives accounts and
 * drop-down entries from them. The selection functions work on rows already read, while
 * LoadAccount goes to the database for a single one.
 */
#include "CredentialRules.h"

#include "PasswordEncoders.h"
#include "SqlScript.h"

#include <QSqlQuery>
#include <QVariant>

namespace svl {

// Takes no MainDatabaseLock itself; CredentialRecords and CredentialEntries hold it around the
// call.
QList<CredentialRow> ReadCredentials(const QSqlDatabase& db, std::int32_t lstId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT [CrdID], [UserName], [Password], [Domain], [FQDN] FROM [svlCredentials] "
                             "WHERE [LstID] = ? ORDER BY [CrdID]"));
    q.addBindValue(lstId);
    if (!q.exec())
        throw SqlError(sqlErrorText(q.lastError()));
    QList<CredentialRow> result;
    while (q.next()) {
        CredentialRow r;
        r.CrdID = q.value(0).toInt();
        r.UserName = q.value(1).toString();
        r.Password = ShiftDecode(q.value(2).toString());
        r.Domain = q.value(3).toString();
        r.FQDN = q.value(4).toString();
        result.append(r);
    }
    return result;
}

// A missing credential and the logged-on user give the same empty account, so a caller can't tell
// them apart from the result.
Account AccountOf(const QList<CredentialRow>& credentials, std::int32_t crdId)
{
    if (crdId <= 0)
        return {};
    for (const CredentialRow& r : credentials)
        if (r.CrdID == crdId)
            return {r.UserName, r.Password};
    return {};
}

Account LoadAccount(const QSqlDatabase& db, std::int32_t lstId, std::int32_t crdId)
{
    if (crdId <= 0)
        return {};
    QSqlQuery q(db);
    // Both ids must match, so a credential belonging to another list is not found.
    q.prepare(QStringLiteral("SELECT [UserName], [Password] FROM [svlCredentials] WHERE [CrdID] = ? AND [LstID] = ?"));
    q.addBindValue(crdId);
    q.addBindValue(lstId);
    if (!q.exec() || !q.next())
        return {};
    return {q.value(0).toString(), ShiftDecode(q.value(1).toString())};
}

CredentialChoices CredentialDropDown(const QList<CredentialRow>& credentials, std::int32_t defCrdId)
{
    CredentialChoices c;
    const QString suffix = QLatin1String(kDefaultSuffix);
    c.Entries.append({0, QLatin1String(kCurrentLoggedOnUser) + (defCrdId == 0 ? suffix : QString())});
    for (const CredentialRow& r : credentials) {
        const bool isDefault = r.CrdID == defCrdId;
        // Taken before the append, when the size equals the position this entry is about to get.
        // With credentials 4 and 7 and default 7, the entries are 0, 4, 7 and the index is 2. A
        // default that no longer exists marks no entry and leaves the index unset by this loop.
        if (isDefault)
            c.DefaultIndex = int(c.Entries.size());
        c.Entries.append({r.CrdID, r.UserName + (isDefault ? suffix : QString())});
    }
    return c;
}

int IndexOfCrdID(const CredentialChoices& choices, std::int32_t crdId)
{
    for (int i = 0; i < choices.Entries.size(); ++i)
        if (choices.Entries.at(i).CrdID == crdId)
            return i;
    return 0;
}

} // namespace svl
