#pragma once
// Where the directory (LDAP) of each Active Directory domain is found.

#include <QString>
#include <QStringList>

namespace svl::platform {

class DirectoryMap {
public:
    virtual ~DirectoryMap() = default;
    // "ldap://host:port" of the domain's directory (the closest parent domain's when the domain
    // itself has none); empty when unknown.
    virtual QString ldapUrlForDomain(const QString& dnsDomain) = 0;
    virtual QStringList domains() = 0;
};

} // namespace svl::platform
