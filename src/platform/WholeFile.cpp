#include "WholeFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace svl::platform {

namespace {

QString systemReason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

std::atomic<qint64> commitSyncNanoseconds{0};

} // namespace

qint64 CommitSyncNanoseconds()
{
    return commitSyncNanoseconds.load();
}

WholeFileWriter::WholeFileWriter(const QString& fileName) : m_fileName(fileName) {}

WholeFileWriter::~WholeFileWriter()
{
    cancel();
}

bool WholeFileWriter::open(QString* error)
{
    m_error.clear();
    m_file = std::make_unique<QSaveFile>(m_fileName);
    // Unbuffered: a buffered save file keeps small writes until the commit, whose flush may fail
    // unseen and still put the empty or cut file in the target's place.
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        fail(m_file->errorString());
        m_file.reset();
        if (error)
            *error = m_error;
        return false;
    }
    return true;
}

bool WholeFileWriter::isOpen() const
{
    return m_file && m_file->isOpen();
}

bool WholeFileWriter::setPermissions(QFileDevice::Permissions permissions)
{
    if (!isOpen() || failed())
        return false;
    if (!m_file->setPermissions(permissions)) {
        fail(m_file->errorString());
        return false;
    }
    return true;
}

void WholeFileWriter::fail(const QString& reason)
{
    if (m_error.isEmpty())
        m_error = reason.isEmpty() ? systemReason(EIO) : reason;
}

bool WholeFileWriter::write(const char* data, qint64 size)
{
    if (!isOpen()) {
        fail(QStringLiteral("The file is not open."));
        return false;
    }
    if (failed())
        return false;
    // A short count says nothing about why; the next write of the rest fails with the reason.
    while (size > 0) {
        const qint64 n = m_file->write(data, size);
        if (n <= 0) {
            fail(m_file->errorString());
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool WholeFileWriter::commit(QString* error)
{
    if (!isOpen() && !failed())
        fail(QStringLiteral("The file is not open."));
    if (!failed()) {
        // The bytes are on the disk before the new file takes the target's place: a disk that
        // allocates late (a network or quota file system) refuses them here, not after the rename.
        // Its price (about a tenth of a large CSV report's time) is printed by bench_reports;
        // starting each block's writeback as it is written (sync_file_range) shortens this wait
        // but not the report, so it is not done.
        const int fd = int(m_file->handle());
        QElapsedTimer waited;
        waited.start();
        const int synced = fd >= 0 ? ::fdatasync(fd) : 0;
        const int reason = errno;
        commitSyncNanoseconds += waited.nsecsElapsed();
        if (synced != 0 && reason != EINVAL && reason != EROFS && reason != ENOTSUP)
            fail(systemReason(reason));
    }
    if (!failed() && m_file->error() != QFileDevice::NoError)
        fail(m_file->errorString());
    if (!failed() && !m_file->commit())
        fail(m_file->errorString());
    if (failed()) {
        cancel();
        if (error)
            *error = m_error;
        return false;
    }
    m_file.reset();
    return true;
}

void WholeFileWriter::cancel()
{
    if (!m_file)
        return;
    if (m_file->isOpen())
        m_file->cancelWriting();
    m_file.reset(); // the save file removes what it wrote
}

QString CannotCreateFileText(const QString& file, const QString& reason)
{
    return QStringLiteral("Cannot create file \"%1\". %2").arg(file, reason);
}

bool WriteWholeFile(const QString& file, const QByteArray& bytes, QFileDevice::Permissions permissions,
                    QString* error)
{
    WholeFileWriter out(file);
    if (!out.open(error))
        return false;
    if (permissions)
        out.setPermissions(permissions);
    out.write(bytes);
    return out.commit(error);
}

bool WriteAll(int fd, const QByteArray& bytes, QString* error)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (error)
                *error = systemReason(n < 0 ? errno : EIO);
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

bool AppendWhole(int fd, const QByteArray& bytes, QString* error)
{
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        if (error)
            *error = systemReason(errno);
        return false;
    }
    if (WriteAll(fd, bytes, error))
        return true;
    // Take back what went on, so the file ends with its last whole record (when that fails too,
    // the reason given is the write's).
    [[maybe_unused]] const int cut = ::ftruncate(fd, st.st_size);
    return false;
}

bool AppendWholeToFile(const QString& file, const QByteArray& bytes, QString* error)
{
    const int fd = ::open(QFile::encodeName(file).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error)
            *error = systemReason(errno);
        return false;
    }
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    const bool ok = AppendWhole(fd, bytes, error);
    ::close(fd); // lets go of the lock
    return ok;
}

} // namespace svl::platform
