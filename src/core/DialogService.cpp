#include "DialogService.h"

#include "AppContext.h"
#include "AppLog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace svl {

namespace {

class WidgetDialogService : public DialogService {
public:
    int messageDlg(const QString& text, MsgKind kind, MsgButtons buttons,
                   const QString& caption) override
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
        box.setText(text);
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
        if (!std)
            std = QMessageBox::Ok;
        box.setStandardButtons(std);
        const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
        for (const Map& m : map)
            if (m.q == pressed && (buttons & m.b))
                return m.r;
        return pressed == QMessageBox::Ok ? mrOk : mrCancel;
    }

    QString saveFileName(const FileDialogRequest& r) override
    {
        QFileDialog dlg(QApplication::activeWindow(), r.title, r.initialDir, qtFileFilter(r.filter));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        dlg.setDefaultSuffix(r.defaultExtension);
        if (!r.confirmOverwrite)
            dlg.setOption(QFileDialog::DontConfirmOverwrite);
        if (!r.fileName.isEmpty())
            dlg.selectFile(r.fileName);
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return QString();
        return dlg.selectedFiles().first();
    }

    QString openFileName(const FileDialogRequest& r) override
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

    QString existingDirectory(const QString& title, const QString& initialDir) override
    {
        return QFileDialog::getExistingDirectory(QApplication::activeWindow(), title, initialDir);
    }
};

WidgetDialogService& widgetService()
{
    static WidgetDialogService service;
    return service;
}

DialogService* g_installed = nullptr;

} // namespace

DialogService& dialogs()
{
    return g_installed ? *g_installed : widgetService();
}

void setDialogService(DialogService* service)
{
    g_installed = service;
}

int TrayMessageDlg(const QString& text, MsgKind kind, MsgButtons buttons)
{
    if (ctx().TrayRunning) {
        LogAppEvent(0, QStringLiteral("There was a message while trayrunning: ") + text);
        return mrTrayRun;
    }
    return dialogs().messageDlg(text, kind, buttons);
}

QString qtFileFilter(const QString& windowsFilter)
{
    const QStringList parts = windowsFilter.split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i];
        const QString patterns = QString(parts[i + 1]).replace(';', ' ');
        if (!name.contains('('))
            name += " (" + patterns + ")";
        out << name;
    }
    if (out.isEmpty())
        return windowsFilter;
    return out.join(";;");
}

} // namespace svl
