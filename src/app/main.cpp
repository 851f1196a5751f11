// The program's entry: single instance per kind of run, splash, the long-lived windows in their
// fixed order, then the event loop.

#include "AppContext.h"
#include "DebugJournal.h"
#include "EventInfo.h"
#include "FilterDlg.h"
#include "Main.h"
#include "MainRoutine.h"
#include "RetrievingDlg.h"
#include "SplashForm.h"
#include "ServerTreePanel.h"
#include "SrvQuery.h"
#include "WidgetDialogService.h"

#include <QApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <memory>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString executablePath(const char* argv0)
{
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    if (self.exists())
        return self.canonicalFilePath();
    return QFileInfo(QString::fromLocal8Bit(argv0)).absoluteFilePath();
}

// SIGTERM and SIGINT close the main window as a user would, so the shutdown saves what it must.
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// Installed first thing, so that a signal during start-up is kept (as a byte in the pipe) instead
// of ending the process with the default action before anything is saved.
void catchSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

// A report written into a pipe whose reader has gone ("/csvreport /dev/stdout | head") must fail
// as any other write that does not reach its file does: the write returns EPIPE, the run logs the
// failure and exits with its failure code, instead of the process being ended by the signal.
// Programs the process starts get the default action back (QProcess restores it in the child).
void ignoreBrokenPipes()
{
    struct sigaction sa = {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
}

// Once the main window exists: a signal caught before or after closes it from the event loop.
void closeOnSignals(svl::TMainForm* mainForm)
{
    if (g_signalPipe[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, mainForm);
    QObject::connect(notifier, &QSocketNotifier::activated, mainForm, [mainForm] {
        char c;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &c, 1);
        mainForm->close();
        QApplication::quit();
    });
}

} // namespace

int main(int argc, char** argv)
{
    catchSignals();
    ignoreBrokenPipes();
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    svl::ctx().initFromExecutable(executablePath(argv[0]));

    // A second run of the same kind ends at once, without a window: it opens no journal and writes
    // no file. An unattended run did not do what it was started for, and whoever started it learns
    // that from its exit code and one line.
    svl::InstanceLock instance;
    if (instance.acquire(svl::InstanceMutexName(args)) == svl::InstanceLock::AlreadyRunning) {
        if (!svl::IsTrayRun(args))
            return 0;
        std::fputs("sarnivel: another instance is running; this run did nothing.\n", stderr);
        return 1;
    }
    svl::initDebugMode(args);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sarnivel"));
    svl::installWidgetDialogs();

    std::unique_ptr<svl::TfrmSplashFormOld> splash;
    if (svl::ShowsSplash(args)) {
        splash = std::make_unique<svl::TfrmSplashFormOld>(args);
        splash->show();
        QApplication::processEvents();
    }

    int rc = 0;
    {
        svl::TMainForm mainForm(args);
        svl::TfrmFilter frmFilter(&mainForm);
        svl::TfrmRetrievingDlg frmRetrievingDlg(&mainForm);
        mainForm.attachRetrievingDialog(&frmRetrievingDlg);
        svl::TfrmSrvQuery frmSrvQuery(&mainForm);
        frmSrvQuery.setModel(mainForm.serverTreePanel()->queryModel());
        svl::TfrmEventInfo frmEventInfo(&mainForm);
        closeOnSignals(&mainForm);
        mainForm.MainReady = true;
        splash.reset();
        if (mainForm.TerminateRequested()) {
            mainForm.close();
            svl::debugJournal().close(0);
            return 0;
        }
        mainForm.postAfterShow();
        if (!svl::ctx().TrayRunning)
            mainForm.showMaximized();
        // Closing the main window (the user, or the end of an unattended run) ends the loop.
        rc = svl::RunMainWindowLoop(mainForm);
    }
    svl::debugJournal().close(rc);
    return rc;
}
