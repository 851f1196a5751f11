/*
 * Recolours edit and combo boxes through their palettes as they are enabled or disabled, and gives
 * Qt's progress bar a busy mode and a bar colour. Both box classes share one helper, run at
 * construction and again on each EnabledChange event. The progress bar keeps its own copy of the
 * range, because busy mode overwrites Qt's.
 */
#include "SmallControls.h"

#include <QBitmap>
#include <QEvent>
#include <QPainter>
#include <QStyle>

namespace svl {

void ApplyGrayedBackground(QWidget* control)
{
    QPalette p = control->palette();
    // Read from the style, since the control's own Base holds whatever colour the last call set.
    const QColor base = control->style()->standardPalette().color(QPalette::Active, QPalette::Base);
    const QColor face = control->style()->standardPalette().color(QPalette::Active, QPalette::Button);
    const QColor c = control->isEnabled() ? base : face;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::Base, c);
    control->setPalette(p);
}

TGrayedEdit::TGrayedEdit(QWidget* parent) : QLineEdit(parent)
{
    ApplyGrayedBackground(this);
}

void TGrayedEdit::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    // Setting the palette sends another change event here; this test keeps it from recursing.
    if (event->type() == QEvent::EnabledChange)
        ApplyGrayedBackground(this);
}

TGrayedCombobox::TGrayedCombobox(QWidget* parent) : QComboBox(parent)
{
    ApplyGrayedBackground(this);
}

void TGrayedCombobox::changeEvent(QEvent* event)
{
    QComboBox::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        ApplyGrayedBackground(this);
}

TslimProgressBar::TslimProgressBar(QWidget* parent) : QProgressBar(parent)
{
    setTextVisible(false);
    setMaximumHeight(10);
    setBarColor(m_color);
}

void TslimProgressBar::setAnimated(bool on)
{
    if (on == m_animated)
        return;
    m_animated = on;
    if (on)
        QProgressBar::setRange(0, 0); // Qt's busy bar runs on its own
    else
        QProgressBar::setRange(m_min, m_max);
}

void TslimProgressBar::setAnimationSpeed(int ms)
{
    m_speed = ms;
}

void TslimProgressBar::setBarColor(const QColor& color)
{
    m_color = color;
    QPalette p = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::Highlight, color);
    setPalette(p);
    update();
}

void TslimProgressBar::setPositionRange(int minimum, int maximum)
{
    m_min = minimum;
    m_max = maximum;
    // While busy, a range such as 0 to 50 is only stored, as applying it would end the busy
    // display; setAnimated(false) applies it.
    if (!m_animated)
        QProgressBar::setRange(minimum, maximum);
}

void DrawTransparentBitmap(QPainter& painter, const QPixmap& pixmap, int x, int y, const QColor& transparent)
{
    QPixmap copy = pixmap;
    // The mask goes on a copy, so the caller's pixmap stays unmasked.
    copy.setMask(pixmap.createMaskFromColor(transparent, Qt::MaskInColor));
    painter.drawPixmap(x, y, copy);
}

} // namespace svl
