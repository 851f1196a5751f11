#pragma once
// The account a call is made under. An empty user means the credentials of the account the program
// runs as (the "current user").

#include <QString>

namespace svl::platform {

struct Credentials {
    QString user;     // "DOMAIN\user", "user@domain", ".\user" or "user"; empty for the current user
    QString password; // never logged, never written in clear

    bool isCurrentUser() const { return user.isEmpty(); }
};

} // namespace svl::platform
