#include "MainRoutine.h"

#include "AppLogStore.h"
#include "DialogService.h"
#include "Platform.h"
#include "PrintableText.h"
#include "svlText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace svl {

QString InstanceMutexName(const QStringList& args)
{
    if (!args.isEmpty() && args.first() == QLatin1String("/scheduledtask"))
        return QStringLiteral("SVL_v2.0_Muttex_Schedule") + TrimText(args.value(1));
    return QStringLiteral("Sarnivel_v2.0_Mutex");
}

bool ShowsSplash(const QStringList& args)
{
    return args.isEmpty() || (args.size() == 1 && args.first() == QLatin1String("-rerun"));
}

bool IsTrayRun(const QStringList& args)
{
    return !args.isEmpty() && args.first() != QLatin1String("-rerun")
        && args.first() != QLatin1String("/debug");
}

QString ReportNetworkLoadError(bool trayRun)
{
    platform::services();
    const QString reason = platform::loadError();
    if (reason.isEmpty())
        return {};
    const auto textWith = [](const QString& why) {
        return QStringLiteral("The network description \"%1\" could not be loaded; Sarnivel runs on an "
                              "empty network. Reason: %2")
            .arg(QDir::toNativeSeparators(platform::loadErrorPath()), why);
    };
    const QString text = textWith(reason);
    LogAppEvent(LevelError, text);
    if (trayRun)
        SayOnStandardError(text);
    else {
        // The reason quotes the description's own texts (host and log names): in the box as on
        // standard error, its control characters are shown escaped (ESC as \x1B, U+202E as \u202E),
        // and it is isolated from the box's own words.
        dialogs().messageDlg(textWith(PrintableIsolatedText(reason)), MsgKind::Error, mbOk);
    }
    return text;
}

InstanceLock::~InstanceLock()
{
    release();
}

namespace {

// A folder of this user that no other account may write (a symbolic link does not count).
bool isPrivateFolder(const QString& path)
{
    struct stat st = {};
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The folder, made owner-only when missing; empty when it is not private.
QString privateFolder(const QString& path)
{
    ::mkdir(QFile::encodeName(path).constData(), 0700);
    return isPrivateFolder(path) ? path : QString();
}

} // namespace

namespace {

// The lock folders in order of choice, each made (owner-only) only when it is asked for; empty
// for one that is missing, cannot be made or is not private.
constexpr int kLockFolderChoices = 3;
QString lockFolderChoice(int index)
{
    switch (index) {
    case 0: {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        return isPrivateFolder(runtime) ? runtime : QString();
    }
    case 1:
        return privateFolder(QDir::tempPath() + QStringLiteral("/sarnivel-%1").arg(::geteuid()));
    default: {
        const QString home = QDir::homePath();
        if (home.isEmpty() || home == QDir::rootPath() || !isPrivateFolder(home))
            return {};
        const QString cache = privateFolder(home + QStringLiteral("/.cache"));
        return cache.isEmpty() ? QString() : privateFolder(cache + QStringLiteral("/sarnivel"));
    }
    }
}

} // namespace

QStringList InstanceLock::lockFolders()
{
    QStringList folders;
    for (int i = 0; i < kLockFolderChoices; ++i) {
        const QString folder = lockFolderChoice(i);
        if (!folder.isEmpty())
            folders << folder;
    }
    return folders;
}

QString InstanceLock::lockFileName(const QString& mutexName)
{
    // Letters, digits, '_' and '.' stay; every other byte of the UTF-8 form becomes "%XX", so
    // no argument can name a path, and different names never share a file.
    QString encoded;
    for (const char ch : mutexName.toUtf8()) {
        const auto u = static_cast<unsigned char>(ch);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_'
            || u == '.')
            encoded += QChar(u);
        else
            encoded += QStringLiteral("%%1").arg(u, 2, 16, QChar('0')).toUpper();
    }
    // Keep within the file-name limit; a hash still tells long names apart.
    if (encoded.size() > 180)
        encoded = encoded.left(100) + '-'
                + QString::fromLatin1(QCryptographicHash::hash(mutexName.toUtf8(),
                                                               QCryptographicHash::Sha256)
                                          .toHex());
    return QStringLiteral("sarnivel-") + encoded + QStringLiteral(".lock");
}

InstanceLock::Result InstanceLock::acquire(const QString& mutexName)
{
    release();
    // The first private folder whose lock file is this user's decides. A lock file that another
    // account owns is not ours: the next folder is tried.
    for (int i = 0; i < kLockFolderChoices; ++i) {
        const QString folder = lockFolderChoice(i);
        if (folder.isEmpty())
            continue;
        const QString path = folder + '/' + lockFileName(mutexName);
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            continue;
        struct stat st = {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            ::close(fd);
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            if (err == EWOULDBLOCK)
                return AlreadyRunning;
            continue;
        }
        m_fd = fd;
        return Acquired;
    }
    return Unprotected;
}

void InstanceLock::release()
{
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace svl
