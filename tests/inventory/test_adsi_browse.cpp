// The Active Directory browser's logic: the helpers between domain names, DNs and credentials, the
// tree of found objects, and the walk over the fixture's directory (forest root, sub-domains, a
// looping subRefs, retries as the current user, the error report) run as a task.

#include "ADSIBrowser.h"
#include "AdsiFixture.h"
#include "TestSupport.h"

#include "../platform/SimFixture.h"

#include <QFont>
#include <QSignalSpy>

using namespace svl;
using namespace svl::test;

namespace {

// Node names in tree order, two blanks per level, with the icon index and check state.
QStringList treeText(const AdsiTreeModel& m, const QModelIndex& parent = {}, int depth = 0)
{
    // A preorder walk: a node's line is added before the lines of its children, so the list reads
    // like the open tree. The default parent, an invalid index, stands for the root above the top
    // nodes. A container one level down with icon 31 and no check comes out as "  Servers [31] o".
    QStringList lines;
    for (int r = 0; r < m.rowCount(parent); ++r) {
        const QModelIndex i = m.index(r, 0, parent);
        QString line = QString(depth * 2, u' ') + i.data().toString() + QStringLiteral(" [")
                     + QString::number(i.data(AdsiTreeModel::ImageIndexRole).toInt()) + u']';
        // A node that offers no check state answers with an invalid variant and gets no mark at
        // all. That keeps "cannot be checked" apart from "unchecked", which is " o".
        const QVariant check = i.data(Qt::CheckStateRole);
        if (check.isValid())
            line += check.toInt() == Qt::Checked ? QStringLiteral(" x") : check.toInt() == Qt::PartiallyChecked ? QStringLiteral(" ~") : QStringLiteral(" o");
        lines << line;
        lines << treeText(m, i, depth + 1);
    }
    return lines;
}

// Depth first, and the first match in tree order wins, so this suits names that occur once. In the
// tree test "Servers" exists below both domains, and a search for it would stop at the one in
// child.corp.lan; at() is used there instead.
QModelIndex find(const AdsiTreeModel& m, const QString& name, const QModelIndex& parent = {})
{
    for (int r = 0; r < m.rowCount(parent); ++r) {
        const QModelIndex i = m.index(r, 0, parent);
        if (i.data().toString() == name)
            return i;
        if (const QModelIndex below = find(m, name, i); below.isValid())
            return below;
    }
    return {};
}

// The node at a path of names from the top.
QModelIndex at(const AdsiTreeModel& m, const QStringList& names)
{
    // An invalid index is both the starting point, the root, and the answer for a path that leads
    // nowhere. Only direct children are compared at each step, with case, so equal names in other
    // branches are not mistaken for the node.
    QModelIndex i;
    for (const QString& name : names) {
        QModelIndex next;
        for (int r = 0; r < m.rowCount(i) && !next.isValid(); ++r)
            if (m.index(r, 0, i).data().toString() == name)
                next = m.index(r, 0, i);
        if (!next.isValid())
            return {};
        i = next;
    }
    return i;
}

// What one walk produced, copied out of the walker so that it can be checked after the walker is
// gone. Entry n of crdIds belongs to entry n of paths, as one callback appends to both.
struct Walk {
    QStringList paths;
    QList<int> crdIds;
    QStringList log;
    QString errors;
    QStringList incomplete;
};

// ownCaFile false: the trust is libldap's configuration (LDAPTLS_CACERT, set by ctest), as in
// the program.
Walk walk(AdsiBrowseRequest req, bool ownCaFile = true)
{
    Walk w;
    // The request came in by value, so the certificate is set on a copy and a test can change its
    // own request and walk it again.
    if (ownCaFile)
        req.CACertFile = ldapFixture().cert();
    // Both callbacks write into w by reference while Run() is at work. w is declared before the
    // walker and therefore outlives it.
    AdsiBrowseWalker walker(
        req,
        [&](const QString& path, std::int32_t crdId) {
            w.paths << path;
            w.crdIds << crdId;
        },
        [&](int level, const QString& text, const QString&, const QString&) {
            // A log entry keeps its level and text, as in "2 Doing entire forest! ...", so a test
            // that matches a whole entry checks the level too. The other two strings are dropped.
            w.log << QString::number(level) + u' ' + text;
        });
    walker.Run();
    w.errors = walker.Errors();
    w.incomplete = walker.Incomplete();
    return w;
}

// corp.lan as the scan account.
AdsiBrowseRequest scanAccountRequest()
{
    // Credential id, autodetection and the scope of the walk stay at their defaults here; a test
    // sets the ones it is about.
    AdsiBrowseRequest req;
    req.Domains = {"corp.lan"};
    req.UserName = QString::fromLatin1(kScanUser);
    req.Password = QString::fromLatin1(kScanPassword);
    return req;
}

// It is stored for corp.lan alone. In the forest test it must serve sub.corp.lan as well, which
// works because the lookup of credentials falls back to the parent domain.
const BrowseCredential kCorpScan{QStringLiteral("corp.lan"), QString::fromLatin1(kScanUser),
                                 QString::fromLatin1(kScanPassword), 7};

} // namespace

TEST(AdsiHelpers, PathsNamesAndCredentials)
{
    // Each label between the dots becomes one DC= part of the DN, while the host part keeps the
    // name as typed. That is why the comma in "a,b.lan" is escaped after the second slash only.
    const std::pair<const char*, const char*> paths[] = {
        {"corp.lan", "LDAP://corp.lan/DC=corp,DC=lan"},
        {"sub.corp.lan", "LDAP://sub.corp.lan/DC=sub,DC=corp,DC=lan"},
        {"single", "LDAP://single/DC=single"},
        {"a,b.lan", "LDAP://a,b.lan/DC=a\\,b,DC=lan"}, // a label is one escaped DN value
    };
    for (const auto& [in, out] : paths)
        EXPECT_EQ(GetADPathByFQDN(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;

    // Only the DC parts count and are joined with dots; CN parts are passed over and the key may
    // be in either case. The inputs with a prefix have the form of the search component's row
    // lines, "name=value" or "name[index]=value", which can thus be handed over uncut.
    const std::pair<const char*, const char*> dns[] = {
        {"CN=NTDS Settings,CN=DC01,CN=Servers,CN=Default-First-Site-Name,CN=Sites,CN=Configuration,DC=corp,DC=lan",
         "corp.lan"},
        {"subRefs[0]=DC=sub,DC=corp,DC=lan", "sub.corp.lan"},
        {"DC=corp,dc=lan", "corp.lan"},
        {"masteredby=CN=x,DC=emea,DC=corp,DC=lan", "emea.corp.lan"},
    };
    for (const auto& [in, out] : dns)
        EXPECT_EQ(DNToDottedName(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;

    // A user name written DOMAIN\name can supply the domain, and so can an FQDN that holds a dot.
    // With neither, as for "x" alone, the result is empty.
    struct Cred {
        const char* user;
        const char* fqdn;
        const char* domain;
    } creds[] = {
        {"CORP\\a", "", "CORP"}, {"x", "corp.lan", "corp.lan"}, {"x", "", ""},
        {"CORP\\a", "corp", "CORP"}, // an FQDN without '.' is no DNS name
    };
    for (const Cred& c : creds)
        EXPECT_EQ(DomainFromCredentials(QString::fromUtf8(c.user), QString::fromUtf8(c.fqdn)),
                  QString::fromUtf8(c.domain))
            << c.user << " " << c.fqdn;
}

TEST(AdsiHelpers, AScanRequestTakesTheTypedDomainsElseTheDefaultOfTheChosenCredential)
{
    installDirectoryNetwork(ldapFixture()); // the computer is a member of corp.lan
    // Each row feeds one step of the fallback: 7 has an FQDN, 8 has just a short domain name, 9
    // has neither.
    const QList<CredentialRow> stored = {
        {7, QStringLiteral("EMEA\\svc"), QStringLiteral("Emea-Pass"), QStringLiteral("EMEA"),
         QStringLiteral("emea.corp.lan")},
        {8, QStringLiteral("LAB\\x"), QStringLiteral("Lab-Pass"), QStringLiteral("LAB"), QString()},
        {9, QStringLiteral("x"), QStringLiteral("X-Pass"), QString(), QString()},
    };
    // Ids 0 and -1 are choices rather than stored rows: 0 is the current user, -1 is
    // autodetection. Both leave the user empty and give the paths id 0, so Autodetect is what
    // tells them apart. Typed domains replace the default, are split at semicolons or commas, and
    // lose the blanks around them.
    struct Case {
        int credential;
        const char* typed;
        QStringList domains;
        const char* user;
        int crdId;
        bool autodetect;
    } cases[] = {
        {0, "", {"corp.lan"}, "", 0, false},                 // the computer's own domain
        {-1, "", {"corp.lan"}, "", 0, true},
        {7, "", {"emea.corp.lan"}, "EMEA\\svc", 7, false},   // the credential's FQDN
        {8, "", {"LAB"}, "LAB\\x", 8, false},                // else its user's domain
        {9, "", {}, "x", 9, false},                          // neither: nothing to scan
        {42, "", {}, "", 42, false},                         // a credential that is gone
        {7, "a.lan;b.lan", {"a.lan", "b.lan"}, "EMEA\\svc", 7, false},
        {0, " a.lan , b.lan ", {"a.lan", "b.lan"}, "", 0, false},
    };
    for (const Case& c : cases) {
        BrowseChoices choices;
        choices.CredentialId = c.credential;
        choices.DomainText = QString::fromUtf8(c.typed);
        choices.ServersOnly = true;
        const AdsiBrowseRequest req = PrepareBrowseRequest(choices, stored);
        const std::string what = std::to_string(c.credential) + " \"" + c.typed + "\"";
        EXPECT_EQ(req.Domains, c.domains) << what;
        EXPECT_EQ(req.UserName, QString::fromUtf8(c.user)) << what;
        // The password must be there exactly when a user is. For id 42, which is not among the
        // rows, both stay empty although the request still carries the id.
        EXPECT_EQ(req.Password.isEmpty(), QString::fromUtf8(c.user).isEmpty()) << what;
        EXPECT_EQ(req.CrdID, c.crdId) << what;
        EXPECT_EQ(req.Autodetect, c.autodetect) << what;
        EXPECT_TRUE(req.ServersOnly) << what;
        // An assertion that stops the test, because the next line reads entry 0 and must not do so
        // on an empty list.
        ASSERT_EQ(req.Credentials.size(), 3) << what; // for autodetect, whichever entry is chosen
        EXPECT_EQ(req.Credentials[0].Password, QStringLiteral("Emea-Pass")) << what;
    }

    // A computer in a workgroup has no domain of its own to offer.
    platform::test::ActiveNetwork workgroup(platform::test::makeNetwork(R"({"format": 1,
        "local": {"name": "LONER", "user": "LONER\\me"}, "hosts": []})"));
    // The same stored credentials as above, but now there is no membership to fall back on and
    // nothing was typed, so the list of domains is empty.
    EXPECT_EQ(PrepareBrowseRequest(BrowseChoices{}, stored).Domains, QStringList());
}

TEST(AdsiHelpers, FindCredentialsForDomainNeverTriesASingleLabel)
{
    // The order matters: ids 2 and 3 name the same domain in different case, and the earlier one
    // has to win. Id 1 is the bait, since going up from any name in .lan would end at "lan" if
    // single labels were tried.
    const QList<BrowseCredential> stored = {{"lan", "LAN\\x", "p0", 1},
                                            {"CORP.LAN", "CORP\\a", "pa", 2},
                                            {"corp.lan", "CORP\\b", "pb", 3},
                                            {"emea.corp.lan", "EMEA\\e", "pe", 4}};
    struct Case {
        const char* domain;
        QList<BrowseCredential> creds;
        int crdId; // 0: none found
    } cases[] = {
        {"corp.lan", stored, 2},                       // the first match, without case
        {"a.corp.lan", stored, 2},                     // a parent of two labels
        {"x.emea.corp.lan", stored, 4},                // the nearest parent first
        {"other.lan", stored, 0},                      // "lan" alone is never tried
        {"corp.lan", {{"lan", "LAN\\x", "p", 1}}, 0},
        {"single", stored, 0},
    };
    // The lookup drops one label from the left at a time. "x.emea.corp.lan" becomes
    // "emea.corp.lan" and stops at id 4 before it gets to "corp.lan" and id 2. "other.lan" would
    // next become "lan", so it ends with nothing found and id 0.
    for (const Case& c : cases) {
        const FoundCredential f = FindCredentialsForDomain(c.creds, QString::fromUtf8(c.domain));
        EXPECT_EQ(f.Found, c.crdId != 0) << c.domain;
        EXPECT_EQ(f.CrdID, c.crdId) << c.domain;
    }
    // User and password must come from the same entry as the id, not just the id be right.
    const FoundCredential f = FindCredentialsForDomain(stored, QStringLiteral("emea.corp.lan"));
    EXPECT_EQ(f.UserName, QStringLiteral("EMEA\\e"));
    EXPECT_EQ(f.Password, QStringLiteral("pe"));
}

TEST(AdsiTree, AddADSIPathToTreeBuildsDomainsContainersAndComputers)
{
    AdsiTreeModel m;
    m.setManagedNames({QStringLiteral("pc2")});
    int newFound = 0;
    m.SetNewServersFound = [&](bool) { ++newFound; };
    // A path is read from its right end: the last part is the top node and the first part the
    // computer. A DC part holds a whole domain name, and two of them in a row nest a child domain
    // below its parent.
    const QStringList paths = {
        "CN=PC1,OU=Servers,DC=corp.lan",
        "CN=PC2,OU=servers,DC=CORP.LAN",          // the same domain and container, other case
        "CN=PC3,OU=Berlin,OU=Servers,DC=corp.lan",
        "CN=SUBPC,OU=Servers,DC=child.corp.lan,DC=corp.lan",
        "CN=Odd\\, one,OU=Sales\\, EMEA,DC=corp.lan", // escaped commas stay in their names
        "CN=LONE",
    };
    // The invalid index adds below the root. The 5 is the credential id that the computer's record
    // is expected to carry further down.
    for (const QString& p : paths)
        m.AddADSIPathToTree({}, p, p, 5);
    m.sortTree();
    // Icon 30 marks a domain, 31 a container, 68 a computer and 28 a computer that is managed. The
    // order is by name without case, so "corp.lan" precedes "LONE", and a container such as Berlin
    // sorts among the computers next to it.
    EXPECT_EQ(treeText(m), (QStringList{
                               "corp.lan [30]",
                               "  child.corp.lan [30]",
                               "    Servers [31] o",
                               "      SUBPC [68] o",
                               "  Sales, EMEA [31] o",
                               "    Odd, one [68] o",
                               "  Servers [31] o",
                               "    Berlin [31] o",
                               "      PC3 [68] o",
                               "    PC1 [68] o",
                               "    PC2 [28] o", // managed already (names compared without case)
                               "LONE [68] o",
                           }));
    // Six computers were added, yet the callback ran once: it is no count of what was found.
    EXPECT_EQ(newFound, 1);
    // The managed computer counts too, and so does the one that stands outside any domain.
    EXPECT_EQ(m.computerCount(), 6);
    const TADSITreeRec* sub = m.record(find(m, "SUBPC"));
    ASSERT_TRUE(sub);
    // The domain of a computer is the nearest one above it, not the top of its branch.
    EXPECT_EQ(sub->Domain, QStringLiteral("child.corp.lan"));
    EXPECT_EQ(sub->CrdID, 5);
    EXPECT_EQ(sub->Kind, AdsiComputer);
    EXPECT_EQ(m.record(find(m, "PC1"))->Domain, QStringLiteral("corp.lan"));
    EXPECT_TRUE(find(m, "corp.lan").data(Qt::FontRole).value<QFont>().bold());
    // This agrees with the tree text above, where domain lines carry no check mark.
    EXPECT_FALSE(m.flags(find(m, "corp.lan")) & Qt::ItemIsUserCheckable);

    // checking a container checks what is below it; its parent is then partly checked
    QSignalSpy checks(&m, &AdsiTreeModel::checkStatesChanged);
    EXPECT_FALSE(m.HasFullyCheckedNode());
    // Berlin holds PC3 alone. The check goes down to PC3 and up to Servers, which becomes partly
    // checked because PC1 and PC2 are still open. One fully checked node anywhere is enough for
    // HasFullyCheckedNode.
    ASSERT_TRUE(m.setData(find(m, "Berlin"), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(find(m, "PC3").data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(at(m, {"corp.lan", "Servers"}).data(Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
    EXPECT_TRUE(m.HasFullyCheckedNode());
    ASSERT_TRUE(m.setData(find(m, "PC1"), Qt::Checked, Qt::CheckStateRole));
    ASSERT_TRUE(m.setData(find(m, "PC2"), Qt::Checked, Qt::CheckStateRole));
    // Servers was never set itself: it turns checked once Berlin, PC1 and PC2 all are.
    EXPECT_EQ(at(m, {"corp.lan", "Servers"}).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    QStringList checked;
    for (const TADSITreeRec& r : m.CheckedComputers())
        checked << r.Name;
    // Containers are left out, and the computers come in tree order rather than in the order of
    // checking. PC3 leads because Berlin sorts before PC1.
    EXPECT_EQ(checked, (QStringList{"PC3", "PC1", "PC2"}));
    ASSERT_TRUE(m.setData(at(m, {"corp.lan", "Servers"}), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(m.HasFullyCheckedNode());
    // One signal for each of the four setData calls, however many nodes a call changed on the way
    // up and down.
    EXPECT_EQ(checks.count(), 4);
}

TEST(AdsiWalk, ListsADomainsComputersBelowItsNode)
{
    installDirectoryNetwork(ldapFixture());
    AdsiBrowseRequest req = scanAccountRequest();
    req.CrdID = 7;
    req.ServersOnly = true;
    const Walk w = walk(req);
    EXPECT_EQ(w.errors, QString());
    EXPECT_EQ(w.paths.size(), 50); // 48 servers and 2 domain controllers
    // The walker folds the DN's DC parts into one dotted name: DC=corp,DC=lan becomes DC=corp.lan.
    // This is the form the tree model takes its nodes from.
    EXPECT_TRUE(w.paths.contains(QStringLiteral("CN=SRV001,OU=Servers,DC=corp.lan")));
    EXPECT_TRUE(w.paths.contains(QStringLiteral("CN=DC01,OU=Domain Controllers,DC=corp.lan")));
    // Fifty ids shrink to one in the set, which proves that no path carries another id.
    EXPECT_EQ(QSet<int>(w.crdIds.begin(), w.crdIds.end()), QSet<int>{7});

    req.ServersOnly = false;
    EXPECT_EQ(walk(req).paths.size(), 250);
}

TEST(AdsiWalk, SubDomainsAreWalkedOnceThoughTheirSubRefsLoopBack)
{
    // sub.corp.lan's head names corp.lan among its subRefs again: the walk ends all the same
    installDirectoryNetwork(ldapFixture());
    AdsiBrowseRequest req = scanAccountRequest();
    req.ScanSubdomains = true;
    const Walk w = walk(req);
    EXPECT_EQ(w.errors, QString());
    // 250 computers of corp.lan and 30 of sub.corp.lan. A second visit to either would raise the
    // sum.
    EXPECT_EQ(w.paths.size(), 280);
    // The child's name comes first and its parent follows, so the tree can hang the sub-domain
    // below corp.lan.
    EXPECT_TRUE(w.paths.contains(QStringLiteral("CN=SUBWS001,OU=Workstations,DC=sub.corp.lan,DC=corp.lan")));
    EXPECT_EQ(w.paths.filter(QStringLiteral("CN=SRV001,")).size(), 1);
}

TEST(AdsiWalk, ForestRootThroughMasteredBy)
{
    installDirectoryNetwork(ldapFixture());
    AdsiBrowseRequest req;
    // The walk is given the child domain and has to find its own way up to the root, so computers
    // of corp.lan in the result show that it got there.
    req.Domains = {"sub.corp.lan"};
    req.Autodetect = true;
    req.ScanForest = true;
    req.ScanSubdomains = true;
    req.Credentials = {kCorpScan};
    const Walk w = walk(req);
    EXPECT_EQ(w.errors, QString());
    EXPECT_TRUE(w.log.contains(QStringLiteral("2 Doing entire forest! Root domain: corp.lan"))) << w.log.join('\n').toStdString();
    EXPECT_TRUE(w.log.contains(QStringLiteral("0 Forest root domain found [1] is: corp.lan; ADPath: LDAP://corp.lan/DC=corp,DC=lan")));
    EXPECT_EQ(w.paths.size(), 280);
    EXPECT_TRUE(w.paths.contains(QStringLiteral("CN=WS0001,OU=Workstations,DC=corp.lan")));
    // Although the request named sub.corp.lan, its computers are listed below corp.lan: the walk
    // started again from the root and came down.
    EXPECT_TRUE(w.paths.contains(QStringLiteral("CN=SUBDC01,OU=Domain Controllers,DC=sub.corp.lan,DC=corp.lan")));
    EXPECT_EQ(QSet<int>(w.crdIds.begin(), w.crdIds.end()), QSet<int>{7});
}

TEST(AdsiWalk, WrongAutodetectedCredentialsAreRetriedAsTheCurrentUser)
{
    // sub.corp.lan may be read anonymously, which is what the current user is without a ticket
    installDirectoryNetwork(ldapFixture());
    AdsiBrowseRequest req;
    req.Domains = {"sub.corp.lan"};
    req.Autodetect = true;
    // The domain matches, so autodetection picks this entry; only its password is wrong.
    req.Credentials = {{"sub.corp.lan", "CN=svc-sub,CN=Users,DC=sub,DC=corp,DC=lan", "wrong", 9}};
    const Walk w = walk(req);
    EXPECT_EQ(w.errors, QString());
    EXPECT_TRUE(w.log.contains(QStringLiteral("3 SVL will try to perform a new ADSI search using current credentials")));
    EXPECT_EQ(w.paths.size(), 30);
    // The paths carry 0, the current user, and not 9: the id follows the credentials that worked,
    // not the ones tried first.
    EXPECT_EQ(QSet<int>(w.crdIds.begin(), w.crdIds.end()), QSet<int>{0});
}

TEST(AdsiWalk, AutodetectedCredentialsBindThroughLibldapsConfiguredTrust)
{
    // sub.corp.lan may also be read anonymously: a bind that failed would go unnoticed but for
    // the credential the computers carry.
    installDirectoryNetwork(ldapFixture());
    AdsiBrowseRequest req;
    req.Domains = {"sub.corp.lan"};
    req.Autodetect = true;
    req.Credentials = {{"sub.corp.lan", "CN=svc-sub,CN=Users,DC=sub,DC=corp,DC=lan", kScanPassword, 9}};
    // Passing false leaves CACertFile empty, so the TLS check rests on libldap's own settings.
    const Walk w = walk(req, false);
    EXPECT_EQ(w.errors, QString());
    // No retry may have taken place, since a retry would list the same 30 computers and hide the
    // failed bind.
    EXPECT_TRUE(w.log.filter(QStringLiteral("current credentials")).isEmpty()) << w.log.join('\n').toStdString();
    EXPECT_EQ(w.paths.size(), 30);
    EXPECT_EQ(QSet<int>(w.crdIds.begin(), w.crdIds.end()), QSet<int>{9});
}

TEST(AdsiWalk, ADomainTheDirectoryCutsShortIsListedAndReportedIncomplete)
{
    // the directory sends this account at most 60 entries of any search
    installDirectoryNetwork(ldapFixture());
    AdsiBrowseRequest req = scanAccountRequest();
    req.UserName = QStringLiteral("CN=svc-limited,CN=Users,DC=corp,DC=lan");
    req.CrdID = 4;
    const Walk w = walk(req);
    EXPECT_EQ(w.paths.size(), 60);
    // the domain was browsed: no error, but the list is marked incomplete and the log says why
    EXPECT_EQ(w.errors, QString());
    EXPECT_EQ(w.incomplete, QStringList{"corp.lan"});
    // Matched as a part of the entry and counted, so the cut is reported once and not again for
    // each page.
    EXPECT_EQ(w.log.filter(QStringLiteral("0 ADSI search of LDAP://corp.lan/DC=corp,DC=lan: the directory's size or "
                                          "time limit ended the search early"))
                  .size(),
              1)
        << w.log.join('\n').toStdString();
}

TEST(AdsiWalk, DomainsThatCannotBeBrowsedMakeTheErrorReport)
{
    // Port 1 on the loopback address stands for a host that cannot be reached; corp.lan and
    // sub.corp.lan are served by the fixture.
    installDirectoryNetwork(ldapFixture(), QJsonObject{{"bad.lan", "ldap://127.0.0.1:1"}});
    AdsiBrowseRequest req;
    req.Domains = {"bad.lan", "corp.lan", "sub.corp.lan"}; // corp.lan refuses the current user
    const Walk w = walk(req);
    // The failed domains are strung together in the order of the request, each led by two carriage
    // returns. The code is printed in hexadecimal: 32 is 3 * 16 + 2 = 50, insufficient access.
    EXPECT_EQ(w.errors, QStringLiteral("\r\rbad.lan - Error: Can't contact LDAP server"
                                       "\r\rcorp.lan - Error: Search in ADSI failed (result code 32)"));
    EXPECT_EQ(w.paths.size(), 30); // the domains that answered are still listed
    EXPECT_TRUE(w.log.filter(QStringLiteral("Error raised on ADSI_ListServersEx. Reason: Can't contact LDAP server"))
                    .size() == 1);
}

TEST(AdsiWalk, RunsAsATaskAndHandsPathsOverInOrder)
{
    installDirectoryNetwork(ldapFixture());
    AdsiBrowseRequest req = scanAccountRequest();
    // This test does not go through walk(), so it sets the certificate itself.
    req.CACertFile = ldapFixture().cert();
    req.ScanSubdomains = true;
    TaskRunner runner;
    auto task = std::make_unique<TADSIBrowseThread>(req);
    task->LogLine = [](int, const QString&, const QString&, const QString&) {};
    QStringList paths;
    // A value the task would not send. Finding it empty at the end shows that errorsPublished did
    // arrive, with no errors in it.
    QString errors = QStringLiteral("(none)");
    // Connected before the start, so that no batch is lost. With the runner as context object the
    // lambda runs in the runner's thread, which is this one, and the lists need no lock.
    QObject::connect(task.get(), &TADSIBrowseThread::pathsFound, &runner,
            [&](const QStringList& p, const QList<int>& ids) {
                EXPECT_EQ(p.size(), ids.size());
                paths << p;
            });
    QObject::connect(task.get(), &TADSIBrowseThread::errorsPublished, &runner, [&](const QString& e) { errors = e; });
    // The runner takes ownership and the local pointer is null from here on; what follows uses the
    // returned one.
    Task* t = runner.start(std::move(task));
    QSignalSpy ended(t, &Task::ended);
    ASSERT_TRUE(ended.wait(60000));
    EXPECT_TRUE(ended.at(0).at(0).toBool());
    // Counted right after the end of the task, so the batches must have been delivered before
    // ended was.
    EXPECT_EQ(paths.size(), 280);
    EXPECT_EQ(errors, QString());
}
