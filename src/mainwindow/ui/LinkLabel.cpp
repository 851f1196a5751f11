#include "LinkLabel.h"

#include <QMouseEvent>

namespace svl {

TLinkLabel::TLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    applyStyle();
}

void TLinkLabel::applyStyle()
{
    setStyleSheet(m_hovered ? m_hoverStyle : m_normalStyle);
}

void TLinkLabel::setLinkStyles(const QString& normal, const QString& hovered)
{
    m_normalStyle = normal;
    m_hoverStyle = hovered;
    applyStyle();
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
