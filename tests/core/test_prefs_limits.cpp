// Preferences files that are XML but no preferences file: nested past any use, too large, or
// holding processing instructions that bear the name of an element.

#include "AppLog.h"
#include "Options.h"
#include "TestSupport.h"
#include "svlXMLPreferences.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace svl;

namespace {

class PrefsLimits : public ::testing::Test {
protected:
    void SetUp() override
    {
        appLog().clear();
        options() = defaultOptions();
    }
    void TearDown() override { options() = defaultOptions(); }

    QString file() const { return ctx().preferencesFileName(); }
    int loggedKeptAside() const
    {
        int n = 0;
        for (const auto& e : appLog().entries())
            if (e.Level == 1 && e.Message.startsWith("The preferences file could not be read (")
                && e.Message.contains("kept as"))
                ++n;
        return n;
    }

    test::TempHome home;
};

QByteArray nested(int depth)
{
    QByteArray open, close;
    for (int i = 0; i < depth; ++i) {
        open += "<Extra>";
        close += "</Extra>";
    }
    return open + close;
}

} // namespace

TEST_F(PrefsLimits, AFilePastTheLimitsIsKeptAsideAndReplacedWithDefaults)
{
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<SVLData AppVersion=\"2.1.0.1\">"
                            "<DatabaseEngine><ServerList CurrentID=\"7\"/></DatabaseEngine>";
    struct Case {
        const char* name;
        QByteArray body;
    };
    const Case cases[] = {
        // Written back with one TAB per level, this nesting would grow by the square of its depth.
        {"nested 65 deep", nested(65)},
        {"nested 200000 deep", nested(200000)},
        // Far more than any number of settings, reports and filters makes.
        {"larger than 16 MiB", "<!--" + QByteArray(17 * 1024 * 1024, ' ') + "-->"},
    };
    for (const Case& c : cases) {
        appLog().clear();
        QFile::remove(file() + ".bad");
        const QByteArray original = head + c.body + "</SVLData>";
        test::writeFile(file(), original);
        options().CurrentServerListID = 99;
        LoadOptions();
        EXPECT_EQ(test::readFile(file() + ".bad"), original) << c.name;
        EXPECT_EQ(loggedKeptAside(), 1) << c.name;
        // The new file holds the defaults, and is small.
        EXPECT_EQ(options().CurrentServerListID, 1) << c.name;
        EXPECT_LT(QFileInfo(file()).size(), 64 * 1024) << c.name;
        EXPECT_TRUE(LoadSVLData(file()).child("DatabaseEngine").child("ServerList").hasAttribute("CurrentID"))
            << c.name;
    }
}

TEST_F(PrefsLimits, NestingWithinTheLimitIsKeptAsItIs)
{
    // Unknown elements stay in the file, also nested a few levels.
    test::writeFile(file(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<SVLData AppVersion=\"2.1.0.1\">"
                            + nested(20) + "</SVLData>");
    LoadOptions();
    EXPECT_FALSE(QFile::exists(file() + ".bad"));
    EXPECT_EQ(test::readFile(file()).count("<Extra>"), 19);
    EXPECT_EQ(loggedKeptAside(), 0);
}

TEST_F(PrefsLimits, AProcessingInstructionIsNoElementOfItsName)
{
    test::writeFile(file(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<SVLData AppVersion=\"2.1.0.1\">"
                            "<?GeneralOptions ignore me?>"
                            "<GeneralOptions><?RetrievingLimits?><RetrievingLimits MaxEvents=\"77\"/>"
                            "</GeneralOptions></SVLData>");
    LoadOptions();
    EXPECT_EQ(options().RetrieveMaxEvents, 77);

    options().RetrieveMaxEvents = 55;
    ASSERT_TRUE(SaveOptions());
    const IXMLSVLDataType root = LoadSVLData(file());
    EXPECT_EQ(root.child("GeneralOptions").child("RetrievingLimits").getInt("MaxEvents"), 55);
    // The instructions stay where they were.
    const QByteArray text = test::readFile(file());
    EXPECT_TRUE(text.contains("<?GeneralOptions ignore me?>"));
    EXPECT_TRUE(text.contains("<?RetrievingLimits?>"));
    EXPECT_EQ(text.count("<GeneralOptions"), 1);
}
