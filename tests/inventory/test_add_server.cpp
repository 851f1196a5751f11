// Adding servers by name on a small simulated network: local aliases, the FQDN a group gives, the
// access test and the question each status asks, the starting group, and the offer to collect
// the events of the servers just added.

#include "InventoryFixture.h"
#include "SmallNetwork.h"

#include "AddServer.h"
#include "TestSupport.h"

#include <QSignalSpy>

using namespace svl;
using namespace svl::test;

// Checks name resolution, FQDN building and the status table as plain functions, then drives
// SingleServerAdder against a simulated network, a database and a tree model. The AddingServers
// fixture seeds a list, a credential and a group before the model loads them. Its add() runs one
// access test to the end and returns the new server's id, 0 when none was added, and whether the
// typed name may be cleared. Questions go to ScriptedDialogs, so an answer has to be queued before
// the call that asks. Added servers stay in the model, where the offer to collect events counts
// the new ones.
TEST(AddServerNames, LocalAliasesBecomeTheComputersOwnName)
{
    SmallNetwork net;
    struct Case {
        const char* typed;
        const char* resolved;
    } cases[] = {
        {"localhost", "ADMIN-WS01"}, {"LOCALHOST", "ADMIN-WS01"}, {"LocalHost", "ADMIN-WS01"},
        {".", "ADMIN-WS01"},         {"127.0.0.1", "ADMIN-WS01"}, {" localhost", " localhost"},
        {"127.0.0.2", "127.0.0.2"},  {"web01", "web01"},          {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveLocalName(QString::fromLatin1(c.typed)), QString::fromLatin1(c.resolved)) << c.typed;
}

TEST(AddServerNames, AGroupsDottedNameGivesTheFqdnOnce)
{
    // A group name without a dot, such as WORKGROUP, gives no FQDN. Otherwise the name is
    // lower-cased and the domain appended unless the name already ends with it: Web01 becomes
    // web01.corp.lan, while web01.corp.lan.x has the domain in the middle and still gets it
    // appended.
    struct Case {
        const char* name;
        const char* groupFqdn;
        const char* fqdn;
    } cases[] = {
        {"Web01", "corp.lan", "web01.corp.lan"},
        {"WEB01", "Corp.LAN", "web01.corp.lan"},
        {"Web01", "WORKGROUP", ""},
        {"Web01", "", ""},
        {"web01.corp.lan", "corp.lan", "web01.corp.lan"},    // already there: not twice
        {"WEB01.CORP.LAN", "corp.lan", "web01.corp.lan"},
        {"web01.emea.corp.lan", "corp.lan", "web01.emea.corp.lan"},
        {"web01.corp.lan.x", "corp.lan", "web01.corp.lan.x.corp.lan"},
        {"xcorp.lan", "corp.lan", "xcorp.lan.corp.lan"},     // only a whole label counts
    };
    for (const Case& c : cases)
        EXPECT_EQ(ServerFQDNInGroup(QString::fromLatin1(c.name), QString::fromLatin1(c.groupFqdn)),
                  QString::fromLatin1(c.fqdn))
            << c.name << " in " << c.groupFqdn;
}

TEST(AddServerNames, TheDefaultGroupIsTheJoinedDomainElseTheComputer)
{
    {
        // The block ends this network's life before the next one is installed, so the two never
        // overlap.
        SmallNetwork joined;
        EXPECT_EQ(DefaultGroupName(), "corp.lan");
    }
    platform::test::ActiveNetwork workgroup(platform::test::makeNetwork(R"({"format": 1,
        "local": {"name": "LONER", "user": "LONER\\me"}, "hosts": []})"));
    EXPECT_EQ(DefaultGroupName(), "LONER");
}

TEST(AddServerDecisions, EachStatusHasItsLogLineQuestionAndCheckBox)
{
    const QString anyway = QStringLiteral("\n\rDo you want to add it anyway?");
    const QString logon = QStringLiteral("Logon failure: unknown User Name or bad password.") + anyway;
    // Statuses 2 and 3 share a question and differ in the log line; 1 asks without logging, 4 logs
    // without asking, and 5 does neither. Wherever a question is asked, the server starts
    // unchecked and the typed name is kept.
    struct Case {
        int status;
        QString log;
        QString question;
        bool selected;
        bool clearName;
    } cases[] = {
        {1, QString(), QStringLiteral("The specified computer is not available on the network.") + anyway, false, false},
        {2, QStringLiteral("Add single system logon failure with error \"Unknown User Name or bad password.\" using user "
                           "\"CORP\\x\""),
         logon, false, false},
        {3, QStringLiteral("Add single system logon get \"Registry Access Denied\" using user \"CORP\\x\""), logon, false,
         false},
        {4, QStringLiteral("Add single system get \"WMI Access Denied\" using user \"CORP\\x\". The server was added anyway."),
         QString(), true, true},
        {5, QString(), QString(), true, true},
    };
    for (const Case& c : cases) {
        const AccessDecision d = DecideOnAccess(c.status, QStringLiteral("CORP\\x"));
        EXPECT_EQ(d.logWarning, c.log) << c.status;
        EXPECT_EQ(d.question, c.question) << c.status;
        EXPECT_EQ(d.selected, c.selected) << c.status;
        EXPECT_EQ(d.clearName, c.clearName) << c.status;
    }
}

namespace {

class AddingServers : public ::testing::Test {
protected:
    void SetUp() override
    {
        list = db.list(QStringLiteral("L"));
        svc = db.credential(list, QStringLiteral("CORP\\svc"), QStringLiteral("Svc-Pass-1"));
        // Inserted directly because db.group() stores no FQDN. This one is what gives an added
        // server a name such as online1.corp.lan.
        corp = db.insert(QStringLiteral("INSERT INTO svlSrvGroups (LstID, GroupName, FQDN, CrdID) VALUES (?, ?, ?, 0)"),
                         {list, QStringLiteral("corp.lan"), QStringLiteral("corp.lan")});
        options().CurrentServerListID = list;
        // Loads the rows seeded above, so it has to come after them; GroupChoices() then offers
        // the corp.lan group.
        model.SwitchServerList(list);
        const QList<GroupChoice> groups = model.GroupChoices();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with an
        // unset group.
        ASSERT_FALSE(groups.isEmpty());
        group = groups.first();
    }
    // Adds a name through the adder and waits for it to be dealt with.
    std::pair<int, bool> add(const QString& name, int crdId = 0)
    {
        // The spy must exist before start(). Its wait() sees only a signal that arrives while it
        // waits, so the result has to come through the event loop after start() has returned,
        // within 20 seconds.
        QSignalSpy done(&adder, &SingleServerAdder::finished);
        EXPECT_TRUE(adder.start(name, group, crdId));
        EXPECT_TRUE(adder.busy());
        EXPECT_TRUE(done.wait(20000)) << name.toStdString();
        // After a timeout there is no signal to read, and first() on an empty spy would be
        // invalid.
        if (done.isEmpty())
            return {0, false};
        return {done.first().at(0).toInt(), done.first().at(1).toBool()};
    }
    // Finds the first node with exactly this text, case included, or gives null. The tree shows a
    // typed ONLINE1 as Online1, so callers pass the displayed form. They look a server up again
    // after each add instead of keeping the pointer.
    const TServerRec* node(const QString& name) const
    {
        for (const QModelIndex& i : model.nodesInTreeOrder())
            if (i.data().toString() == name)
                return model.record(i);
        return nullptr;
    }

    // The order matters: the network is up first, the model takes the connection of db, and the
    // adder takes the model. Destruction runs backwards, so each goes before what it was built on.
    SmallNetwork net;
    InventoryDb db;
    ServerTreeModel model{db.connectionName()};
    SingleServerAdder adder{&model};
    ScriptedDialogs dialogs;
    int list = 0, svc = 0, corp = 0;
    GroupChoice group;
};

} // namespace

TEST_F(AddingServers, TheAccessTestDecidesStatusCheckBoxAndQuestion)
{
    // The rows run in order on one model. For WMIONLY1 and OFFLINE1, No comes before Yes: a
    // refusal must leave no node behind, while a name already in the tree would not be added
    // again.
    struct Case {
        const char* typed;
        int answer; // to the question, when one is asked
        bool added;
        const char* node;
        int status;
        bool selected;
        bool asked;
        bool clearName;
    } cases[] = {
        {"ONLINE1", mrNone, true, "Online1", 5, true, false, true},
        {"REGONLY1", mrNone, true, "Regonly1", 4, true, false, true},
        {"WMIONLY1", mrNo, false, "Wmionly1", 3, false, true, false},
        {"WMIONLY1", mrYes, true, "Wmionly1", 3, false, true, false},
        {"DENIED1", mrYes, true, "Denied1", 2, false, true, false},
        {"OFFLINE1", mrNo, false, "Offline1", 1, false, true, false},
        {"OFFLINE1", mrYes, true, "Offline1", 1, false, true, false},
        {"localhost", mrNone, true, "Admin-Ws01", 5, true, false, true},
    };
    for (const Case& c : cases) {
        dialogs.messages.clear();
        // Queued only for rows that ask, since a leftover answer would go to a later question.
        if (c.answer != mrNone)
            dialogs.answers.enqueue(c.answer);
        const auto [srvId, clear] = add(QString::fromLatin1(c.typed));
        EXPECT_EQ(srvId > 0, c.added) << c.typed;
        EXPECT_EQ(clear, c.clearName) << c.typed;
        EXPECT_EQ(dialogs.messages.size(), c.asked ? 1 : 0) << c.typed;
        if (c.asked) {
            EXPECT_EQ(dialogs.messages.first().kind, MsgKind::Warning);
            EXPECT_EQ(dialogs.messages.first().buttons, MsgButtons(mbYes | mbNo));
        }
        if (!c.added) {
            EXPECT_FALSE(node(QString::fromLatin1(c.node))) << c.typed;
            continue;
        }
        const TServerRec* r = node(QString::fromLatin1(c.node));
        ASSERT_TRUE(r) << c.typed;
        EXPECT_EQ(r->Status, c.status) << c.typed;
        EXPECT_EQ(bool(r->Selected), c.selected) << c.typed;
        EXPECT_EQ(r->NewlyAdded, 1);
        // For localhost the alias is replaced first, then lower-cased and given the group's
        // domain: admin-ws01.corp.lan.
        EXPECT_EQ(r->FQDN, QString::fromLatin1(c.typed).replace("localhost", "ADMIN-WS01").toLower() + ".corp.lan");
        EXPECT_EQ(db.value(QStringLiteral("SELECT Selected FROM svlServers WHERE SrvID = %1").arg(srvId)).toBool(),
                  c.selected);
    }
    // The online computers' operating systems were read with the test.
    EXPECT_EQ(node("Online1")->OSEditionStr, "Microsoft Windows Server 2008 R2 Standard ");
    // Null rather than an empty text: nothing was read from a computer that is offline.
    EXPECT_TRUE(db.value(QStringLiteral("SELECT OSEditionStr FROM svlServers WHERE ServerName = 'Offline1'")).isNull());
    // The three that answered well are counted, the others not.
    EXPECT_FALSE(OfferRetrievalOfAddedServers(model, false));
    // Online1 and Admin-Ws01 have status 5 and Regonly1 has 4, which makes three; servers added
    // after a question have 1 to 3. The count is available although the call above was not allowed
    // to ask.
    EXPECT_EQ(model.NewServerCount(), 3);
}

TEST_F(AddingServers, FailedTestsAreLoggedWithTheUserNameAndNeverThePassword)
{
    // Made before the adds, because it reports only entries that come later.
    LogSince log;
    // The warning doesn't depend on the answer: DENIED1 is refused and WMIONLY1 accepted, yet both
    // are logged. REGONLY1 asks nothing, so no answer is queued for it.
    dialogs.answers.enqueue(mrNo);
    add(QStringLiteral("DENIED1"), svc);
    dialogs.answers.enqueue(mrYes);
    add(QStringLiteral("WMIONLY1"), svc);
    add(QStringLiteral("REGONLY1"), svc);
    EXPECT_EQ(log.messages(),
              QStringList({"Add single system logon failure with error \"Unknown User Name or bad password.\" using "
                           "user \"CORP\\svc\"",
                           "Add single system logon get \"Registry Access Denied\" using user \"CORP\\svc\"",
                           "Add single system get \"WMI Access Denied\" using user \"CORP\\svc\". The server was added "
                           "anyway."}));
    for (const QString& line : log.messages())
        EXPECT_FALSE(line.contains("Svc-Pass-1"));
}

TEST_F(AddingServers, TheChosenCredentialIsTheOneTested)
{
    // SVCONLY1 lets the service account in and refuses the current user.
    dialogs.answers.enqueue(mrYes);
    // Credential id 0 means the current user. The refusal leads to a question, which uses up the
    // queued Yes.
    const auto [asUser, clear1] = add(QStringLiteral("SVCONLY1"), 0);
    EXPECT_GT(asUser, 0);
    EXPECT_EQ(node("Svconly1")->Status, 2);
    // Without this removal the second add would be a duplicate and return 0. The server is found
    // by its group's id and its displayed name.
    model.RemoveServer(corp, QStringLiteral("Svconly1"));
    // No answer is queued, because status 5 asks nothing.
    const auto [asSvc, clear2] = add(QStringLiteral("SVCONLY1"), svc);
    EXPECT_GT(asSvc, 0);
    const TServerRec* r = node("Svconly1");
    EXPECT_EQ(r->Status, 5);
    EXPECT_EQ(r->CrdID, svc);
    EXPECT_EQ(r->User, "CORP\\svc");
    EXPECT_FALSE(r->UsesGroupCredentials); // the group has the current user
}

TEST_F(AddingServers, TheSameNameTwiceIsTestedAndAskedAgainButAddedOnce)
{
    dialogs.answers.enqueue(mrYes);
    EXPECT_GT(add(QStringLiteral("OFFLINE1")).first, 0);
    dialogs.answers.enqueue(mrYes);
    // The name differs only in letter case and is a duplicate, but that shows only in the result:
    // the test and the question still run, the second Yes is used up, and the id is 0.
    EXPECT_EQ(add(QStringLiteral("offline1")).first, 0);
    EXPECT_EQ(dialogs.messages.size(), 2);
    EXPECT_EQ(db.value(QStringLiteral("SELECT COUNT(*) FROM svlServers")).toInt(), 1);
    // Nothing starts while a test runs, nor for an empty name.
    EXPECT_FALSE(adder.start(QString(), group, 0));
}

TEST_F(AddingServers, TheOfferCountsTheAddedServersThatAnswered)
{
    add(QStringLiteral("ONLINE1"));
    add(QStringLiteral("REGONLY1"));
    dialogs.answers.enqueue(mrYes);
    // Added after a Yes but with status 1, so it stays out of the offer's count: Online1 and
    // Regonly1 make two.
    add(QStringLiteral("OFFLINE1"));
    // Drops the question asked for OFFLINE1, so that the checks below see the offer's messages
    // alone.
    dialogs.messages.clear();
    // "Get Events" disabled: no question.
    EXPECT_FALSE(OfferRetrievalOfAddedServers(model, false));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    dialogs.answers.enqueue(mrYes);
    EXPECT_TRUE(OfferRetrievalOfAddedServers(model, true));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages.first().text, "You have added 2 servers (successfully connected)\n\r\rDo you want to get "
                                             "the events from the added computers?");
    EXPECT_EQ(dialogs.messages.first().kind, MsgKind::Information);
    EXPECT_EQ(model.NewServerCount(), 2);
    // The index was rebuilt: the checked new servers are in it.
    EXPECT_EQ(model.ServerIndexNames(), QStringList({"Online1", "Regonly1"}));
    // No: the servers are no longer new, so the next offer has nothing to offer ...
    dialogs.answers.enqueue(mrNo);
    EXPECT_FALSE(OfferRetrievalOfAddedServers(model, true));
    EXPECT_EQ(model.CountNewReachableServers(), 0);
    dialogs.messages.clear();
    EXPECT_FALSE(OfferRetrievalOfAddedServers(model, true));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(model.NewServerCount(), 0);
    // ... and after the next addition it counts that server alone.
    add(QStringLiteral("SVCONLY1"), svc);
    dialogs.messages.clear();
    dialogs.answers.enqueue(mrNo);
    EXPECT_FALSE(OfferRetrievalOfAddedServers(model, true));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages.first().text.startsWith("You have added 1 servers (successfully connected)"))
        << dialogs.messages.first().text.toStdString();
}

TEST_F(AddingServers, TheStartingGroupFollowsTheSelectionOrIsMadeForAnEmptyList)
{
    const int web = db.group(list, QStringLiteral("Web"), 0, true, corp);
    db.server(list, web, QStringLiteral("s1"));
    // The two rows were written straight to the database, so the model has to reload before it
    // shows corp.lan, then Web, then s1.
    model.LoadServerTree();
    // The first top node is the group corp.lan and its first child the folder Web. The check of
    // the name s1 below guards this walk by position.
    const QModelIndex folder = model.index(0, 0, model.index(0, 0));
    const QModelIndex server = model.index(0, 0, folder);
    ASSERT_EQ(server.data().toString(), "s1");
    // A server leads to the group that holds it, a folder to itself, and no selection to the
    // list's first group. The name passed plays no part while the list has a group.
    EXPECT_EQ(StartingGroup(model, server, QStringLiteral("unused"), 0), web);
    EXPECT_EQ(StartingGroup(model, folder, QStringLiteral("unused"), 0), web);
    EXPECT_EQ(StartingGroup(model, QModelIndex(), QStringLiteral("unused"), 0), corp);

    // A list without groups gets the default group at once, with the credential given.
    const int empty = db.list(QStringLiteral("Empty"));
    model.SwitchServerList(empty);
    // The name becomes both the group's name and its FQDN. The credential belongs to the other
    // list; here its id only has to reach the new row.
    const int made = StartingGroup(model, QModelIndex(), QStringLiteral("corp.lan"), svc);
    ASSERT_GT(made, 0);
    EXPECT_EQ(db.value(QStringLiteral("SELECT GroupName || '|' || FQDN || '|' || CrdID FROM svlSrvGroups WHERE GrpID = %1")
                           .arg(made))
                  .toString(),
              QStringLiteral("corp.lan|corp.lan|%1").arg(svc));
    // The new group is in the model at once, without a reload by the caller.
    EXPECT_EQ(model.rowCount(), 1);
}

TEST_F(AddingServers, AddServersToGroupAddsEachNameOnce)
{
    const QList<std::int32_t> ids = AddServersToGroup(
        model, {{QStringLiteral("dc01"), QStringLiteral("dc01.corp.lan")}, {QStringLiteral("DC01"), QString()},
                {QStringLiteral("dc02"), QStringLiteral("dc02.corp.lan"), 0, false}},
        corp, svc);
    // One id for each entry, in the order given. DC01 repeats dc01 in another letter case, so it
    // gets 0 but keeps its place.
    ASSERT_EQ(ids.size(), 3);
    EXPECT_GT(ids[0], 0);
    EXPECT_EQ(ids[1], 0);
    EXPECT_GT(ids[2], 0);
    const TServerRec* dc02 = node("Dc02");
    ASSERT_TRUE(dc02);
    EXPECT_EQ(dc02->Selected, 0);
    // Names added this way keep status 0, unlike those that went through the adder, which end with
    // 1 to 5.
    EXPECT_EQ(dc02->Status, 0);
    // The credential given for the whole call ends up in the record.
    EXPECT_EQ(dc02->CrdID, svc);
    EXPECT_EQ(dc02->FQDN, "dc02.corp.lan");
}
