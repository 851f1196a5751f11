// The credential rules: the drop-down of the inventory dialogs, the accounts nodes receive, and
// "Change Credentials" on groups and servers.

#include "InventoryFixture.h"

#include <QSignalSpy>

using namespace svl;
using namespace svl::test;

// The current user is entry 0, so a stored row at position i sits at index i + 1: with default 9,
// the second row, the marked and preselected index is 2.
TEST(CredentialDropDown, OffersCurrentUserThenStoredCredentialsWithTheDefaultMarked)
{
    const QList<CredentialRow> none;
    const QList<CredentialRow> two = {{5, "CORP\\a", "pa", "CORP", ""}, {9, "CORP\\b", "pb", "CORP", ""}};
    struct Case {
        const char* what;
        QList<CredentialRow> creds;
        // Default 0 stands for the current user. Case two passes 7, which matches no row, so no
        // entry gets the "(default)" mark and the preselection falls back to index 0.
        int defCrdId;
        QStringList texts;
        int preselected;
    } cases[] = {
        {"no credentials, current user default", none, 0, {"Current Logged on User (default)"}, 0},
        {"default names a removed credential", none, 7, {"Current Logged on User"}, 0},
        {"stored default", two, 9, {"Current Logged on User", "CORP\\a", "CORP\\b (default)"}, 2},
        {"current user default with stored ones", two, 0, {"Current Logged on User (default)", "CORP\\a", "CORP\\b"}, 0},
    };
    for (const Case& c : cases) {
        const CredentialChoices choices = CredentialDropDown(c.creds, c.defCrdId);
        QStringList texts;
        for (const CredentialChoice& e : choices.Entries)
            texts.append(e.Text);
        EXPECT_EQ(texts, c.texts) << c.what;
        EXPECT_EQ(choices.DefaultIndex, c.preselected) << c.what;
    }
    // Lookup by credential id uses the same index shift: id 9 is the second stored row and
    // therefore entry 2.
    const CredentialChoices choices = CredentialDropDown(two, 0);
    EXPECT_EQ(IndexOfCrdID(choices, 9), 2);
    EXPECT_EQ(IndexOfCrdID(choices, 77), 0); // unknown: the first entry
}

TEST(CredentialRules, InheritanceOfNewAndMovedNodes)
{
    // A folder has no choice of its own here: new or moved, it takes the id handed in. A server
    // needs the extra flag, since it may hold a credential that differs from its group's.
    EXPECT_EQ(CrdIDForNewFolder(4), 4);
    EXPECT_EQ(CrdIDForMovedFolder(8), 8);
    EXPECT_EQ(CrdIDForMovedServer(3, true, 8), 8);  // followed its group
    EXPECT_EQ(CrdIDForMovedServer(3, false, 8), 3); // has its own
}

namespace {

// Group G (credential 1) with folder F (1); s1 in F (1), s2 in F (2), s3 in G (1), s4 in G with
// the current user while G has credential 1.
class ChangeCredentialsTest : public ::testing::Test {
protected:
    // The order follows the ids: credentials need the list, groups need c1, F needs G as its
    // parent, and servers need their group. The model switches to the list only once all rows
    // exist.
    void SetUp() override
    {
        lst = db.list(QStringLiteral("L"));
        c1 = db.credential(lst, QStringLiteral("CORP\\one"), QStringLiteral("p1"));
        c2 = db.credential(lst, QStringLiteral("CORP\\two"), QStringLiteral("p2"));
        c3 = db.credential(lst, QStringLiteral("CORP\\three"), QStringLiteral("p3"));
        g = db.group(lst, QStringLiteral("G"), c1);
        f = db.group(lst, QStringLiteral("F"), c1, true, g);
        s1 = db.server(lst, f, QStringLiteral("s1"), c1);
        s2 = db.server(lst, f, QStringLiteral("s2"), c2);
        s3 = db.server(lst, g, QStringLiteral("s3"), c1);
        // Credential 0 differs from G's c1, so s4 counts as having its own choice although it has
        // no stored credential.
        s4 = db.server(lst, g, QStringLiteral("s4"), 0);
        options().CurrentServerListID = lst;
        model.SwitchServerList(lst);
        // Status 5 is a marker that differs from the 0 left by a credential change, so the tests
        // can tell reset nodes from untouched ones. The record is copied, edited and handed back
        // through ApplyStatusResult.
        for (const QModelIndex& i : model.nodesInTreeOrder()) {
            TServerRec r = *model.record(i);
            r.Status = 5;
            model.ApplyStatusResult(r, false);
        }
    }
    // Returns the first node whose display text matches, or an invalid index if there is none. The
    // fixture's names are unique, and the tests look a node up again rather than hold an index
    // across a change.
    QModelIndex find(const QString& name) const
    {
        for (const QModelIndex& i : model.nodesInTreeOrder())
            if (i.data().toString() == name)
                return i;
        return {};
    }
    // Reads the row from the database and not from the model, so a test can check what was stored
    // apart from what the tree holds in memory.
    int storedServerCrd(int srvId) const
    {
        return db.value(QStringLiteral("SELECT CrdID FROM svlServers WHERE SrvID = %1").arg(srvId)).toInt();
    }

    // Must stay declared before model, whose initializer asks db for its connection name.
    // Destruction runs in reverse, so the model goes first.
    InventoryDb db;
    ServerTreeModel model{db.connectionName()};
    int lst = 0, c1 = 0, c2 = 0, c3 = 0, g = 0, f = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
};

} // namespace

TEST_F(ChangeCredentialsTest, AGroupChangeReachesItsFolderAndTheServersThatFollowedIt)
{
    // The spy is created after SetUp, so only signals sent by the change itself are counted.
    QSignalSpy scans(&model, &ServerTreeModel::statusScanRequested);
    EXPECT_EQ(model.ChangeCredentialsCaption({find("G")}), "Change Server Group Credentials");
    // Servers are matched against the group's old credential. s1 and s3 held c1 and move to c3, s1
    // through folder F; s2 (c2) and s4 (0) differed and keep theirs.
    ASSERT_TRUE(model.ChangeCredentials(find("G"), c3, false));
    EXPECT_EQ(db.value(QStringLiteral("SELECT CrdID FROM svlSrvGroups WHERE GrpID = %1").arg(g)).toInt(), c3);
    EXPECT_EQ(db.value(QStringLiteral("SELECT CrdID FROM svlSrvGroups WHERE GrpID = %1").arg(f)).toInt(), c3);
    EXPECT_EQ(storedServerCrd(s1), c3);
    EXPECT_EQ(storedServerCrd(s3), c3);
    EXPECT_EQ(storedServerCrd(s2), c2);
    EXPECT_EQ(storedServerCrd(s4), 0);
    for (const char* name : {"s1", "s3"}) {
        // The record in memory must follow the stored row: user name and readable password of c3,
        // and the status back from 5 to 0.
        const TServerRec* r = model.record(find(name));
        EXPECT_EQ(r->User, "CORP\\three") << name;
        EXPECT_EQ(r->Password, "p3") << name;
        EXPECT_EQ(r->Status, 0) << name;
    }
    EXPECT_EQ(model.record(find("s2"))->Status, 5);
    EXPECT_EQ(model.record(find("s4"))->Status, 5);
    EXPECT_EQ(find("G").data(ServerTreeModel::SecondTextRole).toString(), "(CORP\\three)");
    // Two servers changed but one scan is requested. The assertion also stops the test before
    // first() could run on an empty list.
    ASSERT_EQ(scans.size(), 1);
    const auto r = scans.first().first().value<StatusScanRequest>();
    EXPECT_FALSE(r.allServers || r.includeChecked || r.skipWmi || r.showWindow);
}

TEST_F(ChangeCredentialsTest, AServerChangeAndTheSameCredentialAgain)
{
    QSignalSpy scans(&model, &ServerTreeModel::statusScanRequested);
    EXPECT_EQ(find("s2").data(ServerTreeModel::SecondTextRole).toString(), "(CORP\\two)");
    EXPECT_EQ(model.ChangeCredentialsCaption({find("s2")}), "Change Server Credentials");
    // An empty caption is the answer for folder F and for a selection of two servers.
    EXPECT_TRUE(model.ChangeCredentialsCaption({find("F")}).isEmpty());
    EXPECT_TRUE(model.ChangeCredentialsCaption({find("s1"), find("s2")}).isEmpty());

    // Same credential: nothing changes, no scan.
    EXPECT_FALSE(model.ChangeCredentials(find("s2"), c2, false));
    EXPECT_EQ(scans.size(), 0);
    EXPECT_EQ(model.record(find("s2"))->Status, 5);

    // "Use parent domain credentials": the folder's credential, and the text goes at once.
    ASSERT_TRUE(model.ChangeCredentials(find("s2"), c1, true));
    EXPECT_EQ(storedServerCrd(s2), c1);
    EXPECT_TRUE(find("s2").data(ServerTreeModel::SecondTextRole).toString().isEmpty());
    EXPECT_EQ(model.record(find("s2"))->Status, 0);
    EXPECT_EQ(scans.size(), 1);

    // The group's entry chosen by hand: the text stays until the next load.
    ASSERT_TRUE(model.ChangeCredentials(find("s4"), c1, false));
    EXPECT_EQ(find("s4").data(ServerTreeModel::SecondTextRole).toString(), "(CORP\\one)");
    // The reload compares afresh: s4 now has c1, the same as G, so it no longer shows a text of
    // its own.
    model.LoadServerTree();
    EXPECT_TRUE(find("s4").data(ServerTreeModel::SecondTextRole).toString().isEmpty());
}

TEST_F(ChangeCredentialsTest, CurrentUserAndTheStoredPasswordForm)
{
    // Passwords are stored shifted, never as entered.
    EXPECT_NE(db.value(QStringLiteral("SELECT Password FROM svlCredentials WHERE CrdID = %1").arg(c1)).toString(), "p1");
    // Choosing 0 must also clear the user and password that s3 had from c1, or the record would go
    // on carrying the old account.
    ASSERT_TRUE(model.ChangeCredentials(find("s3"), 0, false));
    const TServerRec* r = model.record(find("s3"));
    EXPECT_TRUE(r->User.isEmpty());
    EXPECT_TRUE(r->Password.isEmpty());
    EXPECT_TRUE(find("s3").data(ServerTreeModel::SecondTextRole).toString().isEmpty()); // CrdID 0 shows none
    const CredentialChoices choices = model.credentialChoices();
    // Three stored credentials plus the current user make four. The fixture sets no list default,
    // so entry 0 carries the mark.
    ASSERT_EQ(choices.Entries.size(), 4);
    EXPECT_EQ(choices.Entries[0].Text, "Current Logged on User (default)");
}
