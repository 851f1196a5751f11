// The small dialogs' rules without windows: the splash's steps and when it follows them, the
// version texts of the splash and the about box, the warnings' options and sizes, and the display
// name of an opened data file.

#include "Options.h"
#include "SmallDialogs.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace svl;

// Holds the small dialogs' plain functions against tables of expected results; no window is
// opened. Each test lists its cases as rows and runs them through one loop, with out-of-range or
// missing input either as rows of the table or as separate checks beside it. The tests share no
// state: options, version strings and the database folder are made anew inside the test that uses
// them.
TEST(SmallDialogs, SplashStepsAndWhenTheStatusLineFollowsThem)
{
    const char* texts[] = {"Initializing ...",
                           "Contacting Active Directory ...",
                           "Loading options ...",
                           "Applying options to GUI ...",
                           "Performing Database Maintenance ...",
                           "Application loaded completely ...",
                           "Loading servers ...",
                           "Loading event books ...",
                           "Checking connection to SQL Server ...",
                           "Connecting to database [SQL Server] ...",
                           "Connecting to database [SQLite] ...",
                           "Checking to database SchemaVersion ..."};
    // Steps count from 1 and the array from 0, so step 12 reads texts[11].
    for (int step = 1; step <= 12; ++step)
        EXPECT_EQ(SplashStepText(step), QString::fromLatin1(texts[step - 1])) << step;
    // Both neighbours of the range and a negative step must give an empty text.
    for (int outside : {0, 13, -1})
        EXPECT_TRUE(SplashStepText(outside).isEmpty()) << outside;

    // One empty string already stops the following, so what counts is that an argument is there,
    // not what it says.
    const std::pair<QStringList, bool> runs[] = {
        {{}, true}, {{"-rerun"}, false}, {{"/debug"}, false}, {{"/getevents"}, false}, {{""}, false}};
    for (const auto& [args, follows] : runs)
        EXPECT_EQ(SplashFollowsSteps(args), follows) << args.join(' ').toStdString();
}

TEST(SmallDialogs, VersionTextsOfTheSplashAndTheAboutBox)
{
    struct Case {
        const char* product;
        const char* file;
        const char* splash;
        const char* about;
    };
    const Case cases[] = {
        {"2.0", "2.0.0.12", "Version 2.0", "Version 2.0 (Build 0.12)"},
        {"4.1", "4.1.0.77", "Version 4.1", "Version 4.1 (Build 0.77)"},
        {"2.1.0", "2.1.0.1", "Version 2.1.0", "Version 2.1.0 (Build 1)"},
        {"2.1.0", "2.1.0", "Version 2.1.0", "Version 2.1.0 (Build )"},
        // No version block: the designed texts.
        {"", "", kDesignedVersionLabel, kDesignedVersionLabel},
    };
    for (const Case& c : cases) {
        TFileVersionStrings v;
        v.ProductVersion = QString::fromLatin1(c.product);
        v.FileVersion = QString::fromLatin1(c.file);
        EXPECT_EQ(SplashVersionLabel(v), QString::fromLatin1(c.splash)) << c.file;
        EXPECT_EQ(AboutVersionLabel(v), QString::fromLatin1(c.about)) << c.file;
    }
    TFileVersionStrings none;
    EXPECT_EQ(CopyrightLabel(none), QString::fromLatin1(kDesignedCopyrightLabel));

    // The program's own version block comes from its build.
    const TFileVersionStrings own = GetFileVersionStrings();
    EXPECT_FALSE(own.Copyright.isEmpty());
    EXPECT_EQ(CopyrightLabel(own), own.Copyright);
    // The next check relies on this dot: its "+ 1" skips exactly that character.
    EXPECT_TRUE(own.FileVersion.startsWith(own.ProductVersion + '.'));
    EXPECT_EQ(AboutVersionLabel(own), "Version " + own.ProductVersion + " (Build " +
                                          own.FileVersion.mid(own.ProductVersion.size() + 1) + ")");
}

TEST(SmallDialogs, EachWarningKindHasItsOwnOptionAndSize)
{
    struct Case {
        int kind;
        // A pointer to member lets a row name its option; o.*c.option then reads that field of the
        // options under test.
        bool TOptions::*option;
        QSize size;
    };
    const Case cases[] = {
        {1, &TOptions::ShowEventsWarning, QSize(367, 160)},
        {2, &TOptions::ShowHiddenBooksWarning, QSize(367, 160)},
        {3, &TOptions::ShowDriveDirtyWarning, QSize(510, 340)},
    };
    for (const Case& c : cases) {
        // Fresh options for each kind, so that a warning turned off in one row cannot hide a wrong
        // result in the next.
        TOptions o;
        o.ShowEventsWarning = o.ShowHiddenBooksWarning = o.ShowDriveDirtyWarning = true;
        EXPECT_TRUE(WarningShown(o, c.kind));
        TurnOffWarning(o, c.kind);
        EXPECT_FALSE(o.*c.option) << c.kind;
        EXPECT_FALSE(WarningShown(o, c.kind));
        // The other two stay on.
        EXPECT_EQ(int(o.ShowEventsWarning) + int(o.ShowHiddenBooksWarning) + int(o.ShowDriveDirtyWarning), 2);
        EXPECT_EQ(CustomWarningSize(c.kind), c.size);
    }
    // Kinds outside 1 to 3: turning off kind 4 changes no option, and kind 0 is not shown although
    // all three options are on.
    TOptions o;
    o.ShowEventsWarning = o.ShowHiddenBooksWarning = o.ShowDriveDirtyWarning = true;
    TurnOffWarning(o, 4);
    EXPECT_TRUE(o.ShowEventsWarning && o.ShowHiddenBooksWarning && o.ShowDriveDirtyWarning);
    EXPECT_FALSE(WarningShown(o, 0));
}

TEST(SmallDialogs, DisplayNameStaysInsideTheDatabaseFolderAndTakesNoNameInUse)
{
    test::TempHome home;
    // The name in use is given without the extension: the row "MyLog" must find MyLog.d.
    test::writeFile(home.file("db/MyLog.d"), "data");
    const QString folder = home.file("db");
    struct Case {
        QString name;
        bool refused;
        bool exists;
    };
    // Refused names are those with a path separator of either kind, "..", control characters, the
    // empty name and the one in use. The zero character is added as a QChar because a C string
    // literal would end there.
    const Case cases[] = {
        {"Other", false, false},
        {"My Log 2", false, false},
        {"MyLog", true, true},
        {"../x", true, false},
        {"..", true, false},
        {"a/b", true, false},
        {"a\\b", true, false},
        {"tab\there", true, false},
        {QString("nul") + QChar(0) + "x", true, false},
        {"", true, false},
    };
    for (const Case& c : cases) {
        // Starts as true, so the rows that expect false also prove that the function writes its
        // answer, even when it refuses the name for another reason.
        bool exists = true;
        const QString refusal = DisplayNameRefusal(folder, c.name, &exists);
        EXPECT_EQ(!refusal.isEmpty(), c.refused) << c.name.toStdString();
        EXPECT_EQ(exists, c.exists) << c.name.toStdString();
        if (c.exists) {
            EXPECT_EQ(refusal, "File already exists. Please choose another one.");
        }
    }
}
