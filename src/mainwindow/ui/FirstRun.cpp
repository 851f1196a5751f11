/*
 * Builds the white welcome window and turns the link the user clicks into one of the main window's
 * commands. A click stores a number in Choice and ends the dialog; ShowFirstRun() reads that
 * number, lets the dialog go and triggers the action that FirstRunFollowUp() names for it. The
 * numbers 1 and 2 in the constructor's connections must therefore match the cases of
 * FirstRunFollowUp().
 */
#include "FirstRun.h"

#include "DialogService.h"
#include "LinkLabel.h"
#include "Main.h"
#include "ProductPicture.h"

#include <QAction>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace svl {

namespace {

// Bold in the window's text colour; blue, bold and underlined under the mouse.
TLinkLabel* boldLink(const QString& text, QWidget* parent, qreal scale)
{
    auto* link = new TLinkLabel(text, parent);
    QFont f = link->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * scale);
    // setLook() restyles from the label's current font and changes just the underline, so the bold
    // face and the size set here survive hovering. A scale of 1.3 turns 8 points into 10.4.
    link->setFont(f);
    link->setLook(TLinkLabel::Look::Text);
    return link;
}

} // namespace

TfrmFirstRun::TfrmFirstRun(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmFirstRun"));
    setWindowTitle(QStringLiteral("Welcome to Sarnivel"));
    // White, with black text and navy links, whatever the style.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    pal.setColor(QPalette::Text, Qt::black);
    pal.setColor(QPalette::Link, QColor(0, 0, 128));
    // Must come before the links are made: a link with Look::Text takes its colour from its
    // parent's palette at the moment it is styled.
    setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(this);
    intro->setObjectName(QStringLiteral("lblIntro"));
    intro->setTextFormat(Qt::RichText);
    intro->setWordWrap(true);
    intro->setText(QStringLiteral(
        "<b>Sarnivel</b> allows you to view all Event Logs of all systems in your network in a single "
        "consolidated list. Please specify the systems from which you would like to see the Event Logs."
        "<br><br>You can Add computers by Name or select them from the Active Directory."));
    layout->addWidget(intro);

    auto* links = new QGridLayout;
    const int iconSide = 32;
    auto* byNameIcon = new QLabel(this);
    byNameIcon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(iconSide, iconSide));
    m_byName = boldLink(QStringLiteral("Add computers by name"), this, 1.3);
    m_byName->setObjectName(QStringLiteral("lnkAddByName"));
    auto* fromADIcon = new QLabel(this);
    fromADIcon->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(iconSide, iconSide));
    m_fromAD = boldLink(QStringLiteral("Add computers from Active Directory"), this, 1.3);
    m_fromAD->setObjectName(QStringLiteral("lnkAddFromAD"));
    links->addWidget(byNameIcon, 0, 0);
    links->addWidget(m_byName, 0, 1);
    links->addWidget(fromADIcon, 1, 0);
    links->addWidget(m_fromAD, 1, 1);
    links->setColumnStretch(1, 1);
    layout->addLayout(links);
    layout->addStretch(1);
    m_close = boldLink(QStringLiteral("Close"), this, 1.0);
    m_close->setObjectName(QStringLiteral("lnkClose"));
    layout->addWidget(m_close, 0, Qt::AlignRight);

    connect(m_byName, &TLinkLabel::clicked, this, [this] { choose(1); });
    connect(m_fromAD, &TLinkLabel::clicked, this, [this] { choose(2); });
    // Rejecting leaves Choice at 0, as Escape does, so no command follows.
    connect(m_close, &TLinkLabel::clicked, this, &QDialog::reject);
    // The size has to be fixed before the centring, which uses rect(): at 428 x 246 its centre is
    // (213, 122), so a screen area centred at (959, 519) puts the window's corner at (746, 397).
    setFixedSize(428, 246);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TfrmFirstRun::choose(int tag)
{
    Choice = tag;
    accept();
}

QString FirstRunFollowUp(int choice)
{
    switch (choice) {
    case 1: return QStringLiteral("aAddSingleServer");
    case 2: return QStringLiteral("aAddFromADSI");
    default: return QString();
    }
}

void ShowFirstRun(TMainForm& mainForm)
{
    int choice = 0;
    {
        // The block destroys the dialog before the follow-up command runs; Choice is copied out
        // while the dialog still exists.
        TfrmFirstRun dlg(&mainForm);
        dialogs().execDialog(&dlg);
        choice = dlg.Choice;
    }
    const QString command = FirstRunFollowUp(choice);
    if (command.isEmpty())
        return;
    // The main window's own command, so the follow-up is what its menu entry does.
    if (QAction* action = mainForm.findAction(command))
        action->trigger();
}

} // namespace svl
