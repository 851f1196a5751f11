// Servers leave the list only when no part of a retrieval can still store rows under them: the
// main window's remove commands and "Clear List", from their menu entries and the server tree's
// pop-up menu, and the deletion of a server list in the list manager and the credential manager,
// on a small simulated network. A retrieval that starts while a removal's question or a manager
// is open, the moments after its end while the details window is still up, and a disk stage that
// outlasts the retrieval all keep the servers (and so no row is left without its server); each
// refusal says what is still running.

#include "AppContext.h"
#include "AppLog.h"
#include "DBConnection.h"
#include "DialogService.h"
#include "Main.h"
#include "ModalDriver.h"
#include "Options.h"
#include "Platform.h"
#include "Retrieval.h"
#include "RetrievingDlg.h"
#include "ServerCommands.h"
#include "ServerListDlgs.h"
#include "ServerStatusScanner.h"
#include "ServerTreeModel.h"
#include "ServerTreePanel.h"
#include "ServerTreeView.h"
#include "SimulatedNetwork.h"
#include "SrvCredManager.h"
#include "TestSupport.h"
#include "WidgetDialogService.h"
#include "WindowRules.h"
#include "svlHostHelpers.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBox>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <optional>

using namespace svl;
namespace pf = svl::platform;

namespace {

// Scripted answers, and something that happens while a question (Yes or No) is open: the
// automatic retrieval's tick, say.
class AnsweringDialogs : public test::ScriptedDialogs {
public:
    std::function<void()> whileAsked;
    int messageDlg(const QString& text, MsgKind kind, MsgButtons buttons, const QString& caption) override
    {
        if (kind == MsgKind::Confirmation && whileAsked)
            std::exchange(whileAsked, {})();
        return ScriptedDialogs::messageDlg(text, kind, buttons, caption);
    }
};

// The commands that remove servers, as the Servers menu has them.
const char* const kRemovals[] = {"aRemoveServerGroup", "aRemoveServerFolder", "aRemoveServer",
                                 "aRemoveChecked", "aRemoveUnchecked", "aComputersClearList"};

class ServerRemoval : public ::testing::Test {
protected:
    test::TempHome home;
    AnsweringDialogs dialogs;
    QTemporaryDir state;
    std::shared_ptr<pf::SimulatedNetwork> net;
    TOptions saved = options();

    // SRV1 has new events; SRV2 has none (its disks are read all the same); SRV3 is unchecked.
    void SetUp() override
    {
        appLog().clear();
        options() = defaultOptions();
        const QString disk =
            R"("disks": [{"drive": "C:", "sizeGB": 100, "freeGB": 40, "fileSystem": "NTFS", "driveType": 3}])";
        QString hosts;
        for (const char* name : {"SRV1", "SRV2", "SRV3"})
            hosts += QStringLiteral(R"(%1{"name": "%2", "domain": "corp.lan", %3,
                "logs": [{"name": "System", "sources": ["Test"]}]})")
                         .arg(hosts.isEmpty() ? "" : ",", QLatin1String(name), disk);
        const QString json = QStringLiteral(R"({"local": {"name": "ADMIN-WS01", "domain": "corp.lan",
            "user": "CORP\\svladmin", "os": {"major": 6, "minor": 1, "build": 7601}}, "hosts": [%1]})")
                                 .arg(hosts);
        QString error;
        net = pf::SimulatedNetwork::fromJson(json.toUtf8(), state.path(), QString(), &error);
        ASSERT_TRUE(net) << error.toStdString();
        for (int i = 0; i < 20; ++i) {
            pf::EventLogRecordData r;
            r.eventId = 1000;
            r.eventType = 4;
            r.source = QStringLiteral("Test");
            r.computer = QStringLiteral("srv1.corp.lan");
            r.strings = QStringList{QStringLiteral("record %1").arg(i)};
            ASSERT_TRUE(net->appendRecord("SRV1", "System", r));
        }
        pf::installNetwork(net);
        {
            TMainForm form; // makes the database; the three computers go into its current list
            QSqlQuery q(form.database()->database());
            q.prepare("INSERT INTO svlSrvGroups (LstID, GroupName, FQDN) VALUES (?, 'CORP', 'corp.lan')");
            q.addBindValue(options().CurrentServerListID);
            ASSERT_TRUE(q.exec());
            const int group = q.lastInsertId().toInt();
            for (const char* name : {"SRV1", "SRV2", "SRV3"}) {
                q.prepare("INSERT INTO svlServers (LstID, GrpID, ServerName, FQDN, Selected) VALUES (?, ?, ?, ?, ?)");
                q.addBindValue(options().CurrentServerListID);
                q.addBindValue(group);
                q.addBindValue(QString::fromLatin1(name));
                q.addBindValue(QString::fromLatin1(name).toLower() + ".corp.lan");
                q.addBindValue(QLatin1String(name) == QLatin1String("SRV3") ? 0 : 1);
                ASSERT_TRUE(q.exec());
            }
            form.close();
        }
        appLog().clear();
        EnsurePreferencesFile();
        LoadOptions();
        options().DiskInfoEnabled = false;
        options().RetrievingDialogShowDetail = false;
        ASSERT_TRUE(SaveOptions());
    }
    void TearDown() override
    {
        pf::installNetwork(nullptr);
        options() = saved;
    }

    static int count(const QString& sql)
    {
        DatabaseConnection db(QStringLiteral("check"));
        if (!db.ConnectDatabase(false))
            return -1;
        int n = -1;
        {
            QSqlQuery q(db.database());
            if (q.exec(sql) && q.next())
                n = q.value(0).toInt();
        }
        db.Disconnect();
        return n;
    }
    static int servers() { return count("SELECT COUNT(*) FROM svlServers"); }
    static int lists() { return count("SELECT COUNT(*) FROM svlSrvLists"); }
    // A second server list, "Branch", with a group and one computer of the network.
    static int addBranchList(TMainForm& form)
    {
        QSqlQuery q(form.database()->database());
        EXPECT_TRUE(
            q.exec("INSERT INTO svlSrvLists (ListName, ListComment, DefCrdID) VALUES ('Branch', '', 0)"));
        const int list = q.lastInsertId().toInt();
        q.prepare("INSERT INTO svlSrvGroups (LstID, GroupName, FQDN) VALUES (?, 'BRANCH', 'corp.lan')");
        q.addBindValue(list);
        EXPECT_TRUE(q.exec());
        const int group = q.lastInsertId().toInt();
        q.prepare("INSERT INTO svlServers (LstID, GrpID, ServerName, FQDN, Selected) VALUES (?, ?, 'SRV2', "
                  "'srv2.corp.lan', 1)");
        q.addBindValue(list);
        q.addBindValue(group);
        EXPECT_TRUE(q.exec());
        return list;
    }
    static void selectList(TfrmAdvListManage* d, int list)
    {
        d->selectId(list);
        ASSERT_EQ(d->selectedId(), list);
    }
    static void selectList(TfrmSrvCredManager* d, int list)
    {
        d->SelectList(list);
        ASSERT_EQ(d->selectedListId(), list);
    }
    // Rows whose server is gone: events, bookmarks and disks.
    static int orphans()
    {
        int n = 0;
        for (const char* table : {"svlEventLogs", "svlSrvBooks", "SrvDiskInfo"})
            n += count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE SrvID NOT IN (SELECT SrvID FROM svlServers)")
                           .arg(QLatin1String(table)));
        return n;
    }
    // The window as a user has it: shown, the server tree in front, the start-up scan over.
    static void showWithTheServers(TMainForm& form)
    {
        form.resize(1200, 800);
        form.show();
        form.navigationBar()->setCurrentIndex(1);
        waitForTheScan(form);
    }
    static void waitForTheScan(TMainForm& form)
    {
        ServerStatusScanner* scanner = form.serverTreePanel()->scanner();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !scanner->ScanRunning(); }, 30000));
        // The statuses decide which servers are read.
        for (const TServerRec& s : form.serverTreePanel()->model()->ServerIndexRecords())
            ASSERT_EQ(s.Status, StatusOnline) << s.Name.toStdString();
    }
    static void select(TMainForm& form, const QString& name)
    {
        ServerTreeModel* model = form.serverTreePanel()->model();
        for (const QModelIndex& i : model->nodesInTreeOrder())
            if (i.data().toString().compare(name, Qt::CaseInsensitive) == 0) {
                form.serverTreePanel()->view()->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
                return;
            }
        ADD_FAILURE() << "no node " << name.toStdString();
    }
    // Which remove commands are enabled now (those of the selection's kind among them).
    static std::string enabledRemovals(TMainForm& form)
    {
        QStringList out;
        for (const char* name : kRemovals)
            if (form.findAction(QString::fromLatin1(name))->isEnabled())
                out << QString::fromLatin1(name);
        return out.join(", ").toStdString();
    }
    // The server tree's pop-up menu as it opens on the selected node: its removal entries that
    // are enabled.
    static std::string enabledTreeMenuRemovals(TMainForm& form)
    {
        ServerTreeView* view = form.serverTreePanel()->view();
        const QModelIndexList selected = view->selectedNodes();
        if (selected.isEmpty())
            return "no selection";
        QStringList out;
        bool opened = false;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            opened = true;
            for (QAction* a : menu->actions())
                if (a->isEnabled() && (a->text().startsWith("Remove") || a->text() == "Clear List"))
                    out << a->text();
            menu->close();
        });
        const QPoint at = view->visualRect(selected.first()).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &event);
        if (!opened)
            return "no menu";
        return out.join(", ").toStdString();
    }
};

} // namespace

// The automatic retrieval starts while a removal's question is open, and Yes is answered during
// its prepare stage: the removal looks again after the answer, says why it does nothing, and every
// server stays. Each remove command, and "Clear List".
TEST_F(ServerRemoval, ARetrievalStartedWhileTheQuestionIsOpenKeepsTheServers)
{
    const struct Case {
        const char* action;
        const char* selected;
    } cases[] = {{"aRemoveServer", "SRV1"},   {"aRemoveServerGroup", "CORP"},  {"aRemoveChecked", "SRV1"},
                 {"aRemoveUnchecked", "SRV1"}, {"aComputersClearList", "SRV1"}};
    TMainForm form;
    showWithTheServers(form);
    const int before = servers();
    ASSERT_EQ(before, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        select(form, c.selected);
        form.updateActions();
        QAction* command = form.findAction(c.action);
        ASSERT_TRUE(command->isEnabled());
        dialogs.messages.clear();
        dialogs.answers << mrYes;
        bool startedWhileAsked = false;
        dialogs.whileAsked = [&] {
            form.tmrAutoRetrTimer();
            startedWhileAsked = form.retrievalRunning();
        };
        command->trigger();
        ASSERT_TRUE(startedWhileAsked);
        ASSERT_EQ(dialogs.messages.size(), 2) << dialogs.messages.value(0).text.toStdString();
        EXPECT_EQ(dialogs.messages.at(0).kind, MsgKind::Confirmation);
        EXPECT_EQ(dialogs.messages.at(1).text.toStdString(),
                  ServerRemovalRefusal({.running = true}).toStdString());
        EXPECT_EQ(dialogs.messages.at(1).kind, MsgKind::Warning);
        EXPECT_EQ(form.serverTreePanel()->model()->nodesInTreeOrder().size(), 4); // the group and its servers
        ASSERT_TRUE(form.stopRetrieval(30000));
        EXPECT_EQ(servers(), before);
        EXPECT_EQ(orphans(), 0);
    }
    // Nothing running, the same answer removes (here the unchecked computer).
    form.updateActions();
    dialogs.messages.clear();
    dialogs.answers << mrYes;
    form.findAction("aRemoveUnchecked")->trigger();
    EXPECT_EQ(servers(), before - 1);
    form.close();
}

// A server list is deleted with all its servers: the list manager (Remove, no question) and the
// credential manager (Remove, a question) follow the same rule. The automatic retrieval starts
// while the manager is open or while the credential manager's question is: the list stays, and
// the refusal says why. A removal that cannot go ahead is refused before anything is asked.
TEST_F(ServerRemoval, ARetrievalStartedWhileAManagerIsOpenKeepsTheList)
{
    TMainForm form;
    showWithTheServers(form);
    const int branch = addBranchList(form);
    const std::string refusal = ServerRemovalRefusal({.running = true}).toStdString();
    const struct Case {
        const char* action;
        // The window's Remove pressed on "Branch", the retrieval starting before it or while the
        // question is open; the messages shown.
        std::function<void()> removeBranch;
        QList<MsgKind> shown;
    } cases[] = {
        {"aServerList_Manage",
         [&] {
             test::whenModal<TfrmAdvListManage>([&](TfrmAdvListManage* d) {
                 selectList(d, branch);
                 form.tmrAutoRetrTimer();
                 ASSERT_TRUE(form.retrievalRunning());
                 d->btnDelete->click();
                 d->accept();
             });
         },
         {MsgKind::Warning}},
        {"aCredentialsManager",
         [&] {
             test::whenModal<TfrmSrvCredManager>([&](TfrmSrvCredManager* d) {
                 selectList(d, branch);
                 dialogs.answers << mrYes;
                 dialogs.whileAsked = [&] {
                     form.tmrAutoRetrTimer();
                     ASSERT_TRUE(form.retrievalRunning());
                 };
                 d->btnDelete->click();
                 d->accept();
             });
         },
         {MsgKind::Confirmation, MsgKind::Warning}},
        // Already running when Remove is pressed: the refusal comes at once, without the
        // question (a Yes is ready, should it be asked).
        {"aCredentialsManager",
         [&] {
             test::whenModal<TfrmSrvCredManager>([&](TfrmSrvCredManager* d) {
                 selectList(d, branch);
                 form.tmrAutoRetrTimer();
                 ASSERT_TRUE(form.retrievalRunning());
                 dialogs.answers << mrYes;
                 d->btnDelete->click();
                 d->accept();
             });
         },
         {MsgKind::Warning}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        ASSERT_FALSE(form.retrievalRunning());
        dialogs.messages.clear();
        dialogs.answers.clear();
        c.removeBranch();
        form.findAction(c.action)->trigger();
        ASSERT_EQ(dialogs.messages.size(), c.shown.size());
        for (int i = 0; i < c.shown.size(); ++i)
            EXPECT_EQ(dialogs.messages.at(i).kind, c.shown.at(i));
        EXPECT_EQ(dialogs.messages.last().text.toStdString(), refusal);
        EXPECT_EQ(lists(), 2);
        EXPECT_EQ(servers(), 4);
        ASSERT_TRUE(form.stopRetrieval(30000));
        EXPECT_EQ(orphans(), 0);
    }
    // Nothing running, the list manager's Remove deletes the list and its server.
    dialogs.messages.clear();
    test::whenModal<TfrmAdvListManage>([&](TfrmAdvListManage* d) {
        selectList(d, branch);
        d->btnDelete->click();
        d->accept();
    });
    form.findAction("aServerList_Manage")->trigger();
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(lists(), 1);
    EXPECT_EQ(servers(), 3);
    form.close();
}

// The automatic retrieval starts while the credential manager's removal question waits, asked
// by a real box: the "Retrieving Details" window opens beneath the question, which stays the
// active window until it is answered.
TEST_F(ServerRemoval, TheDetailsWindowOfARetrievalStartedWhileTheQuestionWaitsOpensBeneathIt)
{
    TMainForm form;
    options().RetrievingDialogShowDetail = true;
    options().AutoRetrievalHide = false;
    TfrmRetrievingDlg details(&form);
    form.attachRetrievingDialog(&details);
    showWithTheServers(form);
    const int branch = addBranchList(form);
    WidgetDialogService boxes;
    setDialogService(&boxes);
    bool asked = false, detailsShown = false, questionModal = false, questionActive = false;
    std::string active;
    test::whenModal<TfrmSrvCredManager>([&](TfrmSrvCredManager* d) {
        selectList(d, branch);
        test::whenModal<QMessageBox>([&](QMessageBox* question) {
            asked = true;
            form.tmrAutoRetrTimer();
            detailsShown = QTest::qWaitFor([&] { return details.isVisible(); }, 30000);
            // What the window system made of the new window is delivered before anything is read.
            QCoreApplication::processEvents();
            questionModal = QApplication::activeModalWidget() == question;
            questionActive = QApplication::activeWindow() == question && question->isActiveWindow();
            if (QWidget* w = QApplication::activeWindow())
                active = w->metaObject()->className();
            question->button(QMessageBox::No)->click();
        });
        d->btnDelete->click();
        d->accept();
    });
    form.findAction("aCredentialsManager")->trigger();
    setDialogService(&dialogs);
    ASSERT_TRUE(asked);
    ASSERT_TRUE(detailsShown);
    EXPECT_TRUE(questionModal);
    EXPECT_TRUE(questionActive) << "the active window: " << active;
    EXPECT_EQ(lists(), 2);
    ASSERT_TRUE(form.stopRetrieval(30000));
    form.close();
}

// The list whose events are being read is made not current by a switch to another list, then
// removed in the list manager: it stays until the retrieval has stored what it read, so no row is
// left under its servers; afterwards it goes with its events.
TEST_F(ServerRemoval, AListSwitchedAwayFromDuringItsRetrievalStaysUntilTheRetrievalEnds)
{
    TMainForm form;
    showWithTheServers(form);
    const int main = options().CurrentServerListID;
    const int branch = addBranchList(form);
    options().RetrieveInformation = true; // SRV1's records are stored
    UpdateDerivedOptions(options());
    net->setLatency("SRV1", 300); // long enough to be under way
    form.StartRetrieval(false, true);
    ASSERT_TRUE(form.retrievalRunning());
    ASSERT_TRUE(form.serverTreePanel()->model()->SwitchServerList(branch, false));
    auto removeMain = [&] {
        test::whenModal<TfrmAdvListManage>([&](TfrmAdvListManage* d) {
            selectList(d, main);
            d->btnDelete->click();
            d->accept();
        });
        form.findAction("aServerList_Manage")->trigger();
    };
    dialogs.messages.clear();
    removeMain();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages.first().text.toStdString(),
              ServerRemovalRefusal({.running = true}).toStdString());
    EXPECT_EQ(lists(), 2);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.retrievalRunning(); }, 60000));
    net->setLatency("SRV1", 0);
    ASSERT_GT(count("SELECT COUNT(*) FROM svlEventLogs"), 0);
    dialogs.messages.clear();
    removeMain();
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(lists(), 1);
    EXPECT_EQ(servers(), 1); // Branch's
    EXPECT_EQ(orphans(), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM svlEventLogs"), 0);
    form.close();
}

// Between the retrieval's end and the details window closing itself 1.5 s later, the remove
// commands stay disabled with "Get Events" and the view boxes, in the menus and in the tree's
// pop-up menu alike; they come back with the window's close.
TEST_F(ServerRemoval, TheRemoveCommandsComeBackOnlyWhenTheDetailsWindowClosesItself)
{
    TMainForm form;
    TfrmRetrievingDlg details(&form);
    form.attachRetrievingDialog(&details);
    showWithTheServers(form);
    select(form, "SRV1");
    form.updateActions();
    ASSERT_EQ(enabledRemovals(form), "aRemoveServer, aRemoveChecked, aRemoveUnchecked, aComputersClearList");
    ASSERT_EQ(enabledTreeMenuRemovals(form),
              "Remove Selected Server, Remove All Checked Servers, Remove All Unchecked Servers, Clear List");

    std::optional<TRetrievalTotals> totals;
    std::string atTheEnd;
    QObject::connect(form.retrieval(), &TRetrieval::finished, &form, [&](const TRetrievalTotals& t) {
        totals = t;
        atTheEnd = enabledRemovals(form);
        // The window stays up until the test closes it as its timer would.
        details.tmrClose()->stop();
    });
    form.StartRetrieval(false, true);
    ASSERT_TRUE(form.retrievalRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return totals.has_value(); }, 60000));
    ASSERT_EQ(totals->kind, TRetrievalTotals::Completed);
    ASSERT_TRUE(details.InUse());
    EXPECT_EQ(atTheEnd, "") << "at the end";
    // Still so when something else runs the update rules, for each kind of node.
    for (const char* node : {"SRV1", "CORP"}) {
        select(form, node);
        form.updateActions();
        EXPECT_EQ(enabledRemovals(form), "") << node;
        EXPECT_EQ(enabledTreeMenuRemovals(form), "") << node;
    }
    EXPECT_FALSE(form.findAction("aUpdateEvents")->isEnabled());
    // A removal reached anyway (the Del key) says what it waits for: nothing can be cancelled now.
    dialogs.messages.clear();
    dialogs.answers << mrYes;
    form.serverCommands()->RemoveSelected();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(
        dialogs.messages.first().text.toStdString(),
        "Servers cannot be removed until the \"Retrieving Details\" window of the retrieval that just ended "
        "has closed.\r\nTry again in a moment.");
    EXPECT_EQ(servers(), 3);
    dialogs.answers.clear();

    details.tmrCloseTimer();
    EXPECT_FALSE(details.InUse());
    EXPECT_EQ(enabledRemovals(form), "aRemoveServerGroup, aRemoveChecked, aRemoveUnchecked, aComputersClearList");
    EXPECT_EQ(enabledTreeMenuRemovals(form),
              "Remove Selected Server Group, Remove All Checked Servers, Remove All Unchecked Servers, Clear List");
    EXPECT_TRUE(form.findAction("aUpdateEvents")->isEnabled());
    form.close();
}

// The disks of a slow computer are still being read after the retrieval ended and its details
// window closed: the remove commands wait for them too, a removal reached anyway (the Del key)
// keeps the server, and once its disk rows are stored the commands come back by themselves and
// the removal takes those rows with the server.
TEST_F(ServerRemoval, TheRemoveCommandsWaitForADiskStageThatOutlastsTheRetrieval)
{
    options().DiskInfoEnabled = true;
    ASSERT_TRUE(SaveOptions());
    TMainForm form;
    TfrmRetrievingDlg details(&form);
    form.attachRetrievingDialog(&details);
    showWithTheServers(form);
    // SRV2 has no new events, so the retrieval ends without waiting for it; its disks are read
    // slowly from the end of the prepare stage on.
    QObject::connect(form.retrieval(), &TRetrieval::prepareFinished, &form, [&] { net->setLatency("SRV2", 3000); });
    std::optional<TRetrievalTotals> totals;
    bool disksStillRead = false;
    QObject::connect(form.retrieval(), &TRetrieval::finished, &form, [&](const TRetrievalTotals& t) {
        totals = t;
        disksStillRead = form.retrieval()->driveInfoRunning();
    });
    form.StartRetrieval(false, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return totals.has_value(); }, 60000));
    ASSERT_EQ(totals->kind, TRetrievalTotals::Completed);
    ASSERT_TRUE(disksStillRead) << "SRV2's disks are read after the retrieval's end";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !details.InUse(); }, 10000));
    ASSERT_TRUE(form.retrieval()->driveInfoRunning()) << "SRV2's disks are still being read";
    EXPECT_FALSE(form.retrievalRunning());
    EXPECT_TRUE(form.findAction("aUpdateEvents")->isEnabled()) << "a retrieval may start beside a disk stage";

    select(form, "SRV2");
    form.updateActions();
    EXPECT_EQ(enabledRemovals(form), "");
    EXPECT_EQ(enabledTreeMenuRemovals(form), "");
    dialogs.messages.clear();
    dialogs.answers << mrYes;
    form.serverCommands()->RemoveSelected(); // "Remove Selected" by its key, say
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(
        dialogs.messages.first().text.toStdString(),
        "Servers cannot be removed while the disks of the retrieved servers are being read and stored.\r\n"
        "Wait for this to end and try again.");
    EXPECT_EQ(servers(), 3);

    // The disk rows are stored: the commands follow without being asked to.
    QAction* removeServer = form.findAction("aRemoveServer");
    ASSERT_TRUE(QTest::qWaitFor([&] { return removeServer->isEnabled(); }, 60000));
    EXPECT_FALSE(form.retrieval()->driveInfoRunning());
    const QString srv2Disks = "SELECT COUNT(*) FROM SrvDiskInfo d JOIN svlServers s ON s.SrvID = d.SrvID "
                              "WHERE s.ServerName = 'SRV2'";
    EXPECT_EQ(count(srv2Disks), 1);
    net->setLatency("SRV2", 0);
    dialogs.messages.clear();
    dialogs.answers.clear();
    dialogs.answers << mrYes;
    removeServer->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages.first().text.toStdString(), "Do you want to remove \"SRV2\" from the list?");
    EXPECT_EQ(servers(), 2);
    EXPECT_EQ(orphans(), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM SrvDiskInfo"), 1); // SRV1's
    form.close();
}
