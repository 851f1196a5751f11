#pragma once
// TCP port test: a connect with a timeout, closed at once.

#include <QString>

namespace svl::platform {

struct PortProbeResult {
    bool connected = false;
    quint32 error = 0; // 0, 10060 timed out, 10061 refused, 11001 host not found, ...
    QString errorText; // the error's own text when the attempt raised one; empty when it just failed
};

class PortProbe {
public:
    virtual ~PortProbe() = default;
    virtual PortProbeResult connect(const QString& host, quint16 port, int timeoutMs) = 0;
};

} // namespace svl::platform
