#pragma once
// Connections to the shares of other computers (WNetAddConnection2 / WNetCancelConnection2):
// IPC$ and the administrative drive shares, each made under given credentials, kept in a
// process-wide table.

#include "Credentials.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace svl::platform {

struct ShareConnection {
    QString remoteName; // as given, e.g. "\\SRV1\ipc$"
    QString server;     // upper-case host part
    QString share;      // upper-case share part ("IPC$", "C$")
    QString user;       // the account used; empty for the current user (never the password)
    bool temporary = false;
    QDateTime openedUtc;
};

class ShareConnectionService {
public:
    virtual ~ShareConnectionService() = default;
    // Returns 0 on success or the error code: 53 network path not found (offline host, or a name
    // that does not resolve), 1722 a computer outside the simulated network, 67 share not found,
    // 5 access denied, 1326 logon failure, 1219 conflicting credentials.
    virtual quint32 addConnection(const QString& remoteName, const Credentials& credentials,
                                  bool temporary) = 0;
    // Returns 0, or 2250 when there was no such connection.
    virtual quint32 cancelConnection(const QString& remoteName, bool force) = 0;
    // The table of open connections (the state folder keeps the permanent ones for a later run).
    virtual QList<ShareConnection> connections() = 0;
};

} // namespace svl::platform
