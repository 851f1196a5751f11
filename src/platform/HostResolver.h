#pragma once
// Name resolution (gethostbyname / gethostbyaddr). Names of the simulated network are answered by
// the simulation; every other name goes to the system resolver (getaddrinfo).

#include <QString>
#include <QStringList>

namespace svl::platform {

struct HostLookup {
    quint32 error = 0;     // 0, or a sockets error such as 11001 (host not found)
    QString officialName;  // canonical name as the resolver gives it
    QStringList addresses; // dotted IPv4 addresses, first one first
};

// "localhost" (any case) or a loopback address ("127.0.0.1", "::1", "[::1]"), with or without the
// leading backslashes of a computer name: the local computer, for every call that reaches a
// computer by name, as Windows has it.
bool IsLoopbackName(const QString& name);

class HostResolver {
public:
    virtual ~HostResolver() = default;
    // Forward lookup of a host name (or of a dotted address, which resolves to itself).
    virtual HostLookup lookup(const QString& name) = 0;
    // Reverse lookup of a dotted IPv4 address; empty when there is no name.
    virtual QString reverseLookup(const QString& address) = 0;
};

} // namespace svl::platform
