/*
 * Words the removal questions of the server tree, carries out the confirmed removals and builds
 * the tree's pop-up menu. Both removal functions pass the same gates in the same order: the user's
 * Yes, then the optional stillAllowed callback, and only then the call that changes the tree. The
 * menu is a plain list of action names worked out from the selection, so nothing here touches a
 * widget.
 */
#include "ServerTreeCommands.h"

#include "AppLog.h"
#include "DialogService.h"
#include "ServerTreeModel.h"
#include "svlRecords.h"
#include "svlText.h"

#include <cmath>

namespace svl {

QString RemoveNodeQuestion(int kind, const QString& nameIn)
{
    // A server's or group's name may come from the network (a browse, the directory).
    const QString name = PrintableIsolatedText(nameIn);
    if (kind == NodeServer)
        return QStringLiteral("Do you want to remove \"%1\" from the list?").arg(name);
    // Any kind other than server or group gets the folder wording here, whereas
    // RemoveSelectedCaption falls back to the server caption.
    const QString word = kind == NodeGroup ? QStringLiteral("workgroup/domain") : QStringLiteral("server folder");
    return QStringLiteral("You are about to remove ") + word + QStringLiteral(" \"") + name
           + QStringLiteral("\" from the list.\n\rAll servers from ") + word
           + QStringLiteral(" will be removed.\n\r\rDo you want to continue?");
}

QString RemoveServersByCheckQuestion(bool checked)
{
    return QStringLiteral("You are about to remove all %1 servers from\n\rSelected Servers List. Do you want to continue?")
        .arg(checked ? QStringLiteral("checked") : QStringLiteral("unchecked"));
}

QString RemoveSelectedCaption(int kind)
{
    switch (kind) {
    case NodeGroup: return QStringLiteral("Remove Selected Server Group");
    case NodeFolder: return QStringLiteral("Remove Selected Server Folder");
    default: return QStringLiteral("Remove Selected Server");
    }
}

bool AskAndRemoveNode(ServerTreeModel& tree, const QModelIndexList& selection, const RemovalAllowed& stillAllowed)
{
    if (selection.size() != 1)
        return false;
    const TServerRec* rec = tree.record(selection.first());
    if (!rec)
        return false;
    if (dialogs().messageDlg(RemoveNodeQuestion(rec->Kind, rec->Name), MsgKind::Confirmation, mbYes | mbNo) != mrYes)
        return false;
    // Checked after the dialog closes, because the answer to this can change while the question is
    // open. An empty callback counts as permission.
    if (stillAllowed && !stillAllowed())
        return false;
    return tree.RemoveNode(selection.first());
}

int AskAndRemoveServersByCheck(ServerTreeModel& tree, bool checked, const RemovalAllowed& stillAllowed)
{
    if (dialogs().messageDlg(RemoveServersByCheckQuestion(checked), MsgKind::Confirmation, mbYes | mbNo) != mrYes)
        return 0;
    if (stillAllowed && !stillAllowed())
        return 0;
    LogAppEvent(LevelInformation, QStringLiteral("Removing all %1 servers from list ...")
                                      .arg(checked ? QStringLiteral("checked") : QStringLiteral("unchecked")));
    // The count can be lower than the number of matching servers, since RemoveServersByCheckState
    // stops at the first one it fails to remove.
    return tree.RemoveServersByCheckState(checked);
}

// For a 1920 x 1080 screen and a 401 x 300 dialog, left is 759.5 and becomes 760, and top is 390 -
// 120 = 270. A width of 403 gives 758.5, which becomes 758. Dividing by 2.0 keeps the half that
// integer division would drop.
QPoint AddGroupDialogPosition(const QSize& screen, const QSize& dialog)
{
    // std::nearbyint rounds halves to the even neighbour in the default rounding mode.
    const double left = (screen.width() - dialog.width()) / 2.0;
    const double top = (screen.height() - dialog.height()) / 2.0 - 120.0;
    return QPoint(int(std::nearbyint(left)), int(std::nearbyint(top)));
}

QList<TreeMenuItem> ServerTreeMenuItems(const QModelIndexList& selection)
{
    // The flags overlap. One selected folder sets oneContainer and oneNode but not oneGroup, so
    // the menu offers renaming and removal but no new folder.
    const bool oneGroup = ServerTreeModel::SelectedNodeKindIn(selection, {NodeGroup});
    const bool oneContainer = ServerTreeModel::SelectedNodeKindIn(selection, {NodeGroup, NodeFolder});
    const bool oneServer = ServerTreeModel::SelectedNodeKindIn(selection, {NodeServer});
    const bool oneNode = ServerTreeModel::SelectedNodeKindIn(selection, {NodeGroup, NodeFolder, NodeServer});
    QList<TreeMenuItem> items;
    // An item that does not apply is left out of the list, not added as disabled; the order of the
    // calls below is the order of the menu.
    auto add = [&](const char* action, bool shown = true, const QString& caption = QString()) {
        if (shown)
            items.append({QString::fromLatin1(action), caption});
    };
    auto separator = [&] { items.append(TreeMenuItem{}); };
    add("aUpdateEvents");
    separator();
    add("aAddSingleServer");
    add("aAddFromADSI");
    separator();
    add("aAddServerGroup");
    add("aAddServerFolder", oneGroup);
    add("aRenameGroup", oneContainer);
    add("aChangeCredentials");
    separator();
    // The arguments are evaluated even when the item is left out, so the conditional is what keeps
    // first(), which needs a non-empty list, from running without a selected node.
    add("aRemoveSelected", oneNode,
        oneNode ? RemoveSelectedCaption(selection.first().data(ServerTreeModel::KindRole).toInt()) : QString());
    add("aRemoveChecked");
    add("aRemoveUnchecked");
    separator();
    add("aRefresh");
    add("aComputersClearList");
    separator();
    add("aRunRemoteDesktop", oneServer);
    add("aRunEventViewer", oneServer);
    add("aAnalyzeConnection", oneServer);
    separator();
    add("aCredentialsManager");
    add("aServerList_ChangeTo");
    return items;
}

} // namespace svl
