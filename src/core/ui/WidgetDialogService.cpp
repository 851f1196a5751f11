/*
 * Answers the program's dialog requests with Qt message boxes and file dialogs. Each call opens
 * one modal dialog, waits until the user closes it and reduces the outcome to a plain value: a
 * button result, a path or a flag. A cancelled file or folder dialog comes back as an empty
 * string. No state is kept between calls, so the one static object that installWidgetDialogs
 * registers can serve them all.
 */
#include "WidgetDialogService.h"

#include "CustomWarningDlg.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace svl {

// Translates the requested button set into Qt's buttons through one table, and reads the same
// table backwards to turn the pressed button into a result code.
int WidgetDialogService::messageDlg(const QString& text, MsgKind kind, MsgButtons buttons,
                                    const QString& caption)
{
    QMessageBox box(QApplication::activeWindow());
    switch (kind) {
    case MsgKind::Warning: box.setIcon(QMessageBox::Warning); break;
    case MsgKind::Error: box.setIcon(QMessageBox::Critical); break;
    case MsgKind::Information: box.setIcon(QMessageBox::Information); break;
    case MsgKind::Confirmation: box.setIcon(QMessageBox::Question); break;
    case MsgKind::Custom: box.setIcon(QMessageBox::NoIcon); break;
    }
    if (!caption.isEmpty())
        box.setWindowTitle(caption);
    else
        box.setWindowTitle(QApplication::applicationName());
    // Texts keep the line breaks of the system's messages (LF CR, CR LF, CR CR LF ...); a label
    // breaks lines at LF only and would show a CR as a stray mark.
    QString shown = text;
    // CR LF goes first, so "a\r\nb" gives one break; were the CRs replaced first, it would give
    // two. What is left over as a lone CR then becomes a break of its own.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1String("\n\r"), QLatin1String("\n"));
    shown.replace(u'\r', u'\n');
    // Messages quote names and texts from other computers: shown as the characters they are.
    box.setTextFormat(Qt::PlainText);
    box.setText(shown);
    struct Map { MsgButton b; QMessageBox::StandardButton q; int r; };
    static const Map map[] = {
        {mbOk, QMessageBox::Ok, mrOk},           {mbCancel, QMessageBox::Cancel, mrCancel},
        {mbAbort, QMessageBox::Abort, mrAbort},  {mbRetry, QMessageBox::Retry, mrRetry},
        {mbIgnore, QMessageBox::Ignore, mrIgnore}, {mbYes, QMessageBox::Yes, mrYes},
        {mbNo, QMessageBox::No, mrNo},           {mbAll, QMessageBox::YesToAll, mrAll},
        {mbNoToAll, QMessageBox::NoToAll, mrNoToAll}, {mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
    };
    QMessageBox::StandardButtons std;
    for (const Map& m : map)
        if (buttons & m.b)
            std |= m.q;
    // Without a known button in the set the box still needs one to be closed by, so it gets OK.
    if (!std)
        std = QMessageBox::Ok;
    box.setStandardButtons(std);
    const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
    // mbAll and mbYesToAll share one Qt button; testing the requested set as well picks the code
    // the caller asked for.
    for (const Map& m : map)
        if (m.q == pressed && (buttons & m.b))
            return m.r;
    // Reached when no requested button matches, as with the OK added for an empty set, which still
    // has to report mrOk.
    return pressed == QMessageBox::Ok ? mrOk : mrCancel;
}

QString WidgetDialogService::saveFileName(const FileDialogRequest& r)
{
    QFileDialog dlg(QApplication::activeWindow(), r.title, r.initialDir, qtFileFilter(r.filter));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setDefaultSuffix(r.defaultExtension);
    if (!r.confirmOverwrite)
        dlg.setOption(QFileDialog::DontConfirmOverwrite);
    if (!r.fileName.isEmpty())
        dlg.selectFile(r.fileName);
    // Cancelling and accepting without a selection look the same to the caller: an empty string.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    return dlg.selectedFiles().first();
}

QString WidgetDialogService::openFileName(const FileDialogRequest& r)
{
    QFileDialog dlg(QApplication::activeWindow(), r.title, r.initialDir, qtFileFilter(r.filter));
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    if (!r.fileName.isEmpty())
        dlg.selectFile(r.fileName);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    return dlg.selectedFiles().first();
}

QString WidgetDialogService::existingDirectory(const QString& title, const QString& initialDir)
{
    return QFileDialog::getExistingDirectory(QApplication::activeWindow(), title, initialDir);
}

bool WidgetDialogService::warningWithOptOut(const QString& text, const QString& caption, QSize clientSize)
{
    QWidget* owner = QApplication::activeWindow();
    TfrmCustomWarning dlg(text, caption, clientSize, owner);
    // Centred on the window it warns about (the desktop's centre without one).
    if (owner)
        dlg.move(owner->geometry().center() - dlg.rect().center());
    dlg.exec(); // OK, Escape or the window's close button: the box decides either way
    return dlg.neverShowAgain();
}

int WidgetDialogService::execDialog(QObject* dialog)
{
    // An object that is no QDialog, or a null one, yields 0, the same value as QDialog::Rejected.
    auto* d = qobject_cast<QDialog*>(dialog);
    return d ? d->exec() : 0;
}

void installWidgetDialogs()
{
    // Static, because the seam keeps the bare pointer after this function has returned.
    static WidgetDialogService service;
    setDialogService(&service);
}

} // namespace svl
