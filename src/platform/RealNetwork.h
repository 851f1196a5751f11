#pragma once
// The Linux services that answer for names outside the simulated network: the system resolver,
// ICMP echo, TCP connects, and the shell through the desktop's opener (xdg-open).

#include "HostResolver.h"
#include "IcmpEcho.h"
#include "PortProbe.h"
#include "ShellService.h"

namespace svl::platform {

class RealResolver : public HostResolver {
public:
    HostLookup lookup(const QString& name) override;
    QString reverseLookup(const QString& address) override;
};

// An unprivileged ICMP datagram socket (net.ipv4.ping_group_range), else a raw socket (root),
// else the system's ping program (which holds the right to send ICMP itself).
class RealIcmp : public IcmpEcho {
public:
    EchoReply echo(const QString& address, int timeoutMs) override;
};

// One echo through the system's ping program (program: its path; empty looks for "ping" on the
// PATH and in /usr/bin and /bin). handleOpened is false when there is no such program or it could
// not start; a reply gives status 0, silence 11010 (timed out), any other failure 11050.
EchoReply systemPingEcho(const QString& address, int timeoutMs, const QString& program = QString());

class RealPortProbe : public PortProbe {
public:
    PortProbeResult connect(const QString& host, quint16 port, int timeoutMs) override;
};

// The desktop's opener ("xdg-open"), started as startWatchedProgram starts a program.
class RealShell : public ShellService {
public:
    bool openUrl(const QUrl& url, const ProgramFailed& failed) override;
    bool openPath(const QString& localPath, const ProgramFailed& failed) override;
    bool execute(const QString& program, const QStringList& parameters) override;
};

// Starts a program of this computer directly (never through a shell), its input and output
// empty, its error output kept. False when it cannot be started, with the reason in *error. Its
// end is watched by the event loop of the calling thread, which never waits for it: one that ends
// with a code other than 0, or crashes, is told to failed (ProgramFailed). The program is never
// stopped from here: it may outlive the run (an opener may become the viewer it starts).
bool startWatchedProgram(const QString& program, const QStringList& arguments, const ProgramFailed& failed,
                         QString* error = nullptr);

// The account the process runs as (user name only).
QString realUserName();
// gethostname() up to its first '.', upper case, at most 15 characters.
QString realComputerName();

} // namespace svl::platform
