// CreateReport from a fixture database and a definition record: the four formats, keeping or
// removing the file, opening, mailing, failures and hostile report names.

#include "CreateReport.h"
#include "DBSchema.h"
#include "EmailReport.h"
#include "ExportView.h"
#include "Options.h"
#include "Platform.h"
#include "RecordingShell.h"
#include "TestEvents.h"
#include "TestSupport.h"
#include "report_fixture.h"
#include "svlText.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <functional>

using namespace svl;
using namespace svl::test;

namespace {

// The one "now" of these tests. The stored event lies 60 seconds before it, which gives the
// 15:29:00 in the CSV row, and the mail subject takes its date, 5/10/24, from it.
const QDateTime kNow(QDate(2024, 5, 10), QTime(15, 30, 0));

// Gives each test a new home folder with a filled database, a save folder and a temporary folder.
// The callbacks of `env` only note what CreateReport asks for, so no program starts and no mail
// leaves; a test then compares these notes and the files on disk with what it expects.
class CreateReportTest : public ::testing::Test {
protected:
    // The database comes first, since `env.db` is taken from it, and the folders are made before a
    // report is written into them.
    void SetUp() override
    {
        // The options are shared by the whole process. They are saved before anything else because
        // TearDown runs even when the ASSERT below ends SetUp early, and it would then put back an
        // empty set.
        savedOptions = options();
        file = reportDatabase(home.file("SVLDB"));
        ASSERT_TRUE(file->isOpen());
        // The values are picked for the CSV test: the ';' in the source forces quotes around that
        // field, and CR LF in the message has to become two spaces so that the row stays on one
        // line.
        insertEvent(file->db(), {.log = "Application",
                                 .type = "Error",
                                 .dt = DateTimeToIsoText(kNow.addSecs(-60)),
                                 .source = "Src;1",
                                 .computer = "SRV1",
                                 .message = "Line one\r\nline two",
                                 .recordNr = 5});
        // LstID 1 is the list that dailyReportTask asks for; 12.5 and 100 show up as "12.50 GB"
        // and "100.00 GB", and MarkedDirty 0 as "False".
        file->exec("INSERT INTO [SrvDiskInfo] ([LstID],[SrvID],[Type],[Server],[Drive],[FreeSpace],[Size],[FileSystem],"
                   "[MarkedDirty],[Link],[Remarks]) VALUES (1,1,'Warning','SRV1','C:',12.5,100,'NTFS',0,'l','r')");
        // Made here because a report into a folder that does not exist fails; the test of
        // unwritable paths relies on exactly that.
        QDir().mkpath(home.file("Saved"));
        QDir().mkpath(home.file("Temp"));
        // Both folder options end in '/', as a file name is put straight behind them, for example
        // `options().TemplatesFolder + "Default.htm"` further down.
        options().TempFolder = home.file("Temp") + '/';
        options().TemplatesFolder = sourceDir() + "/data/Templates/";
        env.db = file->db();
        // Returning true tells CreateReport that the report was opened, so no message about a
        // failed start is due.
        env.openFile = [this](const QString& f) {
            opened << f;
            return true;
        };
        // Whether the file exists is noted during the call: a temporary report is deleted before
        // CreateReport returns, so a later look could not tell if the mail had a file to attach.
        env.sendMail = [this](const ReportMailRequest& r, QString*) {
            mails.append(r);
            mailedFileExisted = QFile::exists(r.fileName);
            return true;
        };
        env.setTrayHint = [this](const QString& h) { hints << h; };
        env.armTrayTimer = [this](int ms) { trayIntervals << ms; };
    }
    // Undoes the changes to the shared options, so that the folders of one test do not reach the
    // next.
    void TearDown() override { options() = savedOptions; }

    // Names one event log and the disk table as books, so that a report holds both kinds of rows.
    // It saves into the "Saved" folder; tests change single fields of the returned copy.
    TWizReportTask task(int type) const { return dailyReportTask(type, "Application,SrvDiskInfo", 3, home.file("Saved")); }

    TempHome home;
    // Constructed before SetUp runs and kept as a member, so the time stands still for the whole
    // test.
    FixedClock clock{kNow};
    TOptions savedOptions;
    // Members are destroyed in reverse order: declared after `home`, the database object goes
    // before the folder its file lies in.
    std::unique_ptr<SqliteFile> file;
    ReportEnvironment env;
    QStringList opened;
    QList<ReportMailRequest> mails;
    // Written by `env.sendMail`; it stays false when no mail was asked for.
    bool mailedFileExisted = false;
    QStringList hints;
    QList<int> trayIntervals;
};

TEST_F(CreateReportTest, WritesEachFormatIntoTheSaveFolder)
{
    // The report type number paired with the file extension it leads to.
    const std::pair<int, const char*> formats[] = {{1, "pdf"}, {2, "htm"}, {3, "txt"}, {4, "csv"}};
    for (const auto& [type, ext] : formats) {
        // The first argument asks for the report to be opened; with false only the file is
        // written, which the empty `opened` list confirms at the end.
        ASSERT_TRUE(CreateReport(false, task(type), env)) << ext;
        const QString out = home.file(QStringLiteral("Saved/SVL Report - Daily.%1").arg(ext));
        ASSERT_TRUE(QFile::exists(out)) << ext;
        const QByteArray bytes = readFile(out);
        // The text inside a PDF may be compressed, so only its signature is compared; the other
        // three formats can be searched for the server name.
        if (type == 1)
            EXPECT_TRUE(bytes.startsWith("%PDF"));
        else
            EXPECT_TRUE(bytes.contains("SRV1")) << ext;
    }
    const QByteArray csv = readFile(home.file("Saved/SVL Report - Daily.csv"));
    EXPECT_TRUE(csv.contains("Selected Event Logs: Application,SrvDiskInfo\r\n"));
    EXPECT_TRUE(csv.contains("Application;Error;2024-05-10 15:29:00;\"Src;1\";None;7;N/A;SRV1;CORP;5;1;Line one  line two\r\n"));
    EXPECT_TRUE(csv.contains("Server Disk Capacity;Warning;SRV1;C:;12.50 GB;100.00 GB;NTFS;False;l;r\r\n"));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(mails.isEmpty());
    EXPECT_EQ(hints.first(), "Creating Report ...");
}

TEST_F(CreateReportTest, TemporaryReportIsDeletedOrKeptWhileOpened)
{
    // SaveReport off moves the output to the temporary folder. The file is then removed within the
    // call, unless it was opened: a viewer still needs it, and it stays until
    // DeleteTemporaryReports clears the folder.
    TWizReportTask t = task(4);
    t.SaveReport = false;
    const QString temp = home.file("Temp/SVL Report - Daily.csv");
    ASSERT_TRUE(CreateReport(false, t, env));
    EXPECT_FALSE(QFile::exists(temp));

    ASSERT_TRUE(CreateReport(true, t, env));
    // Holds one path only, so the first call, made with false, opened nothing.
    EXPECT_EQ(opened, QStringList({temp}));
    EXPECT_TRUE(QFile::exists(temp)) << "the viewer may still be reading it";
    DeleteTemporaryReports(options().TempFolder);
    EXPECT_FALSE(QFile::exists(temp));
}

// "Run Now" on a desktop where no program opens the report: the user is told where the file is,
// and a temporary report stays there until the program ends. So when no program can be started,
// and when the one started cannot open the file: it is told once that program has ended.
TEST_F(CreateReportTest, AReportNoProgramCanOpenIsNamedWithItsPath)
{
    ScriptedDialogs dialogs;
    // Held here as well as by the platform, so that each case can change its behaviour and read
    // the paths it was given.
    auto shell = std::make_shared<RecordingShell>();
    platform::installShell(shell);
    // A failed ASSERT returns from the test at once; the destructor puts the shell back on that
    // way out too.
    struct Restore {
        ~Restore() { platform::installShell(nullptr); }
    } restore;
    env.openFile = nullptr; // the platform's shell, as the program runs it
    const QString reason = "\"xdg-open\" ended with exit code 3: xdg-open: no method available";
    const struct {
        const char* what;
        bool save;
        bool refuse;
        QString file;
        QString text;
    } cases[] = {
        {"a saved report, no program", true, true, home.file("Saved/SVL Report - Daily.csv"),
         "No program could be started to open the report " + home.file("Saved/SVL Report - Daily.csv")},
        {"a temporary report, no program", false, true, home.file("Temp/SVL Report - Daily.csv"),
         "No program could be started to open the report " + home.file("Temp/SVL Report - Daily.csv")},
        {"a saved report, a program that fails", true, false, home.file("Saved/SVL Report - Daily.csv"),
         "The report " + home.file("Saved/SVL Report - Daily.csv") + " could not be opened: " + reason},
        {"a temporary report, a program that fails", false, false, home.file("Temp/SVL Report - Daily.csv"),
         "The report " + home.file("Temp/SVL Report - Daily.csv") + " could not be opened: " + reason},
    };
    // The two temporary cases share one path, as do the two saved ones, so messages and paths are
    // cleared for each case and a leftover cannot pass for a new result.
    for (const auto& c : cases) {
        dialogs.messages.clear();
        shell->paths.clear();
        shell->refuse = c.refuse;
        // The two ways to fail exclude each other: either the start is refused at once, or it
        // succeeds and the reason arrives later. CreateReport returns true in both, since the
        // report itself was written.
        shell->failLater = c.refuse ? QString() : reason;
        TWizReportTask t = task(4);
        t.SaveReport = c.save;
        ASSERT_TRUE(CreateReport(true, t, env)) << c.what;
        EXPECT_EQ(shell->paths, QStringList({c.file})) << c.what;
        // A program that fails is reported only after it has ended, so the test lets the event
        // loop run for up to 5 seconds until the message comes.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialogs.messages.isEmpty(); }, 5000)) << c.what;
        // Exactly one message: the user is not told twice. It must be an ASSERT, as the next lines
        // read element 0.
        ASSERT_EQ(dialogs.messages.size(), 1) << c.what;
        EXPECT_EQ(dialogs.messages[0].text, c.text) << c.what;
        EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Warning) << c.what;
        EXPECT_TRUE(QFile::exists(c.file)) << c.what << ": the path shown leads to the report";
    }
    DeleteTemporaryReports(options().TempFolder);
    EXPECT_FALSE(QFile::exists(home.file("Temp/SVL Report - Daily.csv")));
}

TEST_F(CreateReportTest, MailsTheWrittenFile)
{
    TWizReportTask t = task(3);
    // Without saving, the file exists only for the mail: it has to be there while sendMail runs
    // and be gone once CreateReport returns. The two checks on the file below prove that order.
    t.SaveReport = false;
    t.EmailReport = true;
    t.EmailRecipients = "ops@example.test";
    ASSERT_TRUE(CreateReport(false, t, env));
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0].reportType, 3);
    EXPECT_EQ(mails[0].subject, "Sarnivel Report [5/10/24]");
    EXPECT_EQ(mails[0].recipients, "ops@example.test");
    EXPECT_TRUE(mailedFileExisted);
    EXPECT_FALSE(QFile::exists(mails[0].fileName));
    EXPECT_TRUE(hints.contains("Sarnivel - Start sending mail ..."));
}

TEST_F(CreateReportTest, UnwritablePathFailsLogsAndSendsNothing)
{
    // The tray state, the hint and the timer checked below belong to a run with the tray active,
    // so it is switched on for this test.
    ctx().TrayRunning = true;
    int failedRuns = 0; // the unattended run learns of each failure (its exit code)
    setTrayWorkFailedFunction([&failedRuns](const QString&) { ++failedRuns; });
    // A good run first: it shows that the counter does not move on success, so the 4 at the end
    // stands for the four failures alone.
    ASSERT_TRUE(CreateReport(false, task(3), env));
    EXPECT_EQ(failedRuns, 0);
    for (int type : {1, 2, 3, 4}) {
        TWizReportTask t = task(type);
        // These folders are never made, so the file cannot be opened for writing. Mailing and
        // opening are both asked for, which gives the empty `mails` and `opened` lists at the end
        // their meaning.
        t.SavePath = home.file("no/such/folder");
        t.EmailReport = true;
        // Remembering the newest Id limits the log check to entries made by this run.
        const int before = lastLogId();
        hints.clear();
        trayIntervals.clear();
        // Set to another value before each run, so that the 3 found afterwards was put there by
        // the failure and not left by the previous type.
        ctx().TrayState = 2;
        EXPECT_FALSE(CreateReport(true, t, env)) << type;
        const QStringList log = logMessages(before);
        // A PDF failure has its own message and must not be logged a second time under the general
        // "Advanced Report Error".
        if (type == 1) {
            EXPECT_TRUE(log.last().startsWith("Advanced Report - Export to PDF failed. "));
            EXPECT_TRUE(log.filter("Advanced Report Error").isEmpty());
        } else {
            EXPECT_TRUE(log.last().startsWith("Advanced Report Error: ")) << log.last().toStdString();
        }
        EXPECT_EQ(hints.last(), "Sarnivel - Scheduled task failed.");
        EXPECT_EQ(ctx().TrayState, 3);
        EXPECT_EQ(trayIntervals, QList<int>({2000}));
    }
    EXPECT_TRUE(mails.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(failedRuns, 4);
    setTrayWorkFailedFunction(nullptr);
    ctx().TrayRunning = false;
}

TEST_F(CreateReportTest, BadListModeAndTypeFail)
{
    TWizReportTask t = task(4);
    t.ListMode = 7;
    EXPECT_FALSE(CreateReport(false, t, env));
    // A new task brings back the valid list mode, so that the unknown type 9 is the only reason
    // left to fail.
    t = task(9);
    const int before = lastLogId();
    EXPECT_FALSE(CreateReport(false, t, env));
    EXPECT_TRUE(logMessages(before).last().startsWith("Advanced Report Error: "));
}

TEST_F(CreateReportTest, HostileNamesStayInsideTheFolder)
{
    // Steps to a parent folder, a subfolder, dots alone, a hidden file, backslashes, a line break
    // and an absolute path.
    const char* names[] = {"../../evil", "a/b", "..", ".hidden", "x\\..\\y", "bad\nname", "/etc/passwd"};
    for (const char* name : names) {
        TWizReportTask t = task(4);
        t.Name = QString::fromLatin1(name);
        ASSERT_TRUE(CreateReport(false, t, env)) << name;
        // The expected path comes from the same helper that builds report paths, so the next check
        // pins it to the save folder independently.
        const QString expected = ReportFileName(home.file("Saved"), t.Name, 4);
        EXPECT_EQ(QFileInfo(expected).absolutePath(), home.file("Saved")) << name;
        EXPECT_TRUE(QFile::exists(expected)) << name;
    }
    // One file for each name: none was written twice under the same replaced name, and nothing
    // else appeared in the folder.
    EXPECT_EQ(QDir(home.file("Saved")).entryList(QDir::Files).size(), int(std::size(names)));
    EXPECT_FALSE(QFile::exists(home.file("evil.csv")));
    // The six characters before "evil" become four underscores, which fits one for each ".." and
    // one for each '/'. An ordinary name with a space stays as it is.
    EXPECT_EQ(SafeReportName("../../evil"), "____evil");
    EXPECT_EQ(SafeReportName(".hidden"), "_hidden");
    EXPECT_EQ(SafeReportName("Daily Report"), "Daily Report");
    // A temporary report with a hostile name is deleted inside the temporary folder only.
    writeFile(home.file("victim.csv"), "keep");
    // "victim.csv" lies one level above the temporary folder, where "../victim" points. An
    // unchanged "keep" shows that neither the writing nor the deletion at the end of the run
    // reached it.
    TWizReportTask t = task(4);
    t.SaveReport = false;
    t.Name = "../victim";
    ASSERT_TRUE(CreateReport(false, t, env));
    EXPECT_EQ(readFile(home.file("victim.csv")), QByteArray("keep"));
}

// A template is read only from inside the templates folder, whoever asks: a saved report's
// HTMLTemplate, the "/htmlreport" switch and the "/emailreport" mail (the preferences'
// DefaultHTMLTemplate); the export dialog is tested with its window. A name that leads elsewhere
// writes no report.
TEST_F(CreateReportTest, TemplatesOutsideTheTemplatesFolderAreNeverRead)
{
    // Two levels deep, so that the names lead to known places: from "tpl/a/b", "../../secret.txt"
    // is the existing "tpl/secret.txt", while "../secret.txt" is "tpl/a/secret.txt", which does
    // not exist.
    options().TemplatesFolder = home.file("tpl/a/b") + '/';
    QDir().mkpath(options().TemplatesFolder);
    writeFile(options().TemplatesFolder + "Default.htm",
              "<p>{report_title}</p>\n<!-- START BLOCK : event_log_book -->\n<!-- START BLOCK : event_record -->\n"
              "<!-- END BLOCK : event_record -->\n<!-- END BLOCK : event_log_book -->\n"
              "<!-- START BLOCK : disk_info -->\n<!-- START BLOCK : di_record -->\n<!-- END BLOCK : di_record -->\n"
              "<!-- END BLOCK : disk_info -->\n");
    writeFile(home.file("tpl/secret.txt"), "TOP-SECRET\n");
    // The name "link.htm" looks harmless and lies inside the folder; only following the link shows
    // that it leads out, so a check of the name's text alone would miss it.
    QFile::link(home.file("tpl/secret.txt"), options().TemplatesFolder + "link.htm");
    ListViewSource view;
    view.logName = "Application";
    view.events = {TEventRec{}};

    const QString out = home.file("Saved/out.htm");
    // Puts the three ways to a template behind one signature: `run` sets the template name where
    // that caller reads it and returns whether the report succeeded.
    const struct {
        const char* caller;
        std::function<bool(const QString& name)> run;
        QString file; // what the caller writes
    } callers[] = {
        {"saved report",
         [&](const QString& name) {
             TWizReportTask t = task(2);
             t.HTMLTemplate = name;
             return CreateReport(false, t, env);
         },
         home.file("Saved/SVL Report - Daily.htm")},
        {"/htmlreport",
         [&](const QString& name) {
             options().DefaultHTMLTemplate = name;
             return RunReportSwitch(view, "/htmlreport", out);
         },
         out},
        {"/emailreport",
         [&](const QString& name) {
             options().DefaultHTMLTemplate = name;
             // The mail code asks this function for the view to send. It is taken away again after
             // the call because it refers to the local `view`.
             setCurrentViewForMail([&view] { return &view; });
             EmailRecipientAddress = "admin@corp.lan";
             EmailCurrentView();
             setCurrentViewForMail(nullptr);
             return EmailSendSucceeded;
         },
         EmailCurrentViewFileName(2)},
    };
    const QString names[] = {"../secret.txt", "../../secret.txt", "/../../../../etc/passwd",
                             "../../../../../../../.." + home.file("tpl/secret.txt"), "link.htm"};
    for (const auto& c : callers) {
        for (const QString& name : names) {
            // Removed before each run, so that the content read below can only come from this run.
            QFile::remove(c.file);
            EXPECT_FALSE(c.run(name)) << c.caller << " " << name.toStdString();
            // The content is checked although the run failed, because a refused template must not
            // leave part of the foreign file behind. "root:" would give away the password file.
            const QByteArray written = readFile(c.file);
            EXPECT_FALSE(written.contains("TOP-SECRET")) << c.caller << " " << name.toStdString();
            EXPECT_FALSE(written.contains("root:")) << c.caller << " " << name.toStdString();
        }
        // The template inside the folder is used.
        QFile::remove(c.file);
        c.run("Default.htm");
        EXPECT_TRUE(readFile(c.file).startsWith("<p>Sarnivel - ")) << c.caller;
    }
}

} // namespace
