#pragma once
// The start-up splash: a borderless picture with a status line.

#include <QWidget>

class QLabel;

namespace svl {

class TfrmSplashFormOld : public QWidget {
    Q_OBJECT
public:
    explicit TfrmSplashFormOld(QWidget* parent = nullptr);
    void setStatusText(const QString& text);
    QString statusText() const;

private:
    QLabel* m_status;
};

} // namespace svl
