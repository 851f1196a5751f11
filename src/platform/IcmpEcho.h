#pragma once
// ICMP echo (IcmpSendEcho). Simulated addresses are answered by the simulation; any other address
// goes out through an unprivileged ICMP datagram socket, or a raw socket when running as root.

#include <QString>

namespace svl::platform {

// IP status codes of an echo.
enum : quint32 {
    IP_SUCCESS_STATUS = 0,
    IP_DEST_NET_UNREACHABLE_STATUS = 11002,
    IP_DEST_HOST_UNREACHABLE_STATUS = 11003,
    IP_REQ_TIMED_OUT_STATUS = 11010,
    IP_GENERAL_FAILURE_STATUS = 11050,
};

struct EchoReply {
    bool handleOpened = true;                 // false: no ICMP handle could be opened (no socket allowed)
    bool replied = false;                     // a reply arrived
    quint32 status = IP_REQ_TIMED_OUT_STATUS; // IP status of the reply or of the failed echo
    quint32 roundTripMs = 0;
};

class IcmpEcho {
public:
    virtual ~IcmpEcho() = default;
    // One echo with an empty payload to a dotted IPv4 address.
    virtual EchoReply echo(const QString& address, int timeoutMs) = 0;
};

} // namespace svl::platform
