#pragma once
// The one way the program asks the user anything: message boxes, questions and file dialogs.
// Only the interface lives here, in the widget-free logic: the running program installs the
// widget implementation at start (WidgetDialogService, core UI library), tests install a scripted
// one. With none installed (a command-line tool, a logic test) every question is answered as a
// dialog closed without a choice (mrNone, empty file name), so nothing ever blocks. Main thread
// only: a call from another thread is a fault, answered the same way and logged.

#include <QSize>
#include <QString>
#include <QStringList>

class QObject;

namespace svl {

// Results and buttons as the Windows message box numbers them.
enum ModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10,
    mrTrayRun = -1, // TrayMessageDlg in a tray run: nobody answered
};

enum class MsgKind { Warning, Error, Information, Confirmation, Custom };

enum MsgButton : unsigned {
    mbOk = 1u << 0,
    mbCancel = 1u << 1,
    mbAbort = 1u << 2,
    mbRetry = 1u << 3,
    mbIgnore = 1u << 4,
    mbYes = 1u << 5,
    mbNo = 1u << 6,
    mbAll = 1u << 7,
    mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9,
};
using MsgButtons = unsigned;

struct FileDialogRequest {
    QString title;
    QString filter;          // "CSV (Comma delimited) files (*.csv)|*.csv" (pairs split by '|')
    QString defaultExtension;
    QString initialDir;
    QString fileName;
    bool confirmOverwrite = true;
};

class DialogService {
public:
    virtual ~DialogService() = default;
    // Shows a modal message and returns the button pressed (ModalResult).
    virtual int messageDlg(const QString& text, MsgKind kind, MsgButtons buttons,
                           const QString& caption = QString()) = 0;
    // Returns the chosen file, or an empty text on Cancel.
    virtual QString saveFileName(const FileDialogRequest& request) = 0;
    virtual QString openFileName(const FileDialogRequest& request) = 0;
    virtual QString existingDirectory(const QString& title, const QString& initialDir) = 0;

    // A warning the user may turn off: the text, a "Never show this message again" box and OK,
    // in a window of the given client size. Returns whether the box was ticked when it closed.
    // Without an implementation of its own, a service shows a plain warning (box unticked).
    virtual bool warningWithOptOut(const QString& text, const QString& caption, QSize clientSize)
    {
        Q_UNUSED(clientSize);
        messageDlg(text, MsgKind::Warning, mbOk, caption);
        return false;
    }

    // Shows one of the program's own dialogs (a QDialog made by the caller, which keeps it)
    // modally and returns its result: 1 accepted, 0 closed otherwise. Without an implementation
    // of its own, a service does not show it and answers 0, so nothing blocks.
    virtual int execDialog(QObject* dialog)
    {
        Q_UNUSED(dialog);
        return 0;
    }
};

// The installed service, or the one that answers nothing when none is installed or the caller is
// not on the main thread.
DialogService& dialogs();
// Installs a service; nullptr removes it. The caller keeps ownership.
void setDialogService(DialogService* service);
bool hasDialogService();

// A message box that, in a tray run, logs "There was a message while trayrunning: " + text as a
// warning instead and returns mrTrayRun.
int TrayMessageDlg(const QString& text, MsgKind kind, MsgButtons buttons);

// Translates a Windows-style filter ("Name (*.x)|*.x|...") to Qt's form ("Name (*.x);;...").
QString qtFileFilter(const QString& windowsFilter);

} // namespace svl
