/*
 * Does real IPv4 name lookups, echoes and TCP connects through the system's sockets, and starts
 * desktop programs. Failures are reported as Windows-style codes in the result structs.
 * RealIcmp::echo hands over to systemPingEcho when it may not open a socket. RealShell turns paths
 * into URLs and passes them to startWatchedProgram, which reports in two stages: its return value
 * says whether the program started, and the failed callback later says whether it ended badly.
 */
#include "RealNetwork.h"

#include "PlatformErrors.h"
#include "PrintableText.h"
#include "ProcessSignals.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>

#include <atomic>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

namespace svl::platform {

namespace {

// Any resolver failure without a case of its own is reported as host not found (11001).
quint32 mapGaiError(int rc)
{
    switch (rc) {
    case EAI_AGAIN:
        return WSATRY_AGAIN_CODE;
#ifdef EAI_NODATA
    case EAI_NODATA:
        return WSANO_DATA_CODE;
#endif
    default:
        return WSAHOST_NOT_FOUND_CODE;
    }
}

// Closes the descriptor on every way out of a function. Don't copy it: both copies would close the
// same number.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The Internet checksum: the one's complement of the sum of big-endian 16-bit words, returned in
// network order. For an echo request with identifier 0x1234 and sequence 1 the words 0800, 0000,
// 1234 and 0001 add up to 1A35, which gives E5CA.
quint16 checksum(const void* data, size_t len)
{
    const auto* p = static_cast<const quint8*>(data);
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < len; i += 2)
        sum += quint32(p[i] << 8 | p[i + 1]);
    if (len & 1)
        sum += quint32(p[len - 1] << 8);
    // Adds the carries above 16 bits back in until none is left.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return htons(quint16(~sum));
}

} // namespace

bool IsLoopbackName(const QString& name)
{
    QString n = name.trimmed();
    while (n.startsWith(QLatin1Char('\\')))
        n.remove(0, 1);
    if (n.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    if (n.startsWith(QLatin1Char('[')) && n.endsWith(QLatin1Char(']')))
        n = n.mid(1, n.size() - 2);
    QHostAddress address;
    return address.setAddress(n) && address.isLoopback();
}

HostLookup RealResolver::lookup(const QString& name)
{
    HostLookup result;
    const QByteArray host = name.trimmed().toUtf8();
    if (host.isEmpty()) {
        result.error = WSAHOST_NOT_FOUND_CODE;
        return result;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* res = nullptr;
    const int rc = ::getaddrinfo(host.constData(), nullptr, &hints, &res);
    if (rc != 0) {
        result.error = mapGaiError(rc);
        return result;
    }
    for (addrinfo* ai = res; ai; ai = ai->ai_next) {
        // The resolver puts the canonical name in the first entry only.
        if (ai->ai_canonname && result.officialName.isEmpty())
            result.officialName = QString::fromUtf8(ai->ai_canonname);
        char buf[INET_ADDRSTRLEN] = {};
        const auto* sin = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
        if (::inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf)) {
            const QString a = QString::fromLatin1(buf);
            // Keeps the resolver's order and drops repeats.
            if (!result.addresses.contains(a))
                result.addresses.append(a);
        }
    }
    ::freeaddrinfo(res);
    if (result.officialName.isEmpty())
        result.officialName = name.trimmed();
    if (result.addresses.isEmpty())
        result.error = WSANO_DATA_CODE;
    return result;
}

QString RealResolver::reverseLookup(const QString& address)
{
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    // Accepts a dotted IPv4 address only; a host name gives an empty result without a query.
    if (::inet_pton(AF_INET, address.trimmed().toLatin1().constData(), &sin.sin_addr) != 1)
        return {};
    char host[NI_MAXHOST] = {};
    // Without NI_NAMEREQD an address that has no name would come back as its own digits, looking
    // like a found name.
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&sin), sizeof sin, host, sizeof host, nullptr, 0,
                      NI_NAMEREQD) != 0)
        return {};
    return QString::fromUtf8(host);
}

EchoReply RealIcmp::echo(const QString& address, int timeoutMs)
{
    EchoReply reply;
    sockaddr_in dest{};
    dest.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.trimmed().toLatin1().constData(), &dest.sin_addr) != 1) {
        reply.status = 11018; // bad destination
        return reply;
    }
    Fd s;
    bool raw = false;
    // A datagram ICMP socket needs no root right where the system allows it; the raw socket is the
    // second choice, and its packets have to be filtered and parsed differently below.
    s.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (s.fd < 0) {
        s.fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        raw = true;
    }
    if (s.fd < 0) {
        // Neither socket is allowed to this account: the system's ping program holds the right.
        return systemPingEcho(address.trimmed(), timeoutMs);
    }
    // Shared by all threads, so echoes running at the same time carry different numbers. It wraps
    // from 65535 to 0.
    static std::atomic<quint16> sequence{1};
    const quint16 seq = sequence++;
    const quint16 ident = quint16(::getpid() & 0xFFFF);
    icmphdr req{};
    req.type = ICMP_ECHO;
    req.code = 0;
    req.un.echo.id = htons(ident);
    req.un.echo.sequence = htons(seq);
    // Has to come last: it covers the other fields and needs its own field still zero.
    req.checksum = checksum(&req, sizeof req);
    QElapsedTimer timer;
    timer.start();
    if (::sendto(s.fd, &req, sizeof req, 0, reinterpret_cast<sockaddr*>(&dest), sizeof dest) < 0) {
        reply.status =
            errno == ENETUNREACH ? IP_DEST_NET_UNREACHABLE_STATUS : IP_DEST_HOST_UNREACHABLE_STATUS;
        return reply;
    }
    for (;;) {
        // Worked out again for each packet, so a stream of unrelated ones can't stretch the wait
        // beyond timeoutMs.
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0)
            break;
        pollfd pfd{s.fd, POLLIN, 0};
        const int pr = ::poll(&pfd, 1, int(left));
        if (pr <= 0)
            break;
        quint8 buf[1500];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = ::recvfrom(s.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n <= 0)
            continue;
        size_t off = 0;
        if (raw) {
            // A raw socket delivers the IP header too. Its length is in the low four bits of the
            // first byte, in units of 4 bytes: 0x45 gives 5 * 4 = 20.
            off = size_t(buf[0] & 0x0F) * 4;
            // A raw socket also sees ICMP packets meant for other programs, so other senders are
            // skipped.
            if (from.sin_addr.s_addr != dest.sin_addr.s_addr)
                continue;
        }
        if (size_t(n) < off + sizeof(icmphdr))
            continue;
        icmphdr rep;
        // Copied out because the header may not be aligned inside the buffer.
        std::memcpy(&rep, buf + off, sizeof rep);
        if (rep.type == ICMP_ECHOREPLY) {
            // A datagram socket's kernel rewrites the identifier; match on the sequence only.
            if (ntohs(rep.un.echo.sequence) != seq || (raw && ntohs(rep.un.echo.id) != ident))
                continue;
            reply.replied = true;
            reply.status = IP_SUCCESS_STATUS;
            reply.roundTripMs = quint32(timer.elapsed());
            return reply;
        }
        if (rep.type == ICMP_DEST_UNREACH) {
            // Set for an unreachable answer as well, so replied alone doesn't mean that the target
            // answered; the status tells.
            reply.replied = true;
            reply.status = rep.code == 0 ? IP_DEST_NET_UNREACHABLE_STATUS : IP_DEST_HOST_UNREACHABLE_STATUS;
            return reply;
        }
    }
    reply.status = IP_REQ_TIMED_OUT_STATUS;
    return reply;
}

// Judges by the exit code of ping alone: 0 is a reply, 1 is none, anything else a general failure.
// The timeout is rounded up to whole seconds with a minimum of one, so 1500 ms waits 2 seconds and
// 0 ms waits 1.
EchoReply systemPingEcho(const QString& address, int timeoutMs, const QString& program)
{
    EchoReply reply;
    QString ping = program;
    if (ping.isEmpty()) {
        ping = QStandardPaths::findExecutable(QStringLiteral("ping"));
        // Covers a PATH that doesn't list the usual folders.
        for (const char* fixed : {"/usr/bin/ping", "/bin/ping"})
            if (ping.isEmpty() && QFileInfo(QString::fromLatin1(fixed)).isExecutable())
                ping = QString::fromLatin1(fixed);
    }
    if (ping.isEmpty()) {
        reply.handleOpened = false;
        reply.status = IP_GENERAL_FAILURE_STATUS;
        return reply;
    }
    // -n numeric, one echo with an empty payload, -W the wait for the reply in whole seconds.
    const int waitSecs = qMax(1, (timeoutMs + 999) / 1000);
    QProcess p;
    p.setProgram(ping);
    p.setArguments({QStringLiteral("-n"), QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("1"),
                    QStringLiteral("-s"), QStringLiteral("0"), QStringLiteral("-W"), QString::number(waitSecs),
                    address});
    p.setProcessChannelMode(QProcess::MergedChannels);
    setDefaultSignalsInChild(p);
    QElapsedTimer timer;
    timer.start();
    p.start();
    if (!p.waitForStarted(5000)) {
        reply.handleOpened = false;
        reply.status = IP_GENERAL_FAILURE_STATUS;
        return reply;
    }
    // The program ends by itself after its wait; the bound here only guards against a stuck one.
    if (!p.waitForFinished(waitSecs * 1000 + 5000)) {
        p.kill();
        p.waitForFinished(1000);
        reply.status = IP_REQ_TIMED_OUT_STATUS;
        return reply;
    }
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) {
        reply.replied = true;
        reply.status = IP_SUCCESS_STATUS;
        // Includes the time to start and end the program, so it is longer than the network's round
        // trip.
        reply.roundTripMs = quint32(timer.elapsed());
    } else if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 1) {
        reply.status = IP_REQ_TIMED_OUT_STATUS; // sent, and no reply came
    } else {
        reply.status = IP_GENERAL_FAILURE_STATUS;
    }
    return reply;
}

PortProbeResult RealPortProbe::connect(const QString& host, quint16 port, int timeoutMs)
{
    PortProbeResult result;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const QByteArray name = host.trimmed().toUtf8();
    // An empty name skips the resolver and ends as host not found. On that path res stays null,
    // which is why the error return has to come before it is used.
    const int rc = name.isEmpty() ? EAI_NONAME : ::getaddrinfo(name.constData(), nullptr, &hints, &res);
    if (rc != 0) {
        result.error = mapGaiError(rc);
        result.errorText = SysErrorMessageWithPeriod(result.error);
        return result;
    }
    // Copied before the list is freed. Only the first address is tried.
    sockaddr_in addr = *reinterpret_cast<sockaddr_in*>(res->ai_addr);
    ::freeaddrinfo(res);
    addr.sin_port = htons(port);
    Fd s;
    // Non-blocking, so that connect returns at once and poll can apply the timeout.
    s.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s.fd < 0) {
        result.error = 10055;
        result.errorText = QString::fromLocal8Bit(std::strerror(errno));
        return result;
    }
    int r = ::connect(s.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (r < 0 && errno == EINPROGRESS) {
        // A signal may cut the wait short: wait again for what is left of the timeout, so a
        // pending connection is never taken for an open port.
        QElapsedTimer waited;
        waited.start();
        do {
            pollfd pfd{s.fd, POLLOUT, 0};
            // Never below zero: poll takes a negative timeout as waiting without end.
            const qint64 left = std::max<qint64>(0, timeoutMs - waited.elapsed());
            r = ::poll(&pfd, 1, int(left));
        } while (r < 0 && errno == EINTR);
        if (r == 0) {
            result.error = WSAETIMEDOUT_CODE;
            return result;
        }
        // The socket becomes writable when the connect fails too; only SO_ERROR tells the two
        // apart.
        int soError = 0;
        socklen_t len = sizeof soError;
        ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &soError, &len);
        r = soError == 0 ? 0 : -1;
        // Puts the delayed result where an immediate failure of connect leaves its own, so the
        // code below serves both.
        errno = soError;
    }
    if (r == 0) {
        result.connected = true;
        return result;
    }
    // Any failure other than a refusal is reported as an unreachable host.
    result.error = errno == ECONNREFUSED ? WSAECONNREFUSED_CODE : quint32(10065);
    return result;
}

namespace {

// The last line a program wrote on its error output (kept in fd), escaped for one line.
QString lastErrorLine(int fd)
{
    // The program's error output shares this file position. Moving it to the end leaves later
    // writes appending, and pread below doesn't move it.
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size <= 0)
        return {};
    // The end is enough to find the last line; the output may be long.
    QByteArray tail(int(qMin<off_t>(size, 4096)), '\0');
    // With 5000 bytes written, this reads 4096 from offset 904. A failed read counts as no output.
    const ssize_t got = ::pread(fd, tail.data(), size_t(tail.size()), size - tail.size());
    tail.truncate(qMax<ssize_t>(got, 0));
    const QList<QByteArray> lines = tail.split('\n');
    // Goes backwards past blank lines, such as the empty piece after a final line break.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QString line = QString::fromLocal8Bit(*it).trimmed();
        if (!line.isEmpty())
            return printableText(line);
    }
    return {};
}

} // namespace

// Returns true once the program runs. Its end arrives later through the finished signal, so the
// calling thread needs a running event loop for failed to be called. If the start fails, only
// *error is set and failed is not called.
bool startWatchedProgram(const QString& program, const QStringList& arguments, const ProgramFailed& failed,
                         QString* error)
{
    // The error output goes into a file in memory, not a pipe: whatever the program leaves
    // running (a viewer it started) keeps writing there after it ended, where a pipe whose reader
    // has gone would end that program by its signal.
    const int errorFd = ::memfd_create("sarnivel-program-errors", MFD_CLOEXEC);
    auto* process = new QProcess;
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    // Stays in effect when the memory file could not be created.
    process->setStandardErrorFile(QProcess::nullDevice());
    // Runs in the child after its standard streams are set up, so it replaces the null device. The
    // duplicate made by dup2 stays open across exec, while errorFd itself is closed there.
    setDefaultSignalsInChild(*process, [errorFd] {
        if (errorFd >= 0)
            ::dup2(errorFd, STDERR_FILENO);
    });
    process->start();
    // Only until the program runs (or could not): its end is never waited for here.
    if (!process->waitForStarted()) {
        if (error)
            *error = process->errorString();
        delete process;
        if (errorFd >= 0)
            ::close(errorFd);
        return false;
    }
    // The object goes once the program has ended; one still running at the end of the run is
    // left to it (destroying it would kill the program).
    QObject::connect(process, &QProcess::finished, process,
                     [process, program, failed, errorFd](int exitCode, QProcess::ExitStatus status) {
                         // The line has to be read before the descriptor is closed, since closing
                         // it here gives up this process's only access to the file.
                         const QString line = errorFd >= 0 ? lastErrorLine(errorFd) : QString();
                         if (errorFd >= 0)
                             ::close(errorFd);
                         // Deleted later, because this code runs inside a signal of that same
                         // object.
                         process->deleteLater();
                         // Without a callback a bad end is dropped silently.
                         if ((status == QProcess::NormalExit && exitCode == 0) || !failed)
                             return;
                         QString reason =
                             status == QProcess::NormalExit
                                 ? QStringLiteral("\"%1\" ended with exit code %2").arg(program).arg(exitCode)
                                 : QStringLiteral("\"%1\" crashed").arg(program);
                         if (!line.isEmpty())
                             reason += QStringLiteral(": ") + line;
                         failed(reason);
                     });
    return true;
}

bool RealShell::openUrl(const QUrl& url, const ProgramFailed& failed)
{
    // The encoded form is plain ASCII, so the Latin-1 conversion loses nothing.
    return startWatchedProgram(QStringLiteral("xdg-open"), {QString::fromLatin1(url.toEncoded())}, failed);
}

bool RealShell::openPath(const QString& localPath, const ProgramFailed& failed)
{
    // As a file URL: a path can never be taken for an option of the opener.
    return openUrl(QUrl::fromLocalFile(localPath), failed);
}

bool RealShell::execute(const QString&, const QStringList&)
{
    // Windows tools (Event Viewer, Remote Desktop client) do not exist here.
    setLastError(ERROR_FILE_NOT_FOUND_CODE);
    return false;
}

QString realUserName()
{
    // Goes by the effective user, so USER counts only when the account has no entry. The name is
    // copied at once, as later calls may overwrite the returned record.
    if (const passwd* pw = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::fromLocal8Bit(qgetenv("USER"));
}

QString realComputerName()
{
    char buf[256] = {};
    ::gethostname(buf, sizeof buf - 1);
    // Shaped like a NetBIOS name: "files01.example.org" becomes "FILES01", and anything beyond 15
    // characters is cut off.
    QString name = QString::fromLocal8Bit(buf).section(QLatin1Char('.'), 0, 0).toUpper();
    return name.left(15);
}

} // namespace svl::platform
