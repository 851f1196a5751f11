#pragma once
// Decisions the program's entry makes from its command line, and the single-instance lock.

#include <QString>
#include <QStringList>

namespace svl {

// "SVL_v2.0_Muttex_Schedule" + the trimmed second argument when the first is exactly
// "/scheduledtask", otherwise "Sarnivel_v2.0_Mutex". Arguments exclude the program itself.
QString InstanceMutexName(const QStringList& args);

// The splash shows with no argument, or with "-rerun" alone.
bool ShowsSplash(const QStringList& args);
// Any first argument except "-rerun" and "/debug" (compared exactly) makes a tray run.
bool IsTrayRun(const QStringList& args);

// The network description (SARNIVEL_NETWORK, or the demo) is loaded here if nothing has loaded it
// yet. When it was refused, the run goes on with an empty network and says so: the reason is
// logged as an error, and shown in a box (the reason escaped as on standard error and isolated),
// or in a tray run, where nobody answers boxes, written to standard error ("sarnivel: " and the
// text, escaped as the tools print it). Returns the text as logged; empty when the description
// was read.
QString ReportNetworkLoadError(bool trayRun);

// The named mutex of Windows, as an exclusive lock on a file named after it. Held until release
// or the end of the process; the kernel drops it when the process ends or crashes.
class InstanceLock {
public:
    enum Result { Acquired, AlreadyRunning, Unprotected };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    Result acquire(const QString& mutexName);
    void release();

    // The folders the lock file may lie in, first choice first; each is this user's and nobody
    // else may write it, so no other account can take the lock first (the named mutex of Windows
    // is per session): XDG_RUNTIME_DIR, else "sarnivel-<uid>" in the temporary folder (made
    // owner-only), else a folder in the user's cache folder. A folder that another account owns
    // or may write is left out.
    static QStringList lockFolders();
    // A file name that any mutex name maps to one-to-one, safe inside each of lockFolders().
    static QString lockFileName(const QString& mutexName);

private:
    int m_fd = -1;
};

} // namespace svl
