/*
 * Gathers a report's text and carries it to one of three destinations: bytes in memory, a device
 * or pipe written straight, or a temporary file that replaces the target at commit. open() picks
 * between the two kinds of file and has to come before the writes. flush() only records a failed
 * write, and commit() reports it. An output destroyed without a commit cancels its temporary file.
 */
#include "ReportOutput.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace svl {

bool CreateOwnerOnlyFile(const QString& fileName)
{
    // O_EXCL makes the check and the creation one step, so a name that exists, even as a symbolic
    // link, fails instead of being opened.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

ReportOutput::ReportOutput(const QString& fileName) : m_fileName(fileName) {}

ReportOutput::ReportOutput(QByteArray* memory) : m_memory(memory) {}

ReportOutput::~ReportOutput()
{
    if (m_file)
        m_file->cancel();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ReportOutput::open(QString* error)
{
    m_text.reserve(kBlock + 4096);
    if (m_memory)
        return true;
    const QFileInfo target(m_fileName);
    if (target.exists() && !target.isFile() && !target.isDir()) {
        // A device or a pipe: there is no file to replace, and the save file would take every
        // write as done whether it reached the device or not.
        m_fd = ::open(QFile::encodeName(m_fileName).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (m_fd < 0) {
            if (error)
                *error = platform::CannotCreateFileText(m_fileName, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        return true;
    }
    m_file = std::make_unique<platform::WholeFileWriter>(m_fileName);
    QString why;
    if (!m_file->open(&why)) {
        if (error)
            *error = platform::CannotCreateFileText(m_fileName, why);
        m_file.reset();
        return false;
    }
    return true;
}

void ReportOutput::flush()
{
    if (m_text.isEmpty())
        return;
    // Each block is converted on its own, so both halves of a surrogate pair must be in the buffer
    // by the time it is flushed.
    const QByteArray bytes = m_text.toUtf8();
    m_text.clear();
    if (m_memory) {
        m_memory->append(bytes);
        return;
    }
    // After the first failure later blocks are dropped, which keeps m_writeError at the original
    // reason.
    if (m_failed)
        return;
    if (m_fd >= 0) {
        if (!platform::WriteAll(m_fd, bytes, &m_writeError))
            m_failed = true;
        return;
    }
    if (m_file && !m_file->write(bytes)) {
        m_failed = true;
        m_writeError = m_file->errorString();
    }
}

bool ReportOutput::commit(QString* error)
{
    flush();
    if (m_memory)
        return true;
    if (m_fd >= 0) {
        const int fd = m_fd;
        // Cleared before the close so that the destructor does not close the descriptor a second
        // time.
        m_fd = -1;
        if (::close(fd) != 0 && !m_failed) {
            m_failed = true;
            m_writeError = QString::fromLocal8Bit(std::strerror(errno));
        }
        if (m_failed) {
            if (error)
                *error = QStringLiteral("Cannot write file \"%1\". %2").arg(m_fileName, m_writeError);
            return false;
        }
        return true;
    }
    QString why = m_writeError;
    // After a failed write the file's commit is not tried, so the incomplete text replaces nothing
    // and why keeps the write's reason.
    if (!m_file || m_failed || !m_file->commit(&why)) {
        if (error)
            *error = platform::CannotCreateFileText(m_fileName, why);
        if (m_file)
            m_file->cancel();
        m_file.reset();
        return false;
    }
    m_file.reset();
    return true;
}

} // namespace svl
