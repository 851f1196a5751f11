#include "DebugJournal.h"

#include "AppContext.h"
#include "WholeFile.h"

#include <QFileInfo>
#include <QStringList>
#include <QSysInfo>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "svlVersion.h"

namespace svl {

DebugJournal& debugJournal()
{
    static DebugJournal journal;
    return journal;
}

QString DebugJournal::AppLogJournalKind(int level)
{
    switch (level) {
    case 0: return QStringLiteral("Warning");
    case 1: return QStringLiteral("Error  ");
    case 2: return QStringLiteral("Info   ");
    case 3: return QStringLiteral("Data   ");
    default: return QStringLiteral("Info   ");
    }
}

QString DebugJournal::foldLineBreaks(const QString& text)
{
    QString s = text;
    s.replace(QStringLiteral("\n\r"), QStringLiteral(" "));
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    s.replace(QChar('\n'), QChar(' '));
    s.replace(QChar('\r'), QChar(' '));
    return s;
}

QString DebugJournal::formatLine(const QDateTime& time, const QString& kind, const QString& text)
{
    return QStringLiteral("[%1][%2] %3\r\n")
        .arg(time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), kind, foldLineBreaks(text));
}

bool DebugJournal::open(const QString& fileName, const QString& executablePath,
                        const QString& version, const QString& account)
{
    if (m_file.isOpen())
        m_file.close();
    // Others may read the journal but not write it: an exclusive lock keeps a second run that
    // opens the same file from writing into it, and the file is the owner's alone (also when an
    // earlier run or another program left it readable to others). A symbolic link in its place
    // is not followed.
    const int fd = ::open(QFile::encodeName(fileName).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // Held by another run: this one writes nothing. A file system without such locks (some
    // network shares) is written without one.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return false;
    }
    if (st.st_uid == ::geteuid())
        ::fchmod(fd, 0600);
    if (!m_file.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                     QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    // The empty line goes on with the run's first line, as one record.
    m_lineBreakDue = st.st_size > 0;
    writeLine(QStringLiteral("Start  "),
              QStringLiteral("Process \"%1\" version \"%2\" running on \"%3\"")
                  .arg(executablePath, version, account));
    return true;
}

void DebugJournal::writeLine(const QString& kind, const QString& text)
{
    if (!m_file.isOpen())
        return;
    // Each line goes on whole or not at all (a full disk takes it back), so the journal never ends
    // in half a line; a line the disk refused is lost, as the journal says nothing of itself.
    const QByteArray line = formatLine(ctx().now(), kind, text).toUtf8();
    if (platform::AppendWhole(int(m_file.handle()), m_lineBreakDue ? "\r\n" + line : line))
        m_lineBreakDue = false;
}

void DebugJournal::close(int exitCode)
{
    if (!m_file.isOpen())
        return;
    writeLine(QStringLiteral("System "),
              QStringLiteral("Process terminated with exit code %1").arg(exitCode));
    m_file.close();
}

QString processAccountText()
{
    QString user;
    if (const passwd* pw = getpwuid(geteuid()))
        user = QString::fromLocal8Bit(pw->pw_name);
    if (user.isEmpty())
        user = qEnvironmentVariable("USER");
    QString domain = QSysInfo::machineHostName().section('.', 0, 0).toUpper();
    return domain + '\\' + user;
}

bool HasDebugSwitch(const QStringList& arguments)
{
    for (const QString& a : arguments)
        if (a.toLower() == QLatin1String("/debug"))
            return true;
    return false;
}

bool initDebugMode(const QStringList& arguments)
{
    const bool debug = HasDebugSwitch(arguments);
    ctx().DebugMode = debug;
    if (debug)
        debugJournal().open(ctx().debugJournalFileName(), ctx().ExecutablePath,
                            QStringLiteral(SVL_VERSION_TEXT), processAccountText());
    return debug;
}

} // namespace svl
