/*
 * Runs the modal dialog that adds servers one after another to a group or folder of the current
 * list. A click on the add button, or Return in the name field, hands the typed name, the chosen
 * group and the credential to a SingleServerAdder; its tested signal takes down the waiting
 * display and its finished signal readies the fields for the next name. While the adder is busy,
 * updateControls keeps the inputs it governs locked. The group drop-down and m_groups run row for
 * row, so the two must be refilled together. After the dialog has closed, a retrieval can be
 * offered and started.
 */
#include "AddSingleSystemDlg.h"

#include "InventoryWidgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace svl {

TfrmAddSingleSystem::TfrmAddSingleSystem(ServerTreeModel* tree, const QModelIndex& firstSelected,
                                         const QString& defaultGroupName, QWidget* parent)
    : QDialog(parent), m_tree(tree), m_adder(new SingleServerAdder(tree, this))
{
    setObjectName(QStringLiteral("frmAddSingleSystem"));
    setWindowTitle(QStringLiteral("Add Server"));
    auto* layout = new QVBoxLayout(this);
    // The window follows the layout's size hint, so it grows and shrinks as the credentials box is
    // shown and hidden.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* form = new QFormLayout;
    edSrvName = new QLineEdit(this);
    edSrvName->setObjectName(QStringLiteral("edSrvName"));
    edSrvName->setMaxLength(128);
    edSrvName->setMinimumWidth(260);
    form->addRow(QStringLiteral("Server Name:"), edSrvName);
    auto* groupRow = new QHBoxLayout;
    lcbSrvGroups = new QComboBox(this);
    lcbSrvGroups->setObjectName(QStringLiteral("lcbSrvGroups"));
    groupRow->addWidget(lcbSrvGroups, 1);
    btnAddSG = new QPushButton(QStringLiteral("New Group"), this);
    btnAddSG->setObjectName(QStringLiteral("btnAddSG"));
    // Push buttons in a QDialog are auto-default, so without this Return could press this button
    // instead of the default one.
    btnAddSG->setAutoDefault(false);
    groupRow->addWidget(btnAddSG);
    form->addRow(QStringLiteral("Server Group Name:"), groupRow);
    layout->addLayout(form);

    cbSpecCredEx = new QCheckBox(QStringLiteral("Specify credentials"), this);
    cbSpecCredEx->setObjectName(QStringLiteral("cbSpecCredEx"));
    layout->addWidget(cbSpecCredEx);
    credentialsBox = new QWidget(this);
    credentialsBox->setObjectName(QStringLiteral("pnlCredentials"));
    auto* crdLayout = new QVBoxLayout(credentialsBox);
    crdLayout->setContentsMargins(16, 0, 0, 0);
    cbUseDom = new QCheckBox(QStringLiteral("Use parent domain credentials"), credentialsBox);
    cbUseDom->setObjectName(QStringLiteral("cbUseDom"));
    crdLayout->addWidget(cbUseDom);
    auto* crdRow = new QHBoxLayout;
    cbCred = new QComboBox(credentialsBox);
    cbCred->setObjectName(QStringLiteral("cbCred"));
    crdRow->addWidget(cbCred, 1);
    btnAddCred = IconButton(QStringLiteral("btnAddCred"), style()->standardIcon(QStyle::SP_FileDialogNewFolder),
                            QStringLiteral("Add New Credentials"), credentialsBox);
    crdRow->addWidget(btnAddCred);
    crdLayout->addLayout(crdRow);
    credentialsBox->hide();
    layout->addWidget(credentialsBox);

    lblState = new QLabel(this);
    lblState->setObjectName(QStringLiteral("lblState"));
    lblState->setTextFormat(Qt::PlainText); // it quotes the typed name
    layout->addWidget(lblState);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnAdd = new QPushButton(QStringLiteral("Add Server"), this);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnAdd->setDefault(true);
    buttons->addWidget(btnAdd);
    btnCancel = new QPushButton(QStringLiteral("Close"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    connect(btnAdd, &QPushButton::clicked, this, &TfrmAddSingleSystem::btnAddClick);
    connect(edSrvName, &QLineEdit::returnPressed, this, [this] {
        if (!edSrvName->text().isEmpty())
            btnAddClick();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(edSrvName, &QLineEdit::textChanged, this, &TfrmAddSingleSystem::updateControls);
    // Toggling in either direction ticks the parent box again. Closing the section therefore drops
    // a credential picked by hand: the parent box's own handler selects the group's one.
    connect(cbSpecCredEx, &QCheckBox::toggled, this, [this](bool on) {
        credentialsBox->setVisible(on);
        cbUseDom->setChecked(true);
    });
    // Unticking leaves the group's credential selected as the starting point for a choice of one's
    // own.
    connect(cbUseDom, &QCheckBox::toggled, this, [this] {
        if (cbUseDom->isChecked())
            SelectCrdID(chosenGroup().CrdID);
        updateControls();
    });
    connect(lcbSrvGroups, &QComboBox::currentIndexChanged, this, [this] {
        if (cbUseDom->isChecked())
            SelectCrdID(chosenGroup().CrdID);
    });
    connect(btnAddCred, &QToolButton::clicked, this, [this] {
        CreateNewCredential(m_tree, this);
        FillCredentials();
    });
    // When no group comes back, rec is null and the group chosen before is selected again. Its id
    // is read before fillGroups empties the drop-down.
    connect(btnAddSG, &QPushButton::clicked, this, [this] {
        const QModelIndex added = CreateServerGroup(m_tree, this, false);
        const TServerRec* rec = m_tree->record(added);
        fillGroups(rec ? rec->Id : chosenGroup().GrpID);
    });
    connect(m_adder, &SingleServerAdder::tested, this, [this] {
        QApplication::restoreOverrideCursor();
        lblState->clear();
    });
    connect(m_adder, &SingleServerAdder::finished, this, &TfrmAddSingleSystem::addFinished);

    // The credentials must be filled first, because StartingGroup is given the selected one. The
    // parent box is still unticked during fillGroups, which therefore leaves the credential alone
    // until the lines after it.
    FillCredentials();
    const std::int32_t start = StartingGroup(*tree, firstSelected, defaultGroupName, SelectedCrdID());
    fillGroups(start);
    SelectCrdID(chosenGroup().CrdID);
    cbUseDom->setChecked(true);
    updateControls();
}

void TfrmAddSingleSystem::FillCredentials()
{
    FillCredentialCombo(cbCred, m_tree->credentialChoices());
}

std::int32_t TfrmAddSingleSystem::SelectedCrdID() const
{
    return SelectedCrdIDOf(cbCred);
}

void TfrmAddSingleSystem::SelectCrdID(std::int32_t crdId)
{
    SelectCrdIDIn(cbCred, crdId);
}

// With no row chosen the result is a default GroupChoice, whose GrpID of 0 keeps adding disabled.
GroupChoice TfrmAddSingleSystem::chosenGroup() const
{
    const int i = lcbSrvGroups->currentIndex();
    return i >= 0 && i < m_groups.size() ? m_groups.at(i) : GroupChoice{};
}

// An id that is not in the list leaves the current row as it is.
void TfrmAddSingleSystem::chooseGroup(std::int32_t grpId)
{
    for (int i = 0; i < m_groups.size(); ++i)
        if (m_groups.at(i).GrpID == grpId)
            lcbSrvGroups->setCurrentIndex(i);
}

void TfrmAddSingleSystem::fillGroups(std::int32_t select)
{
    {
        // Clearing and refilling would otherwise signal index changes while the drop-down and
        // m_groups are out of step.
        const QSignalBlocker block(lcbSrvGroups);
        m_groups = m_tree->GroupChoices();
        lcbSrvGroups->clear();
        for (const GroupChoice& g : m_groups)
            lcbSrvGroups->addItem(g.Name, g.GrpID);
    }
    chooseGroup(select);
    // The index signal alone is not enough: if the wanted group is in row 0, adding the first item
    // has already made that row current under the blocker, and choosing it again signals nothing.
    if (cbUseDom->isChecked())
        SelectCrdID(chosenGroup().CrdID);
    updateControls();
}

// The credential controls need both an idle adder and an unticked parent box; adding needs an idle
// adder, a name and a group with a positive id.
void TfrmAddSingleSystem::updateControls()
{
    const bool busy = m_adder->busy();
    btnAdd->setEnabled(!busy && !edSrvName->text().isEmpty() && chosenGroup().GrpID > 0);
    edSrvName->setReadOnly(busy);
    const bool free = !cbUseDom->isChecked() && !busy;
    cbCred->setEnabled(free);
    btnAddCred->setEnabled(free);
}

void TfrmAddSingleSystem::btnAddClick()
{
    if (edSrvName->text().isEmpty() || chosenGroup().GrpID <= 0)
        return;
    // The label and the wait cursor are set only after a successful start, since a refused one
    // leaves nothing that would take them down again.
    if (!m_adder->start(edSrvName->text(), chosenGroup(), SelectedCrdID()))
        return;
    lblState->setText(QStringLiteral("Testing access to %1 ...").arg(edSrvName->text()));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    updateControls();
}

// The dialog stays open. The explicit update is needed when the name is kept, as then no text
// change triggers it.
void TfrmAddSingleSystem::addFinished(std::int32_t, bool clearName)
{
    if (clearName)
        edSrvName->clear();
    updateControls();
    edSrvName->setFocus();
}

// Close and Escape both end here. The override cursor belongs to the whole application and would
// outlast the dialog if it were not restored.
void TfrmAddSingleSystem::reject()
{
    // A test still running is left to end on the tree's runner; its result is dropped.
    if (m_adder->busy())
        QApplication::restoreOverrideCursor();
    QDialog::reject();
}

void ShowAddServer(ServerTreeModel* tree, QWidget* parent, const QModelIndex& firstSelected,
                   const QString& defaultGroupName, const std::function<bool()>& getEventsEnabled,
                   const std::function<void()>& startRetrieval)
{
    {
        // The inner block destroys the dialog before the retrieval is offered.
        TfrmAddSingleSystem dlg(tree, firstSelected, defaultGroupName, parent);
        dlg.exec();
    }
    // An empty getEventsEnabled counts as false. The offer is made even without a startRetrieval,
    // which only decides whether an acceptance is acted on.
    if (OfferRetrievalOfAddedServers(*tree, getEventsEnabled && getEventsEnabled()) && startRetrieval)
        startRetrieval();
}

} // namespace svl
