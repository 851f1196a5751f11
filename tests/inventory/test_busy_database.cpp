// The inventory's edits while the database is busy: another program holds the SQLite file's write
// lock, or a worker of this program holds DatabaseLock (as one does while SQLite waits for such a
// program). An edit then fails soon with its error box, instead of holding up the window until
// the holder lets go; the holders below let go only after the edit has returned (or, for code that
// waits for them, after a long fallback, when the edit would succeed late).

#include "InventoryFixture.h"
#include "SmallNetwork.h"

#include "AddServer.h"
#include "AppLogStore.h"
#include "DBConnection.h"
#include "ServerLists.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QSignalSpy>

using namespace svl;
using namespace svl::test;

namespace {

enum class Holder { OtherProgram, Worker };

class BusyDatabase : public ::testing::TestWithParam<Holder> {
protected:
    void SetUp() override
    {
        appLog(); // the model that shows the entries that ask for a box, as in the program
        list = db.list(QStringLiteral("Corp list"));
        group = db.group(list, QStringLiteral("Corp"));
        for (const char* name : {"srv1", "srv2", "srv3"})
            db.server(list, group, QString::fromLatin1(name), 0, true);
        options().CurrentServerListID = list;
        // The model works on the program's main connection, as in the running program.
        main.SetProtocol(QStringLiteral("sqlite-3"));
        main.SetDatabaseString(db.fileName());
        QString error;
        ASSERT_TRUE(main.Connect(&error)) << error.toStdString();
        model = std::make_unique<ServerTreeModel>(main.connectionName());
        model->SwitchServerList(list);
    }
    std::unique_ptr<LockHolder> hold() const
    {
        auto holder = GetParam() == Holder::Worker ? std::make_unique<LockHolder>()
                                                   : std::make_unique<LockHolder>(db.fileName());
        EXPECT_TRUE(holder->held()) << holder->error().toStdString();
        return holder;
    }
    // The reason a refused edit gives for this holder.
    QString reason() const
    {
        return GetParam() == Holder::Worker ? DatabaseBusyText() : QStringLiteral("database is locked");
    }
    QModelIndex find(const QString& name) const
    {
        for (const QModelIndex& i : model->nodesInTreeOrder())
            if (i.data().toString() == name)
                return i;
        return {};
    }
    int count(const QString& sql) const { return db.value(sql).toInt(); }

    InventoryDb db;
    int list = 0;
    int group = 0;
    DatabaseConnection main{QStringLiteral("busyMain")};
    std::unique_ptr<ServerTreeModel> model;
    ScriptedDialogs dialogs;
};

// What an edit reported: the text of its one error box, or of the SqlError it threw to the dialog
// that shows it; empty when it was done without a word.
QString reported(ScriptedDialogs& dialogs, const std::function<bool()>& edit)
{
    dialogs.messages.clear();
    QString thrown;
    bool done = false;
    try {
        done = edit();
    } catch (const SqlError& e) {
        thrown = e.text();
    }
    if (!thrown.isEmpty())
        return thrown;
    QCoreApplication::processEvents(); // the application log shows its boxes from its own queue
    if (done && dialogs.messages.isEmpty())
        return QString();
    EXPECT_EQ(dialogs.messages.size(), 1);
    return dialogs.messages.isEmpty() ? QStringLiteral("(not done, nothing said)") : dialogs.messages[0].text;
}

TEST_P(BusyDatabase, AnEditFailsWithItsBoxWhileTheHolderStillHoldsAndSucceedsAfter)
{
    struct Case {
        const char* what;
        std::function<bool()> edit; // true when the edit was done
        QString box;                // how its error text begins
    };
    const std::vector<Case> cases = {
        {"new group", [&] { return model->AddGroup(QStringLiteral("Lab"), 0).isValid(); },
         QStringLiteral("Error adding Server Group \"Lab\". ")},
        {"rename",
         [&] {
             return model->RenameGroup(find(QStringLiteral("Corp")), QStringLiteral("Renamed")) ==
                    ServerTreeModel::RenameResult::Renamed;
         },
         QStringLiteral("Failed to rename Server Group. Reason: ")},
        {"credential store",
         [&] {
             CredentialValues v;
             v.UserName = QStringLiteral("CORP\\x");
             v.Password = QStringLiteral("pw");
             return InsertCredential(model->database(), list, v) > 0;
         },
         QString()},
        {"new server list", [&] { return InsertServerList(model->database(), QStringLiteral("L2"), QString()) > 0; },
         QString()},
        {"server added to a group",
         [&] { return model->AddServerToList(QStringLiteral("srv9"), QString(), group, 0, true, 1) > 0; },
         QStringLiteral("Error adding server \"Srv9\". ")},
        {"group of a directory's domain",
         [&] { return model->FindOrAddGroupNode(QStringLiteral("emea.corp.lan"), 0).isValid(); },
         QStringLiteral("Error adding Group node \"emea.corp.lan\". ")},
        // A name from the network is shown in the box with a right-to-left override escaped, as
        // sent: it neither turns the box's words around nor reads reversed itself.
        {"new group named with U+202E",
         [&] { return model->AddGroup(QString::fromUtf8("Q\u202Eab"), 0).isValid(); },
         QStringLiteral("Error adding Server Group \"Q\\u202Eab\". ")},
        {"server named with U+202E added to a group",
         [&] {
             return model->AddServerToList(QString::fromUtf8("srv\u202E8"), QString(), group, 0, true, 1) > 0;
         },
         QStringLiteral("Error adding server \"Srv\\u202E8\". ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString text;
        bool stillHeld = false;
        {
            const auto holder = hold();
            text = reported(dialogs, c.edit);
            stillHeld = holder->stillHeld();
        }
        EXPECT_TRUE(stillHeld) << "the edit waited for the holder";
        EXPECT_TRUE(text.startsWith(c.box)) << text.toStdString();
        EXPECT_TRUE(text.contains(reason())) << text.toStdString();
        // Once the holder has let go, the same edit goes through.
        EXPECT_EQ(reported(dialogs, c.edit), QString());
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM svlSrvGroups WHERE GroupName IN ('Lab', 'Renamed')"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM svlCredentials"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM svlSrvLists"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM svlServers WHERE ServerName = 'Srv9'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM svlSrvGroups WHERE GroupName = 'emea.corp.lan'"), 1);

    // A name the group already holds is no failure: nothing is added and nothing is said.
    dialogs.messages.clear();
    EXPECT_EQ(model->AddServerToList(QStringLiteral("SRV9"), QString(), group, 0, true, 1), 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_P(BusyDatabase, AServerAddedByNameFailsWithItsBoxAndKeepsItsNameForAnotherTry)
{
    SmallNetwork net;
    SingleServerAdder adder(model.get());
    const QList<GroupChoice> groups = model->GroupChoices();
    ASSERT_FALSE(groups.isEmpty());
    const GroupChoice corp = groups.first();
    struct Case {
        const char* typed;
        const char* stored;
        bool asked; // "... Do you want to add it anyway?", answered Yes
    } cases[] = {
        {"OFFLINE1", "Offline1", true},
        {"ONLINE1", "Online1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        dialogs.messages.clear();
        if (c.asked)
            dialogs.answers.enqueue(mrYes);
        QSignalSpy done(&adder, &SingleServerAdder::finished);
        bool stillHeld = false;
        {
            const auto holder = hold();
            ASSERT_TRUE(adder.start(QString::fromLatin1(c.typed), corp, 0));
            ASSERT_TRUE(done.wait(20000));
            stillHeld = holder->stillHeld();
        }
        QCoreApplication::processEvents(); // the application log shows its boxes from its own queue
        EXPECT_TRUE(stillHeld) << "the add waited for the holder";
        ASSERT_EQ(done.size(), 1);
        EXPECT_EQ(done[0][0].toInt(), 0);
        EXPECT_FALSE(done[0][1].toBool()) << "the name stays in the field for another try";
        ASSERT_EQ(dialogs.messages.size(), c.asked ? 2 : 1);
        const QString box = dialogs.messages.last().text;
        EXPECT_TRUE(box.startsWith(QStringLiteral("Error adding server \"%1\". ").arg(QLatin1String(c.stored))))
            << box.toStdString();
        EXPECT_TRUE(box.contains(reason())) << box.toStdString();
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM svlServers WHERE ServerName = '%1'")
                            .arg(QLatin1String(c.stored))),
                  0);
        EXPECT_EQ(model->rowCount(model->index(0, 0)), 3);
    }
}

TEST_P(BusyDatabase, RemovingAllCheckedServersStopsAtTheFirstRefusal)
{
    int removed = -1;
    bool stillHeld = false;
    {
        const auto holder = hold();
        removed = model->RemoveServersByCheckState(true);
        stillHeld = holder->stillHeld();
    }
    QCoreApplication::processEvents(); // the application log shows its boxes from its own queue
    EXPECT_EQ(removed, 0);
    EXPECT_TRUE(stillHeld) << "the removal waited for the holder";
    // One warning, for the first server; the others were not tried.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Closing connection to srv1 was failed. Reason: "))
        << dialogs.messages[0].text.toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM svlServers"), 3);
    EXPECT_EQ(treeText(*model), (QStringList{"Corp", "  srv1", "  srv2", "  srv3"}));

    dialogs.messages.clear();
    EXPECT_EQ(model->RemoveServersByCheckState(true), 3);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM svlServers"), 0);
}

// What the tree shows is an answer too (the servers a retrieval collects): a load, a switch of list
// or a check box that the database refuses leaves the tree, the server index, the current list and
// the stored check boxes as they were, and a move of several nodes stops at the first refusal.
TEST_P(BusyDatabase, TheTreeStaysAsItWasWhenTheDatabaseRefuses)
{
    const int other = db.list(QStringLiteral("Other list"));
    db.server(other, db.group(other, QStringLiteral("Elsewhere")), QStringLiteral("far1"), 0, true);
    const int lab = db.group(list, QStringLiteral("Lab"));
    model->LoadServerTree();
    const QStringList tree = treeText(*model);
    const QStringList index = model->ServerIndexNames();
    ASSERT_EQ(index, (QStringList{"srv1", "srv2", "srv3"}));
    const auto movesLogged = [] {
        int n = 0;
        for (const TAppEventRec& e : appLogStore().entries())
            n += e.Message.startsWith(QStringLiteral("Error moving ")) ? 1 : 0;
        return n;
    };
    const int movesBefore = movesLogged();
    const bool worker = GetParam() == Holder::Worker;
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const std::vector<Case> cases = {
        // Reads: another program's write leaves them readable, a worker's hold does not.
        {"the tree read again", [&] { model->LoadServerTree(); }},
        {"another list made current",
         [&] {
             const bool switched = model->SwitchServerList(other);
             EXPECT_EQ(switched, !worker);
             if (switched)
                 model->SwitchServerList(list);
         }},
        // Writes: both holders refuse them.
        {"a server unchecked",
         [&] { EXPECT_FALSE(model->setData(find(QStringLiteral("srv2")), Qt::Unchecked, Qt::CheckStateRole)); }},
        {"a group unchecked",
         [&] { EXPECT_FALSE(model->setData(find(QStringLiteral("Corp")), Qt::Unchecked, Qt::CheckStateRole)); }},
        {"two servers moved",
         [&] {
             EXPECT_TRUE(model->MoveNodes({find(QStringLiteral("srv1")), find(QStringLiteral("srv2"))},
                                          find(QStringLiteral("Lab"))));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            const auto holder = hold();
            c.act();
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(options().CurrentServerListID, list);
        EXPECT_EQ(treeText(*model), tree);
        model->RebuildServerIndex();
        EXPECT_EQ(model->ServerIndexNames(), index);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM svlServers WHERE Selected <> 0 AND GrpID = %1").arg(group)),
                  3);
    }
    EXPECT_EQ(movesLogged() - movesBefore, 1) << "the second move was not tried";
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM svlServers WHERE GrpID = %1").arg(lab)), 0);
}

INSTANTIATE_TEST_SUITE_P(Holders, BusyDatabase, ::testing::Values(Holder::OtherProgram, Holder::Worker),
                         [](const auto& info) {
                             return info.param == Holder::Worker ? std::string("Worker") : std::string("OtherProgram");
                         });

} // namespace
