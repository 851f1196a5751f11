// "Get Events" from the main window on the bundled demo network: an unattended "/getevents" run
// that collects the events and closes itself, and a close while a retrieval runs.

#include "AppContext.h"
#include "AppLog.h"
#include "DBConnection.h"
#include "Main.h"
#include "Options.h"
#include "Retrieval.h"
#include "RetrievingDlg.h"
#include "ServerCommands.h"
#include "ServerStatusScanner.h"
#include "ServerTreeModel.h"
#include "ServerTreePanel.h"
#include "ServerTreeView.h"
#include "EventViewWidgets.h"
#include "SimulatedNetwork.h"
#include "Platform.h"
#include "TestSupport.h"
#include "WindowRules.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>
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
    // The rows of a table, read on a connection of the test's own.
    static int rowsIn(const char* table)
    {
        DatabaseConnection db(QStringLiteral("check"));
        if (!db.ConnectDatabase(false))
            return -1;
        QSqlQuery q(db.database());
        q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)));
        const int n = q.next() ? q.value(0).toInt() : -1;
        q.finish();
        db.Disconnect();
        return n;
    }
    static int storedEvents() { return rowsIn("svlEventLogs"); }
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
    QStringList hints;
    {
        TMainForm form({"/getevents"});
        form.tray()->hintSink = [&](const QString& h) { hints << h; };
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.tray()->closed(); }, 60000)) << lines().join('\n').toStdString();
    }
    const QStringList l = lines();
    EXPECT_GT(storedEvents(), 0);
    EXPECT_TRUE(l.filter("Retrieving Completed. Total Running Time: ").size() == 1) << l.join('\n').toStdString();
    EXPECT_EQ(l.last(), QString(52, '-'));
    // The tray hints follow the stages; the retrieval's end closes its share connections.
    EXPECT_EQ(hints, (QStringList{"Retrieving latest available events ...", "Preparing for events retrieval ...",
                                  "Retrieving events in progress ...",
                                  "Scheduled task completed.\n\rApplication is closing down."}));
    const int threadsDone = int(l.indexOf("Events retrieval threads finished."));
    const int closing = int(l.indexOf("Closing opened connections ...", threadsDone));
    EXPECT_GT(closing, threadsDone);
    EXPECT_LT(closing, int(l.indexOf(QRegularExpression("Retrieving Completed\\..*"))));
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

TEST_F(DemoWindow, TheHiddenDetailsWindowComesBackByItsLinkOrTheProgressBarAndCancels)
{
    options().RetrievingDialogShowDetail = false; // the window stays hidden when a retrieval starts
    options().RetrieveMaxLimit = false;           // everything: long enough to be under way
    SaveOptions();
    TMainForm form;
    TfrmRetrievingDlg details(&form);
    form.attachRetrievingDialog(&details);
    form.resize(1200, 800);
    form.show();
    ServerStatusScanner* scanner = form.serverTreePanel()->scanner();
    QTRY_VERIFY_WITH_TIMEOUT(!scanner->ScanRunning(), 30000);
    int jobs = -1;
    std::optional<TRetrievalTotals> totals;
    QObject::connect(form.retrieval(), &TRetrieval::prepareFinished, &form, [&](int n) { jobs = n; });
    QObject::connect(form.retrieval(), &TRetrieval::finished, &form,
                     [&](const TRetrievalTotals& t) { totals = t; });
    QLabel* link = form.lblShowRetrDlg();
    QProgressBar* bar = form.progressBar();

    form.StartRetrieval(true, true);
    ASSERT_TRUE(form.retrievalRunning());
    EXPECT_TRUE(details.InUse());
    EXPECT_FALSE(details.isVisible());
    EXPECT_TRUE(link->isVisible());
    EXPECT_EQ(link->text(), "Show Retrieving Detail dialog");
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->toolTip(), "Click this control to view Retrieving Details dialog.");

    // A click on the bar shows the window; "Hide" hides it and shows the link again.
    QTest::mouseClick(bar, Qt::LeftButton);
    EXPECT_TRUE(details.isVisible());
    EXPECT_FALSE(link->isVisible());
    details.btnHide()->click();
    EXPECT_FALSE(details.isVisible());
    EXPECT_TRUE(link->isVisible());

    // The events stage: the bar stays, so it can still be clicked.
    QTRY_VERIFY_WITH_TIMEOUT(jobs >= 0, 30000);
    ASSERT_GT(jobs, 0);
    ASSERT_TRUE(form.retrievalRunning());
    EXPECT_TRUE(bar->isVisible());

    // The link shows the window, whose Cancel stops the retrieval.
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_TRUE(details.isVisible());
    details.btnCancel()->click();
    QTRY_VERIFY_WITH_TIMEOUT(totals.has_value(), 30000);
    EXPECT_EQ(totals->kind, TRetrievalTotals::Aborted);
    EXPECT_EQ(details.btnCancel()->text(), "Close");
    EXPECT_FALSE(bar->isVisible());

    // The close timer gives the controls back and disarms the bar and the link.
    QTRY_VERIFY_WITH_TIMEOUT(!details.InUse(), 10000);
    EXPECT_TRUE(bar->toolTip().isEmpty());
    EXPECT_FALSE(link->isVisible());
    EXPECT_TRUE(form.findAction("aUpdateEvents")->isEnabled());
    form.close();
}

// From the prepare stage until the details window closes itself, "Get Events" and the two view
// boxes are disabled; the status bar's bar stays full meanwhile.
TEST_F(DemoWindow, TheViewBoxesAndTheBarFollowTheRetrieval)
{
    options().RetrieveMaxLimit = false; // everything: long enough to be under way
    options().ViewConsolidated = true;  // so the descriptions box is enabled before and after
    SaveOptions();
    TMainForm form;
    TfrmRetrievingDlg details(&form);
    form.attachRetrievingDialog(&details);
    ServerStatusScanner* scanner = form.serverTreePanel()->scanner();
    QTRY_VERIFY_WITH_TIMEOUT(!scanner->ScanRunning(), 30000);
    QCheckBox* consolidated = form.viewControls()->cbConsolidated();
    QCheckBox* descriptions = form.viewControls()->cbConsolidateText();
    QAction* getEvents = form.findAction("aUpdateEvents");
    auto enabled = [&] {
        return QVector<bool>{getEvents->isEnabled(), consolidated->isEnabled(), descriptions->isEnabled()};
    };
    ASSERT_EQ(enabled(), (QVector<bool>{true, true, true}));
    int jobs = -1;
    bool ended = false;
    // Read at the end itself: the window closes itself a moment later, which a busy machine may
    // let pass before the test looks again.
    bool upAtEnd = false;
    QVector<bool> enabledAtEnd;
    QObject::connect(form.retrieval(), &TRetrieval::prepareFinished, &form, [&](int n) { jobs = n; });
    QObject::connect(form.retrieval(), &TRetrieval::finished, &form, [&] {
        ended = true;
        upAtEnd = details.InUse();
        enabledAtEnd = enabled();
    });

    form.StartRetrieval(false, true);
    ASSERT_TRUE(details.InUse());
    EXPECT_EQ(enabled(), (QVector<bool>{false, false, false})) << "prepare stage";
    for (int tick = 0; tick < 3; ++tick) {
        form.tmrProgressTimer();
        EXPECT_EQ(form.progressBar()->value(), form.progressBar()->maximum()) << "tick " << tick;
    }
    // The preferences' OK puts the view settings into the boxes: they stay locked.
    form.ApplyViewOptions();
    EXPECT_EQ(enabled(), (QVector<bool>{false, false, false})) << "after the view settings were applied";
    QTRY_VERIFY_WITH_TIMEOUT(jobs >= 0, 30000);
    if (!ended) {
        EXPECT_EQ(enabled(), (QVector<bool>{false, false, false})) << "events stage";
        form.tmrProgressTimer();
        EXPECT_EQ(form.progressBar()->value(), form.progressBar()->maximum());
    }
    QTRY_VERIFY_WITH_TIMEOUT(ended, 60000);
    EXPECT_TRUE(upAtEnd) << "the window closes itself a moment after the end";
    EXPECT_EQ(enabledAtEnd, (QVector<bool>{false, false, false})) << "ended, window still up";

    QTRY_VERIFY_WITH_TIMEOUT(!details.InUse(), 10000);
    EXPECT_EQ(enabled(), (QVector<bool>{true, true, true}));
    // Unlocked, the descriptions box follows "Consolidated View" again.
    consolidated->click();
    EXPECT_FALSE(descriptions->isEnabled());
    form.close();
}

// Servers stay in the list while a retrieval runs: its jobs would otherwise store events and
// bookmarks under server ids that are gone. The commands are disabled, and a removal reached
// anyway (the Del key) says why and removes nothing.
TEST_F(DemoWindow, ServersAreNotRemovedWhileARetrievalRuns)
{
    auto servers = [] { return rowsIn("svlServers"); };
    const int before = servers();
    ASSERT_GT(before, 0);
    TMainForm form;
    ServerStatusScanner* scanner = form.serverTreePanel()->scanner();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scanner->ScanRunning(); }, 30000));
    // A server selected in the tree: its group's first child.
    ServerTreeView* view = form.serverTreePanel()->view();
    const QModelIndex group = view->model()->index(0, 0);
    ASSERT_TRUE(group.isValid());
    view->selectionModel()->setCurrentIndex(view->model()->index(0, 0, group), QItemSelectionModel::ClearAndSelect);
    form.updateActions();
    const char* removals[] = {"aRemoveServer", "aRemoveChecked", "aRemoveUnchecked", "aComputersClearList"};
    for (const char* name : removals)
        EXPECT_TRUE(form.findAction(name)->isEnabled()) << name;

    options().RetrieveMaxLimit = false; // everything: long enough to be under way
    form.StartRetrieval(false, true);
    ASSERT_TRUE(form.retrievalRunning());
    form.updateActions();
    for (const char* name : removals)
        EXPECT_FALSE(form.findAction(name)->isEnabled()) << name;
    dialogs.messages.clear();
    dialogs.answers << mrYes << mrYes << mrYes;
    form.serverCommands()->RemoveSelected();
    form.serverCommands()->RemoveServersByCheck(true);
    // "Clear List" reached anyway (its menu entry was enabled before the retrieval began).
    QAction* clearList = form.findAction("aComputersClearList");
    clearList->setEnabled(true);
    clearList->trigger();
    ASSERT_EQ(dialogs.messages.size(), 3) << dialogs.messages.first().text.toStdString();
    for (const auto& m : dialogs.messages) {
        EXPECT_EQ(m.text, ServerRemovalRefusal({.running = true}));
        EXPECT_EQ(m.kind, MsgKind::Warning);
    }
    EXPECT_EQ(servers(), before);

    ASSERT_TRUE(form.stopRetrieval(30000));
    form.updateActions();
    for (const char* name : removals)
        EXPECT_TRUE(form.findAction(name)->isEnabled()) << name;
    form.close();
}
