// The connection analyzer's checks on a small simulated network (one host for each outcome) and
// against the real loopback address: row states and detail texts, the name rule with its warning,
// the time suffix, cancel between checks, the bound on a test that does not end, and the IPC$
// connection a cancelled run leaves behind.

#include "ConnectionAnalyzer.h"
#include "Platform.h"
#include "SimulatedNetwork.h"
#include "TestSupport.h"

#include "../platform/SimFixture.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace svl;
namespace pf = svl::platform;

namespace {

const QByteArray kNetwork = R"({
  "format": 1,
  "local": {"name": "ADMIN-WS01", "domain": "corp.lan", "user": "CORP\\svladmin"},
  "accounts": [{"user": "CORP\\svc", "password": "Svc-Pass-1"}],
  "hosts": [
    {"name": "ADMIN-WS01", "address": "10.5.0.1"},
    {"name": "ONLINE1", "address": "10.5.0.10"},
    {"name": "OFFLINE1", "address": "10.5.0.11", "online": false},
    {"name": "NODNS1", "address": "10.5.0.12", "dns": false},
    {"name": "FW1", "address": "10.5.0.13", "ports": [135, 445]},
    {"name": "NOECHO1", "address": "10.5.0.14", "pingStatus": 11010},
    {"name": "SVCONLY1", "address": "10.5.0.15",
     "access": {"ipc": {"corp\\svc": "allowed", "current": "denied"},
                "registry": {"corp\\svc": "allowed", "current": "denied"},
                "wmi": {"corp\\svc": "allowed", "current": "denied"}}},
    {"name": "SLOW1", "address": "10.5.0.16", "latencyMs": 1000}
  ]
})";

const QRegularExpression kTimeSuffix(QStringLiteral(" \\(time: [\\d,]+\\.\\d\\d sec\\)$"));

struct Outcome {
    QList<TTaskRec> rows;    // the last report of each row
    QList<TTaskRec> reports; // every report in order
    bool ok = false;
};

// Runs one analysis as the window does (a task of a runner, rows by queued signals) and waits
// for its end. prepare may connect to the task before it starts.
Outcome analyze(const AnalyzeRequest& request, const std::function<void(TAnalyzeThread*)>& prepare = {})
{
    Outcome out;
    out.rows = InitialAnalyzeRows();
    TaskRunner runner;
    QObject receiver;
    auto task = std::make_unique<TAnalyzeThread>(request);
    TAnalyzeThread* t = task.get();
    QObject::connect(t, &TAnalyzeThread::rowChanged, &receiver, [&out](const TTaskRec& r) {
        out.rows[r.TaskId] = r;
        out.reports.append(r);
    });
    QObject::connect(t, &Task::ended, &receiver, [&out](bool ok) { out.ok = ok; });
    if (prepare)
        prepare(t);
    QSignalSpy ended(t, &Task::ended);
    runner.start(std::move(task));
    EXPECT_TRUE(ended.wait(120000));
    return out;
}

// Detail without its time suffix.
QString bare(const TTaskRec& r)
{
    return QString(r.Detail).remove(kTimeSuffix);
}

std::string states(const QList<TTaskRec>& rows)
{
    std::string s;
    for (const TTaskRec& r : rows)
        s += char('0' + r.State);
    return s;
}

class ConnectionAnalyzer : public ::testing::Test {
protected:
    pf::test::ActiveNetwork network{pf::test::makeNetwork(kNetwork)};
};

} // namespace

TEST(ConnectionAnalyzerRules, ComputerNameRuleRefusesEachOfItsThirtyCharacters)
{
    const QString forbidden = QStringLiteral(" `!\"#$%&'()*+,/:;<=>?@[\\]^{|}~");
    ASSERT_EQ(forbidden.size(), 30);
    for (QChar c : forbidden) {
        const QString name = QStringLiteral("srv") + c + QStringLiteral("01");
        EXPECT_FALSE(IsValidComputerName(name)) << name.toStdString();
    }
    for (const char* good : {"srv-01.corp_lan", "SRV01", "10.0.0.1", "web-01.corp.lan", ""})
        EXPECT_TRUE(IsValidComputerName(QString::fromLatin1(good))) << good;

    EXPECT_EQ(InvalidComputerNameText(QStringLiteral("my server")),
              QStringLiteral("The computer name \"my server\" contains characters that are not allowed. Characters "
                             "that are not allowed inlude ` ~ ! @ # $ % ^ & * ( ) = + [ ] { } \\ | ; : ' \" , < > / "
                             "and ?"));
    // A name holding a format marker is shown as it is.
    EXPECT_TRUE(InvalidComputerNameText(QStringLiteral("a%1/b")).startsWith("The computer name \"a%1/b\" contains"));
    EXPECT_EQ(BlankServerNameText(), QStringLiteral("The server name field is blank."));
}

TEST(ConnectionAnalyzerRules, RowsCaptionsStatesAndTimeSuffix)
{
    const QStringList captions = {"Resolve host",
                                  "Ping reply",
                                  "Remote Procedure Call (RPC) (port 135)",
                                  "NetBIOS Session Service (port 139)",
                                  "File and Printer sharing (port 445)",
                                  "Remote Desktop service (port 3389)",
                                  "Resource access permission",
                                  "Registry access permission",
                                  "WMI connection test"};
    const QList<TTaskRec> rows = InitialAnalyzeRows();
    ASSERT_EQ(rows.size(), 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(rows[i].TaskId, i);
        EXPECT_EQ(rows[i].Caption, captions[i]);
        EXPECT_EQ(rows[i].State, TaskNotRun);
        EXPECT_TRUE(rows[i].Detail.isEmpty());
    }
    EXPECT_EQ(TaskStateText(TaskNotRun), QString());
    EXPECT_EQ(TaskStateText(TaskRunning), "In progress ...");
    EXPECT_EQ(TaskStateText(TaskFailed), "Failed");
    EXPECT_EQ(TaskStateText(TaskPassed), "Passed");
    // Seconds with two decimals and thousands separators (the pinned locale is English).
    EXPECT_EQ(AnalyzeTimeSuffix(1234567), " (time: 1,234.57 sec)");
    EXPECT_EQ(AnalyzeTimeSuffix(5), " (time: 0.01 sec)");
    EXPECT_EQ(AnalyzeTimeSuffix(0), " (time: 0.00 sec)");
}

TEST_F(ConnectionAnalyzer, EachHostPassesExactlyTheChecksItShould)
{
    struct Case {
        const char* server;
        const char* user;
        const char* password;
        const char* states; // rows 0..8: 2 failed, 3 passed
    };
    const Case cases[] = {
        {"ONLINE1", "", "", "333333333"},
        {"online1.corp.lan", "", "", "333333333"},
        {"OFFLINE1", "", "", "322222222"},
        {"NODNS1", "", "", "222222222"},
        {"FW1", "", "", "333232333"},       // 135 and 445 open, 139 and 3389 closed
        {"NOECHO1", "", "", "323333333"},   // no echo, everything else answers
        {"SVCONLY1", "", "", "333333222"},  // the current user is refused
        {"SVCONLY1", "corp\\svc", "Svc-Pass-1", "333333333"},
        {"SVCONLY1", ".\\svc", "wrong", "333333222"},
        // Its own share refuses an unknown account, while the local computer's WMI is asked
        // without credentials, whatever was typed.
        {"ADMIN-WS01", "nobody", "nothing", "333333233"},
    };
    for (const Case& c : cases) {
        const Outcome out = analyze({c.server, c.user, c.password, QString()});
        EXPECT_TRUE(out.ok) << c.server;
        EXPECT_EQ(states(out.rows), c.states) << c.server << " " << c.user;
        // Every row was first reported running with an empty detail, then with its result.
        ASSERT_EQ(out.reports.size(), 18) << c.server;
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(out.reports[2 * i].TaskId, i);
            EXPECT_EQ(out.reports[2 * i].State, TaskRunning);
            EXPECT_TRUE(out.reports[2 * i].Detail.isEmpty());
            EXPECT_TRUE(kTimeSuffix.match(out.rows[i].Detail).hasMatch())
                << c.server << " row " << i << ": " << out.rows[i].Detail.toStdString();
        }
        // Nothing stays connected after a run.
        for (const pf::ShareConnection& sc : pf::shares().connections())
            ADD_FAILURE() << c.server << " left " << sc.remoteName.toStdString();
    }
}

TEST_F(ConnectionAnalyzer, DetailTextsOfEachKindOfAnswer)
{
    const Outcome online = analyze({"ONLINE1", "", "", QString()});
    EXPECT_EQ(bare(online.rows[0]), "Test returned IP Address: 10.5.0.10, FQDN: online1.corp.lan ");
    for (int i = 1; i < 9; ++i)
        EXPECT_EQ(bare(online.rows[i]), "The operation completed successfully") << i;

    const Outcome unresolvable = analyze({"NODNS1", "", "", QString()});
    EXPECT_EQ(bare(unresolvable.rows[0]), "No such host is known. Error code: 11001");
    EXPECT_EQ(bare(unresolvable.rows[1]), "Ping request could not find host . (bad IP Address)");
    for (int i = 2; i < 6; ++i)
        EXPECT_EQ(bare(unresolvable.rows[i]), "No such host is known.") << i;
    EXPECT_EQ(bare(unresolvable.rows[6]), "The network path was not found");
    EXPECT_EQ(bare(unresolvable.rows[7]), "The operation failed");
    EXPECT_FALSE(bare(unresolvable.rows[8]).isEmpty());

    const Outcome offline = analyze({"OFFLINE1", "", "", QString()});
    EXPECT_EQ(bare(offline.rows[1]), "Ping on 10.5.0.11 failed. The request timed out.");
    EXPECT_EQ(bare(offline.rows[2]), "Not connected.");

    const Outcome partial = analyze({"FW1", "", "", QString()});
    EXPECT_EQ(bare(partial.rows[2]), "The operation completed successfully");
    EXPECT_EQ(bare(partial.rows[3]), "Not connected.");
    EXPECT_EQ(bare(partial.rows[5]), "Not connected.");

    const Outcome refused = analyze({"SVCONLY1", "", "", QString()});
    EXPECT_EQ(bare(refused.rows[7]), "The operation failed");
}

TEST_F(ConnectionAnalyzer, StoredFqdnThatAnswersWhereTheTypedNameDoesNotPointsAtDns)
{
    // The typed name resolves to a host that does not answer the echo; the FQDN stored for it
    // names another that does.
    const Outcome out = analyze({"NOECHO1", "", "", "online1.corp.lan"});
    EXPECT_EQ(out.rows[0].State, TaskPassed);
    EXPECT_EQ(bare(out.rows[0]),
              "Test returned IP Address: 10.5.0.14, FQDN: noecho1.corp.lan \rWarning: The FQDN stored in SVL "
              "(online1.corp.lan) is different than currently detected (noecho1.corp.lan). This may indicate some "
              "DNS issues.");
    EXPECT_EQ(out.rows[1].State, TaskFailed);
    EXPECT_EQ(bare(out.rows[1]), "Pinging host NOECHO1 result: Ping on 10.5.0.14 failed. The request timed out. \r"
                                 "Pinging host online1.corp.lan result: The operation completed successfully \r"
                                 "This may indicate some DNS issues.");

    // Both answer: the row passes with both lines and no DNS remark; the same FQDN in another
    // case gives no warning.
    const Outcome both = analyze({"ONLINE1", "", "", "ONLINE1.corp.lan"});
    EXPECT_EQ(both.rows[0].State, TaskPassed);
    EXPECT_EQ(bare(both.rows[0]), "Test returned IP Address: 10.5.0.10, FQDN: online1.corp.lan ");
    EXPECT_EQ(both.rows[1].State, TaskPassed);
    EXPECT_EQ(bare(both.rows[1]), "Pinging host ONLINE1 result: The operation completed successfully \r"
                                  "Pinging host ONLINE1.corp.lan result: The operation completed successfully ");

    // A name that does not resolve pings the typed name alone, however an FQDN is stored.
    const Outcome unresolved = analyze({"NODNS1", "", "", "online1.corp.lan"});
    EXPECT_EQ(bare(unresolved.rows[1]), "Ping request could not find host . (bad IP Address)");
}

TEST_F(ConnectionAnalyzer, CancelLetsTheRunningCheckFinishAndLeavesTheLaterRowsUntouched)
{
    for (int cancelAt : {0, 2, 5, 8}) {
        const Outcome out = analyze({"ONLINE1", "", "", QString()}, [cancelAt](TAnalyzeThread* t) {
            // On the worker, as the row is reported running: the flag is set while its check runs.
            QObject::connect(
                t, &TAnalyzeThread::rowChanged, t,
                [t, cancelAt](const TTaskRec& r) {
                    if (r.TaskId == cancelAt && r.State == TaskRunning)
                        t->cancel();
                },
                Qt::DirectConnection);
        });
        EXPECT_FALSE(out.ok) << cancelAt;
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(out.rows[i].State, i <= cancelAt ? TaskPassed : TaskNotRun) << cancelAt << " row " << i;
        EXPECT_EQ(out.reports.size(), 2 * (cancelAt + 1)) << cancelAt;
    }
}

TEST_F(ConnectionAnalyzer, CancelBetweenTheShareAndRegistryChecksClosesTheShareConnection)
{
    const Outcome out = analyze({"SVCONLY1", "corp\\svc", "Svc-Pass-1", QString()}, [](TAnalyzeThread* t) {
        QObject::connect(
            t, &TAnalyzeThread::rowChanged, t,
            [t](const TTaskRec& r) {
                if (r.TaskId == 6 && r.State == TaskPassed)
                    t->cancel();
            },
            Qt::DirectConnection);
    });
    EXPECT_EQ(states(out.rows), "333333300");
    EXPECT_TRUE(pf::shares().connections().isEmpty());
}

TEST_F(ConnectionAnalyzer, ACheckThatOutlivesItsBoundFailsAsTimedOutAndTheRunGoesOn)
{
    // Every call to SLOW1 takes a second; the checks may take a fifth of that.
    const Outcome out = analyze({"SLOW1", "", "", QString()}, [](TAnalyzeThread* t) { t->testBoundMs = 200; });
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.rows[0].State, TaskPassed); // resolution and echo do not wait for the host's calls
    EXPECT_EQ(out.rows[1].State, TaskPassed);
    for (int i = 2; i < 9; ++i) {
        EXPECT_EQ(out.rows[i].State, TaskFailed) << i;
        EXPECT_EQ(bare(out.rows[i]), pf::SysErrorMessageWithPeriod(pf::WSAETIMEDOUT_CODE)) << i;
    }
}

TEST(ConnectionAnalyzerLoopback, TheLoopbackAddressIsTheLocalComputerWithRealPorts)
{
    pf::test::ActiveNetwork network{pf::test::makeNetwork(kNetwork)};
    // 3389 is opened here; each of the others is expected closed when this test could take it
    // (nothing listens there), and left unchecked when it could not.
    QTcpServer rdp;
    ASSERT_TRUE(rdp.listen(QHostAddress(QStringLiteral("127.0.0.1")), 3389)) << "port 3389 is taken";
    std::map<int, bool> closed;
    for (int port : {135, 139, 445}) {
        QTcpServer probe;
        if (probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), quint16(port)))
            closed[port] = true;
    }
    const Outcome out = analyze({"127.0.0.1", "", "", QString()});
    EXPECT_EQ(out.rows[0].State, TaskPassed) << out.rows[0].Detail.toStdString();
    EXPECT_TRUE(bare(out.rows[0]).startsWith("Test returned IP Address: 127.0.0.1, FQDN: "));
    EXPECT_EQ(out.rows[1].State, TaskPassed) << out.rows[1].Detail.toStdString();
    EXPECT_EQ(bare(out.rows[1]), "The operation completed successfully");
    const std::pair<int, int> portRows[] = {{2, 135}, {3, 139}, {4, 445}};
    for (const auto& [row, port] : portRows) {
        if (closed.count(port)) {
            EXPECT_EQ(out.rows[row].State, TaskFailed) << port;
            EXPECT_EQ(bare(out.rows[row]), "Not connected.") << port;
        }
    }
    EXPECT_EQ(out.rows[5].State, TaskPassed) << out.rows[5].Detail.toStdString();
    // The share, the registry and WMI under the loopback address are the local computer's, as
    // Windows has it.
    for (int i = 6; i < 9; ++i)
        EXPECT_EQ(out.rows[i].State, TaskPassed) << i << " " << out.rows[i].Detail.toStdString();

    // A name the resolver does not know fails with the resolver's code.
    const Outcome unknown = analyze({"no-such-host.invalid", "", "", QString()});
    EXPECT_EQ(unknown.rows[0].State, TaskFailed);
    EXPECT_TRUE(bare(unknown.rows[0]).contains(". Error code: 110")) << unknown.rows[0].Detail.toStdString();
}
