#pragma once
// Shell execution: web links and files opened in the user's programs, and outside tools.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace svl::platform {

// What a program that started says when it ends badly, later: the reason names the program, its
// exit code (or that it crashed) and the last line of its error output. Called on the thread that
// started it, from that thread's event loop.
using ProgramFailed = std::function<void(const QString& reason)>;

class ShellService {
public:
    virtual ~ShellService() = default;
    // A web address or a local file or folder, opened with its associated program or the file
    // manager. False when no program could be started to open it; a program that started but
    // could not open it (the desktop has no application for the file) is told to failed.
    virtual bool openUrl(const QUrl& url, const ProgramFailed& failed) = 0;
    virtual bool openPath(const QString& localPath, const ProgramFailed& failed) = 0;
    // An outside Windows program ("eventvwr.exe", "mstsc.exe") with its parameters; false with
    // lastError() 2 where it does not exist.
    virtual bool execute(const QString& program, const QStringList& parameters) = 0;
};

} // namespace svl::platform
