#include "LinkLabel.h"

#include <QApplication>
#include <QMouseEvent>

namespace svl {

TLinkLabel::TLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    applyStyle();
}

QColor LinkHoverColor(const QPalette& palette)
{
    const QColor link = palette.color(QPalette::Link);
    return link.lightnessF() < 0.5 ? QColor(Qt::blue) : link.lighter(120);
}

void TLinkLabel::applyStyle()
{
    // The link colours of the application's palette (the style of the moment); a disabled link
    // keeps the palette's disabled text colour.
    const QPalette app = QApplication::palette();
    QColor color = m_hovered ? LinkHoverColor(app) : app.color(QPalette::Link);
    if (m_look == Look::Text) {
        // A window of its own colours (the white first-run window) decides.
        const QPalette window = parentWidget() ? parentWidget()->palette() : app;
        color = m_hovered ? LinkHoverColor(window) : window.color(QPalette::WindowText);
    }
    QPalette pal = palette();
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
        pal.setColor(g, QPalette::WindowText, color);
    pal.setColor(QPalette::Disabled, QPalette::WindowText, app.color(QPalette::Disabled, QPalette::WindowText));
    setPalette(pal);
    QFont f = font();
    f.setUnderline(m_hovered || m_look == Look::Underlined);
    setFont(f);
}

void TLinkLabel::setLook(Look look)
{
    m_look = look;
    applyStyle();
}

bool TLinkLabel::event(QEvent* event)
{
    const bool done = QLabel::event(event);
    if (event->type() == QEvent::ApplicationPaletteChange)
        applyStyle(); // another style: its link colours
    return done;
}

void TLinkLabel::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    m_hovered = true;
    applyStyle();
}

void TLinkLabel::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    m_hovered = false;
    applyStyle();
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

} // namespace svl
