#include "SplashForm.h"

#include "ProductPicture.h"
#include "SmallDialogs.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>

namespace svl {

namespace {
// Goes null by itself when the widget is destroyed, so a later SetSplashStatus() finds no splash
// and does nothing.
QPointer<TfrmSplashFormOld> g_splash;

// The parent owns the label. A point size of 0 keeps the label's own size, and plain text format
// keeps a version string from being read as rich text.
QLabel* whiteLabel(const QString& text, QWidget* parent, const QRect& geometry, int pointSize = 0, bool bold = false)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    if (pointSize > 0 || bold) {
        QFont f = label->font();
        if (pointSize > 0)
            f.setPointSize(pointSize);
        f.setBold(bold);
        label->setFont(f);
    }
    label->setGeometry(geometry);
    return label;
}
} // namespace

TfrmSplashFormOld::TfrmSplashFormOld(const QStringList& args, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_followSteps(SplashFollowsSteps(args))
{
    setObjectName(QStringLiteral("frmSplashFormOld"));
    // Set before the centring, which subtracts the middle of this size: rect().center() is (233,
    // 120).
    setFixedSize(468, 242);
    // Centred on the desktop.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    auto* name = whiteLabel(QStringLiteral("Sarnivel"), this, QRect(190, 40, 270, 50), 28, true);
    name->setObjectName(QStringLiteral("lblProductName"));
    m_version = whiteLabel(QString::fromLatin1(kDesignedVersionLabel), this, QRect(194, 92, 260, 20));
    m_version->setObjectName(QStringLiteral("lblVersion"));
    m_copyright = whiteLabel(QString::fromLatin1(kDesignedCopyrightLabel), this, QRect(194, 136, 262, 34));
    m_copyright->setObjectName(QStringLiteral("lblCopyright"));
    m_copyright->setWordWrap(true);
    m_copyright->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    whiteLabel(QStringLiteral("All rights reserved."), this, QRect(194, 170, 262, 18))
        ->setObjectName(QStringLiteral("lblRights"));
    m_status = whiteLabel(SplashStepText(1), this, QRect(12, 212, 444, 20));
    m_status->setObjectName(QStringLiteral("lblStatus"));
    ExtractVersionInformation(GetFileVersionStrings());
    g_splash = this;
    qApp->installEventFilter(this);
}

TfrmSplashFormOld::~TfrmSplashFormOld() = default;

// Returns false on each path, so it watches events without swallowing them. If dialog A opens box
// B, m_modals holds both: when B hides, A is still visible and the splash stays away; when A
// hides, the splash returns.
bool TfrmSplashFormOld::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::Show && type != QEvent::Hide) || !watched->isWidgetType() || watched == this)
        return false;
    auto* window = static_cast<QWidget*>(watched);
    if (!window->isWindow())
        return false;
    if (type == QEvent::Show) {
        // The show event comes before the window is mapped: the splash is gone before the box
        // appears, so nothing is ever drawn over it.
        if (!window->isModal() || m_modals.contains(window))
            return false;
        m_modals.append(window);
        // A splash that is already hidden is not marked here, so one hidden by other code is not
        // brought back by the Hide branch.
        if (isVisible()) {
            m_steppedAside = true;
            hide();
        }
        return false;
    }
    // Windows destroyed in the meantime have left null pointers; they go together with the one now
    // hiding.
    m_modals.removeIf([window](const QPointer<QWidget>& w) { return w.isNull() || w == window; });
    bool anyShown = false;
    for (const QPointer<QWidget>& w : m_modals)
        anyShown = anyShown || (w && w->isVisible());
    if (!anyShown && m_steppedAside) {
        m_modals.clear();
        m_steppedAside = false;
        show();
        repaint();
    }
    return false;
}

void TfrmSplashFormOld::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawPixmap(0, 0, ProductPicture(size()));
}

void TfrmSplashFormOld::ExtractVersionInformation(const TFileVersionStrings& version)
{
    m_version->setText(SplashVersionLabel(version));
    m_copyright->setText(CopyrightLabel(version));
}

// An unknown step has an empty text and returns before m_steps or the label changes, so the two
// stay in agreement. A repeated step is recorded again.
void TfrmSplashFormOld::SetSplashStatus(int step)
{
    if (!m_followSteps)
        return;
    const QString text = SplashStepText(step);
    if (text.isEmpty())
        return;
    m_steps.append(step);
    m_status->setText(text);
    // Start-up runs before the event loop: paint now rather than when events are next handled.
    if (isVisible())
        m_status->repaint();
}

QString TfrmSplashFormOld::statusText() const
{
    return m_status->text();
}

QString TfrmSplashFormOld::versionText() const
{
    return m_version->text();
}

QString TfrmSplashFormOld::copyrightText() const
{
    return m_copyright->text();
}

void SetSplashStatus(int step)
{
    if (g_splash)
        g_splash->SetSplashStatus(step);
}

} // namespace svl
