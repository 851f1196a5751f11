// Server lists and stored credentials on a database built with the real schema: what the list
// manager shows in each kind and style, the credential dialog's checks, the stored rows, the
// default credential, the refusal to remove the current list, and the removal cascade of a list.

#include "InventoryFixture.h"

#include "ServerLists.h"
#include "TestEvents.h"

using namespace svl;
using namespace svl::test;

// Style 0 manages the entries and style 1 picks one. For each kind, style 1 hides the edit buttons
// and the fourth button, shows Cancel, turns "Close" into "OK" and widens the list.
TEST(ListManager, EachKindAndStyleHasItsCaptionsAndButtons)
{
    struct Case {
        int kind;
        int style;
        const char* caption;
        const char* header1;
        const char* header2;
        const char* label;
        bool fourth;
        // The caption is checked even where the button is hidden: kind 1 in style 1 still has
        // "Switch To" although fourth is false.
        const char* fourthCaption;
        bool editButtons;
        bool cancel;
        const char* ok;
        bool widened;
    } cases[] = {
        {0, 0, "Manage Credentials", "Credentials Management", "You can modify, remove or create new credentials",
         "Credentials", false, "", true, false, "Close", false},
        {0, 1, "Manage Credentials", "Credentials Management", "You can modify, remove or create new credentials",
         "Credentials", false, "", false, true, "OK", true},
        {1, 0, "Servers Lists", "Servers Lists", "You can switch betwen list servers.", "List Servers", true,
         "Switch To", true, false, "Close", false},
        {1, 1, "Servers Lists", "Servers Lists", "You can switch betwen list servers.", "List Servers", false,
         "Switch To", false, true, "OK", true},
        {2, 0, "Manage Advanced Reports", "Advanced Reports Management",
         "You can modify, remove or create new reports", "Reports", true, "Run Now", true, false, "Close", false},
        {2, 1, "Manage Advanced Reports", "Advanced Reports Management",
         "You can modify, remove or create new reports", "Reports", false, "Run Now", false, true, "OK", true},
    };
    for (const Case& c : cases) {
        const ListManagerLayout l = ListManagerLayoutFor(c.kind, c.style);
        // Names the failing row in the output, such as "1/0" for kind 1, style 0.
        const std::string at = std::to_string(c.kind) + "/" + std::to_string(c.style);
        EXPECT_EQ(l.caption, c.caption) << at;
        EXPECT_EQ(l.header1, c.header1) << at;
        EXPECT_EQ(l.header2, c.header2) << at;
        EXPECT_EQ(l.label, c.label) << at;
        EXPECT_EQ(l.fourthVisible, c.fourth) << at;
        EXPECT_EQ(l.fourthCaption, c.fourthCaption) << at;
        EXPECT_EQ(l.editButtonsVisible, c.editButtons) << at;
        EXPECT_EQ(l.cancelVisible, c.cancel) << at;
        EXPECT_EQ(l.okCaption, c.ok) << at;
        EXPECT_EQ(l.listWidened, c.widened) << at;
    }
}

// Edit needs a selection. The fourth button needs one too, and for server lists the selection must
// not be the current list. OK is held back only in style 1 with nothing selected.
TEST(ListManager, ButtonsFollowTheSelection)
{
    struct Case {
        int kind, style;
        bool selected, current;
        bool edit, fourth, ok;
    } cases[] = {
        {1, 0, false, false, false, false, true},
        {1, 0, true, true, true, false, true},  // "Switch To" is for another list
        {1, 0, true, false, true, true, true},
        {1, 1, false, false, false, false, false}, // the pick style's OK waits for a selection
        {1, 1, true, true, true, false, true},   // picking the current list reloads it
        {0, 0, true, false, true, false, true}, // no fourth button for credentials
        {2, 0, false, false, false, false, true},
        {2, 0, true, false, true, true, true},
    };
    for (const Case& c : cases) {
        const ListManagerButtons b = ListManagerButtonStates(c.kind, c.style, c.selected, c.current);
        // The last two digits are selected and current, so "1/0/11" is the server list manager
        // with the current list selected.
        const std::string at = std::to_string(c.kind) + "/" + std::to_string(c.style) + "/" + std::to_string(c.selected) +
                               std::to_string(c.current);
        EXPECT_EQ(b.edit, c.edit) << at;
        // Remove has no column of its own because it is enabled exactly when edit is.
        EXPECT_EQ(b.remove, c.edit) << at;
        EXPECT_EQ(b.fourth, c.fourth) << at;
        EXPECT_EQ(b.okEnabled, c.ok) << at;
    }
}

// The first row breaks both rules at once, with no backslash and no password, and must report the
// user name. The password message appears only when the name has passed.
TEST(CredentialChecks, UserNameFirstThenPassword)
{
    const QString retype = QStringLiteral("Please retype your user name in following format:\n\rdomain\\username (or "
                                          "computername\\username)");
    struct Case {
        const char* user;
        const char* password;
        QString error;
        // The domain is the text before the first backslash, whatever the error check says.
        // "CORP\sub\a" gives "CORP", "\admin" gives an empty domain, and "admin" without a
        // backslash comes back whole. Nothing is trimmed, so " CORP\admin " keeps its leading
        // space.
        const char* domain;
    } cases[] = {
        {"admin", "", retype, "admin"}, // the user name is checked first
        {"admin", "x", retype, "admin"},
        {"", "x", retype, ""},
        {"CORP\\admin", "", QStringLiteral("The password can't be blank!"), "CORP"},
        {"CORP\\admin", "x", QString(), "CORP"},
        {"CORP\\sub\\a", "x", QString(), "CORP"},
        {"\\admin", "x", QString(), ""},
        {" CORP\\admin ", "x", QString(), " CORP"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CredentialInputError(QString::fromLatin1(c.user), QString::fromLatin1(c.password)), c.error) << c.user;
        EXPECT_EQ(DomainOfUserName(QString::fromLatin1(c.user)), QString::fromLatin1(c.domain)) << c.user;
    }
}

namespace {

// Starts each test with one list, "Main", set as the current one. Tests add what they need through
// db or through the functions under test.
class ListsAndCredentials : public ::testing::Test {
protected:
    void SetUp() override
    {
        first = db.list(QStringLiteral("Main"));
        options().CurrentServerListID = first;
    }
    // Hands the functions under test the fixture's own connection, so their writes are visible to
    // the checks made through db.
    QSqlDatabase sql() const { return db.file.db(); }
    // Reads one integer, which is a row count in some tests and a DefCrdID in others.
    int count(const QString& text) const { return db.value(text).toInt(); }

    InventoryDb db;
    int first = 0;
};

} // namespace

// The apostrophe, quotes, dashes and the non-ASCII letter must come back unchanged; a statement
// built by pasting these values into its text would break at the apostrophe.
TEST_F(ListsAndCredentials, CredentialsAreStoredEncodedAndReadBackDecoded)
{
    CredentialValues v;
    v.UserName = QStringLiteral("CORP\\o'brien");
    v.Password = QStringLiteral("pä'ss\"; --");
    v.FQDN = QStringLiteral("corp.lan");
    const int id = InsertCredential(sql(), first, v);
    ASSERT_GT(id, 0);
    // Compares the raw column with ShiftEncode of the entered password, which shows that the
    // insert encodes once. ReadCredential below has to undo it.
    EXPECT_EQ(db.value(QStringLiteral("SELECT Password FROM svlCredentials WHERE CrdID = %1").arg(id)).toString(),
              ShiftEncode(v.Password));
    // The test never sets a domain; "CORP" is derived from the user name on insert.
    EXPECT_EQ(db.value(QStringLiteral("SELECT Domain FROM svlCredentials WHERE CrdID = %1").arg(id)).toString(), "CORP");
    CredentialValues back;
    ASSERT_TRUE(ReadCredential(sql(), id, back));
    EXPECT_EQ(back.UserName, v.UserName);
    EXPECT_EQ(back.Password, v.Password);
    EXPECT_EQ(back.FQDN, v.FQDN);
    // Stored again unchanged: the same encoded text.
    const QString before = db.value(QStringLiteral("SELECT Password FROM svlCredentials WHERE CrdID = %1").arg(id)).toString();
    // No id is passed, so the update relies on the one ReadCredential put into back. back holds
    // the decoded password: storing it unencoded, or encoding it twice, would make the column
    // differ from before.
    UpdateCredential(sql(), back);
    EXPECT_EQ(db.value(QStringLiteral("SELECT Password FROM svlCredentials WHERE CrdID = %1").arg(id)).toString(), before);
    // An unknown id is reported through the return value.
    EXPECT_FALSE(ReadCredential(sql(), 4242, back));
}

// The last argument of DeleteCredential decides whether a list default that names the removed
// credential is reset to 0.
TEST_F(ListsAndCredentials, RemovingTheDefaultCredentialResetsItOnlyInTheManager)
{
    const int a = db.credential(first, QStringLiteral("CORP\\a"), QStringLiteral("pa"));
    const int b = db.credential(first, QStringLiteral("CORP\\b"), QStringLiteral("pb"));
    SetListDefaultCredential(sql(), first, a);
    DeleteCredential(sql(), b, true); // not the default: the default stays
    EXPECT_EQ(count(QStringLiteral("SELECT DefCrdID FROM svlSrvLists WHERE LstID = %1").arg(first)), a);
    // Now the default itself goes, so with the flag set DefCrdID falls from a to 0, the current
    // user.
    DeleteCredential(sql(), a, true);
    EXPECT_EQ(count(QStringLiteral("SELECT DefCrdID FROM svlSrvLists WHERE LstID = %1").arg(first)), 0);

    // The list manager removes without touching the default, which then names nothing.
    const int c = db.credential(first, QStringLiteral("CORP\\c"), QStringLiteral("pc"));
    SetListDefaultCredential(sql(), first, c);
    DeleteCredential(sql(), c, false);
    // With the flag off the list keeps the id of a row that is gone. Readers of DefCrdID must cope
    // with that, and the entry's text shows how.
    EXPECT_EQ(count(QStringLiteral("SELECT DefCrdID FROM svlSrvLists WHERE LstID = %1").arg(first)), c);
    EXPECT_EQ(ServerListEntries(sql()).first().DefaultCredentialText, "Unknown Credentials");
}

// The lists are created as Main, Lab, alpha and expected as alpha, Lab, Main. The order ignores
// case, since a plain character comparison would put "alpha" last.
TEST_F(ListsAndCredentials, TheManagerShowsEveryListByNameWithItsDefault)
{
    const int lab = db.list(QStringLiteral("Lab"));
    const int alpha = db.list(QStringLiteral("alpha"));
    const int labCrd = db.credential(lab, QStringLiteral("LAB\\x"), QStringLiteral("p"));
    const int mainCrd = db.credential(first, QStringLiteral("CORP\\y"), QStringLiteral("p"));
    SetListDefaultCredential(sql(), lab, labCrd);
    SetListDefaultCredential(sql(), alpha, mainCrd); // a credential of another list names nothing here
    QStringList shown;
    for (const ServerListEntry& e : ServerListEntries(sql()))
        shown << e.ListName + " = " + e.DefaultCredentialText;
    // Covers the three outcomes for a default: an id not found in the list itself, one of the
    // list's own credentials, and 0 for the current user.
    EXPECT_EQ(shown, QStringList({"alpha = Unknown Credentials", "Lab = LAB\\x", "Main = Current Logged on User"}));

    const ListCredentialEntries mainEntries = CredentialEntries(sql(), first);
    EXPECT_EQ(mainEntries.caption, " Main Credentials ");
    // One stored credential plus the current user, who comes first. Main's default is still 0, so
    // the mark is on that first entry and not on CORP\y.
    ASSERT_EQ(mainEntries.entries.size(), 2);
    EXPECT_EQ(mainEntries.entries[0].UserName, "Current Logged on User");
    EXPECT_TRUE(mainEntries.entries[0].IsListDefault);
    EXPECT_FALSE(mainEntries.entries[1].IsListDefault);
    // Lab's default is its stored credential, so the mark moves from entry 0 to entry 1.
    const ListCredentialEntries labEntries = CredentialEntries(sql(), lab);
    EXPECT_FALSE(labEntries.entries[0].IsListDefault);
    EXPECT_TRUE(labEntries.entries[1].IsListDefault);
    // For an unknown list the caption falls back to a general text and even the current user entry
    // is left out.
    const ListCredentialEntries none = CredentialEntries(sql(), 4242);
    EXPECT_EQ(none.caption, " Server List Credentials ");
    EXPECT_TRUE(none.entries.isEmpty());

    // The records come in the same order as the entries above, and each list carries the same
    // image index.
    QStringList records;
    for (const TDBRecord& r : ServerListRecords(sql()))
        records << QStringLiteral("%1:%2:%3").arg(r.Id).arg(r.Name).arg(r.ImageIndex);
    EXPECT_EQ(records, QStringList({QStringLiteral("%1:alpha:43").arg(alpha), QStringLiteral("%1:Lab:43").arg(lab),
                                    QStringLiteral("%1:Main:43").arg(first)}));
    // Unlike CredentialEntries, this returns stored rows only: one record here against two entries
    // above.
    const QList<TDBRecord> creds = CredentialRecords(sql(), first);
    ASSERT_EQ(creds.size(), 1);
    EXPECT_EQ(creds.first().Name, "CORP\\y");
    EXPECT_EQ(creds.first().ImageIndex, 35);
}

TEST_F(ListsAndCredentials, ListsKeepAnyNameAndTheDefaultChoiceReachesTheDropDowns)
{
    // Covers a null name, both kinds of quotes, Cyrillic letters and a 64 character name; no name
    // is refused or shortened.
    const QString names[] = {QString(), QStringLiteral("It's \"new\""), QStringLiteral("Серверы"), QString(64, u'n')};
    for (const QString& name : names) {
        const int id = InsertServerList(sql(), name, QStringLiteral("comment ' \""));
        ServerListValues v;
        ASSERT_TRUE(ReadServerList(sql(), id, v));
        // QString treats null and empty as equal in a comparison, so the first case passes
        // whichever of the two is read back.
        EXPECT_EQ(v.ListName, name);
        EXPECT_EQ(v.ListComment, "comment ' \"");
        // A new list starts with the current user as its default.
        EXPECT_EQ(v.DefCrdID, 0);
    }
    UpdateServerList(sql(), first, QStringLiteral("Renamed"), QStringLiteral("c"));
    const int crd = db.credential(first, QStringLiteral("CORP\\z"), QStringLiteral("p"));
    // The default is stored before the model is created, so the first check covers what
    // SwitchServerList loads.
    SetListDefaultCredential(sql(), first, crd);
    ServerTreeModel model(db.connectionName());
    model.SwitchServerList(first);
    EXPECT_EQ(model.navigationCaption(), "Server List: Renamed");
    // Looking the entry up through DefaultIndex checks two things at once: that the index points
    // to the default and that the entry has the mark.
    EXPECT_EQ(model.credentialChoices().Entries.at(model.credentialChoices().DefaultIndex).Text, "CORP\\z (default)");
    // This writes to the database without going through the model, so RefreshServerLists is called
    // before the choices are read again.
    SetListDefaultCredential(sql(), first, 0);
    model.RefreshServerLists();
    EXPECT_EQ(model.credentialChoices().Entries.at(model.credentialChoices().DefaultIndex).Text,
              "Current Logged on User (default)");
}

// RemoveServerListRefusal returns the sentence to show, or an empty text when the list may go.
// Only the list whose id equals the current one is refused.
TEST_F(ListsAndCredentials, TheCurrentListIsRefusedAndAnotherGoesWithAllItsRows)
{
    EXPECT_EQ(RemoveServerListRefusal(first, first, QStringLiteral("Main")),
              "The server list \"Main\" is the current server list and can't be removed. Switch to another server list "
              "first.");
    const int lab = db.list(QStringLiteral("Lab"));
    EXPECT_TRUE(RemoveServerListRefusal(lab, first, QStringLiteral("Lab")).isEmpty());

    const int g = db.group(lab, QStringLiteral("G"));
    // F lies inside G and holds s2, so the removal must also reach servers in a nested folder.
    const int f = db.group(lab, QStringLiteral("F"), 0, true, g);
    const int s1 = db.server(lab, g, QStringLiteral("s1"));
    const int s2 = db.server(lab, f, QStringLiteral("s2"));
    db.credential(lab, QStringLiteral("LAB\\x"), QStringLiteral("p"));
    // The server that must survive has the same name as one in Lab, so a removal that matched by
    // name instead of by list would be noticed.
    const int keep = db.server(first, db.group(first, QStringLiteral("Mine")), QStringLiteral("s1"));
    // Gives each of the three servers one event, one book and one disk row under its own list id.
    // Without them the zero counts for these tables would prove nothing.
    for (int srv : {s1, s2, keep}) {
        TestEvent e;
        e.list = srv == keep ? first : lab;
        e.srv = srv;
        insertEvent(sql(), e);
        db.file.exec(QStringLiteral("INSERT INTO svlSrvBooks (LstID, SrvID, EventLog) VALUES (?, ?, 'System')"),
                     {e.list, srv});
        db.file.exec(QStringLiteral("INSERT INTO SrvDiskInfo (LstID, SrvID, Drive) VALUES (?, ?, 'C:')"), {e.list, srv});
    }
    DeleteServerList(sql(), lab);
    // Counts by list id, covering the list's own row as well as the rows that depend on it.
    for (const char* table : {"svlSrvLists", "svlSrvGroups", "svlCredentials", "svlServers", "svlEventLogs",
                              "svlSrvBooks", "SrvDiskInfo"})
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE LstID = %2").arg(QLatin1String(table)).arg(lab)), 0)
            << table;
    // The other half of the check: exactly one row per table is left for the server in Main, so
    // the removal stayed within Lab.
    for (const char* table : {"svlServers", "svlEventLogs", "svlSrvBooks", "SrvDiskInfo"})
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE SrvID = %2").arg(QLatin1String(table)).arg(keep)), 1)
            << table;
    // The question is built from the name alone, so it can be checked here although Lab has
    // already been deleted.
    EXPECT_EQ(RemoveServerListQuestion(QStringLiteral("Lab")),
              "You are about to delete \"Lab\" server list.\r\nAll stored Event records, managed Servers and Credentials "
              "linked to this server list will be also deleted.\r\r\nDo you want do continue?");
}
