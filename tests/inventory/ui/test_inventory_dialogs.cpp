// The inventory's dialogs offscreen, wired to a server tree on a real database and a small
// simulated network: the add-group, credential and change-credentials dialogs, "Add Server", the
// list manager and the server and credentials manager.

#include "../InventoryFixture.h"
#include "../SmallNetwork.h"
#include "ModalDriver.h"

#include "AddSingleSystemDlg.h"
#include "AddSrvGroupDlg.h"
#include "EditCredentialsDlg.h"
#include "EditSrvCredDlg.h"
#include "InventoryWidgets.h"
#include "ServerCommands.h"
#include "ServerListDlgs.h"
#include "ServerTreePanel.h"
#include "ServerTreeView.h"
#include "SrvCredManager.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using namespace svl;
using namespace svl::test;

namespace {

// Each test gets a fresh database with two lists: "Main" is the current one, with two credentials,
// one group and two servers, and "Lab" is empty. The tests count rows and rely on positions in the
// drop-downs (logged-on user, CORP\admin, CORP\svc), so another row added in SetUp shifts the
// expected counts and indexes further down.
class InventoryDialogs : public ::testing::Test {
protected:
    // The order follows the ids: a credential needs its list, the group its credential, a server
    // its group. The tree is loaded last, so it shows all these rows without a reload.
    void SetUp() override
    {
        list = db.list(QStringLiteral("Main"));
        lab = db.list(QStringLiteral("Lab"));
        admin = db.credential(list, QStringLiteral("CORP\\admin"), QStringLiteral("Adm-Secret"));
        svc = db.credential(list, QStringLiteral("CORP\\svc"), QStringLiteral("Svc-Pass-1"));
        // The default is set by an update because list and credential refer to each other: the
        // credential is inserted with the list's id, and only then is there a CrdID to store in
        // the list.
        db.file.exec(QStringLiteral("UPDATE svlSrvLists SET DefCrdID = ? WHERE LstID = ?"), {svc, list});
        gCorp = db.insert(QStringLiteral("INSERT INTO svlSrvGroups (LstID, GroupName, FQDN, CrdID) VALUES (?, ?, ?, ?)"),
                          {list, QStringLiteral("corp.lan"), QStringLiteral("corp.lan"), admin});
        // The two servers differ on purpose. ONLINE1 has the same credential as its group (admin)
        // and SVCONLY1 has another (svc), which is what decides whether the change-credentials
        // dialog opens with its box ticked.
        sOnline = db.server(list, gCorp, QStringLiteral("ONLINE1"), admin, true);
        sOwn = db.server(list, gCorp, QStringLiteral("SVCONLY1"), svc, true);
        options().CurrentServerListID = list;
        panel.model()->SwitchServerList(list);
    }
    ServerTreeModel* model() { return panel.model(); }
    // Compares the shown text exactly, case included, and returns the first match in tree order.
    // An invalid index means no such node. A server typed as "regonly1" is shown as "Regonly1", so
    // tests have to ask for the shown form.
    QModelIndex find(const QString& name) const
    {
        for (const QModelIndex& i : panel.model()->nodesInTreeOrder())
            if (i.data().toString() == name)
                return i;
        return {};
    }
    // Makes the node both current and the sole selection. The commands take no node as an
    // argument, so this is how a test tells them what to work on.
    void select(const QString& name)
    {
        panel.view()->selectionModel()->setCurrentIndex(find(name), QItemSelectionModel::ClearAndSelect);
    }
    QString comboText(const QComboBox* c) const { return c->currentText(); }

    // The order of these members matters: the panel opens on the connection name of db, and
    // commands keeps the addresses of panel and window. Being destroyed in reverse order, commands
    // goes first and the database outlives the panel.
    SmallNetwork net;
    InventoryDb db;
    ScriptedDialogs dialogs;
    ServerTreePanel panel{db.connectionName()};
    QWidget window;
    ServerCommands commands{&panel, &window};
    int list = 0, lab = 0, admin = 0, svc = 0, gCorp = 0, sOnline = 0, sOwn = 0;
};

} // namespace

// The dialog is shown without being run modally, so its widgets can be checked between keystrokes.
// The visibility checks need the show(), since a child of a hidden window is not visible either.
TEST_F(InventoryDialogs, AddGroupOffersCredentialsForGroupsOnlyAndNeedsAName)
{
    TfrmAddSrvGroup dlg(model());
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Add Server Group");
    EXPECT_EQ(dlg.cbSpecCredEx->text(), "Specify credentials ");
    EXPECT_FALSE(dlg.credentialsBox->isVisible());
    EXPECT_FALSE(dlg.btnOK->isEnabled());
    // Blanks alone do not count as a name. The next keystroke makes the text "   x", which has one
    // other character and is enough to enable OK.
    QTest::keyClicks(dlg.edSrvGroup, QStringLiteral("   "));
    EXPECT_FALSE(dlg.btnOK->isEnabled());
    QTest::keyClicks(dlg.edSrvGroup, QStringLiteral("x"));
    EXPECT_TRUE(dlg.btnOK->isEnabled());
    // The list's default, chosen or not.
    EXPECT_EQ(dlg.SelectedCrdID(), svc);
    // Three entries: the logged-on user, which has no row in svlCredentials, and the two
    // credentials of "Main". The default is marked by a suffix to its text, so a comparison with
    // the plain account name fails for that entry.
    EXPECT_EQ(dlg.cbCred->count(), 3);
    EXPECT_EQ(dlg.cbCred->itemText(0), "Current Logged on User");
    EXPECT_EQ(comboText(dlg.cbCred), "CORP\\svc (default)");
    EXPECT_EQ(dlg.btnNewCrd->toolTip(), "Add New Credential to current Server List");
    dlg.cbSpecCredEx->setChecked(true);
    EXPECT_TRUE(dlg.credentialsBox->isVisible());
    // Called on a dialog that is already open with the box ticked, so the switch to folder mode
    // has to hide the box at run time and not just at creation.
    dlg.SetFolderMode(true);
    EXPECT_FALSE(dlg.cbSpecCredEx->isVisible());
}

TEST_F(InventoryDialogs, NewGroupAndFolderCommandsStoreWhatTheDialogSays)
{
    // The steps for the dialog are handed over before the command that opens it, because the
    // command comes back only when the dialog has been closed. The checks after the command then
    // see the stored result.
    whenModal<TfrmAddSrvGroup>([](TfrmAddSrvGroup* d) {
        // The quotes in the name show that it reaches the database as a value: spliced into the
        // SQL text, they would end the string literal early.
        QTest::keyClicks(d->edSrvGroup, QStringLiteral("Lab 'servers'"));
        d->cbSpecCredEx->setChecked(true);
        // Entry 1 and not the preselected entry 2 (CORP\svc, the list's default), so the CrdID
        // checked below can only come from the choice made here.
        d->cbCred->setCurrentIndex(1); // CORP\admin
        d->btnOK->click();
    });
    commands.AddServerGroup(false);
    const QModelIndex group = find("Lab 'servers'");
    ASSERT_TRUE(group.isValid());
    EXPECT_EQ(model()->record(group)->CrdID, admin);
    EXPECT_EQ(group.data(ServerTreeModel::SecondTextRole).toString(), "(CORP\\admin)");

    // A folder needs its group selected; it takes the group's credential.
    select("Lab 'servers'");
    whenModal<TfrmAddSrvGroup>([](TfrmAddSrvGroup* d) {
        EXPECT_FALSE(d->cbSpecCredEx->isVisible());
        QTest::keyClicks(d->edSrvGroup, QStringLiteral("Web"));
        d->btnOK->click();
    });
    commands.AddServerGroup(true);
    const QModelIndex folder = find("Web");
    ASSERT_TRUE(folder.isValid());
    EXPECT_EQ(folder.parent(), find("Lab 'servers'"));
    EXPECT_EQ(model()->record(folder)->CrdID, admin);

    // Cancel stores nothing.
    const int groups = db.value(QStringLiteral("SELECT COUNT(*) FROM svlSrvGroups")).toInt();
    whenModal<TfrmAddSrvGroup>([](TfrmAddSrvGroup* d) {
        QTest::keyClicks(d->edSrvGroup, QStringLiteral("Never"));
        d->btnCancel->click();
    });
    commands.AddServerGroup(false);
    EXPECT_EQ(db.value(QStringLiteral("SELECT COUNT(*) FROM svlSrvGroups")).toInt(), groups);
}

// The dialog stays open after each refusal, so one pass covers both checks: "admin" fails for its
// format, then "LAB\tester" with an empty password fails for the password, and the third OK is
// accepted.
TEST_F(InventoryDialogs, TheCredentialDialogChecksInOrderAndKeepsThePasswordMasked)
{
    whenModal<TfrmEditCredentials>([this](TfrmEditCredentials* d) {
        EXPECT_EQ(d->windowTitle(), "New Credentials Properties");
        EXPECT_EQ(d->lblServerList->text(), "Main");
        EXPECT_EQ(d->edPassword->echoMode(), QLineEdit::Password);
        QTest::keyClicks(d->edUserName, QStringLiteral("admin"));
        d->btnOK->click(); // no backslash (and no password): the user name is named first
        EXPECT_TRUE(d->isVisible());
        QTest::keyClicks(d->edUserName, QStringLiteral("\\")); // "admin\"
        d->edUserName->setText(QStringLiteral("LAB\\tester"));
        d->btnOK->click();
        EXPECT_TRUE(d->isVisible());
        // The quote in the password is there to show that it survives storing. The password is
        // typed after the second refusal, so that refusal concerned the empty field.
        QTest::keyClicks(d->edPassword, QStringLiteral("T3st'pw"));
        QTest::keyClicks(d->edFQDN, QStringLiteral("lab.local"));
        EXPECT_TRUE(d->toolTip().isEmpty());
        d->btnOK->click();
    });
    EXPECT_TRUE(CreateNewCredential(model(), &window));
    // Exactly two messages, one for each refused OK. Typing the backslash in between adds none, so
    // the user name is checked on OK and not with each key.
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_EQ(dialogs.messages[0].text, "Please retype your user name in following format:\n\rdomain\\username (or "
                                        "computername\\username)");
    EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Warning);
    EXPECT_EQ(dialogs.messages[1].text, "The password can't be blank!");
    // One query compares three columns at once. The domain was not typed separately: it is the
    // part of "LAB\tester" before the backslash, giving the encoded password followed by
    // "|LAB|lab.local". A NULL in one column would make the whole result NULL and fail the
    // comparison.
    EXPECT_EQ(db.value(QStringLiteral("SELECT Password || '|' || Domain || '|' || FQDN FROM svlCredentials WHERE "
                                      "UserName = 'LAB\\tester'"))
                  .toString(),
              ShiftEncode(QStringLiteral("T3st'pw")) + "|LAB|lab.local");
    // The new credential is offered at once.
    EXPECT_EQ(model()->credentialChoices().Entries.last().Text, "LAB\\tester");

    // Modify mode shows the stored password decoded, masked.
    TfrmEditCredentials modify(QStringLiteral("Main"));
    // The dialog is filled from the database by way of ReadCredential and setValues, so the text
    // expected below is the one SetUp gave to the credential, not its encoded form.
    CredentialValues v;
    ReadCredential(db.file.db(), admin, v);
    modify.setValues(v);
    modify.SetModifyMode(true);
    EXPECT_EQ(modify.windowTitle(), "Modify Credentials Properties");
    EXPECT_EQ(modify.edPassword->text(), "Adm-Secret");
    // "Adm-Secret" has 10 characters, so 10 mask characters are expected. The character itself
    // comes from the style, because it differs between platforms.
    EXPECT_EQ(modify.edPassword->displayText(), QString(10, QChar(modify.style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter))));
}

TEST_F(InventoryDialogs, ChangeCredentialsOffersTheParentsCredentialForAServer)
{
    // A server with its group's credential: ticked, locked, the group's credential shown.
    select("ONLINE1");
    whenModal<TfrmEditSrvCred>([this](TfrmEditSrvCred* d) {
        EXPECT_EQ(d->windowTitle(), "Modify Server Credentials");
        EXPECT_EQ(d->lblPrompt->text(), "Please select or create new credentials for the server:");
        EXPECT_EQ(d->lbSrvName->text(), "ONLINE1");
        EXPECT_TRUE(d->cbUseDom->isChecked());
        EXPECT_FALSE(d->cbCred->isEnabled());
        EXPECT_FALSE(d->btnAddCred->isEnabled());
        // While the box is ticked the selected id is the parent's credential. Unticking unlocks
        // the drop-down, and SelectCrdID then has an effect that OK stores as the server's own
        // credential.
        EXPECT_EQ(d->SelectedCrdID(), admin);
        d->cbUseDom->setChecked(false);
        EXPECT_TRUE(d->cbCred->isEnabled());
        d->SelectCrdID(svc);
        d->btnOK->click();
    });
    commands.ChangeCredentials();
    EXPECT_EQ(db.value(QStringLiteral("SELECT CrdID FROM svlServers WHERE SrvID = %1").arg(sOnline)).toInt(), svc);
    // The node in the tree is checked as well as the row: the record carries its own copy of the
    // account, which has to follow the new CrdID without the test reloading the tree.
    EXPECT_EQ(model()->record(find("ONLINE1"))->User, "CORP\\svc");
    // A changed credential leaves the node at status 0, which is neither the 4 of a server that
    // was reached nor the 1 of an offline one, as seen in the Add Server test.
    EXPECT_EQ(model()->record(find("ONLINE1"))->Status, 0);

    // A server with credentials of its own: unticked, its own credential shown.
    select("SVCONLY1");
    whenModal<TfrmEditSrvCred>([this](TfrmEditSrvCred* d) {
        EXPECT_FALSE(d->cbUseDom->isChecked());
        EXPECT_TRUE(d->cbCred->isEnabled());
        EXPECT_EQ(d->SelectedCrdID(), svc);
        // Ticking the box changes the selected id at once, from svc to the group's admin, before
        // OK is pressed.
        d->cbUseDom->setChecked(true); // back to the group's
        EXPECT_EQ(d->SelectedCrdID(), admin);
        d->btnOK->click();
    });
    commands.ChangeCredentials();
    EXPECT_EQ(db.value(QStringLiteral("SELECT CrdID FROM svlServers WHERE SrvID = %1").arg(sOwn)).toInt(), admin);
    // The second text names an account only where it differs from the parent's. SVCONLY1 now has
    // admin like corp.lan, so the text is empty.
    EXPECT_TRUE(find("SVCONLY1").data(ServerTreeModel::SecondTextRole).toString().isEmpty());

    // A group: no box, another caption.
    select("corp.lan");
    EXPECT_EQ(commands.ChangeCredentialsCaption(), "Change Server Group Credentials");
    whenModal<TfrmEditSrvCred>([](TfrmEditSrvCred* d) {
        EXPECT_EQ(d->windowTitle(), "Modify Server Group Credentials");
        EXPECT_EQ(d->lblPrompt->text(), "Please select or create new credentials for the server group:");
        EXPECT_FALSE(d->cbUseDom->isVisible());
        d->btnCancel->click();
    });
    commands.ChangeCredentials();
}

TEST_F(InventoryDialogs, AddServerStartsWithTheSelectedServersGroupAndAddsTestedNames)
{
    // The folder uses svc while its parent group uses admin. With equal credentials the switch
    // from the folder to the group further down would not show whether the dialog follows the
    // chosen group.
    const int web = db.group(list, QStringLiteral("Web"), svc, true, gCorp);
    const int webServer = db.server(list, web, QStringLiteral("WMIONLY1"), svc, true);
    Q_UNUSED(webServer);
    // The folder and its server were inserted behind the model's back, after SetUp had loaded the
    // tree. Without the reload, select() would find no node of that name.
    model()->LoadServerTree();
    select("WMIONLY1");
    TfrmAddSingleSystem dlg(model(), panel.view()->firstSelectedNode(), QStringLiteral("unused"));
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Add Server");
    EXPECT_EQ(dlg.chosenGroup().GrpID, web);
    EXPECT_EQ(dlg.lcbSrvGroups->itemText(0), "corp.lan"); // groups before folders
    EXPECT_EQ(dlg.lcbSrvGroups->itemText(1), "Web");
    EXPECT_FALSE(dlg.credentialsBox->isVisible());
    EXPECT_FALSE(dlg.btnAdd->isEnabled());
    EXPECT_EQ(dlg.btnCancel->text(), "Close");
    // With the parent's credential the drop-down is locked on the folder's.
    dlg.cbSpecCredEx->setChecked(true);
    EXPECT_TRUE(dlg.credentialsBox->isVisible());
    EXPECT_TRUE(dlg.cbUseDom->isChecked());
    EXPECT_FALSE(dlg.cbCred->isEnabled());
    EXPECT_EQ(dlg.SelectedCrdID(), svc);
    // Entry 0 is corp.lan. The box is still ticked, so the credential moves with the group, from
    // svc to admin.
    dlg.lcbSrvGroups->setCurrentIndex(0);
    EXPECT_EQ(dlg.SelectedCrdID(), admin);
    dlg.cbUseDom->setChecked(false);
    EXPECT_TRUE(dlg.cbCred->isEnabled());
    // Id 0 stands for the logged-on user. It is stored as such, which is why the added server is
    // expected to have CrdID 0 and not the group's admin.
    dlg.SelectCrdID(0);

    // An online computer: added checked, the name field emptied for the next one.
    QSignalSpy done(dlg.adder(), &SingleServerAdder::finished);
    QTest::keyClicks(dlg.edSrvName, QStringLiteral("regonly1"));
    ASSERT_TRUE(dlg.btnAdd->isEnabled());
    dlg.btnAdd->click();
    EXPECT_FALSE(dlg.btnAdd->isEnabled()); // while the test runs
    ASSERT_TRUE(done.wait(20000));
    EXPECT_TRUE(dlg.edSrvName->text().isEmpty());
    // The name was typed as "regonly1" and the node is looked up as "Regonly1": the adder changes
    // the case. The full name is not typed either, it comes out of the test of the server.
    const TServerRec* added = model()->record(find("Regonly1"));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->Status, 4);
    EXPECT_EQ(added->CrdID, 0);
    EXPECT_EQ(added->FQDN, "regonly1.corp.lan");
    // An offline one added anyway keeps its name in the field.
    dialogs.answers.enqueue(mrYes);
    QTest::keyClicks(dlg.edSrvName, QStringLiteral("OFFLINE1"));
    QTest::keyClick(dlg.edSrvName, Qt::Key_Return);
    ASSERT_TRUE(done.wait(20000));
    EXPECT_EQ(dlg.edSrvName->text(), "OFFLINE1");
    EXPECT_EQ(model()->record(find("Offline1"))->Status, 1);
    EXPECT_EQ(find("Offline1").data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
}

TEST_F(InventoryDialogs, ClosingAddServerDuringATestDoesNotWaitForItAndItsResultGoesNowhere)
{
    // The delay makes sure the test is still running when the dialog is closed and freed. At
    // normal speed it could end first, and the check for a busy runner would fail.
    net.net->setLatency(QStringLiteral("REGONLY1"), 1000); // every call to it takes a second
    // Held by a pointer so that it can be freed in the middle of the test. The invalid index means
    // that no node is selected.
    auto dlg = std::make_unique<TfrmAddSingleSystem>(model(), QModelIndex(), QStringLiteral("unused"));
    dlg->show();
    dlg->edSrvName->setText(QStringLiteral("REGONLY1"));
    dlg->btnAdd->click();
    ASSERT_TRUE(dlg->adder()->busy());
    dlg->btnCancel->click(); // "Close"
    dlg.reset();
    // The window is gone while its test still runs, on the tree's runner, which waits for it.
    EXPECT_FALSE(model()->backgroundTasks().isIdle());
    ASSERT_TRUE(QTest::qWaitFor([this] { return model()->backgroundTasks().isIdle(); }, 30000));
    // A result posted to this thread would still be in the event queue once the runner is idle. It
    // is delivered here, before the checks that no server was added and no message shown.
    QCoreApplication::processEvents();
    EXPECT_FALSE(find("Regonly1").isValid());
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(InventoryDialogs, ShowAddServerMakesTheDefaultGroupAndOffersTheRetrieval)
{
    // A list without any group, unlike "Main", so the dialog has nothing to offer until a default
    // group is made from the domain name passed to ShowAddServer.
    const int empty = db.list(QStringLiteral("Empty"));
    model()->SwitchServerList(empty);
    int retrievals = 0;
    whenModal<TfrmAddSingleSystem>([this](TfrmAddSingleSystem* d) {
        // The default group exists as soon as the dialog is open.
        EXPECT_EQ(d->lcbSrvGroups->count(), 1);
        EXPECT_EQ(d->chosenGroup().Name, "corp.lan");
        EXPECT_EQ(d->chosenGroup().FQDN, "corp.lan");
        QSignalSpy done(d->adder(), &SingleServerAdder::finished);
        // One server at a time: the next name is entered only after finished has come. "localhost"
        // ends up in the tree under the name of the computer itself, Admin-Ws01.
        for (const char* name : {"ONLINE1", "localhost"}) {
            d->edSrvName->setText(QString::fromLatin1(name));
            d->btnAdd->click();
            EXPECT_TRUE(done.wait(20000)) << name;
        }
        // Two answers are used in turn: this one adds the offline server anyway, the one queued
        // before Close accepts the retrieval. Without the first, the second would be taken by the
        // wrong question.
        dialogs.answers.enqueue(mrYes);
        d->edSrvName->setText(QStringLiteral("OFFLINE1"));
        d->btnAdd->click();
        EXPECT_TRUE(done.wait(20000));
        dialogs.answers.enqueue(mrYes); // to the offer after closing
        d->btnCancel->click();
    });
    ShowAddServer(model(), &window, QModelIndex(), QStringLiteral("corp.lan"), [] { return true; },
                  [&retrievals] { ++retrievals; });
    // Three servers were added but the text says 2, since OFFLINE1 was not reached. It is missing
    // from the index names below for the same reason that it is not counted: just the two reached
    // servers are there.
    EXPECT_EQ(dialogs.messages.last().text, "You have added 2 servers (successfully connected)\n\r\rDo you want to get "
                                            "the events from the added computers?");
    EXPECT_EQ(retrievals, 1);
    EXPECT_EQ(model()->ServerIndexNames(), QStringList({"Admin-Ws01", "Online1"}));
}

TEST_F(InventoryDialogs, TheListManagerShowsEachKindAndGuardsTheCurrentList)
{
    TfrmAdvListManage manage(model());
    manage.SetListKind(ListKindServerLists);
    manage.SetDialogStyle(ListStyleManage);
    manage.show();
    EXPECT_EQ(manage.windowTitle(), "Servers Lists");
    EXPECT_EQ(manage.btnOK->text(), "Close");
    EXPECT_FALSE(manage.btnCancel->isVisible());
    EXPECT_TRUE(manage.btnSwitch->isVisible());
    EXPECT_EQ(manage.btnSwitch->text(), "Switch To");
    ASSERT_EQ(manage.lst->count(), 2);
    EXPECT_EQ(manage.lst->item(0)->text(), "Lab");
    // Nothing is selected when the window opens, so the buttons that need a list are disabled
    // until selectId is called.
    EXPECT_FALSE(manage.btnEdit->isEnabled());
    manage.selectId(list);
    EXPECT_TRUE(manage.btnEdit->isEnabled());
    EXPECT_FALSE(manage.btnSwitch->isEnabled()); // the current list
    // The current list is not removed: its tree would stay with rows gone.
    manage.btnDelete->click();
    EXPECT_EQ(dialogs.messages.last().kind, MsgKind::Warning);
    EXPECT_TRUE(dialogs.messages.last().text.startsWith("The server list \"Main\" is the current server list"));
    EXPECT_EQ(db.value(QStringLiteral("SELECT COUNT(*) FROM svlSrvLists WHERE LstID = %1").arg(list)).toInt(), 1);
    // Another one goes without a question.
    manage.selectId(lab);
    EXPECT_TRUE(manage.btnSwitch->isEnabled());
    // The number of messages is kept so that a question, if there were one, would show up as a
    // difference. The manager window in a later test does ask before it removes a list.
    const int asked = dialogs.messages.size();
    manage.btnDelete->click();
    EXPECT_EQ(dialogs.messages.size(), asked);
    EXPECT_EQ(manage.lst->count(), 1);

    // The pick style serves to choose a list: no adding and no switching, and OK needs a
    // selection. "Lab" was removed above, so "Main" is the list to select.
    TfrmAdvListManage pick(model());
    pick.SetListKind(ListKindServerLists);
    pick.SetDialogStyle(ListStylePick);
    pick.show();
    EXPECT_FALSE(pick.btnAdd->isVisible());
    EXPECT_FALSE(pick.btnSwitch->isVisible());
    EXPECT_TRUE(pick.btnCancel->isVisible());
    EXPECT_FALSE(pick.btnOK->isEnabled());
    pick.selectId(list);
    EXPECT_TRUE(pick.btnOK->isEnabled());

    TfrmAdvListManage credentials(model());
    credentials.SetListKind(ListKindCredentials);
    credentials.SetDialogStyle(ListStyleManage);
    credentials.show();
    EXPECT_EQ(credentials.windowTitle(), "Manage Credentials");
    EXPECT_FALSE(credentials.btnSwitch->isVisible());
    // Just the two stored credentials. The logged-on user, which the drop-downs offer as well, has
    // no row that could be edited or removed here.
    ASSERT_EQ(credentials.lst->count(), 2);
    EXPECT_EQ(credentials.lst->item(0)->text(), "CORP\\admin");
    // Edit shows the password decoded and stores it re-encoded, the nodes' accounts following.
    credentials.selectId(admin);
    whenModal<TfrmEditCredentials>([](TfrmEditCredentials* d) {
        EXPECT_EQ(d->edPassword->text(), "Adm-Secret");
        d->edPassword->setText(QStringLiteral("Adm-Secret-2"));
        d->btnOK->click();
    });
    credentials.btnEdit->click();
    EXPECT_EQ(db.value(QStringLiteral("SELECT Password FROM svlCredentials WHERE CrdID = %1").arg(admin)).toString(),
              ShiftEncode(QStringLiteral("Adm-Secret-2")));
    // ONLINE1 uses the edited credential, so its record has to carry the new password in plain
    // form, while the table holds the encoded one. A stale copy would keep using the old password.
    EXPECT_EQ(model()->record(find("ONLINE1"))->Password, "Adm-Secret-2");
}

TEST_F(InventoryDialogs, SwitchingThroughThePickDialogMakesTheListCurrent)
{
    const int labGroup = db.group(lab, QStringLiteral("LabGroup"));
    // The same server name as in "Main", in a group of another name. The tree text below can
    // therefore tell the two lists apart by more than the server.
    db.server(lab, labGroup, QStringLiteral("ONLINE1"));
    whenModal<TfrmAdvListManage>([this](TfrmAdvListManage* d) {
        EXPECT_EQ(d->ListKind(), ListKindServerLists);
        EXPECT_EQ(d->DialogStyle(), ListStylePick);
        d->selectId(lab);
        d->btnOK->click();
    });
    commands.SwitchServerList();
    EXPECT_EQ(options().CurrentServerListID, lab);
    EXPECT_EQ(panel.listNameLabel()->text(), "Server List: Lab");
    // The tree is compared as text, one line for each node, with two spaces of indent for each
    // level below the top.
    EXPECT_EQ(treeText(*model()), QStringList({"LabGroup", "  ONLINE1"}));
}

TEST_F(InventoryDialogs, TheManagerShowsListsAndCredentialsAndEditsThem)
{
    const int labCrd = db.credential(lab, QStringLiteral("LAB\\x"), QStringLiteral("p"));
    // An id that belongs to no credential, 100 above the newest one, so the manager has to cope
    // with a default that points nowhere. It says "Unknown Credentials" and still shows the list.
    db.file.exec(QStringLiteral("UPDATE svlSrvLists SET DefCrdID = ? WHERE LstID = ?"), {labCrd + 100, lab});
    TfrmSrvCredManager m(model());
    m.show();
    ASSERT_EQ(m.vstSrvList->topLevelItemCount(), 2);
    EXPECT_EQ(m.vstSrvList->topLevelItem(0)->text(0), "Lab");
    EXPECT_EQ(m.vstSrvList->topLevelItem(0)->text(1), "Unknown Credentials");
    EXPECT_EQ(m.vstSrvList->topLevelItem(1)->text(0), "Main (active)");
    EXPECT_EQ(m.vstSrvList->topLevelItem(1)->text(1), "CORP\\svc");
    EXPECT_EQ(m.selectedListId(), list);
    EXPECT_FALSE(m.btnSwitch->isEnabled());
    EXPECT_EQ(m.gbCredentials->title(), " Main Credentials ");
    // Row 0 is the logged-on user, row 1 CORP\admin and row 2 CORP\svc. The default is marked by
    // an icon in column 1, and the steps below pick rows by these positions.
    ASSERT_EQ(m.vstCredentials->topLevelItemCount(), 3);
    EXPECT_FALSE(m.vstCredentials->topLevelItem(2)->icon(1).isNull()); // CORP\svc is the default
    EXPECT_TRUE(m.vstCredentials->topLevelItem(1)->icon(1).isNull());

    // "Set as Default" on the logged-on user; every drop-down then preselects it.
    m.vstCredentials->topLevelItem(0)->setSelected(true);
    // The logged-on user can be made the default but not edited, because there is no stored
    // credential behind it. As a default it is written as DefCrdID 0.
    EXPECT_FALSE(m.btnCrdEdit->isEnabled());
    EXPECT_TRUE(m.btnCrdDefault->isEnabled());
    m.btnCrdDefault->click();
    EXPECT_EQ(db.value(QStringLiteral("SELECT DefCrdID FROM svlSrvLists WHERE LstID = %1").arg(list)).toInt(), 0);
    EXPECT_EQ(model()->credentialChoices().Entries.first().Text, "Current Logged on User (default)");
    EXPECT_EQ(m.vstSrvList->topLevelItem(1)->text(1), "Current Logged on User");
    // Removing the default credential makes the logged-on user the default again.
    db.file.exec(QStringLiteral("UPDATE svlSrvLists SET DefCrdID = ? WHERE LstID = ?"), {admin, list});
    // The update above went past the window, which therefore has to read the lists again before it
    // can know that CORP\admin is the default.
    m.FillServerLists();
    m.vstCredentials->topLevelItem(1)->setSelected(true);
    ASSERT_TRUE(m.btnCrdDelete->isEnabled());
    m.btnCrdDelete->click();
    EXPECT_EQ(db.value(QStringLiteral("SELECT DefCrdID FROM svlSrvLists WHERE LstID = %1").arg(list)).toInt(), 0);
    EXPECT_EQ(m.vstCredentials->topLevelItemCount(), 2);

    // A new list: a blank name is refused and the edit goes on; a name is stored and selected.
    m.btnNew->click();
    // EditMode is 0 while a new list is being entered and 1 once it has been stored. In between,
    // the same two buttons act as Save and Cancel, so a click on btnEdit below saves.
    EXPECT_EQ(m.EditMode(), 0);
    EXPECT_FALSE(m.vstSrvList->isVisible());
    EXPECT_TRUE(m.edName->isVisible());
    EXPECT_EQ(m.btnEdit->text(), "Save");
    EXPECT_EQ(m.btnDelete->text(), "Cancel");
    EXPECT_FALSE(m.btnClose->isEnabled());
    EXPECT_FALSE(m.gbCredentials->isEnabled());
    m.edName->setText(QStringLiteral("   "));
    m.btnEdit->click();
    EXPECT_EQ(dialogs.messages.last().text, "The Server List Name can't be blank!");
    EXPECT_EQ(m.EditMode(), 0);
    m.edName->setText(QStringLiteral("Branch"));
    m.edComment->setPlainText(QStringLiteral("Branch offices"));
    m.btnEdit->click();
    EXPECT_EQ(m.EditMode(), 1);
    EXPECT_EQ(m.vstSrvList->topLevelItemCount(), 3);
    ServerListValues branch;
    const int branchId = db.value(QStringLiteral("SELECT LstID FROM svlSrvLists WHERE ListName = 'Branch'")).toInt();
    ASSERT_TRUE(ReadServerList(db.file.db(), branchId, branch));
    EXPECT_EQ(branch.ListComment, "Branch offices");
    EXPECT_EQ(m.selectedListId(), branchId);
    EXPECT_TRUE(m.btnSwitch->isEnabled());

    // The current list is refused before any question; another one is asked about.
    m.SelectList(list);
    m.btnDelete->click();
    EXPECT_TRUE(dialogs.messages.last().text.startsWith("The server list \"Main\" is the current server list"));
    // Two rounds with the same list: No leaves all three lists, Yes brings them down to two. Each
    // answer is queued just before its click, because the question is answered during the click.
    m.SelectList(branchId);
    dialogs.answers.enqueue(mrNo);
    m.btnDelete->click();
    EXPECT_EQ(dialogs.messages.last().text, RemoveServerListQuestion(QStringLiteral("Branch")));
    EXPECT_EQ(m.vstSrvList->topLevelItemCount(), 3);
    dialogs.answers.enqueue(mrYes);
    m.btnDelete->click();
    EXPECT_EQ(m.vstSrvList->topLevelItemCount(), 2);

    // Switching closes the window; the command makes the list current.
    m.SelectList(lab);
    m.btnSwitch->click();
    EXPECT_EQ(m.result(), QDialog::Accepted);
    EXPECT_EQ(m.switchToListId(), lab);
}

// The managers that cannot read the database (another thread holds DatabaseLock past the window's
// wait) say why and keep what they show, rather than show no lists and no credentials; a removal
// whose list name cannot be read asks nothing and removes nothing.
TEST_F(InventoryDialogs, TheManagersKeepWhatTheyShowWhileTheDatabaseIsHeld)
{
    TfrmSrvCredManager m(model());
    m.show();
    TfrmAdvListManage credentials(model());
    credentials.SetListKind(ListKindCredentials);
    credentials.SetDialogStyle(ListStyleManage);
    credentials.show();
    m.SelectList(lab);
    ASSERT_EQ(m.vstSrvList->topLevelItemCount(), 2);
    ASSERT_EQ(m.vstCredentials->topLevelItemCount(), 1); // the logged-on user of "Lab"
    ASSERT_EQ(credentials.lst->count(), 2);
    // Each case is an action that needs the database. The four are run one after another on the
    // same two windows, so a case that emptied a view would also spoil the ones after it.
    const struct {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"the lists read again", [&] { m.FillServerLists(); }},
        {"the credentials read again", [&] { m.FillCredentials(); }},
        {"the list manager read again", [&] { credentials.FillList(); }},
        {"a list removed", [&] { m.btnDelete->click(); }},
    };
    for (const auto& c : cases) {
        dialogs.messages.clear();
        {
            // The lock is held for the action alone and released at the end of this block, before
            // the checks, so that they look at windows that are no longer blocked.
            LockHolder held;
            c.act();
        }
        ASSERT_EQ(dialogs.messages.size(), 1) << c.what;
        EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Error) << c.what;
        EXPECT_TRUE(dialogs.messages[0].text.contains(DatabaseBusyText())) << c.what;
        EXPECT_EQ(m.vstSrvList->topLevelItemCount(), 2) << c.what;
        EXPECT_EQ(m.selectedListId(), lab) << c.what;
        EXPECT_EQ(m.vstCredentials->topLevelItemCount(), 1) << c.what;
        EXPECT_EQ(credentials.lst->count(), 2) << c.what;
    }
    // Read after the lock is gone: the attempted removal of "Lab" must not have been carried out
    // late either.
    EXPECT_EQ(db.value(QStringLiteral("SELECT COUNT(*) FROM svlSrvLists")).toInt(), 2);
}

TEST_F(InventoryDialogs, TheManagersSwitchReachesTheWindow)
{
    whenModal<TfrmSrvCredManager>([this](TfrmSrvCredManager* m) {
        // A double click switches, also to the current list (which is then loaded again).
        m->SelectList(lab);
        // The signal is emitted directly, which spares the test from finding the row's position on
        // screen. Column 0 is arbitrary here.
        emit m->vstSrvList->itemDoubleClicked(m->vstSrvList->selectedItems().first(), 0);
    });
    commands.ServerAndCredentialsManager();
    EXPECT_EQ(options().CurrentServerListID, lab);
    EXPECT_EQ(model()->navigationCaption(), "Server List: Lab");
}

TEST_F(InventoryDialogs, NamesFromTheNetworkAndTheListAreShownAsTheyAre)
{
    // A name or comment that looks like markup would otherwise show a local picture.
    const QString picture = QStringLiteral("<img src=/usr/share/pixmaps/debian-logo.png width=600>");
    struct Case {
        const char* where;
        std::function<QString()> shown; // the characters the user sees
        QString expected;
    };
    // Each case builds its own window and returns the text as shown, taking the label's text
    // format into account. The shared expected text is the raw markup: if a label interpreted it,
    // the tag would vanish from the result.
    const std::vector<Case> cases = {
        {"change-credentials dialog: the node's name",
         [&] {
             // A copy of the record, so the odd name reaches the dialog without changing the tree
             // that the later cases search for ONLINE1.
             TServerRec node = *model()->record(find(QStringLiteral("ONLINE1")));
             node.Name = picture;
             TfrmEditSrvCred dlg(model());
             dlg.SetNode(node);
             return shownText(dlg.lbSrvName->text(), dlg.lbSrvName->textFormat());
         },
         picture},
        {"credential dialog: the server list",
         [&] {
             TfrmEditCredentials dlg(picture);
             return shownText(dlg.lblServerList->text(), dlg.lblServerList->textFormat());
         },
         picture},
        {"add-server dialog: the status line",
         [&] {
             TfrmAddSingleSystem dlg(model(), find(QStringLiteral("ONLINE1")), QStringLiteral("unused"));
             dlg.show();
             QSignalSpy done(dlg.adder(), &SingleServerAdder::finished);
             dlg.edSrvName->setText(picture);
             dlg.btnAdd->click();
             // Read directly after the click, before events are processed: the line names the
             // server only while the test runs. The spy is waited for afterwards, so the dialog is
             // not destroyed in the middle of the test.
             const QString shown = shownText(dlg.lblState->text(), dlg.lblState->textFormat());
             EXPECT_TRUE(done.wait(20000)); // not reachable; not added (the question is not answered)
             return shown;
         },
         QStringLiteral("Testing access to ") + picture + QStringLiteral(" ...")},
        {"server tree: the list comment's tip",
         [&] {
             db.file.exec(QStringLiteral("UPDATE svlSrvLists SET ListComment = ? WHERE LstID = ?"), {picture, list});
             // The comment was changed directly in the table, so the lists have to be read again
             // first. The caption, and with it the tip, is then built from what was read.
             model()->RefreshServerLists();
             model()->RefreshNavigationCaption();
             const auto* label = panel.findChild<QLabel*>(QStringLiteral("lblServerList"));
             // A label that is not found gives an empty text, which fails the comparison with a
             // clear message instead of crashing the test.
             return label ? shownText(label->toolTip()) : QString();
         },
         picture},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.shown(), c.expected) << c.where;
}
