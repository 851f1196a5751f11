#pragma once
// A text link of the small windows: navy, blue and underlined under the mouse, navy again when it
// leaves; a click runs it.

#include <QLabel>

namespace svl {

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

private:
    void applyStyle();
    bool m_hovered = false;
};

} // namespace svl
