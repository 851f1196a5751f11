#pragma once
// A text link of the small windows: the link colour of the style (navy on the light ones), blue
// and underlined under the mouse, the link colour again when it leaves; a click runs it. Its text
// is plain text.

#include <QLabel>

namespace svl {

// The colour of a link under the pointer: blue where links are dark (navy), lighter otherwise.
QColor LinkHoverColor(const QPalette& palette);

class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLinkLabel(const QString& text = QString(), QWidget* parent = nullptr);
    bool hovered() const { return m_hovered; }

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void applyStyle();
    bool m_hovered = false;
};

} // namespace svl
