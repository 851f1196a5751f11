/*
 * Lets the user pick the credential of one tree node, or tie a server to its parent's credential.
 * The drop-down's selection is the only place the choice is held; ticking the box just moves that
 * selection to the parent's id and locks the controls. SetNode has to come before SetParentCrdID,
 * because the latter acts on the tick that SetNode sets.
 */
#include "EditSrvCredDlg.h"

#include "InventoryWidgets.h"
#include "ServerTreeModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace svl {

TfrmEditSrvCred::TfrmEditSrvCred(ServerTreeModel* tree, QWidget* parent) : QDialog(parent), m_tree(tree)
{
    setObjectName(QStringLiteral("frmEditSrvCred"));
    setWindowTitle(QStringLiteral("Modify Server Credentials"));
    auto* layout = new QVBoxLayout(this);
    lblPrompt = new QLabel(this);
    layout->addWidget(lblPrompt);
    lbSrvName = new QLabel(this);
    lbSrvName->setObjectName(QStringLiteral("lbSrvName"));
    lbSrvName->setTextFormat(Qt::PlainText); // a name from the network or the directory
    QFont bold = lbSrvName->font();
    bold.setBold(true);
    lbSrvName->setFont(bold);
    layout->addWidget(lbSrvName);
    auto* row = new QHBoxLayout;
    cbCred = new QComboBox(this);
    cbCred->setObjectName(QStringLiteral("cbCred"));
    cbCred->setMinimumWidth(280);
    row->addWidget(cbCred, 1);
    btnAddCred = IconButton(QStringLiteral("btnAddCred"), style()->standardIcon(QStyle::SP_FileDialogNewFolder),
                            QStringLiteral("Manage Credentials"), this);
    row->addWidget(btnAddCred);
    layout->addLayout(row);
    cbUseDom = new QCheckBox(QStringLiteral("Use parent domain credentials"), this);
    cbUseDom->setObjectName(QStringLiteral("cbUseDom"));
    layout->addWidget(cbUseDom);

    AddOkCancel(this, layout, btnOK, btnCancel);

    // Unticking does not bring the earlier choice back. With parent 7 and server credential 3,
    // ticking selects 7, and unticking leaves 7 selected but makes the drop-down usable again.
    connect(cbUseDom, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            SelectCrdID(m_parentCrdId);
        UpdateControls();
    });
    // The refill runs whatever the credential dialog returned, and it ends on the default entry of
    // the choices.
    connect(btnAddCred, &QToolButton::clicked, this, [this] {
        CreateNewCredential(m_tree, this);
        FillCredentials();
    });
    // The entries must be in place before SetNode, which looks its CrdID up among them.
    FillCredentials();
    UpdateControls();
}

void TfrmEditSrvCred::SetNode(const TServerRec& node)
{
    btnAddCred->setText(QString());
    lbSrvName->setText(node.Name);
    SelectCrdID(node.CrdID);
    // Everything that is not a server counts as a group here, folders included.
    const bool group = node.Kind != NodeServer;
    setWindowTitle(group ? QStringLiteral("Modify Server Group Credentials") : QStringLiteral("Modify Server Credentials"));
    lblPrompt->setText(group ? QStringLiteral("Please select or create new credentials for the server group:")
                             : QStringLiteral("Please select or create new credentials for the server:"));
    {
        const QSignalBlocker block(cbUseDom); // the node's own credential stays selected
        // UpdateControls reads the tick even while the box is hidden, so a group always gets it
        // cleared; otherwise its drop-down would stay locked.
        cbUseDom->setChecked(!group && node.UsesGroupCredentials);
    }
    cbUseDom->setVisible(!group);
    // The blocked signal did not reach the toggled handler, so the enabled states are brought up
    // to date here.
    UpdateControls();
}

void TfrmEditSrvCred::SetParentCrdID(std::int32_t crdId)
{
    m_parentCrdId = crdId;
    if (cbUseDom->isChecked())
        SelectCrdID(crdId);
}

std::int32_t TfrmEditSrvCred::SelectedCrdID() const
{
    return SelectedCrdIDOf(cbCred);
}

void TfrmEditSrvCred::SelectCrdID(std::int32_t crdId)
{
    SelectCrdIDIn(cbCred, crdId);
}

void TfrmEditSrvCred::FillCredentials()
{
    FillCredentialCombo(cbCred, m_tree->credentialChoices());
}

void TfrmEditSrvCred::UpdateControls()
{
    const bool free = !cbUseDom->isChecked();
    cbCred->setEnabled(free);
    btnAddCred->setEnabled(free);
}

} // namespace svl
