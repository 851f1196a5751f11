// The OS details that are asked of the platform: network server information, WMI and the local
// version record.
#include "OSVersionInfo.h"
#include "Platform.h"

namespace svl {

namespace pf = svl::platform;

OsInfo GetOsInfoByNetApi(const QString& server, OsInfo current)
{
    pf::ServerInfo102 info;
    if (pf::netApi().serverGetInfo(server, info) != 0) {
        current.ok = false;
        return current;
    }
    // Starting from the caller's values keeps Build, which this query does not fill in.
    OsInfo result = current;
    result.ok = true;
    result.Major = std::int32_t(info.versionMajor);
    result.Minor = std::int32_t(info.versionMinor);
    result.OSType =
        ClassifyWindowsEdition(info.versionMajor, info.versionMinor, IsWorkstationType(info.type));
    result.EditionText = OSTypeText(result.OSType);
    return result;
}

// The result code has three cases: 0 returns the caller's values with ok cleared, a positive code
// reads the first row, and a negative one goes on to the XP guess below.
OsInfo GetOsInfoByWmi(const QString& server, const QString& user, const QString& password, OsInfo current)
{
    const pf::WmiResult r = pf::wmi().query(
        server, QStringLiteral("root\\CIMV2"), pf::Credentials{user, password},
        QStringLiteral("SELECT BuildNumber, Caption, ProductType, Version FROM Win32_OperatingSystem"));
    if (r.code == 0) {
        current.ok = false;
        return current;
    }
    std::optional<OsInfo> row;
    if (r.code > 0)
        row = ClassifyWmiOsRow(
            r.value(0, QStringLiteral("BuildNumber")), r.value(0, QStringLiteral("Caption")),
            r.value(0, QStringLiteral("ProductType")), r.value(0, QStringLiteral("Version")));
    if (!row) {
        // A failed query and a version that does not parse give the same guess of XP.
        current.ok = false;
        // Build and EditionText are left as the caller passed them.
        current.Major = 5;
        current.Minor = 1;
        current.OSType = OSXpProfessional;
        return current;
    }
    // A parsed row stands alone: nothing of the caller's values is carried over.
    return *row;
}

OSVersionRecord LocalOSVersionRecord()
{
    const pf::OsVersionRecord v = pf::localComputer().osVersion();
    OSVersionRecord r;
    // Filled stays None here, which OSDescription turns into "Unknown OS".
    if (!v.available)
        return r;
    r.Filled = v.extendedAvailable ? OSVersionRecord::Extended : OSVersionRecord::Plain;
    r.PlatformId = v.platformId;
    r.Major = v.major;
    r.Minor = v.minor;
    r.Build = v.build;
    r.ServicePack = v.servicePack;
    // Without the extended query the defaults stay, type 1 and an empty mask; OSDescription
    // ignores both for a plain record.
    if (v.extendedAvailable) {
        r.ProductType = std::uint8_t(v.productType);
        r.SuiteMask = std::uint16_t(v.suiteMask);
    }
    r.HasProductInfo = v.productInfoAvailable;
    r.ProductInfo = v.productInfoType;
    r.HasHotfixQ246009 = v.hotfixQ246009;
    return r;
}

bool IsVistaOrLater()
{
    const pf::OsVersionRecord v = pf::localComputer().osVersion();
    // An unavailable version counts as older than Vista.
    return v.available && v.major > 5;
}

QString OSDescription()
{
    return OSDescription(LocalOSVersionRecord());
}

} // namespace svl
