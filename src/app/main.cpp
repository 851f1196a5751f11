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
#include "SrvQuery.h"

#include <QApplication>
#include <QFileInfo>
#include <memory>

namespace {

QString executablePath(const char* argv0)
{
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    if (self.exists())
        return self.canonicalFilePath();
    return QFileInfo(QString::fromLocal8Bit(argv0)).absoluteFilePath();
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    svl::ctx().initFromExecutable(executablePath(argv[0]));
    svl::initDebugMode(args);

    // A second run of the same kind ends at once, silently.
    svl::InstanceLock instance;
    if (instance.acquire(svl::InstanceMutexName(args)) == svl::InstanceLock::AlreadyRunning) {
        svl::debugJournal().close(0);
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sarnivel"));
    svl::ctx().TrayRunning = svl::IsTrayRun(args);

    std::unique_ptr<svl::TfrmSplashFormOld> splash;
    if (svl::ShowsSplash(args)) {
        splash = std::make_unique<svl::TfrmSplashFormOld>();
        splash->show();
        QApplication::processEvents();
    }

    int rc = 0;
    {
        svl::TMainForm mainForm;
        svl::TfrmFilter frmFilter(&mainForm);
        svl::TfrmRetrievingDlg frmRetrievingDlg(&mainForm);
        svl::TfrmSrvQuery frmSrvQuery(&mainForm);
        svl::TfrmEventInfo frmEventInfo(&mainForm);
        mainForm.MainReady = true;
        splash.reset();
        mainForm.postAfterShow();
        if (!svl::ctx().TrayRunning)
            mainForm.show();
        rc = QApplication::exec();
    }
    svl::debugJournal().close(rc);
    return rc;
}
