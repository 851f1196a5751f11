#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

// svl-evtread against a small description: the status and OS of every computer, and the newest
// records of a log with every field and the formatted message.
class EvtReadTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(dir.path() + "/srv1/C/Windows/System32");
        QFile msg(dir.path() + "/srv1/C/Windows/System32/svc.dll");
        ASSERT_TRUE(msg.open(QIODevice::WriteOnly));
        msg.write("MessageId=0x40001B84\nThe %1 service entered the %2 state.\n.\n");
        msg.close();
        QFile net(dir.path() + "/network.json");
        ASSERT_TRUE(net.open(QIODevice::WriteOnly));
        net.write(R"({
          "local": {"name": "ADMIN-WS01", "domain": "corp.lan", "user": "CORP\\svladmin"},
          "sources": {"Service Control Manager": {"messageFile": "%SystemRoot%\\System32\\svc.dll"}},
          "hosts": [
            {"name": "SRV1", "drives": {"C": "srv1/C"},
             "os": {"caption": "Microsoft Windows Server 2003", "version": "5.2.3790", "productType": 3},
             "logs": [{"name": "System", "sources": ["Service Control Manager"], "records": [
               {"number": 41, "eventId": 1073748868, "type": 4, "category": 0, "source": "Service Control Manager",
                "written": 1269738000, "sid": "S-1-5-18", "strings": ["Spooler", "running"]},
               {"eventId": 1073748868, "type": 2, "source": "Service Control Manager",
                "written": 1269738060, "strings": ["Print Spooler", "stopped"]}]}]},
            {"name": "SRV2", "online": false},
            {"name": "SRV3", "access": {"registry": "deny", "wmi": "deny"}},
            {"name": "ADMIN-WS01", "address": "10.0.1.21", "logs": [{"name": "System", "records": [
               {"number": 7, "eventId": 6009, "type": 4, "source": "EventLog", "written": 1269738000}]}]}
          ]})");
        net.close();
    }

    QString run(const QStringList& args) { return run(dir.path() + "/network.json", args); }

    QString run(const QString& network, const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SARNIVEL_HOME", dir.path());
        p.setProcessEnvironment(env);
        p.start(svl::test::binDir() + "/svl-evtread",
                QStringList{"--network", network} + args);
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    QTemporaryDir dir;
};

TEST_F(EvtReadTool, StatusAndOperatingSystemOfEachComputer)
{
    const QStringList lines = run({"--status"}).split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 5);
    EXPECT_TRUE(lines[0].startsWith("SRV1\t5\tOnline\tMicrosoft Windows Server 2003 (5.2, type 6: "
                                    "Microsoft Windows Server 2003)"))
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], "SRV2\t1\tOffline\t");
    EXPECT_TRUE(lines[2].startsWith("SRV3\t2\tOnline with Access Denied\t")) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].startsWith("ADMIN-WS01\t5\tOnline\t")) << lines[3].toStdString();
    EXPECT_TRUE(lines[4].startsWith("Local system: ")) << lines[4].toStdString();
}

// The local computer answers under "localhost" and its loopback addresses, as Windows has it.
TEST_F(EvtReadTool, TheLocalComputerUnderItsLoopbackNames)
{
    for (const char* name : {"localhost", "127.0.0.1", "::1"}) {
        const QStringList lines = run({"--count", "1", name, "System"}).split('\n', Qt::SkipEmptyParts);
        ASSERT_GE(lines.size(), 2) << name;
        EXPECT_EQ(lines[0], QString(name) + " / System: 1 records");
        EXPECT_TRUE(lines[1].startsWith("#7\tInformation\t")) << lines[1].toStdString();
    }
}

TEST_F(EvtReadTool, NewestRecordsFullyFormatted)
{
    const QString out = run({"--count", "5", "SRV1", "System"});
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5) << out.toStdString();
    EXPECT_EQ(lines[0], "SRV1 / System: 2 records");
    EXPECT_EQ(lines[1], "#42\tWarning\t2010-03-28 03:01:00\tService Control Manager\tNone\t7044\tN/A\tSRV1");
    EXPECT_EQ(lines[2], "\tThe Print Spooler service entered the stopped state.");
    EXPECT_EQ(lines[3],
              "#41\tInformation\t2010-03-28 03:00:00\tService Control Manager\tNone\t7044\tSYSTEM\tSRV1");
    EXPECT_EQ(lines[4], "\tThe Spooler service entered the running state.");
}

// Texts of a record come from another computer: a control character in a field of the record line
// or in the message is printed escaped (the message keeps its line breaks, each line indented), so
// that no record recolours, retitles or clears the terminal or breaks the record's line.
TEST_F(EvtReadTool, ControlCharactersOfRecordTextsArePrintedEscaped)
{
    svl::test::writeFile(dir.path() + "/hostile.json", R"({
      "local": {"name": "ADMIN-WS01"},
      "sources": {"Service Control Manager": {"messageFile": "%SystemRoot%\\System32\\svc.dll"}},
      "hosts": [
        {"name": "SRV1", "drives": {"C": "srv1/C"},
         "os": {"caption": "Microsoft Windows Server 2003", "version": "5.2.3790", "productType": 3},
         "logs": [{"name": "System", "sources": ["Service Control Manager"], "records": [
           {"number": 5, "eventId": 1073748868, "type": 4, "source": "Service Control Manager",
            "written": 1269738000, "strings": ["\u001b]0;owned\u0007Spooler", "run\tning\u001b[2J\r\nnow"]},
           {"eventId": 1, "type": 4, "source": "Evil\u001b[31m\tSource", "computer": "PC\u009b1",
            "written": 1269738060}]}]}
      ]})");
    const QString out = run(dir.path() + "/hostile.json", {"--count", "2", "SRV1", "System"});
    EXPECT_FALSE(out.contains(QChar(0x1b))) << out.toStdString();
    EXPECT_FALSE(out.contains(QChar(0x9b))) << out.toStdString();
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 6) << out.toStdString();
    EXPECT_TRUE(lines[1].startsWith("#6\tInformation\t2010-03-28 03:01:00\tEvil\\x1B[31m\\tSource\tNone\t1\tN/A\t"
                                    "PC\\x9B1"))
        << lines[1].toStdString();
    const qsizetype older = lines.indexOf(
        "#5\tInformation\t2010-03-28 03:00:00\tService Control Manager\tNone\t7044\tN/A\tSRV1");
    ASSERT_GT(older, 1) << out.toStdString();
    ASSERT_EQ(lines.size(), older + 3) << out.toStdString();
    EXPECT_EQ(lines[older + 1], "\tThe \\x1B]0;owned\\x07Spooler service entered the run\tning\\x1B[2J");
    EXPECT_EQ(lines[older + 2], "\tnow state.");
}

// The computer and log names the tool echoes (its header line, the errors on standard error) are
// escaped as the record fields are: a name given on the command line or read from a description
// cannot drive the terminal, nor turn the rest of a line around with a bidirectional control.
TEST_F(EvtReadTool, NamesInTheHeaderAndTheErrorsArePrintedEscaped)
{
    svl::test::writeFile(dir.path() + "/names.json", R"({
      "local": {"name": "ADMIN-WS01"},
      "hosts": [
        {"name": "SRV1", "logs": [{"name": "Sec\u202eytiru\u001b[2J", "records": [
           {"number": 3, "eventId": 1, "type": 4, "source": "EventLog", "written": 1269738000}]}]}
      ]})");
    const QString header = run(dir.path() + "/names.json", {"--count", "1", "SRV1", "Sec\u202eytiru\u001b[2J"})
                               .section('\n', 0, 0);
    EXPECT_EQ(header, "SRV1 / Sec\\u202Eytiru\\x1B[2J: 1 records");

    struct Case {
        QString network;
        QStringList args;
        QString expected; // the start of the error line
    };
    const Case cases[] = {
        {dir.path() + "/names.json", {"SRV1", "No\u202eSuch\u0007Log"}, "Cannot open No\\u202ESuch\\x07Log on SRV1: "},
        {dir.path() + "/names.json", {"SRV\u001b]0;x\u00071", "System"}, "Cannot open System on SRV\\x1B]0;x\\x071: "},
        {dir.path() + "/missing\u202e.json", {"SRV1", "System"}, "Cannot load " + dir.path() + "/missing\\u202E.json: "},
    };
    for (const Case& c : cases) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SARNIVEL_HOME", dir.path());
        p.setProcessEnvironment(env);
        p.start(svl::test::binDir() + "/svl-evtread", QStringList{"--network", c.network} + c.args);
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(err.startsWith(c.expected)) << err.toStdString();
        for (QChar raw : {QChar(0x1b), QChar(0x07), QChar(0x202e)})
            EXPECT_FALSE(err.contains(raw)) << err.toStdString();
    }
}

// A listing whose output cannot be written (a full device, a file past the size limit, whose
// signal the tool ignores itself) is a failed run that says why, never an exit code 0 with nothing
// or half of it written.
TEST_F(EvtReadTool, OutputThatCannotBeWrittenFailsTheRun)
{
    const struct {
        const char* what;
        QString target;
        bool limited; // the file size limit lowered to a few bytes
        int error;
    } cases[] = {
        {"--status onto a full device", "/dev/full", false, ENOSPC},
        {"--status into a file past the size limit", dir.path() + "/status.txt", true, EFBIG},
    };
    for (const auto& c : cases) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SARNIVEL_HOME", dir.path());
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(c.target);
        if (c.limited)
            p.setChildProcessModifier([] {
                if (!svl::test::RefuseWritesPast(16))
                    ::_exit(99);
            });
        p.start(svl::test::binDir() + "/svl-evtread",
                {"--network", dir.path() + "/network.json", "--status"});
        ASSERT_TRUE(p.waitForFinished(30000)) << c.what;
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.what << ": ended by a signal";
        EXPECT_EQ(p.exitCode(), 1) << c.what;
        EXPECT_EQ(p.readAllStandardError().toStdString(),
                  "svl-evtread: cannot write the output: " + std::string(std::strerror(c.error)) + "\n")
            << c.what;
    }
}

} // namespace
