// Options load and save against a real preferences file, the derived values and the
// automatic-retrieval timer.

#include "AppLog.h"
#include "Options.h"
#include "PasswordEncoders.h"
#include "ReportStore.h"
#include "TestSupport.h"
#include "svlText.h"
#include "svlVersion.h"
#include "svlXMLPreferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace svl;

namespace {

// Builds a whole preferences file around the given elements. The version stamp matters: a file
// stamped with an old version such as 2.0.1.2045 is read as holding passwords as entered.
QByteArray prefsFile(const QByteArray& body, const QByteArray& version = "2.1.0.1")
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<SVLData AppVersion=\"" + version + "\">" + body +
           "</SVLData>";
}

// A fresh program folder, default settings and an empty application log for each test.
class OptionsTest : public ::testing::Test {
protected:
    // Options, log and environment are shared by the whole process. A scramble key left in the
    // environment would change how passwords are stored, and old log entries would upset the tests
    // that count messages.
    void SetUp() override
    {
        qunsetenv("SARNIVEL_SCRAMBLE_KEY");
        appLog().clear();
        options() = defaultOptions();
    }
    void TearDown() override { options() = defaultOptions(); }

    // Asks the context each time instead of keeping the path, so a test that sets up another
    // TempHome gets the file of that folder.
    QString file() const { return ctx().preferencesFileName(); }
    QStringList logMessages() const
    {
        QStringList list;
        for (const auto& e : appLog().entries())
            list << e.Message;
        return list;
    }
    // One load gathers its faulty attributes in a single entry, so the size of this list counts
    // loads with faults, not faults.
    QStringList readErrors() const { return logMessages().filter("Error reading options: "); }

    test::TempHome home;
    // Stops the time for the test, so that values taken from "now" can be compared exactly. The
    // odd seconds show whether they survive storing.
    test::FixedClock clock{QDateTime(QDate(2026, 4, 1), QTime(10, 7, 25))};
};

} // namespace

TEST_F(OptionsTest, FirstRunWritesEveryDefaultAndASecondRunChangesNoByte)
{
    // The file passes through three states: a bare root element, then all elements with empty
    // attributes after the load, then real values after the save.
    ASSERT_TRUE(EnsurePreferencesFile());
    EXPECT_EQ(test::readFile(file()), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<SVLData AppVersion=\"" +
                                   QByteArray(SVL_VERSION_TEXT) + "\" />\r\n");

    LoadOptions();
    EXPECT_TRUE(readErrors().isEmpty()) << readErrors().join('\n').toStdString();
    // The load wrote back what it added: every element, with empty attributes.
    const QByteArray afterLoad = test::readFile(file());
    EXPECT_TRUE(afterLoad.contains("\t\t<RetrievingLimits MaxLimit=\"\" MaxEvents=\"\" LastOnNew=\"\" "
                                   "RememberLast=\"\" />\r\n"));
    // The attributes just written are empty, and an empty attribute means the default, so the
    // value in memory is 300 while the file still shows nothing.
    EXPECT_EQ(options().RetrieveMaxEvents, 300);
    EXPECT_EQ(options().DatabaseFolder, home.path() + "/Data/");
    EXPECT_EQ(options().MaintenanceLastTime, ctx().now());

    ASSERT_TRUE(SaveOptions());
    const QByteArray firstRun = test::readFile(file());
    // Elements in the file's order, not in reading order.
    EXPECT_LT(firstRun.indexOf("<Retrieving "), firstRun.indexOf("<Filter "));
    EXPECT_LT(firstRun.indexOf("<GeneralOptions>"), firstRun.indexOf("<Layout "));
    EXPECT_TRUE(firstRun.contains("<RetrievingLimits MaxLimit=\"True\" MaxEvents=\"300\" LastOnNew=\"True\" "
                                  "RememberLast=\"True\" />"));
    // Folders below the program folder are stored relative to it and with backslashes, while
    // memory holds the full path with slashes.
    EXPECT_TRUE(firstRun.contains("<Paths Database=\"Data\\\" Templates=\"Templates\\\" Temp=\"Temp\\\" "
                                  "DefaultHTMLTemplate=\"Default.htm\" />"));
    // Only the opening bracket is escaped; XML allows a bare ">" inside an attribute value.
    EXPECT_TRUE(firstRun.contains("Sender=\"Sarniv Reporter&lt;sarnivel@localhost>\""))
        << firstRun.toStdString();
    // Times are stored as days since 30 December 1899 with the time of day as a fraction. 1 April
    // 2026 is day 46113, and 10:07:25 is 36445 of 86400 seconds, which gives .42181713.
    EXPECT_TRUE(
        firstRun.contains("<DBMaintenance RunOnStart=\"True\" LastTime=\"46113.42181713\" Date=\"0\" />"))
        << firstRun.toStdString();
    EXPECT_TRUE(firstRun.contains("\t<OutsideTools RemoteDesktop=\"xfreerdp\" RemoteDesktopArgs=\"/v:%s\" "
                                  "EventViewer=\"\" EventViewerArgs=\"%s\" />\r\n"))
        << firstRun.toStdString();

    // Next run, later: nothing changed, so nothing is written differently.
    clock.advanceSecs(3600);
    options() = defaultOptions();
    LoadOptions();
    // The clock now stands an hour later, so this value can only come from the file. Eight
    // decimals of a day are less than a millisecond, enough to get the exact second back.
    EXPECT_EQ(options().MaintenanceLastTime, QDateTime(QDate(2026, 4, 1), QTime(10, 7, 25)));
    ASSERT_TRUE(SaveOptions());
    EXPECT_EQ(test::readFile(file()), firstRun);
}

TEST_F(OptionsTest, SavedSettingsComeBackAndUnknownNodesStay)
{
    // Neither the Plugin element nor the Custom attribute is a known setting. A save must change
    // the loaded document in place, because writing only known settings would lose both.
    test::writeFile(file(), prefsFile("<Plugin x=\"1\"><Deep y=\"2\"/></Plugin>"
                               "<Layout Custom=\"keep\" Theme=\"4\"/>"));
    LoadOptions();
    EXPECT_EQ(options().LayoutTheme, 4);
    TOptions& o = options();
    o.RetrieveMaxEvents = 1234;
    o.ViewListMode = 6;
    o.SelectedEventLogs = {"Application", "Windows_PowerShell"};
    // An empty list needs a mark of its own, since an empty attribute stands for the default list.
    // It is therefore stored as "null", as checked below.
    o.IgnoredEventLogs = {};
    o.FilterFormLayout = {"10", "20", "800", "600", "120"};
    o.EventsColumnWidths[8] = 77;
    o.MailOptions.Recipents = "a@example.org; b@example.org";
    o.MailOptions.ReportType = 3;
    o.UseEmbeddedDatabase = false;
    o.SQLServerAuthentication = 2;
    o.CurrentServerListID = 5;
    o.ServersInfoLastRun = QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7));
    // This folder lies outside the program folder, so it is stored in full and keeps its slashes;
    // the templates folder below lies inside and is shortened to "My Templates\".
    o.DatabaseFolder = "/var/lib/sarnivel-db/";
    o.TemplatesFolder = home.path() + "/My Templates/";
    // A copy, not a reference: options() is reset before the second load, and the comparison needs
    // the values as they were saved.
    const TOptions saved = o;
    ASSERT_TRUE(SaveOptions());

    const QByteArray text = test::readFile(file());
    EXPECT_TRUE(text.contains("<Plugin x=\"1\">\r\n\t\t<Deep y=\"2\" />\r\n\t</Plugin>"));
    EXPECT_TRUE(text.contains("Custom=\"keep\""));
    EXPECT_TRUE(text.contains("Ignored=\"null\""));
    EXPECT_TRUE(text.contains("Database=\"/var/lib/sarnivel-db/\""));
    EXPECT_TRUE(text.contains("Templates=\"My Templates\\\""));

    options() = defaultOptions();
    LoadOptions();
    const TOptions& r = options();
    EXPECT_EQ(r.RetrieveMaxEvents, 1234);
    EXPECT_EQ(r.ViewListMode, 6);
    EXPECT_EQ(r.SelectedEventLogs, saved.SelectedEventLogs);
    EXPECT_TRUE(r.IgnoredEventLogs.isEmpty());
    EXPECT_EQ(r.FilterFormLayout, saved.FilterFormLayout);
    EXPECT_EQ(r.EventsColumnWidths[8], 77);
    EXPECT_EQ(r.MailOptions.Recipents, saved.MailOptions.Recipents);
    EXPECT_EQ(r.MailOptions.ReportType, 3);
    EXPECT_FALSE(r.UseEmbeddedDatabase);
    // The test never sets this field; the load derives it from the database choice, and with the
    // embedded database off it is "ado".
    EXPECT_EQ(r.DatabaseProtocol, "ado");
    EXPECT_EQ(r.CurrentServerListID, 5);
    EXPECT_EQ(r.ServersInfoLastRun, saved.ServersInfoLastRun);
    EXPECT_EQ(r.DatabaseFolder, saved.DatabaseFolder);
    EXPECT_EQ(r.TemplatesFolder, saved.TemplatesFolder);
    EXPECT_TRUE(readErrors().isEmpty());
}

TEST_F(OptionsTest, FolderAndListForms)
{
    struct Case {
        const char* stored;
        QString folder;
    };
    // A leading backslash still means a folder below the program folder, as in "\Data", while a
    // leading slash makes the path absolute. In each case the result has slashes only and ends
    // with one.
    const Case cases[] = {
        {"Data\\", home.path() + "/Data/"},
        {"\\Data", home.path() + "/Data/"},
        {"db\\sub", home.path() + "/db/sub/"},
        {"/srv/db", "/srv/db/"},
    };
    for (const Case& c : cases) {
        test::writeFile(file(), prefsFile("<GeneralOptions><Paths Database=\"" + QByteArray(c.stored) +
                                   "\"/></GeneralOptions>"));
        LoadOptions();
        EXPECT_EQ(options().DatabaseFolder, c.folder) << c.stored;
        // With the embedded database the connection text is simply the folder plus the database
        // name, so it must be rebuilt whenever the folder changes.
        EXPECT_EQ(options().DatabaseString, c.folder + "SVLDB");
    }

    // A Windows drive path names nothing here: the default folder, and the load says so.
    test::writeFile(file(), prefsFile("<GeneralOptions><Paths Database=\"D:\\SVL\\\"/>"
                               "<EventLogs Ignored=\"\" Selected=\"System\"/></GeneralOptions>"));
    LoadOptions();
    EXPECT_EQ(options().DatabaseFolder, home.path() + "/Data/");
    // The log is not cleared between the loads of this test, so a single entry also proves that
    // the four valid forms above raised no complaint.
    ASSERT_EQ(readErrors().size(), 1);
    EXPECT_TRUE(readErrors()[0].contains("GeneralOptions/Paths@Database")) << readErrors()[0].toStdString();
    // An empty Ignored is the default list; "null" is the empty one (above).
    EXPECT_EQ(options().IgnoredEventLogs,
              QStringList({"odiag", "osession", "PowerShell", "Windows_PowerShell"}));
    EXPECT_EQ(options().SelectedEventLogs, QStringList({"System"}));
}

TEST_F(OptionsTest, OneBadAttributeCostsOnlyItself)
{
    // The faulty values sit beside good ones, in the same element and in later ones, to show that
    // reading goes on after a fault.
    test::writeFile(file(), prefsFile("<GeneralOptions>"
                               "<Retrieving Information=\"True\"/>"
                               "<RetrievingLimits MaxEvents=\"lots\" RememberLast=\"False\"/>"
                               "<View Consolidated=\"maybe\"/>"
                               "</GeneralOptions>"
                               "<DatabaseEngine><ServerList CurrentID=\"7\"/></DatabaseEngine>"));
    LoadOptions();
    const TOptions& o = options();
    EXPECT_TRUE(o.RetrieveInformation);
    // The default replaces "lots", while RememberLast from the same element is still read as
    // False.
    EXPECT_EQ(o.RetrieveMaxEvents, 300);
    EXPECT_FALSE(o.RetrieveRememberLast);
    EXPECT_TRUE(o.ViewConsolidated);
    EXPECT_EQ(o.CurrentServerListID, 7);
    EXPECT_TRUE(o.UseEmbeddedDatabase);
    // This text is rebuilt from the flags after reading; Information appears because the file
    // switched it on. Each name is preceded by a space, hence the one at the start.
    EXPECT_EQ(o.RetrievedTypesText, " Warning Error Failure Audit Information Critical");

    ASSERT_EQ(readErrors().size(), 1);
    EXPECT_EQ(readErrors()[0],
              "Error reading options: GeneralOptions/RetrievingLimits@MaxEvents: 'lots' is not a "
              "valid integer value; GeneralOptions/View@Consolidated: 'maybe' is not a valid "
              "boolean value");
    EXPECT_EQ(appLog().entries().last().Level, 2);

    // The next save keeps the user's other values and mends the bad ones.
    ASSERT_TRUE(SaveOptions());
    const QByteArray text = test::readFile(file());
    EXPECT_TRUE(text.contains("CurrentID=\"7\""));
    EXPECT_TRUE(text.contains("MaxEvents=\"300\""));
    EXPECT_TRUE(text.contains("RememberLast=\"False\""));
}

// "Maximum threads:" keeps 1 to 9999; a hand-edited value outside that range would start no
// worker at all (every retrieval "No servers for prepare") or far too many.
TEST_F(OptionsTest, AThreadCountOutsideTheDialogsRangeIsReadAsTheNearestValidOne)
{
    // -2147483648 is the smallest 32-bit integer and must still parse, so that it is raised to 1
    // instead of being rejected. The empty value is not clamped: it means the default, 50.
    const std::pair<const char*, int> cases[] = {{"0", 1},       {"-3", 1},      {"-2147483648", 1}, {"1", 1},
                                                 {"50", 50},     {"9999", 9999}, {"10000", 9999},    {"", 50}};
    for (const auto& [stored, read] : cases) {
        SCOPED_TRACE(stored);
        // Without the reset, a value left over from the previous row could hide a load that did
        // not set the field.
        options() = defaultOptions();
        test::writeFile(file(), prefsFile(QByteArray("<GeneralOptions><RetrievingThreads Max=\"") + stored +
                                          "\"/></GeneralOptions>"));
        LoadOptions();
        EXPECT_EQ(options().RetrievingThreadsMax, read);
    }
    // Moving a number into the range is silent; only text that is no number at all is reported.
    EXPECT_TRUE(readErrors().isEmpty()) << readErrors().join('\n').toStdString();
}

TEST_F(OptionsTest, AFileThatIsNotXmlIsKeptAsideAndReplaced)
{
    const QByteArray broken = "<SVLData AppVersion=\"2.1.0.1\"><GeneralOptions>";
    test::writeFile(file(), broken);
    // A value that is not the default shows that a failed read resets the options instead of
    // leaving the old ones in force.
    options().CurrentServerListID = 99;
    LoadOptions();
    EXPECT_EQ(test::readFile(file() + ".bad"), broken);
    EXPECT_EQ(options().CurrentServerListID, 1);
    // The replacement is already complete on disk: the load adds the standard elements to it just
    // as on a first run.
    EXPECT_TRUE(LoadSVLData(file()).child("DatabaseEngine").child("ServerList").hasAttribute("CurrentID"));
    EXPECT_EQ(logMessages().filter("kept as").size(), 1);

    // A second broken file does not overwrite the first one kept aside.
    test::writeFile(file(), "not xml at all");
    LoadOptions();
    EXPECT_EQ(test::readFile(file() + ".bad"), broken);
    EXPECT_EQ(test::readFile(file() + ".bad1"), "not xml at all");
}

// A dangling link is easily mistaken for a free name, because an existence check follows the link
// and finds no target. Writing to that name would then create a file wherever the link points. The
// search for a free name must count the link itself as taken and go on to the next suffix.
TEST_F(OptionsTest, AnUnreadableFileIsKeptAsideUnderAFreeNameAndNothingIsWrittenThroughALink)
{
    // Names of the program folder that already hold a link whose target is missing.
    struct Case {
        const char* name;
        QStringList danglingLinks;   // "<file>.bad..." suffixes taken by dangling links
        bool targetFolderExists;     // the links point into a folder that exists
        const char* keptAs;
    };
    const Case cases[] = {
        {"link into a missing folder", {".bad"}, false, ".bad1"},
        {"link into an existing folder", {".bad"}, true, ".bad1"},
        {"two links", {".bad", ".bad1"}, true, ".bad2"},
    };
    const QByteArray broken = "<SVLData AppVersion=\"2.1.0.1\"><GeneralOptions>";
    for (const Case& c : cases) {
        test::TempHome caseHome;
        QTemporaryDir outside;
        // With the folder in place, a write through the link would succeed and create the target;
        // with the folder missing, it would fail and the unreadable file might not be kept. The
        // two situations break in different ways, so both are tried.
        const QString targetFolder = outside.path() + (c.targetFolderExists ? "" : "/missing");
        for (const QString& suffix : c.danglingLinks)
            ASSERT_TRUE(QFile::link(targetFolder + "/stolen" + suffix, file() + suffix)) << c.name;
        test::writeFile(file(), broken);
        appLog().clear();

        LoadOptions();
        EXPECT_EQ(test::readFile(file() + c.keptAs), broken) << c.name;
        for (const QString& suffix : c.danglingLinks) {
            // exists() follows the link, so false means that its target is still missing, while
            // isSymLink() shows that the link was neither removed nor replaced.
            const QFileInfo link(file() + suffix);
            EXPECT_TRUE(link.isSymLink()) << c.name << ": " << suffix.toStdString();
            EXPECT_FALSE(link.exists()) << c.name << ": " << suffix.toStdString() << " now leads to a file";
        }
        // Must be completely empty: neither a target file nor the "missing" folder may have been
        // created.
        EXPECT_EQ(QDir(outside.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList()) << c.name;
        EXPECT_EQ(logMessages().filter(QStringLiteral("kept as \"%1%2\"").arg(file(), c.keptAs)).size(), 1)
            << c.name << ": " << logMessages().join('\n').toStdString();
        // A fresh file with the defaults took its place.
        EXPECT_TRUE(LoadSVLData(file()).child("DatabaseEngine").child("ServerList").hasAttribute("CurrentID"))
            << c.name;
    }
}

TEST_F(OptionsTest, PasswordsAreNeverStoredAsEntered)
{
    // Given as UTF-8 bytes so that the test does not depend on the encoding of the source; it
    // shows that a password outside ASCII survives scrambling.
    const QString cyrillic = QString::fromUtf8("\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C");
    // A file of the version that kept passwords as entered.
    test::writeFile(
        file(),
        prefsFile(
            "<EmailOptions><SMTPServer Pass=\"Mail-Secret1\"/></EmailOptions>"
            "<DatabaseEngine UseEmbeded=\"False\"><SQLServer Password=\"Sql;Secret2\" Authentication=\"2\" "
            "User=\"sa\"/></DatabaseEngine>"
            "<Reports><Report ID=\"3\" Name=\"Nightly\"><ReportData LstID=\"1\"/>"
            "<Schedule User=\"job\" Pass=\"Job-Secret3\"/></Report>"
            "<Report ID=\"4\" Name=\"Other\"><ReportData LstID=\"1\"/><Schedule Pass=\"\"/></Report></Reports>",
            "2.0.1.2045"));
    LoadOptions();
    // The old version stamp makes the load take the password as it stands instead of trying to
    // unscramble it.
    EXPECT_EQ(options().MailOptions.Pass, "Mail-Secret1");
    EXPECT_EQ(options().SQLServerPassword, "Sql;Secret2");
    // The password contains a semicolon, which would end the field, so it is put in quotes within
    // the connection text.
    EXPECT_EQ(options().DatabaseString,
              "Provider=SQLOLEDB.1;Password=\"Sql;Secret2\";Persist Security Info=True;"
              "User ID=sa;Initial Catalog=SVLDB;Data Source=.\\SQLEXPRESS");
    // Only the mail password is changed. The SQL Server one stays as loaded, so the save must
    // scramble it because of the old stamp, not because of an edit.
    options().MailOptions.Pass = cyrillic;
    ASSERT_TRUE(SaveOptions());

    const QByteArray text = test::readFile(file());
    EXPECT_TRUE(text.contains("AppVersion=\"" SVL_VERSION_TEXT "\""));
    EXPECT_FALSE(text.contains("Sql;Secret2"));
    // The saved reports' job passwords of the old file are scrambled along with the stamp, and the
    // saved reports still read them; rescheduling a definition keeps the password it had.
    EXPECT_FALSE(text.contains("Job-Secret3"));
    EXPECT_EQ(LoadReportTask(3).Pass, "Job-Secret3");
    // An empty password stays empty in the file as well. Were it scrambled, an account without a
    // password would look as if it had one.
    EXPECT_EQ(LoadReportTask(4).Pass, "");
    EXPECT_EQ(LoadSVLData(file()).child("Reports").childElements("Report")[1].child("Schedule").attributeText("Pass"),
              "");
    EXPECT_FALSE(text.contains(cyrillic.toUtf8()));
    for (const QString& message : logMessages())
        EXPECT_FALSE(message.contains("Secret2")) << message.toStdString();

    options() = defaultOptions();
    LoadOptions();
    EXPECT_EQ(options().MailOptions.Pass, cyrillic);
    EXPECT_EQ(options().SQLServerPassword, "Sql;Secret2");
    // Unchanged passwords keep their stored text: saving again rewrites nothing.
    ASSERT_TRUE(SaveOptions());
    EXPECT_EQ(test::readFile(file()), text);

    // The task holds the readable password, and saving scrambles it again. Renaming alone must
    // neither lose it, scramble it twice nor write it as entered.
    TWizReportTask rescheduled = LoadReportTask(3);
    rescheduled.Name = "Renamed";
    ASSERT_TRUE(SaveReportTask(rescheduled));
    EXPECT_EQ(LoadReportTask(3).Pass, "Job-Secret3");
    EXPECT_FALSE(test::readFile(file()).contains("Job-Secret3"));
}

TEST_F(OptionsTest, TheScrambleKeyIsASetting)
{
    // The key is taken from the environment during LoadOptions, so it must be set before the load.
    qputenv("SARNIVEL_SCRAMBLE_KEY", "ABCDEFGHIJKLMNOP");
    test::writeFile(file(), prefsFile(""));
    LoadOptions();
    EXPECT_EQ(options().PasswordScrambleKey, "ABCDEFGHIJKLMNOP");
    options().SQLServerPassword = "topsecret";
    ASSERT_TRUE(SaveOptions());
    const QString stored =
        LoadSVLData(file()).child("DatabaseEngine").child("SQLServer").getString("Password");
    // Only the two checks together prove that the key was used: the right one restores the
    // password and the built-in one does not.
    EXPECT_EQ(UnscrambleText(stored, "ABCDEFGHIJKLMNOP"), "topsecret");
    EXPECT_NE(UnscrambleText(stored, kDefaultScrambleKey), "topsecret");

    // Read with another key the password is lost, but its stored text survives a save.
    qunsetenv("SARNIVEL_SCRAMBLE_KEY");
    LoadOptions();
    EXPECT_NE(options().SQLServerPassword, "topsecret");
    // Memory now holds a wrong password, but one that has not changed since the load, so the save
    // keeps the stored text. Scrambling the wrong value anew would destroy the password for good,
    // even once the right key is back.
    ASSERT_TRUE(SaveOptions());
    EXPECT_EQ(LoadSVLData(file()).child("DatabaseEngine").child("SQLServer").getString("Password"), stored);

    // A key that is not valid falls back to the built-in one, with a warning that does not show it.
    qputenv("SARNIVEL_SCRAMBLE_KEY", "AAAABBBBCCCCDDDD");
    // This key is as long as the one accepted above but repeats its letters.
    LoadOptions();
    qunsetenv("SARNIVEL_SCRAMBLE_KEY");
    EXPECT_EQ(options().PasswordScrambleKey, kDefaultScrambleKey);
    EXPECT_EQ(logMessages().filter("not valid").size(), 1);
    EXPECT_TRUE(logMessages().filter("AAAABBBBCCCCDDDD").isEmpty());
}

TEST(OptionsDerived, RetrievedTypesAndConnectionStrings)
{
    TOptions o;
    // The flags are set in one statement, and the text lists the types in its own fixed order:
    // with all six on, Warning comes first and Critical last.
    o.RetrieveError = o.RetrieveCritical = true;
    EXPECT_EQ(RetrievedTypesTextOf(o), " Error Critical");
    // The text is a field of its own and does not follow the flags, so it has to be refreshed
    // before IsTypeSelected is asked.
    o.RetrievedTypesText = RetrievedTypesTextOf(o);
    EXPECT_TRUE(o.IsTypeSelected("Error"));
    EXPECT_FALSE(o.IsTypeSelected("Warning"));
    o.RetrieveWarning = o.RetrieveAuditFail = o.RetrieveInformation = o.RetrieveAuditSuccess = true;
    EXPECT_EQ(RetrievedTypesTextOf(o), " Warning Error Failure Audit Information Success Audit Critical");

    struct Case {
        const char* user;
        const char* password;
        const char* instance;
        int authentication;
        const char* text;
    };
    // Authentication 1 ignores user and password, 2 uses both, and 3 gives an empty text. Values
    // are quoted only when needed: double quotes for a semicolon or outer spaces, single quotes if
    // the value holds a double quote, and doubled double quotes if it holds both kinds. Unquoted,
    // "x;Data Source=evil" would add a second data source.
    const Case cases[] = {
        {"u", "p", "SRV\\SQL", 1,
         "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;Initial Catalog=SVLDB;"
         "Data Source=SRV\\SQL"},
        {"sa", "pw", "SRV", 2,
         "Provider=SQLOLEDB.1;Password=pw;Persist Security Info=True;User ID=sa;Initial Catalog=SVLDB;Data "
         "Source=SRV"},
        {"sa", "x;Data Source=evil", "SRV", 2,
         "Provider=SQLOLEDB.1;Password=\"x;Data Source=evil\";Persist Security Info=True;User ID=sa;"
         "Initial Catalog=SVLDB;Data Source=SRV"},
        {"o\"brien", " pad ", "SRV", 2,
         "Provider=SQLOLEDB.1;Password=\" pad \";Persist Security Info=True;User ID='o\"brien';"
         "Initial Catalog=SVLDB;Data Source=SRV"},
        {"a'b\"c", "p", "SRV", 2,
         "Provider=SQLOLEDB.1;Password=p;Persist Security Info=True;User ID=\"a'b\"\"c\";"
         "Initial Catalog=SVLDB;Data Source=SRV"},
        {"sa", "pw", "SRV", 3, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SQLServerConnectionString(c.user, c.password, c.instance, c.authentication), c.text)
            << c.text;
}

TEST(OptionsTimer, FirstTickFallsOnTheMinuteAndOddFrequenciesMeanOff)
{
    struct Case {
        int frequency;
        QTime now;
        bool running;
        int first;
        int full;
        const char* status;
    };
    // The first interval is the full one less the seconds already gone in the current minute, so
    // ticks fall on whole minutes. Frequency 0 means 5 minutes: at 10:07:25 it is 300000 - 25000 =
    // 275000 ms, and the next update is at 10:12. At 10:07:00 nothing is taken off, and 23:30 plus
    // two hours runs past midnight to 01:30.
    const Case cases[] = {
        {0, QTime(10, 7, 25), true, 275000, 300000,
         "Automatic Retrieval:  Last update: L / Next update: 10:12"},
        {1, QTime(10, 7, 0), true, 900000, 900000,
         "Automatic Retrieval:  Last update: L / Next update: 10:22"},
        {3, QTime(10, 7, 59), true, 2641000, 2700000,
         "Automatic Retrieval:  Last update: L / Next update: 10:52"},
        {5, QTime(23, 30, 59), true, 7141000, 7200000,
         "Automatic Retrieval:  Last update: L / Next update: 01:30"},
        {-1, QTime(10, 7, 25), false, 0, 0, "Automatic Retrieval is: OFF, Last update: L"},
        {6, QTime(10, 7, 25), false, 0, 0, "Automatic Retrieval is: OFF, Last update: L"},
        {-2, QTime(10, 7, 25), false, 0, 0, "Automatic Retrieval is: OFF, Last update: L"},
    };
    for (const Case& c : cases) {
        const auto plan = PlanAutoRetrievalTimer(c.frequency, QDateTime(QDate(2026, 4, 1), c.now), "L");
        EXPECT_EQ(plan.running, c.running) << c.frequency;
        EXPECT_EQ(plan.firstIntervalMs, c.first) << c.frequency;
        EXPECT_EQ(plan.fullIntervalMs, c.full) << c.frequency;
        EXPECT_EQ(plan.statusText, c.status) << c.frequency;
    }

    // UpdateAutoRetrievalTimer is given no time, so the clock has to be fixed to get the same
    // 275000 ms as in the first row.
    test::FixedClock clock(QDateTime(QDate(2026, 4, 1), QTime(10, 7, 25)));
    QTimer timer;
    options().AutoRetrievalFrequency = 0;
    UpdateAutoRetrievalTimer(timer, "L");
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 275000);
    // The timer itself holds only the shortened first interval, so the full length travels with it
    // as a property.
    EXPECT_EQ(timer.property("FullInterval").toInt(), 300000);
    // A frequency outside the list must stop a timer that is already running, not merely leave it
    // unstarted.
    options().AutoRetrievalFrequency = 9;
    EXPECT_FALSE(UpdateAutoRetrievalTimer(timer, "L").running);
    EXPECT_FALSE(timer.isActive());
    // This test has no fixture to restore the shared options, so it does so itself.
    options() = defaultOptions();
}

TEST_F(OptionsTest, AnOlderFileGainsTheOutsideToolsAndKeepsThemOnReSave)
{
    // The file has no OutsideTools element, as if written before those settings existed; MaxEvents
    // shows that its own values still count.
    test::writeFile(file(), prefsFile("<GeneralOptions><RetrievingLimits MaxEvents=\"55\"/></GeneralOptions>"
                                      "<Reports/>"));
    LoadOptions();
    EXPECT_TRUE(readErrors().isEmpty()) << readErrors().join('\n').toStdString();
    EXPECT_EQ(options().RetrieveMaxEvents, 55);
    EXPECT_EQ(options().RemoteDesktopProgram, "xfreerdp");
    EXPECT_EQ(options().RemoteDesktopArgs, "/v:%s");
    EXPECT_EQ(options().EventViewerProgram, "");
    EXPECT_EQ(options().EventViewerArgs, "%s");
    // The load itself adds the missing element to the file, before any save.
    EXPECT_TRUE(LoadSVLData(file()).child("OutsideTools").hasAttribute("RemoteDesktop"));

    ASSERT_TRUE(SaveOptions());
    const QByteArray saved = test::readFile(file());
    EXPECT_TRUE(saved.contains("<OutsideTools RemoteDesktop=\"xfreerdp\" RemoteDesktopArgs=\"/v:%s\" "
                               "EventViewer=\"\" EventViewerArgs=\"%s\" />"))
        << saved.toStdString();
    options() = defaultOptions();
    LoadOptions();
    ASSERT_TRUE(SaveOptions());
    // Saving once settles the file: a further load and save must reproduce it byte for byte.
    EXPECT_EQ(test::readFile(file()), saved);
}

TEST_F(OptionsTest, OutsideToolsRoundTripAndNullTurnsTheRemoteDesktopOff)
{
    // The three forms differ: "null" means deliberately no program, a missing attribute such as
    // RemoteDesktopArgs means its default, and other text is taken as written, with &quot; read as
    // a quote.
    test::writeFile(file(), prefsFile("<OutsideTools RemoteDesktop=\"null\" EventViewer=\"/opt/ev/bin/viewer\" "
                                      "EventViewerArgs=\"--host %s --log &quot;System&quot;\"/>"));
    LoadOptions();
    EXPECT_TRUE(options().RemoteDesktopProgram.isEmpty());
    EXPECT_EQ(options().RemoteDesktopArgs, "/v:%s");
    EXPECT_EQ(options().EventViewerProgram, "/opt/ev/bin/viewer");
    EXPECT_EQ(options().EventViewerArgs, "--host %s --log \"System\"");

    ASSERT_TRUE(SaveOptions());
    const QByteArray saved = test::readFile(file());
    // The empty program must go back as "null"; stored as an empty attribute, it would return as
    // xfreerdp at the next load.
    EXPECT_TRUE(saved.contains("RemoteDesktop=\"null\"")) << saved.toStdString();
    options() = defaultOptions();
    LoadOptions();
    EXPECT_TRUE(options().RemoteDesktopProgram.isEmpty());
    EXPECT_EQ(options().EventViewerArgs, "--host %s --log \"System\"");
    ASSERT_TRUE(SaveOptions());
    EXPECT_EQ(test::readFile(file()), saved);
}
