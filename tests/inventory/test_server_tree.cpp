// The server tree model on a database built with the real schema: loading, order, texts, check
// boxes, the server index, list switching, adding servers and groups.

#include "InventoryFixture.h"
#include "SmallNetwork.h"

#include "OSVersionInfo.h"

#include <QFont>
#include <QSignalSpy>

using namespace svl;
using namespace svl::test;

namespace {

// Fixture with two lists in a fresh database per test. "Corp list" covers the cases the tree must
// tell apart: a group with a nested folder, a folder whose parent is missing, servers with and
// without their group's credential, checked and unchecked ones. SetUp fills only the database, so
// a test sees an empty model until it calls LoadServerTree or SwitchServerList itself.
class ServerTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        corp = db.list(QStringLiteral("Corp list"));
        lab = db.list(QStringLiteral("Lab"));
        // Two credentials in one list let a server either share its group's account or differ from
        // it.
        admin = db.credential(corp, QStringLiteral("CORP\\admin"), QStringLiteral("Adm-Secret"));
        other = db.credential(corp, QStringLiteral("CORP\\other"), QStringLiteral("Oth-Secret"));
        gCorp = db.group(corp, QStringLiteral("Corp"), admin);
        fWeb = db.group(corp, QStringLiteral("Web"), admin, true, gCorp);
        // Parent id 999 belongs to no group, and credential 0 means none. The folder and its
        // server must still load, at the top level and with an empty account.
        fOrphan = db.group(corp, QStringLiteral("Orphan"), 0, true, 999);
        // Stored before A-srv, so row order and name order differ and a load that forgot to sort
        // would show.
        sB = db.server(corp, gCorp, QStringLiteral("b-srv"), admin, true, QStringLiteral("b-srv.corp.lan"));
        // The one unchecked server of the list, and the one whose credential is not its group's.
        // It makes Corp's box partial and is left out of the server index.
        sA = db.server(corp, gCorp, QStringLiteral("A-srv"), other, false);
        sWeb = db.server(corp, fWeb, QStringLiteral("web1"), admin, true);
        sOrphan = db.server(corp, fOrphan, QStringLiteral("lost1"), 0, true);
        gLab = db.group(lab, QStringLiteral("LabGroup"));
        db.server(lab, gLab, QStringLiteral("lab1"), 0, true);
        // Only the option is set here; nothing is loaded yet.
        options().CurrentServerListID = corp;
    }
    // Finds the first node in tree order whose display text equals the name exactly, case
    // included, or returns an invalid index. The account that treeText adds in brackets is not
    // part of that text, so "Corp" finds "Corp (CORP\\admin)".
    QModelIndex find(const QString& name) const
    {
        for (const QModelIndex& i : model.nodesInTreeOrder())
            if (i.data().toString() == name)
                return i;
        return {};
    }

    InventoryDb db;
    // Built from the connection name of db, so db has to be declared first; it is also destroyed
    // last.
    ServerTreeModel model{db.connectionName()};
    int corp = 0, lab = 0, admin = 0, other = 0, gCorp = 0, fWeb = 0, fOrphan = 0, gLab = 0;
    int sA = 0, sB = 0, sWeb = 0, sOrphan = 0;
};

} // namespace

TEST_F(ServerTreeTest, LoadsTheCurrentListSortedWithCredentialTexts)
{
    // Collects the messages from here on, so it must exist before the load whose two lines are
    // compared at the end.
    LogSince log;
    model.RefreshServerLists();
    model.LoadServerTree();
    // Groups before folders at the top, folders before servers inside a group, names in order;
    // a folder whose group is missing stands at the top.
    EXPECT_EQ(treeText(model), QStringList({"Corp (CORP\\admin)", "  Web", "    web1", "  A-srv (CORP\\other)",
                                            "  b-srv", "Orphan", "  lost1"}));
    const TServerRec* b = model.record(find("b-srv"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Password, "Adm-Secret");
    EXPECT_EQ(b->User, "CORP\\admin");
    // What remains of b-srv.corp.lan after the host name.
    EXPECT_EQ(b->Domain, "corp.lan");
    // True because b-srv and its group Corp both carry the admin credential; A-srv has another one
    // and gets 0.
    EXPECT_TRUE(b->UsesGroupCredentials);
    EXPECT_EQ(model.record(find("A-srv"))->UsesGroupCredentials, 0);
    EXPECT_EQ(model.record(find("Web"))->Kind, NodeFolder);
    // Nodes that come from the database start with status 0 and are not counted as new, whatever
    // their kind.
    for (const QModelIndex& i : model.nodesInTreeOrder()) {
        EXPECT_EQ(model.record(i)->Status, 0);
        EXPECT_EQ(model.record(i)->NewlyAdded, 0);
    }
    // Groups are bold; a group's box shows its servers' combined state.
    EXPECT_TRUE(find("Corp").data(Qt::FontRole).value<QFont>().bold());
    // Servers in nested folders count too: web1 and b-srv are checked and A-srv is not, which
    // makes Corp partial. Web holds only web1 and is fully checked.
    EXPECT_EQ(find("Corp").data(Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
    EXPECT_EQ(find("Web").data(Qt::CheckStateRole).toInt(), Qt::Checked);
    // The index: checked servers in tree order, with their accounts.
    EXPECT_EQ(model.ServerIndexNames(), QStringList({"web1", "b-srv", "lost1"}));
    // The records stand in the same order as the names above: web1, b-srv, lost1. The last has
    // credential 0 and so an empty user.
    const QList<TServerRec> recs = model.ServerIndexRecords();
    ASSERT_EQ(recs.size(), 3);
    EXPECT_EQ(recs[0].Id, sWeb);
    EXPECT_EQ(recs[0].Password, "Adm-Secret");
    EXPECT_TRUE(recs[2].User.isEmpty());
    EXPECT_EQ(log.messages(), QStringList({"Loading servers to list ...", "Loading servers completed."}));
}

TEST_F(ServerTreeTest, MissingCredentialGivesEmptyAccountAndKeepsCrdID)
{
    // The server row still points at the deleted credential. Loading must keep that id and leave
    // user and password empty, not drop the server or reset the reference.
    db.file.exec(QStringLiteral("DELETE FROM svlCredentials WHERE CrdID = ?"), {other});
    model.RefreshServerLists();
    model.LoadServerTree();
    const TServerRec* a = model.record(find("A-srv"));
    EXPECT_EQ(a->CrdID, other);
    EXPECT_TRUE(a->User.isEmpty());
    EXPECT_TRUE(a->Password.isEmpty());
}

TEST_F(ServerTreeTest, SwitchingListsReloadsAndAsksForAScanWithoutWmi)
{
    // The first switch happens before the spies exist, so they count only what the second one
    // emits.
    ASSERT_TRUE(model.SwitchServerList(corp));
    QSignalSpy scans(&model, &ServerTreeModel::statusScanRequested);
    QSignalSpy books(&model, &ServerTreeModel::eventBooksRefreshRequested);
    QSignalSpy caption(&model, &ServerTreeModel::navigationCaptionChanged);
    ASSERT_TRUE(model.SwitchServerList(lab));
    EXPECT_EQ(options().CurrentServerListID, lab);
    EXPECT_EQ(treeText(model), QStringList({"LabGroup", "  lab1"}));
    EXPECT_EQ(model.navigationCaption(), "Server List: Lab");
    EXPECT_EQ(books.size(), 1);
    EXPECT_EQ(caption.size(), 1);
    ASSERT_EQ(scans.size(), 1);
    // The first emission's first argument, unpacked from the QVariant in which QSignalSpy keeps
    // it.
    const auto r = scans.first().first().value<StatusScanRequest>();
    // A list switch asks for a scan of the whole list that skips WMI and shows no window.
    EXPECT_TRUE(r.allServers);
    EXPECT_TRUE(r.skipWmi);
    EXPECT_FALSE(r.showWindow);
    EXPECT_EQ(model.ServerIndexNames(), QStringList({"lab1"}));
}

TEST_F(ServerTreeTest, SwitchingToAMissingListWarnsAndChangesNothing)
{
    ASSERT_TRUE(model.SwitchServerList(corp));
    // Taken before the failing switch, to show that the refused call leaves the loaded tree as it
    // was.
    const QStringList before = treeText(model);
    QSignalSpy dialog(&model, &ServerTreeModel::switchListDialogRequested);
    QSignalSpy scans(&model, &ServerTreeModel::statusScanRequested);
    LogSince log;
    // No list has id 77. The call logs one line and asks for the selection dialog through a
    // signal, while option, tree and caption stay with the old list and no scan is requested.
    EXPECT_FALSE(model.SwitchServerList(77));
    EXPECT_EQ(log.messages(),
              QStringList({"Can't switch to server list id: 77. User is prompted to chose a different server List"}));
    EXPECT_EQ(dialog.size(), 1);
    EXPECT_EQ(scans.size(), 0);
    EXPECT_EQ(options().CurrentServerListID, corp);
    EXPECT_EQ(treeText(model), before);
    EXPECT_EQ(model.navigationCaption(), "Server List: Corp list");
}

TEST_F(ServerTreeTest, AnEmptyListGivesAnEmptyTreeAndIndex)
{
    const int empty = db.list(QStringLiteral("Empty"));
    // Switching to a list without groups or servers is a success, not an error; the model just has
    // no rows.
    ASSERT_TRUE(model.SwitchServerList(empty));
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(model.ServerIndexRecords().isEmpty());
}

TEST_F(ServerTreeTest, ClearingTheListRemovesOnlyItsOwnServersAndReportsAFailure)
{
    ASSERT_TRUE(model.SwitchServerList(corp));
    // A database that refuses the delete: the reason comes back, the tree and the rows stay.
    db.file.exec("CREATE TRIGGER refuse BEFORE DELETE ON svlSrvGroups BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    QString error;
    // The trigger blocks only the deletion of groups, yet the servers must survive as well:
    // clearing is all or nothing. A clear that removed servers first and kept that result would
    // leave fewer than four rows.
    EXPECT_FALSE(model.ClearCurrentList(&error));
    EXPECT_TRUE(error.contains("disk full")) << error.toStdString();
    EXPECT_EQ(model.ServerIndexNames(), QStringList({"web1", "b-srv", "lost1"}));
    EXPECT_EQ(db.value(QString("SELECT COUNT(*) FROM svlServers WHERE LstID = %1").arg(corp)).toInt(), 4);

    // With the trigger gone the same call succeeds, so the failed attempt left nothing behind that
    // blocks a second one.
    db.file.exec("DROP TRIGGER refuse");
    EXPECT_TRUE(model.ClearCurrentList(&error));
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(model.ServerIndexNames().isEmpty());
    EXPECT_EQ(db.value(QString("SELECT COUNT(*) FROM svlServers WHERE LstID = %1").arg(corp)).toInt(), 0);
    // The server of the other list, lab1, is still stored.
    EXPECT_EQ(db.value(QString("SELECT COUNT(*) FROM svlServers WHERE LstID = %1").arg(lab)).toInt(), 1);
}

TEST_F(ServerTreeTest, SameNameInTwoGroupsStandsTwiceInTheIndex)
{
    const int g2 = db.group(corp, QStringLiteral("Second"));
    // Same name as the server in Corp but in another group, which is allowed. The index must list
    // both and not merge them by name.
    db.server(corp, g2, QStringLiteral("b-srv"), 0, true);
    model.SwitchServerList(corp);
    // Groups in name order, then the orphan folder at the top level.
    EXPECT_EQ(model.ServerIndexNames(), QStringList({"web1", "b-srv", "b-srv", "lost1"}));
}

TEST_F(ServerTreeTest, UncheckingAGroupStoresEveryServerAndTheClickReloadsOnce)
{
    model.SwitchServerList(corp);
    // Created after the switch, so only reloads caused by the clicks below are counted.
    QSignalSpy reload(&model, &ServerTreeModel::eventViewReloadRequested);
    // Unchecking a group reaches down through its folders and writes to the database at once, so
    // the query covers Corp and Web together.
    ASSERT_TRUE(model.setData(find("Corp"), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(db.value(QStringLiteral("SELECT COUNT(*) FROM svlServers WHERE GrpID IN (%1, %2) AND Selected <> 0")
                           .arg(gCorp)
                           .arg(fWeb))
                  .toInt(),
              0);
    EXPECT_EQ(find("Web").data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // The check boxes change first; the click then brings the index up to date and asks for the
    // reload. Only lost1 remains because its folder stands outside Corp.
    EXPECT_TRUE(model.TreeClicked());
    EXPECT_EQ(model.ServerIndexNames(), QStringList({"lost1"}));
    EXPECT_FALSE(model.TreeClicked()); // nothing changed: no reload
    EXPECT_EQ(reload.size(), 1);

    // Checking a server writes its row at once.
    ASSERT_TRUE(model.setData(find("A-srv"), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(db.value(QStringLiteral("SELECT Selected FROM svlServers WHERE SrvID = %1").arg(sA)).toInt(), 1);
    // One checked server out of Corp's three makes the group partial again.
    EXPECT_EQ(find("Corp").data(Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
}

TEST_F(ServerTreeTest, AddServerToListRefusesDuplicatesIgnoringCase)
{
    SmallNetwork net;
    model.SwitchServerList(corp);
    const int g2 = db.group(corp, QStringLiteral("Second"));
    // Group "Second" was written straight to the database, so the tree has to be loaded again
    // before servers can be added under it.
    model.LoadServerTree();
    struct Case {
        const char* name;
        int group;
        bool added;
    } cases[] = {
        {"srv1", gCorp, true},
        {"SRV1", gCorp, false},      // same group, other case
        {"srv1", g2, true},          // another group
        {"B-SRV", gCorp, false},     // a loaded server
        {"Äpfel-srv", gCorp, true},
        {"äPFEL-SRV", gCorp, false}, // case folding beyond ASCII
        {"x1", 4242, false},         // no such group
    };
    // The cases run in order and build on each other: "SRV1" is refused only because "srv1" was
    // added to the same group just before. An id above 0 means the server was added.
    for (const Case& c : cases) {
        const int id = model.AddServerToList(QString::fromUtf8(c.name), QString(), c.group, 0, true, 0);
        EXPECT_EQ(id > 0, c.added) << c.name;
    }
    // One row in Corp and one in Second; the refused "SRV1" left none.
    EXPECT_EQ(db.value(QStringLiteral("SELECT COUNT(*) FROM svlServers WHERE lower(ServerName) = 'srv1'")).toInt(), 2);
    // A UNC style name loses its leading backslashes, and each part gets a capital first letter
    // with the rest in lower case: \\SRV-01.corp.lan is stored as Srv-01.Corp.Lan. The last
    // argument becomes the node's status.
    const int unc = model.AddServerToList(QStringLiteral("\\\\SRV-01.corp.lan"), QString(), gCorp, 0, true, 1);
    EXPECT_EQ(db.value(QStringLiteral("SELECT ServerName FROM svlServers WHERE SrvID = %1").arg(unc)).toString(),
              "Srv-01.Corp.Lan");
    // With no operating system details found, the column stays NULL and is not filled with an
    // empty text.
    EXPECT_TRUE(db.value(QStringLiteral("SELECT OSEditionStr FROM svlServers WHERE SrvID = %1").arg(unc)).isNull());
    const TServerRec* added = model.record(find("Srv-01.Corp.Lan"));
    ASSERT_TRUE(added);
    // Set for servers added at run time, unlike the nodes a load creates, which have 0.
    EXPECT_EQ(added->NewlyAdded, 1);
    EXPECT_EQ(added->Status, 1);
    EXPECT_TRUE(added->UsesGroupCredentials == 0); // CrdID 0 against the group's admin
}

TEST_F(ServerTreeTest, AddedOnlineServerGetsEveryOsFieldInRowAndNode)
{
    SmallNetwork net;
    model.SwitchServerList(corp);
    const int id = model.AddServerToList(QStringLiteral("online1"), QStringLiteral("online1.corp.lan"), fWeb, 0,
                                         true, 5);
    ASSERT_GT(id, 0);
    // The name was given as "online1"; the node shows it with a capital first letter.
    const QModelIndex i = find("Online1");
    ASSERT_TRUE(i.isValid());
    EXPECT_EQ(i.parent().data().toString(), "Web"); // the row's folder, found by its id
    const TServerRec* r = model.record(i);
    // Version 6.1 with build 7601 is Windows Server 2008 R2 with Service Pack 1, which agrees with
    // the type expected below.
    EXPECT_EQ(r->OSVerMajor, 6);
    EXPECT_EQ(r->OSVerMinor, 1);
    EXPECT_EQ(r->OSVerBuild, 7601);
    EXPECT_EQ(r->OSType, OSServer2008R2);
    // The trailing space belongs to the expected text; the edition is kept unchanged, in the node
    // and in the row.
    EXPECT_EQ(r->OSEditionStr, "Microsoft Windows Server 2008 R2 Standard ");
    EXPECT_EQ(r->Domain, "corp.lan");
    EXPECT_EQ(r->Status, 5);
    // The server was added with credential 0 while its folder Web has admin.
    EXPECT_FALSE(r->UsesGroupCredentials);
    // The fields are checked in the database as well, because a node filled without its row would
    // lose them at the next load.
    EXPECT_EQ(db.value(QStringLiteral("SELECT OSVerBuild FROM svlServers WHERE SrvID = %1").arg(id)).toInt(), 7601);
    EXPECT_EQ(db.value(QStringLiteral("SELECT OSEditionStr FROM svlServers WHERE SrvID = %1").arg(id)).toString(),
              r->OSEditionStr);
    // The index is the caller's to rebuild.
    EXPECT_FALSE(model.ServerIndexNames().contains("Online1"));
    model.RebuildServerIndex();
    EXPECT_TRUE(model.ServerIndexNames().contains("Online1"));

    // With credentials WMI refuses, the network query answers: no build, the type's text.
    const int viaNet = model.AddServerToList(QStringLiteral("online1"), QString(), gCorp, admin, true, 4);
    ASSERT_GT(viaNet, 0);
    EXPECT_EQ(db.value(QStringLiteral("SELECT OSVerBuild FROM svlServers WHERE SrvID = %1").arg(viaNet)).toInt(), 0);
    EXPECT_EQ(db.value(QStringLiteral("SELECT OSEditionStr FROM svlServers WHERE SrvID = %1").arg(viaNet)).toString(),
              OSTypeText(OSServer2008R2));
    EXPECT_EQ(db.value(QStringLiteral("SELECT OSType FROM svlServers WHERE SrvID = %1").arg(viaNet)).toInt(),
              OSServer2008R2);
}

TEST_F(ServerTreeTest, FindOrAddGroupNodeFindsIgnoringCaseOrCreatesAGroup)
{
    model.SwitchServerList(corp);
    // An existing folder is an acceptable answer too, and the search ignores case, so no second
    // "Web" is created.
    EXPECT_EQ(model.FindOrAddGroupNode(QStringLiteral("WEB"), 0).data().toString(), "Web");
    // A name with dots is taken as the domain's FQDN as well; "Plain" below gets none.
    const QModelIndex dotted = model.FindOrAddGroupNode(QStringLiteral("emea.corp.lan"), other);
    ASSERT_TRUE(dotted.isValid());
    const TServerRec* g = model.record(dotted);
    EXPECT_EQ(g->Kind, NodeGroup);
    EXPECT_EQ(g->FQDN, "emea.corp.lan");
    EXPECT_EQ(g->User, "CORP\\other");
    EXPECT_EQ(db.value(QStringLiteral("SELECT GroupName FROM svlSrvGroups WHERE GrpID = %1").arg(g->Id)).toString(),
              "emea.corp.lan");
    const QModelIndex plain = model.FindOrAddGroupNode(QStringLiteral("Plain"), 0);
    EXPECT_TRUE(model.record(plain)->FQDN.isEmpty());
    // dotted is a plain QModelIndex that does not follow inserted rows. The comparison holds
    // because "Plain" sorts after "emea.corp.lan" and leaves it in row 1.
    EXPECT_EQ(model.FindGroupNodeById(g->Id), dotted);
    // Sorted among the groups: Corp, emea.corp.lan, Plain, then the orphan folder.
    EXPECT_EQ(model.index(1, 0).data().toString(), "emea.corp.lan");
    EXPECT_EQ(model.index(3, 0).data().toString(), "Orphan");
}

TEST_F(ServerTreeTest, LookupsByNameIgnoreCase)
{
    model.SwitchServerList(corp);
    EXPECT_EQ(model.GetServerFQDN(QStringLiteral("B-SRV")), "b-srv.corp.lan");
    // An unknown name gives an empty text.
    EXPECT_TRUE(model.GetServerFQDN(QStringLiteral("nobody")).isEmpty());
    // The status is still 0 after the load, which does not count as reachable.
    EXPECT_FALSE(model.IsServerReachable(QStringLiteral("b-srv")));
    // Works on a copy of the record and hands it back through ApplyStatusResult, the way a scan
    // result reaches the node. Status 4 then counts as reachable.
    TServerRec r = *model.record(find("b-srv"));
    r.Status = 4;
    model.ApplyStatusResult(r, false);
    EXPECT_TRUE(model.IsServerReachable(QStringLiteral("B-Srv")));
    EXPECT_EQ(model.CountNewReachableServers(), 0); // loaded nodes are not new
}
