// The main window's rules without windows: the start-up maintenance, what a retrieval holds
// back, the layout defaults, the styles and the web addresses.

#include "DBConnection.h"
#include "DBMaintenance.h"
#include "AppLog.h"
#include "Options.h"
#include "Platform.h"
#include "RecordingShell.h"
#include "TestSupport.h"
#include "EventActions.h"
#include "WindowRules.h"
#include "svlText.h"

#include <QDir>
#include <QSqlQuery>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace svl;

// With now pinned to noon on 10 May 2024, a case depends on nothing but the two flags and the time
// of the last run.
TEST(StartupMaintenance, OncePerDayAndNeverInTheTray)
{
    const QDateTime now(QDate(2024, 5, 10), QTime(12, 0));
    struct Case { bool on; bool tray; QDateTime last; bool due; };
    // The rows at 23, 24 and 25 hours bracket the limit: 24 hours exactly is already due, 23 is
    // not. The tray flag wins over a run 25 hours old, and the switched-off setting wins over one
    // 30 days old. A null QDateTime stands for no earlier run and is due at once.
    const Case cases[] = {
        {true, false, now.addSecs(-23 * 3600), false},
        {true, false, now.addSecs(-25 * 3600), true},
        {true, false, now.addSecs(-24 * 3600), true},
        {true, false, now.addSecs(25 * 3600), true}, // a clock set back counts too
        {true, true, now.addSecs(-25 * 3600), false},
        {false, false, now.addDays(-30), false},
        {true, false, QDateTime(), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StartupMaintenanceDue(c.on, c.tray, c.last, now), c.due) << c.last.toString().toStdString();
}

TEST(StartupMaintenance, PurgesTheEventsAtOrBeforeTheCutOff)
{
    test::TempHome home;
    test::ScriptedDialogs dialogs;
    // The options are global to the process, so they are copied before LoadOptions overwrites them
    // and put back at the end.
    const TOptions saved = options();
    LoadOptions();
    options().UseEmbeddedDatabase = true;
    options().DatabaseFolder = home.path() + "/Data/";
    QDir().mkpath(options().DatabaseFolder);
    // Called once both database settings are in place and before connecting, so that what is
    // derived from them fits the temporary folder.
    UpdateDerivedOptions(options());
    DatabaseConnection db;
    ASSERT_TRUE(db.ConnectDatabase(true));
    const QDateTime now(QDate(2024, 5, 10), QTime(12, 0));
    QSqlQuery q(db.database());
    // With now at 10 May 12:00 the rows are dated 2, 3 and 4 May at noon. The middle one lies
    // exactly on the cut-off and must go too, which is why the purge reports 2.
    for (const QDateTime& dt : {now.addDays(-8), now.addDays(-7), now.addDays(-6)}) {
        q.prepare("INSERT INTO svlEventLogs (LstID, SrvID, EventLog, Type, DT, Source) VALUES (1, 1, 'System', 'Error', ?, 'x')");
        q.addBindValue(DateTimeToIsoText(dt));
        ASSERT_TRUE(q.exec());
    }
    // The start-up's silent form, on the main connection.
    EXPECT_EQ(DeleteOldRecords(db.database(), 0, now), 2);
    // Counting in the table checks the reported number against what really happened: 3 rows stored
    // less 2 deleted leaves 1.
    ASSERT_TRUE(q.exec("SELECT COUNT(*) FROM svlEventLogs"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    // The connection is closed while the options still describe the temporary database.
    db.Disconnect();
    options() = saved;
}

// A removal refused while some part of a retrieval can still store rows says which part: only
// the retrieval itself can be cancelled; the details window's close delay and a disk stage that
// outlasts the retrieval are waited for.
TEST(RetrievalHoldsBack, ARefusedRemovalSaysWhatIsStillRunning)
{
    // The texts are spelled out in full, line breaks included, because they are compared exactly.
    const std::string running = "Servers cannot be removed while events are being retrieved.\r\n"
                                "Wait for the retrieval to end, or cancel it, and try again.";
    const std::string closing = "Servers cannot be removed until the \"Retrieving Details\" window of the "
                                "retrieval that just ended has closed.\r\nTry again in a moment.";
    const std::string disks =
        "Servers cannot be removed while the disks of the retrieved servers are being read "
        "and stored.\r\nWait for this to end and try again.";
    // Flags a row does not name keep their defaults. The rows fix a priority among the reasons: a
    // running retrieval hides the other two, and a disk stage hides the closing details window,
    // since the wait for the disks is the one reported when both flags are set.
    const struct {
        const char* state;
        TRetrievalActivity activity;
        std::string refusal;
        bool controlsLocked;
    } cases[] = {
        {"idle", {}, "", false},
        {"retrieving", {.running = true, .detailsWindowArmed = true}, running, true},
        {"retrieving, disks read beside it",
         {.running = true, .detailsWindowArmed = true, .diskStageRunning = true},
         running,
         true},
        {"ended, details window closing in 1.5 s", {.detailsWindowArmed = true}, closing, true},
        {"ended, details window closing, disks still read",
         {.detailsWindowArmed = true, .diskStageRunning = true},
         disks,
         true},
        {"ended, details window closed, disks still read", {.diskStageRunning = true}, disks, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(ServerRemovalRefusal(c.activity).toStdString(), c.refusal);
        // The lock and the text must agree: removal is locked exactly when there is a reason to
        // show.
        EXPECT_EQ(ServerRemovalLocked(c.activity), !c.refusal.empty());
        // The controls follow a different rule from the removal. In the last row the disk stage
        // alone still refuses a removal, yet the controls are free again.
        EXPECT_EQ(RetrievalControlsLocked(c.activity), c.controlsLocked);
    }
}

TEST(Layout, DefaultsAndTheStylesTable)
{
    const TLayoutValues d = DefaultLayout();
    // The arrays are compared whole, so the order of the columns counts as well as their widths.
    EXPECT_EQ(d.eventsColumnWidths, (std::array<int, 10>{90, 120, 113, 90, 50, 110, 125, 60, 23, 120}));
    EXPECT_EQ(d.diskColumnWidths, (std::array<int, 10>{40, 120, 40, 120, 70, 68, 80, 200, 600, 0}));
    EXPECT_EQ(d.eventBooksHeight, 141);
    EXPECT_EQ(d.leftWidth, 240);
    EXPECT_EQ(d.evDetailHeight, 113);
    // A number without a style gives a null pointer, so a caller has to check before using the
    // result. The numbers have a gap: 8 has no style although 2 and 10 do.
    EXPECT_EQ(UIStyleOf(8), nullptr);
    EXPECT_EQ(UIStyleOf(99), nullptr);
    // The names are C strings, so the text is compared and not the pointers.
    EXPECT_STREQ(UIStyleOf(2)->actionName, "aStyle_Office2003Olive");
    EXPECT_STREQ(UIStyleOf(10)->actionName, "aStyle_WindowsVista");
    // Style 10 is in the table with the menu position -1, so a position cannot be taken as an
    // index without a check.
    EXPECT_EQ(UIStyleOf(10)->menuPosition, -1);
}

TEST(WebLinks, FixedPartsVerbatimAndServerTextsEncoded)
{
    const QUrl kb = KnowledgeBaseUrl("7036", "Service Control Manager");
    EXPECT_EQ(kb.path(), "/search/default.aspx");
    // The encoded form is compared because it shows what is sent: the %3D in the fixed part must
    // not be encoded a second time to %253D, the plus after the number stays, and the blanks of
    // the source become %20.
    EXPECT_EQ(kb.query(QUrl::FullyEncoded), "catalog=LCID%3D1033&spid=global&query=7036+Service%20Control%20Manager");
    // An unencoded & would start a new parameter and an unencoded # would start the fragment,
    // cutting the source down to "A". The checks on the source, the event id and the empty
    // fragment cover both.
    const QUrl eid = EventIdDatabaseUrl("A&B#C", "4");
    EXPECT_EQ(eid.path(), "/display.asp");
    EXPECT_EQ(QUrlQuery(eid).queryItemValue("source", QUrl::FullyDecoded), "A&B#C");
    EXPECT_EQ(QUrlQuery(eid).queryItemValue("eventid"), "4");
    EXPECT_TRUE(eid.fragment().isEmpty());
    EXPECT_EQ(OnlineHelpUrl().path(), "/manual");

    EXPECT_EQ(UpdateBuildNumber("4.1", "4.1.0.77"), "77");
    EXPECT_EQ(UpdateBuildNumber("4.1.0.77", "4.1"), "");
    const QUrl upd = UpdateCheckUrl("4.1", "4.1.0.77");
    EXPECT_EQ(upd.path(), "/Updates/");
    EXPECT_EQ(upd.query(), "strVersionNumber=4.1&strBuildNumber=77");
}

TEST(WebLinks, TheSearchSentence)
{
    const QString blanks = QString("word ").repeated(30); // 150 characters, blanks every 5
    struct Case { QString description; QString sentence; };
    // The sentence ends before the first full stop, and without one it is empty. It holds at most
    // 79 characters: 79 letters stay whole, and 120 letters without a blank are cut hard at 79. In
    // the row of blanks the first 79 characters end with the 16th "word"; the cut goes back to the
    // last blank, at index 74, so 15 words remain.
    const Case cases[] = {
        {"The disk is bad. More text.", "The disk is bad"},
        {"No full stop here", ""},
        {QString(79, 'a') + ".", QString(79, 'a')},
        {blanks + ".", QString("word ").repeated(16).left(79).left(QString("word ").repeated(16).left(79).lastIndexOf(' '))},
        {QString(120, 'b') + ".", QString(79, 'b')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirstSentence(c.description), c.sentence) << c.description.toStdString();
    const QUrl g = SearchUrl("7", "Disk", "No full stop");
    // The description has no full stop, so the empty sentence leaves the query ending in the blank
    // after the source.
    EXPECT_EQ(QUrlQuery(g).queryItemValue("q", QUrl::FullyDecoded), "Event ID 7 Event Source Disk ");
    EXPECT_EQ(SearchUrl("7", "Disk", "The disk is bad. x").path(), "/search");
}

// Every web link (the lookups, the manual, the update check, the home page) says when it does not
// open: no browser can be started, or the one started cannot open the address (told once it has
// ended). A warning in a box and the log; in a tray run the log only. An address that holds an
// event's text (a lookup's source) shows a right-to-left override in it escaped (\u202E), as the
// start-up box does, so it neither turns the warning's own words around nor reverses the address.
TEST(WebLinks, ALinkThatDoesNotOpenIsSaid)
{
    test::TempHome home;
    test::ScriptedDialogs dialogs;
    // The test keeps its own pointer to the installed shell, to steer it and read what it was
    // asked to open.
    auto shell = std::make_shared<test::RecordingShell>();
    platform::installShell(shell);
    // A destructor removes the shell, so it also goes when a failed ASSERT leaves the test early.
    struct Restore {
        ~Restore() { platform::installShell(nullptr); }
    } restore;
    const QUrl plain("http://www.eventid.net/display.asp?eventid=7&source=Disk");
    const QString address = plain.toString();
    const QUrl reversing = EventIdDatabaseUrl(QString::fromUtf8("Disk\u202E could not be opened"), "7");
    const QString reversingAddress = reversing.toString();
    // If the address did not hold the character itself, the escaped form would equal the plain one
    // and the rows built on it would prove nothing.
    ASSERT_TRUE(reversingAddress.contains(QChar(0x202E))) << "the warning shows the address decoded";
    // Shown as sent: the override written out where it stands, no character of it left to act.
    const QString escaped = QString(reversingAddress).replace(QChar(0x202E), QStringLiteral("\\u202E"));
    ASSERT_TRUE(escaped.contains(QStringLiteral("source=Disk\\u202E could not be opened")))
        << escaped.toStdString();
    // The field refuse makes the start itself fail, while failLater is the reason reported after a
    // start that succeeded.
    const struct {
        const char* what;
        QUrl url;
        bool refuse;
        QString failLater;
        bool trayRun;
        QString text; // empty: nothing is said
    } cases[] = {
        {"opened", plain, false, {}, false, {}},
        {"no browser", plain, true, {}, false, "No program could be started to open " + address},
        {"a browser that fails", plain, false, "\"xdg-open\" ended with exit code 3", false,
         address + " could not be opened: \"xdg-open\" ended with exit code 3"},
        {"no browser in a tray run", plain, true, {}, true, "No program could be started to open " + address},
        {"no browser, a source holding U+202E",
         reversing,
         true,
         {},
         false,
         "No program could be started to open " + escaped},
        {"a browser that fails, a source holding U+202E", reversing, false,
         "\"xdg-open\" ended with exit code 3", false,
         escaped + " could not be opened: \"xdg-open\" ended with exit code 3"},
    };
    for (const auto& c : cases) {
        // The dialogs and the shell are shared by the rows, so their records are emptied before
        // each one.
        dialogs.messages.clear();
        shell->urls.clear();
        shell->refuse = c.refuse;
        shell->failLater = c.failLater;
        ctx().TrayRunning = c.trayRun;
        // Entries with a higher id than this belong to the current row, so the log need not be
        // cleared.
        const int before = appLog().NextAppLogId;
        OpenWebLink(c.url);
        // The shell gets the address unchanged, even when it refuses; the escaping concerns the
        // warning's text.
        EXPECT_EQ(shell->urls, QList<QUrl>{c.url}) << c.what;
        // A late failure comes through the event loop, which qWaitFor keeps running until the log
        // grows or 5 seconds pass.
        if (!c.text.isEmpty()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return appLog().NextAppLogId > before; }, 5000)) << c.what;
        }
        // Reset after the wait, so that a late message still meets the row's own mode.
        ctx().TrayRunning = false;
        QStringList logged;
        for (const auto& e : appLog().entries())
            if (e.Id > before)
                logged << QString::number(e.Level) + ":" + e.Message;
        // Comparing whole lists also catches a message that is logged twice. The 0 is the entry's
        // level.
        EXPECT_EQ(logged, c.text.isEmpty() ? QStringList() : QStringList{"0:" + c.text}) << c.what;
        QStringList shown;
        for (const auto& m : dialogs.messages)
            shown << m.text;
        // The || binds tighter than the ?:, so an opened link and a tray run both expect no box.
        EXPECT_EQ(shown, c.text.isEmpty() || c.trayRun ? QStringList() : QStringList{c.text}) << c.what;
    }
}

TEST(ReadOnlyMode, NetworkFileSystems)
{
    // The variants count as well as the plain names. An ending in "fs" decides nothing: "nfs" is a
    // network file system, "xfs" and "tmpfs" are not.
    for (const char* fs : {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs"})
        EXPECT_TRUE(IsNetworkFileSystem(fs)) << fs;
    for (const char* fs : {"ext4", "xfs", "tmpfs", "overlay", "btrfs"})
        EXPECT_FALSE(IsNetworkFileSystem(fs)) << fs;
}
