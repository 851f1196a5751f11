// Text, date, size and version helpers.

#include "svlText.h"
#include "Platform.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace svl;

namespace {

// Switches the default locale and the process time zone for one scope.
class LocaleAndZone {
public:
    LocaleAndZone(const char* locale, const char* tz) : m_oldLocale(QLocale()), m_oldTz(std::getenv("TZ"))
    {
        QLocale::setDefault(QLocale(QLatin1String(locale)));
        setenv("TZ", tz, 1);
        // Changing the TZ variable alone is not enough; tzset() makes the C library take over the
        // new zone.
        tzset();
    }
    ~LocaleAndZone()
    {
        // Done in the destructor, so the default locale comes back even when a failed ASSERT
        // leaves the test early.
        QLocale::setDefault(m_oldLocale);
        setenv("TZ", m_oldTz.c_str(), 1);
        tzset();
    }

private:
    QLocale m_oldLocale;
    std::string m_oldTz;
};

} // namespace

TEST(TextSqlDate, IsoTextIsTheSameUnderEveryLocaleAndZoneAndReadsBack)
{
    struct Case {
        QDateTime value;
        const char* text;
    };
    // These values are local wall-clock times, so their text must be the same in Berlin and in New
    // York. The year 999 shows that years are padded to four digits.
    const Case cases[] = {
        {QDateTime(QDate(2010, 3, 4), QTime(5, 6, 7)), "2010-03-04T05:06:07"},
        {QDateTime(QDate(2010, 3, 4), QTime(0, 0, 0)), "2010-03-04T00:00:00"},
        {QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59, 999)), "2025-12-31T23:59:59"}, // no milliseconds
        {QDateTime(QDate(999, 1, 2), QTime(3, 4, 5)), "0999-01-02T03:04:05"},
    };
    for (const auto& [locale, tz] :
         {std::pair{"de_DE", "Europe/Berlin"}, std::pair{"en_US", "America/New_York"}}) {
        LocaleAndZone scope(locale, tz);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(locale) + " " + c.text);
            EXPECT_EQ(DateTimeToIsoText(c.value), QLatin1String(c.text));
            const QDateTime back = IsoTextToDateTime(QLatin1String(c.text));
            EXPECT_EQ(back.date(), c.value.date());
            // Compared to the second only, because the text drops the milliseconds: 23:59:59.999
            // reads back as 23:59:59.000.
            EXPECT_EQ(back.time().toString("HH:mm:ss"), c.value.time().toString("HH:mm:ss"));
        }
    }

    // A moment held in UTC is stored as the local time that reads back as the same moment.
    const QDateTime utc(QDate(2010, 3, 4), QTime(4, 6, 7), Qt::UTC);
    // In early March Berlin is one hour ahead of UTC, so 04:06:07 becomes 05:06:07; New York is
    // five hours behind, which gives 23:06:07 on the day before.
    for (const auto& [tz, text] : {std::pair{"Europe/Berlin", "2010-03-04T05:06:07"},
                                   std::pair{"America/New_York", "2010-03-03T23:06:07"}}) {
        LocaleAndZone scope("en_US", tz);
        EXPECT_EQ(DateTimeToIsoText(utc), QLatin1String(text)) << tz;
        // QDateTime compares moments and not wall-clock fields, so a local result can equal a UTC
        // value. It must be read while the zone is still switched.
        EXPECT_EQ(IsoTextToDateTime(QLatin1String(text)), utc) << tz;
    }
}

TEST(TextSqlDate, ReaderAcceptsSqlVariantsAndRejectsGarbage)
{
    const QDateTime t(QDate(2010, 3, 4), QTime(5, 6, 7));
    EXPECT_EQ(IsoTextToDateTime("2010-03-04 05:06:07"), t);
    // The reader keeps a fraction of a second although the writer drops it.
    EXPECT_EQ(IsoTextToDateTime("2010-03-04T05:06:07.250"), t.addMSecs(250));
    EXPECT_EQ(IsoTextToDateTime("2010-03-04"), QDateTime(QDate(2010, 3, 4), QTime(0, 0)));
    // The hour that Europe/Berlin skips in spring still reads (as the moment it stands for).
    const QDateTime gap = IsoTextToDateTime("2026-03-29T02:30:00");
    EXPECT_TRUE(gap.isValid());
    // No zone is set in this test, so the process itself has to run in Europe/Berlin. There 02:30
    // is taken with the winter offset of one hour, which is 01:30 UTC.
    EXPECT_EQ(gap.toUTC(), QDateTime(QDate(2026, 3, 29), QTime(1, 30), Qt::UTC));
    // An invalid value is written as empty text, but empty text is refused by the reader below, so
    // this pair does not round-trip.
    EXPECT_EQ(DateTimeToIsoText(QDateTime()), "");
    // Refused are empty text, a trailing character, the German day order, month 13, hour 25 and
    // plain words.
    for (const char* bad : {"", "2010-03-04T05:06:07x", "04.03.2010 05:06:07", "2010-13-01T00:00:00",
                            "2010-03-04T25:00:00", "garbage"}) {
        SCOPED_TRACE(bad);
        // The two readers report the same failure differently: one throws, the other returns an
        // invalid value that the caller has to check.
        EXPECT_THROW(IsoTextToDateTime(QLatin1String(bad)), EConvertError);
        EXPECT_FALSE(tryIsoTextToDateTime(QLatin1String(bad)).isValid());
    }
}

TEST(TextUserDate, TheUsersShortDateAndLongTimeWithoutZoneAndNoTimeAtMidnight)
{
    // The time is left out at exactly midnight: one second past it is still written as 00:00:01.
    const struct {
        const char* locale;
        QDateTime time;
        const char* text;
    } cases[] = {
        {"en_US", QDateTime(QDate(2024, 5, 11), QTime(8, 30, 15)), "5/11/24 8:30:15 AM"},
        {"en_US", QDateTime(QDate(2024, 12, 28), QTime(22, 58, 58)), "12/28/24 10:58:58 PM"},
        {"en_US", QDateTime(QDate(2024, 5, 11), QTime(0, 0)), "5/11/24"},
        {"de_DE", QDateTime(QDate(2024, 5, 11), QTime(8, 30, 15)), "11.05.24 08:30:15"},
        {"de_DE", QDateTime(QDate(2024, 5, 11), QTime(0, 0, 1)), "11.05.24 00:00:01"},
    };
    for (const auto& c : cases) {
        LocaleAndZone scope(c.locale, "Europe/Berlin");
        EXPECT_EQ(UserDateTimeText(c.time), QString::fromUtf8(c.text)) << c.locale;
        // The part before the first blank is the date, so both functions must format the day
        // alike.
        EXPECT_EQ(UserDateText(c.time.date()), UserDateTimeText(c.time).section(' ', 0, 0)) << c.locale;
    }
}

TEST(TextByteSize, ThresholdsAreStrictlyAbove)
{
    // A unit changes one byte above its limit: 1048576 bytes are still 1024.00 KB, 1048577 are
    // 1.00 MB. The LL suffix on the 5000 keeps that product from overflowing an int.
    const std::pair<qint64, const char*> cases[] = {
        {0, "0.00 KB"},
        {512, "0.50 KB"},
        {1024, "1.00 KB"},
        {1025, "1.00 KB"},
        {1048576, "1024.00 KB"},
        {1048577, "1.00 MB"},
        {1073741824, "1024.00 MB"},
        {1073741825, "1.00 GB"},
        {3221225472, "3.00 GB"},
        {5000LL * 1073741824, "5000.00 GB"}, // no thousands separator
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(FormatByteSize(bytes), QLatin1String(text)) << bytes;

    // The decimal sign follows the default locale: a point in the table above, a comma from here
    // to the end of the test.
    LocaleAndZone german("de_DE", "Europe/Berlin");
    EXPECT_EQ(FormatByteSize(512), "0,50 KB");
    EXPECT_EQ(FormatByteSize(3221225472), "3,00 GB");
}

TEST(TextVersion, DetailedAndPlainTexts)
{
    // The detailed text takes the build number from the fourth part of the file version, here
    // 2045; the plain text is the file version unchanged.
    EXPECT_EQ(VersionText(true, "2.0.1.2045", "2.0.1"), "Version 2.0.1 (Build 2045)");
    EXPECT_EQ(VersionText(false, "2.0.1.2045", "2.0.1"), "2.0.1.2045");
    EXPECT_EQ(VersionText(false, "", ""), "");
    // Empty versions are not treated specially in the detailed form: its fixed words stay, with
    // gaps where the numbers would go.
    EXPECT_EQ(VersionText(true, "", ""), "Version  (Build )");

    // The program's own version must never be the one whose stored passwords are read as entered.
    EXPECT_NE(GetVersionText(false), "2.0.1.2045");
    const auto v = GetFileVersionStrings();
    EXPECT_TRUE(v.FileVersion.startsWith(v.ProductVersion + '.'));
    // section('.', 3) yields everything from the fourth part on, the same piece the detailed text
    // shows as the build.
    EXPECT_EQ(GetVersionText(true),
              "Version " + v.ProductVersion + " (Build " + v.FileVersion.section('.', 3) + ")");
}

TEST(TextEventLogNames, DisplayNamesRoundTripAndOthersPassThrough)
{
    // Each key goes to its display name and back. Upper-case SRVDISKINFO returns as SrvDiskInfo,
    // so the lookup ignores case and answers with its own spelling.
    const std::pair<const char*, const char*> cases[] = {
        {"srvdiskinfo", "SrvDiskInfo"}, {"SRVDISKINFO", "SrvDiskInfo"}, {"odiag", "odiag"},
        {"osession", "osession"},       {"oalerts", "oalerts"},
    };
    for (const auto& [key, back] : cases)
        EXPECT_EQ(EventLogKeyName(EventLogDisplayName(QLatin1String(key))), QLatin1String(back)) << key;
    EXPECT_EQ(EventLogDisplayName("srvdiskinfo"), "Server Disk Capacity");
    EXPECT_EQ(EventLogKeyName("microsoft office SESSIONS"), "osession");
    // Names without an entry pass through both directions unchanged.
    EXPECT_EQ(EventLogDisplayName("Application"), "Application");
    EXPECT_EQ(EventLogKeyName("Windows PowerShell"), "Windows PowerShell");
    EXPECT_EQ(SpacesToUnderscores("Windows PowerShell x"), "Windows_PowerShell_x");
    EXPECT_EQ(UnderscoresToSpaces("Windows_PowerShell"), "Windows PowerShell");
}

TEST(TextFiles, TemplateListAndTextFile)
{
    test::TempHome home;
    // The extension must be .htm in either case: b.HTM is listed, c.html and d.txt are not. Hidden
    // files count too.
    for (const char* name : {"Default.htm", "b.HTM", "c.html", "d.txt", ".hidden.htm"}) {
        QFile f(home.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The folder's own templates, and the shipped ones it has no copy of, in name order.
    EXPECT_EQ(ReportTemplateNames(home.path() + '/'), QStringList({".hidden.htm", "b.HTM", "Default.htm", "Plain.htm"}));

    // Whatever the encoding, line ends become CR LF and a last line without one gets it; byte
    // order marks are dropped. An empty file stays empty and gains no line end.
    const std::pair<QByteArray, QString> texts[] = {
        {"a\nb", "a\r\nb\r\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"\xEF\xBB\xBF\xC3\xA9t\xC3\xA9", QString::fromUtf8("\xC3\xA9t\xC3\xA9\r\n")},
        {"caf\xE9", QString::fromUtf8("caf\xC3\xA9\r\n")}, // not UTF-8: Windows-1252
        {QByteArray::fromHex("fffe61000d000a00e900"), QString::fromUtf8("a\r\n\xC3\xA9\r\n")}, // UTF-16LE
        {QByteArray::fromHex("feff0061000a00e9"), QString::fromUtf8("a\r\n\xC3\xA9\r\n")},     // UTF-16BE
        {"", ""},
    };
    for (const auto& [bytes, expected] : texts) {
        QFile f(home.file("t.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        EXPECT_EQ(LoadTextFile(home.file("t.txt")), expected) << bytes.toStdString();
    }
    // A file that is not there reads as empty text, just like an empty file.
    EXPECT_EQ(LoadTextFile(home.file("missing.txt")), "");
}

TEST(TextFolders, SelectFolderAsksWithItsTitle)
{
    test::ScriptedDialogs dlg;
    // Only one answer is queued, so the second call below finds none and counts as cancelled.
    dlg.fileAnswers.enqueue("/tmp/x");
    EXPECT_EQ(SelectFolder(), "/tmp/x");
    ASSERT_EQ(dlg.fileRequests.size(), 1);
    EXPECT_EQ(dlg.fileRequests[0].title, "Chose Folder ...");
    EXPECT_EQ(SelectFolder(), ""); // cancelled
}

// A template name becomes a path in one place: inside the templates folder, or the shipped
// template the folder has no copy of; never a file outside the folder.
TEST(TextFiles, TemplateNamesResolveInsideTheTemplatesFolderOrToTheShippedOnes)
{
    test::TempHome home;
    const QString folder = home.file("tpl") + '/';
    QDir().mkpath(folder);
    test::writeFile(folder + "Default.htm", "own");
    test::writeFile(home.file("secret.txt"), "secret");
    // The link's name lies inside the folder but its target does not, so a check of the name alone
    // would let it through.
    QFile::link(home.file("secret.txt"), folder + "link.htm");
    const QString shipped = QDir::cleanPath(platform::shippedPath("Templates") + "/Plain.htm");
    ASSERT_TRUE(QFileInfo::exists(shipped)) << shipped.toStdString();

    // Missing.htm is accepted although no such file exists: the function decides where a name may
    // point, not whether the file is there. Names that lead outside the folder, absolute paths and
    // the empty name give an empty path.
    const struct {
        QString name;
        QString path; // empty: refused
    } cases[] = {
        {"Default.htm", QDir::cleanPath(folder + "Default.htm")},
        {"Plain.htm", shipped},
        {"Missing.htm", QDir::cleanPath(folder + "Missing.htm")},
        {"../secret.txt", {}},
        {"../../secret.txt", {}},
        {"/../../../../etc/passwd", {}},
        {home.file("secret.txt"), {}},
        {"../../../../../../../.." + home.file("secret.txt"), {}},
        {"link.htm", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_EQ(ReportTemplatePath(folder, c.name, &error), c.path) << c.name.toStdString();
        // Exactly one of the two is filled: either a path or an error text.
        EXPECT_EQ(error.isEmpty(), !c.path.isEmpty()) << c.name.toStdString();
    }
}
