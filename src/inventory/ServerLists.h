#pragma once
// Server lists and stored credentials without widgets: the rows the list manager, the credential
// manager and the credential dialog store and remove (every value bound, on the main connection
// under DatabaseLock; failures throw SqlError for the caller to show), the checks of the credential
// dialog, and what the list manager shows in each of its kinds and styles.

#include "svlRecords.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <cstdint>

namespace svl {

// ----- the list manager ----------------------------------------------------------------------------

enum ListManagerKind : int { ListKindCredentials = 0, ListKindServerLists = 1, ListKindReports = 2 };
enum ListManagerStyle : int { ListStyleManage = 0, ListStylePick = 1 };

inline constexpr int kCredentialImageIndex = 35;
inline constexpr int kServerListImageIndex = 43;

// Captions, header lines and which buttons a kind and style show.
struct ListManagerLayout {
    QString caption;
    QString header1;
    QString header2;
    QString label;
    bool fourthVisible = false;
    QString fourthCaption;
    bool editButtonsVisible = true; // "New", "Edit", "Remove"
    bool cancelVisible = true;
    QString okCaption = QStringLiteral("OK");
    bool listWidened = false;       // the list takes the client width minus 32 pixels
};
ListManagerLayout ListManagerLayoutFor(int kind, int style);

// Enabled states after a change of the selection.
struct ListManagerButtons {
    bool edit = false;
    bool remove = false;
    bool fourth = false;
    bool okEnabled = true; // "OK" of the pick style waits for a selection
};
ListManagerButtons ListManagerButtonStates(int kind, int style, bool hasSelection, bool selectedIsCurrentList);

// The entries of the credentials and server-list kinds (Id, shown Name, ImageIndex).
QList<TDBRecord> CredentialRecords(const QSqlDatabase& db, std::int32_t lstId);
QList<TDBRecord> ServerListRecords(const QSqlDatabase& db);

// ----- server list rows --------------------------------------------------------------------------

struct ServerListValues {
    std::int32_t LstID = 0;
    QString ListName;
    QString ListComment;
    std::int32_t DefCrdID = 0;
};
// The row of a list; false when there is none.
bool ReadServerList(const QSqlDatabase& db, std::int32_t lstId, ServerListValues& values);
// A new list (default credential: the current logged-on user); its LstID.
std::int32_t InsertServerList(const QSqlDatabase& db, const QString& name, const QString& comment);
void UpdateServerList(const QSqlDatabase& db, std::int32_t lstId, const QString& name, const QString& comment);
// Deletes a list with all its data (the database takes its groups, servers, events and
// credentials).
void DeleteServerList(const QSqlDatabase& db, std::int32_t lstId);
// Why a list may not be removed, empty when it may: the current list is never deleted, because the
// window keeps its tree and a later retrieval would store events under a list that no longer
// exists.
QString RemoveServerListRefusal(std::int32_t lstId, std::int32_t currentLstId, const QString& listName);
void SetListDefaultCredential(const QSqlDatabase& db, std::int32_t lstId, std::int32_t crdId);

// ----- credentials ----------------------------------------------------------------------------------

// The credential dialog's checks, in order: a backslash in the user name, then a password. The
// warning of the first that fails; empty when both pass.
QString CredentialInputError(const QString& userName, const QString& password);
// The domain stored with a user name: its text before the first backslash.
QString DomainOfUserName(const QString& userName);

struct CredentialValues {
    std::int32_t CrdID = 0;
    QString UserName;   // stored as typed
    QString Password;   // plain; stored encoded
    QString FQDN;
};
bool ReadCredential(const QSqlDatabase& db, std::int32_t crdId, CredentialValues& values);
// Stores a new credential of the list (its CrdID is returned) or an existing one by CrdID.
std::int32_t InsertCredential(const QSqlDatabase& db, std::int32_t lstId, const CredentialValues& values);
void UpdateCredential(const QSqlDatabase& db, const CredentialValues& values);
// Deletes a credential. With resetDefault, a list that named it as its default gets the current
// logged-on user as default instead (the credential manager); without, the list keeps naming it
// (the list manager). Groups and servers keep the CrdID.
void DeleteCredential(const QSqlDatabase& db, std::int32_t crdId, bool resetDefault);

// ----- the credential manager -------------------------------------------------------------------------

inline constexpr char kUnknownCredentials[] = "Unknown Credentials";

struct ServerListEntry {
    std::int32_t LstID = 0;
    QString ListName;
    std::int32_t DefCrdID = 0;
    QString DefaultCredentialText; // user name, "Current Logged on User" or "Unknown Credentials"
};
// Every list, ordered by name, with the text of its default credential.
QList<ServerListEntry> ServerListEntries(const QSqlDatabase& db);

struct CredentialEntry {
    std::int32_t CrdID = 0;
    QString UserName;
    bool IsListDefault = false;
};
struct ListCredentialEntries {
    QString caption; // " %s Credentials ", or " Server List Credentials " without the list
    QList<CredentialEntry> entries; // "Current Logged on User" first; none without the list
};
ListCredentialEntries CredentialEntries(const QSqlDatabase& db, std::int32_t lstId);

// "You are about to delete "name" server list." ... "Do you want do continue?"
QString RemoveServerListQuestion(const QString& listName);

} // namespace svl
