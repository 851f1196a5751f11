/*
 * Builds a small warning window from a text and a caption, with a box for opting out and one OK
 * button. The window only records the choice: the caller shows it and then asks neverShowAgain,
 * whose answer is the state of the box however the window was closed.
 */
#include "CustomWarningDlg.h"

#include "svlText.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace svl {

TfrmCustomWarning::TfrmCustomWarning(const QString& text, const QString& caption, QSize clientSize, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCustomWarning"));
    // An empty caption falls back to the word Warning.
    setWindowTitle(caption.isEmpty() ? QStringLiteral("Warning") : caption);
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(this);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(iconSize, iconSize));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon, 0, Qt::AlignTop);
    m_text = new QLabel(DisplayLineBreaks(text), this);
    m_text->setObjectName(QStringLiteral("lblWarning"));
    // Plain text keeps characters such as < and & in the message from being read as markup, so the
    // text appears as passed.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    row->addWidget(m_text, 1);
    layout->addLayout(row, 1);
    auto* bottom = new QHBoxLayout;
    m_dontShow = new QCheckBox(QStringLiteral("Never show this message again"), this);
    m_dontShow->setObjectName(QStringLiteral("cbDontShow"));
    bottom->addWidget(m_dontShow, 1);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("btnOk"));
    m_ok->setDefault(true);
    bottom->addWidget(m_ok);
    layout->addLayout(bottom);
    // OK is the default and the cancel button: Enter and Escape both close the window.
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    // Set last, once the layout is filled; the size excludes the window frame.
    resize(clientSize);
}

bool TfrmCustomWarning::neverShowAgain() const
{
    return m_dontShow->isChecked();
}

} // namespace svl
