#include "DialogService.h"

#include "AppContext.h"
#include "AppLogStore.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>

namespace svl {

namespace {

// What answers when no one can: a command-line tool, a logic test, or a call from a worker. It
// never blocks and answers like a dialog that was closed without a choice.
class NoAnswerDialogService : public DialogService {
public:
    int messageDlg(const QString&, MsgKind, MsgButtons, const QString&) override { return mrNone; }
    QString saveFileName(const FileDialogRequest&) override { return QString(); }
    QString openFileName(const FileDialogRequest&) override { return QString(); }
    QString existingDirectory(const QString&, const QString&) override { return QString(); }
};

NoAnswerDialogService& noAnswer()
{
    static NoAnswerDialogService service;
    return service;
}

std::atomic<DialogService*> g_installed{nullptr};

bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

} // namespace

DialogService& dialogs()
{
    if (!onMainThread()) {
        // A window may only be made on the main thread; a worker that asks gets no answer and
        // the fault is recorded where a developer will see it.
        Q_ASSERT_X(false, "svl::dialogs", "the dialog seam was called outside the main thread");
        LogAppEvent(LevelError, QStringLiteral("A dialog was asked for outside the main thread; it was "
                                               "answered as closed without a choice."));
        return noAnswer();
    }
    DialogService* installed = g_installed.load();
    return installed ? *installed : noAnswer();
}

void setDialogService(DialogService* service)
{
    g_installed.store(service);
}

bool hasDialogService()
{
    return g_installed.load() != nullptr;
}

int TrayMessageDlg(const QString& text, MsgKind kind, MsgButtons buttons)
{
    if (ctx().TrayRunning) {
        LogAppEvent(LevelWarning, QStringLiteral("There was a message while trayrunning: ") + text);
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
