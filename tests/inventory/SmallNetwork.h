/*
 * Turns JSON text into a network and hands it to the ActiveNetwork base, so a test only has to
 * construct a SmallNetwork. The host a test names, and for one host the account too, then decides
 * what the access test meets.
 */
#pragma once
// A small simulated network with one host for every probe outcome, installed for a test's life.

#include "../platform/SimFixture.h"

namespace svl::test {

inline QByteArray smallNetworkJson()
{
    // As the adder reports them, DENIED1 ends with status 2, WMIONLY1 with 3 and REGONLY1 with 4.
    // SVCONLY1 gives 5 for corp\svc and 2 for the current user.
    return R"({
  "format": 1,
  "local": {"name": "ADMIN-WS01", "domain": "corp.lan", "user": "CORP\\svladmin"},
  "accounts": [{"user": "CORP\\svc", "password": "Svc-Pass-1"}],
  "hosts": [
    {"name": "ADMIN-WS01", "os": {"caption": "Microsoft Windows 7 Professional ", "version": "6.1.7601", "productType": 1}},
    {"name": "ONLINE1", "os": {"caption": "Microsoft Windows Server 2008 R2 Standard ", "version": "6.1.7601", "productType": 3}},
    {"name": "OFFLINE1", "online": false},
    {"name": "DENIED1", "access": {"registry": "denied", "wmi": "denied"}},
    {"name": "REGONLY1", "access": {"wmi": "denied"}},
    {"name": "WMIONLY1", "access": {"registry": "denied"},
     "os": {"caption": "Microsoft(R) Windows(R) Server 2003, Standard Edition", "version": "5.2.3790", "productType": 3}},
    {"name": "SVCONLY1", "access": {"ipc": {"corp\\svc": "allowed", "current": "denied"},
                                    "registry": {"corp\\svc": "allowed", "current": "denied"},
                                    "wmi": {"corp\\svc": "allowed", "current": "denied"}}}
  ]
})";
}

class SmallNetwork : public platform::test::ActiveNetwork {
public:
    SmallNetwork() : ActiveNetwork(platform::test::makeNetwork(smallNetworkJson())) {}
};

} // namespace svl::test
