// The Active Directory search component against a real directory (the slapd fixture): its filter,
// its property rules, paging, the row limit, multi-valued lines, binding over TLS only, and the
// command-line tool that prints its rows.

#include "ADSISearch.h"
#include "AdsiFixture.h"
#include "FakeLdapPeer.h"
#include "TestSupport.h"

#include <QProcess>
#include <QTest>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <thread>

using namespace svl;
using namespace svl::test;

namespace {

QString exceptionText(const std::function<void()>& fn)
{
    // Only the component's own exception is turned into text; any other passes on and fails the
    // test. The fixed text for "nothing raised" lets a test compare in both directions, for a
    // failure or for success.
    try {
        fn();
    } catch (const EADSISearchException& e) {
        return e.text();
    }
    return QStringLiteral("(nothing raised)");
}

QList<QStringList> allRows(TADSISearch& s)
{
    // FirstRow goes back to the start and NextRow fetches further pages when needed, until an
    // empty optional ends the loop. A page that fails raises from in here, so callers that expect
    // it wrap the whole call.
    QList<QStringList> rows;
    for (auto row = s.FirstRow(); row; row = s.NextRow())
        rows << *row;
    return rows;
}

// A component bound as the scan account over TLS, searching the computers of corp.lan.
void scanAccount(TADSISearch& s, const LdapFixture& f, const QString& dn = QStringLiteral("DC=corp,DC=lan"))
{
    // The common starting point. Tests change single properties afterwards, so each difference in
    // the result has one cause. With adspath as the sole attribute a row is one line that
    // identifies its computer.
    s.setBasePath(f.path(dn));
    s.setUserName(QString::fromLatin1(kScanUser));
    s.setPassword(QString::fromLatin1(kScanPassword));
    s.setCACertFile(f.cert());
    s.setObjectCategory(QStringLiteral("Computer"));
    s.setAttributes(QStringLiteral("adspath"));
}

} // namespace

TEST(AdsiSearchText, FilterForms)
{
    // Class and category are always present, and empty counts as "*". A lone "*" stays a wildcard,
    // while a star inside a longer value is escaped. The caller's filter is put in parentheses and
    // otherwise left alone, so its own stars keep working.
    struct Case {
        const char* objectClass;
        const char* category;
        const char* filter;
        const char* expected;
    } cases[] = {
        {"", "Computer", "operatingSystem=*Server*",
         "(&(objectClass=*)(objectCategory=Computer)(operatingSystem=*Server*))"},
        {"*", "*", "", "(&(objectClass=*)(objectCategory=*))"},
        {"user", "", "", "(&(objectClass=user)(objectCategory=*))"},
        // a class or category is one value: its special characters cannot change the filter
        {"a*b", "x)(cn=*", "", "(&(objectClass=a\\2ab)(objectCategory=x\\29\\28cn=\\2a))"},
        {"back\\slash", "domain", "", "(&(objectClass=back\\5cslash)(objectCategory=domain))"},
    };
    for (const Case& c : cases) {
        TADSISearch s;
        s.setObjectClass(QString::fromUtf8(c.objectClass));
        s.setObjectCategory(QString::fromUtf8(c.category));
        s.setFilter(QString::fromUtf8(c.filter));
        EXPECT_EQ(s.FilterText(), QString::fromUtf8(c.expected)) << c.expected;
    }
}

TEST(AdsiSearchText, EscapingAndCommaText)
{
    // A special character gets a backslash wherever it stands, but a blank matters only at the
    // start or end, and "#" is tested as the first character, where it has a meaning in a DN.
    const std::pair<const char*, const char*> dnValues[] = {
        {"corp", "corp"},         {"a,b", "a\\,b"},     {"x=y+z", "x\\=y\\+z"},
        {" lead", "\\ lead"},     {"trail ", "trail\\ "}, {"#hash", "\\#hash"},
        {"q\"<>;", "q\\\"\\<\\>\\;"}, {"back\\", "back\\\\"},
    };
    for (const auto& [in, out] : dnValues)
        EXPECT_EQ(EscapeDNValue(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
    // A filter uses another escape than a DN: a backslash and the character's hex code, so "("
    // becomes \28. Letters outside ASCII stay as they are.
    EXPECT_EQ(EscapeFilterValue(QStringLiteral("M\u00fcller (*)")), QStringLiteral("M\u00fcller \\28\\2a\\29"));

    EXPECT_EQ(SplitCommaText(QStringLiteral("adspath")), QStringList{"adspath"});
    EXPECT_EQ(SplitCommaText(QStringLiteral("cn, dNSHostName,operatingSystem")),
              (QStringList{"cn", "dNSHostName", "operatingSystem"}));
    // Quotes keep a blank inside an item; outside them the blank after a comma is dropped, as in
    // the line above.
    EXPECT_EQ(SplitCommaText(QStringLiteral("\"a b\",c")), (QStringList{"a b", "c"}));
    // Empty text gives no items, not one empty item.
    EXPECT_TRUE(SplitCommaText(QString()).isEmpty());
    // 49 is 3 * 16 + 1. A negative code, as libldap uses for its own errors, prints as an unsigned
    // 32-bit number.
    EXPECT_EQ(ResultCodeHex(49), QStringLiteral("31"));
    EXPECT_EQ(ResultCodeHex(-1), QStringLiteral("FFFFFFFF"));
}

TEST(AdsiSearchProperties, DefaultsAndIgnoredValues)
{
    TADSISearch s;
    EXPECT_EQ(s.ObjectClass(), QStringLiteral("*"));
    EXPECT_EQ(s.ObjectCategory(), QStringLiteral("*"));
    EXPECT_EQ(s.PageSize(), 100);
    EXPECT_EQ(s.MaxRows(), 0);
    EXPECT_EQ(s.SearchScope(), TSearchScope::scSubtree);
    EXPECT_FALSE(s.ChaseReferrals());
    // A negative value leaves the property as it was. Zero is a value of its own for both: no row
    // limit, and for the page size no paging.
    s.setMaxRows(-1);
    EXPECT_EQ(s.MaxRows(), 0);
    s.setPageSize(-5);
    EXPECT_EQ(s.PageSize(), 100);
    // Set to something else first, so that the return to "*" is a change one can see.
    s.setObjectCategory(QStringLiteral("Computer"));
    s.setObjectCategory(QString());
    EXPECT_EQ(s.ObjectCategory(), QStringLiteral("*"));
    // Asking for rows before a search raises an exception. An empty result would look like a
    // search that found nothing.
    EXPECT_EQ(exceptionText([&] { s.FirstRow(); }), QStringLiteral("Search has not been executed yet"));
    EXPECT_EQ(exceptionText([&] { s.NextRow(); }), QStringLiteral("Search has not been executed yet"));
}

TEST(AdsiSearchProperties, WhichChangesClearTheExecutedState)
{
    const LdapFixture f = ldapFixture();
    // The rule the table pins down: a new base path, filter, class, category or account makes the
    // executed search void. The other properties listed leave it in force, and so does setting a
    // value that is already there.
    struct Case {
        const char* what;
        std::function<void(TADSISearch&)> change;
        bool clears;
    } cases[] = {
        {"base path", [](TADSISearch& s) { s.setBasePath(s.BasePath() + QStringLiteral(" ")); }, true},
        {"filter", [](TADSISearch& s) { s.setFilter(QStringLiteral("cn=*")); }, true},
        {"object class", [](TADSISearch& s) { s.setObjectClass(QStringLiteral("computer")); }, true},
        {"object category", [](TADSISearch& s) { s.setObjectCategory(QStringLiteral("domain")); }, true},
        {"user name", [](TADSISearch& s) { s.setUserName(QStringLiteral("CN=x")); }, true},
        {"password", [](TADSISearch& s) { s.setPassword(QStringLiteral("other")); }, true},
        {"same category again", [](TADSISearch& s) { s.setObjectCategory(QStringLiteral("Computer")); }, false},
        {"same base path again", [](TADSISearch& s) { s.setBasePath(s.BasePath()); }, false},
        {"attributes", [](TADSISearch& s) { s.setAttributes(QStringLiteral("cn")); }, false},
        {"max rows", [](TADSISearch& s) { s.setMaxRows(3); }, false},
        {"page size", [](TADSISearch& s) { s.setPageSize(7); }, false},
        {"scope", [](TADSISearch& s) { s.setSearchScope(TSearchScope::scOneLevel); }, false},
        {"referrals", [](TADSISearch& s) { s.setChaseReferrals(true); }, false},
    };
    for (const Case& c : cases) {
        TADSISearch s;
        scanAccount(s, f);
        // A real search, because the state to be cleared exists only after one has succeeded.
        s.ExecuteSearch();
        ASSERT_TRUE(s.Executed()) << c.what;
        c.change(s);
        EXPECT_EQ(s.Executed(), !c.clears) << c.what;
    }
}

TEST(AdsiSearch, PagesThroughEveryComputerAndStopsAtMaxRows)
{
    const LdapFixture f = ldapFixture();
    struct Case {
        const char* what;
        int pageSize;
        int maxRows;
        int rows;
        bool incomplete = false; // the directory's own limit cut the search
        bool limitedAccount = false; // CN=svc-limited: the directory sends it at most 60 entries
    } cases[] = {
        {"250 computers in pages of 100", 100, 0, 250},
        {"one page of up to 1000", 1000, 0, 250},
        {"pages of 7", 7, 0, 250},
        {"a row limit keeps the rows got so far", 100, 10, 10},
        {"a row limit across pages", 100, 130, 130},
        // without paging the directory stops at 100 entries: the component keeps them, and says so
        {"no paging", 0, 0, 100, true},
        {"the account's limit cuts a paged search", 100, 0, 60, true, true},
        {"the account's limit in small pages", 7, 0, 60, true, true},
        {"a row limit of the account's size is no cut", 100, 60, 60, false, true},
        {"a row limit below the account's", 100, 30, 30, false, true},
    };
    for (const Case& c : cases) {
        TADSISearch s;
        scanAccount(s, f);
        if (c.limitedAccount)
            s.setUserName(QStringLiteral("CN=svc-limited,CN=Users,DC=corp,DC=lan"));
        // Set after scanAccount(), which leaves the page size and row limit alone.
        s.setPageSize(c.pageSize);
        s.setMaxRows(c.maxRows);
        s.ExecuteSearch();
        const QList<QStringList> rows = allRows(s);
        QSet<QString> distinct;
        // The distinct adspath lines are counted beside the rows, because a page delivered twice
        // in place of another would still give the right number of rows.
        for (const QStringList& r : rows)
            distinct.insert(r.value(0));
        EXPECT_EQ(rows.size(), c.rows) << c.what;
        EXPECT_EQ(distinct.size(), c.rows) << c.what;
        // Asked after the rows were read, since the cut may show on a late page. In pages of 7 the
        // limit of 60 falls in the ninth: 8 * 7 = 56, and 4 more. With a row limit of 60 the
        // component has what it wanted, so nothing counts as cut.
        EXPECT_EQ(s.Incomplete(), c.incomplete) << c.what;
    }
}

TEST(AdsiSearch, ADirectoryThatRepeatsItsPagedCookieEndsTheSearchWithAnError)
{
    // Every page comes back with the cookie "same": asked for it again, the directory would send
    // the same page for ever (this peer gives up after kMaxPages).
    FakeLdapPeer peer(FakeLdapPeer::Mode::RepeatedCookie);
    TADSISearch s;
    // The path names an address and the peer's own port, and no user is set, so the search needs
    // neither name lookup nor TLS.
    s.setBasePath(QStringLiteral("LDAP://127.0.0.1:%1/DC=loop,DC=lan").arg(peer.port()));
    // Declared outside the lambda so that the count survives the exception.
    int rows = 0;
    // Reading belongs inside as well: the first page is in order, and the error comes when the
    // next one is fetched.
    const QString text = exceptionText([&] {
        s.ExecuteSearch();
        for (auto row = s.FirstRow(); row; row = s.NextRow())
            ++rows;
    });
    EXPECT_EQ(text, QStringLiteral("GetNextRow failed (2): the directory sent a paged-results cookie it had sent "
                                   "before; the search was stopped"));
    EXPECT_EQ(rows, 1); // the first page's; the second repeated the cookie
    // The first page could not be told from a normal one. The second showed the repeated cookie,
    // and no third was asked for.
    EXPECT_EQ(peer.pagesSent(), 2);
}

TEST(AdsiSearch, ACancelEndsASearchWaitingForASilentDirectoryAtOnce)
{
    FakeLdapPeer silent(FakeLdapPeer::Mode::Silent);
    // Shared by both threads and declared before the worker, which is joined while it still
    // exists.
    TADSICancel cancel;
    QString text;
    std::thread worker([&] {
        TADSISearch s;
        s.setCancel(&cancel);
        s.setBasePath(QStringLiteral("LDAP://127.0.0.1:%1/DC=quiet,DC=lan").arg(silent.port()));
        text = exceptionText([&] { s.ExecuteSearch(); });
    });
    // Waits until the peer has seen the connection, so the cancel meets a search in progress and
    // not one yet to start.
    EXPECT_TRUE(QTest::qWaitFor([&] { return silent.connections() == 1; }, 20000));
    cancel.cancel();
    // After the join the worker's text can be read without a lock.
    worker.join();
    EXPECT_EQ(text, QStringLiteral("The search was canceled."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.connectionEnded(); }, 30000));
    EXPECT_TRUE(silent.clientHungUpFirst()); // not the peer, after its bound
    // a search that starts after the cancel does not even connect
    TADSISearch late;
    late.setCancel(&cancel);
    late.setBasePath(QStringLiteral("LDAP://127.0.0.1:%1/DC=quiet,DC=lan").arg(silent.port()));
    EXPECT_EQ(exceptionText([&] { late.ExecuteSearch(); }), QStringLiteral("The search was canceled."));
    // Still the one connection of the first search. The cancel object stays canceled, so one
    // object covers later searches too.
    EXPECT_EQ(silent.connections(), 1);
}

TEST(AdsiSearch, FirstRowStartsOverAfterLaterPages)
{
    const LdapFixture f = ldapFixture();
    TADSISearch s;
    scanAccount(s, f);
    s.ExecuteSearch();
    // A copy, because the component moves on before it is compared.
    const QStringList first = *s.FirstRow();
    // With the default page size of 100, row 151 lies on the second page. Going back to the first
    // row then means starting the search over, not stepping back within a page.
    for (int i = 0; i < 150; ++i)
        ASSERT_TRUE(s.NextRow());
    EXPECT_EQ(*s.FirstRow(), first);
    // allRows() calls FirstRow again and must get the full 250, not what was left over.
    EXPECT_EQ(allRows(s).size(), 250);
}

TEST(AdsiSearch, RowLinesOfSingleAndMultiValuedAttributes)
{
    const LdapFixture f = ldapFixture();
    TADSISearch s;
    scanAccount(s, f);
    s.setAttributes(QStringLiteral("adspath,description,dNSHostName,cn"));
    s.setFilter(QStringLiteral("cn=SRV001"));
    s.ExecuteSearch();
    const auto row = s.FirstRow();
    ASSERT_TRUE(row);
    // The lines follow the order of the requested attributes. Several values are numbered from
    // [0], a single value has no index. The adspath is put together from the host and port of the
    // base path and the entry's DN.
    EXPECT_EQ(*row, (QStringList{
                        QStringLiteral("adspath=LDAP://127.0.0.1:%1/CN=SRV001,OU=Servers,DC=corp,DC=lan").arg(f.port),
                        "description[0]=web", "description[1]=sql", "description[2]=backup",
                        "dNSHostName=srv001.corp.lan", "cn=SRV001"}));
    EXPECT_FALSE(s.NextRow());

    // a domain's name, not an address: the adspath names the domain as the base path did
    installDirectoryNetwork(f);
    TADSISearch byName;
    scanAccount(byName, f);
    // Set after scanAccount(), whose path holds the fixture's address. The domain name can be used
    // because the directory network was installed just before.
    byName.setBasePath(QStringLiteral("LDAP://corp.lan/DC=corp,DC=lan"));
    byName.setFilter(QStringLiteral("cn=WS0001"));
    byName.ExecuteSearch();
    EXPECT_EQ(*byName.FirstRow(), QStringList{"adspath=LDAP://corp.lan/CN=WS0001,OU=Workstations,DC=corp,DC=lan"});
}

TEST(AdsiSearch, AResultWithoutRows)
{
    const LdapFixture f = ldapFixture();
    TADSISearch s;
    scanAccount(s, f);
    s.setFilter(QStringLiteral("cn=NOSUCHCOMPUTER"));
    s.ExecuteSearch();
    // A search that ran but found nothing ends quietly: both calls return an empty optional,
    // unlike the exception raised before any search.
    EXPECT_FALSE(s.FirstRow());
    EXPECT_FALSE(s.NextRow());
}

TEST(AdsiSearch, ReferralsOfChildDomainsAreNotFollowed)
{
    // corp.lan's subtree holds referrals to sub.corp.lan and the configuration: neither is a row,
    // and sub.corp.lan's computers are not among corp.lan's
    const LdapFixture f = ldapFixture();
    TADSISearch s;
    scanAccount(s, f);
    // These computers exist in the child domain, so a followed referral would turn up here as a
    // row.
    s.setFilter(QStringLiteral("cn=SUBWS*"));
    s.ExecuteSearch();
    EXPECT_FALSE(s.FirstRow());
    TADSISearch sub;
    scanAccount(sub, f, QStringLiteral("DC=sub,DC=corp,DC=lan"));
    sub.ExecuteSearch();
    // Searched at its own base, the child domain does answer with 30 computers. The empty result
    // above is therefore due to the referral, not to a lack of entries.
    EXPECT_EQ(allRows(sub).size(), 30);
}

TEST(AdsiSearchBind, FailuresRaiseTheirText)
{
    const LdapFixture f = ldapFixture();
    // Each setup spoils one part of a working component. The last two never get as far as the
    // network: one has the wrong scheme, the other a "?" in the host, which would begin another
    // part of an LDAP URL.
    struct Case {
        const char* what;
        std::function<void(TADSISearch&)> setup;
        const char* text;
    } cases[] = {
        {"wrong password", [](TADSISearch& s) { s.setPassword(QStringLiteral("wrong")); }, "Invalid credentials"},
        {"anonymous on a domain that needs a bind (50, insufficient access)",
         [](TADSISearch& s) {
             s.setUserName(QString());
             s.setPassword(QString());
         },
         "Search in ADSI failed (result code 32)"},
        {"no directory there",
         [](TADSISearch& s) { s.setBasePath(QStringLiteral("LDAP://127.0.0.1:1/DC=corp,DC=lan")); },
         "Can't contact LDAP server"},
        {"not an ADsPath", [](TADSISearch& s) { s.setBasePath(QStringLiteral("http://corp.lan/x")); },
         "An invalid directory pathname was passed"},
        {"a host that is no host name",
         [](TADSISearch& s) { s.setBasePath(QStringLiteral("LDAP://corp.lan?x/DC=corp,DC=lan")); },
         "An invalid directory pathname was passed"},
    };
    for (const Case& c : cases) {
        TADSISearch s;
        scanAccount(s, f);
        c.setup(s);
        const QString text = exceptionText([&] { s.ExecuteSearch(); });
        // Compared from the start only, as details may follow the text.
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.text))) << c.what << ": " << text.toStdString();
        // A failed search must not count as executed, or the row calls would run on a result that
        // is not there.
        EXPECT_FALSE(s.Executed()) << c.what;
    }
}

TEST(AdsiSearchBind, NoSimpleBindWithoutTrustedTls)
{
    // The server's certificate is not trusted: StartTLS fails and the bind is never sent, so the
    // directory never sees this account's name, let alone its password.
    const LdapFixture f = ldapFixture();
    // A name used by no other test here, so finding it in the directory's log can only come from
    // this one.
    const QString probe = QStringLiteral("CN=tls-probe,CN=Users,DC=corp,DC=lan");
    TADSISearch s;
    scanAccount(s, f);
    s.setUserName(probe);
    // This replaces the right certificate that scanAccount() had set.
    s.setCACertFile(f.otherCert());
    const QString text = exceptionText([&] { s.ExecuteSearch(); });
    EXPECT_TRUE(text.startsWith(QStringLiteral("Connect error"))) << text.toStdString();
    // and says why: the certificate, not the network
    EXPECT_TRUE(text.contains(QStringLiteral("certificate was refused"))) << text.toStdString();
    EXPECT_FALSE(f.log().contains(QStringLiteral("tls-probe"), Qt::CaseInsensitive));

    // with the right certificate the same account's bind does arrive, inside TLS
    TADSISearch trusted;
    scanAccount(trusted, f);
    trusted.setUserName(probe);
    // Whether this bind succeeds does not matter, so the returned text is ignored; the point is
    // that the request gets through.
    exceptionText([&] { trusted.ExecuteSearch(); });
    // The directory is another process and writes its log in its own time, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.log().contains(QStringLiteral("tls-probe"), Qt::CaseInsensitive); }));
}

TEST(AdsiSearchBind, WithoutAFileTheTrustIsLibldapsConfiguration)
{
    // As the program runs: no certificate file of its own, the directory's authority named by
    // libldap's configuration (here LDAPTLS_CACERT, which ctest sets to the fixture's certificate).
    const LdapFixture f = ldapFixture();
    // Checked first, so that a run without this setting fails here with a plain reason and not
    // later as a TLS error.
    ASSERT_EQ(qEnvironmentVariable("LDAPTLS_CACERT"), f.cert());
    TADSISearch s;
    scanAccount(s, f);
    // Takes back the file scanAccount() has set; an empty name means that the component brings no
    // trust of its own.
    s.setCACertFile(QString());
    // The rows are read inside the lambda because later pages can raise too.
    const QString text = exceptionText([&] {
        s.ExecuteSearch();
        EXPECT_EQ(allRows(s).size(), 250);
    });
    EXPECT_EQ(text, QStringLiteral("(nothing raised)"));
}

TEST(AdsiSearchBind, ANewCertificateFileDropsTheConnectionBoundUnderTheOldTrust)
{
    const LdapFixture f = ldapFixture();
    TADSISearch s;
    scanAccount(s, f);
    // One row is enough to show that the connection was bound and usable.
    s.setMaxRows(1);
    s.ExecuteSearch();
    EXPECT_EQ(allRows(s).size(), 1);
    // the connection made under the old trust is not used again: the new file refuses the server
    s.setCACertFile(f.otherCert());
    // Base, account and password are unchanged. If the old connection were used again this search
    // would succeed, so the error proves that a new one was tried under the new file.
    const QString text = exceptionText([&] { s.ExecuteSearch(); });
    EXPECT_TRUE(text.startsWith(QStringLiteral("Connect error"))) << text.toStdString();
    // The earlier success does not linger: after the failed attempt the component counts as not
    // executed.
    EXPECT_FALSE(s.Executed());
}

TEST(AdsearchTool, PrintsTheRowLinesOrOneErrorLine)
{
    const LdapFixture f = ldapFixture();
    // outFile: where the rows go (the pipe read here when empty).
    auto run = [&](const QStringList& args, const QString& password, const QString& outFile = QString()) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The tool takes the password from the environment, so it does not show among the
        // arguments.
        env.insert(QStringLiteral("SVL_ADSEARCH_PASSWORD"), password);
        p.setProcessEnvironment(env);
        // With a file set, the standard output read further down is empty.
        if (!outFile.isEmpty())
            p.setStandardOutputFile(outFile);
        p.start(QStringLiteral(SARNIVEL_BIN_DIR "/svl-adsearch"),
                QStringList{QStringLiteral("--cacert"), f.cert(), QStringLiteral("--user"),
                            QString::fromLatin1(kScanUser)} + args);
        // An expectation, not an assertion: the latter returns without a value, which a lambda
        // returning a tuple cannot do.
        EXPECT_TRUE(p.waitForFinished(60000));
        return std::tuple{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                          QString::fromUtf8(p.readAllStandardError())};
    };
    const QString base = f.path(QStringLiteral("DC=corp,DC=lan"));
    {
        // The page holds as many rows as the limit allows. Stopping at the caller's own limit is a
        // success with exit code 0, not an incomplete result.
        const auto [code, out, err] =
            run({"--category", "computer", "--attributes", "adspath,description", "--filter", "cn=SRV00*",
                 "--page-size", "2", "--max-rows", "2", base},
                QString::fromLatin1(kScanPassword));
        EXPECT_EQ(code, 0) << err.toStdString();
        // A blank line closes each row. The second computer has no description, so it gets no line
        // for it rather than an empty one. One arg() call fills both places marked %1.
        EXPECT_EQ(out, QStringLiteral("adspath=LDAP://127.0.0.1:%1/CN=SRV001,OU=Servers,DC=corp,DC=lan\n"
                                      "description[0]=web\ndescription[1]=sql\ndescription[2]=backup\n\n"
                                      "adspath=LDAP://127.0.0.1:%1/CN=SRV002,OU=Servers,DC=corp,DC=lan\n\n")
                           .arg(f.port));
    }
    {
        // rows that cannot be written: a failed run that says why
        const auto [code, out, err] =
            run({"--category", "computer", "--attributes", "adspath", "--max-rows", "2", base},
                QString::fromLatin1(kScanPassword), QStringLiteral("/dev/full"));
        // Linux fails each write to /dev/full with "no space left", so the search itself works and
        // just the output is lost. The tool has to notice that and not end with 0.
        EXPECT_EQ(code, 1);
        EXPECT_EQ(err.toStdString(),
                  "svl-adsearch: cannot write the output: " + std::string(std::strerror(ENOSPC)) + "\n");
    }
    {
        const auto [code, out, err] = run({base}, QStringLiteral("wrong"));
        EXPECT_EQ(code, 1);
        EXPECT_TRUE(out.isEmpty());
        EXPECT_TRUE(err.startsWith(QStringLiteral("error: Invalid credentials"))) << err.toStdString();
        // One line break in total: the error stays on a single line, which a calling script can
        // rely on.
        EXPECT_EQ(err.count(u'\n'), 1);
    }
    {
        // the directory's limit for this account cuts the search: the rows got, then the word
        QProcess p;
        // Started by hand, because the run helper passes the scan account as the user.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SVL_ADSEARCH_PASSWORD"), QString::fromLatin1(kScanPassword));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(SARNIVEL_BIN_DIR "/svl-adsearch"),
                {"--cacert", f.cert(), "--user", "CN=svc-limited,CN=Users,DC=corp,DC=lan", "--category", "computer",
                 "--attributes", "adspath", base});
        ASSERT_TRUE(p.waitForFinished(60000));
        // A code of its own, apart from 0 for a full result and 1 for a failure: the rows printed
        // are good, but more exist.
        EXPECT_EQ(p.exitCode(), 3);
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).count(QStringLiteral("adspath=")), 60);
        // The warning goes to standard error, so the rows on standard output can still be parsed
        // as they are.
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()),
                  QStringLiteral("warning: the directory's size or time limit ended the search early: the result is "
                                 "incomplete\n"));
    }
}
