#include "SplashForm.h"

#include <QLabel>
#include <QVBoxLayout>

namespace svl {

TfrmSplashFormOld::TfrmSplashFormOld(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmSplashFormOld"));
    setFixedSize(468, 242);
    setStyleSheet(QStringLiteral("background-color: #1e3a5f; color: white;"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Sarnivel"), this);
    QFont f = title->font();
    f.setPointSize(28);
    f.setBold(true);
    title->setFont(f);
    layout->addWidget(title, 1, Qt::AlignCenter);
    m_status = new QLabel(QStringLiteral("Initializing ..."), this);
    layout->addWidget(m_status, 0, Qt::AlignLeft | Qt::AlignBottom);
}

void TfrmSplashFormOld::setStatusText(const QString& text)
{
    m_status->setText(text);
}

QString TfrmSplashFormOld::statusText() const
{
    return m_status->text();
}

} // namespace svl
