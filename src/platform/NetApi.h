#pragma once
// The network management functions the program uses: NetServerEnum (level 100),
// NetServerGetInfo (level 102) and NetGetJoinInformation.

#include <QList>
#include <QString>

namespace svl::platform {

enum : quint32 {
    SV_TYPE_WORKSTATION_BIT = 0x00000001,
    SV_TYPE_SERVER_BIT = 0x00000002,
    SV_TYPE_SQLSERVER_BIT = 0x00000004,
    SV_TYPE_DOMAIN_CTRL_BIT = 0x00000008,
    SV_TYPE_DOMAIN_BAKCTRL_BIT = 0x00000010,
    SV_TYPE_SERVER_NT_BIT = 0x00008000,
    SV_TYPE_ALL_BITS = 0xFFFFFFFF,
    PLATFORM_ID_NT_VALUE = 500,
};

enum class JoinStatus { Unknown = 0, Unjoined = 1, Workgroup = 2, Domain = 3 };

struct ServerInfo100 {
    quint32 platformId = PLATFORM_ID_NT_VALUE;
    QString name;
};

struct ServerInfo102 {
    quint32 platformId = PLATFORM_ID_NT_VALUE;
    QString name;
    quint32 versionMajor = 0;
    quint32 versionMinor = 0;
    quint32 type = 0; // SV_TYPE_* bits
    QString comment;
};

class NetApiService {
public:
    virtual ~NetApiService() = default;
    // The computers of a domain (empty: the computer's primary domain) that announce any of the
    // type bits. Returns 0 or an error code (1355 no such domain, 2114 no browser).
    virtual quint32 serverEnum(const QString& domain, quint32 typeMask, QList<ServerInfo100>& servers) = 0;
    // Returns 0 or an error code (53 offline host, 1722 a computer outside the network, 5 access
    // denied).
    virtual quint32 serverGetInfo(const QString& server, ServerInfo102& info) = 0;
    // Of the local computer: the domain or workgroup name and the join status.
    virtual quint32 getJoinInformation(QString& name, JoinStatus& status) = 0;
};

} // namespace svl::platform
