// The server tree's edits on a database built with the real schema (its delete triggers included):
// new groups and folders, renames, the removal questions and cascades, removing by check state,
// the drop-acceptance table and what a move does to a node's group, credential and status.

#include "InventoryFixture.h"

#include "ServerTreeCommands.h"
#include "TestEvents.h"
#include "TestSupport.h"

#include <QMimeData>
#include <QSignalSpy>

using namespace svl;
using namespace svl::test;

namespace {

// Fixture for edits: one loaded list with two groups, each holding a folder, plus a second list
// that no edit may touch. Unlike a fixture that fills only the database, SetUp also switches the
// model to the list, so tests start with a complete tree. Tests that change rows directly must
// call LoadServerTree again.
class TreeEditing : public ::testing::Test {
protected:
    void SetUp() override
    {
        list = db.list(QStringLiteral("Corp list"));
        other = db.list(QStringLiteral("Other list"));
        admin = db.credential(list, QStringLiteral("CORP\\admin"), QStringLiteral("Adm-Secret"));
        own = db.credential(list, QStringLiteral("CORP\\own"), QStringLiteral("Own-Secret"));
        lab = db.credential(list, QStringLiteral("LAB\\x"), QStringLiteral("Lab-Secret"));
        // Corp and Web share admin, Lab and LabFolder share lab. A move between the two halves
        // therefore shows whether a node takes over the credential of its new parent.
        gCorp = db.group(list, QStringLiteral("Corp"), admin);
        fWeb = db.group(list, QStringLiteral("Web"), admin, true, gCorp);
        gLab = db.group(list, QStringLiteral("Lab"), lab);
        fLabF = db.group(list, QStringLiteral("LabFolder"), lab, true, gLab);
        // follow1 has its group's credential, own1 has one of its own and is the only unchecked
        // server. Moves and removal by check state rely on this difference.
        sFollow = db.server(list, gCorp, QStringLiteral("follow1"), admin, true);
        sOwn = db.server(list, gCorp, QStringLiteral("own1"), own, false);
        sWeb = db.server(list, fWeb, QStringLiteral("web1"), admin, true);
        // Shares its name with the server in Web, so lookups and removals must tell the two apart
        // by parent or id.
        sLab = db.server(list, gLab, QStringLiteral("web1"), lab, true);
        // Stands in the other list, to show that edits in the current list do not reach beyond it.
        sOtherList = db.server(other, db.group(other, QStringLiteral("Elsewhere")), QStringLiteral("keep1"));
        options().CurrentServerListID = list;
        model.SwitchServerList(list);
    }
    // With a parent name only a direct child of a node of that name matches; without one the first
    // match in tree order wins, which for "web1" is the one in Web. A top-level node has no parent
    // text and so never matches a given parent.
    QModelIndex find(const QString& name, const QString& parent = QString()) const
    {
        for (const QModelIndex& i : model.nodesInTreeOrder())
            if (i.data().toString() == name && (parent.isEmpty() || i.parent().data().toString() == parent))
                return i;
        return {};
    }
    // Looks the node up anew on each call. Use it again after a move or reload, since the node may
    // then stand elsewhere.
    const TServerRec* rec(const QString& name, const QString& parent = QString()) const
    {
        return model.record(find(name, parent));
    }
    int count(const QString& sql) const { return db.value(sql).toInt(); }
    // Data of a server in every table that keeps rows per server.
    void giveData(int srvId)
    {
        // One event, one bookmark and one disk row. Together with the server's own row that makes
        // the four rows that rowsOf expects of an untouched server.
        TestEvent e;
        e.list = list;
        e.srv = srvId;
        insertEvent(db.file.db(), e);
        db.file.exec(QStringLiteral("INSERT INTO svlSrvBooks (LstID, SrvID, EventLog, LastRecord) VALUES (?, ?, 'System', 9)"),
                     {list, srvId});
        db.file.exec(QStringLiteral("INSERT INTO SrvDiskInfo (LstID, SrvID, Drive) VALUES (?, ?, 'C:')"), {list, srvId});
    }
    // Adds up a server's rows over four tables. After giveData, 4 means everything is still there
    // and 0 means the removal left nothing behind; a number in between would be an incomplete
    // cascade.
    int rowsOf(int srvId) const
    {
        int n = 0;
        for (const char* table : {"svlServers", "svlEventLogs", "svlSrvBooks", "SrvDiskInfo"})
            n += count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE SrvID = %2").arg(QLatin1String(table)).arg(srvId));
        return n;
    }

    InventoryDb db;
    // Needs the connection name of db, so db must stay declared before it.
    ServerTreeModel model{db.connectionName()};
    // Answers message boxes from a queue and records each one. A test must enqueue the answer
    // before the call that asks.
    ScriptedDialogs dialogs;
    int list = 0, other = 0, admin = 0, own = 0, lab = 0, gCorp = 0, fWeb = 0, gLab = 0, fLabF = 0;
    int sFollow = 0, sOwn = 0, sWeb = 0, sLab = 0, sOtherList = 0;
};

} // namespace

TEST_F(TreeEditing, NewGroupsAndFoldersAreStoredWithTheirCredentialsAndAnyName)
{
    // Names reach the database bound: quotes, non-ASCII and long names come back as typed.
    const QString names[] = {QStringLiteral("O'Brien \"quoted\"; DROP TABLE svlServers; --"),
                             QStringLiteral("Zürich Ŝervers 東京"), QString(255, u'g')};
    // One name carries quotes and an SQL statement, one is non-ASCII, one has 255 characters. Each
    // must come back from the database unchanged.
    for (const QString& name : names) {
        const QModelIndex g = model.AddGroup(name, own);
        ASSERT_TRUE(g.isValid());
        const TServerRec* r = model.record(g);
        EXPECT_EQ(r->Kind, NodeGroup);
        EXPECT_EQ(r->User, "CORP\\own");
        EXPECT_EQ(r->Password, "Own-Secret");
        EXPECT_EQ(db.value(QStringLiteral("SELECT GroupName FROM svlSrvGroups WHERE GrpID = %1").arg(r->Id)).toString(), name);
        // A group is stored with IsFolder 0 and ParId 0, in the current list and with the
        // credential passed in.
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM svlSrvGroups WHERE GrpID = %1 AND IsFolder = 0 AND ParId = 0 "
                                       "AND CrdID = %2 AND LstID = %3")
                            .arg(r->Id)
                            .arg(own)
                            .arg(list)),
                  1);
    }
    // The fixture's five servers are still there, so the DROP TABLE in the first name was stored
    // as text and not executed.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM svlServers")), 5);

    // A folder takes its group's credential, whatever the default.
    const QModelIndex f = model.AddFolder(find("Corp"), QStringLiteral("Databases"));
    // AddFolder takes no credential: the new folder gets admin from Corp, in the node and in the
    // row.
    ASSERT_TRUE(f.isValid());
    const TServerRec* r = model.record(f);
    EXPECT_EQ(r->Kind, NodeFolder);
    EXPECT_EQ(r->CrdID, admin);
    EXPECT_EQ(r->User, "CORP\\admin");
    EXPECT_EQ(f.parent().data().toString(), "Corp");
    EXPECT_EQ(f.row(), 0); // folders before servers, by name: "Databases" before "Web"
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM svlSrvGroups WHERE GrpID = %1 AND IsFolder = 1 AND ParId = %2 "
                                   "AND CrdID = %3")
                        .arg(r->Id)
                        .arg(gCorp)
                        .arg(admin)),
              1);
    // Folders go only into groups.
    EXPECT_FALSE(model.AddFolder(find("Web"), QStringLiteral("Nested")).isValid());
    // A server cannot hold a folder either.
    EXPECT_FALSE(model.AddFolder(find("own1"), QStringLiteral("Nested")).isValid());
}

TEST_F(TreeEditing, RenameKeepsBlankNamesOutAndStoresTextAsTyped)
{
    struct Case {
        const char* node;
        QString text;
        ServerTreeModel::RenameResult result;
        const char* stored;
    } cases[] = {
        {"Web", QStringLiteral("   "), ServerTreeModel::RenameResult::Unchanged, "Web"},
        {"Web", QString(), ServerTreeModel::RenameResult::Unchanged, "Web"},
        {"Web", QStringLiteral(" Aa servers "), ServerTreeModel::RenameResult::Renamed, " Aa servers "},
        {"Lab", QStringLiteral("Größe'Lab"), ServerTreeModel::RenameResult::Renamed, "Größe'Lab"},
        {"own1", QStringLiteral("renamed"), ServerTreeModel::RenameResult::Unchanged, nullptr}, // servers are not renamed
    };
    // The order matters: the two blank texts leave "Web" as it is, and only then does the third
    // case rename it. A later case that looked for "Web" would not find it.
    for (const Case& c : cases) {
        const QModelIndex i = find(QString::fromUtf8(c.node));
        ASSERT_TRUE(i.isValid()) << c.node;
        // The id is read before the rename and serves to find the row afterwards, when the name
        // has changed.
        const int id = model.record(i)->Id;
        EXPECT_EQ(model.RenameGroup(i, c.text), c.result) << c.node;
        // The server case has no group row to compare.
        if (!c.stored)
            continue;
        EXPECT_EQ(db.value(QStringLiteral("SELECT GroupName FROM svlSrvGroups WHERE GrpID = %1").arg(id)).toString(),
                  QString::fromUtf8(c.stored));
        EXPECT_TRUE(find(QString::fromUtf8(c.stored)).isValid());
    }
    // The tree keeps its order: the renamed folder went before the servers, sorted by name.
    EXPECT_EQ(treeText(model).mid(0, 2), QStringList({"Corp (CORP\\admin)", "   Aa servers "}));
    // Row 5 follows Corp, its folder, web1, follow1 and own1. In the line above, the three leading
    // spaces are two of indentation and one that belongs to the typed name.
    EXPECT_EQ(treeText(model).at(5), "Größe'Lab (LAB\\x)");
}

TEST_F(TreeEditing, ARefusedRenameIsLoggedAndShownAndKeepsTheName)
{
    // Makes the database refuse any update of a group, to reach the failure path with a known
    // reason.
    db.file.exec(QStringLiteral("CREATE TRIGGER no_rename BEFORE UPDATE ON svlSrvGroups BEGIN SELECT RAISE(ABORT, "
                                "'renames are locked'); END"));
    LogSince log;
    EXPECT_EQ(model.RenameGroup(find("Web"), QStringLiteral("New")), ServerTreeModel::RenameResult::Failed);
    EXPECT_TRUE(find("Web").isValid());
    // Exactly one line is logged, made of a fixed beginning and the database's own reason.
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.messages().first().startsWith("Failed to rename Server Group. Reason: "));
    EXPECT_TRUE(log.messages().first().contains("renames are locked"));
}

TEST_F(TreeEditing, RemovalQuestionsReadExactly)
{
    // The texts are compared in full, with their unusual line breaks, so any change of wording or
    // of "\n\r" fails here.
    EXPECT_EQ(RemoveNodeQuestion(NodeGroup, QStringLiteral("Corp")),
              "You are about to remove workgroup/domain \"Corp\" from the list.\n\rAll servers from workgroup/domain "
              "will be removed.\n\r\rDo you want to continue?");
    EXPECT_EQ(RemoveNodeQuestion(NodeFolder, QStringLiteral("Web")),
              "You are about to remove server folder \"Web\" from the list.\n\rAll servers from server folder will be "
              "removed.\n\r\rDo you want to continue?");
    EXPECT_EQ(RemoveNodeQuestion(NodeServer, QStringLiteral("own1")),
              "Do you want to remove \"own1\" from the list?");
    // A name from the network shows a right-to-left override escaped: it can neither turn the
    // question around nor read reversed itself.
    EXPECT_EQ(RemoveNodeQuestion(NodeServer, QString::fromUtf8("own\u202E1")),
              QStringLiteral("Do you want to remove \"own\\u202E1\" from the list?"));
    EXPECT_TRUE(RemoveNodeQuestion(NodeGroup, QString::fromUtf8("Co\u202Erp"))
                    .startsWith(QStringLiteral("You are about to remove workgroup/domain \"Co\\u202Erp\" from")));
    // The argument selects which servers go: true the checked ones, false the unchecked ones.
    EXPECT_EQ(RemoveServersByCheckQuestion(true), "You are about to remove all checked servers "
                                                  "from\n\rSelected Servers List. Do you want to continue?");
    EXPECT_EQ(RemoveServersByCheckQuestion(false), "You are about to remove all unchecked servers "
                                                   "from\n\rSelected Servers List. Do you want to continue?");
}

TEST_F(TreeEditing, RemovingAGroupTakesItsFoldersAndEveryRowOfTheirServers)
{
    // The server of the other list gets data too; otherwise its survival could be shown only by
    // its own row.
    for (int id : {sFollow, sOwn, sWeb, sLab, sOtherList})
        giveData(id);
    // Both spies exist before the refused attempt. The final count of 1 thus shows that answering
    // No emits nothing and that removing three servers emits each signal once.
    QSignalSpy books(&model, &ServerTreeModel::eventBooksRefreshRequested);
    QSignalSpy reload(&model, &ServerTreeModel::eventViewReloadRequested);

    dialogs.answers.enqueue(mrNo);
    // No returns false and leaves the node, after exactly one question with the buttons Yes and
    // No.
    EXPECT_FALSE(AskAndRemoveNode(model, {find("Corp")}));
    EXPECT_TRUE(find("Corp").isValid());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages.first().text, RemoveNodeQuestion(NodeGroup, QStringLiteral("Corp")));
    EXPECT_EQ(dialogs.messages.first().buttons, MsgButtons(mbYes | mbNo));

    dialogs.answers.enqueue(mrYes);
    EXPECT_TRUE(AskAndRemoveNode(model, {find("Corp")}));
    // web1 goes as well although it stands in the folder Web, not directly in Corp.
    for (int id : {sFollow, sOwn, sWeb})
        EXPECT_EQ(rowsOf(id), 0) << id;
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM svlSrvGroups WHERE GrpID IN (%1, %2)").arg(gCorp).arg(fWeb)), 0);
    // The other group and the other list keep everything.
    EXPECT_EQ(rowsOf(sLab), 4);
    EXPECT_EQ(rowsOf(sOtherList), 4);
    EXPECT_EQ(treeText(model), QStringList({"Lab (LAB\\x)", "  LabFolder", "  web1"}));
    EXPECT_EQ(model.ServerIndexNames(), QStringList({"web1"}));
    // The remaining "web1" is checked by id, because the removed server had the same name.
    EXPECT_EQ(model.ServerIndexRecords().first().Id, sLab);
    EXPECT_EQ(books.size(), 1);
    EXPECT_EQ(reload.size(), 1);
}

TEST_F(TreeEditing, RemovingOneOfTwoSameNamedServersTakesOnlyThatGroupsRow)
{
    giveData(sWeb);
    giveData(sLab);
    dialogs.answers.enqueue(mrYes);
    // The node is picked by parent, so the removal must act on this one and not on the first
    // "web1" in tree order.
    ASSERT_TRUE(AskAndRemoveNode(model, {find("web1", "Lab")}));
    EXPECT_EQ(dialogs.messages.first().text, "Do you want to remove \"web1\" from the list?");
    EXPECT_EQ(rowsOf(sLab), 0);
    EXPECT_EQ(rowsOf(sWeb), 4);
    EXPECT_TRUE(find("web1", "Web").isValid());
    EXPECT_FALSE(find("web1", "Lab").isValid());
    // Its index entry went with it; the other one stays.
    const QList<TServerRec> index = model.ServerIndexRecords();
    // web1 in Web and follow1 remain, in tree order. own1 is unchecked and was not in the index.
    ASSERT_EQ(index.size(), 2);
    EXPECT_EQ(index.at(0).Id, sWeb);
    EXPECT_EQ(index.at(1).Id, sFollow);
}

TEST_F(TreeEditing, AFailedServerRemovalLogsTheDatabasesReasonAndKeepsTheServer)
{
    // The trigger refuses the deletion of a server, so both node and row must stay.
    db.file.exec(QStringLiteral("CREATE TRIGGER no_delete BEFORE DELETE ON svlServers BEGIN SELECT RAISE(ABORT, "
                                "'the database refused'); END"));
    LogSince log;
    // Names the server by group id and name, while RemoveNode takes the node itself.
    EXPECT_FALSE(model.RemoveServer(gCorp, QStringLiteral("own1")));
    EXPECT_TRUE(find("own1").isValid());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM svlServers WHERE SrvID = %1").arg(sOwn)), 1);
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.messages().first().startsWith("Closing connection to own1 was failed. Reason: "));
    EXPECT_TRUE(log.messages().first().contains("the database refused"));
}

// The warning of a refused removal quotes the node's name, which may come from the network: a
// right-to-left override in it is shown escaped, so it acts on nothing.
TEST_F(TreeEditing, AFailedRemovalIsolatesTheNodesName)
{
    const QString server = QString::fromUtf8("own\u202E1");
    const QString folder = QString::fromUtf8("W\u202Eeb");
    db.file.exec(QStringLiteral("UPDATE svlServers SET ServerName = ? WHERE SrvID = ?"), {server, sOwn});
    db.file.exec(QStringLiteral("UPDATE svlSrvGroups SET GroupName = ? WHERE GrpID = ?"), {folder, fWeb});
    // Each table gets its own trigger, because one case deletes a server and the other a folder.
    // Both places marked %1 are filled with the table's name.
    for (const char* table : {"svlServers", "svlSrvGroups"})
        db.file.exec(
            QStringLiteral("CREATE TRIGGER no_delete_%1 BEFORE DELETE ON %1 BEGIN SELECT RAISE(ABORT, "
                           "'the database refused'); END")
                .arg(QLatin1String(table)));
    // The names were changed directly in the database, so the model has to load them before the
    // nodes can be found.
    model.LoadServerTree();
    const auto shown = [](QString text) { return text.replace(QChar(0x202E), QStringLiteral("\\u202E")); };
    const struct {
        const char* what;
        std::function<bool()> remove;
        QString begins;
    } cases[] = {
        {"a server", [&] { return model.RemoveServer(gCorp, server); },
         "Closing connection to " + shown(server) + " was failed. Reason: "},
        {"a folder", [&] { return model.RemoveNode(find(folder)); },
         "Failed to remove \"" + shown(folder) + "\" from the list. Reason: "},
    };
    for (const auto& c : cases) {
        // A new collector per case, so the count of 1 covers that case's message alone.
        LogSince log;
        EXPECT_FALSE(c.remove()) << c.what;
        ASSERT_EQ(log.messages().size(), 1) << c.what;
        EXPECT_TRUE(log.messages().first().startsWith(c.begins))
            << c.what << ": " << log.messages().first().toStdString();
    }
}

TEST_F(TreeEditing, ARemovedServerTakesTheShareConnectionARetrievalOpened)
{
    // Gives own1 an FQDN while web1 stays without one, to cover both ways of naming a server.
    db.file.exec(QStringLiteral("UPDATE svlServers SET FQDN = 'own1.corp.lan' WHERE SrvID = ?"), {sOwn});
    model.LoadServerTree();
    QStringList asked;
    // Records the name under which the model asks for an opened connection. Answering false does
    // not stop the removal, as the two calls below succeed.
    model.TakeOpenedIpcServer = [&](const QString& server) {
        asked << server;
        return false;
    };
    ASSERT_TRUE(model.RemoveServer(gCorp, QStringLiteral("own1")));
    // Group id and name again: web1 is removed from the folder Web, and the one in Lab is not
    // concerned.
    ASSERT_TRUE(model.RemoveServer(fWeb, QStringLiteral("web1")));
    // A retrieval knows a server by its FQDN, else its name.
    EXPECT_EQ(asked, QStringList({"own1.corp.lan", "web1"}));
}

TEST_F(TreeEditing, RemovingByCheckStateLeavesGroupsAndReloadsOnce)
{
    for (int id : {sFollow, sOwn, sWeb, sLab})
        giveData(id);
    QSignalSpy reload(&model, &ServerTreeModel::eventViewReloadRequested);
    LogSince log;

    dialogs.answers.enqueue(mrNo);
    // A refusal counts as 0 removed servers and leaves the index with its three entries, web1 of
    // both groups and follow1.
    EXPECT_EQ(AskAndRemoveServersByCheck(model, true), 0);
    EXPECT_EQ(model.ServerIndexNames().size(), 3);

    dialogs.answers.enqueue(mrYes);
    // follow1 and the two servers named web1 are checked. They go from different groups and
    // folders in one step.
    EXPECT_EQ(AskAndRemoveServersByCheck(model, true), 3);
    EXPECT_EQ(dialogs.messages.last().text, RemoveServersByCheckQuestion(true));
    // The collector was created before the refused attempt, so this single line also shows that No
    // logs nothing.
    EXPECT_EQ(log.messages(), QStringList({"Removing all checked servers from list ..."}));
    EXPECT_EQ(treeText(model), QStringList({"Corp (CORP\\admin)", "  Web", "  own1 (CORP\\own)", "Lab (LAB\\x)",
                                            "  LabFolder"}));
    // Only unchecked own1 is left, and the index holds checked servers only.
    EXPECT_TRUE(model.ServerIndexNames().isEmpty());
    EXPECT_EQ(reload.size(), 1); // one reload for three servers
    EXPECT_EQ(rowsOf(sOwn), 4);
    for (int id : {sFollow, sWeb, sLab})
        EXPECT_EQ(rowsOf(id), 0);

    dialogs.answers.enqueue(mrYes);
    // The opposite direction removes own1, which leaves the groups and folders standing empty.
    EXPECT_EQ(AskAndRemoveServersByCheck(model, false), 1);
    EXPECT_EQ(rowsOf(sOwn), 0);
    EXPECT_EQ(treeText(model), QStringList({"Corp (CORP\\admin)", "  Web", "Lab (LAB\\x)", "  LabFolder"}));
    // One more reload for the second removal, two in all.
    EXPECT_EQ(reload.size(), 2);
}

TEST(DropAcceptance, FoldersAndServersGoOntoGroupsAndOnlyServersOntoFolders)
{
    struct Case {
        QList<int> dragged;
        int target;
        bool accepted;
    } cases[] = {
        {{NodeServer}, NodeGroup, true},
        {{NodeServer}, NodeFolder, true},
        {{NodeFolder}, NodeGroup, true},
        {{NodeFolder}, NodeFolder, false},           // folders never nest
        {{NodeServer, NodeFolder}, NodeFolder, false}, // one folder spoils the drop
        {{NodeServer, NodeServer}, NodeGroup, true},
        {{NodeServer}, NodeServer, false},           // servers take nothing
        {{NodeFolder}, NodeServer, false},
        {{NodeGroup}, NodeGroup, false},             // groups are not dragged
        {{}, NodeGroup, false},
    };
    // The decision depends only on the kinds of the dragged nodes and of the target, so no model
    // or database is needed.
    for (const Case& c : cases)
        EXPECT_EQ(ServerTreeModel::DropAccepted(c.dragged, c.target), c.accepted) << c.dragged.size() << c.target;
    EXPECT_FALSE(ServerTreeModel::CanDrag(NodeGroup));
}

TEST_F(TreeEditing, MovedServersFollowTheirNewParentOnlyWhenTheyUsedTheOldOnesCredentials)
{
    // Both get status 5, which the checks below treat as online. After the move only the change of
    // credential can make the difference between them.
    for (const char* name : {"follow1", "own1"}) {
        TServerRec r = *rec(QString::fromLatin1(name));
        r.Status = 5;
        model.ApplyStatusResult(r, false);
    }
    TServerRec web = *rec("web1", "Web");
    // Status 4 is not the online status 5, so the move must reset it.
    web.Status = 4;
    model.ApplyStatusResult(web, false);
    QSignalSpy scans(&model, &ServerTreeModel::statusScanRequested);

    // Three servers from two parents in one drop, listed in another order than the tree's.
    ASSERT_TRUE(model.MoveNodes({find("own1"), find("follow1"), find("web1", "Web")}, find("LabFolder")));
    // The records are read again after the move, at their new place.
    const TServerRec* follow = rec("follow1", "LabFolder");
    const TServerRec* ownRec = rec("own1", "LabFolder");
    const TServerRec* webRec = rec("web1", "LabFolder");
    ASSERT_TRUE(follow && ownRec && webRec);
    // Used its group's credentials: takes the folder's, and its status starts again.
    EXPECT_EQ(follow->CrdID, lab);
    EXPECT_EQ(follow->User, "LAB\\x");
    EXPECT_EQ(follow->Password, "Lab-Secret");
    EXPECT_EQ(follow->Status, 0);
    // Its own credentials and online: both kept.
    EXPECT_EQ(ownRec->CrdID, own);
    EXPECT_EQ(ownRec->User, "CORP\\own");
    EXPECT_EQ(ownRec->Status, 5);
    // Not online: its status starts again.
    EXPECT_EQ(webRec->Status, 0);
    // The rows must agree with the nodes: all three in LabFolder, with web1 also taking lab,
    // because it shared admin with its old folder Web.
    for (const auto& [id, crd] : {std::pair{sFollow, lab}, std::pair{sOwn, own}, std::pair{sWeb, lab}})
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM svlServers WHERE SrvID = %1 AND GrpID = %2 AND CrdID = %3")
                            .arg(id)
                            .arg(fLabF)
                            .arg(crd)),
                  1)
            << id;
    // One scan request for the whole drop. It is limited to some servers and, unlike the one after
    // a list switch, does not skip WMI.
    ASSERT_EQ(scans.size(), 1);
    const auto r = scans.first().first().value<StatusScanRequest>();
    EXPECT_FALSE(r.allServers);
    EXPECT_FALSE(r.skipWmi);
    EXPECT_FALSE(r.showWindow);
    // Two servers named web1 now stand under Lab, one in LabFolder and one directly in the group.
    // That is no conflict, since each parent holds the name once.
    EXPECT_EQ(treeText(model), QStringList({"Corp (CORP\\admin)", "  Web", "Lab (LAB\\x)", "  LabFolder", "    follow1",
                                            "    own1 (CORP\\own)", "    web1", "  web1"}));
}

TEST_F(TreeEditing, AMovedFolderTakesItsNewGroupsCredentialAndItsServersKeepTheirs)
{
    // Moving the folder changes its own row only. web1 stays attached to Web by GrpID and keeps
    // admin, so from now on its credential differs from its folder's lab.
    ASSERT_TRUE(model.MoveNodes({find("Web")}, find("Lab")));
    const TServerRec* folder = rec("Web", "Lab");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->CrdID, lab);
    EXPECT_EQ(folder->User, "LAB\\x");
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM svlSrvGroups WHERE GrpID = %1 AND ParId = %2 AND CrdID = %3")
                        .arg(fWeb)
                        .arg(gLab)
                        .arg(lab)),
              1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM svlServers WHERE SrvID = %1 AND GrpID = %2 AND CrdID = %3")
                        .arg(sWeb)
                        .arg(fWeb)
                        .arg(admin)),
              1);
    EXPECT_EQ(rec("web1", "Web")->User, "CORP\\admin");
    // Refused drops change nothing.
    EXPECT_FALSE(model.MoveNodes({find("Web")}, find("LabFolder")));
    // A server is no target, and in the next line a group cannot be dragged. Both calls return
    // false.
    EXPECT_FALSE(model.MoveNodes({find("own1")}, find("follow1")));
    EXPECT_FALSE(model.MoveNodes({find("Corp")}, find("Lab")));
    // The same after a reload from the database.
    const QStringList before = treeText(model);
    // If a refused drop had changed only the tree or only the database, the reloaded tree would
    // differ.
    model.LoadServerTree();
    EXPECT_EQ(treeText(model), before);
}

TEST_F(TreeEditing, AServerIsNotMovedIntoAGroupThatHoldsItsName)
{
    // "web1" stands in the folder Web and in the group Lab; "WEB1" differs only in case.
    const int sUpper = db.server(list, gCorp, QStringLiteral("WEB1"), admin, true);
    // WEB1 was added directly to the database and has to become a node first.
    model.LoadServerTree();
    struct Case {
        const char* what;
        QList<QPair<QString, QString>> dragged; // name, parent
        QString target;
        // Every entry must be found after the drop, whether the server was moved there or refused
        // and left where it was.
        QStringList stayed;   // "name@parent" after the drop
    };
    const QList<Case> cases = {
        {"the target holds the name", {{"web1", "Web"}}, "Lab", {"web1@Web", "web1@Lab"}},
        {"the target holds it in another case", {{"WEB1", "Corp"}}, "Web", {"WEB1@Corp", "web1@Web"}},
        {"two of one name dropped together: the first goes",
         {{"web1", "Web"}, {"web1", "Lab"}},
         "LabFolder",
         {"web1@LabFolder", "web1@Lab"}},
        {"the others of the drop still go", {{"follow1", "Corp"}, {"web1", "Lab"}}, "Web", {"follow1@Web", "web1@Lab"}},
    };
    for (const Case& c : cases) {
        // The end of the previous round put the rows back in the database only, so the tree has to
        // be read again.
        model.LoadServerTree();
        QModelIndexList nodes;
        for (const auto& [name, parent] : c.dragged)
            nodes << find(name, parent);
        // The return value is not checked, because the last two cases move one server and refuse
        // another in the same drop.
        model.MoveNodes(nodes, find(c.target));
        for (const QString& where : c.stayed) {
            // Splits at the sign: "web1@Lab" gives the name web1 and the parent Lab.
            const QString name = where.section(QLatin1Char('@'), 0, 0), parent = where.section(QLatin1Char('@'), 1);
            EXPECT_TRUE(find(name, parent).isValid()) << c.what << ": " << where.toStdString();
        }
        // No group or folder holds a name twice, in the tree or in the database.
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM (SELECT GrpID FROM svlServers GROUP BY GrpID, "
                                       "LOWER(ServerName) HAVING COUNT(*) > 1)")),
                  0)
            << c.what;
        // The tree after the move must equal the one read from the database, so a refused server
        // may not have been changed in only one of them.
        const QStringList before = treeText(model);
        model.LoadServerTree();
        EXPECT_EQ(treeText(model), before) << c.what;
        // Back to where the fixture put them.
        db.file.exec(QStringLiteral("UPDATE svlServers SET GrpID = ? WHERE SrvID IN (?, ?, ?)"), {gCorp, sFollow, sOwn, sUpper});
        // Only GrpID is restored. A credential taken over during a move stays, which does not
        // matter here because the cases check names and places.
        db.file.exec(QStringLiteral("UPDATE svlServers SET GrpID = ? WHERE SrvID = ?"), {fWeb, sWeb});
        db.file.exec(QStringLiteral("UPDATE svlServers SET GrpID = ? WHERE SrvID = ?"), {gLab, sLab});
    }
}

TEST_F(TreeEditing, RemovingOneOfTwoSameNamedServersOfOneGroupTakesThePickedOne)
{
    // A list stored before moves checked names may hold one name twice in a group.
    const int sSecond = db.server(list, gCorp, QStringLiteral("own1"), own, true);
    // Both servers get full data, so the removal must pick by id in the dependent tables too.
    giveData(sOwn);
    giveData(sSecond);
    model.LoadServerTree();
    // find would return the first "own1", whichever that is, so the node is searched by its server
    // id. The kind is checked as well, because ids of groups and servers come from different
    // tables.
    QModelIndex second;
    for (const QModelIndex& i : model.nodesInTreeOrder())
        if (const TServerRec* r = model.record(i); r && r->Kind == NodeServer && r->Id == sSecond)
            second = i;
    ASSERT_TRUE(second.isValid());
    // Removes the node that was picked; name and group alone could not tell these two apart.
    ASSERT_TRUE(model.RemoveNode(second));
    EXPECT_EQ(rowsOf(sSecond), 0);
    EXPECT_EQ(rowsOf(sOwn), 4);
    ASSERT_TRUE(find("own1", "Corp").isValid());
    EXPECT_EQ(model.record(find("own1", "Corp"))->Id, sOwn);
}

TEST_F(TreeEditing, DragDataCarriesTheNodesAndTheModelDecidesTheDrop)
{
    // QMimeData from mimeData belongs to the caller, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(model.mimeData({find("own1"), find("follow1")}));
    ASSERT_TRUE(data);
    EXPECT_TRUE(model.canDropMimeData(data.get(), Qt::MoveAction, -1, 0, find("Web")));
    // A server accepts no drop, and neither does the empty area at the top level in the next line.
    EXPECT_FALSE(model.canDropMimeData(data.get(), Qt::MoveAction, -1, 0, find("web1", "Lab")));
    EXPECT_FALSE(model.canDropMimeData(data.get(), Qt::MoveAction, -1, 0, QModelIndex())); // not at the top
    // The flags follow the same rules as the drop check: groups are not dragged, folders take
    // drops and servers do not.
    EXPECT_FALSE(model.flags(find("Corp")) & Qt::ItemIsDragEnabled);
    EXPECT_TRUE(model.flags(find("Web")) & Qt::ItemIsDropEnabled);
    EXPECT_FALSE(model.flags(find("own1")) & Qt::ItemIsDropEnabled);
    // The model moves the nodes itself and tells the view that nothing is left to remove.
    EXPECT_FALSE(model.dropMimeData(data.get(), Qt::MoveAction, -1, 0, find("Web")));
    // The servers have moved although dropMimeData returned false, so false is no sign of failure
    // here.
    EXPECT_TRUE(find("own1", "Web").isValid());
    EXPECT_TRUE(find("follow1", "Web").isValid());
    std::unique_ptr<QMimeData> folder(model.mimeData({find("Web")}));
    // The model rejects a folder over another folder while it is still being dragged, not only at
    // the drop.
    EXPECT_FALSE(model.canDropMimeData(folder.get(), Qt::MoveAction, -1, 0, find("LabFolder")));
}

TEST_F(TreeEditing, AccountsFollowAChangedOrRemovedCredential)
{
    // Passwords are stored encoded, so the new one is encoded here and must come back readable in
    // the node.
    db.file.exec(QStringLiteral("UPDATE svlCredentials SET Password = ? WHERE CrdID = ?"),
                 {ShiftEncode(QStringLiteral("New-Secret")), own});
    db.file.exec(QStringLiteral("DELETE FROM svlCredentials WHERE CrdID = ?"), {lab});
    // Updates the accounts of the nodes already loaded; the tree is not read again.
    model.RefreshNodeAccounts();
    EXPECT_EQ(rec("own1")->Password, "New-Secret");
    EXPECT_EQ(rec("Lab")->User, "");
    // The id of the deleted credential is kept although user and password are now empty, as after
    // a load with a missing credential.
    EXPECT_EQ(rec("Lab")->CrdID, lab);
    EXPECT_EQ(rec("web1", "Lab")->Password, "");
    // A credential that did not change gives the same account as before.
    EXPECT_EQ(rec("follow1")->Password, "Adm-Secret");
}

TEST_F(TreeEditing, GroupChoicesListGroupsThenFoldersEachByName)
{
    model.AddGroup(QStringLiteral("Alpha"), 0);
    QStringList names;
    // Marks folders with a slash, so the expected list shows kind and order together.
    for (const GroupChoice& g : model.GroupChoices())
        names << g.Name + (g.Kind == NodeFolder ? QStringLiteral("/") : QString());
    // The folders are sorted among themselves regardless of their group: LabFolder of Lab comes
    // before Web of Corp.
    EXPECT_EQ(names, QStringList({"Alpha", "Corp", "Lab", "LabFolder/", "Web/"}));
}

// Uses a small list of its own with one group, one folder and two servers, since only the kind and
// number of the selected nodes matter.
TEST(ServerTreeMenu, ShowsTheItemsTheSelectionAllows)
{
    InventoryDb db;
    const int lst = db.list(QStringLiteral("L"));
    const int g = db.group(lst, QStringLiteral("G"));
    db.group(lst, QStringLiteral("F"), 0, true, g);
    db.server(lst, g, QStringLiteral("s1"));
    db.server(lst, g, QStringLiteral("s2"));
    options().CurrentServerListID = lst;
    ServerTreeModel model(db.connectionName());
    model.SwitchServerList(lst);
    const QModelIndex group = model.index(0, 0);
    // Row 0 is the folder because folders sort before servers; s1 and s2 follow in rows 1 and 2.
    const QModelIndex folder = model.index(0, 0, group);
    const QModelIndex s1 = model.index(1, 0, group);
    const QModelIndex s2 = model.index(2, 0, group);
    // Writes the menu as one line: an item without an action is a separator and becomes "|", and a
    // caption, where set, follows the action after a colon.
    auto text = [](const QModelIndexList& selection) {
        QStringList items;
        for (const TreeMenuItem& i : ServerTreeMenuItems(selection))
            items << (i.action.isEmpty() ? QStringLiteral("|") : i.action + (i.caption.isEmpty() ? QString() : ":" + i.caption));
        return items.join(u' ');
    };
    // Beginning and end are the same for every selection; the cases differ only in the middle.
    const QString head = QStringLiteral("aUpdateEvents | aAddSingleServer aAddFromADSI | aAddServerGroup ");
    const QString tail = QStringLiteral("aCredentialsManager aServerList_ChangeTo");
    // Without a selection there is nothing to rename or remove. The two separators in a row
    // enclose the place where the tools for a single server would stand.
    EXPECT_EQ(text({}), head + "aChangeCredentials | aRemoveChecked aRemoveUnchecked | aRefresh aComputersClearList | | " + tail);
    // Only a group offers to add a folder, which matches the rule that folders go only into
    // groups. The caption of the removal names the selected kind.
    EXPECT_EQ(text({group}), head + "aAddServerFolder aRenameGroup aChangeCredentials | aRemoveSelected:Remove Selected Server "
                                    "Group aRemoveChecked aRemoveUnchecked | aRefresh aComputersClearList | | " + tail);
    EXPECT_EQ(text({folder}), head + "aRenameGroup aChangeCredentials | aRemoveSelected:Remove Selected Server Folder "
                                     "aRemoveChecked aRemoveUnchecked | aRefresh aComputersClearList | | " + tail);
    // A single server brings the three connection tools but no rename, since servers are not
    // renamed.
    EXPECT_EQ(text({s1}), head + "aChangeCredentials | aRemoveSelected:Remove Selected Server aRemoveChecked "
                                 "aRemoveUnchecked | aRefresh aComputersClearList | aRunRemoteDesktop aRunEventViewer "
                                 "aAnalyzeConnection | " + tail);
    // Several selected nodes get the same menu as none, so the removal of selected nodes and the
    // server tools are offered only for a single one.
    EXPECT_EQ(text({s1, s2}), text({}));
}

TEST(AddGroupDialogPlacement, CentresAcrossAndSitsAboveTheMiddleRoundingHalvesToEven)
{
    // The expected positions fit half the free space across, and half the free height less 120
    // down: (1600 - 400) / 2 = 600 and (1000 - 200) / 2 - 120 = 280.
    struct Case {
        QSize screen, dialog;
        QPoint at;
    } cases[] = {
        {{1600, 1000}, {400, 200}, {600, 280}},
        {{1601, 1001}, {400, 200}, {600, 280}}, // 600.5 and 280.5 go to the even neighbours
        {{1603, 1003}, {400, 200}, {602, 282}}, // 601.5 and 281.5 likewise
        {{1024, 768}, {1030, 900}, {-3, -186}},
    };
    // The last case has a dialog larger than the screen: (1024 - 1030) / 2 = -3 and (768 - 900) /
    // 2 - 120 = -186. Negative positions are returned as they are and not moved to 0.
    for (const Case& c : cases)
        EXPECT_EQ(AddGroupDialogPosition(c.screen, c.dialog), c.at) << c.screen.width();
}
