#pragma once
// The warning a user may turn off ("Warning"): a word-wrapped text, the box "Never show this
// message again" and OK. The dialog seam's widget side shows it (warningWithOptOut).

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

namespace svl {

class TfrmCustomWarning : public QDialog {
    Q_OBJECT
public:
    // clientSize: the window's inner size (the designed 367 by 160, or larger for a long text).
    TfrmCustomWarning(const QString& text, const QString& caption, QSize clientSize, QWidget* parent = nullptr);

    QLabel* lblWarning() const { return m_text; }
    QCheckBox* cbDontShow() const { return m_dontShow; }
    QPushButton* btnOk() const { return m_ok; }
    bool neverShowAgain() const;

private:
    QLabel* m_text;
    QCheckBox* m_dontShow;
    QPushButton* m_ok;
};

} // namespace svl
