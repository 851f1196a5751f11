/*
 * Holds the small form for a server list's name and comment, and one manager window that serves
 * credentials, server lists and saved reports. In the manager, kind and style together decide
 * captions, visible buttons and enabled states, while each action branches on the kind. The flow
 * is the same for all: take the selected id, run the change, refresh the model where it is
 * affected, then refill the list if something changed. Callers set kind and style before showing
 * the window, since the entries are read on show.
 */
#include "ServerListDlgs.h"

#include "DialogService.h"
#include "InventoryWidgets.h"
#include "ReportStore.h"
#include "ServerTreeModel.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace svl {

// ----- the server-list dialog ------------------------------------------------------------------------

TfrmEditServerList::TfrmEditServerList(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmEditServerList"));
    setWindowTitle(QStringLiteral("New Server List Properties"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    edName = new QLineEdit(this);
    edName->setObjectName(QStringLiteral("edName"));
    edName->setMaxLength(64);
    form->addRow(QStringLiteral("Server List Name:"), edName);
    // QPlainTextEdit has no length limit of its own, unlike the name field, so listComment cuts
    // the text when it is read.
    edComment = new QPlainTextEdit(this);
    edComment->setObjectName(QStringLiteral("edComment"));
    edComment->setMaximumHeight(80);
    form->addRow(QStringLiteral("Server List Comment:"), edComment);
    layout->addLayout(form);
    AddOkCancel(this, layout, btnOK, btnCancel);
    setMinimumWidth(380);
}

void TfrmEditServerList::SetModifyMode(bool modify)
{
    // Only the caption differs between the modes; the fields are filled by setValues.
    setWindowTitle(modify ? QStringLiteral("Modify Server List Properties") : QStringLiteral("New Server List Properties"));
}

void TfrmEditServerList::setValues(const QString& name, const QString& comment)
{
    edName->setText(name);
    edComment->setPlainText(comment);
}

QString TfrmEditServerList::listName() const
{
    return edName->text();
}

QString TfrmEditServerList::listComment() const
{
    // The column holds 256 characters.
    return edComment->toPlainText().left(256);
}

// ----- the list manager ----------------------------------------------------------------------------------

TfrmAdvListManage::TfrmAdvListManage(ServerTreeModel* tree, QWidget* parent) : QDialog(parent), m_tree(tree)
{
    setObjectName(QStringLiteral("frmAdvListManage"));
    resize(420, 380);
    auto* layout = new QVBoxLayout(this);
    // The two label pointers are filled in by this call, and SetListKind writes to them later.
    layout->addWidget(HeaderPanel(this, lblHeader1, lblHeader2));

    lblList = new QLabel(this);
    lblList->setObjectName(QStringLiteral("lblList"));
    layout->addWidget(lblList);
    auto* body = new QHBoxLayout;
    lst = new QListWidget(this);
    lst->setObjectName(QStringLiteral("lst"));
    body->addWidget(lst, 1);
    auto* side = new QVBoxLayout;
    btnAdd = BoxButton(side, "btnAdd", QStringLiteral("New"), this);
    btnEdit = BoxButton(side, "btnEdit", QStringLiteral("Edit"), this);
    btnDelete = BoxButton(side, "btnDelete", QStringLiteral("Remove"), this);
    // The caption stays empty until SetListKind supplies the one that fits the kind.
    btnSwitch = BoxButton(side, "btnSwitch", QString(), this);
    side->addStretch(1);
    body->addLayout(side);
    layout->addLayout(body, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Keeps Enter on btnOK even while Cancel has the focus, unless Cancel is made the default
    // elsewhere.
    btnCancel->setAutoDefault(false);
    bottom->addWidget(btnOK);
    bottom->addWidget(btnCancel);
    layout->addLayout(bottom);

    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnAdd, &QPushButton::clicked, this, &TfrmAdvListManage::New);
    connect(btnEdit, &QPushButton::clicked, this, &TfrmAdvListManage::Edit);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmAdvListManage::Remove);
    connect(btnSwitch, &QPushButton::clicked, this, &TfrmAdvListManage::Fourth);
    connect(lst, &QListWidget::itemSelectionChanged, this, &TfrmAdvListManage::lstChange);
    // The flag is read at the moment of the double click, so a caller may set it after
    // construction.
    connect(lst, &QListWidget::itemDoubleClicked, this, [this] {
        if (EditOnDoubleClick)
            Edit();
    });
    // These two write to nearly every widget made above, so they must come last in the
    // constructor.
    SetListKind(m_kind);
    SetDialogStyle(m_style);
}

void TfrmAdvListManage::SetListKind(int kind)
{
    m_kind = kind;
    // The layout depends on kind and style together. Each setter stores its own half and looks the
    // layout up with the other's present value, and both apply the fourth button's visibility
    // because either half can change it.
    const ListManagerLayout l = ListManagerLayoutFor(kind, m_style);
    setWindowTitle(l.caption);
    lblHeader1->setText(l.header1);
    lblHeader2->setText(l.header2);
    lblList->setText(l.label);
    btnSwitch->setText(l.fourthCaption);
    btnSwitch->setVisible(l.fourthVisible);
}

void TfrmAdvListManage::SetDialogStyle(int style)
{
    m_style = style;
    const ListManagerLayout l = ListManagerLayoutFor(m_kind, style);
    btnCancel->setVisible(l.cancelVisible);
    btnOK->setText(l.okCaption);
    for (QPushButton* b : {btnAdd, btnEdit, btnDelete})
        b->setVisible(l.editButtonsVisible);
    btnSwitch->setVisible(l.fourthVisible);
    // The pick style's list takes the width the hidden buttons leave.
    if (l.listWidened)
        lst->setMinimumWidth(width() - 32);
}

void TfrmAdvListManage::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Reading waits until the window is shown, because the constructor runs before the caller has
    // chosen the kind. Each later show reads the entries afresh.
    FillList();
}

void TfrmAdvListManage::FillList()
{
    QList<TDBRecord> entries;
    // Entries that could not be read are not "none": the list keeps what it shows.
    if (!ShowingDatabaseErrors([&] {
            switch (m_kind) {
            case ListKindCredentials:
                // Credentials belong to a list, so only those of the current list are offered,
                // whereas server lists are shown in full.
                entries = CredentialRecords(m_tree->database(), m_tree->currentList().LstID);
                break;
            case ListKindServerLists: entries = ServerListRecords(m_tree->database()); break;
            default: entries = SavedReportsList(); break;
            }
        }))
        return;
    // Taken before the clear so that the selection survives a refill. If 5 was selected and has
    // just been removed, selectId finds no match and selects nothing.
    const int keep = selectedId();
    lst->setUpdatesEnabled(false);
    {
        // Without this, clearing the list could run the button update against a half-built list.
        const QSignalBlocker block(lst);
        lst->clear();
        for (const TDBRecord& r : entries) {
            auto* item = new QListWidgetItem(ImageIndexIcon(r.ImageIndex), r.Name, lst);
            // The id travels with the item under this role; selectedId and selectId both depend on
            // it.
            item->setData(Qt::UserRole, r.Id);
        }
    }
    lst->setUpdatesEnabled(true);
    if (keep > 0)
        selectId(keep);
    // Called directly because the blocked clear sent no signal and an id that is not restored
    // sends none either; otherwise the buttons would keep the state of the old selection.
    lstChange();
}

int TfrmAdvListManage::selectedId() const
{
    const QList<QListWidgetItem*> items = lst->selectedItems();
    // 0 stands for "nothing selected", which is why the actions treat ids of 0 and below as
    // nothing to do.
    return items.isEmpty() ? 0 : items.first()->data(Qt::UserRole).toInt();
}

void TfrmAdvListManage::selectId(int id)
{
    for (int i = 0; i < lst->count(); ++i)
        if (lst->item(i)->data(Qt::UserRole).toInt() == id)
            lst->setCurrentRow(i);
}

void TfrmAdvListManage::UpdateButtons()
{
    // Ids of different kinds can share a number: credential 5 is not list 5. The comparison with
    // the current list therefore counts only while server lists are shown.
    const bool current = m_kind == ListKindServerLists && selectedId() == m_tree->currentList().LstID;
    const ListManagerButtons b = ListManagerButtonStates(m_kind, m_style, selectedId() > 0, current);
    btnEdit->setEnabled(b.edit);
    btnDelete->setEnabled(b.remove);
    btnSwitch->setEnabled(b.fourth);
    // In the pick style OK takes the selected list, so it depends on the selection; elsewhere it
    // just closes the window and is left alone.
    if (m_kind == ListKindServerLists && m_style == ListStylePick)
        btnOK->setEnabled(b.okEnabled);
}

void TfrmAdvListManage::lstChange()
{
    UpdateButtons();
}

bool TfrmAdvListManage::editServerList(int lstId)
{
    // Zero covers Cancel, a list that is gone and a failed write, and none of these needs a
    // refresh.
    if (EditServerListRow(this, m_tree->database(), lstId) <= 0)
        return false;
    return ShowingDatabaseErrors([&] {
        m_tree->RefreshServerLists();
        // The navigation caption concerns the current list, so editing another one leaves it as it
        // is.
        if (lstId == m_tree->currentList().LstID)
            m_tree->RefreshNavigationCaption();
    });
}

bool TfrmAdvListManage::editCredential(int crdId)
{
    if (!EditStoredCredential(this, m_tree->database(), m_tree->currentList().LstID, m_tree->currentList().ListName,
                              crdId))
        return false;
    return ShowingDatabaseErrors([&] {
        m_tree->RefreshServerLists();
        // Tree nodes refer to credentials by id, so an edited one can alter the account shown for
        // them.
        m_tree->RefreshNodeAccounts();
    });
}

void TfrmAdvListManage::New()
{
    bool changed = false;
    switch (m_kind) {
    case ListKindCredentials: changed = editCredential(0); break;
    case ListKindServerLists: changed = editServerList(0); break;
    // An unset report hook counts as no change, and the list is not read again.
    default: changed = reports.newReport && reports.newReport(this); break;
    }
    if (changed)
        FillList();
}

void TfrmAdvListManage::Edit()
{
    const int id = selectedId();
    // A double click reaches this method without going through btnEdit, so the button's disabled
    // state is not enough to guard it.
    if (id <= 0)
        return;
    bool changed = false;
    switch (m_kind) {
    case ListKindCredentials: changed = editCredential(id); break;
    case ListKindServerLists: changed = editServerList(id); break;
    default: changed = reports.editReport && reports.editReport(id, this); break;
    }
    if (changed)
        FillList();
}

void TfrmAdvListManage::Remove()
{
    const int id = selectedId();
    if (id <= 0)
        return;
    bool changed = false;
    switch (m_kind) {
    case ListKindCredentials:
        // The delete and both refreshes run as one guarded step: if the delete throws, the
        // refreshes are skipped, one error is shown and the list is not refilled.
        changed = ShowingDatabaseErrors([&] {
            DeleteCredential(m_tree->database(), id, false);
            m_tree->RefreshServerLists();
            m_tree->RefreshNodeAccounts();
        });
        break;
    case ListKindServerLists: {
        // Taking the first selected item relies on the id test above, since a positive id means
        // that something is selected.
        const QString refusal =
            RemoveServerListRefusal(id, m_tree->currentList().LstID, lst->selectedItems().first()->text());
        if (!refusal.isEmpty()) {
            dialogs().messageDlg(refusal, MsgKind::Warning, mbOk);
            return;
        }
        // Remove asks no question here: the rule is looked at when it is pressed.
        if (RefuseRemoval(removalRefusal))
            return;
        // Reached only after both refusals have passed: the one about this list compared with the
        // current one, and the caller's plugged-in rule.
        changed = ShowingDatabaseErrors([&] {
            DeleteServerList(m_tree->database(), id);
            m_tree->RefreshServerLists();
        });
        break;
    }
    default:
        RemoveReportTask(id);
        // RemoveReportTask gives no result to test here, so the list is always read again and
        // shows what is left.
        changed = true;
        break;
    }
    if (changed)
        FillList();
}

void TfrmAdvListManage::Fourth()
{
    const int id = selectedId();
    if (id <= 0)
        return;
    if (m_kind == ListKindServerLists) {
        // The dialog only records the wish and closes. ServerCommands reads the id after exec()
        // and switches once the window is destroyed; the id stands even in a style where OK alone
        // would not switch.
        m_switchTo = id;
        accept();
    } else if (m_kind == ListKindReports && reports.runReport) {
        // Running a report leaves the manager open, and without the hook the button does nothing.
        reports.runReport(id);
    }
}

} // namespace svl
