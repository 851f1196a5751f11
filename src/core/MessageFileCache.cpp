/*
 * Turns the path of a message file into a loaded module, with a map in memory in front of a folder
 * of copied files. CachedMessageModule asks the map, then the caller's record of failures, and
 * only then LoadMessageModule, which fetches a remote file into the folder if no copy is there.
 * The map is shared by all threads under its mutex, while a failure record has no lock and belongs
 * to one reader.
 */
#include "MessageFileCache.h"

#include "AppContext.h"
#include "Platform.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QUuid>
#include <mutex>

namespace svl {

namespace pf = svl::platform;

QString MessageCacheFolder()
{
    return ctx().ProgramFolder + QStringLiteral("DLL_Cache");
}

QString MessageCacheEntryName(const QString& remotePath)
{
    // With no separator both searches give -1, so the cut falls at 0 and the whole text is the
    // name.
    const qsizetype cut = std::max(remotePath.lastIndexOf(u'\\'), remotePath.lastIndexOf(u'/'));
    const QString name = remotePath.mid(cut + 1);
    if (name.isEmpty() || name == u"." || name == u"..")
        return {};
    for (const QChar c : name) {
        if (c.unicode() < 32 || c == u':')
            return {};
    }
    return name;
}

bool ConnectAdminShare(const QString& server, const QString& driveLetter, const QString& user,
                       const QString& password)
{
    pf::Credentials creds;
    if (!user.isEmpty())
        creds = pf::Credentials{user, password};
    return pf::shares().addConnection(QStringLiteral("\\\\%1\\%2$").arg(server, driveLetter), creds, false) ==
           0;
}

namespace {

// Copies a remote file into the cache under a temporary name and renames it into place, so a
// reader never sees half a file and two threads that copy the same file at once do not clash.
void copyIntoCache(const QString& remotePath, const QString& entryPath, const QString& folder)
{
    // The temporary file lies in the cache folder itself, so the rename stays within one
    // directory.
    const QString temp = folder + QStringLiteral("/.copy-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".tmp");
    if (!pf::windowsFiles().copyFile(remotePath, temp, false)) {
        QFile::remove(temp);
        return;
    }
    // QFile::rename does not overwrite, so the first finished copy stays and a later one is
    // discarded.
    if (!QFile::rename(temp, entryPath))
        QFile::remove(temp); // another thread placed the same file first
}

} // namespace

pf::MessageModule LoadMessageModule(const QString& path, const QString& user, const QString& password)
{
    if (path.size() < 2)
        return nullptr;
    const QString folder = MessageCacheFolder();
    QDir().mkpath(folder); // tolerates a folder another thread has just made

    if (!path.startsWith(QLatin1String("\\\\")))
        return pf::messageFiles().load(path);

    const QString name = MessageCacheEntryName(path);
    if (name.isEmpty())
        return nullptr;
    const QString entry = folder + u'/' + name;
    if (!QFile::exists(entry)) {
        QString share;
        // For \\SRV\C$\x.dll the marker is 7: the drive is the character at 6, and the server is
        // the 3 characters from 2.
        const qsizetype marker = path.indexOf(QLatin1String("$\\"));
        // "\\server\X$\..." : the drive letter stands right before the '$', after a backslash.
        if (marker >= 4 && path.at(marker - 2) == u'\\') {
            const QString drive = path.mid(marker - 1, 1);
            const QString server = path.mid(2, marker - 4);
            if (!server.isEmpty() && ConnectAdminShare(server, drive, user, password))
                share = QStringLiteral("\\\\%1\\%2$").arg(server, drive);
        }
        // Tried even when no share was connected here; the existence check below decides whether
        // it worked, and also accepts a copy placed by another thread.
        copyIntoCache(path, entry, folder);
        if (!share.isEmpty())
            pf::shares().cancelConnection(share, true);
    }
    if (!QFile::exists(entry))
        return nullptr;
    return pf::messageFiles().load(entry);
}

namespace {

struct ModuleCache {
    std::mutex mutex;
    QHash<QString, pf::MessageModule> modules;
};

ModuleCache& moduleCache()
{
    static ModuleCache cache;
    return cache;
}

// A file that did not load (a server that was unreachable a moment ago) is tried again after this.
constexpr qint64 kRetryFailedMs = 60 * 1000;

} // namespace

QString MessageModuleFailures::key(const QString& path, const QString& user)
{
    // The line break keeps path and account apart, so that "ab" with "c" and "a" with "bc" give
    // different keys.
    return path.toLower() + u'\n' + user.toLower();
}

bool MessageModuleFailures::failedRecently(const QString& path, const QString& user) const
{
    const auto it = m_failedAt.constFind(key(path, user));
    return it != m_failedAt.constEnd() && it->isValid() && it->elapsed() < kRetryFailedMs;
}

void MessageModuleFailures::remember(const QString& path, const QString& user)
{
    // Failing again restarts the minute for this path and account.
    m_failedAt[key(path, user)].start();
}

pf::MessageModule CachedMessageModule(const QString& path, const QString& user, const QString& password,
                                      MessageModuleFailures* failures)
{
    const QString key = path.toLower();
    ModuleCache& cache = moduleCache();
    {
        // The lock ends with this block, so a slow load from a server does not hold up threads
        // that want other modules.
        std::lock_guard lock(cache.mutex);
        const auto it = cache.modules.constFind(key);
        if (it != cache.modules.constEnd())
            return *it;
    }
    if (failures && failures->failedRecently(path, user))
        return nullptr;
    pf::MessageModule module = LoadMessageModule(path, user, password);
    if (!module) {
        if (failures)
            failures->remember(path, user);
        return nullptr;
    }
    std::lock_guard lock(cache.mutex);
    // Two threads that both missed the map may each load the file; the later insert replaces the
    // earlier entry.
    cache.modules.insert(key, module);
    return module;
}

void ClearMessageModuleCache()
{
    // Only the map is emptied; copies in the cache folder stay and serve the next load.
    std::lock_guard lock(moduleCache().mutex);
    moduleCache().modules.clear();
}

} // namespace svl
