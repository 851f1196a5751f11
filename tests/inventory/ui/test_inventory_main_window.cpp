// The main window alone takes a newcomer from an empty database to events in the list and back
// out, on the bundled demo network: a group, a credential, three computers added (one offline, one
// refusing the logged-on user), a retrieval of the added servers, a folder, a server dragged into
// it, a rename, a removal with its cascade, the outside tools, and a second list made, switched to
// and removed. Every step goes through the window's own commands and dialogs.

#include "../../collection/test_db_support.h"
#include "ModalDriver.h"

#include "AddSingleSystemDlg.h"
#include "AddSrvGroupDlg.h"
#include "AppLog.h"
#include "DBConnection.h"
#include "EditCredentialsDlg.h"
#include "EventDetails.h"
#include "Main.h"
#include "Options.h"
#include "Platform.h"
#include "Retrieval.h"
#include "ServerCommands.h"
#include "ServerStatusScanner.h"
#include "ServerTreeModel.h"
#include "ServerTreePanel.h"
#include "ServerTreeView.h"
#include "SimulatedNetwork.h"
#include "ServerListDlgs.h"
#include "SrvCredManager.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBox>
#include <QTreeWidget>

using namespace svl;
using namespace svl::test;
namespace pf = svl::platform;

namespace {

// Counts the started programs whose end the event loop has dealt with: the watcher lets go of a
// program's process object then, after whatever its end would have said.
class ProgramEndsSeen : public QObject {
public:
    ProgramEndsSeen() { QCoreApplication::instance()->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::DeferredDelete && qobject_cast<QProcess*>(watched))
            ++count;
        return false;
    }
};

class NewcomerWalk : public ::testing::Test {
protected:
    TempHome home;
    ScriptedDialogs dialogs;
    QTemporaryDir state;
    std::shared_ptr<pf::SimulatedNetwork> net;
    TOptions saved = options();

    void SetUp() override
    {
        appLog().clear();
        options() = defaultOptions();
        QString error;
        net = pf::SimulatedNetwork::fromFile(binDir() + "/demo-network/network.json", &error, state.path());
        ASSERT_TRUE(net) << error.toStdString();
        pf::installNetwork(net);
        EnsurePreferencesFile();
        LoadOptions();
        options().RetrieveMaxLimit = true; // short runs
        options().RetrieveMaxEvents = 200;
        SaveOptions();
    }
    void TearDown() override
    {
        pf::installNetwork(nullptr);
        options() = saved;
    }

    static QModelIndex find(TMainForm& form, const QString& name)
    {
        ServerTreeModel* model = form.serverTreePanel()->model();
        for (const QModelIndex& i : model->nodesInTreeOrder())
            if (i.data().toString() == name)
                return i;
        return {};
    }
    static void select(TMainForm& form, const QString& name)
    {
        const QModelIndex i = find(form, name);
        ASSERT_TRUE(i.isValid()) << name.toStdString();
        form.serverTreePanel()->view()->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
    }
    static void run(TMainForm& form, const char* action)
    {
        QAction* a = form.findAction(QString::fromLatin1(action));
        ASSERT_TRUE(a) << action;
        form.updateActions();
        ASSERT_TRUE(a->isEnabled()) << action;
        a->trigger();
    }
    static int value(TMainForm& form, const QString& sql)
    {
        QSqlQuery q(form.database()->database());
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        return q.next() ? q.value(0).toInt() : -1;
    }
    static void addName(TfrmAddSingleSystem* d, const QString& name)
    {
        QSignalSpy done(d->adder(), &SingleServerAdder::finished);
        d->edSrvName->setText(name);
        d->btnAdd->click();
        EXPECT_TRUE(done.wait(30000)) << name.toStdString();
    }
};

} // namespace

TEST_F(NewcomerWalk, FromAnEmptyDatabaseToEventsAndBackOut)
{
    TMainForm form;
    form.show();
    form.navigationBar()->setCurrentIndex(1); // "Managed Servers": the server tree
    ServerTreeModel* model = form.serverTreePanel()->model();
    ServerTreeView* view = form.serverTreePanel()->view();
    const int firstList = options().CurrentServerListID;
    ASSERT_GT(firstList, 0);
    EXPECT_EQ(model->rowCount(), 0);

    // 1. A group.
    whenModal<TfrmAddSrvGroup>([](TfrmAddSrvGroup* d) {
        QTest::keyClicks(d->edSrvGroup, QStringLiteral("Demo servers"));
        d->btnOK->click();
    });
    run(form, "aAddServerGroup");
    ASSERT_TRUE(find(form, "Demo servers").isValid());

    // 2. A credential, made in the server and credentials manager.
    whenModal<TfrmSrvCredManager>([](TfrmSrvCredManager* m) {
        whenModal<TfrmEditCredentials>([](TfrmEditCredentials* d) {
            d->edUserName->setText(QStringLiteral("CORP\\svc_sarnivel"));
            d->edPassword->setText(QStringLiteral("Demo-Service-2026"));
            d->btnOK->click();
        });
        m->btnCrdAdd->click();
        EXPECT_EQ(m->vstCredentials->topLevelItemCount(), 2);
        m->btnClose->click();
    });
    run(form, "aCredentialsManager");
    ASSERT_EQ(model->credentials().size(), 1);
    const int svc = model->credentials().first().CrdID;

    // 3. Three demo computers: one answering under the service account, one offline, one that
    // refuses the logged-on user; then the offer to collect the events of the one that answered.
    whenModal<TfrmAddSingleSystem>([this, svc](TfrmAddSingleSystem* d) {
        EXPECT_EQ(d->chosenGroup().Name, "Demo servers");
        d->cbSpecCredEx->setChecked(true);
        d->cbUseDom->setChecked(false);
        d->SelectCrdID(svc);
        addName(d, QStringLiteral("WEB01"));
        d->SelectCrdID(0);
        dialogs.answers.enqueue(mrYes);
        addName(d, QStringLiteral("WS-XP01"));
        dialogs.answers.enqueue(mrYes);
        addName(d, QStringLiteral("EXCH01"));
        dialogs.answers.enqueue(mrYes); // get the events
        d->btnCancel->click();
    });
    QSignalSpy retrieved(form.retrieval(), &TRetrieval::finished);
    run(form, "aAddSingleServer");
    const QStringList asked = [&] {
        QStringList texts;
        for (const auto& m : dialogs.messages)
            texts << m.text;
        return texts;
    }();
    EXPECT_EQ(asked, QStringList({"The specified computer is not available on the network.\n\rDo you want to add it "
                                  "anyway?",
                                  "Logon failure: unknown User Name or bad password.\n\rDo you want to add it anyway?",
                                  "You have added 1 servers (successfully connected)\n\r\rDo you want to get the events "
                                  "from the added computers?"}));
    EXPECT_EQ(model->record(find(form, "Web01"))->Status, 5);
    EXPECT_EQ(model->record(find(form, "Ws-Xp01"))->Status, 1);
    EXPECT_EQ(model->record(find(form, "Exch01"))->Status, 2);
    EXPECT_EQ(find(form, "Web01").data(ServerTreeModel::SecondTextRole).toString(), "(CORP\\svc_sarnivel)");

    // 4. The retrieval of the added server (and its disks, read on after its end: the remove
    // commands of step 8 wait for them).
    ASSERT_TRUE(retrieved.wait(120000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.retrieval()->driveInfoRunning(); }, 60000));
    const int web01 = model->record(find(form, "Web01"))->Id;
    const int xp = model->record(find(form, "Ws-Xp01"))->Id;
    const int exch = model->record(find(form, "Exch01"))->Id;
    EXPECT_GT(value(form, QStringLiteral("SELECT COUNT(*) FROM svlEventLogs WHERE SrvID = %1").arg(web01)), 0);
    EXPECT_EQ(value(form, QStringLiteral("SELECT COUNT(*) FROM svlEventLogs WHERE SrvID <> %1").arg(web01)), 0);
    EXPECT_EQ(model->record(find(form, "Web01"))->NewlyAdded, 0);

    // 5. A folder, and the server dragged into it.
    select(form, "Demo servers");
    whenModal<TfrmAddSrvGroup>([](TfrmAddSrvGroup* d) {
        QTest::keyClicks(d->edSrvGroup, QStringLiteral("Web"));
        d->btnOK->click();
    });
    run(form, "aAddServerFolder");
    ASSERT_TRUE(find(form, "Web").isValid());
    const int folder = model->record(find(form, "Web"))->Id;
    select(form, "Web01");
    {
        std::unique_ptr<QMimeData> data(model->mimeData({find(form, "Web01")}));
        const QPoint at = view->visualRect(find(form, "Web")).center();
        QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &enter);
        QDragMoveEvent move(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        EXPECT_TRUE(move.isAccepted());
        QDropEvent drop(QPointF(at), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &drop);
    }
    ASSERT_EQ(find(form, "Web01").parent(), find(form, "Web"));
    EXPECT_EQ(value(form, QStringLiteral("SELECT GrpID FROM svlServers WHERE SrvID = %1").arg(web01)), folder);
    EXPECT_EQ(value(form, QStringLiteral("SELECT CrdID FROM svlServers WHERE SrvID = %1").arg(web01)), svc);

    // 6. The outside tools start with the server as one argument.
    QList<OutsideTool> started;
    form.startOutsideTool = [&](const OutsideTool& t) {
        started << t;
        return true;
    };
    select(form, "Web01");
    run(form, "aRunRemoteDesktop");
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started.first().program, "xfreerdp");
    EXPECT_EQ(started.first().arguments, QStringList({"/v:Web01"}));
    run(form, "aRunEventViewer"); // none is set by default: said so, nothing started
    EXPECT_EQ(started.size(), 1);
    EXPECT_EQ(dialogs.messages.last().text, "No event viewer program is set (preferences file, element OutsideTools).");
    // Started for real: a program that is not there is said, as the "Event Details" links say it;
    // how a started tool ends is not (a session ended by a logoff ends its client with a code too).
    form.startOutsideTool = nullptr;
    {
        const QString ending = home.file("ending-viewer");
        const QString ended = home.file("viewer-ended");
        writeFile(ending, ("#!/bin/sh\necho \"session ended on $1\" >&2\ntouch '" + ended + "'\nexit 5\n").toUtf8());
        QFile::setPermissions(ending, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString missing = home.file("no-such-client");
        options().RemoteDesktopProgram = missing;
        options().EventViewerProgram = ending;
        dialogs.messages.clear();
        run(form, "aRunRemoteDesktop");
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].text, "The remote desktop program \"" + missing + "\" could not be started.");
        dialogs.messages.clear();
        ProgramEndsSeen ends;
        run(form, "aRunEventViewer");
        EXPECT_TRUE(QTest::qWaitFor([&] { return ends.count > 0; }, 10000)) << "the viewer's end was not dealt with";
        EXPECT_TRUE(QFile::exists(ended));
        EXPECT_TRUE(dialogs.messages.isEmpty());
        options().RemoteDesktopProgram = "xfreerdp";
        options().EventViewerProgram.clear();
    }

    // 7. A rename in place.
    select(form, "Web");
    run(form, "aRenameGroup");
    auto* editor = view->viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    editor->setText(QStringLiteral("Web servers"));
    QTest::keyClick(editor, Qt::Key_Return); // the view commits once the key is handled
    EXPECT_TRUE(QTest::qWaitFor([&] { return find(form, "Web servers").isValid(); }, 5000));
    EXPECT_EQ(value(form, QStringLiteral("SELECT COUNT(*) FROM svlSrvGroups WHERE GroupName = 'Web servers' AND GrpID = %1")
                              .arg(folder)),
              1);

    // 8. The group removed with everything below it: no row of its servers is left anywhere.
    EXPECT_GT(value(form, QStringLiteral("SELECT COUNT(*) FROM svlSrvBooks WHERE SrvID = %1").arg(web01)), 0);
    select(form, "Demo servers");
    dialogs.answers.enqueue(mrYes);
    run(form, "aRemoveServerGroup");
    EXPECT_TRUE(dialogs.messages.last().text.startsWith("You are about to remove workgroup/domain \"Demo servers\""));
    EXPECT_EQ(model->rowCount(), 0);
    for (const char* table : {"svlServers", "svlEventLogs", "svlSrvBooks", "SrvDiskInfo"})
        EXPECT_EQ(value(form, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE SrvID IN (%2, %3, %4)")
                                  .arg(QLatin1String(table))
                                  .arg(web01)
                                  .arg(xp)
                                  .arg(exch)),
                  0)
            << table;
    EXPECT_EQ(value(form, QStringLiteral("SELECT COUNT(*) FROM svlSrvGroups")), 0);

    // 9. A second list: made and switched to in the manager.
    whenModal<TfrmSrvCredManager>([](TfrmSrvCredManager* m) {
        m->btnNew->click();
        m->edName->setText(QStringLiteral("Second"));
        m->btnEdit->click(); // Save
        EXPECT_TRUE(m->btnSwitch->isEnabled());
        m->btnSwitch->click();
    });
    run(form, "aCredentialsManager");
    const int second = options().CurrentServerListID;
    EXPECT_NE(second, firstList);
    EXPECT_EQ(form.serverTreePanel()->listNameLabel()->text(), "Server List: Second");
    EXPECT_TRUE(model->credentials().isEmpty()); // the new list's own credentials

    // ... refused while current, switched away from, then removed.
    whenModal<TfrmSrvCredManager>([firstList](TfrmSrvCredManager* m) {
        m->btnDelete->click();
        m->SelectList(firstList);
        m->btnSwitch->click();
    });
    run(form, "aCredentialsManager");
    EXPECT_TRUE(dialogs.messages.last().text.startsWith("The server list \"Second\" is the current server list"));
    EXPECT_EQ(options().CurrentServerListID, firstList);
    EXPECT_EQ(model->credentials().size(), 1);
    whenModal<TfrmSrvCredManager>([this, second](TfrmSrvCredManager* m) {
        m->SelectList(second);
        dialogs.answers.enqueue(mrYes);
        m->btnDelete->click();
        EXPECT_EQ(m->vstSrvList->topLevelItemCount(), 1);
        m->btnClose->click();
    });
    run(form, "aCredentialsManager");
    EXPECT_EQ(value(form, QStringLiteral("SELECT COUNT(*) FROM svlSrvLists")), 1);
    EXPECT_EQ(form.serverTreePanel()->listNameLabel()->text().startsWith("Server List: "), true);

    // Nothing of this wrote the stored password into the log.
    for (const TAppEventRec& e : appLog().entries())
        EXPECT_FALSE(e.Message.contains("Demo-Service-2026")) << e.Message.toStdString();
    form.close();
}

TEST_F(NewcomerWalk, AStartOnAListThatIsGoneOffersTheSwitchDialog)
{
    int first = 0;
    {
        TMainForm form; // makes the database and its first list
        first = options().CurrentServerListID;
        form.close();
    }
    options().CurrentServerListID = first + 41;
    SaveOptions();
    whenModal<TfrmAdvListManage>([first](TfrmAdvListManage* d) {
        EXPECT_EQ(d->ListKind(), ListKindServerLists);
        EXPECT_EQ(d->DialogStyle(), ListStylePick);
        EXPECT_FALSE(d->btnOK->isEnabled());
        d->selectId(first);
        d->btnOK->click();
    });
    TMainForm form;
    EXPECT_TRUE(QTest::qWaitFor([&] { return options().CurrentServerListID == first; }, 10000));
    EXPECT_EQ(form.serverTreePanel()->listNameLabel()->text(), "Server List: Default Server List");
    bool warned = false;
    for (const TAppEventRec& e : appLog().entries())
        warned |= e.Message == QStringLiteral("Can't switch to server list id: %1. User is prompted to chose a different "
                                              "server List")
                                   .arg(first + 41);
    EXPECT_TRUE(warned);
    form.close();
}
