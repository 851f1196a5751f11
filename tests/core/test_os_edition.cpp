/*
 * Pins the rules that turn Windows version data into edition codes and readable descriptions. Raw
 * input takes three routes: bare version numbers, the text columns of a WMI row, and an
 * OSVersionRecord as filled for the local system. The first two end in the numeric codes whose
 * texts the first test lists, while the record goes to OSDescription, which builds its own wording
 * from product type, suite bits and product info. The records are made in memory, so the results
 * don't depend on the machine that runs the tests.
 */
#include "OSVersionInfo.h"

#include <gtest/gtest.h>

using namespace svl;

namespace {

TEST(OSEdition, TypeTexts)
{
    // The position in the array is the code itself, so the order must follow the OS type
    // constants: code 9, for instance, is "Microsoft Windows 7".
    const char* texts[] = {"Unknown Windows Edition",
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
                           "Newest than Windows Server 2008 R2"};
    for (int code = 0; code <= 11; ++code)
        EXPECT_EQ(OSTypeText(code), QString(texts[code])) << code;
    // A code just outside 0 to 11 gives empty text, not the "Unknown Windows Edition" of code 0.
    EXPECT_TRUE(OSTypeText(12).isEmpty());
    EXPECT_TRUE(OSTypeText(-1).isEmpty());
}

TEST(OSEdition, ClassifyEachVersion)
{
    struct Case {
        std::uint32_t major, minor;
        bool workstation;
        int expected;
    };
    // The workstation flag decides only where a client and a server share a number: 6.1 gives 9 or
    // 10, but 5.1 gives 5 either way. Versions below 5.0 fall to 1. Anything after 6.1 gives 11,
    // and so does 5.3, which lies between known versions.
    const Case cases[] = {
        {4, 0, true, 1},   {4, 0, false, 1},  {3, 51, false, 1}, {5, 0, true, 2},  {5, 0, false, 3},
        {5, 1, true, 5},   {5, 1, false, 5},  {5, 2, true, 5},   {5, 2, false, 6}, {6, 0, true, 7},
        {6, 0, false, 8},  {6, 1, true, 9},   {6, 1, false, 10}, {6, 2, true, 11}, {6, 2, false, 11},
        {10, 0, true, 11}, {5, 3, false, 11},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyWindowsEdition(c.major, c.minor, c.workstation), c.expected)
            << c.major << "." << c.minor << " ws=" << c.workstation;
    // The two masks differ in the lowest bit alone, so that bit decides and the others must not
    // disturb the result.
    EXPECT_TRUE(IsWorkstationType(0x1003));
    EXPECT_FALSE(IsWorkstationType(0x1002));
}

TEST(OSEdition, VersionAbove5)
{
    // Only a text that reads as major 5 or lower is expected to give false. Text that can't be
    // parsed, "5.x.1" and the empty string included, counts as above 5.
    const std::pair<const char*, bool> cases[] = {
        {"6.1.7600", true},   {"5.2.3790", false}, {"6.1", true}, {"abc", true},
        {"10.0.19045", true}, {"5.x.1", true},     {"", true},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(IsVersionAbove5(text), expected) << text;
}

TEST(OSEdition, WmiRowClassification)
{
    // The arguments are build, caption, product type and version, all as text. Product type "1"
    // selects the workstation side, so 6.1 becomes Windows 7 and not Server 2008 R2.
    auto row = ClassifyWmiOsRow("7601", "Microsoft Windows 7 Professional", "1", "6.1.7601");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Major, 6);
    EXPECT_EQ(row->Minor, 1);
    EXPECT_EQ(row->Build, 7601);
    EXPECT_EQ(row->OSType, OSWindows7);
    EXPECT_EQ(row->EditionText, "Microsoft Windows 7 Professional");

    // The caption has "(R)" marks in it, yet the type is still found, because 5.2 with product
    // type "3" is enough.
    row = ClassifyWmiOsRow("3790", "Microsoft(R) Windows(R) Server 2003", "3", "5.2.3790");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->OSType, OSServer2003);

    // A version without a readable major and minor gives no row at all, so callers must test the
    // result before using it. "6" fails for want of a minor part.
    EXPECT_FALSE(ClassifyWmiOsRow("1", "x", "1", "abc"));
    EXPECT_FALSE(ClassifyWmiOsRow("1", "x", "1", "6"));
}

// Builds a filled NT-family record. HasProductInfo keeps its default, so a 6.x record made here
// goes through the NT naming unless the test sets the flag itself.
OSVersionRecord nt(std::uint32_t major, std::uint32_t minor, std::uint32_t build, std::uint8_t productType,
                   std::uint16_t suite = 0, const QString& sp = {})
{
    OSVersionRecord r;
    r.Filled = OSVersionRecord::Extended;
    r.PlatformId = OSVersionRecord::WinNT;
    r.Major = major;
    r.Minor = minor;
    r.Build = build;
    r.ProductType = productType;
    r.SuiteMask = suite;
    r.ServicePack = sp;
    return r;
}

TEST(OSEdition, DescriptionOfTheLocalSystem)
{
    OSVersionRecord win7 = nt(6, 1, 7601, VER_NT_WORKSTATION, 0x0100, "Service Pack 1");
    // The flag and the value belong together: with the flag set, 6.1 and product 48 give the
    // "Windows 7 Professional Edition" line.
    win7.HasProductInfo = true;
    win7.ProductInfo = 48;
    EXPECT_EQ(OSDescription(win7),
              "Windows 7 Professional Edition\nVersion 6.1 (Build 7601:  Service Pack 1)");

    // Blade and terminal-services bits: the blade bit picks the web edition.
    EXPECT_EQ(OSDescription(nt(5, 2, 3790, VER_NT_SERVER, 0x0400 | 0x0010 | 0x0100)),
              "Microsoft Windows Server 2003 Web Edition\nVersion 5.2 (Build 3790)");
    // Both suite bits are set and the Datacenter name wins, so 0x0080 has to be looked at before
    // 0x0002.
    EXPECT_EQ(OSDescription(nt(5, 2, 3790, VER_NT_SERVER, 0x0080 | 0x0002)),
              "Microsoft Windows Server 2003 Datacenter Edition\nVersion 5.2 (Build 3790)");
    EXPECT_EQ(OSDescription(nt(5, 1, 2600, VER_NT_WORKSTATION, VER_SUITE_PERSONAL, "Service Pack 3")),
              "Microsoft Windows XP Home Edition\nVersion 5.1 (Build 2600:  Service Pack 3)");
    EXPECT_EQ(OSDescription(nt(5, 0, 2195, VER_NT_SERVER, VER_SUITE_ENTERPRISE)),
              "Microsoft Windows 2000 Advanced Server\nVersion 5.0 (Build 2195)");
    // A domain controller is a product type of its own here: without suite bits, 5.0 gets the bare
    // name with no "Server" suffix.
    EXPECT_EQ(OSDescription(nt(5, 0, 2195, VER_NT_DOMAIN_CONTROLLER)),
              "Microsoft Windows 2000\nVersion 5.0 (Build 2195)");

    // The lower-case service pack text shows that the match ignores case. With the hotfix flag
    // set, the output is the fixed "Service Pack 6a", not the text of the record.
    OSVersionRecord nt4 = nt(4, 0, 1381, VER_NT_WORKSTATION, 0, "service pack 6");
    nt4.HasHotfixQ246009 = true;
    EXPECT_EQ(OSDescription(nt4),
              "Microsoft Windows NT Workstation 4.0\nVersion 4.0 (Build 1381:  Service Pack 6a)");

    // The build's high 16 bits are not part of the build number.
    EXPECT_EQ(OSDescription(nt(4, 0, 0x04000565, VER_NT_SERVER, VER_SUITE_ENTERPRISE)),
              "Microsoft Windows NT Server 4.0, Enterprise Edition\nVersion 4.0 (Build 1381)");

    // 6.x without the product-info query keeps the NT naming; an unknown product type gives an
    // empty first line.
    EXPECT_EQ(OSDescription(nt(6, 0, 6002, VER_NT_SERVER)),
              "Microsoft Windows NT Server 6.0\nVersion 6.0 (Build 6002)");
    OSVersionRecord odd = nt(6, 2, 9200, VER_NT_SERVER);
    odd.HasProductInfo = true;
    odd.ProductInfo = 0x63;
    EXPECT_EQ(OSDescription(odd), "\nVersion 6.2 (Build 9200)");

    // A default record has no platform data to go by, so the result is a single line without a
    // version.
    OSVersionRecord none;
    EXPECT_EQ(OSDescription(none), "Unknown OS");
}

TEST(OSEdition, Windows9xDescriptions)
{
    // For this platform the description is the name alone, with no version line. The minor number
    // picks the product (0, 10 or 90), and the service pack letter, stored after a leading space,
    // adds OSR2 or SE.
    auto w9x = [](std::uint32_t minor, const QString& sp) {
        OSVersionRecord r;
        r.Filled = OSVersionRecord::Plain;
        r.PlatformId = OSVersionRecord::Win9x;
        r.Major = 4;
        r.Minor = minor;
        r.ServicePack = sp;
        return r;
    };
    EXPECT_EQ(OSDescription(w9x(0, " C")), "Microsoft Windows 95 OSR2");
    EXPECT_EQ(OSDescription(w9x(0, "")), "Microsoft Windows 95");
    EXPECT_EQ(OSDescription(w9x(10, " A")), "Microsoft Windows 98 SE");
    EXPECT_EQ(OSDescription(w9x(90, "")), "Microsoft Windows Millennium Edition");
    EXPECT_EQ(OSDescription(w9x(3, "")), "Unknown OS");
}

TEST(OSEdition, EditionTextTable)
{
    struct Case {
        std::uint32_t minor, product;
        const char* expected;
    };
    // The minor number picks the family and the product code the edition: code 1 at 6.0 is Vista
    // Ultimate, while code 7 at 6.0 moves to the Server 2008 name.
    const Case cases[] = {
        {0, 1, "Windows Vista Ultimate Edition"},
        {1, 48, "Windows 7 Professional Edition"},
        {2, 4, "Windows Workstation Edition Enterprise Edition"},
        {0, 7, "Windows Server 2008 Standard Edition (full installation)"},
        {1, 8, "Windows Server 2008 R2 Datacenter Edition (full installation)"},
        {1, 9, "Small Business Server 2008 R2"},
        {2, 17, "Web Server Edition Edition"},
        {1, 41, "Windows Server 2008 R2 Enterprise Edition without Hyper-V (core installation)"},
        {0, PRODUCT_UNLICENSED, "Windows Vista Unlicensed product"},
        {1, 33, ""},
    };
    for (const auto& c : cases) {
        OSVersionRecord r;
        r.HasProductInfo = true;
        r.ProductInfo = c.product;
        EXPECT_EQ(WindowsEditionText(6, c.minor, r).value_or("<none>"), QString(c.expected)) << c.product;
    }
    EXPECT_FALSE(WindowsEditionText(6, 1, OSVersionRecord{}));
}

} // namespace
