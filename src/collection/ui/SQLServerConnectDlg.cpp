/*
 * Prompts for SQL Server connection details and retries the connection until it succeeds or the
 * user cancels. A one-second timer counts m_secondsLeft down and then runs ConnectNow, which the
 * Connect button also runs. A failed attempt starts the countdown again, and a successful one
 * accepts the dialog. RunSQLServerConnectDialog fills the fields from the caller's login, starts
 * the countdown and copies the fields back once the dialog ends. Inside the dialog the
 * authentication kind counts from 0, while the login record and the connection string count from
 * 1.
 */
#include "SQLServerConnectDlg.h"

#include "DialogService.h"
#include "Options.h"
#include "SqlInstanceList.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace svl {

namespace {

// The server list: filled the first time it drops down.
class InstanceComboBox : public QComboBox {
public:
    // The callback has to be callable: showPopup calls it unchecked, and an empty std::function
    // would throw.
    InstanceComboBox(QWidget* parent, std::function<void()> beforePopup)
        : QComboBox(parent), m_beforePopup(std::move(beforePopup))
    {
    }
    void showPopup() override
    {
        m_beforePopup();
        QComboBox::showPopup();
    }

private:
    std::function<void()> m_beforePopup;
};

// Masks the password with '*', whatever the platform style would use.
class StarPasswordStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        // Style hints are integers, so the character is returned as its code. Every other hint
        // goes on to the base style.
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

// ----- the dialog --------------------------------------------------------------------------------

TfrmSQLSrvConnDlg::TfrmSQLSrvConnDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Connect to SQL Server"));
    setObjectName(QStringLiteral("frmSQLSrvConnDlg"));

    m_cbSQLSrvInst = new InstanceComboBox(this, [this] { FillServerList(); });
    m_cbSQLSrvInst->setObjectName(QStringLiteral("cbSQLSrvInst"));
    m_cbSQLSrvInst->setEditable(true);
    // Without this, pressing Enter would add the typed name to the list as an item.
    m_cbSQLSrvInst->setInsertPolicy(QComboBox::NoInsert);
    m_instances = new SqlInstanceFiller(m_cbSQLSrvInst, {}, this);

    m_cbSQLSrvAuth = new QComboBox(this);
    m_cbSQLSrvAuth->setObjectName(QStringLiteral("cbSQLSrvAuth"));
    m_cbSQLSrvAuth->addItems(
        {QStringLiteral("Windows Authentication"), QStringLiteral("SQL Server Authentication")});

    m_edSQLSrvUser = new QLineEdit(this);
    m_edSQLSrvUser->setObjectName(QStringLiteral("edSQLSrvUser"));
    m_edSQLSrvPass = new QLineEdit(this);
    m_edSQLSrvPass->setObjectName(QStringLiteral("edSQLSrvPass"));
    m_edSQLSrvPass->setEchoMode(QLineEdit::Password);
    auto* passwordStyle = new StarPasswordStyle;
    // QWidget::setStyle does not take ownership, so the edit is made the parent and deletes the
    // style with itself.
    passwordStyle->setParent(m_edSQLSrvPass);
    m_edSQLSrvPass->setStyle(passwordStyle);

    m_lbUser = new QLabel(QStringLiteral("User Name:"), this);
    m_lbPass = new QLabel(QStringLiteral("Password:"), this);

    m_btnConnect = new QPushButton(QStringLiteral("Connect"), this);
    m_btnConnect->setObjectName(QStringLiteral("btnConnect"));
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    m_btnConnect->setDefault(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Server Name:"), m_cbSQLSrvInst);
    form->addRow(QStringLiteral("Authentication:"), m_cbSQLSrvAuth);
    form->addRow(m_lbUser, m_edSQLSrvUser);
    form->addRow(m_lbPass, m_edSQLSrvPass);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnConnect);
    buttons->addWidget(m_btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // Ties the dialog to its size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    m_tmrReconnect.setInterval(1000);
    connect(&m_tmrReconnect, &QTimer::timeout, this, &TfrmSQLSrvConnDlg::tmrReconnectTimer);
    connect(m_btnConnect, &QPushButton::clicked, this, &TfrmSQLSrvConnDlg::ConnectNow);
    connect(m_btnCancel, &QPushButton::clicked, this, &TfrmSQLSrvConnDlg::btnCancelClick);
    // The activated signal comes from the user's choice alone, so setCurrentIndex in SetAuthKind
    // does not lead back here.
    connect(m_cbSQLSrvAuth, &QComboBox::activated, this, &TfrmSQLSrvConnDlg::SetAuthKind);

    // m_authKind starts at -1, so this call gets past the equality test and disables the login
    // fields for index 0.
    SetAuthKind(0);
    m_secondsLeft = kReconnectSeconds;
}

void TfrmSQLSrvConnDlg::SetAuthKind(int index)
{
    if (index == m_authKind)
        return;
    m_authKind = index;
    // Needed for calls from code, where the combo box does not show the new kind yet.
    m_cbSQLSrvAuth->setCurrentIndex(index);
    const bool login = index == 1;
    m_edSQLSrvUser->setEnabled(login);
    m_edSQLSrvPass->setEnabled(login);
    m_lbUser->setEnabled(login);
    m_lbPass->setEnabled(login);
}

void TfrmSQLSrvConnDlg::StartReconnect()
{
    // A restart counts from the full time again, whatever was left before.
    m_secondsLeft = kReconnectSeconds;
    m_btnConnect->setText(QStringLiteral("Connect (%1)").arg(m_secondsLeft));
    m_tmrReconnect.start();
}

void TfrmSQLSrvConnDlg::StopReconnect()
{
    // Undoes the button changes of ConnectNow as well as halting the timer. m_secondsLeft keeps
    // its value until the next StartReconnect.
    m_btnCancel->setDefault(false);
    m_tmrReconnect.stop();
    m_btnConnect->setEnabled(true);
    m_btnConnect->setText(QStringLiteral("Connect"));
    m_btnConnect->setDefault(true);
}

void TfrmSQLSrvConnDlg::tmrReconnectTimer()
{
    // Starting from 30, the thirtieth tick reaches 0 and begins the attempt.
    --m_secondsLeft;
    m_btnConnect->setText(QStringLiteral("Connect (%1)").arg(m_secondsLeft));
    if (m_secondsLeft <= 0)
        ConnectNow();
}

QString TfrmSQLSrvConnDlg::ConnectionString() const
{
    // Index 0 is passed on as 1 and index 1 as 2, the same numbering as login.authentication.
    return SQLServerConnectionString(m_edSQLSrvUser->text(), m_edSQLSrvPass->text(),
                                     m_cbSQLSrvInst->currentText(), m_authKind + 1);
}

void TfrmSQLSrvConnDlg::ConnectNow()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // With the timer stopped, no tick can start a second attempt while this one or its error box
    // is open.
    m_tmrReconnect.stop();
    m_btnConnect->setText(QStringLiteral("Connecting ..."));
    // The disabled button is also the mark of a running attempt, which btnCancelClick tests.
    m_btnConnect->setEnabled(false);
    m_btnConnect->setDefault(false);
    m_btnCancel->setDefault(true);

    QString error;
    // Without a connector the attempt counts as failed and the reason stays empty.
    m_connected = m_connector && m_connector(ConnectionString(), &error);
    // Restored before the message box, so that the user does not answer it under a wait cursor.
    QApplication::restoreOverrideCursor();
    if (!m_connected)
        dialogs().messageDlg(
            QStringLiteral("Cannot connect to %1. Reason:\n\n%2").arg(m_cbSQLSrvInst->currentText(), error),
            MsgKind::Error, mbOk, QStringLiteral("Connect to Server"));
    if (m_connected) {
        m_tmrReconnect.stop();
        accept();
    } else {
        // The order matters: StopReconnect puts the buttons back and stops the timer, then
        // StartReconnect starts it and captions the button "Connect (30)". The other way round, no
        // countdown would be left.
        StopReconnect();
        StartReconnect();
    }
}

void TfrmSQLSrvConnDlg::btnCancelClick()
{
    // During an attempt Cancel only resets the buttons, and the dialog stays open.
    if (!m_btnConnect->isEnabled()) {
        StopReconnect();
        return;
    }
    // The dialog object outlives reject(), so a running timer could still start an attempt after
    // the cancel.
    m_tmrReconnect.stop();
    reject();
}

void TfrmSQLSrvConnDlg::FillServerList()
{
    m_instances->fill();
}

void TfrmSQLSrvConnDlg::SetInstanceLister(InstanceLister lister)
{
    m_instances->setLister(std::move(lister));
}

void RunSQLServerConnectDialog(SQLServerLogin& login, const SQLServerConnector& connect,
                               const std::function<QString()>& listInstances,
                               const std::function<void(TfrmSQLSrvConnDlg&)>& show)
{
    TfrmSQLSrvConnDlg dialog(nullptr);
    dialog.SetConnector(connect);
    if (listInstances)
        dialog.SetInstanceLister(listInstances);
    dialog.cbSQLSrvInst()->setEditText(login.instance);
    // Authentication 1 becomes index 0, which the constructor has already selected, so nothing
    // changes. Authentication 2 becomes index 1 and enables the login fields.
    dialog.SetAuthKind(login.authentication - 1);
    dialog.edSQLSrvPass()->setText(login.password);
    dialog.edSQLSrvUser()->setText(login.user);
    dialog.StartReconnect();
    if (show)
        show(dialog);
    else
        dialog.exec();
    // The fields are copied back after a cancel too, and the dialog's result is not passed on, so
    // the caller cannot tell from login whether a connection was made.
    login.instance = dialog.cbSQLSrvInst()->currentText();
    login.authentication = dialog.AuthKind() + 1;
    login.password = dialog.edSQLSrvPass()->text();
    login.user = dialog.edSQLSrvUser()->text();
}

} // namespace svl
