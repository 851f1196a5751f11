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

    // How the link looks out of the mouse: in the link colour (underlined only under the mouse),
    // in the link colour and always underlined, or in its window's text colour (then under the
    // mouse it takes the hover colour of its window's links and is underlined).
    enum class Look { Link, Underlined, Text };
    void setLook(Look look);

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
    Look m_look = Look::Link;
};

} // namespace svl
