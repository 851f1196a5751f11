// Unattended runs of the built program: each ends by itself through the closing state, with the
// reason in its application log, and leaves nothing running behind.

#include "../collection/test_db_support.h"
#include "AppLog.h"
#include "PasswordEncoders.h"
#include "ReportStore.h"
#include "SmtpTestServer.h"
#include "TestEvents.h"
#include "TestSupport.h"
#include "svlText.h"
#include "svlXMLPreferences.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace svl;

namespace {

struct RunResult {
    bool ended = false;
    bool crashed = false; // ended by a signal
    int exitCode = -1;
    QStringList log; // oldest first
    QString err;     // what it wrote on standard error
};

// prepare, when given, sets up the process before it starts (its standard channels); environment
// adds variables to the program's.
RunResult runProgram(const QString& home, const QStringList& args,
                     const std::function<void(QProcess&)>& prepare = nullptr,
                     const QList<std::pair<QString, QString>>& environment = {})
{
    QTemporaryDir runtime;
    QProcess p;
    if (prepare)
        prepare(p);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SARNIVEL_HOME", home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    for (const auto& [name, value] : environment)
        env.insert(name, value);
    p.setProcessEnvironment(env);
    p.start(test::binDir() + "/sarnivel", args);
    RunResult r;
    if (!p.waitForStarted(5000))
        return r;
    r.ended = p.waitForFinished(20000);
    if (!r.ended) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    r.exitCode = p.exitCode();
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    AppLog log;
    if (log.loadFromFile(home + "/sarnivel.alg", nullptr))
        for (const auto& e : log.entries())
            r.log.prepend(e.Message);
    return r;
}

void expectClosedGracefully(const RunResult& r, const std::string& label, int exitCode = 0)
{
    ASSERT_TRUE(r.ended) << label;
    ASSERT_FALSE(r.crashed) << label << ": the program was ended by a signal";
    EXPECT_EQ(r.exitCode, exitCode) << label;
    ASSERT_GE(r.log.size(), 2) << label;
    EXPECT_EQ(r.log.last(), QString(52, '-')) << label;
    EXPECT_EQ(r.log[r.log.size() - 2], "SVL closed gracefully!") << label;
    EXPECT_TRUE(r.log.contains("Tray Status: Idle")) << label;
}

// The lines a run wrote on standard error that start with `start`.
QStringList errLines(const RunResult& r, const QString& start)
{
    QStringList lines;
    for (const QString& line : r.err.split('\n'))
        if (line.startsWith(start))
            lines << line;
    return lines;
}

// Sets attributes of the preferences file a run left behind (element, attribute, value).
void setPreferences(const QString& home, const QList<std::array<QString, 3>>& values)
{
    IXMLSVLDataType root = OpenSVLDataForWriting(home + "/sarnivel.xml");
    for (const auto& [element, attribute, value] : values) {
        TXMLNode node = root;
        for (const QString& name : element.split('/'))
            node = node.child(name);
        node.setAttributeText(attribute, value);
    }
    root.ownerDocument()->release();
}

// Starts the program on a disk that refuses every byte past `limit` of a file, as a full one does:
// the file size limit, whose signal is left at its default action, so that only the program's own
// ignore of it makes each write past the limit fail with EFBIG instead of ending the program.
std::function<void(QProcess&)> fileSizeLimit(rlim_t limit)
{
    return [limit](QProcess& p) {
        p.setChildProcessModifier([limit] {
            if (!svl::test::RefuseWritesPast(limit))
                ::_exit(99);
        });
    };
}

} // namespace

// "/getevents" does its work (here: finds no server and says so) and closes, also when the
// preferences hold a saved report definition that cannot be read.
TEST(CommandLineRuns, GetEventsWithAnEmptyListEndsWithItsWarning)
{
    const struct {
        const char* what;
        QByteArray preferences; // empty: none yet
    } homes[] = {
        {"a new home", {}},
        {"a damaged saved report",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<SVLData><Reports><Report ID=\"abc\"/></Reports></SVLData>"},
    };
    for (const auto& h : homes) {
        QTemporaryDir home;
        if (!h.preferences.isEmpty())
            test::writeFile(home.filePath("sarnivel.xml"), h.preferences);
        const RunResult r = runProgram(home.path(), {"/getevents"});
        expectClosedGracefully(r, h.what);
        EXPECT_TRUE(r.log.contains(
            "There was a message while trayrunning: There are no selected servers or Servers List is empty."))
            << h.what;
    }
}

TEST(CommandLineRuns, ReportSwitchesAndScheduledTasksEnd)
{
    {
        QTemporaryDir home;
        const QString out = home.filePath("view.csv");
        const RunResult r = runProgram(home.path(), {"/csvreport", out});
        expectClosedGracefully(r, "/csvreport");
        EXPECT_TRUE(QFile::exists(out));
    }
    {
        // A saved report that does not exist: the run still ends, saying why, and the exit code
        // says that no report was made.
        QTemporaryDir home;
        const RunResult r = runProgram(home.path(), {"/scheduledtask", "99"});
        expectClosedGracefully(r, "/scheduledtask 99", 1);
        EXPECT_TRUE(r.log.contains("Advanced Report Error: there is no saved report with the identifier 99."))
            << r.log.join('\n').toStdString();
    }
}

// A home folder that holds nothing of its own (SARNIVEL_HOME pointing at an empty folder, as the
// README offers): the shipped templates are found where the program is installed, so the HTML
// report and the HTML mail are made, their texts escaped; a report that is not made ends the run
// with a failure exit code.
TEST(CommandLineRuns, ReportsFromAnEmptyHomeUseTheShippedTemplates)
{
    QTemporaryDir home;
    expectClosedGracefully(runProgram(home.path(), {"/csvreport", home.filePath("first.csv")}), "first run");
    {
        test::SqliteFile db(home.filePath("Data/SVLDB"));
        ASSERT_TRUE(db.isOpen()) << db.error().toStdString();
        test::insertEvent(db.db(), {.log = "Application",
                                    .type = "Error",
                                    .dt = DateTimeToIsoText(QDateTime::currentDateTime().addSecs(-60)),
                                    .source = "<b>Bold & Co</b>"});
    }
    const QByteArray escaped = "&lt;b&gt;Bold &amp; Co&lt;/b&gt;";

    const QString out = home.filePath("view.html");
    expectClosedGracefully(runProgram(home.path(), {"/htmlreport", out}), "/htmlreport");
    const QByteArray html = test::readFile(out);
    EXPECT_TRUE(html.startsWith("<!DOCTYPE html>")) << html.left(200).toStdString();
    EXPECT_TRUE(html.contains(escaped)) << html.toStdString();
    EXPECT_FALSE(html.contains("<b>Bold")) << html.toStdString();

    test::SmtpServer smtp({"--plain"});
    ASSERT_GT(smtp.port, 0);
    setPreferences(home.path(), {{"EmailOptions/SMTPServer", "Host", "127.0.0.1"},
                                 {"EmailOptions/SMTPServer", "Port", QString::number(smtp.port)},
                                 {"EmailOptions/SMTPServer", "User", "mailer"},
                                 {"EmailOptions/SMTPServer", "Pass", ScrambleText("s3cret", kDefaultScrambleKey, 0, 5)}});
    expectClosedGracefully(runProgram(home.path(), {"/emailreport", "admin@corp.lan"}), "/emailreport");
    const QStringList mails = smtp.messages();
    ASSERT_EQ(mails.size(), 1);
    QString body = mails[0];
    body.replace("=\r\n", "");
    EXPECT_TRUE(body.contains("Content-Type: text/html")) << body.toStdString();
    EXPECT_TRUE(body.contains(QString::fromLatin1(escaped))) << body.toStdString();

    // A template outside the templates folder, a mail server that refuses: nothing is made, and
    // the exit code says so.
    setPreferences(home.path(), {{"GeneralOptions/Paths", "DefaultHTMLTemplate", "../../secret.htm"},
                                 {"EmailOptions/SMTPServer", "Port", "1"}});
    const QString refused = home.filePath("refused.html");
    expectClosedGracefully(runProgram(home.path(), {"/htmlreport", refused}), "refused template", 1);
    EXPECT_FALSE(QFile::exists(refused));
    setPreferences(home.path(), {{"GeneralOptions/Paths", "DefaultHTMLTemplate", "Default.htm"}});
    expectClosedGracefully(runProgram(home.path(), {"/emailreport", "admin@corp.lan"}), "refused mail", 1);
    EXPECT_EQ(smtp.messages().size(), 1);
}

// A report switch whose file cannot be written fails, and says so: a full device, and a pipe whose
// reader has gone ("/csvreport /dev/stdout | head", the reader closing before the first write),
// which must not end the program by its signal. The device is written, never replaced by a file
// (which whoever may write /dev could otherwise do): a run that replaced it fails loudly, and so
// does every later run, rather than skipping.
TEST(CommandLineRuns, AReportThatCannotBeWrittenFailsTheRun)
{
    const auto fullDeviceIntact = [] {
        struct stat st = {};
        return ::stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode);
    };
    const char* const damaged = "/dev/full is not the character device it must be. A report run replaced it with a "
                                "file; as root restore it: rm -f /dev/full && mknod -m 666 /dev/full c 1 7";
    // The standard output of the program: a pipe whose read end is closed before it starts.
    const auto goneReader = [](QProcess& p) {
        p.setChildProcessModifier([] {
            int ends[2];
            if (::pipe(ends) != 0)
                ::_exit(99);
            ::close(ends[0]);
            ::dup2(ends[1], STDOUT_FILENO);
            ::close(ends[1]);
        });
    };
    const struct {
        const char* target;
        std::function<void(QProcess&)> prepare;
        int error; // the reason said
    } targets[] = {{"/dev/full", nullptr, ENOSPC}, {"/dev/stdout", goneReader, EPIPE}};
    QTemporaryDir home;
    for (const auto& t : targets)
        for (const char* sw : {"/csvreport", "/txtreport", "/htmlreport"}) {
            const std::string label = std::string(sw) + " " + t.target;
            ASSERT_TRUE(fullDeviceIntact()) << damaged;
            const RunResult r = runProgram(home.path(), {sw, t.target}, t.prepare);
            ASSERT_TRUE(fullDeviceIntact()) << label << ": " << damaged;
            expectClosedGracefully(r, label, 1);
            EXPECT_TRUE(r.log.contains(QStringLiteral("The report \"%1\" was not written.").arg(t.target)))
                << label << "\n" << r.log.join('\n').toStdString();
            // Said on standard error too, one line with the reason.
            const QStringList said = errLines(
                r, QStringLiteral("sarnivel: The report \"%1\" was not written. Reason: ").arg(t.target));
            EXPECT_EQ(said.size(), 1) << label << "\n" << r.err.toStdString();
            EXPECT_TRUE(said.value(0).contains(QString::fromLocal8Bit(std::strerror(t.error))))
                << label << "\n"
                << r.err.toStdString();
        }
}

// A scheduled report whose retrieval collects nothing (no server selected, or every selected
// server offline) is made all the same of the events stored, with the saved filters it applies,
// and the log says why it holds nothing new.
TEST(CommandLineRuns, AScheduledReportIsMadeWhenNothingIsCollected)
{
    const struct {
        const char* what;
        bool offlineServer; // else the list has no server at all
        QString reason;
    } cases[] = {
        {"no server selected", false, "There are no selected servers or Servers List is empty."},
        {"every server offline", true, "No servers for prepare."},
    };
    for (const auto& c : cases) {
        test::TempHome home; // the test's own preferences are the program's
        expectClosedGracefully(runProgram(home.path(), {"/csvreport", home.file("first.csv")}), "first run");
        int list = 0;
        {
            test::SqliteFile db(home.file("Data/SVLDB"));
            ASSERT_TRUE(db.isOpen()) << db.error().toStdString();
            list = db.value("SELECT MIN([LstID]) FROM [svlSrvLists]").toInt();
            int nr = 0;
            for (const auto& [log, source, count] : {std::tuple{"System", "Disk", 2}, std::tuple{"System", "Tcp", 3},
                                                     std::tuple{"Application", "App", 2},
                                                     std::tuple{"Application", "Kept", 1}})
                for (int i = 0; i < count; ++i)
                    test::insertEvent(db.db(), {.list = list,
                                                .log = log,
                                                .type = "Error",
                                                .dt = DateTimeToIsoText(QDateTime::currentDateTime().addSecs(-60)),
                                                .source = source,
                                                .recordNr = ++nr});
            db.exec("INSERT INTO [svlFilter] ([fTypeName], [fSource]) VALUES ('System', 'Disk'), "
                    "('Application', 'App')");
            if (c.offlineServer) {
                db.exec("INSERT INTO [svlSrvGroups] ([LstID], [GroupName], [FQDN]) VALUES (?, 'GONE', 'gone.lan')",
                        {list});
                db.exec("INSERT INTO [svlServers] ([LstID], [GrpID], [ServerName], [FQDN], [Selected]) "
                        "SELECT ?, MAX([GrpID]), 'GONE-SRV01', 'gone-srv01.gone.lan', 1 FROM [svlSrvGroups]",
                        {list});
            }
        }
        TWizReportTask t = test::dailyCsvReport(list, home.file("out"), true);
        ASSERT_TRUE(QDir().mkpath(t.SavePath));
        ASSERT_TRUE(SaveReportTask(t)) << c.what;

        const RunResult r = runProgram(home.path(), {"/scheduledtask", QString::number(t.ID)});
        expectClosedGracefully(r, c.what);
        EXPECT_TRUE(r.log.contains("No new events were collected for the scheduled report: " + c.reason +
                                   " The report is made of the events already stored."))
            << c.what << "\n" << r.log.join('\n').toStdString();
        const QString csv = QString::fromUtf8(test::readFile(home.file("out/SVL Report - Daily.csv")));
        QStringList sources;
        for (const QString& line : csv.split("\r\n"))
            if (line.startsWith("System;") || line.startsWith("Application;"))
                sources << line.section(';', 3, 3);
        sources.sort();
        EXPECT_EQ(sources, QStringList({"Kept", "Tcp", "Tcp", "Tcp"})) << c.what << ": the filters' rows left out";
    }
}

// A network description that the program refuses is said: the unattended run goes on with an
// empty network (its report is made), logs the reason as an error and writes it on standard error,
// escaped as the tools print a description's texts.
TEST(CommandLineRuns, ARefusedNetworkDescriptionIsSaid)
{
    const struct {
        const char* what;
        QByteArray description;
        QString reason;  // as logged
        QString printed; // as written on standard error
    } cases[] = {
        {"a size too large", R"({"hosts": [{"name": "A", "hardware": {"memoryMB": 1e30}}]})",
         "host A: hardware.memoryMB must be a whole number from 0 to 4294967295",
         "host A: hardware.memoryMB must be a whole number from 0 to 4294967295"},
        {"a rate that is no number",
         R"({"hosts": [{"name": "A", "logs": [{"name": "L", "generate": {"ratePerHour": "abc"}}]}]})",
         "host A, log L: generate.ratePerHour must be a number from 0 to 3600000",
         "host A, log L: generate.ratePerHour must be a number from 0 to 3600000"},
        {"a name that would clear the terminal", "{\"hosts\": [{\"name\": \"A\\u001b[2J\", \"pingMs\": -1}]}",
         "host A\x1b[2J: pingMs must be a whole number from 0 to 4294967295",
         "host A\\x1B[2J: pingMs must be a whole number from 0 to 4294967295"},
    };
    for (const auto& c : cases) {
        QTemporaryDir home;
        const QString description = home.filePath("network.json");
        test::writeFile(description, c.description);
        const QString out = home.filePath("view.csv");
        const RunResult r =
            runProgram(home.path(), {"/csvreport", out}, nullptr, {{"SARNIVEL_NETWORK", description}});
        expectClosedGracefully(r, c.what);
        EXPECT_TRUE(QFile::exists(out)) << c.what;
        const QString text = "The network description \"" + description +
                             "\" could not be loaded; Sarnivel runs on an empty network. Reason: ";
        AppLog log;
        ASSERT_TRUE(log.loadFromFile(home.filePath("sarnivel.alg"), nullptr)) << c.what;
        QStringList errors;
        for (const auto& e : log.entries())
            if (e.Level == LevelError)
                errors << e.Message;
        EXPECT_EQ(errors, QStringList{text + c.reason}) << c.what;
        EXPECT_TRUE(r.err.split('\n').contains("sarnivel: " + text + c.printed)) << c.what << "\n"
                                                                                 << r.err.toStdString();
    }
}

// A report or preferences file smaller than what a disk still takes in one go, refused by the
// disk: the run says so and the earlier file stays as it was. The database stays open in the test
// meanwhile, so that the run's connection finds its shared-memory file at full size and needs no
// byte of the disk.
TEST(CommandLineRuns, ASmallReportTheDiskRefusesFailsTheRunAndKeepsTheEarlierReport)
{
    QTemporaryDir home;
    expectClosedGracefully(runProgram(home.path(), {"/csvreport", home.filePath("first.csv")}), "first run");
    test::SqliteFile db(home.filePath("Data/SVLDB"));
    ASSERT_TRUE(db.isOpen()) << db.error().toStdString();
    for (int i = 0; i < 140; ++i)
        test::insertEvent(
            db.db(), {.log = "Application",
                      .type = "Error",
                      .dt = DateTimeToIsoText(QDateTime::currentDateTime().addSecs(-60)),
                      .source = QStringLiteral("Source %1 ").arg(i, 3, 10, QChar('0')) + QString(19, 's'),
                      .recordNr = i + 1});
    const QString out = home.filePath("report.csv");
    const QByteArray earlier = "an earlier report\r\n";
    test::writeFile(out, earlier);
    const QStringList before = QDir(home.path()).entryList(QDir::Files | QDir::Hidden);

    // The report is about 13 KB, the log and the preferences less than 8.
    const RunResult r = runProgram(home.path(), {"/csvreport", out}, fileSizeLimit(8192));
    expectClosedGracefully(r, "/csvreport", 1);
    EXPECT_EQ(test::readFile(out), earlier);
    EXPECT_TRUE(r.log.contains(QStringLiteral("The report \"%1\" was not written.").arg(out)))
        << r.log.join('\n').toStdString();
    const QStringList said =
        errLines(r, QStringLiteral("sarnivel: The report \"%1\" was not written. Reason: ").arg(out));
    EXPECT_EQ(said.size(), 1) << r.err.toStdString();
    EXPECT_TRUE(said.value(0).contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << r.err.toStdString();
    const QStringList thisRun = r.log.mid(r.log.lastIndexOf("--- Starting Sarnivel ---"));
    EXPECT_FALSE(thisRun.contains("Advanced Report - Export to CSV completed."))
        << thisRun.join('\n').toStdString();
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), before) << "no temporary file is left";

    // The same report with room on the disk is written.
    expectClosedGracefully(runProgram(home.path(), {"/csvreport", out}), "/csvreport with room");
    EXPECT_GT(test::readFile(out).size(), 8192);
    EXPECT_LT(test::readFile(out).size(), 16384) << "smaller than the disk takes in one go";
}

TEST(CommandLineRuns, PreferencesTheDiskRefusesAtTheCloseStayAsTheyWereAndAreSaid)
{
    QTemporaryDir home;
    expectClosedGracefully(runProgram(home.path(), {"/csvreport", home.filePath("first.csv")}), "first run");
    // Settings of the user's, one in a form the program writes otherwise (so that the close writes
    // the file), and a file larger than the disk now takes (about 12 KB).
    setPreferences(home.path(), {{"GeneralOptions/RetrievingLimits", "MaxEvents", "4321"},
                                 {"GeneralOptions/Retrieving", "Information", "true"},
                                 {"Kept", "Note", QString(10000, 'k')}});
    const QString file = home.filePath("sarnivel.xml");
    const QByteArray earlier = test::readFile(file);
    ASSERT_GT(earlier.size(), 10000);
    test::SqliteFile db(home.filePath("Data/SVLDB"));
    ASSERT_TRUE(db.isOpen()) << db.error().toStdString();
    const QStringList before = QDir(home.path()).entryList(QDir::Files | QDir::Hidden);

    const RunResult r =
        runProgram(home.path(), {"/csvreport", home.filePath("second.csv")}, fileSizeLimit(8192));
    expectClosedGracefully(r, "/csvreport");
    EXPECT_EQ(test::readFile(file), earlier);
    EXPECT_TRUE(r.err.contains(
        QStringLiteral("sarnivel: Error saving options: Cannot write the file \"%1\": ").arg(file)))
        << r.err.toStdString();
    EXPECT_TRUE(std::any_of(r.log.begin(), r.log.end(), [](const QString& line) {
        return line.startsWith("Error saving options: ");
    })) << r.log.join('\n').toStdString();
    QStringList after = QDir(home.path()).entryList(QDir::Files | QDir::Hidden);
    after.removeAll("second.csv");
    EXPECT_EQ(after, before) << "no temporary file is left";

    // The next start reads every setting the file held.
    expectClosedGracefully(runProgram(home.path(), {"/csvreport", home.filePath("third.csv")}), "next run");
    const QByteArray next = test::readFile(file);
    EXPECT_TRUE(next.contains("MaxEvents=\"4321\"")) << next.left(2000).toStdString();
    EXPECT_TRUE(next.contains("Information=\"True\"")) << next.left(2000).toStdString();
    EXPECT_TRUE(next.contains(QByteArray(10000, 'k')));
    EXPECT_FALSE(QFile::exists(file + ".bad"));
}

// "/getevents" whose rows cannot be stored (the database refuses every event row, as a full disk
// does) has failed: exit code 1 and one line on standard error with the database's reason, beside
// the log's lines. Computers that are offline stay log entries: a run that only met those ends
// with 0 and says nothing on standard error.
TEST(CommandLineRuns, GetEventsWhoseRowsCannotBeStoredFails)
{
    const struct {
        const char* what;
        bool onlineServer; // else only an offline one
        const char* refusingTable; // a table that refuses every new row, or none
        int exitCode;
        const char* said; // how the one line on standard error begins
    } cases[] = {
        {"an offline computer alone", false, nullptr, 0, nullptr},
        {"a database that refuses the events read", true, "svlEventLogs", 1,
         "sarnivel: The retrieval could not store what it read ("},
        {"a database that refuses the disks read", true, "SrvDiskInfo", 1,
         "sarnivel: The disk information read could not be stored. "},
        {"the same computer with room in the database", true, nullptr, 0, nullptr},
    };
    for (const auto& c : cases) {
        QTemporaryDir home;
        const QString description = home.filePath("network.json");
        test::writeFile(description, R"({"hosts": [
            {"name": "SRV1", "logs": [{"name": "System", "records": [
               {"eventId": 7036, "type": 4, "source": "Service Control Manager", "written": 1269738000},
               {"eventId": 7036, "type": 2, "source": "Service Control Manager", "written": 1269738060}]}],
             "disks": [{"drive": "C:", "sizeGB": 100, "freeGB": 40}]},
            {"name": "GONE1", "online": false}]})");
        const QList<std::pair<QString, QString>> network{{"SARNIVEL_NETWORK", description}};
        expectClosedGracefully(
            runProgram(home.path(), {"/csvreport", home.filePath("first.csv")}, nullptr, network),
            "first run");
        {
            test::SqliteFile db(home.filePath("Data/SVLDB"));
            ASSERT_TRUE(db.isOpen()) << db.error().toStdString();
            const int list = db.value("SELECT MIN([LstID]) FROM [svlSrvLists]").toInt();
            db.exec(
                "INSERT INTO [svlSrvGroups] ([LstID], [GroupName], [FQDN]) VALUES (?, 'CORP', 'corp.lan')",
                {list});
            db.exec("INSERT INTO [svlServers] ([LstID], [GrpID], [ServerName], [FQDN], [Selected]) "
                    "SELECT ?, MAX([GrpID]), ?, ?, 1 FROM [svlSrvGroups]",
                    {list, QString(c.onlineServer ? "SRV1" : "GONE1"),
                     QString(c.onlineServer ? "SRV1" : "GONE1")});
            if (c.refusingTable)
                db.exec(QStringLiteral("CREATE TRIGGER [refuse_rows] BEFORE INSERT ON [%1] "
                                       "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")
                            .arg(c.refusingTable));
        }
        const RunResult r = runProgram(home.path(), {"/getevents"}, nullptr, network);
        expectClosedGracefully(r, c.what, c.exitCode);
        const QStringList said = errLines(r, "sarnivel: ");
        if (c.exitCode == 0) {
            EXPECT_TRUE(said.isEmpty()) << c.what << "\n" << r.err.toStdString();
            continue;
        }
        ASSERT_EQ(said.size(), 1) << c.what << "\n" << r.err.toStdString();
        EXPECT_TRUE(said[0].startsWith(c.said)) << said[0].toStdString();
        EXPECT_TRUE(said[0].contains("Reason: ") && said[0].endsWith("database or disk is full"))
            << said[0].toStdString();
        EXPECT_TRUE(std::any_of(r.log.begin(), r.log.end(), [](const QString& line) {
            return line.contains(": database or disk is full");
        })) << r.log.join('\n').toStdString();
    }
}

// A database that cannot be opened at all: the start-up's error box stays (it waits for a user even
// in an unattended run), and standard error says why before it shows, so that whoever started
// the run learns it without a screen. Ended by a signal there, the run exits with 1.
TEST(CommandLineRuns, ADatabaseThatCannotBeOpenedIsSaidBeforeItsBox)
{
    QTemporaryDir home;
    // A folder where the database file would be: it can be neither opened nor made.
    ASSERT_TRUE(QDir().mkpath(home.filePath("Data/SVLDB/inner")));
    QTemporaryDir runtime;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SARNIVEL_HOME", home.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    p.setProcessEnvironment(env);
    p.start(test::binDir() + "/sarnivel", {"/getevents"});
    ASSERT_TRUE(p.waitForStarted(5000));
    QByteArray err;
    const QByteArray line = "sarnivel: Cannot connect to internal SQLite database. Reason: ";
    const bool said = QTest::qWaitFor(
        [&] {
            err += p.readAllStandardError();
            return err.contains(line) && err.indexOf('\n', err.indexOf(line)) > 0;
        },
        20000);
    EXPECT_TRUE(said) << err.toStdString();
    // The box waits: the run is still there until the signal ends it.
    EXPECT_EQ(p.state(), QProcess::Running);
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    err += p.readAllStandardError();
    EXPECT_EQ(err.count(line), 1) << err.toStdString();
}
