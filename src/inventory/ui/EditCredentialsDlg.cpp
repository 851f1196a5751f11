/*
 * Edits one credential record through a form: a CredentialValues goes into the fields and comes
 * back out after OK. A caller constructs the dialog, sets the mode, loads the record when it edits
 * a stored one, runs exec() and then reads values(). The record's id passes through unseen, so the
 * result can be written back to the row it came from. No database call is made here.
 */
#include "EditCredentialsDlg.h"

#include "DialogService.h"
#include "InventoryWidgets.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace svl {

TfrmEditCredentials::TfrmEditCredentials(const QString& listName, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmEditCredentials"));
    setWindowTitle(QStringLiteral("New Credentials Properties"));
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(
        QStringLiteral("Type the user name and password for the desired domain or computers using the following "
                       "format:<br><b><font color=\"#00008B\">domain\\username</font></b> for domains<br>"
                       "<b><font color=\"#00008B\">computer name\\username</font></b> for stand-alone and workgroup "
                       "computers"),
        this);
    note->setObjectName(QStringLiteral("lblNote"));
    note->setTextFormat(Qt::RichText);
    note->setWordWrap(true);
    layout->addWidget(note);

    auto* form = new QFormLayout;
    edUserName = new QLineEdit(this);
    edUserName->setObjectName(QStringLiteral("edUserName"));
    // QLineEdit applies this limit to setText as well as to typing, so values() cannot return a
    // longer name.
    edUserName->setMaxLength(128);
    form->addRow(QStringLiteral("User Name:"), edUserName);
    edPassword = new QLineEdit(this);
    edPassword->setObjectName(QStringLiteral("edPassword"));
    edPassword->setEchoMode(QLineEdit::Password);
    edPassword->setMaxLength(128);
    form->addRow(QStringLiteral("Password:"), edPassword);
    lblServerList = new QLabel(listName, this);
    lblServerList->setObjectName(QStringLiteral("lblServerList"));
    // A list name is free text; as plain text, any markup in it is shown literally.
    lblServerList->setTextFormat(Qt::PlainText);
    form->addRow(QStringLiteral("Server List:"), lblServerList);
    edFQDN = new QLineEdit(this);
    edFQDN->setObjectName(QStringLiteral("edFQDN"));
    edFQDN->setMaxLength(256);
    edFQDN->setPlaceholderText(QStringLiteral("corp.example.com"));
    form->addRow(QStringLiteral("Active Directory DNS Domain Name"), edFQDN);
    layout->addLayout(form);

    AddOkCancel(this, layout, btnOK, btnCancel);
    setMinimumWidth(420);
}

void TfrmEditCredentials::SetModifyMode(bool modify)
{
    setWindowTitle(modify ? QStringLiteral("Modify Credentials Properties") : QStringLiteral("New Credentials Properties"));
    // Only the new mode clears the password, so a call with false after setValues would drop the
    // loaded one.
    if (!modify)
        edPassword->clear();
}

void TfrmEditCredentials::setValues(const CredentialValues& v)
{
    // Without a setValues call the id stays 0, which stands for a new credential.
    m_crdId = v.CrdID;
    edUserName->setText(v.UserName);
    edPassword->setText(v.Password);
    edFQDN->setText(v.FQDN);
}

CredentialValues TfrmEditCredentials::values() const
{
    CredentialValues v;
    v.CrdID = m_crdId;
    v.UserName = edUserName->text();
    v.Password = edPassword->text();
    v.FQDN = edFQDN->text();
    return v;
}

void TfrmEditCredentials::accept()
{
    const QString error = CredentialInputError(edUserName->text(), edPassword->text());
    if (!error.isEmpty()) {
        dialogs().messageDlg(error, MsgKind::Warning, mbOk);
        // Skipping QDialog::accept keeps exec() running with the typed texts still in the fields.
        return;
    }
    QDialog::accept();
}

} // namespace svl
