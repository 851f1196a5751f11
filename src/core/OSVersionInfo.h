#pragma once
// Windows versions of the managed servers and of the local system: the OS type code stored with
// every server (it decides, among other things, whether the newer event-log API may format a
// record's text), and the words that describe the local operating system.

#include <QString>
#include <cstdint>
#include <optional>

namespace svl {

enum OSTypeCode : std::uint8_t {
    OSUnknown = 0,
    OSOlderThan2000 = 1,
    OS2000Professional = 2,
    OS2000Server = 3,
    OSXpHome = 4,
    OSXpProfessional = 5,
    OSServer2003 = 6,
    OSVista = 7,
    OSServer2008 = 8,
    OSWindows7 = 9,
    OSServer2008R2 = 10,
    OSNewerThan2008R2 = 11,
};

// The text of an OS type code; empty outside 0..11.
QString OSTypeText(int osType);
std::uint8_t ClassifyWindowsEdition(std::uint32_t major, std::uint32_t minor, bool workstation);
// The workstation bit of a network server-type mask.
bool IsWorkstationType(std::uint32_t serverType);
// Whether "major.minor.build" has a major above 5; true when the text has not that form.
bool IsVersionAbove5(const QString& versionText);
// Whether the OS type code stands for Windows Vista or later.
inline bool IsVistaOrLaterType(int osType)
{
    return osType >= OSVista && osType <= OSNewerThan2008R2;
}

struct OsInfo {
    bool ok = false;
    std::int32_t Major = 0;
    std::int32_t Minor = 0;
    std::int32_t Build = 0;
    std::uint8_t OSType = 0;
    QString EditionText; // OSTypeText for the network query, the WMI caption for the WMI query
};
// OS details of a server through the network server information (level 102). When the call fails
// the outputs keep the values passed in.
OsInfo GetOsInfoByNetApi(const QString& server, OsInfo current = {});
// OS details of a server through WMI, with the given credentials. When the query returns nothing
// the outputs keep the values passed in.
OsInfo GetOsInfoByWmi(const QString& server, const QString& user, const QString& password,
                      OsInfo current = {});
// The WMI classification of one Win32_OperatingSystem row; nullopt when the version does not parse.
std::optional<OsInfo> ClassifyWmiOsRow(const QString& buildNumber, const QString& caption,
                                       const QString& productType, const QString& version);

// The local system's major version is above 5.
bool IsVistaOrLater();

// --- Description of the local system --------------------------------------------------------

// What the version queries of the local system tell.
struct OSVersionRecord {
    enum Query { None, Plain, Extended };
    enum Platform { Win32s = 0, Win9x = 1, WinNT = 2 };
    Query Filled = None;
    int PlatformId = WinNT;
    std::uint32_t Major = 0;
    std::uint32_t Minor = 0;
    std::uint32_t Build = 0;
    QString ServicePack;          // CSD version text
    std::uint8_t ProductType = 1; // 1 workstation, 2 domain controller, 3 server
    std::uint16_t SuiteMask = 0;
    bool HasProductInfo = false; // the product-info query exists (Vista and later)
    std::uint32_t ProductInfo = 0;
    bool HasHotfixQ246009 = false;
};

enum : std::uint8_t { VER_NT_WORKSTATION = 1, VER_NT_DOMAIN_CONTROLLER = 2, VER_NT_SERVER = 3 };
enum : std::uint16_t {
    VER_SUITE_ENTERPRISE = 0x0002,
    VER_SUITE_DATACENTER = 0x0080,
    VER_SUITE_PERSONAL = 0x0200,
    VER_SUITE_BLADE = 0x0400,
};
constexpr std::uint32_t PRODUCT_UNLICENSED = 0xABCDABCD;

// Edition text of Windows 6.x for a product type; nullopt when no product-info query exists.
// Unknown product types give an empty text.
std::optional<QString> WindowsEditionText(std::uint32_t major, std::uint32_t minor,
                                          const OSVersionRecord& rec);
// The description of a version record ("Unknown OS" when nothing was filled).
QString OSDescription(const OSVersionRecord& rec);
// The description of the local system.
QString OSDescription();
// The local system's version record.
OSVersionRecord LocalOSVersionRecord();

} // namespace svl
