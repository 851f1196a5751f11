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
    // The looks out of and under the mouse (style sheets); navy, and blue underlined, unless set.
    void setLinkStyles(const QString& normal, const QString& hovered);

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void applyStyle();
    bool m_hovered = false;
    QString m_normalStyle = QStringLiteral("color: navy;");
    QString m_hoverStyle = QStringLiteral("color: blue; text-decoration: underline;");
};

} // namespace svl
