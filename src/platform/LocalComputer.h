#pragma once
// The computer the program runs on, as Windows would describe it: its NetBIOS name, domain,
// version, current user, environment and the accounts its SIDs resolve to.

#include <QString>
#include <optional>

namespace svl::platform {

// What GetVersionEx (extended record), GetProductInfo and the hotfix key report.
struct OsVersionRecord {
    bool available = true;         // false: the version query is refused ("Unknown OS")
    bool extendedAvailable = true; // false: only the plain record could be filled
    int platformId = 2;            // 0 Win32s, 1 Windows 9x, 2 Windows NT
    quint32 major = 6;
    quint32 minor = 1;
    quint32 build = 7601;
    QString servicePack; // CSD text, e.g. "Service Pack 1"
    int productType = 1; // 1 workstation, 2 domain controller, 3 server
    quint32 suiteMask = 0;
    bool productInfoAvailable = true; // GetProductInfo exists
    quint32 productInfoType = 48;     // what GetProductInfo returns
    bool hotfixQ246009 = false;
};

struct AccountName {
    QString domain;
    QString name;
};

class LocalComputer {
public:
    virtual ~LocalComputer() = default;
    // NetBIOS name, upper case, at most 15 characters.
    virtual QString computerName() = 0;
    // DNS name of the domain the computer belongs to; empty in a workgroup.
    virtual QString dnsDomain() = 0;
    // "DOMAIN\user" of the account the program runs as (the domain is the computer's name for a
    // local account).
    virtual QString currentUser() = 0;
    virtual OsVersionRecord osVersion() = 0;
    // The newer event-log API (wevtapi) exists on this computer.
    virtual bool hasNewEventLogApi() = 0;
    // ExpandEnvironmentStrings: %SystemRoot%, %windir%, %ProgramFiles%, ... (case-insensitive);
    // unknown variables stay as they are.
    virtual QString expandEnvironment(const QString& text) = 0;
    // The Windows folder with a trailing backslash, e.g. "C:\Windows\".
    virtual QString windowsFolder() = 0;
    // LookupAccountSid on this computer for a SID in its text form ("S-1-5-18").
    virtual std::optional<AccountName> lookupAccountSid(const QString& sid) = 0;
};

} // namespace svl::platform
