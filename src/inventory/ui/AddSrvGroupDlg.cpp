#include "AddSrvGroupDlg.h"

#include "InventoryWidgets.h"
#include "ServerTreeModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace svl {

TfrmAddSrvGroup::TfrmAddSrvGroup(ServerTreeModel* tree, QWidget* parent) : QDialog(parent), m_tree(tree)
{
    setObjectName(QStringLiteral("frmAddSrvGroup"));
    setWindowTitle(QStringLiteral("Add Server Group"));
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new QLabel(QStringLiteral("Server Group Name:"), this));
    edSrvGroup = new QLineEdit(this);
    edSrvGroup->setObjectName(QStringLiteral("edSrvGroup"));
    edSrvGroup->setMaxLength(128);
    edSrvGroup->setMinimumWidth(320);
    layout->addWidget(edSrvGroup);
    cbSpecCredEx = new QCheckBox(QStringLiteral("Specify credentials "), this);
    cbSpecCredEx->setObjectName(QStringLiteral("cbSpecCredEx"));
    layout->addWidget(cbSpecCredEx);

    credentialsBox = new QWidget(this);
    credentialsBox->setObjectName(QStringLiteral("pnlCredentials"));
    auto* crd = new QHBoxLayout(credentialsBox);
    crd->setContentsMargins(0, 0, 0, 0);
    cbCred = new QComboBox(credentialsBox);
    cbCred->setObjectName(QStringLiteral("cbCred"));
    crd->addWidget(cbCred, 1);
    btnNewCrd = IconButton(QStringLiteral("btnNewCrd"), style()->standardIcon(QStyle::SP_FileDialogNewFolder),
                           QStringLiteral("Add New Credential to current Server List"), credentialsBox);
    crd->addWidget(btnNewCrd);
    credentialsBox->hide();
    layout->addWidget(credentialsBox);

    AddOkCancel(this, layout, btnOK, btnCancel);

    btnOK->setEnabled(false);
    connect(edSrvGroup, &QLineEdit::textChanged, this,
            [this](const QString& t) { btnOK->setEnabled(!t.trimmed().isEmpty()); });
    connect(cbSpecCredEx, &QCheckBox::toggled, credentialsBox, &QWidget::setVisible);
    connect(btnNewCrd, &QToolButton::clicked, this, [this] {
        CreateNewCredential(m_tree, this);
        FillCredentials();
    });
    FillCredentials();
}

TfrmAddSrvGroup::~TfrmAddSrvGroup()
{
    cbCred->clear();
}

void TfrmAddSrvGroup::SetFolderMode(bool folder)
{
    m_folderMode = folder;
    cbSpecCredEx->setVisible(!folder);
    if (folder)
        cbSpecCredEx->setChecked(false);
}

std::int32_t TfrmAddSrvGroup::SelectedCrdID() const
{
    return SelectedCrdIDOf(cbCred);
}

void TfrmAddSrvGroup::FillCredentials()
{
    FillCredentialCombo(cbCred, m_tree->credentialChoices());
}

QString TfrmAddSrvGroup::groupName() const
{
    return edSrvGroup->text();
}

} // namespace svl
