#pragma once
// Loading of message files (the message tables that event sources register). A file that lies on
// another computer is reached through that computer's administrative drive share and copied once
// into the folder "DLL_Cache" beside the program; later loads of the same file name, from any
// server, use that copy. Loaded tables are kept for the run, so formatting many records of one
// source parses its files once.

#include "MessageFiles.h"

#include <QElapsedTimer>
#include <QHash>
#include <QString>

namespace svl {

// The cache folder: the program's folder followed by "DLL_Cache" (no trailing slash).
QString MessageCacheFolder();

// The name a remote message file takes in the cache folder: the last part of the path after
// either separator. Empty (refused) when that part is empty, "." or "..", or holds a control
// character, so that no remote text can name a file outside the cache folder.
QString MessageCacheEntryName(const QString& remotePath);

// Connects "\\server\drive$" with the credentials (the current ones when user is empty).
bool ConnectAdminShare(const QString& server, const QString& driveLetter, const QString& user,
                       const QString& password);

// Loads a message file: a local path directly, a UNC path through its copy in the cache folder
// (copied first when missing). nullptr when it cannot be loaded.
platform::MessageModule LoadMessageModule(const QString& path, const QString& user, const QString& password);

// The message files that would not load in one job (one reader). A failure is remembered for the
// path (which names the server of a remote file) and the account that met it, for at most a
// minute, and goes with the job: another job, or another account, tries the file again.
class MessageModuleFailures {
public:
    bool failedRecently(const QString& path, const QString& user) const;
    void remember(const QString& path, const QString& user);
    void clear() { m_failedAt.clear(); }

private:
    static QString key(const QString& path, const QString& user);
    QHash<QString, QElapsedTimer> m_failedAt;
};

// The same, but a file loaded once is kept for the run and handed out again. A file that could
// not be loaded is not tried again by the same job for a short while (when failures is given);
// nothing else remembers the failure.
platform::MessageModule CachedMessageModule(const QString& path, const QString& user,
                                            const QString& password,
                                            MessageModuleFailures* failures = nullptr);
// Forgets every kept module (tests, and a change of the cache folder).
void ClearMessageModuleCache();

} // namespace svl
