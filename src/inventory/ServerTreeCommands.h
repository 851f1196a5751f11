#pragma once
// The server tree's editing commands without widgets: their questions (asked through the dialog
// seam), what each removes, and the tree's pop-up menu with the items shown for a selection. The
// main window's actions call these; tests drive them with scripted answers.

#include <QList>
#include <QModelIndexList>
#include <QPoint>
#include <QSize>
#include <QString>

#include <functional>

namespace svl {

class ServerTreeModel;

// "You are about to remove workgroup/domain "name" from the list. ..." for a group (kind 0) or
// folder (kind 1); "Do you want to remove "name" from the list?" for a server.
QString RemoveNodeQuestion(int kind, const QString& name);
// The question of "Remove All Checked Servers" (checked) or "Remove All Unchecked Servers".
QString RemoveServersByCheckQuestion(bool checked);
// The tree menu's caption of "Remove Selected" for the kind of the selected node.
QString RemoveSelectedCaption(int kind);

// Asked after a Yes, before anything is removed: false leaves everything as it is (the world may
// have changed while the question was open; the function says why itself).
using RemovalAllowed = std::function<bool()>;

// "Remove Selected" in the tree (and the three remove commands): asks about the one selected node
// and removes it on Yes. False when nothing was removed (no single node, No, refused after the
// answer, or a failure).
bool AskAndRemoveNode(ServerTreeModel& tree, const QModelIndexList& selection,
                      const RemovalAllowed& stillAllowed = {});
// "Remove All Checked Servers" / "Remove All Unchecked Servers": asks, logs, removes. The number
// of servers removed (0 also on No, or when refused after the answer).
int AskAndRemoveServersByCheck(ServerTreeModel& tree, bool checked, const RemovalAllowed& stillAllowed = {});

// Where the add-group dialog opens: centred across the screen and 120 pixels above its middle,
// both coordinates rounded to the nearest integer (halves to the even neighbour).
QPoint AddGroupDialogPosition(const QSize& screen, const QSize& dialog);

// One item of the server tree's pop-up menu: the main window's action of that object name, with
// the caption to show (empty: the action's own). An empty action name is a separator.
struct TreeMenuItem {
    QString action;
    QString caption;
};
// The pop-up menu in its order, with the items that the selection shows: "Create a New Server
// Folder" for one group, "Rename Selected Server Group" for one group or folder, "Remove Selected"
// (captioned by kind) for one node, the two outside tools and "Analyze Server Connection" for one
// server.
QList<TreeMenuItem> ServerTreeMenuItems(const QModelIndexList& selection);

} // namespace svl
