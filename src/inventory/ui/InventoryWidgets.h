#pragma once
// Pieces the inventory's dialogs share: the credentials drop-down filled by the one rule of the
// inventory, the small icon buttons, the pictures of list entries, and the commands that several
// dialogs run ("Create New Credentials", "Create a New Server Group").

#include "CredentialRules.h"

#include <QIcon>
#include <QModelIndex>
#include <QSqlDatabase>
#include <QString>

#include <functional>

class QBoxLayout;
class QComboBox;
class QDialog;
class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

namespace svl {

class ServerTreeModel;

// Fills a read-only drop-down with the entries (each carrying its CrdID) and selects the default.
void FillCredentialCombo(QComboBox* combo, const CredentialChoices& choices);
// The CrdID of the selected entry (0 without one).
std::int32_t SelectedCrdIDOf(const QComboBox* combo);
// Selects the entry that carries the CrdID, else the first.
void SelectCrdIDIn(QComboBox* combo, std::int32_t crdId);

// A small button with a picture and a hint, no caption.
QToolButton* IconButton(const QString& objectName, const QIcon& icon, const QString& hint, QWidget* parent);

// A named button that never acts as the default, added to the box.
QPushButton* BoxButton(QBoxLayout* box, const char* objectName, const QString& caption, QWidget* parent);
// "OK" (the default button) and "Cancel" at the foot of a dialog, closing it with accept and reject.
void AddOkCancel(QDialog* dialog, QBoxLayout* layout, QPushButton*& ok, QPushButton*& cancel);
// The white header of the managers: a bold first line over a plain second one.
QWidget* HeaderPanel(QWidget* parent, QLabel*& line1, QLabel*& line2);

// Runs a store or delete through DatabaseCall (which logs a failure); a failure's reason is shown
// in an error box. True when it went through.
bool ShowingDatabaseErrors(const std::function<void()>& change);

// Servers, groups, folders and server lists are deleted only when the rule the main window plugs
// in allows it (a retrieval may still store rows under them): the rule gives the refusal's text,
// empty when they may go. Shows the refusal as a warning; true when the deletion is refused. An
// unset rule refuses nothing.
bool RefuseRemoval(const std::function<QString()>& refusal);

// The credential dialog for a new (crdId 0) or a stored credential of a list; OK stores it. True
// when something was stored.
bool EditStoredCredential(QWidget* parent, const QSqlDatabase& db, std::int32_t lstId, const QString& listName,
                          std::int32_t crdId);
// The server-list dialog for a new (lstId 0) or a stored list; OK stores it. The list's LstID, 0
// when nothing was stored.
std::int32_t EditServerListRow(QWidget* parent, const QSqlDatabase& db, std::int32_t lstId);

// The picture of a list entry by its image index (35 credential, 43 server list, 38 to 41 reports).
QIcon ImageIndexIcon(int imageIndex);

// "Create New Credentials": the credential dialog for a new credential of the current list; OK
// stores it and the main window's lists and accounts follow. True when one was stored.
bool CreateNewCredential(ServerTreeModel* tree, QWidget* parent);

// "Create a New Server Group" / "Create a New Server Folder": the add-group dialog, placed a little
// above the screen's centre; OK stores the group (with the chosen credential) or the folder (in the
// group, with the group's credential). The new node, or an invalid index.
QModelIndex CreateServerGroup(ServerTreeModel* tree, QWidget* parent, bool folder, const QModelIndex& group = {});

} // namespace svl
