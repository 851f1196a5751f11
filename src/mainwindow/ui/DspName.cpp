/*
 * Asks for a display name and closes with OK only when the name is accepted. The Ok button follows
 * the text, so an empty name cannot be confirmed, and btnOkClick then has DisplayNameRefusal test
 * the name against the database folder. AskDisplayName runs the dialog and turns any other ending
 * into an empty optional.
 */
#include "DspName.h"

#include "DialogService.h"
#include "Options.h"
#include "SmallDialogs.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace svl {

TfrmDspName::TfrmDspName(const QString& databaseFolder, const QString& proposed, QWidget* parent)
    : QDialog(parent), m_folder(databaseFolder)
{
    setObjectName(QStringLiteral("frmDspName"));
    setWindowTitle(QStringLiteral("Display Name"));
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Display Name:"), this));
    m_name = new QLineEdit(proposed, this);
    m_name->setObjectName(QStringLiteral("edName"));
    m_name->setMinimumWidth(220);
    layout->addWidget(m_name, 1);
    m_ok = new QPushButton(QStringLiteral("Ok"), this);
    m_ok->setObjectName(QStringLiteral("btnOk"));
    m_ok->setDefault(true);
    // Set by hand because the proposed text went in before textChanged was connected and so raises
    // no signal here.
    m_ok->setEnabled(!proposed.isEmpty());
    layout->addWidget(m_ok);
    connect(m_name, &QLineEdit::textChanged, m_ok, [this](const QString& t) { m_ok->setEnabled(!t.isEmpty()); });
    connect(m_ok, &QPushButton::clicked, this, &TfrmDspName::btnOkClick);
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

QString TfrmDspName::displayName() const
{
    return m_name->text();
}

// This method is public and can be called without the button, hence the test of its enabled state.
// An empty refusal means the name is accepted; otherwise the user returns to the name field with
// the text unchanged.
void TfrmDspName::btnOkClick()
{
    if (!m_ok->isEnabled())
        return;
    bool exists = false;
    const QString refusal = DisplayNameRefusal(m_folder, m_name->text(), &exists);
    if (!refusal.isEmpty()) {
        // A taken name is a plain message; a name that reaches outside the folder a warning.
        dialogs().messageDlg(refusal, exists ? MsgKind::Custom : MsgKind::Warning, mbOk);
        m_name->setFocus();
        return;
    }
    accept();
}

std::optional<QString> AskDisplayName(QWidget* parent, const QString& proposed)
{
    TfrmDspName dlg(options().DatabaseFolder, proposed, parent);
    if (dialogs().execDialog(&dlg) != QDialog::Accepted)
        return std::nullopt;
    return dlg.displayName();
}

} // namespace svl
