#include "MainRoutine.h"

#include "svlText.h"

#include <QCryptographicHash>
#include <QDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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

InstanceLock::~InstanceLock()
{
    release();
}

QString InstanceLock::lockFolder()
{
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QDir(dir).exists())
        dir = QDir::tempPath();
    return dir;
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
    const QString path = lockFolder() + '/' + lockFileName(mutexName);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Unprotected;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? AlreadyRunning : Unprotected;
    }
    m_fd = fd;
    return Acquired;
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
