// The server panel against the demo network: switching to a list scans it without WMI, a full
// scan with the "Querying servers" window classifies every server as the network says, stores the
// OS columns, rebuilds the server index, and the window shows its rows and counters.

#include "../InventoryFixture.h"

#include "ServerStatusScanner.h"
#include "ServerTreePanel.h"
#include "SimulatedNetwork.h"
#include "SrvQuery.h"
#include "SrvQueryModel.h"
#include "TestSupport.h"

#include "../../platform/SimFixture.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

using namespace svl;
using namespace svl::test;

namespace {

class DemoScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        auto demo = platform::SimulatedNetwork::fromFile(sourceDir() + QStringLiteral("/data/demo-network/network.json"),
                                                         &error, state.path());
        ASSERT_TRUE(demo) << error.toStdString();
        active = std::make_unique<platform::test::ActiveNetwork>(demo);
        options().RetrievingThreadsMax = 6;
        lst = db.list(QStringLiteral("Demo"));
        const int g = db.group(lst, QStringLiteral("corp.lan"));
        for (const QString& host : demo->hostNames()) {
            const platform::HostSummary h = demo->hostSummary(host);
            ids[host] = db.server(lst, g, host, 0, true, h.fqdn);
            expected[host] = h.statusCode;
        }
        panel = std::make_unique<ServerTreePanel>(db.connectionName());
        panel->scanner()->DatabaseTarget = [this] {
            return std::make_pair(QStringLiteral("sqlite-3"), db.fileName());
        };
        window.setModel(panel->queryModel());
    }
    void TearDown() override
    {
        panel.reset();
        active.reset();
    }
    bool waitForScan(QSignalSpy& spy, int count)
    {
        return QTest::qWaitFor([&] { return spy.size() >= count; }, 10000) && spy.size() == count;
    }
    QModelIndex node(const QString& name) const
    {
        for (const QModelIndex& i : panel->model()->nodesInTreeOrder())
            if (i.data().toString() == name)
                return i;
        return {};
    }

    QTemporaryDir state;
    std::unique_ptr<platform::test::ActiveNetwork> active;
    InventoryDb db;
    int lst = 0;
    std::map<QString, int> ids;
    std::map<QString, int> expected;
    std::unique_ptr<ServerTreePanel> panel;
    TfrmSrvQuery window;
};

} // namespace

TEST_F(DemoScanTest, ScansClassifyEveryServerAndTheWindowCounts)
{
    ServerTreeModel* model = panel->model();
    ServerStatusScanner* scanner = panel->scanner();
    QSignalSpy done(scanner, &ServerStatusScanner::scanFinished);

    // Making the list current loads it and starts the scan without WMI and without the window.
    ASSERT_TRUE(model->SwitchServerList(lst));
    EXPECT_TRUE(scanner->ScanRunning());
    EXPECT_EQ(panel->listNameLabel()->text(), "Server List: Demo");
    ASSERT_TRUE(waitForScan(done, 1));
    EXPECT_FALSE(window.isVisible());
    for (const auto& [host, code] : expected) {
        const TServerRec* r = model->record(node(host));
        ASSERT_TRUE(r) << host.toStdString();
        // Without the WMI test the registry alone decides (WMI counts as reached).
        const int skipWmi = code == 1 ? 1 : (code == 5 || code == 4) ? 5 : 3;
        EXPECT_EQ(r->Status, skipWmi) << host.toStdString();
    }

    // A server unchecked without a click stays in the index until the scan's end rebuilds it.
    ASSERT_TRUE(model->setData(node("DC01"), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_TRUE(model->ServerIndexNames().contains("DC01"));

    StatusScanRequest full;
    full.allServers = true;
    full.showWindow = true;
    ASSERT_TRUE(scanner->StartStatusScan(full));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.btnClose()->text(), "Cancel");
    // Nothing else starts while it runs.
    EXPECT_FALSE(scanner->StartStatusScan(full));
    EXPECT_FALSE(scanner->OnlineStatusTimerTick());
    ASSERT_TRUE(waitForScan(done, 2));

    int online = 0, offline = 0, issues = 0;
    for (const auto& [host, code] : expected) {
        const TServerRec* r = model->record(node(host));
        EXPECT_EQ(r->Status, code) << host.toStdString();
        (code == 5 ? online : code == 1 ? offline : issues)++;
        const int id = ids[host];
        auto column = [&](const char* name) {
            return db.value(QStringLiteral("SELECT %1 FROM svlServers WHERE SrvID = %2").arg(QLatin1String(name)).arg(id));
        };
        if (code == 3 || code == 5) {
            EXPECT_NE(r->OSType, 0) << host.toStdString();
            EXPECT_EQ(column("OSType").toInt(), r->OSType) << host.toStdString();
            EXPECT_EQ(column("OSEditionStr").toString(), r->OSEditionStr) << host.toStdString();
            EXPECT_EQ(column("OSVerMajor").toInt(), r->OSVerMajor) << host.toStdString();
        } else {
            EXPECT_TRUE(column("OSEditionStr").isNull()) << host.toStdString();
        }
    }
    EXPECT_GT(online, 0);
    EXPECT_GT(offline, 0);
    EXPECT_GT(issues, 0);
    EXPECT_FALSE(model->ServerIndexNames().contains("DC01"));
    EXPECT_EQ(model->ServerIndexNames().size(), int(expected.size()) - 1);

    // The window: one row per server, the finished counts, "Finish"; with troubled servers it
    // stays open after its close delay until the button is pressed.
    EXPECT_EQ(window.vst()->model()->rowCount(), int(expected.size()));
    EXPECT_EQ(window.lblInfo()->text(), SrvQueryModel::FinishedText(online, offline, issues));
    EXPECT_EQ(window.btnClose()->text(), "Finish");
    EXPECT_EQ(window.pgb()->value(), int(expected.size()));
    const QTimer& closeDelay = panel->queryModel()->closeTimer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !closeDelay.isActive(); }, SrvQueryModel::kCloseDelayMs + 10000));
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(scanner->OnlineStatusTimerTick()); // not while the window is shown
    QTest::mouseClick(window.btnClose(), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(panel->queryModel()->QueryDialogShowing());
    EXPECT_TRUE(scanner->OnlineStatusTimerTick());
    scanner->Shutdown();
}

TEST_F(DemoScanTest, RefusedWhileARetrievalRuns)
{
    bool retrieving = true;
    panel->scanner()->RetrievalRunning = [&retrieving] { return retrieving; };
    QSignalSpy started(panel->scanner(), &ServerStatusScanner::scanStarted);
    ASSERT_TRUE(panel->model()->SwitchServerList(lst));
    EXPECT_EQ(started.size(), 0);
    retrieving = false;
    EXPECT_TRUE(panel->scanner()->OnlineStatusTimerTick());
    EXPECT_EQ(started.size(), 1);
    panel->scanner()->Shutdown(); // cancels and waits
    EXPECT_FALSE(panel->scanner()->ScanRunning());
}
