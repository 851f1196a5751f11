// Unattended runs of the built program: each ends by itself through the closing state, with the
// reason in its application log, and leaves nothing running behind.

#include "AppLog.h"
#include "TestSupport.h"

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

void expectClosedGracefully(const RunResult& r, const std::string& label)
{
    ASSERT_TRUE(r.ended) << label;
    EXPECT_EQ(r.exitCode, 0) << label;
    ASSERT_GE(r.log.size(), 2) << label;
    EXPECT_EQ(r.log.last(), QString(52, '-')) << label;
    EXPECT_EQ(r.log[r.log.size() - 2], "SVL closed gracefully!") << label;
    EXPECT_TRUE(r.log.contains("Tray Status: Idle")) << label;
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
