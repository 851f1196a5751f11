// Saved report definitions in a real preferences file, and their scheduled jobs in the simulated
// Task Scheduler: identifiers, save by ID, rename, name clash, removal with and without a job,
// the job file of a definition, the day masks and each failing scheduler step.

#include "../platform/SimFixture.h"
#include "AppLog.h"
#include "Options.h"
#include "ReportStore.h"
#include "ScheduledJobs.h"
#include "TestSupport.h"
#include "svlXMLPreferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardItemModel>
#include <gtest/gtest.h>

#include <functional>

using namespace svl;
using namespace svl::platform;
using namespace svl::platform::test;

namespace {

// Builds report definitions, stores them with SaveReportTask, and checks both what LoadReportTask
// returns and the raw bytes of the file. Saving and scheduling are separate steps:
// ScheduleReportJob creates, replaces or removes the job, and does so only for a definition marked
// as changed, while RemoveReportTask drops the definition together with its job. Dialog texts and
// log entries pile up during a test, so the tests clear them before a step whose messages they
// count. The fixture gives each test its own home folder, clock and simulated network.
TWizReportTask makeTask(int id, const QString& name, int type = 1)
{
    TWizReportTask t;
    t.ID = id;
    t.Name = name;
    t.LstID = 1;
    t.EventBooks = "Application,Windows_PowerShell";
    t.Critical = t.Warning = t.Error = t.AuditFail = true;
    t.ListMode = 3;
    t.Consolidated = t.ApplyFilters = true;
    t.ReportType = type;
    // Times are padded when a definition is loaded, so an unpadded text here would make a reloaded
    // task differ from the one that was saved.
    t.Time = "08:00:00";
    return t;
}

class ReportStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture's members are constructed before SetUp runs, so the temporary home already
        // applies when the defaults are computed and the file is created.
        options() = defaultOptions();
        appLog().clear();
        // A fatal failure in SetUp keeps the test body from running without a preferences file.
        ASSERT_TRUE(EnsurePreferencesFile());
    }
    // A test may install a callback that captures its own local variables by reference. Those are
    // gone once the test body ends, so the callback must not survive into the next test.
    void TearDown() override { setBuildSavedReportsMenu(nullptr); }

    QByteArray fileBytes() const { return svl::test::readFile(ctx().preferencesFileName()); }
    // The blank after the name keeps "<Reports>" and "<ReportData" out of the count. Damaged
    // definitions are counted as well.
    int reportElementCount() const { return int(fileBytes().count("<Report ")); }
    QStringList logMessages() const
    {
        QStringList list;
        for (const auto& e : appLog().entries())
            list << e.Message;
        return list;
    }
    // The scheduler names job files by Windows path; the mapping gives the local file that stands
    // for it, which Qt's file classes can look up.
    QString jobFile(int id) const { return windowsFiles().map(ScheduledJobFilePath(id)).localPath; }

    svl::test::TempHome home;
    svl::test::ScriptedDialogs dialogs;
    svl::test::FixedClock clock{QDateTime(QDate(2026, 5, 6), QTime(9, 15))};
    // This has to be declared before the network, whose initializer uses its path. Members are
    // destroyed in reverse order, so the network goes before the folder it was given.
    QTemporaryDir state;
    // The network pins the one test clock too: at the same moment.
    ActiveNetwork net{makeNetwork(R"({"local": {"name": "WS1", "user": "CORP\\alice"}})", QString(), state.path()),
                      QDateTime(QDate(2026, 5, 6), QTime(9, 15))};
};

} // namespace

// Identifiers run from 1 to 1000. Zero marks a definition that has none yet, and it is also the
// answer when no identifier is free.
TEST_F(ReportStoreTest, NextFreeIdFillsTheFirstGapAndRefusesWhenAllAreUsed)
{
    EXPECT_EQ(NextFreeReportID(), 1);
    for (int id : {1, 2, 4}) {
        TWizReportTask t = makeTask(id, QString("R%1").arg(id));
        ASSERT_TRUE(SaveReportTask(t));
    }
    // With 1, 2 and 4 in use the first gap is 3, not the number after the highest.
    EXPECT_EQ(NextFreeReportID(), 3);

    // A new definition (ID 0) takes the first free identifier.
    TWizReportTask fresh = makeTask(0, "Fresh");
    ASSERT_TRUE(SaveReportTask(fresh));
    // SaveReportTask writes the new identifier back into the caller's object, which then refers to
    // the stored definition.
    EXPECT_EQ(fresh.ID, 3);
    EXPECT_EQ(LoadReportTask(3).Name, "Fresh");
    // An unknown identifier gives a default-constructed task, so callers recognize a miss by its
    // ID of 0.
    EXPECT_EQ(LoadReportTask(99), TWizReportTask{});

    // With every identifier in use a further definition is refused, not given one in use.
    QByteArray body;
    // Both placeholders take the same number, so the first pass yields ID 1 with the name N1.
    // Distinct names keep the refusal below from being a name clash.
    for (int i = 1; i <= 1000; ++i)
        body += QString("<Report ID=\"%1\" Name=\"N%1\"><ReportData LstID=\"1\"/></Report>").arg(i).toUtf8();
    svl::test::writeFile(ctx().preferencesFileName(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                                                      "<SVLData AppVersion=\"2.1.0.1\"><Reports>" +
                                                          body + "</Reports></SVLData>");
    EXPECT_EQ(NextFreeReportID(), 0);
    const QByteArray before = fileBytes();
    TWizReportTask one_more = makeTask(0, "One more");
    QString error;
    EXPECT_FALSE(SaveReportTask(one_more, &error));
    // A refused save leaves the ID at 0, so the object still counts as new and can be saved later.
    EXPECT_EQ(one_more.ID, 0);
    EXPECT_EQ(fileBytes(), before);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.contains("1000 saved reports")) << error.toStdString();
}

TEST_F(ReportStoreTest, SaveFindsByIdSoARenameKeepsOneDefinition)
{
    TWizReportTask t = makeTask(5, "Daily");
    t.Enabled = true;
    t.Days = 9;
    t.Time = "06:30:00";
    t.UseCredentials = true;
    t.User = "CORP\\reports";
    t.Pass = "Very-Secret-1";
    ASSERT_TRUE(SaveReportTask(t));
    TWizReportTask other = makeTask(6, "Weekly", 3);
    ASSERT_TRUE(SaveReportTask(other));

    // Every field comes back; the password is not in the file as entered.
    EXPECT_EQ(LoadReportTask(5), t);
    EXPECT_FALSE(fileBytes().contains("Very-Secret-1"));
    EXPECT_TRUE(fileBytes().contains("Time=\"06:30:00\""));

    // A rename in the properties dialog keeps the identifier and the one element.
    t.Name = "Daily (renamed)";
    t.ReportType = 2;
    ASSERT_TRUE(SaveReportTask(t));
    // Looking the definition up by name would have missed the renamed one and appended a third
    // element.
    EXPECT_EQ(reportElementCount(), 2);
    EXPECT_EQ(LoadReportTask(5), t);
    EXPECT_EQ(LoadReportTask(6), other);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// The name check covers each way to reach a taken name: with no ID, with an unused ID, and with
// the ID of a different stored definition. Saving under its own name is no clash, as the rename
// test shows by saving a definition again.
TEST_F(ReportStoreTest, ANameThatIsTakenIsRefusedAndNothingIsWritten)
{
    TWizReportTask a = makeTask(1, "Daily");
    TWizReportTask b = makeTask(2, "Other");
    ASSERT_TRUE(SaveReportTask(a));
    ASSERT_TRUE(SaveReportTask(b));
    const QByteArray before = fileBytes();

    struct Case {
        const char* what;
        TWizReportTask task;
    };
    TWizReportTask newWithTakenName = makeTask(0, "Daily");
    TWizReportTask newIdTakenName = makeTask(7, "Daily");
    TWizReportTask renameOntoOther = makeTask(2, "Daily");
    // Each case is copied because SaveReportTask needs a task it can modify, and the elements of
    // an initializer list are constant.
    for (Case c : {Case{"a new definition", newWithTakenName}, Case{"a new ID", newIdTakenName},
                   Case{"a rename", renameOntoOther}}) {
        dialogs.messages.clear();
        QString error;
        EXPECT_FALSE(SaveReportTask(c.task, &error)) << c.what;
        // Comparing the bytes also catches a file that was rewritten with the same definitions but
        // another layout.
        EXPECT_EQ(fileBytes(), before) << c.what;
        ASSERT_EQ(dialogs.messages.size(), 1) << c.what;
        EXPECT_EQ(dialogs.messages[0].text,
                  "A saved report named \"Daily\" already exists.\n\nPlease choose another name for this report.");
    }
    // Letter case makes another name.
    TWizReportTask lower = makeTask(0, "daily");
    // "daily" and "Daily" may exist side by side, since names are compared with letter case.
    EXPECT_TRUE(SaveReportTask(lower));
}

TEST_F(ReportStoreTest, PasswordsScrambledWithAMarkerAndOldPlainOnesStillRead)
{
    // Letters outside ASCII have to survive the conversion in both directions.
    EXPECT_EQ(scheduleAccountPasswordFromStored(scheduleAccountPasswordToStored("pässwörd ü")), "pässwörd ü");
    // The leading "~" tells the reader that a value has to be unscrambled. A stored text without
    // it, such as "PlainOld1", is returned as it stands, and an empty password stays empty without
    // a marker.
    EXPECT_TRUE(scheduleAccountPasswordToStored("x").startsWith('~'));
    EXPECT_EQ(scheduleAccountPasswordToStored(""), "");
    // A value an earlier version stored as entered.
    EXPECT_EQ(scheduleAccountPasswordFromStored("PlainOld1"), "PlainOld1");
    svl::test::writeFile(ctx().preferencesFileName(),
                         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<SVLData AppVersion=\"2.0.1.2045\"><Reports>"
                         "<Report ID=\"3\" Name=\"Old\"><ReportData LstID=\"2\"/><Schedule Pass=\"PlainOld1\" "
                         "Time=\"7:05:00\"/></Report></Reports></SVLData>");
    const TWizReportTask old = LoadReportTask(3);
    EXPECT_EQ(old.Pass, "PlainOld1");
    EXPECT_EQ(old.Time, "07:05:00");
    EXPECT_TRUE(old.Critical) << "absent attributes read as their defaults";
    EXPECT_EQ(old.ListMode, 3);
}

// A damaged definition among good ones: every list leaves it out with a warning, and loading,
// saving, numbering and removing the others works as if it were not there.
TEST_F(ReportStoreTest, ADamagedDefinitionIsLeftOutAndTheOthersWork)
{
    // The first three have no usable identifier. The last has a valid one, but its report type is
    // no number, and that alone leaves out the whole definition.
    const char* damaged[] = {
        "<Report ID=\"abc\"/>",
        "<Report ID=\"\" Name=\"NoId\"/>",
        "<Report ID=\"-3\" Name=\"Negative\"/>",
        "<Report ID=\"5\" Name=\"BadType\"><FileReport ReportType=\"pdf\"/></Report>",
    };
    for (const char* bad : damaged) {
        svl::test::writeFile(ctx().preferencesFileName(),
                             QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<SVLData><Reports>") + bad +
                                 "<Report ID=\"2\" Name=\"Good\"><ReportData LstID=\"1\"/>"
                                 "<FileReport ReportType=\"2\"/></Report></Reports></SVLData>");
        // Clearing the log here makes the single entry counted below the one that listing the
        // reports produces.
        appLog().clear();
        const QList<TDBRecord> list = SavedReportsList();
        ASSERT_EQ(list.size(), 1) << bad;
        EXPECT_EQ(list[0].Id, 2) << bad;
        EXPECT_EQ(list[0].ImageIndex, 39) << bad;
        ASSERT_EQ(logMessages().size(), 1) << bad;
        EXPECT_TRUE(logMessages()[0].contains("cannot be read and is left out")) << bad;

        EXPECT_EQ(LoadReportTask(2).Name, "Good") << bad;
        EXPECT_EQ(LoadReportTask(0).ID, 0) << bad;
        // The good definition holds 2, so 1 is free. The damaged entry does not use up a number in
        // any of the four files.
        EXPECT_EQ(NextFreeReportID(), 1) << bad;
        TWizReportTask added = makeTask(0, "Added");
        ASSERT_TRUE(SaveReportTask(added)) << bad;
        EXPECT_EQ(added.ID, 1) << bad;
        RemoveReportTask(2);
        EXPECT_EQ(LoadReportTask(2).ID, 0) << bad;
        EXPECT_EQ(reportElementCount(), 2) << bad << ": the damaged one stays, the added one joins it";
    }
}

// Rows follow the order of the elements in the file, and each carries its identifier and icon
// number as item data next to the visible name.
TEST_F(ReportStoreTest, ListInFileOrderWithFormatIcons)
{
    // The definitions are saved out of numeric order, as 4, 1, 2, 3, so a list sorted by
    // identifier would fail. Type and identifier are equal in each pair.
    for (auto [id, type] : {std::pair{4, 4}, {1, 1}, {2, 2}, {3, 3}}) {
        TWizReportTask t = makeTask(id, QString("R%1").arg(id), type);
        ASSERT_TRUE(SaveReportTask(t));
    }
    QStandardItemModel model;
    // Filling replaces the model's content: with this row left in place the count would be 5.
    model.appendRow(new QStandardItem("stale"));
    FillSavedReportsList(&model);
    ASSERT_EQ(model.rowCount(), 4);
    const int ids[] = {4, 1, 2, 3};
    // The icon number is 37 plus the report type, so type 4 gives 41 and type 1 gives 38.
    const int icons[] = {41, 38, 39, 40};
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(model.item(r)->data(kReportIdRole).toInt(), ids[r]);
        EXPECT_EQ(model.item(r)->data(kReportImageIndexRole).toInt(), icons[r]);
        EXPECT_EQ(model.item(r)->text(), QString("R%1").arg(ids[r]));
    }
}

// A preferences file that cannot be read at all: the list is left empty (no stale row stays) and
// the caller gets the reason as a result, the log an error entry; nothing is thrown at it.
TEST_F(ReportStoreTest, AnUnreadableFileLeavesTheListEmptyAndGivesTheReason)
{
    TWizReportTask t = makeTask(1, "R1");
    ASSERT_TRUE(SaveReportTask(t));
    QStandardItemModel model;
    // The model first gets a real row, which the failing call further down then has to remove.
    ASSERT_TRUE(FillSavedReportsList(&model));
    ASSERT_EQ(model.rowCount(), 1);

    // The text breaks off inside a tag, so this is no well-formed XML and the whole file is
    // unreadable, unlike a single damaged definition.
    svl::test::writeFile(ctx().preferencesFileName(), "<?xml version=\"1.0\"?>\r\n<SVLData><Reports><Report");
    appLog().clear();
    // The preset text shows whether the function really stores a reason, and the preset true below
    // does the same for its result.
    QString error = "unchanged";
    bool filled = true;
    EXPECT_NO_THROW(filled = FillSavedReportsList(&model, &error));
    EXPECT_FALSE(filled);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(error.isEmpty() || error == "unchanged");
    ASSERT_EQ(logMessages().size(), 1);
    // The log entry is a fixed beginning followed by exactly the reason that the caller receives.
    EXPECT_EQ(logMessages()[0], "Error reading the saved reports: " + error);
    EXPECT_EQ(int(appLog().entries().first().Level), int(LevelError));
}

TEST_F(ReportStoreTest, RemoveWithAndWithoutAJobFile)
{
    int rebuilds = 0;
    // The store calls this function when the menu of saved reports has to be built again, so the
    // counter shows how often a removal asks for it.
    setBuildSavedReportsMenu([&] { ++rebuilds; });
    TWizReportTask a = makeTask(11, "No job");
    TWizReportTask b = makeTask(12, "With job");
    b.Enabled = true;
    b.Changed = true;
    ASSERT_TRUE(SaveReportTask(a));
    ASSERT_TRUE(SaveReportTask(b));
    // Saving alone creates no job. This call does, because the definition is both enabled and
    // changed.
    ASSERT_TRUE(ScheduleReportJob(b));
    ASSERT_TRUE(QFileInfo::exists(jobFile(12)));
    // Scheduling shows a box of its own, which must not be counted among those of the removals.
    dialogs.messages.clear();

    RemoveReportTask(11);
    // Without a job there is nothing to report, so the removal stays silent but still rebuilds the
    // menu.
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(LoadReportTask(11).ID, 0);
    EXPECT_EQ(rebuilds, 1);

    RemoveReportTask(12);
    EXPECT_FALSE(QFileInfo::exists(jobFile(12)));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, "Sarnivel [12] job was removed from Windows Task Scheduler.");
    EXPECT_EQ(reportElementCount(), 0);
    EXPECT_EQ(rebuilds, 2);

    // An unknown identifier changes nothing, shows nothing, and still rebuilds the menu.
    const QByteArray before = fileBytes();
    RemoveReportTask(77);
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(rebuilds, 3);
}

// A save or a removal the disk refuses (the file size limit stands in for a full disk) leaves the
// file as it was and says why where the user waits for it: in the log and in a box that names the
// file.
TEST_F(ReportStoreTest, AWriteTheDiskRefusesIsSaidInABox)
{
    TWizReportTask daily = makeTask(3, "Daily");
    daily.Enabled = true;
    daily.Changed = true;
    ASSERT_TRUE(SaveReportTask(daily));
    // The job has to exist beforehand, so that the refused removal has something it could wrongly
    // take away.
    ASSERT_TRUE(ScheduleReportJob(daily));
    ASSERT_TRUE(QFile::exists(jobFile(3)));
    const struct {
        const char* what;
        // Each write is wrapped in a function so that the loop can run it while the size limit is
        // in force.
        std::function<void()> write;
        QString begins;
    } cases[] = {
        {"a new definition",
         [&] {
             TWizReportTask weekly = makeTask(0, "Weekly");
             EXPECT_FALSE(SaveReportTask(weekly));
         },
         "Error saving report options: "},
        {"a removal", [&] { RemoveReportTask(3); }, "Error removing report options: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.messages.clear();
        appLog().clear();
        const QByteArray before = fileBytes();
        {
            // The limit lasts for this inner block only. The checks that follow need normal file
            // access.
            const svl::test::WritesRefusedPast full(64);
            // If the limit did not take hold, the write would succeed and the failure would
            // wrongly point at the store.
            ASSERT_TRUE(full.active());
            c.write();
        }
        QCoreApplication::processEvents(); // the application log shows its boxes from its own queue
        EXPECT_EQ(fileBytes(), before);
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Error);
        const QString said = dialogs.messages[0].text;
        EXPECT_TRUE(said.startsWith(c.begins)) << said.toStdString();
        EXPECT_TRUE(said.contains(ctx().preferencesFileName())) << said.toStdString();
        // The log holds the text of the box word for word, and nothing else.
        EXPECT_EQ(logMessages(), QStringList{said});
    }
    // The definition the disk kept keeps its scheduled job.
    EXPECT_EQ(LoadReportTask(3).Name, "Daily");
    // A removal that cannot change the file must leave the job too. Otherwise a definition would
    // remain that is marked as scheduled but never runs.
    EXPECT_TRUE(QFile::exists(jobFile(3)));
}

// Each day is one bit, starting with Sunday as 1, Monday as 2 and so on up to Saturday as 64. All
// seven add up to 127, "Weekday" is 127 without Sunday, or 126, and "Weekend" is 64 + 1 = 65. A
// choice outside 0 to 9 gets the weekend mask but no name.
TEST(ScheduleDays, MaskAndNameTable)
{
    const struct {
        int days;
        quint16 mask;
        const char* name;
    } table[] = {{0, 127, "Everyday"}, {1, 2, "Monday"},   {2, 4, "Tuesday"},  {3, 8, "Wednesday"},
                 {4, 16, "Thursday"},  {5, 32, "Friday"},  {6, 64, "Saturday"}, {7, 1, "Sunday"},
                 {8, 126, "Weekday"},  {9, 65, "Weekend"}, {10, 65, ""},       {-1, 65, ""}};
    for (const auto& row : table) {
        EXPECT_EQ(ScheduleDaysMask(row.days), row.mask) << row.days;
        EXPECT_EQ(ScheduleDaysName(row.days), row.name) << row.days;
    }
}

TEST_F(ReportStoreTest, JobOfADefinitionWithoutAndWithCredentials)
{
    TWizReportTask t = makeTask(12, "Weekend report");
    t.Enabled = true;
    t.Changed = true;
    t.Days = 9;
    t.Time = "06:30:00";
    // The definition was not saved before: the job is made from the object passed in, not from the
    // file.
    ASSERT_TRUE(ScheduleReportJob(t));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, "Sarnivel [12] was added to Windows Task Scheduler\n\r\rWindows will "
                                        "perform this task Weekend at 06:30:00.");

    ScheduledJob job;
    // The scheduler returns 0 for success and fills in the job.
    ASSERT_EQ(taskScheduler().load("Sarnivel [12]", job), 0u);
    EXPECT_EQ(job.application, ctx().ExecutablePath);
    // The command line carries just the identifier and none of the report's settings.
    EXPECT_EQ(job.parameters, "/scheduledtask 12");
    EXPECT_EQ(job.workingDirectory, ctx().ProgramFolder);
    // Without credentials there is no password to log on with, so the job is limited to times when
    // the user is logged on. The account is the current user's name without its domain.
    EXPECT_EQ(job.flags, quint32(TASK_FLAG_RUN_ONLY_IF_LOGGED_ON_BIT));
    EXPECT_EQ(job.account, "alice");
    EXPECT_TRUE(job.passwordHash.isEmpty());
    ASSERT_EQ(job.triggers.size(), 1);
    const JobTrigger& tr = job.triggers[0];
    EXPECT_EQ(tr.type, int(TASK_TIME_TRIGGER_WEEKLY_TYPE));
    // The start date is the day of the pinned clock. Together with the invalid end date it makes a
    // weekly trigger without an end.
    EXPECT_EQ(tr.beginDate, QDate(2026, 5, 6));
    EXPECT_FALSE(tr.endDate.isValid());
    EXPECT_EQ(tr.startHour, 6);
    EXPECT_EQ(tr.startMinute, 30);
    EXPECT_EQ(tr.weeksInterval, 1);
    EXPECT_EQ(tr.daysOfTheWeek, 65);
    // Zero duration and interval mean one run on each chosen day, with no repetition within the
    // day.
    EXPECT_EQ(tr.minutesDuration, 0u);
    EXPECT_EQ(tr.minutesInterval, 0u);

    // Saved again, with an account: the job is replaced and says so; the password is only hashed.
    t.UseCredentials = true;
    t.User = "CORP\\reports";
    t.Pass = "Very-Secret-1";
    t.Days = 8;
    // Debug mode is on for this one call so that whatever it adds to the log is covered by the
    // password search below.
    ctx().DebugMode = true;
    ASSERT_TRUE(ScheduleReportJob(t));
    ctx().DebugMode = false;
    // The messages were not cleared, so the box of this second call is at index 1.
    EXPECT_TRUE(dialogs.messages[1].text.startsWith("Sarnivel [12] job was updated into Task Scheduler\n\r\r"));
    ASSERT_EQ(taskScheduler().load("Sarnivel [12]", job), 0u);
    // With an account and password stored, the job no longer depends on the user being logged on.
    EXPECT_EQ(job.flags, 0u);
    EXPECT_EQ(job.account, "CORP\\reports");
    EXPECT_TRUE(taskScheduler().checkPassword(job, "Very-Secret-1"));
    EXPECT_EQ(job.triggers[0].daysOfTheWeek, 126); // "Weekday": Monday to Saturday
    EXPECT_FALSE(svl::test::readFile(jobFile(12)).contains("Very-Secret-1"));
    for (const QString& m : logMessages())
        EXPECT_FALSE(m.contains("Very-Secret-1"));
    // The listing covers the files directly in the home folder and does not go into subfolders.
    for (const QString& f : QDir(home.path()).entryList(QDir::Files))
        EXPECT_FALSE(svl::test::readFile(home.file(f)).contains("Very-Secret-1")) << f.toStdString();

    // Unchanged definitions are left alone; the schedule switched off removes the job.
    t.Changed = false;
    // Switching the schedule off has no effect while the definition is not marked as changed. The
    // call still returns true, because leaving the job alone is a success.
    t.Enabled = false;
    ASSERT_TRUE(ScheduleReportJob(t));
    EXPECT_TRUE(QFileInfo::exists(jobFile(12)));
    t.Changed = true;
    ASSERT_TRUE(ScheduleReportJob(t));
    EXPECT_FALSE(QFileInfo::exists(jobFile(12)));
    EXPECT_EQ(dialogs.messages.last().text, "Sarnivel [12] job was removed from Windows Task Scheduler.");
}

// A "Weekday" job made when the choice meant Monday to Friday keeps its days until its definition
// is saved again; then it runs Monday to Saturday.
TEST_F(ReportStoreTest, AnEarlierWeekdayJobKeepsItsDaysUntilSavedAgain)
{
    // The job is created directly because no day choice gives this mask any more: 62 = 2 + 4 + 8 +
    // 16 + 32, Monday to Friday. Choice 8 now gives 126, which adds Saturday's 64.
    ASSERT_TRUE(CreateScheduledWorkItem(ScheduledJobName(5), ctx().ExecutablePath, "/scheduledtask 5", ctx().ProgramFolder,
                                        false, {}, {}, QTime(7, 0), 62, TASK_TIME_TRIGGER_WEEKLY_TYPE));
    TWizReportTask t = makeTask(5, "Weekdays");
    t.Enabled = true;
    t.Days = 8;
    ASSERT_TRUE(SaveReportTask(t));
    ASSERT_TRUE(ScheduleReportJob(t)); // not changed: the job stays as it is
    ScheduledJob job;
    ASSERT_EQ(taskScheduler().load(ScheduledJobName(5), job), 0u);
    EXPECT_EQ(job.triggers[0].daysOfTheWeek, 62);
    t.Changed = true;
    ASSERT_TRUE(ScheduleReportJob(t));
    ASSERT_EQ(taskScheduler().load(ScheduledJobName(5), job), 0u);
    // Once marked as changed, the job is built anew from the definition, and the mask becomes 126.
    EXPECT_EQ(job.triggers[0].daysOfTheWeek, 126);
}

// Wherever creation breaks off, the user sees the same box, and only the log tells which step
// failed. Neither the scheduler's list nor the disk may keep a half-made job.
TEST_F(ReportStoreTest, EachFailingSchedulerStepLeavesNoJobAndSaysWhy)
{
    const struct {
        const char* step;
        const char* logPrefix; // empty: nothing logged beyond the box
    } steps[] = {{"NewWorkItem", ""},
                 {"CreateTrigger", "Error calling \"pWorkItem.CreateTrigger\". Reason: "},
                 {"SetTrigger", "Error calling \"pWorkItem.SetTrigger\". Reason: "},
                 {"SetAccountInformation", "Error setting the account of scheduled task @WorkItem. Reason: "},
                 {"Save", "Error creating scheduled task @WorkItem. Reason: "}};
    TWizReportTask t = makeTask(3, "R3");
    t.Enabled = t.Changed = true;
    for (const auto& s : steps) {
        appLog().clear();
        dialogs.messages.clear();
        // From here on the simulated scheduler answers this step with "access denied", until the
        // code is set back to 0.
        net.net->failSchedulerStep(s.step, E_ACCESSDENIED_CODE);
        EXPECT_FALSE(ScheduleReportJob(t)) << s.step;
        // The step is restored before the checks and the next row, so that each row fails at its
        // own step alone.
        net.net->failSchedulerStep(s.step, 0);
        EXPECT_FALSE(QFileInfo::exists(jobFile(3))) << s.step;
        // The list is checked along with the file, since a job might be left in one and not in the
        // other.
        EXPECT_TRUE(taskScheduler().enumerate().isEmpty()) << s.step;
        ASSERT_EQ(dialogs.messages.size(), 1) << s.step;
        EXPECT_EQ(dialogs.messages[0].text, "Failed to create scheduled task. \r\rReason: Access is denied");
        EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Error);
        // An empty text begins with its terminating zero, so this skips the log check for the row
        // without a prefix.
        if (*s.logPrefix) {
            ASSERT_EQ(appLog().count(), 1) << s.step;
            EXPECT_EQ(appLog().entry(0).Level, 1) << s.step;
            EXPECT_EQ(appLog().entry(0).Message, QString(s.logPrefix) + "Access is denied");
        }
    }

    // In a tray run the failure becomes a warning entry instead of a box.
    ctx().TrayRunning = true;
    dialogs.messages.clear();
    appLog().clear();
    net.net->failSchedulerStep("NewWorkItem", E_ACCESSDENIED_CODE);
    EXPECT_FALSE(ScheduleReportJob(t));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    ASSERT_EQ(appLog().count(), 1);
    // Level 0 is a warning, where the failed steps above were logged as errors with level 1. The
    // entry ends with the full text that the box would have shown.
    EXPECT_EQ(appLog().entry(0).Level, 0);
    EXPECT_TRUE(appLog().entry(0).Message.endsWith("Failed to create scheduled task. \r\rReason: Access is denied"));
}
