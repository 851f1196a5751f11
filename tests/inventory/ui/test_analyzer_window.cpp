// The "Server Connection Analyzer" window offscreen: on the demo network a reachable server
// passes, an offline one and an unresolvable name fail with the system's texts, a host with only
// some ports open passes exactly those; names refused before any check; the button's Cancel
// while a check runs; closing the window in the middle of a run; the fields it opens with.

#include "AnalizeSrvConnection.h"
#include "TestSupport.h"
#include "svlRecords.h"

#include "../../platform/SimFixture.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace svl;
using namespace svl::test;
namespace pf = svl::platform;

namespace {

std::shared_ptr<pf::SimulatedNetwork> demoNetwork(const QString& stateDir)
{
    const QString dir = sourceDir() + QStringLiteral("/data/demo-network");
    QFile f(dir + QStringLiteral("/network.json"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return pf::test::makeNetwork(f.readAll(), dir, stateDir);
}

const QByteArray kSlowNetwork = R"({
  "local": {"name": "ADMIN-WS01", "domain": "corp.lan", "user": "CORP\\svladmin"},
  "hosts": [{"name": "SLOW1", "address": "10.5.0.16", "latencyMs": 1000}]
})";

// Types a name and runs the analysis to its end.
void analyze(TfrmAnalizeSrvConnection& w, const QString& server)
{
    QSignalSpy ended(&w, &TfrmAnalizeSrvConnection::analysisEnded);
    w.edServer()->setText(server);
    QTest::mouseClick(w.btnAnalyze(), Qt::LeftButton);
    EXPECT_EQ(w.btnAnalyze()->text(), "Cancel");
    ASSERT_TRUE(ended.wait(60000));
}

QString shown(const TfrmAnalizeSrvConnection& w, int row, int column)
{
    return w.lvTasks()->topLevelItem(row)->text(column);
}

// Starts an analysis of SLOW1 (every call to it takes a second) and returns once the row's check
// is running.
void startSlowUntilRunning(TfrmAnalizeSrvConnection& w, int row)
{
    w.show();
    w.edServer()->setText(QStringLiteral("SLOW1"));
    QTest::mouseClick(w.btnAnalyze(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w.rows()[row].State == TaskRunning, 30000);
}

} // namespace

TEST(AnalyzerWindow, OnTheDemoNetworkEachServerPassesTheChecksItShould)
{
    QTemporaryDir state;
    pf::test::ActiveNetwork network(demoNetwork(state.path()));
    ScriptedDialogs dialogs;
    TfrmAnalizeSrvConnection w;
    w.show();
    EXPECT_EQ(w.windowTitle(), "Server Connection Analyzer");
    ASSERT_EQ(w.lvTasks()->topLevelItemCount(), 9);
    EXPECT_EQ(shown(w, 3, 0), "NetBIOS Session Service (port 139)");
    EXPECT_EQ(w.edPassword()->echoMode(), QLineEdit::Password);

    struct Case {
        const char* server;
        const char* results; // P passed, F failed, per row
    };
    const Case cases[] = {
        {"DC01", "PPPPPPPPP"},
        {"WS-XP01", "PFFFFFFFF"},   // offline
        {"LEGACY01", "FFFFFFFFF"},  // the name does not resolve
        {"APP01", "PPPFPPPPP"},     // no NetBIOS session service
        {"BACKUP01", "PFPPPPPPP"},  // no echo
    };
    for (const Case& c : cases) {
        analyze(w, QString::fromLatin1(c.server));
        EXPECT_EQ(w.btnAnalyze()->text(), "Analyze");
        for (int i = 0; i < 9; ++i) {
            const bool passed = c.results[i] == 'P';
            EXPECT_EQ(shown(w, i, 1), passed ? "Passed" : "Failed") << c.server << " row " << i;
            EXPECT_EQ(w.lvTasks()->topLevelItem(i)->foreground(1).color(), passed ? QColor(0, 128, 0) : QColor(Qt::red))
                << c.server << " row " << i;
            EXPECT_TRUE(shown(w, i, 2).contains(" (time: ")) << c.server << " row " << i;
        }
    }
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // The last run was BACKUP01; LEGACY01's texts, once more, row by row in the text box.
    analyze(w, QStringLiteral("LEGACY01"));
    w.lvTasks()->setCurrentItem(w.lvTasks()->topLevelItem(0));
    EXPECT_TRUE(w.mmDetails()->toPlainText().startsWith("No such host is known. Error code: 11001 (time: "));
    w.lvTasks()->setCurrentItem(w.lvTasks()->topLevelItem(1));
    EXPECT_TRUE(w.mmDetails()->toPlainText().startsWith("Ping request could not find host . (bad IP Address)"));
    analyze(w, QStringLiteral("APP01"));
    w.lvTasks()->setCurrentItem(w.lvTasks()->topLevelItem(3));
    EXPECT_TRUE(w.mmDetails()->toPlainText().startsWith("Not connected. (time: "));
}

TEST(AnalyzerWindow, StoredFqdnLinesAreShownOnLinesOfTheirOwn)
{
    QTemporaryDir state;
    pf::test::ActiveNetwork network(demoNetwork(state.path()));
    TfrmAnalizeSrvConnection w;
    // The list holds BACKUP01 under the FQDN of a server that answers the echo.
    w.GetServerFQDN = [](const QString& name) {
        return name.compare("backup01", Qt::CaseInsensitive) == 0 ? QStringLiteral("dc01.corp.lan") : QString();
    };
    analyze(w, QStringLiteral("BACKUP01"));
    w.lvTasks()->setCurrentItem(w.lvTasks()->topLevelItem(1));
    const QStringList lines = w.mmDetails()->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("Pinging host BACKUP01 result: Ping on 10.0.0.80 failed."));
    EXPECT_EQ(lines[1], "Pinging host dc01.corp.lan result: The operation completed successfully ");
    EXPECT_TRUE(lines[2].startsWith("This may indicate some DNS issues. (time: "));
    // In the list the row is one line.
    EXPECT_FALSE(shown(w, 1, 2).contains('\n'));
    EXPECT_FALSE(shown(w, 1, 2).contains('\r'));
}

TEST(AnalyzerWindow, NamesThatCannotBeAComputerAreRefusedBeforeAnyCheck)
{
    QTemporaryDir state;
    pf::test::ActiveNetwork network(demoNetwork(state.path()));
    ScriptedDialogs dialogs;
    TfrmAnalizeSrvConnection w;
    analyze(w, QStringLiteral("DC01"));
    struct Case {
        const char* typed;
        QString warning;
    };
    const Case cases[] = {
        {"   ", "The server name field is blank."},
        {"dc 01", "The computer name \"dc 01\" contains characters that are not allowed. Characters that are not "
                  "allowed inlude ` ~ ! @ # $ % ^ & * ( ) = + [ ] { } \\ | ; : ' \" , < > / and ?"},
        {"corp/dc01", "The computer name \"corp/dc01\" contains characters that are not allowed. Characters that are "
                      "not allowed inlude ` ~ ! @ # $ % ^ & * ( ) = + [ ] { } \\ | ; : ' \" , < > / and ?"},
    };
    for (const Case& c : cases) {
        dialogs.messages.clear();
        w.edServer()->setText(QString::fromLatin1(c.typed));
        QTest::mouseClick(w.btnAnalyze(), Qt::LeftButton);
        ASSERT_EQ(dialogs.messages.size(), 1) << c.typed;
        EXPECT_EQ(dialogs.messages[0].text, c.warning);
        EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Warning);
        EXPECT_FALSE(w.analyzing());
        EXPECT_EQ(w.btnAnalyze()->text(), "Analyze");
        // The earlier run's rows were cleared.
        for (int i = 0; i < 9; ++i) {
            EXPECT_TRUE(shown(w, i, 1).isEmpty()) << c.typed;
            EXPECT_EQ(w.rows()[i].State, TaskNotRun);
        }
    }
}

TEST(AnalyzerWindow, CancelDuringThePortChecksLeavesTheLaterRowsEmpty)
{
    pf::test::ActiveNetwork network(pf::test::makeNetwork(kSlowNetwork));
    TfrmAnalizeSrvConnection w;
    QSignalSpy ended(&w, &TfrmAnalizeSrvConnection::analysisEnded);
    // Cancel while the first port is tried.
    startSlowUntilRunning(w, 2);
    EXPECT_EQ(shown(w, 2, 1), "In progress ...");
    EXPECT_EQ(w.lvTasks()->topLevelItem(2)->foreground(1).color(), QColor(Qt::darkBlue));
    QTest::mouseClick(w.btnAnalyze(), Qt::LeftButton);
    EXPECT_EQ(w.btnAnalyze()->text(), "Cancel"); // until the running check ends
    ASSERT_TRUE(ended.wait(30000));
    EXPECT_EQ(w.btnAnalyze()->text(), "Analyze");
    EXPECT_EQ(shown(w, 2, 1), "Passed");
    for (int i = 3; i < 9; ++i) {
        EXPECT_EQ(w.rows()[i].State, TaskNotRun) << i;
        EXPECT_TRUE(shown(w, i, 1).isEmpty()) << i;
        EXPECT_TRUE(shown(w, i, 2).isEmpty()) << i;
    }
}

TEST(AnalyzerWindow, ClosingTheWindowDuringARunNeitherWaitsForNorReachesIt)
{
    pf::test::ActiveNetwork network(pf::test::makeNetwork(kSlowNetwork));
    network.net->clearJournal();
    {
        // Closed with its button: the run stops, its end still comes back to the open window.
        TfrmAnalizeSrvConnection w;
        QSignalSpy ended(&w, &TfrmAnalizeSrvConnection::analysisEnded);
        startSlowUntilRunning(w, 3);
        QTest::mouseClick(w.btnClose(), Qt::LeftButton);
        EXPECT_FALSE(w.isVisible());
        ASSERT_TRUE(ended.wait(30000));
        EXPECT_EQ(w.btnAnalyze()->text(), "Analyze");
        for (int i = 3; i < 9; ++i)
            EXPECT_NE(w.rows()[i].State, TaskPassed) << i;
    }
    {
        // Freed in the middle of the share check (a second long): freeing returns, and the
        // check that ends afterwards reaches nothing.
        auto* w = new TfrmAnalizeSrvConnection;
        startSlowUntilRunning(*w, 6);
        delete w;
        auto shareCheckEnded = [&network] {
            for (const QString& line : network.net->journal())
                if (line.startsWith("share-connect \\\\SLOW1\\ipc$"))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(shareCheckEnded(), 30000);
        QCoreApplication::processEvents();
    }
}

TEST(AnalyzerWindow, OpensWithTheSelectedServersFqdnAndCredentials)
{
    ScriptedDialogs dialogs;
    TServerRec server;
    server.Kind = NodeServer;
    server.Name = "APP01";
    server.FQDN = "app01.corp.lan";
    server.User = "CORP\\svc_sarnivel";
    server.Password = "Demo-Service-2026";
    TServerRec noFqdn = server;
    noFqdn.FQDN.clear();
    TServerRec group;
    group.Kind = NodeGroup;
    group.Name = "corp.lan";
    group.User = "CORP\\admin";
    struct Case {
        const TServerRec* node;
        const char* server;
        const char* user;
        const char* password;
    };
    const Case cases[] = {
        {&server, "app01.corp.lan", "CORP\\svc_sarnivel", "Demo-Service-2026"},
        {&noFqdn, "APP01", "CORP\\svc_sarnivel", "Demo-Service-2026"},
        {&group, "", "", ""},
        {nullptr, "", "", ""},
    };
    for (const Case& c : cases) {
        QStringList fields;
        dialogs.dialogAnswers.enqueue([&fields](QObject* d) {
            auto* w = qobject_cast<TfrmAnalizeSrvConnection*>(d);
            fields = {w->edServer()->text(), w->edUser()->text(), w->edPassword()->text(), w->windowTitle()};
            return 0;
        });
        ShowAnalyzeSrvConnection(nullptr, nullptr, c.node);
        EXPECT_EQ(fields, QStringList({c.server, c.user, c.password, "Server Connection Analyzer"})) << c.server;
    }
    EXPECT_EQ(dialogs.shownDialogs, QStringList(4, QStringLiteral("frmAnalizeSrvConnection")));
}
