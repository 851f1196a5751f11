#pragma once
// Small controls used by several windows: an edit box and a combo box that show by their colour
// whether they are enabled, a thin progress bar that can run as a marquee, and a way to draw a
// bitmap with one colour transparent.

#include <QColor>
#include <QComboBox>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>

class QPainter;

namespace svl {

// Background: the window (base) colour when enabled, the button-face colour when disabled.
class TGrayedEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TGrayedEdit(QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;
};

class TGrayedCombobox : public QComboBox {
    Q_OBJECT
public:
    explicit TGrayedCombobox(QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;
};

// The colour a grayed control's background takes for its enabled state.
void ApplyGrayedBackground(QWidget* control);

class TslimProgressBar : public QProgressBar {
    Q_OBJECT
    Q_PROPERTY(bool Animated READ animated WRITE setAnimated)
    Q_PROPERTY(int AnimationSpeed READ animationSpeed WRITE setAnimationSpeed)
    Q_PROPERTY(QColor BarColor READ barColor WRITE setBarColor)
public:
    explicit TslimProgressBar(QWidget* parent = nullptr);

    bool animated() const { return m_animated; }
    // Marquee mode: the bar runs continuously (a busy bar) instead of showing a position; off
    // again, the bar shows its range and position as before.
    void setAnimated(bool on);
    int animationSpeed() const { return m_speed; }
    void setAnimationSpeed(int ms);
    QColor barColor() const { return m_color; }
    void setBarColor(const QColor& color);
    // The range shown outside marquee mode.
    void setPositionRange(int minimum, int maximum);

private:
    bool m_animated = false;
    int m_speed = 60;
    QColor m_color = QColor(0x00, 0x00, 0x80); // navy
    int m_min = 0;
    int m_max = 100;
};

// Draws the pixmap at (x, y) so that its pixels of the transparent colour leave the destination
// unchanged.
void DrawTransparentBitmap(QPainter& painter, const QPixmap& pixmap, int x, int y, const QColor& transparent);

} // namespace svl
