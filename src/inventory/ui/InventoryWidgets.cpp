#include "InventoryWidgets.h"

#include "AddSrvGroupDlg.h"
#include "AppLog.h"
#include "DialogService.h"
#include "EditCredentialsDlg.h"
#include "ServerTreeCommands.h"
#include "ServerTreeModel.h"

#include <QApplication>
#include <QComboBox>
#include <QScreen>
#include <QStyle>
#include <QToolButton>

namespace svl {

void FillCredentialCombo(QComboBox* combo, const CredentialChoices& choices)
{
    const QSignalBlocker block(combo);
    combo->clear();
    for (const CredentialChoice& c : choices.Entries)
        combo->addItem(c.Text, c.CrdID);
    combo->setCurrentIndex(choices.DefaultIndex);
}

std::int32_t SelectedCrdIDOf(const QComboBox* combo)
{
    return combo->currentIndex() >= 0 ? combo->currentData().toInt() : 0;
}

void SelectCrdIDIn(QComboBox* combo, std::int32_t crdId)
{
    const int i = combo->findData(crdId);
    combo->setCurrentIndex(i >= 0 ? i : (combo->count() > 0 ? 0 : -1));
}

QToolButton* IconButton(const QString& objectName, const QIcon& icon, const QString& hint, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setIcon(icon);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}

QIcon ImageIndexIcon(int imageIndex)
{
    QStyle* style = QApplication::style();
    switch (imageIndex) {
    case 35: return style->standardIcon(QStyle::SP_FileDialogDetailedView);
    case 43: return style->standardIcon(QStyle::SP_DriveNetIcon);
    default: return style->standardIcon(QStyle::SP_FileIcon);
    }
}

bool CreateNewCredential(ServerTreeModel* tree, QWidget* parent)
{
    TfrmEditCredentials dlg(tree->currentList().ListName, parent);
    dlg.SetModifyMode(false);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    try {
        InsertCredential(tree->database(), tree->currentList().LstID, dlg.values());
        tree->RefreshServerLists();
    } catch (const std::exception& e) {
        dialogs().messageDlg(QString::fromStdString(e.what()), MsgKind::Error, mbOk);
        return false;
    }
    return true;
}

QModelIndex CreateServerGroup(ServerTreeModel* tree, QWidget* parent, bool folder, const QModelIndex& group)
{
    if (folder && group.data(ServerTreeModel::KindRole).toInt() != NodeGroup)
        return {};
    if (folder && !group.isValid())
        return {};
    TfrmAddSrvGroup dlg(tree, parent);
    dlg.SetFolderMode(folder);
    dlg.adjustSize();
    if (const QScreen* screen = parent ? parent->screen() : QApplication::primaryScreen())
        dlg.move(AddGroupDialogPosition(screen->size(), dlg.size()));
    if (dlg.exec() != QDialog::Accepted)
        return {};
    return folder ? tree->AddFolder(group, dlg.groupName()) : tree->AddGroup(dlg.groupName(), dlg.SelectedCrdID());
}

} // namespace svl
