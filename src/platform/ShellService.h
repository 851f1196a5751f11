#pragma once
// Shell execution: web links and files opened in the user's programs, and outside tools.

#include <QString>
#include <QStringList>
#include <QUrl>

namespace svl::platform {

class ShellService {
public:
    virtual ~ShellService() = default;
    virtual bool openUrl(const QUrl& url) = 0;
    // A local file or folder, opened with its associated program or the file manager.
    virtual bool openPath(const QString& localPath) = 0;
    // An outside Windows program ("eventvwr.exe", "mstsc.exe") with its parameters; false with
    // lastError() 2 where it does not exist.
    virtual bool execute(const QString& program, const QStringList& parameters) = 0;
};

} // namespace svl::platform
