/*
 * Builds the widgets that several dialogs have in common and runs the dialogs that store a
 * credential, a server list or a group. The two storing functions for credentials and lists work
 * alike: read the row when an id above 0 is given, show the dialog, then update or insert. Their
 * database steps go through ShowingDatabaseErrors, so a failure is reported once and comes back as
 * a plain result. An id of 0 means "new" on the way in and "nothing" on the way out.
 */
#include "InventoryWidgets.h"

#include "AddSrvGroupDlg.h"
#include "AppLog.h"
#include "DatabaseCall.h"
#include "DialogService.h"
#include "EditCredentialsDlg.h"
#include "ServerTreeCommands.h"
#include "ServerListDlgs.h"
#include "ServerTreeModel.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>

namespace svl {

void FillCredentialCombo(QComboBox* combo, const CredentialChoices& choices)
{
    // Clearing the combo and adding its first entry both change the current index. Blocking hides
    // these steps, and the final selection too, so a caller that depends on the selection must
    // refresh itself afterwards.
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
    // With entries carrying 2, 4 and 9, the id 9 gives index 2, while 5 is not found and falls
    // back to index 0. An empty combo gets -1, which SelectedCrdIDOf reads as 0.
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

QPushButton* BoxButton(QBoxLayout* box, const char* objectName, const QString& caption, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(objectName));
    // Push buttons in a QDialog are auto-default, so one with the focus would take the Enter key
    // from the dialog's own default button.
    b->setAutoDefault(false);
    box->addWidget(b);
    return b;
}

void AddOkCancel(QDialog* dialog, QBoxLayout* layout, QPushButton*& ok, QPushButton*& cancel)
{
    auto* buttons = new QDialogButtonBox(dialog);
    ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    layout->addWidget(buttons);
    // QDialog::accept is virtual, so a dialog that overrides it, as TfrmEditCredentials does for
    // its checks, gets its own version called.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
}

QWidget* HeaderPanel(QWidget* parent, QLabel*& line1, QLabel*& line2)
{
    auto* header = new QWidget(parent);
    header->setObjectName(QStringLiteral("pnlHeader"));
    // A plain child widget does not paint its palette's background by itself; without this the
    // white would not show. The black text is fixed along with it, so the pair stays readable
    // under a dark theme.
    header->setAutoFillBackground(true);
    QPalette pal = header->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    header->setPalette(pal);
    auto* layout = new QVBoxLayout(header);
    line1 = new QLabel(header);
    line1->setObjectName(QStringLiteral("lblHeader1"));
    QFont bold = line1->font();
    bold.setBold(true);
    line1->setFont(bold);
    line2 = new QLabel(header);
    line2->setObjectName(QStringLiteral("lblHeader2"));
    layout->addWidget(line1);
    layout->addWidget(line2);
    return header;
}

bool ShowingDatabaseErrors(const std::function<void()>& change)
{
    QString error;
    if (DatabaseCall(QStringLiteral("Database error"), change, &error))
        return true;
    dialogs().messageDlg(error, MsgKind::Error, mbOk);
    return false;
}

bool RefuseRemoval(const std::function<QString()>& refusal)
{
    // An unset function yields an empty text, which counts as permission.
    const QString text = refusal ? refusal() : QString();
    if (text.isEmpty())
        return false;
    dialogs().messageDlg(text, MsgKind::Warning, mbOk);
    return true;
}

bool EditStoredCredential(QWidget* parent, const QSqlDatabase& db, std::int32_t lstId, const QString& listName,
                          std::int32_t crdId)
{
    CredentialValues v;
    bool found = true;
    // Two outcomes end here: a failed read, which has already shown its error, and a row that no
    // longer exists, which returns without a message. For a new credential the read is skipped.
    if (crdId > 0 && !(ShowingDatabaseErrors([&] { found = ReadCredential(db, crdId, v); }) && found))
        return false;
    TfrmEditCredentials dlg(listName, parent);
    dlg.SetModifyMode(crdId > 0);
    if (crdId > 0)
        dlg.setValues(v);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // The dialog is closed but still alive, so its values can be read inside the call. If the
    // write fails, the error is shown and the result is false.
    return ShowingDatabaseErrors([&] {
        if (crdId > 0)
            UpdateCredential(db, dlg.values());
        else
            InsertCredential(db, lstId, dlg.values());
    });
}

std::int32_t EditServerListRow(QWidget* parent, const QSqlDatabase& db, std::int32_t lstId)
{
    ServerListValues v;
    bool found = true; // a list that is gone is not edited
    if (lstId > 0 && !(ShowingDatabaseErrors([&] { found = ReadServerList(db, lstId, v); }) && found))
        return 0;
    TfrmEditServerList dlg(parent);
    dlg.SetModifyMode(lstId > 0);
    // For a new list these are the defaults of an untouched ServerListValues.
    dlg.setValues(v.ListName, v.ListComment);
    if (dlg.exec() != QDialog::Accepted)
        return 0;
    // An update returns the id it was given; an insert replaces the 0 with the new row's id.
    std::int32_t stored = lstId;
    const bool ok = ShowingDatabaseErrors([&] {
        if (lstId > 0)
            UpdateServerList(db, lstId, dlg.listName(), dlg.listComment());
        else
            stored = InsertServerList(db, dlg.listName(), dlg.listComment());
    });
    return ok ? stored : 0;
}

QIcon ImageIndexIcon(int imageIndex)
{
    QStyle* style = QApplication::style();
    switch (imageIndex) {
    case 35: return style->standardIcon(QStyle::SP_FileDialogDetailedView);
    case 43: return style->standardIcon(QStyle::SP_DriveNetIcon);
    // Every other index, the report ones among them, shares the plain file picture.
    default: return style->standardIcon(QStyle::SP_FileIcon);
    }
}

bool CreateNewCredential(ServerTreeModel* tree, QWidget* parent)
{
    if (!EditStoredCredential(parent, tree->database(), tree->currentList().LstID, tree->currentList().ListName, 0))
        return false;
    return ShowingDatabaseErrors([tree] { tree->RefreshServerLists(); });
}

QModelIndex CreateServerGroup(ServerTreeModel* tree, QWidget* parent, bool folder, const QModelIndex& group)
{
    if (folder && group.data(ServerTreeModel::KindRole).toInt() != NodeGroup)
        return {};
    // An invalid index reports kind 0 through an empty QVariant, so this test keeps the refusal
    // independent of NodeGroup's value.
    if (folder && !group.isValid())
        return {};
    TfrmAddSrvGroup dlg(tree, parent);
    dlg.SetFolderMode(folder);
    // The position is worked out from the dialog's size, which has to be settled before the first
    // show and after the mode is set.
    dlg.adjustSize();
    if (const QScreen* screen = parent ? parent->screen() : QApplication::primaryScreen())
        dlg.move(AddGroupDialogPosition(screen->size(), dlg.size()));
    if (dlg.exec() != QDialog::Accepted)
        return {};
    // A folder takes only the name from the dialog; the chosen credential is used for a group
    // alone.
    return folder ? tree->AddFolder(group, dlg.groupName()) : tree->AddGroup(dlg.groupName(), dlg.SelectedCrdID());
}

} // namespace svl
