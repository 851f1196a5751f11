// "Get Events" from the main window on the bundled demo network: an unattended "/getevents" run
// that collects the events and closes itself, and a close while a retrieval runs.

#include "AppContext.h"
#include "AppLog.h"
#include "DBConnection.h"
#include "Main.h"
#include "Options.h"
#include "Retrieval.h"
#include "ServerStatusScanner.h"
#include "ServerTreeModel.h"
#include "ServerTreePanel.h"
#include "SimulatedNetwork.h"
#include "Platform.h"
#include "TestSupport.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <QRegularExpression>

using namespace svl;
namespace pf = svl::platform;

namespace {

class DemoWindow : public ::testing::Test {
protected:
    test::TempHome home;
    test::ScriptedDialogs dialogs;
    QTemporaryDir state;
    std::shared_ptr<pf::SimulatedNetwork> net;
    TOptions saved = options();

    void SetUp() override
    {
        appLog().clear();
        options() = defaultOptions();
        QString error;
        net = pf::SimulatedNetwork::fromFile(test::binDir() + "/demo-network/network.json", &error, state.path());
        ASSERT_TRUE(net) << error.toStdString();
        pf::installNetwork(net);
        // A first start makes the database; the demo computers go into its current list.
        TMainForm form;
        QSqlDatabase db = form.database()->database();
        const int list = options().CurrentServerListID;
        QSqlQuery q(db);
        q.prepare("INSERT INTO svlSrvGroups (LstID, GroupName, FQDN) VALUES (?, 'CORP', 'corp.lan')");
        q.addBindValue(list);
        ASSERT_TRUE(q.exec());
        const int group = q.lastInsertId().toInt();
        for (const QString& name : net->hostNames()) {
            const pf::HostSummary h = net->hostSummary(name);
            q.prepare("INSERT INTO svlServers (LstID, GrpID, ServerName, FQDN, Selected) VALUES (?, ?, ?, ?, 1)");
            q.addBindValue(list);
            q.addBindValue(group);
            q.addBindValue(h.name);
            q.addBindValue(h.fqdn);
            ASSERT_TRUE(q.exec());
        }
        form.close();
        appLog().clear();
        // Keep the runs short.
        EnsurePreferencesFile();
        LoadOptions();
        options().RetrieveMaxLimit = true;
        options().RetrieveMaxEvents = 200;
        SaveOptions();
    }
    void TearDown() override
    {
        pf::installNetwork(nullptr);
        options() = saved;
        ctx().TrayRunning = false;
        ctx().TrayState = 0;
    }
    static int storedEvents()
    {
        DatabaseConnection db(QStringLiteral("check"));
        if (!db.ConnectDatabase(false))
            return -1;
        QSqlQuery q(db.database());
        q.exec("SELECT COUNT(*) FROM svlEventLogs");
        const int n = q.next() ? q.value(0).toInt() : -1;
        q.finish();
        db.Disconnect();
        return n;
    }
    static QStringList lines()
    {
        QStringList out;
        for (const auto& e : appLog().entries())
            out.prepend(e.Message);
        return out;
    }
};

} // namespace

TEST_F(DemoWindow, GetEventsRunCollectsAndClosesItself)
{
    {
        TMainForm form({"/getevents"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.tray()->closed(); }, 60000)) << lines().join('\n').toStdString();
    }
    const QStringList l = lines();
    EXPECT_GT(storedEvents(), 0);
    EXPECT_TRUE(l.filter("Retrieving Completed. Total Running Time: ").size() == 1) << l.join('\n').toStdString();
    EXPECT_EQ(l.last(), QString(52, '-'));
}

TEST_F(DemoWindow, ClosingDuringARetrievalStopsItAndKeepsWhatWasRead)
{
    qint64 storedByRun = -1;
    {
        TMainForm form;
        ServerStatusScanner* scanner = form.serverTreePanel()->scanner();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !scanner->ScanRunning(); }, 30000));
        options().RetrieveMaxLimit = false; // everything: long enough to be under way at close
        QObject::connect(form.retrieval(), &TRetrieval::finished, &form, [&](const TRetrievalTotals& t) {
            storedByRun = t.eventsStored;
        });
        form.StartRetrieval(false, true);
        ASSERT_TRUE(form.retrievalRunning());
        // Close once the events threads have stored a first batch.
        ASSERT_TRUE(QTest::qWaitFor([] { return storedEvents() > 0; }, 30000)) << lines().join('\n').toStdString();
        ASSERT_TRUE(form.retrievalRunning());
        form.close();
        EXPECT_FALSE(form.retrievalRunning());
    }
    const QStringList l = lines();
    // Stopped and waited for before the connection closed; what was read is stored.
    const int aborted = int(l.indexOf(QRegularExpression("Aborted by user\\. Total Running Time: .*")));
    ASSERT_GE(aborted, 0) << l.join('\n').toStdString();
    EXPECT_GT(l.lastIndexOf("SVL closed gracefully!"), aborted);
    EXPECT_GT(storedByRun, 0);
    EXPECT_EQ(storedEvents(), storedByRun);
}
