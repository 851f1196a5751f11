/*
 * Turns Windows version numbers, product types and suite bits into type codes and display text.
 * The functions work only on the values handed in and change no shared state, so they may be
 * called in any order. ClassifyWindowsEdition holds the mapping from a version to a type code, and
 * a parsed WMI row goes through it too. OSDescription works separately: it picks a base name, adds
 * an edition from the suite bits, lets the product-info text replace both from major version 6 on,
 * and ends with a version line.
 */
#include "OSVersionInfo.h"

#include <QStringList>

namespace svl {

// The type code is the array index, so the texts must follow the order of OSTypeCode: code 9,
// OSWindows7, yields "Microsoft Windows 7". A new code needs a text here and a higher bound in the
// check.
QString OSTypeText(int osType)
{
    static const char* const texts[] = {
        "Unknown Windows Edition",
        "Older than Windows 2000 Professional",
        "Microsoft Windows 2000 Professional",
        "Microsoft Windows 2000 Server",
        "Microsoft Windows Xp Home",
        "Microsoft Windows Xp Professional",
        "Microsoft Windows Server 2003",
        "Microsoft Windows Vista",
        "Microsoft Windows Server 2008",
        "Microsoft Windows 7",
        "Microsoft Windows Server 2008 R2",
        "Newest than Windows Server 2008 R2",
    };
    if (osType < 0 || osType > 11)
        return {};
    return QString::fromLatin1(texts[osType]);
}

// The last return catches whatever matched no test. Version 6.1 without the workstation flag gives
// OSServer2008R2, while 6.2 and 10.0 both fall through to OSNewerThan2008R2.
std::uint8_t ClassifyWindowsEdition(std::uint32_t major, std::uint32_t minor, bool workstation)
{
    if (major < 5)
        return OSOlderThan2000;
    if (major == 5 && minor == 0)
        return workstation ? OS2000Professional : OS2000Server;
    // Home and Professional share version 5.1, so the flag cannot part them; OSXpHome is not
    // returned by this function.
    if (major == 5 && minor == 1)
        return OSXpProfessional;
    // The 64-bit Windows XP carries the server's number 5.2, and only the workstation flag tells
    // the two apart.
    if (major == 5 && minor == 2)
        return workstation ? OSXpProfessional : OSServer2003;
    if (major == 6 && minor == 0)
        return workstation ? OSVista : OSServer2008;
    if (major == 6 && minor == 1)
        return workstation ? OSWindows7 : OSServer2008R2;
    return OSNewerThan2008R2;
}

bool IsWorkstationType(std::uint32_t serverType)
{
    return (serverType & 1u) != 0;
}

// Text that cannot be judged counts as new: "6.1" has too few parts and gives true, and so does
// "5.1.x". Well-formed text reaches the comparison, where "5.2.3790" gives false and "6.1.7601"
// true.
bool IsVersionAbove5(const QString& versionText)
{
    const QStringList parts = versionText.split(u'.');
    if (parts.size() < 3)
        return true;
    bool ok = false;
    const int major = parts.at(0).toInt(&ok);
    if (!ok)
        return true;
    for (int i = 1; i < parts.size(); ++i) {
        parts.at(i).toLongLong(&ok);
        if (!ok)
            return true;
    }
    return major > 5;
}

// The version needs just two parts here, as the build comes from its own column. A row with
// version "6.1.7601" and product type "1" becomes 6.1 with OSWindows7; with type "3" it becomes
// OSServer2008R2.
std::optional<OsInfo> ClassifyWmiOsRow(const QString& buildNumber, const QString& caption,
                                       const QString& productType, const QString& version)
{
    const QStringList parts = version.split(u'.');
    if (parts.size() < 2)
        return std::nullopt;
    bool okMajor = false, okMinor = false;
    const int major = parts.at(0).trimmed().toInt(&okMajor);
    const int minor = parts.at(1).trimmed().toInt(&okMinor);
    // Negative numbers have to be refused before the casts below: -1 as an unsigned value would be
    // huge and classify as the newest system.
    if (!okMajor || !okMinor || major < 0 || minor < 0)
        return std::nullopt;
    OsInfo info;
    info.ok = true;
    info.Major = major;
    info.Minor = minor;
    info.Build = buildNumber.trimmed().toInt();
    info.OSType =
        ClassifyWindowsEdition(std::uint32_t(major), std::uint32_t(minor), productType.trimmed() == u"1");
    info.EditionText = caption;
    return info;
}

namespace {

// Edition patterns by product type; %s is the client name (C) or the server name (S).
struct EditionPattern {
    std::uint32_t product;
    bool server;
    const char* pattern;
};

constexpr bool C = false;
constexpr bool S = true;

// WindowsEditionText takes the first match from the top, so each product number should stand once;
// the order is otherwise free. Several numbers may share a text, as 1, 28 and 71 do. An unlisted
// number, such as 33, ends as an empty edition.
const EditionPattern kEditions[] = {
    {0, C, "Windows %s Undefined product"},
    {1, C, "Windows %s Ultimate Edition"},
    {28, C, "Windows %s Ultimate Edition"},
    {71, C, "Windows %s Ultimate Edition"},
    {2, C, "Windows %s Home Basic Edition"},
    {5, C, "Windows %s Home Basic Edition"},
    {67, C, "Windows %s Home Basic Edition"},
    {3, C, "Windows %s Home Premium Edition"},
    {26, C, "Windows %s Home Premium Edition"},
    {68, C, "Windows %s Home Premium Edition"},
    {4, C, "Windows %s Enterprise Edition"},
    {27, C, "Windows %s Enterprise Edition"},
    {70, C, "Windows %s Enterprise Edition"},
    {6, C, "Windows %s Business Edition"},
    {16, C, "Windows %s Business Edition"},
    {7, S, "Windows %s Standard Edition (full installation)"},
    {8, S, "Windows %s Datacenter Edition (full installation)"},
    {9, S, "Small Business %s"},
    {10, S, "Windows %s Enterprise Edition (full installation)"},
    {11, C, "Windows %s Starter Edition"},
    {47, C, "Windows %s Starter Edition"},
    {66, C, "Windows %s Starter Edition"},
    {12, S, "Windows %s Datacenter Edition (core installation)"},
    {13, S, "Windows %s Standard Edition (core installation)"},
    {14, S, "Windows %s Enterprise Edition (core installation)"},
    {15, S, "Windows %s Enterprise Edition for Itanium-based Systems"},
    {17, S, "Web %s Edition"},
    {18, S, "Cluster %s Edition"},
    {19, C, "Windows %s Home Server Edition"},
    {20, S, "Storage %s Express Edition"},
    {21, S, "Storage %s Standard Edition"},
    {22, S, "Storage %s Workgroup Edition"},
    {23, S, "Storage %s Enterprise Edition"},
    {24, S, "Windows %s for Small Business Edition"},
    {25, S, "Small Business %s Premium Edition"},
    {29, S, "Web %s Edition (core installation)"},
    {30, S, "Essential Business %s Management Server"},
    {31, S, "Essential Business %s Security Server"},
    {32, S, "Essential Business %s Messaging Server"},
    {36, S, "Windows %s Standard Edition without Hyper-V (full installation)"},
    {37, S, "Windows %s Datacenter Edition without Hyper-V (full installation)"},
    {38, S, "Windows %s Enterprise Edition without Hyper-V (full installation)"},
    {39, S, "Windows %s Datacenter Edition without Hyper-V (core installation)"},
    {40, S, "Windows %s Standard Edition without Hyper-V (core installation)"},
    {41, S, "Windows %s Enterprise Edition without Hyper-V (core installation)"},
    {48, C, "Windows %s Professional Edition"},
    {49, C, "Windows %s Professional Edition"},
    {69, C, "Windows %s Professional Edition"},
    {PRODUCT_UNLICENSED, C, "Windows %s Unlicensed product"},
};

} // namespace

// Product 48 with minor version 1 gives "Windows 7 Professional Edition", and product 7 gives
// "Windows Server 2008 R2 Standard Edition (full installation)". The major version has no
// influence here, so OSDescription checks it before calling.
std::optional<QString> WindowsEditionText(std::uint32_t major, std::uint32_t minor,
                                          const OSVersionRecord& rec)
{
    Q_UNUSED(major);
    if (!rec.HasProductInfo)
        return std::nullopt;
    const QString client = minor == 0   ? QStringLiteral("Vista")
                           : minor == 1 ? QStringLiteral("7")
                                        : QStringLiteral("Workstation Edition");
    const QString server = minor == 0   ? QStringLiteral("Server 2008")
                           : minor == 1 ? QStringLiteral("Server 2008 R2")
                                        : QStringLiteral("Server Edition");
    for (const EditionPattern& e : kEditions) {
        if (e.product == rec.ProductInfo)
            return QString::fromLatin1(e.pattern).replace(QLatin1String("%s"), e.server ? server : client);
    }
    return QString(); // an unknown product type: an empty edition
}

QString OSDescription(const OSVersionRecord& rec)
{
    if (rec.Filled == OSVersionRecord::None)
        return QStringLiteral("Unknown OS");
    // Product type and suite mask count only after the extended query. A plain record still holds
    // the default type 1, which would otherwise read as a workstation.
    const bool extended = rec.Filled == OSVersionRecord::Extended;
    switch (rec.PlatformId) {
    case OSVersionRecord::Win32s:
        return QStringLiteral("Microsoft Win32s");
    case OSVersionRecord::Win9x: {
        // The release letter is the second character, as in " B". Shorter text gives a null
        // character, which matches none of the letters tested below.
        const QChar second = rec.ServicePack.size() > 1 ? rec.ServicePack.at(1) : QChar();
        if (rec.Major == 4 && rec.Minor == 0) {
            QString s = QStringLiteral("Microsoft Windows 95");
            if (second == u'B' || second == u'C')
                s += QStringLiteral(" OSR2");
            return s;
        }
        if (rec.Major == 4 && rec.Minor == 10) {
            QString s = QStringLiteral("Microsoft Windows 98");
            if (second == u'A')
                s += QStringLiteral(" SE");
            return s;
        }
        if (rec.Major == 4 && rec.Minor == 90)
            return QStringLiteral("Microsoft Windows Millennium Edition");
        return QStringLiteral("Unknown OS");
    }
    default:
        break;
    }

    QString text;
    if (rec.Major == 5 && rec.Minor == 2)
        text = QStringLiteral("Microsoft Windows Server 2003");
    else if (rec.Major == 5 && rec.Minor == 1)
        text = QStringLiteral("Microsoft Windows XP");
    else if (rec.Major == 5 && rec.Minor == 0)
        text = QStringLiteral("Microsoft Windows 2000");
    else
        text = QStringLiteral("Microsoft Windows NT");

    if (extended) {
        const auto has = [&](std::uint16_t bit) { return (rec.SuiteMask & bit) != 0; };
        if (rec.ProductType == VER_NT_WORKSTATION) {
            if (rec.Major == 4)
                text += QStringLiteral(" Workstation 4.0");
            else if (has(VER_SUITE_PERSONAL))
                text += QStringLiteral(" Home Edition");
            else
                text += QStringLiteral(" Professional");
        } else if (rec.ProductType == VER_NT_SERVER) {
            if (rec.Major == 5 && rec.Minor == 2) {
                // The order settles masks with several bits: 0x0082 holds both the datacenter and
                // the enterprise bit and gives Datacenter.
                if (has(VER_SUITE_DATACENTER))
                    text += QStringLiteral(" Datacenter Edition");
                else if (has(VER_SUITE_ENTERPRISE))
                    text += QStringLiteral(" Enterprise Edition");
                else if (has(VER_SUITE_BLADE))
                    text += QStringLiteral(" Web Edition");
                else
                    text += QStringLiteral(" Standard Edition");
            } else if (rec.Major == 5 && rec.Minor == 0) {
                if (has(VER_SUITE_DATACENTER))
                    text += QStringLiteral(" Datacenter Server");
                else if (has(VER_SUITE_ENTERPRISE))
                    text += QStringLiteral(" Advanced Server");
                else
                    text += QStringLiteral(" Server");
            } else {
                text += QStringLiteral(" Server %1.%2").arg(rec.Major).arg(rec.Minor);
                if (has(VER_SUITE_ENTERPRISE))
                    text += QStringLiteral(", Enterprise Edition");
            }
        }
    }
    if (rec.Major >= 6) {
        // The edition replaces the text built so far, suffixes included. An empty edition replaces
        // it as well, while nullopt leaves it standing.
        if (const auto edition = WindowsEditionText(rec.Major, rec.Minor, rec))
            text = *edition;
    }
    QString servicePack = rec.ServicePack;
    // Service Pack 6a reports itself as plain Service Pack 6, so the hotfix flag is what tells
    // them apart.
    if (rec.Major == 4 && servicePack.compare(QLatin1String("Service Pack 6"), Qt::CaseInsensitive) == 0 &&
        rec.HasHotfixQ246009)
        servicePack = QStringLiteral("Service Pack 6a");
    const QString spPart = servicePack.isEmpty() ? QString() : QStringLiteral(":  ") + servicePack;
    // Only the low 16 bits of the build are shown. Version 5.1, build 2600 with "Service Pack 3"
    // gives "Version 5.1 (Build 2600:  Service Pack 3)". The service pack goes in last, so a
    // percent sign in it is not taken for a place marker.
    return text + u'\n' +
           QStringLiteral("Version %1.%2 (Build %3%4)")
               .arg(rec.Major)
               .arg(rec.Minor)
               .arg(rec.Build & 0xFFFF)
               .arg(spPart);
}

} // namespace svl
