#pragma once
// Stored credentials of a server list and the rules that choose them: what every credentials
// drop-down of the inventory offers and preselects, how a node's account is looked up, and which
// credential a new or moved group, folder or server receives.
//
// CrdID 0 is the account the program runs as ("Current Logged on User"): no row, no user name,
// no password. Passwords are stored through ShiftEncode and held decoded in memory only.

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <cstdint>

namespace svl {

inline constexpr char kCurrentLoggedOnUser[] = "Current Logged on User";
inline constexpr char kDefaultSuffix[] = " (default)";

// A user name and its decoded password; both empty for the current logged-on user and for a
// credential that no longer exists.
struct Account {
    QString User;
    QString Password;
};

// One stored credential of a list, password decoded.
struct CredentialRow {
    std::int32_t CrdID = 0;
    QString UserName;
    QString Password;
    QString Domain;
    QString FQDN;
};

// The credentials of a list in stored order (by CrdID). Throws SqlError.
QList<CredentialRow> ReadCredentials(const QSqlDatabase& db, std::int32_t lstId);

// The account of a CrdID among the list's credentials (empty for 0 and for a missing one).
Account AccountOf(const QList<CredentialRow>& credentials, std::int32_t crdId);
// The same, read from the database; a failed read also gives the empty account.
Account LoadAccount(const QSqlDatabase& db, std::int32_t lstId, std::int32_t crdId);

// One entry of a credentials drop-down.
struct CredentialChoice {
    std::int32_t CrdID = 0;
    QString Text;
};

struct CredentialChoices {
    QList<CredentialChoice> Entries;
    int DefaultIndex = 0; // the preselected entry
};

// The drop-down of the add-group, add-server, change-credentials dialogs and the directory
// browser: "Current Logged on User" (0), then each credential's user name, " (default)" behind the
// list's default; the default entry is preselected, else the first.
CredentialChoices CredentialDropDown(const QList<CredentialRow>& credentials, std::int32_t defCrdId);
// The entry that carries the CrdID, else the first entry (0).
int IndexOfCrdID(const CredentialChoices& choices, std::int32_t crdId);

// Inheritance when nodes are created or moved.
inline std::int32_t CrdIDForNewFolder(std::int32_t groupCrdId)
{
    return groupCrdId;
}
inline std::int32_t CrdIDForMovedFolder(std::int32_t newGroupCrdId)
{
    return newGroupCrdId;
}
// A moved server follows its new parent only when it used its old parent's credentials.
inline std::int32_t CrdIDForMovedServer(std::int32_t serverCrdId, bool usedGroupCredentials,
                                        std::int32_t newParentCrdId)
{
    return usedGroupCredentials ? newParentCrdId : serverCrdId;
}

} // namespace svl
