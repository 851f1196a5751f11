/*
 * Runs the dialog that manages server lists in its upper part and the credentials of the selected
 * list below, reading both from the tree model's database. Selecting a list refills the
 * credentials, and a stored change refills the lists, which refills the credentials in turn.
 * m_editMode decides whether the upper part shows the lists or the edit fields, and gives two
 * buttons a second meaning. m_listToSelect carries the row to select through a refill, and
 * m_switchTo the list chosen when the dialog closes. Closing always passes through done, which
 * refreshes the tree.
 */
#include "SrvCredManager.h"

#include "DialogService.h"
#include "InventoryWidgets.h"
#include "Options.h"
#include "ServerTreeModel.h"
#include "svlText.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace svl {

namespace {
// Both views allow a single selected row, which is why the code below may take the first selected
// item as the selection.
QTreeWidget* twoColumnView(const char* name, const QString& first, int firstWidth, const QString& second,
                           int secondWidth, QWidget* parent)
{
    auto* v = new QTreeWidget(parent);
    v->setObjectName(QString::fromLatin1(name));
    v->setColumnCount(2);
    v->setHeaderLabels({first, second});
    v->setRootIsDecorated(false);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->header()->resizeSection(0, firstWidth);
    v->header()->resizeSection(1, secondWidth);
    return v;
}
} // namespace

TfrmSrvCredManager::TfrmSrvCredManager(ServerTreeModel* tree, QWidget* parent) : QDialog(parent), m_tree(tree)
{
    setObjectName(QStringLiteral("frmSrvCredManager"));
    setWindowTitle(QStringLiteral("Server and Credentials Manager"));
    resize(780, 580);
    auto* layout = new QVBoxLayout(this);
    QLabel* h1 = nullptr;
    QLabel* h2 = nullptr;
    layout->addWidget(HeaderPanel(this, h1, h2));
    h1->setText(QStringLiteral("Central point to manage Server Lists and Credentials"));
    h2->setText(QStringLiteral("Add, modify and remove Server List but also linked Credentials"));

    // The list part: the view, or the two edit fields while a list is edited.
    auto* listRow = new QHBoxLayout;
    auto* listColumn = new QVBoxLayout;
    vstSrvList = twoColumnView("vstSrvList", QStringLiteral("Server List Name"), 304, QStringLiteral("Default Credentials"),
                               200, this);
    listColumn->addWidget(vstSrvList);
    lblName = new QLabel(QStringLiteral("Server List Name:"), this);
    edName = new QLineEdit(this);
    edName->setObjectName(QStringLiteral("edName"));
    edName->setMaxLength(64);
    lblComment = new QLabel(QStringLiteral("Server List Comment:"), this);
    edComment = new QPlainTextEdit(this);
    edComment->setObjectName(QStringLiteral("edComment"));
    // The edit fields share the column with the list view and start hidden; SetEditMode shows one
    // or the other. The casts give the braced list a single element type, without which the loop
    // would not compile.
    for (QWidget* w : {static_cast<QWidget*>(lblName), static_cast<QWidget*>(edName), static_cast<QWidget*>(lblComment),
                       static_cast<QWidget*>(edComment)}) {
        listColumn->addWidget(w);
        w->hide();
    }
    listRow->addLayout(listColumn, 1);
    auto* listButtons = new QVBoxLayout;
    auto button = [this](QBoxLayout* box, const char* name, const QString& caption) {
        return BoxButton(box, name, caption, this);
    };
    btnNew = button(listButtons, "btnNew", QStringLiteral("New"));
    btnEdit = button(listButtons, "btnEdit", QStringLiteral("Modify"));
    btnDelete = button(listButtons, "btnDelete", QStringLiteral("Remove"));
    listButtons->addStretch(1);
    btnSwitch = button(listButtons, "btnSwitch", QStringLiteral("Switch to selected Server List"));
    listRow->addLayout(listButtons);
    layout->addLayout(listRow, 1);

    gbCredentials = new QGroupBox(QStringLiteral(" Server List Credentials "), this);
    gbCredentials->setObjectName(QStringLiteral("gbCredentials"));
    auto* crdRow = new QHBoxLayout(gbCredentials);
    vstCredentials = twoColumnView("vstCredentials", QStringLiteral("Credentials"), 306, QStringLiteral("Default"), 48,
                                   gbCredentials);
    crdRow->addWidget(vstCredentials, 1);
    auto* crdButtons = new QVBoxLayout;
    btnCrdAdd = button(crdButtons, "btnCrdAdd", QStringLiteral("New Credential"));
    btnCrdEdit = button(crdButtons, "btnCrdEdit", QStringLiteral("Modify Credential"));
    btnCrdDelete = button(crdButtons, "btnCrdDelete", QStringLiteral("Remove Credential"));
    btnCrdDefault = button(crdButtons, "btnCrdDefault", QStringLiteral("Set as Default"));
    crdButtons->addStretch(1);
    crdRow->addLayout(crdButtons);
    layout->addWidget(gbCredentials, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    btnClose = button(bottom, "btnClose", QStringLiteral("Close"));
    layout->addLayout(bottom);

    connect(btnNew, &QPushButton::clicked, this, &TfrmSrvCredManager::NewList);
    connect(btnEdit, &QPushButton::clicked, this, &TfrmSrvCredManager::ModifyOrSave);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmSrvCredManager::RemoveOrCancel);
    connect(btnSwitch, &QPushButton::clicked, this, &TfrmSrvCredManager::SwitchToSelected);
    connect(btnCrdAdd, &QPushButton::clicked, this, &TfrmSrvCredManager::NewCredential);
    connect(btnCrdEdit, &QPushButton::clicked, this, &TfrmSrvCredManager::ModifyCredential);
    connect(btnCrdDelete, &QPushButton::clicked, this, &TfrmSrvCredManager::RemoveCredential);
    connect(btnCrdDefault, &QPushButton::clicked, this, &TfrmSrvCredManager::SetAsDefault);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(vstSrvList, &QTreeWidget::itemSelectionChanged, this, &TfrmSrvCredManager::listSelected);
    connect(vstSrvList, &QTreeWidget::itemDoubleClicked, this, [this] {
        // Also for the current list, which is then loaded again.
        if (const std::int32_t id = selectedListId()) {
            m_switchTo = id;
            accept();
        }
    });
    connect(vstCredentials, &QTreeWidget::itemSelectionChanged, this, &TfrmSrvCredManager::UpdateCredentialButtons);
    connect(vstCredentials, &QTreeWidget::itemDoubleClicked, this, &TfrmSrvCredManager::ModifyCredential);

    // Comes last because filling the lists uses the views, buttons and group box created above.
    SelectList(options().CurrentServerListID);
}

// Remembers the list for this and later refills. An id that matches no entry leaves no row
// selected.
void TfrmSrvCredManager::SelectList(std::int32_t lstId)
{
    m_listToSelect = lstId;
    FillServerLists();
}

// Rebuilds the rows from the database and selects the one whose id is in m_listToSelect. The
// credentials follow through listSelected at the end.
void TfrmSrvCredManager::FillServerLists()
{
    QList<ServerListEntry> entries;
    // Lists that could not be read are not "no lists": the window keeps what it shows.
    if (!ShowingDatabaseErrors([&] { entries = ServerListEntries(m_tree->database()); }))
        return;
    const std::int32_t current = options().CurrentServerListID;
    {
        // Clearing and selecting would each emit itemSelectionChanged and query the credentials of
        // a half-filled view. The signals are held back and listSelected is called once
        // afterwards.
        const QSignalBlocker block(vstSrvList);
        vstSrvList->clear();
        for (const ServerListEntry& e : entries) {
            auto* item = new QTreeWidgetItem(vstSrvList);
            // With CurrentServerListID 3, the entry with LstID 3 gets the suffix and the others
            // show their plain name. The cell text is therefore not always the stored name.
            item->setText(0, e.LstID == current ? IsolatedText(e.ListName) + QStringLiteral(" (active)")
                                                : e.ListName);
            item->setIcon(0, ImageIndexIcon(kServerListImageIndex));
            item->setText(1, e.DefaultCredentialText);
            item->setData(0, Qt::UserRole, e.LstID);
            if (e.LstID == m_listToSelect)
                item->setSelected(true);
        }
    }
    listSelected();
}

void TfrmSrvCredManager::listSelected()
{
    UpdateListButtons();
    FillCredentials();
}

// Returns 0 when no row is selected; callers treat only ids above 0 as a list.
std::int32_t TfrmSrvCredManager::selectedListId() const
{
    const QList<QTreeWidgetItem*> items = vstSrvList->selectedItems();
    return items.isEmpty() ? 0 : items.first()->data(0, Qt::UserRole).toInt();
}

// Reads the name from the database because the row may carry the "(active)" suffix. An empty
// optional means the read failed and the caller has to stop; with no list selected the result is
// an empty name, not an empty optional.
std::optional<QString> TfrmSrvCredManager::selectedListName() const
{
    ServerListValues v;
    if (const std::int32_t id = selectedListId())
        if (!ShowingDatabaseErrors([&] { ReadServerList(m_tree->database(), id, v); }))
            return std::nullopt;
    return v.ListName;
}

// No selection is -1 and not 0, because SetAsDefault accepts an entry with id 0 while changing and
// removing need an id above 0.
std::int32_t TfrmSrvCredManager::selectedCrdId() const
{
    const QList<QTreeWidgetItem*> items = vstCredentials->selectedItems();
    return items.isEmpty() ? -1 : items.first()->data(0, Qt::UserRole).toInt();
}

// While a list is edited, the Modify and Remove buttons serve as Save and Cancel and have to stay
// enabled whatever is selected, so nothing is changed then.
void TfrmSrvCredManager::UpdateListButtons()
{
    if (m_editMode == 0)
        return;
    const std::int32_t id = selectedListId();
    btnEdit->setEnabled(id > 0);
    btnDelete->setEnabled(id > 0);
    btnSwitch->setEnabled(id > 0 && id != options().CurrentServerListID);
}

// Also runs without a selected list, passing 0 as the list id. If the read fails, the title and
// the rows shown so far remain.
void TfrmSrvCredManager::FillCredentials()
{
    ListCredentialEntries c;
    const std::int32_t lstId = selectedListId();
    if (!ShowingDatabaseErrors([&] { c = CredentialEntries(m_tree->database(), lstId); }))
        return;
    if (c.caption.isEmpty())
        c.caption = QStringLiteral(" Server List Credentials ");
    gbCredentials->setTitle(c.caption);
    {
        // Keeps the button update from running during the refill; it is called once below, when
        // the rows are complete.
        const QSignalBlocker block(vstCredentials);
        vstCredentials->clear();
        for (const CredentialEntry& e : c.entries) {
            auto* item = new QTreeWidgetItem(vstCredentials);
            item->setText(0, e.UserName);
            item->setIcon(0, ImageIndexIcon(kCredentialImageIndex));
            if (e.IsListDefault)
                item->setIcon(1, style()->standardIcon(QStyle::SP_DialogApplyButton));
            // Column 0 carries the credential id and column 1 the default flag, both under
            // UserRole. UpdateCredentialButtons decides from these two values and not from the
            // visible text.
            item->setData(0, Qt::UserRole, e.CrdID);
            item->setData(1, Qt::UserRole, e.IsListDefault);
        }
    }
    UpdateCredentialButtons();
}

// An entry with id 0 can be made the default but not modified or removed. The entry that is
// already the default cannot be set again. After a refill no row is selected, so all three buttons
// are off.
void TfrmSrvCredManager::UpdateCredentialButtons()
{
    const QList<QTreeWidgetItem*> items = vstCredentials->selectedItems();
    const bool selected = !items.isEmpty();
    const std::int32_t crd = selected ? items.first()->data(0, Qt::UserRole).toInt() : 0;
    btnCrdEdit->setEnabled(selected && crd > 0);
    btnCrdDelete->setEnabled(selected && crd > 0);
    btnCrdDefault->setEnabled(selected && !items.first()->data(1, Qt::UserRole).toBool());
}

// Mode 0 is editing and mode 1 is browsing, which is easy to read the wrong way round. While
// editing, Close and the credentials are disabled, so the list being edited has to be saved or
// cancelled first.
void TfrmSrvCredManager::SetEditMode(int mode)
{
    if (mode == m_editMode)
        return;
    // Has to be set before UpdateListButtons is called below, since that method returns at once
    // while the mode is still 0.
    m_editMode = mode;
    const bool editing = mode == 0;
    vstSrvList->setVisible(!editing);
    for (QWidget* w : {static_cast<QWidget*>(lblName), static_cast<QWidget*>(edName), static_cast<QWidget*>(lblComment),
                       static_cast<QWidget*>(edComment)})
        w->setVisible(editing);
    btnSwitch->setVisible(!editing);
    btnNew->setVisible(!editing);
    btnClose->setEnabled(!editing);
    gbCredentials->setEnabled(!editing);
    btnEdit->setText(editing ? QStringLiteral("Save") : QStringLiteral("Modify"));
    btnDelete->setText(editing ? QStringLiteral("Cancel") : QStringLiteral("Remove"));
    if (editing) {
        btnEdit->setEnabled(true);
        btnDelete->setEnabled(true);
        edName->setFocus();
    } else {
        UpdateListButtons();
    }
}

// An m_editingList of 0 tells the save step to insert a new list. Clearing the selection also
// empties the choice of list behind the credentials part, which is refilled for id 0.
void TfrmSrvCredManager::NewList()
{
    m_editingList = 0;
    edName->clear();
    edComment->clear();
    vstSrvList->clearSelection();
    SetEditMode(0);
}

// Serves one button with two meanings. When browsing it loads the selected list into the fields
// and starts editing; when editing it stores them.
void TfrmSrvCredManager::ModifyOrSave()
{
    if (m_editMode == 1) {
        const std::int32_t id = selectedListId();
        ServerListValues v;
        if (id <= 0 || !ShowingDatabaseErrors([&] { ReadServerList(m_tree->database(), id, v); }))
            return;
        // The id is kept apart from the selection so that saving updates the list whose values
        // were loaded.
        m_editingList = id;
        edName->setText(v.ListName);
        edComment->setPlainText(v.ListComment);
        SetEditMode(0);
        return;
    }
    // Save.
    if (edName->text().trimmed().isEmpty()) {
        dialogs().messageDlg(QStringLiteral("The Server List Name can't be blank!"), MsgKind::Warning, mbOk);
        return;
    }
    // Starts as the id being edited and becomes the new id after an insert. With m_editingList 0
    // and an insert that returns 12, list 12 is selected afterwards.
    std::int32_t stored = m_editingList;
    // A plain text edit has no length limit of its own as the name field has, so the comment is
    // cut to 256 characters here.
    const QString comment = edComment->toPlainText().left(256);
    if (!ShowingDatabaseErrors([&] {
            if (stored > 0)
                UpdateServerList(m_tree->database(), stored, edName->text(), comment);
            else
                stored = InsertServerList(m_tree->database(), edName->text(), comment);
        }))
        return;
    // Editing ends before the refill, because the refill updates the list buttons and that does
    // nothing in mode 0.
    SetEditMode(1);
    listsChanged(stored);
    // The navigation caption belongs to the current list, so it is refreshed only when that list
    // was the one stored.
    if (stored == options().CurrentServerListID)
        m_tree->RefreshNavigationCaption();
}

// An error while refreshing the tree is shown but does not stop the refill of this window.
void TfrmSrvCredManager::listsChanged(std::int32_t lstId)
{
    ShowingDatabaseErrors([&] { m_tree->RefreshServerLists(); });
    SelectList(lstId);
}

// The second meaning of the Remove button: during editing it cancels without writing anything.
void TfrmSrvCredManager::RemoveOrCancel()
{
    if (m_editMode == 0) {
        SetEditMode(1);
        // NewList cleared the selection, so the refill selects the row in m_listToSelect again.
        FillServerLists();
        return;
    }
    const std::int32_t id = selectedListId();
    if (id <= 0)
        return;
    const std::optional<QString> read = selectedListName();
    if (!read)
        return;
    const QString name = *read;
    // A non-empty text is the reason why this list may not be removed, and it ends the action
    // before any question is asked.
    const QString refusal = RemoveServerListRefusal(id, options().CurrentServerListID, name);
    if (!refusal.isEmpty()) {
        dialogs().messageDlg(refusal, MsgKind::Warning, mbOk);
        return;
    }
    // Looked at before the question and again after the answer: a retrieval (the automatic one,
    // say) may have started while the question was open.
    if (RefuseRemoval(removalRefusal))
        return;
    if (dialogs().messageDlg(RemoveServerListQuestion(name), MsgKind::Confirmation, mbYes | mbNo) != mrYes)
        return;
    if (RefuseRemoval(removalRefusal))
        return;
    if (!ShowingDatabaseErrors([&] { DeleteServerList(m_tree->database(), id); }))
        return;
    // The deleted list can't be selected any more. With m_listToSelect and the deleted id both 5
    // and current list 2, the refill selects 2.
    if (m_listToSelect == id)
        m_listToSelect = options().CurrentServerListID;
    listsChanged(m_listToSelect);
}

// Only records the id and closes; nothing is loaded here.
void TfrmSrvCredManager::SwitchToSelected()
{
    if (const std::int32_t id = selectedListId()) {
        m_switchTo = id;
        accept();
    }
}

// Takes 0 as crdId for a new credential. The result is false without a selected list, when the
// list name can't be read, or when EditStoredCredential returns false, and the callers then skip
// the refill.
bool TfrmSrvCredManager::editCredential(std::int32_t crdId)
{
    const std::int32_t lstId = selectedListId();
    if (lstId <= 0)
        return false;
    const std::optional<QString> listName = selectedListName();
    return listName && EditStoredCredential(this, m_tree->database(), lstId, *listName, crdId);
}

void TfrmSrvCredManager::NewCredential()
{
    if (editCredential(0))
        FillServerLists();
}

// Also reached by a double click, where the button's enabled state gives no protection. The check
// stops both -1 (nothing selected) and an entry with id 0.
void TfrmSrvCredManager::ModifyCredential()
{
    const std::int32_t crd = selectedCrdId();
    if (crd > 0 && editCredential(crd))
        FillServerLists();
}

void TfrmSrvCredManager::RemoveCredential()
{
    const std::int32_t crd = selectedCrdId();
    if (crd <= 0)
        return;
    if (!ShowingDatabaseErrors([&] { DeleteCredential(m_tree->database(), crd, true); }))
        return;
    // The credential is already deleted at this point, so the window is refilled even if
    // refreshing the tree fails.
    ShowingDatabaseErrors([&] { m_tree->RefreshServerLists(); });
    FillServerLists();
}

void TfrmSrvCredManager::SetAsDefault()
{
    const std::int32_t crd = selectedCrdId();
    const std::int32_t lstId = selectedListId();
    // Unlike the other credential commands this lets id 0 through and rejects only the -1 of an
    // empty selection.
    if (crd < 0 || lstId <= 0)
        return;
    if (!ShowingDatabaseErrors([&] { SetListDefaultCredential(m_tree->database(), lstId, crd); }))
        return;
    ShowingDatabaseErrors([&] { m_tree->RefreshServerLists(); });
    FillServerLists();
}

// Accepting, rejecting and closing the window all end here. During editing the call turns into a
// cancel and the dialog stays open, so a second close is needed to leave it. Otherwise the dialog
// closes even when the refresh reports an error.
void TfrmSrvCredManager::done(int result)
{
    // A list being edited is left by its own Cancel; Escape or the window's close do the same.
    if (m_editMode == 0) {
        RemoveOrCancel();
        return;
    }
    // The main window goes on with the current list's credentials, whatever was shown here.
    ShowingDatabaseErrors([&] {
        m_tree->RefreshServerLists();
        m_tree->RefreshNodeAccounts();
    });
    QDialog::done(result);
}

} // namespace svl
