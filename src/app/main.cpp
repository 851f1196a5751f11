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

#include "AppLog.h"
#include "ProcessSignals.h"

#include <QApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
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

// SIGTERM and SIGINT end the run with exit code 1, wherever it is. The handler only notes the
// signal and writes a byte into a socket pair; the main thread reads the other end by a notifier,
// so the signal is taken up by whatever event loop runs then, a box's included.
int g_signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t g_signal = 0; // the first signal caught

void onSignal(int signal)
{
    if (g_signal == 0)
        g_signal = signal;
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

// How a caught signal ends the run. Where the run only waits for its event loop (the main window
// is up, nothing else waits), the window closes as a user would close it and the shutdown saves
// what it must. Where something waits in an event loop of its own (a box, a dialog, a menu, at
// start-up or later), closing the window under it would pull its database and lists away from
// the code that waits: the run ends at once instead, after saving its application log and letting
// go of its single-instance lock. A signal met during start-up outside any box waits for the
// windows to exist and then closes them; one that comes during the shutdown, once it is over.
// Either way the run logs that the signal ended it and exits with code 1.
class SignalEnd {
public:
    explicit SignalEnd(svl::InstanceLock& instance) : m_instance(instance)
    {
        if (g_signalPipe[0] < 0)
            return;
        m_notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
            char c;
            [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &c, 1);
            caught();
        });
    }

    // The windows exist (or are about to go): a signal is now met by closing the main window.
    void attach(svl::TMainForm* form) { m_form = form; }
    // The program's own event loop runs from here on; any deeper one waits for something. A
    // signal whose byte was read before (at start-up, outside any box) is met once it runs.
    void enterMainLoop()
    {
        m_mainLoop = true;
        if (signalled())
            QTimer::singleShot(0, [this] { caught(); });
    }
    void detach()
    {
        m_form = nullptr;
        m_mainLoop = false;
    }

    bool signalled() const { return g_signal != 0; }

    // The exit code of a run that got this far: 1 once a signal came, whenever it came; the
    // application log is saved again when the signal's line came after the shutdown saved it.
    int exitCode(int rc)
    {
        if (!signalled())
            return rc;
        if (logSignal())
            svl::appLog().saveAtShutdown(svl::ctx().appLogFileName());
        return 1;
    }

    // Logs the line (once); true when it was logged now.
    bool logSignal()
    {
        if (m_logged || !signalled())
            return false;
        m_logged = true;
        svl::LogAppEvent(svl::LevelWarning,
                         QStringLiteral("Sarnivel was ended by the signal %1.")
                             .arg(QLatin1String(g_signal == SIGINT ? "SIGINT" : "SIGTERM")));
        return true;
    }

private:
    void caught()
    {
        if (!signalled() || m_handled)
            return;
        const int waiting = QThread::currentThread()->loopLevel() - (m_mainLoop ? 1 : 0);
        if (waiting > 0)
            endNow();
        if (!m_form || !m_mainLoop)
            return; // start-up: the main routine closes the windows once they exist
        m_handled = true;
        logSignal();
        if (!m_form->closedDown())
            m_form->close();
    }

    [[noreturn]] void endNow()
    {
        logSignal();
        svl::appLog().saveAtShutdown(svl::ctx().appLogFileName());
        m_instance.release();
        svl::debugJournal().close(1);
        std::fflush(stdout);
        std::fflush(stderr);
        // Nothing below the box may run on: no destructor, no handler of the windows under it.
        ::_exit(1);
    }

    svl::InstanceLock& m_instance;
    std::unique_ptr<QSocketNotifier> m_notifier;
    svl::TMainForm* m_form = nullptr;
    bool m_mainLoop = false;
    bool m_handled = false;
    bool m_logged = false;
};

} // namespace

int main(int argc, char** argv)
{
    catchSignals();
    // A report written into a pipe whose reader has gone ("/csvreport /dev/stdout | head") must
    // fail as any other write that does not reach its file does: the write returns EPIPE, the run
    // logs the failure and exits with its failure code, instead of the process being ended by the
    // signal. A write past the process's file size limit (ulimit -f) likewise fails, with EFBIG as
    // on a full disk, and the file it was for stays as it was, instead of the process ending with
    // a temporary file left beside it. Programs the process starts get the default actions back:
    // each is started through platform::setDefaultSignalsInChild, which restores them in the child
    // before it runs.
    svl::platform::ignoreWriteSignals();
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
        svl::SayOnStandardError(QStringLiteral("another instance is running; this run did nothing."));
        return 1;
    }
    svl::initDebugMode(args);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sarnivel"));
    svl::installWidgetDialogs();
    SignalEnd signalEnd(instance);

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
        signalEnd.attach(&mainForm);
        mainForm.MainReady = true;
        splash.reset();
        // A start-up the user ended (the SQL Server dialog cancelled), or one a signal came
        // during: the windows close, and the shutdown saves the log.
        if (mainForm.TerminateRequested() || signalEnd.signalled()) {
            signalEnd.logSignal();
            mainForm.close();
            signalEnd.detach();
        } else {
            mainForm.postAfterShow();
            if (!svl::ctx().TrayRunning)
                mainForm.showMaximized();
            // Closing the main window (the user, the end of an unattended run, a signal) ends
            // the loop.
            signalEnd.enterMainLoop();
            rc = svl::RunMainWindowLoop(mainForm);
            signalEnd.detach();
        }
    }
    rc = signalEnd.exitCode(rc);
    svl::debugJournal().close(rc);
    return rc;
}
