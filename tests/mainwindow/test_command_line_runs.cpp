// Unattended runs of the built program: each ends by itself through the closing state, with the
// reason in its application log, and leaves nothing running behind.

#include "../collection/test_db_support.h"
#include "AppLog.h"
#include "PasswordEncoders.h"
#include "SmtpTestServer.h"
#include "TestEvents.h"
#include "TestSupport.h"
#include "svlText.h"
#include "svlXMLPreferences.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace svl;

namespace {

struct RunResult {
    bool ended = false;
    int exitCode = -1;
    QStringList log; // oldest first
};

RunResult runProgram(const QString& home, const QStringList& args)
{
    QTemporaryDir runtime;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SARNIVEL_HOME", home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", runtime.path());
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
    r.exitCode = p.exitCode();
    AppLog log;
    if (log.loadFromFile(home + "/sarnivel.alg", nullptr))
        for (const auto& e : log.entries())
            r.log.prepend(e.Message);
    return r;
}

void expectClosedGracefully(const RunResult& r, const std::string& label, int exitCode = 0)
{
    ASSERT_TRUE(r.ended) << label;
    EXPECT_EQ(r.exitCode, exitCode) << label;
    ASSERT_GE(r.log.size(), 2) << label;
    EXPECT_EQ(r.log.last(), QString(52, '-')) << label;
    EXPECT_EQ(r.log[r.log.size() - 2], "SVL closed gracefully!") << label;
    EXPECT_TRUE(r.log.contains("Tray Status: Idle")) << label;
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
        // A saved report that does not exist: the run still ends, saying why.
        QTemporaryDir home;
        const RunResult r = runProgram(home.path(), {"/scheduledtask", "99"});
        expectClosedGracefully(r, "/scheduledtask 99");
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
