/*
 * Lets the user mail the current view to a typed address and watch the progress in a list. The
 * form registers itself as the e-mail status sink for as long as it exists. A click on Send stores
 * the address in a shared variable and starts a task; beginSending, AddStatusLine and endSending
 * then switch the buttons and fill the list.
 */
#include "EmailForm.h"

#include "Options.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace svl {

namespace {
// One hook shared by all instances of the form, created on first use, so it can be set before any
// form exists.
std::function<void()>& setupHook()
{
    static std::function<void()> f;
    return f;
}
} // namespace

void TfrmEmail::setSetupMailServer(std::function<void()> open)
{
    setupHook() = std::move(open);
}

TfrmEmail::TfrmEmail(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("E-mail Log"));
    auto* l = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("E-Mail Address:"), this));
    edAddress = new QLineEdit(this);
    row->addWidget(edAddress, 1);
    btnSend = new QPushButton(QStringLiteral("Send"), this);
    btnSend->setDefault(true);
    row->addWidget(btnSend);
    l->addLayout(row);
    lvStatus = new QTreeWidget(this);
    lvStatus->setColumnCount(1);
    lvStatus->setHeaderLabels({QStringLiteral("Status")});
    lvStatus->setRootIsDecorated(false);
    l->addWidget(lvStatus, 1);
    auto* buttons = new QHBoxLayout;
    btnSetup = new QPushButton(QStringLiteral("Setup Mail Server ..."), this);
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    buttons->addWidget(btnSetup);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    l->addLayout(buttons);
    resize(520, 320);

    edAddress->setText(options().MailOptions.Recipents);
    // Set by hand because the text was filled in before textChanged was connected.
    btnSend->setEnabled(!edAddress->text().isEmpty());
    connect(edAddress, &QLineEdit::textChanged, this, [this](const QString& t) { btnSend->setEnabled(!t.isEmpty()); });
    connect(btnSend, &QPushButton::clicked, this, &TfrmEmail::btnSendClick);
    connect(btnClose, &QPushButton::clicked, this, &TfrmEmail::btnCloseClick);
    // The hook is looked up at each click; with none installed the click does nothing.
    connect(btnSetup, &QPushButton::clicked, this, [] {
        if (setupHook())
            setupHook()();
    });
    setEmailStatusSink(this);
}

TfrmEmail::~TfrmEmail()
{
    // Without this the sink would keep pointing at a destroyed form.
    setEmailStatusSink(nullptr);
}

QColor TfrmEmail::kindColour(int kind)
{
    switch (kind) {
    case lkError: return QColor(Qt::red);
    case lkSuccess: return QColor(Qt::darkGreen);
    default: return QColor(0, 0, 128);
    }
}

void TfrmEmail::beginSending()
{
    m_sending = true;
    btnClose->setText(QStringLiteral("Cancel"));
    lvStatus->clear();
    btnSend->setEnabled(false);
}

void TfrmEmail::AddStatusLine(const QString& text, int kind)
{
    auto* item = new QTreeWidgetItem(lvStatus, QStringList{text});
    item->setForeground(0, kindColour(kind));
    // Keeps the kind itself with the row, as the colour merges all kinds other than error and
    // success.
    item->setData(0, Qt::UserRole, kind);
    lvStatus->scrollToItem(item);
}

void TfrmEmail::endSending()
{
    m_sending = false;
    btnSend->setEnabled(!edAddress->text().isEmpty());
    btnClose->setText(QStringLiteral("Close"));
}

void TfrmEmail::btnSendClick()
{
    if (edAddress->text().isEmpty())
        return;
    // Editing the address during a send enables the button again, so its state alone cannot
    // prevent a second send.
    if (m_sending)
        return;
    // Must precede the start call, which is not given the address.
    EmailRecipientAddress = edAddress->text();
    if (Task* t = StartEmailCurrentView(&m_runner))
        connect(t, &Task::ended, this, &TfrmEmail::sendEnded);
}

void TfrmEmail::btnCloseClick()
{
    // During a send the button reads "Cancel" and does nothing.
    if (btnClose->text() == QLatin1String("Close"))
        reject();
}

void ShowEmailDialog(QWidget* parent)
{
    TfrmEmail form(parent);
    form.exec();
}

} // namespace svl
