#include "AboutBox.h"

#include "DialogService.h"
#include "LinkLabel.h"
#include "OSVersionInfo.h"
#include "ProductPicture.h"
#include "SmallDialogs.h"
#include "WindowRules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace svl {

namespace {
// Plain text is set explicitly because a QLabel otherwise guesses the format and could take a
// version or system text for markup. With wrap on, the label's height depends on its width, which
// the constructor's final measurement relies on. The parent owns the label.
QLabel* plainLabel(const QString& text, QWidget* parent, bool wrap = false)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    return label;
}
} // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About Sarnivel"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* picture = new QLabel(this);
    picture->setPixmap(ProductMark(96));
    top->addWidget(picture, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    auto* name = plainLabel(QStringLiteral("Sarnivel"), this);
    QFont bold = name->font();
    bold.setBold(true);
    // The size is relative to the default font, so a 10 point default gives a 15 point name.
    bold.setPointSizeF(bold.pointSizeF() * 1.5);
    name->setFont(bold);
    texts->addWidget(name);
    m_version = plainLabel(QString::fromLatin1(kDesignedVersionLabel), this);
    m_version->setObjectName(QStringLiteral("lblVersion"));
    texts->addWidget(m_version);
    m_copyright = plainLabel(QString::fromLatin1(kDesignedCopyrightLabel), this);
    m_copyright->setObjectName(QStringLiteral("lblCopyright"));
    texts->addWidget(m_copyright);
    texts->addWidget(plainLabel(QStringLiteral("All rights reserved."), this));
    texts->addSpacing(8);
    auto* credits = plainLabel(QStringLiteral("Credits:"), this);
    QFont creditsFont = credits->font();
    creditsFont.setBold(true);
    credits->setFont(creditsFont);
    texts->addWidget(credits);
    // This text brings its own line breaks, so it is not wrapped; its longest line sets the width
    // it needs.
    texts->addWidget(plainLabel(QStringLiteral("Built with Qt, SQLite, libcurl and OpenLDAP,\nwith thanks to the "
                                               "administrators who tried it\non their networks."),
                                this));
    top->addLayout(texts, 1);
    layout->addLayout(top);

    auto* warning = plainLabel(
        QStringLiteral("Warning: This computer program is protected by copyright law and international treaties. "
                       "Unauthorized reproduction or distribution of this program, or any portion of it, may result "
                       "in severe civil and criminal penalties, and will be prosecuted to the maximum extent possible "
                       "under the law."),
        this, true);
    warning->setObjectName(QStringLiteral("lblWarning"));
    layout->addWidget(warning);
    // Wrapped and still empty: its height is known only after FillSystemInfo.
    m_os = plainLabel(QString(), this, true);
    m_os->setObjectName(QStringLiteral("lblOS"));
    layout->addWidget(m_os);

    auto* bottom = new QHBoxLayout;
    m_homePage = new TLinkLabel(ProductSite(), this);
    m_homePage->setObjectName(QStringLiteral("lnkHomePage"));
    // In the link colour (navy) and underlined, with the hand cursor.
    m_homePage->setLook(TLinkLabel::Look::Underlined);
    connect(m_homePage, &TLinkLabel::clicked, this, [this] { OpenWebLink(QUrl(m_homePage->text())); });
    bottom->addWidget(m_homePage, 1);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("btnOk"));
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(m_ok);
    layout->addLayout(bottom);

    // Both calls must come before the height is measured below; with the placeholder texts the box
    // could come out too short.
    ExtractVersionInformation(GetFileVersionStrings());
    FillSystemInfo();
    // A fixed width, and the height its wrapped paragraphs take at that width.
    setFixedWidth(460);
    // The layout has to take in the new texts before it is asked for its height at 460 pixels.
    layout->activate();
    setFixedHeight(layout->totalHeightForWidth(460));
}

// The height is fixed at the end of the constructor, so a longer text set by a later call does not
// enlarge the box.
void TAboutBox::ExtractVersionInformation(const TFileVersionStrings& version)
{
    m_version->setText(AboutVersionLabel(version));
    m_copyright->setText(CopyrightLabel(version));
}

void TAboutBox::FillSystemInfo()
{
    m_os->setText(DisplayLineBreaks(OSDescription()));
}

void ShowAboutBox(QWidget* mainWindow)
{
    // The constructor has already fixed the size, so the box's rectangle is final here, before it
    // is shown. A main window at (100, 100) of 1000 x 700 has its centre at (599, 449); a box of
    // 460 x 300 has its own at (229, 149) and moves to (370, 300). Without a main window the
    // position is left to Qt.
    TAboutBox box(mainWindow);
    if (mainWindow)
        box.move(mainWindow->geometry().center() - box.rect().center());
    dialogs().execDialog(&box);
}

} // namespace svl
