// Saved filters, filter files, the quick filter and quick find, reviewed marks and the details
// texts, on a database file built with the real schema script.

#include "database_holders.h"
#include "event_view_fixture.h"

#include "EventDetails.h"
#include "QuickFilter.h"
#include "ReviewedMarks.h"
#include "SavedFilters.h"
#include "SqlScript.h"

#include "AppLog.h"
#include "AppLogStore.h"

#include <QSet>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QXmlStreamReader>

using namespace svl;
using namespace svl::test;

namespace {

class FiltersTest : public EventViewTest {
protected:
    void SetUp() override
    {
        EventViewTest::SetUp();
        event("2024-03-30T10:00:00", "Service Control Manager", "Information", 1, "System", 1, "m", 1);
        event("2024-03-30T11:00:00", "ServiceHost", "Error", 1, "System", 1, "m", 2);
        event("2024-03-30T12:00:00", "Disk", "Warning", 1, "System", 1, "m", 3);
        event("2024-03-30T12:30:00", "Tcpip", "Error", 2, "System", 1, "it's 100% full", 4);
        event("2024-03-30T13:00:00", "Service Control Manager", "Information", 1, "Application", 1, "m", 5);
        event("2024-03-30T13:00:00", "Office", "Error", 1, "odiag", 1, "m", 6);
    }
    EventViewSettings filtered()
    {
        EventViewSettings s = settings();
        s.filterEnabled = true;
        s.savedFilters = [this](const QString& p) { return SavedFiltersSQL(file.db(), p).value(); };
        return s;
    }
    // The same read as a report's worker reads it, on a connection of its own.
    EventViewSettings filteredOnItsOwnConnection()
    {
        EventViewSettings s = filtered();
        s.savedFilters = [this](const QString& p) {
            return SavedFiltersFromDatabase(kProtocolSQLite, dbFile, p, nullptr).value();
        };
        return s;
    }
    // The same through the form SQL Server gets (the filter table joined in the statement).
    EventViewSettings filteredByTable()
    {
        EventViewSettings s = filtered();
        s.savedFilters = [](const QString& p) { return SavedFiltersTableCondition(p); };
        return s;
    }
    void addFilter(const TDBRec& f) { ASSERT_GT(InsertFilter(file.db(), f), 0); }
    QList<TDBRec> all() { return ReadFilters(file.db()).value(); }
};

TDBRec filter(const QString& log, const QString& source = {}, const QString& message = {})
{
    TDBRec f;
    f.fTypeName = log;
    f.fSource = source;
    f.fMessage = message;
    return f;
}

TEST_F(FiltersTest, WhichRowsTheFiltersHide)
{
    struct Case {
        const char* name;
        QList<TDBRec> filters;
        QString log;
        QStringList visible;
    };
    const QStringList allSystem{"Disk", "Service Control Manager", "ServiceHost", "Tcpip"};
    TDBRec quote = filter("System");
    quote.fMessage = "it's 100% full";
    TDBRec percentOnly = filter("System");
    percentOnly.fMessage = "*0% f*";
    TDBRec percentIsNoWildcard = filter("System");
    percentIsNoWildcard.fMessage = "it%";
    TDBRec underscore = filter("System", "Dis_");
    const Case cases[] = {
        {"no filter", {}, "System", allSystem},
        {"source pattern", {filter("System", "Service*")}, "System", {"Disk", "Tcpip"}},
        {"source pattern, other log untouched", {filter("System", "Service*")}, "Application", {"Service Control Manager"}},
        {"log only", {filter("System")}, "System", {}},
        {"two filters OR-ed", {filter("System", "Disk"), filter("System", "Tcpip")}, "System",
         {"Service Control Manager", "ServiceHost"}},
        {"quote and percent in a value", {quote}, "System", {"Disk", "Service Control Manager", "ServiceHost"}},
        {"percent typed matches itself", {percentOnly}, "System", {"Disk", "Service Control Manager", "ServiceHost"}},
        {"percent is no wildcard", {percentIsNoWildcard}, "System", allSystem},
        {"underscore is no wildcard", {underscore}, "System", allSystem},
        {"office caption matches the log's name", {filter("Microsoft Office Diagnostics")}, "odiag", {}},
    };
    for (const Case& c : cases) {
        file.exec("DELETE FROM svlFilter");
        for (const TDBRec& f : c.filters)
            addFilter(f);
        EXPECT_EQ(sources(filtered(), c.log), c.visible) << c.name;
        EXPECT_EQ(sources(filteredByTable(), c.log), c.visible) << c.name << " (filter table form)";
        EXPECT_EQ(sources(filteredOnItsOwnConnection(), c.log), c.visible) << c.name << " (read on its own connection)";
    }
}

// Thousands of filters and a value of 100,000 characters: the condition stays one bound value
// and a fixed text, the list and the counts read as without filters, and exactly the matched
// events are hidden.
TEST_F(FiltersTest, FiveThousandFiltersAndAHundredThousandCharacterValue)
{
    const QString longMessage = QStringLiteral("x").repeated(100000);
    event("2024-03-30T14:00:00", "Long", "Error", 1, "System", 1, longMessage, 7);
    event("2024-03-30T14:00:00", "Long", "Error", 1, "System", 1, longMessage + "y", 8);
    file.db().transaction();
    for (int i = 0; i < 5000; ++i) {
        TDBRec f = filter(i % 2 ? "System" : QStringLiteral("Log%1").arg(i), QStringLiteral("Src%1").arg(i));
        if (i % 3 == 0)
            f.fEventID = QString::number(i);
        if (i % 7 == 0)
            f.fSource += "*"; // some with a wildcard
        addFilter(f);
    }
    addFilter(filter("System", "Disk"));
    TDBRec exact = filter("System", "Long");
    exact.fMessage = longMessage; // matches the first long event only
    addFilter(exact);
    TDBRec wild = filter("System", "Tcp*");
    wild.fMessage = "*" + QStringLiteral("%").repeated(60000) + "*"; // a pattern longer than LIKE allows
    addFilter(wild);
    file.db().commit();

    const SqlCondition c = SavedFiltersSQL(file.db(), "System").value();
    EXPECT_EQ(c.values().size(), 1);
    EXPECT_LT(c.sql().size(), 300);
    EXPECT_EQ(sources(filtered(), "System"),
              (QStringList{"Long", "Service Control Manager", "ServiceHost", "Tcpip"}));

    // The counts with filters: the System log less its two hidden events.
    const EventQuery q = BookCountsQuery(filtered());
    QSqlQuery count(file.db());
    ASSERT_TRUE(prepareAndExec(count, q.sql, q.values)) << count.lastError().text().toStdString();
    bool seen = false;
    while (count.next())
        if (count.value(0).toString() == "System") {
            seen = true;
            EXPECT_EQ(count.value(1).toInt(), 6);
            EXPECT_EQ(count.value(3).toInt(), 4);
        }
    EXPECT_TRUE(seen);
}

// The condition is built once while the database stays as it is, and follows a filter changed
// through another connection.
TEST_F(FiltersTest, TheConditionFollowsEveryChangeOfTheFilters)
{
    addFilter(filter("System", "Disk"));
    const SqlCondition once = SavedFiltersSQL(file.db(), "System").value();
    EXPECT_EQ(SavedFiltersSQL(file.db(), "System"), once);
    EXPECT_EQ(sources(filtered(), "System"), (QStringList{"Service Control Manager", "ServiceHost", "Tcpip"}));
    {
        SqliteFile other{dbFile};
        other.exec("UPDATE svlFilter SET fSource = 'Tcpip'");
    }
    EXPECT_NE(SavedFiltersSQL(file.db(), "System"), once);
    EXPECT_EQ(sources(filtered(), "System"), (QStringList{"Disk", "Service Control Manager", "ServiceHost"}));
    file.exec("DELETE FROM svlFilter");
    EXPECT_EQ(SavedFiltersSQL(file.db(), "System"), SqlCondition());
}

// The matcher agrees with LIKE as the filter means it: '*' the only wildcard, ASCII letters in
// either case, other characters only themselves, NULL never matched.
TEST_F(FiltersTest, CompiledMatchAgreesWithLike)
{
    struct Case {
        const char* pattern;
        const char* value; // null: a NULL column
        bool matches;
    };
    const Case cases[] = {
        {"Service*", "Service Control Manager", true}, {"service*", "SERVICE host", true},
        {"*host", "ServiceHost", true},                {"*vice*ost", "ServiceHost", true},
        {"S*e*t", "ServiceHost", true},                {"S*e*t", "ServiceHosts", false},
        {"a*a", "a", false},                           {"a*a", "aa", true},
        {"*", "", true},                               {"*", nullptr, false},
        {"x", nullptr, false},                         {"100%", "100%", true},
        {"100%", "1000", false},                       {"D_sk", "Disk", false},
        {"\\srv\\c$", "\\srv\\c$", true},              {"[a]", "[a]", true},
        {"\u00c9t\u00e9", "\u00c9t\u00e9", true},            {"\u00e9t\u00e9", "\u00c9t\u00e9", false},
        {"caf\u00e9*", "CAF\u00e9 noir", true},
    };
    for (const Case& k : cases) {
        file.exec("DELETE FROM svlFilter");
        file.exec("DELETE FROM svlEventLogs");
        insertEvent(file.db(), {.log = "System", .dt = "2024-03-30T10:00:00", .source = "keep"});
        file.exec("INSERT INTO svlEventLogs (LstID, SrvID, EventLog, Type, DT, Source, EventID, Message) VALUES "
                  "(1, 1, 'System', 'Error', '2024-03-30T10:00:00', 'probe', '999', ?)",
                  {k.value ? QVariant(QString::fromUtf8(k.value)) : QVariant(QMetaType::fromType<QString>())});
        TDBRec f = filter("System", "", QString::fromUtf8(k.pattern));
        f.fEventID = "999"; // the probe's alone
        addFilter(f);
        const QStringList expected = k.matches ? QStringList{"keep"} : QStringList{"keep", "probe"};
        EXPECT_EQ(sources(filtered()), expected) << k.pattern << " / " << (k.value ? k.value : "NULL");
        EXPECT_EQ(sources(filteredByTable()), expected) << k.pattern << " (filter table form)";
    }
}

TEST_F(FiltersTest, ConsolidatedSumsAndCountsLeaveHiddenRowsOut)
{
    event("2024-03-30T14:00:00", "Disk", "Warning", 1, "System", 1, "other", 7, 5);
    addFilter(filter("System", "", "other"));
    EventViewSettings s = filtered();
    s.consolidated = true;
    EventRowSet rows;
    QString error;
    ASSERT_TRUE(ReadEventRows(kProtocolSQLite, dbFile, EventsQuery(s, "System"), rows, nullptr, {}, &error));
    int diskOccurred = 0;
    for (const EventRow& r : rows.rows)
        if (rows.text(r, TxtSource) == "Disk")
            diskOccurred += r.occurred;
    EXPECT_EQ(diskOccurred, 1);

    // The book counts: with filters one System row fewer than without.
    const EventQuery q = BookCountsQuery(filtered());
    QSqlQuery count(file.db());
    count.prepare(q.sql);
    for (const QVariant& v : q.values)
        count.addBindValue(v);
    ASSERT_TRUE(count.exec());
    bool seen = false;
    while (count.next())
        if (count.value(0).toString() == "System") {
            seen = true;
            EXPECT_EQ(count.value(1).toInt(), 5);
            EXPECT_EQ(count.value(3).toInt(), count.value(2).toInt() - 1);
        }
    EXPECT_TRUE(seen);
}

TEST_F(FiltersTest, NoFilterGivesNoConditionAndAFailureIsLogged)
{
    const std::optional<SqlCondition> none = SqlCondition();
    EXPECT_EQ(SavedFiltersSQL(file.db(), "%"), none);
    EXPECT_EQ(SavedFiltersSQL(QSqlDatabase(), "%"), none);
    EXPECT_EQ(SavedFiltersFromDatabase(kProtocolSQLite, dbFile, "%", nullptr), none);
    addFilter(filter("System", "x"));
    EXPECT_NE(SavedFiltersSQL(file.db(), "%"), none);
    EXPECT_EQ(SavedFiltersSQL(file.db(), "Application"), none);

    // A failing read is logged and gives no condition at all, with its reason: never the empty
    // condition, which would show every row the filters hide. The worker's form says the same.
    file.exec("DROP TABLE svlFilter");
    QString error;
    EXPECT_FALSE(SavedFiltersSQL(file.db(), "System", &error).has_value());
    EXPECT_TRUE(error.contains("svlFilter")) << error.toStdString();
    const auto entries = appLogStore().entries();
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_TRUE(entries.last().Message.startsWith("Error formating query in active filter context, for table System: "))
        << entries.last().Message.toStdString();
    EXPECT_TRUE(entries.last().Message.contains("\r\nSQL Query: SELECT"));
    error.clear();
    EXPECT_FALSE(SavedFiltersFromDatabase(kProtocolSQLite, dbFile, "%", &error).has_value());
    EXPECT_TRUE(error.contains("svlFilter")) << error.toStdString();
}

// The list with the filters on while the database is held elsewhere. Another program's write
// leaves the filter table readable, so the list is filtered as ever. Another thread's hold of
// DatabaseLock outlasts the window's wait: the list then shows none of the rows rather than the
// rows the filters hide, says so in the status bar, the caption's current view holds none of them
// either and no number of filtered events stands for filters that were not applied; the books
// keep their counts (counted on their own task, which waits) but show none of them beside the
// empty list. Once the database is free the same reload filters again.
TEST_F(FiltersTest, TheListNeverShowsWhatTheFiltersHideWhileTheDatabaseIsHeld)
{
    addFilter(filter("System", "Service*"));
    options().FilterEnabled = true;
    EventViewController c;
    c.mainDatabase = [this] { return file.db(); };
    auto shown = [&c] {
        QStringList out;
        for (int r = 0; r < c.list()->rowCount(); ++r)
            out << c.list()->record(r).Source;
        out.sort();
        return out;
    };
    auto systemBook = [&c] { return *c.books()->book(c.FindEventBookNode("System")); };
    auto countShown = [&c] {
        return c.books()
            ->index(c.FindEventBookNode("System"))
            .data(EventBooksModel::CountTextRole)
            .toString();
    };
    c.RefreshEventBooks();
    c.selectBook(c.FindEventBookNode("System"));
    c.waitForIdle();
    const QStringList filtered{"Disk", "Tcpip"};
    const QString filteredCaption = "System:   Number of records in the database: 4 / Number of records filtered: 2 / "
                                    "Number of records in current view: 2";
    ASSERT_EQ(shown(), filtered);
    ASSERT_EQ(systemBook().CountFoff, 4);
    ASSERT_EQ(systemBook().CountFon, 2);

    const struct {
        const char* holder;
        std::function<std::shared_ptr<void>()> hold;
        bool filtersRead;
    } cases[] = {
        {"another connection holds a write transaction",
         [this] { return std::make_shared<test::WriteTransactionHolder>(dbFile); }, true},
        {"another thread holds DatabaseLock", [] { return std::make_shared<test::DatabaseLockHolder>(); }, false},
    };
    for (const auto& k : cases) {
        QSignalSpy statusBar(&appLog(), &AppLog::statusBarMessage);
        {
            const std::shared_ptr<void> held = k.hold();
            c.ReloadEventView(true);
            c.waitForIdle();
            if (k.filtersRead) {
                EXPECT_EQ(shown(), filtered) << k.holder;
                EXPECT_EQ(c.eventsPanelCaption(), filteredCaption) << k.holder;
                EXPECT_EQ(c.statusPanel1(), "Filtered 2 events.") << k.holder;
            } else {
                EXPECT_EQ(c.list()->rowCount(), 0) << k.holder << ": " << shown().join(", ").toStdString();
                EXPECT_TRUE(!statusBar.isEmpty() && statusBar.last().at(0).toString().contains(DatabaseBusyText()))
                    << k.holder;
                EXPECT_EQ(c.eventsPanelCaption(),
                          "System:   Number of records in the database: 4 / Number of records in current view: 0")
                    << k.holder;
                EXPECT_EQ(c.statusPanel1(), "Saved filters could not be read: no events shown.") << k.holder;
                // Nor does the book show the count with the filters beside the empty list.
                EXPECT_EQ(countShown(), "") << k.holder;
            }
            EXPECT_EQ(systemBook().CountFoff, 4) << k.holder;
            EXPECT_EQ(systemBook().CountFon, 2) << k.holder;
        }
        c.ReloadEventView(true);
        c.waitForIdle();
        EXPECT_EQ(shown(), filtered) << k.holder << ", released";
        EXPECT_EQ(c.eventsPanelCaption(), filteredCaption) << k.holder << ", released";
        EXPECT_EQ(c.statusPanel1(), "Filtered 2 events.") << k.holder << ", released";
        EXPECT_EQ(countShown(), "(2)") << k.holder << ", released";
    }
}

// The count beside the book follows the switch of the filters at once, before the recount the
// switch starts has returned: every count takes the filters, whether or not they are on. The list
// of the other filter state goes at once; the caption and the status bar hold no number above the
// emptied list, and give the numbers of the new rows once those and their recount are in.
TEST_F(FiltersTest, TheBooksFollowTheSwitchAtOnceAndTheCaptionWithItsRows)
{
    addFilter(filter("System", "Service*"));
    EventViewController c;
    showLog(c, "System");
    const QString unfiltered =
        "System:   Number of records in the database: 4 / Number of records in current view: 4";
    const QString filtered = "System:   Number of records in the database: 4 / Number of records filtered: 2 / "
                             "Number of records in current view: 2";
    ASSERT_EQ(c.eventsPanelCaption(), unfiltered);
    const struct {
        bool on;
        QString caption;
        QString status;
        QString bookCount; // the count beside the book's caption
    } switches[] = {{true, filtered, "Filtered 2 events.", "(2)"}, {false, unfiltered, "", "(4)"}};
    for (const auto& w : switches) {
        options().FilterEnabled = w.on;
        c.ReloadEventView(true);
        const QModelIndex book = c.books()->index(c.FindEventBookNode("System"));
        EXPECT_EQ(c.list()->rowCount(), 0) << w.on;
        EXPECT_EQ(c.eventsPanelCaption(), "System") << w.on;
        EXPECT_EQ(c.statusPanel1(), "") << w.on;
        EXPECT_EQ(book.data(EventBooksModel::CountTextRole).toString(), w.bookCount) << w.on;
        c.waitForIdle();
        EXPECT_EQ(c.list()->rowCount(), w.on ? 2 : 4) << w.on;
        EXPECT_EQ(c.eventsPanelCaption(), w.caption) << w.on;
        EXPECT_EQ(c.statusPanel1(), w.status) << w.on;
        EXPECT_EQ(book.data(EventBooksModel::CountTextRole).toString(), w.bookCount) << w.on;
    }
}

// A count that cannot be made is logged with the statement that failed, as the counting query's own
// failure is: the saved filters' read, which every count makes first, whether or not they are on.
TEST_F(FiltersTest, ACountThatCannotReadTheFiltersIsLoggedWithItsStatement)
{
    addFilter(filter("System", "Service*"));
    EventViewController c;
    showLog(c, "System");
    file.exec("ALTER TABLE svlFilter RENAME TO svlFilterElsewhere");
    for (bool on : {false, true}) {
        options().FilterEnabled = on;
        const qsizetype before = appLogStore().entries().size();
        c.ReloadEventView(true);
        c.waitForIdle();
        QStringList failures;
        for (const TAppEventRec& e : appLogStore().entries().mid(before))
            if (e.Message.startsWith("Error updating record counts for Event Books: "))
                failures << e.Message;
        ASSERT_EQ(failures.size(), 1) << on;
        EXPECT_TRUE(failures[0].contains("svlFilter")) << failures[0].toStdString();
        EXPECT_TRUE(failures[0].contains("\r\nSQL Query: " + SavedFiltersQueryText("%"))) << failures[0].toStdString();
        // The books keep the counts they had.
        EXPECT_EQ(c.books()->book(c.FindEventBookNode("System"))->CountFon, 2) << on;
    }
    file.exec("ALTER TABLE svlFilterElsewhere RENAME TO svlFilter");
}

TEST_F(FiltersTest, RemoveDuplicatesKeepsTheLowestIdAndNullEqualsNull)
{
    for (int id : {9, 4, 7})
        file.exec("INSERT INTO svlFilter (FltID, fTypeName, fSource) VALUES (?, 'System', 'Disk')", {id});
    file.exec("INSERT INTO svlFilter (FltID, fTypeName, fSource, fEnabled) VALUES (12, 'System', 'Disk', 0)");
    file.exec("INSERT INTO svlFilter (FltID, fTypeName, fSource, fUser) VALUES (13, 'System', 'Disk', '')");
    EXPECT_EQ(RemoveDuplicateFilters(file.db()), 2);
    QList<int> ids;
    for (const TDBRec& f : all())
        ids << f.FltID;
    EXPECT_EQ(ids, (QList<int>{4, 12, 13})); // a different fEnabled, an empty text against NULL: no duplicates
}

TEST_F(FiltersTest, FilterFileRoundTripAndDamagedFile)
{
    TDBRec a = filter("System", "Service*", "line one\r\nline \"two\" with ]]> and ]]]]>>");
    a.fUser = "O'Brien";
    TDBRec b = filter("Application");
    b.fEventLevel = "Error";
    addFilter(a);
    addFilter(b);
    const QList<TDBRec> before = all();
    const QString path = home.file("filters.slf");
    QString error;
    ASSERT_TRUE(WriteFilterFile(path, before, &error)) << error.toStdString();
    const QByteArray bytes = readFile(path);
    EXPECT_TRUE(bytes.contains("<EventFilters>"));
    EXPECT_TRUE(bytes.contains("fEnabled=\"True\"") || bytes.contains("fEnabled=\"true\"")) << bytes.toStdString();

    // Importing into the same table adds copies that the duplicate removal deletes again.
    int imported = 0;
    ASSERT_TRUE(ImportFilterFile(file.db(), path, &imported, &error)) << error.toStdString();
    EXPECT_EQ(imported, 2);
    EXPECT_EQ(all(), before);

    // Into an empty table: the same values, the message whole.
    file.exec("DELETE FROM svlFilter");
    ASSERT_TRUE(ImportFilterFile(file.db(), path, &imported, &error));
    QList<TDBRec> after = all();
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after[0].fMessage, a.fMessage);
    EXPECT_EQ(after[0].fUser, "O'Brien");
    EXPECT_EQ(after[1].fEventLevel, "Error");

    // A damaged file: an error, logged, the table as it was.
    const QString bad = home.file("bad.slf");
    writeFile(bad, "<SVLData><EventFilters><EventFilter fTypeName=\"System\"");
    const auto logged = appLogStore().entries().size();
    EXPECT_FALSE(ImportFilterFile(file.db(), bad, &imported, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_GT(appLogStore().entries().size(), logged);
    EXPECT_EQ(all().size(), 2);
    EXPECT_TRUE(ImportErrorText("x").startsWith("There was an error while importing filters. Reason:\r"));

    // Another document: nothing imported, no error.
    const QString other = home.file("other.slf");
    writeFile(other, "<SVLData AppVersion=\"1\"/>");
    EXPECT_TRUE(ImportFilterFile(file.db(), other, &imported, &error));
    EXPECT_EQ(imported, 0);
}

// Values taken from remote events may hold characters an XML document cannot carry, even
// escaped (controls other than TAB, LF and CR, U+0000). The file stays well-formed for
// any XML reader, and importing it gives the very same filters back.
TEST_F(FiltersTest, FilterFileWithControlCharactersIsWellFormedAndRoundTrips)
{
    const QChar nul(0);
    const struct {
        const char* what;
        QString value;
    } values[] = {
        {"U+0001", QString("Svc") + QChar(1) + "Host"},
        {"U+0000 inside", QString("before") + nul + "after"},
        {"U+0000 first", QString(nul) + "x"},
        {"vertical tab and U+001F", QString("a") + QChar(0x0B) + QChar(0x1F) + "b"},
        {"TAB LF CR only", "a\tb\nc\r\nd"},
    };
    for (const auto& v : values) {
        file.exec("DELETE FROM svlFilter");
        TDBRec f = filter("System", v.value, v.value + "]]>" + v.value);
        f.fUser = v.value;
        f.fComputer = v.value;
        f.fCategory = v.value;
        f.fEventID = v.value;
        addFilter(f);
        const QList<TDBRec> before = all();
        ASSERT_EQ(before[0].fSource, v.value) << v.what << ": the table keeps the value whole";

        const QString path = home.file("controls.slf");
        QString error;
        ASSERT_TRUE(WriteFilterFile(path, before, &error)) << v.what << error.toStdString();
        QXmlStreamReader xml(readFile(path));
        while (!xml.atEnd())
            xml.readNext();
        EXPECT_FALSE(xml.hasError()) << v.what << ": " << xml.errorString().toStdString();

        file.exec("DELETE FROM svlFilter");
        int imported = 0;
        ASSERT_TRUE(ImportFilterFile(file.db(), path, &imported, &error)) << v.what << error.toStdString();
        QList<TDBRec> after = all();
        ASSERT_EQ(after.size(), 1) << v.what;
        after[0].FltID = before[0].FltID;
        EXPECT_TRUE(after == before) << v.what;
        EXPECT_EQ(after[0].fMessage, before[0].fMessage) << v.what;
    }
}

TEST_F(FiltersTest, AddToFilterTakesTheRowsValues)
{
    TEventRec row;
    row.Type = "Error";
    row.Source = "Disk";
    row.Computer = "PC";
    TDBRec f = FilterFromEvent(row, "System");
    EXPECT_EQ(f.fEventLevel, "Error");
    EXPECT_EQ(f.fTypeName, "System");
    row.Type = "Odd";
    EXPECT_TRUE(FilterFromEvent(row, "System").fEventLevel.isEmpty());
}

TEST_F(FiltersTest, QuickFilterComboValues)
{
    QuickFilterChoice none;
    auto texts = [](const QList<QuickFilterItem>& items) {
        QStringList t;
        for (const auto& i : items)
            t << i.text;
        return t;
    };
    EXPECT_EQ(texts(QuickFilterValues(file.db(), false, 1, "System", 1, none)), (QStringList{"Error", "Information", "Warning"}));
    QuickFilterChoice error;
    error.type = "Error";
    EXPECT_EQ(texts(QuickFilterValues(file.db(), false, 1, "System", 3, error)), (QStringList{"ServiceHost", "Tcpip"}));
    // The combo's own choice does not restrict its values.
    QuickFilterChoice chosen;
    chosen.source = "Disk";
    EXPECT_EQ(QuickFilterValues(file.db(), false, 1, "System", 3, chosen).size(), 4);
    // One item per day, whatever the view mode.
    event("2024-03-29T23:59:59", "Late", "Information");
    const auto days = QuickFilterValues(file.db(), false, 1, "System", 2, none);
    ASSERT_EQ(days.size(), 2);
    EXPECT_EQ(days[0].value.toDate(), QDate(2024, 3, 29));
    EXPECT_EQ(days[1].value.toDate(), QDate(2024, 3, 30));
    QuickFilterChoice day;
    day.day = QDate(2024, 3, 29);
    EXPECT_EQ(texts(QuickFilterValues(file.db(), false, 1, "System", 3, day)), QStringList{"Late"});
    EXPECT_EQ(QuickFilterAllText(4), "All Event IDs");
}

TEST(QuickFilterLayout, FitsTheCombosToTheColumnsOrTheStrip)
{
    struct Case {
        const char* name;
        QList<int> columns;
        int strip;
        QList<int> widths;
        QList<int> expected;
    };
    const QList<int> cols{100, 120, 130, 60, 50, 90, 110}; // S = 660
    const Case cases[] = {
        {"columns narrower than the strip", cols, 700, {1, 1, 1, 1, 1, 1}, {98, 118, 128, 108, 88, 108}},
        {"columns fill the strip exactly: one pixel short", cols, 660, {98, 118, 128, 108, 88, 108},
         {98, 118, 128, 108, 88, 108}},
        {"shrink the widest by ratio", cols, 646, {98, 118, 128, 108, 88, 108}, {98, 117, 126, 106, 81, 107}},
        {"shrink on a tie takes the first", cols, 656, {104, 118, 127, 107, 82, 108}, {103, 118, 127, 107, 82, 108}},
        {"grow the first narrower one", cols, 663, {90, 118, 128, 108, 88, 108}, {98, 118, 128, 108, 88, 108}},
        {"grow stops when none is narrower", cols, 700 - 1, {98, 118, 128, 108, 88, 108}, {98, 118, 128, 108, 88, 108}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LayoutQuickFilter(c.columns, c.strip, c.widths), c.expected) << c.name;
}

TEST(QuickFind, NextAndPreviousAtTheEnds)
{
    QuickFindState f;
    f.setText("error", false);
    EXPECT_EQ(f.find("An Error"), 3);
    f.setText("error", true);
    EXPECT_EQ(f.find("An Error"), -1);
    f.setText("x", false);
    EXPECT_FALSE(f.next());
    for (int row : {5, 5, 2, 9})
        f.painted(row);
    EXPECT_EQ(f.matches(), (std::vector<int>{5, 2, 9}));
    EXPECT_EQ(f.next(), 5);
    EXPECT_FALSE(f.previous());
    EXPECT_EQ(f.next(), 2);
    EXPECT_EQ(f.next(), 9);
    EXPECT_FALSE(f.next());
    EXPECT_EQ(f.previous(), 2);
    f.setText("y", false);
    EXPECT_TRUE(f.matches().empty());
    EXPECT_EQ(f.index(), -1);
}

class MarksTest : public FiltersTest {
protected:
    QList<int> reviewedRecords()
    {
        QList<int> out;
        QSqlQuery q(file.db());
        q.exec("SELECT RecordNr, Reviewed, ReviewDetail FROM svlEventLogs WHERE Reviewed <> 0 ORDER BY RecordNr");
        while (q.next())
            out << q.value(0).toInt();
        return out;
    }
    TEventRec row(const QString& type, const QString& source, int recordNr)
    {
        TEventRec r;
        r.Type = type;
        r.Source = source;
        r.Category = "None";
        r.EventID = "100";
        r.User = "N/A";
        r.Computer = "PC";
        r.RecordNr = recordNr;
        return r;
    }
    // The mark of one selected row, as the list's command makes it.
    bool markRow(const SqlCondition& where, bool consolidated, const TEventRec& r, bool mark, const QString& detail)
    {
        ReviewedMarkRequest request;
        request.lastWhere = where;
        request.consolidated = consolidated;
        request.rows = {r};
        request.mark = mark;
        request.detail = detail;
        return MarkReviewedRows(file.db(), request);
    }
};

TEST_F(MarksTest, WhichRowsAMarkReaches)
{
    // Same six values and record number on another server (plain view: reached too, as described).
    event("2024-03-30T10:30:00", "Service Control Manager", "Information", 2, "System", 1, "other text", 1);
    event("2024-03-20T10:00:00", "Service Control Manager", "Information", 1, "System", 1, "old", 8);
    EventViewSettings s = settings();
    s.viewListMode = 4; // last week: the event of the 20th is outside the view
    const SqlCondition where = EventsWhere(s, "System");

    ASSERT_TRUE(markRow(where, false, row("Information", "Service Control Manager", 1), true,
                                 ReviewDetailText(kNow, "CORP\\O'Brien")));
    EXPECT_EQ(reviewedRecords(), (QList<int>{1, 1}));
    QSqlQuery q(file.db());
    q.exec("SELECT Reviewed, ReviewDetail FROM svlEventLogs WHERE Reviewed <> 0");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), -1);
    EXPECT_TRUE(q.value(1).toString().startsWith("at "));
    EXPECT_TRUE(q.value(1).toString().endsWith(" by CORP\\O'Brien"));

    // Clearing leaves 0 and an empty detail.
    ASSERT_TRUE(markRow(where, false, row("Information", "Service Control Manager", 1), false, {}));
    EXPECT_TRUE(reviewedRecords().isEmpty());
    q.exec("SELECT COUNT(*) FROM svlEventLogs WHERE ReviewDetail <> ''");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);

    // Consolidated: every event of the view with the six values, whatever its server, message or
    // record number; not the one outside the time range, nor the other log's.
    ASSERT_TRUE(markRow(where, true, row("Information", "Service Control Manager", 99), true, "d"));
    EXPECT_EQ(reviewedRecords(), (QList<int>{1, 1}));
}

TEST_F(MarksTest, AHostileValueMarksOnlyItsOwnRows)
{
    // A saved filter and an event whose texts hold " group by " and a line break: the rows reached
    // come from the structured condition, never from cutting a query's text.
    event("2024-03-30T15:00:00", "x' group by Type; --", "Warning", 1, "System", 1, "a\r\nb", 20);
    event("2024-03-30T15:00:00", "other", "Warning", 1, "System", 1, "m", 20);
    addFilter(filter("System", "", "bad group by \r\nline"));
    const SqlCondition where = EventsWhere(filtered(), "System");
    ASSERT_TRUE(markRow(where, true, row("Warning", "x' group by Type; --", 20), true, "d"));
    EXPECT_EQ(reviewedRecords(), QList<int>{20});
    QSqlQuery q(file.db());
    q.exec("SELECT Source FROM svlEventLogs WHERE Reviewed <> 0");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "x' group by Type; --");
}

TEST_F(MarksTest, TheControllerMarksTheSelectedRowsOfTheLastQuery)
{
    EventViewController c;
    wireController(c);
    c.reviewAccount = [] { return QStringLiteral("CORP\\admin"); };
    c.markRowsReviewed({0}, true); // no query yet: nothing changes
    c.waitForIdle();
    EXPECT_TRUE(reviewedRecords().isEmpty());
    c.RefreshEventBooks();
    c.waitForIdle();
    c.selectBook(c.FindEventBookNode("System"));
    c.waitForIdle();
    ASSERT_TRUE(c.lastEventsWhere().has_value());
    ASSERT_EQ(c.list()->rowCount(), 4);
    const int recordNr = c.list()->record(0).RecordNr;
    c.markRowsReviewed({0}, true);
    c.waitForIdle();
    EXPECT_EQ(reviewedRecords(), QList<int>{recordNr});
    EXPECT_EQ(c.list()->record(c.list()->viewRowOf(c.list()->sourceRow(0))).RecordNr, c.list()->record(0).RecordNr);
}

// A selection of every row marks the events of the view itself, in one statement: those outside
// the view's time range and the other log's stay as they were, in both view shapes.
TEST_F(MarksTest, ASelectionOfEveryRowMarksTheView)
{
    event("2024-03-20T10:00:00", "Old", "Information", 1, "System", 1, "old", 8);
    EventViewSettings s = settings();
    s.viewListMode = 4; // last week
    for (bool consolidated : {false, true}) {
        file.exec("UPDATE svlEventLogs SET Reviewed = 0, ReviewDetail = ''");
        ReviewedMarkRequest r;
        r.lastWhere = EventsWhere(s, "System");
        r.consolidated = consolidated;
        r.allRows = true;
        r.detail = "at now by CORP\\admin";
        EXPECT_EQ(ReviewedMarkStatements(r, false).size(), 1u);
        ASSERT_TRUE(MarkReviewedRows(file.db(), r));
        QSqlQuery q(file.db());
        q.exec("SELECT COUNT(*), SUM(Reviewed <> 0) FROM svlEventLogs WHERE EventLog = 'System' AND "
               "DT >= '2024-03-24'");
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(1).toInt(), q.value(0).toInt()) << consolidated;
        q.exec("SELECT COUNT(*) FROM svlEventLogs WHERE Reviewed <> 0 AND (EventLog <> 'System' OR "
               "DT < '2024-03-24')");
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 0) << consolidated;
    }
}

// A large selection goes in slices, each within what the engine binds (SQL Server: 2100 values),
// and marks exactly the selected rows; the SQL Server form, valid on both engines, does the same.
TEST_F(MarksTest, ALargeSelectionIsMarkedInSlices)
{
    file.exec("DELETE FROM svlEventLogs");
    file.db().transaction();
    for (int i = 0; i < 6000; ++i)
        event("2024-03-30T10:00:00", QStringLiteral("S%1").arg(i % 37), "Information", 1 + i % 3, "System", 1,
              "m", 1000 + i);
    file.db().commit();
    ReviewedMarkRequest r;
    r.lastWhere = EventsWhere(settings(), "System");
    r.consolidated = false;
    QSet<int> chosen;
    for (int i = 0; i < 6000; i += 4)
        for (int k = 0; k < 3 && i + k < 6000; ++k) {
            r.rows.append(row("Information", QStringLiteral("S%1").arg((i + k) % 37), 1000 + i + k));
            r.rows.last().Category = "None";
            r.rows.last().EventID = "100";
            r.rows.last().User = "N/A";
            r.rows.last().Computer = "PC";
            chosen.insert(1000 + i + k);
        }
    for (bool sqlServer : {false, true}) {
        file.exec("UPDATE svlEventLogs SET Reviewed = 0, ReviewDetail = ''");
        const std::vector<MarkStatement> statements = ReviewedMarkStatements(r, sqlServer);
        EXPECT_GT(statements.size(), 1u) << sqlServer;
        for (const MarkStatement& st : statements) {
            EXPECT_LE(st.values.size(), sqlServer ? 2100 : 32766);
            QSqlQuery q(file.db());
            ASSERT_TRUE(prepareAndExec(q, st.sql, st.values)) << q.lastError().text().toStdString();
        }
        const QList<int> marked = reviewedRecords();
        EXPECT_EQ(QSet<int>(marked.begin(), marked.end()), chosen) << sqlServer;
        EXPECT_EQ(marked.size(), chosen.size()) << sqlServer;
    }
}

// A mark is all or nothing: when a later slice of a large selection fails (here a trigger refuses
// one row of the last slice), the slices before it are rolled back with it.
TEST_F(MarksTest, AFailedSliceLeavesNoRowMarked)
{
    file.exec("DELETE FROM svlEventLogs");
    ReviewedMarkRequest r;
    r.lastWhere = EventsWhere(settings(), "System");
    file.db().transaction();
    for (int i = 0; i < 4400; ++i) {
        event("2024-03-30T10:00:00", "S", "Information", 1, "System", 1, "m", 1000 + i);
        r.rows.append(row("Information", "S", 1000 + i));
    }
    file.db().commit();
    ASSERT_GT(ReviewedMarkStatements(r, false).size(), 1u);
    file.exec("CREATE TRIGGER refuse_mark BEFORE UPDATE OF Reviewed ON svlEventLogs WHEN NEW.RecordNr = 5399 "
              "BEGIN SELECT RAISE(ABORT, 'mark refused'); END");
    EXPECT_FALSE(MarkReviewedRows(file.db(), r));
    EXPECT_TRUE(reviewedRecords().isEmpty()) << reviewedRecords().size() << " rows marked";
}

// The controller marks on its worker; an event stored after the list was loaded is in no row of
// the list, and is left alone even when every row is selected.
TEST_F(MarksTest, AnEventStoredAfterTheLoadIsNotMarked)
{
    EventViewController c;
    wireController(c);
    c.reviewAccount = [] { return QStringLiteral("CORP\\admin"); };
    c.RefreshEventBooks();
    c.selectBook(c.FindEventBookNode("System"));
    c.waitForIdle();
    const int rows = c.list()->rowCount();
    ASSERT_GT(rows, 0);
    event("2024-03-31T10:00:00", "Service Control Manager", "Information", 1, "System", 1, "late", 777);
    QList<int> every;
    for (int i = 0; i < rows; ++i)
        every << i;
    c.markRowsReviewed(every, true);
    c.waitForIdle();
    EXPECT_EQ(reviewedRecords().size(), rows);
    EXPECT_FALSE(reviewedRecords().contains(777));
    // The list was reloaded and shows the marks (the late event now too, unmarked).
    EXPECT_EQ(c.list()->rowCount(), rows + 1);
}

TEST(ReviewedActions, VisibilityTable)
{
    struct Case {
        int selected;
        bool reviewed;
        bool eventMode;
        ReviewedActionsVisibility expected;
    };
    const Case cases[] = {
        {0, false, true, {false, false}}, {1, false, true, {true, false}}, {1, true, true, {false, true}},
        {1, false, false, {false, false}}, {3, true, true, {true, true}}, {3, false, false, {false, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReviewedActionsVisible(c.selected, c.reviewed, c.eventMode), c.expected)
            << c.selected << c.reviewed << c.eventMode;
}

TEST(EventDetailsText, CopyTextComputerAndOccurred)
{
    TEventRec r;
    r.Type = "Error";
    r.User = "N/A";
    r.Computer = "PC";
    r.Domain = "corp.local";
    r.Category = "None";
    r.EventID = "7";
    r.Source = "Disk";
    EXPECT_EQ(EventCopyText(r, "3/30/24 10:00:00 AM", "first\r\nsecond"),
              "Type:  Error\r\nTime:  3/30/24 10:00:00 AM\r\nUser:  N/A\r\nComputer: PC\r\nCategory: None\r\n"
              "Event:  7\r\nSource:  Disk\r\nMessage:\r\nfirst\r\n second");
    EXPECT_EQ(EventComputerText(r, true), "PC.corp.local");
    EXPECT_EQ(EventComputerText(r, false), "PC");
    EXPECT_EQ(OccurredStyleOf(1), OccurredStyle::Normal);
    EXPECT_EQ(OccurredStyleOf(5), OccurredStyle::Bold);
    EXPECT_EQ(OccurredStyleOf(25), OccurredStyle::BoldRed);
    const OutsideTool rdp = RemoteDesktopTool("SRV01; rm -rf /");
    EXPECT_EQ(rdp.arguments, QStringList{"/v:SRV01; rm -rf /"});
}

TEST(EventDetailsLogic, OutsideToolsComeFromTheOptionsAndTheServerIsOneArgument)
{
    const TOptions defaults = defaultOptions();
    const OutsideTool rdp = RemoteDesktopTool("SRV01", defaults);
    EXPECT_EQ(rdp.program, "xfreerdp");
    EXPECT_EQ(rdp.arguments, QStringList{"/v:SRV01"});
    // No event viewer by default: the command is unavailable.
    EXPECT_TRUE(EventViewerTool("SRV01", defaults).isEmpty());
    EXPECT_TRUE(EventViewerTool("SRV01", defaults).arguments.isEmpty());

    struct Case {
        QString program, args, server;
        QStringList expected;
        bool refused = false; // the name would be read as an option: nothing is started
    };
    const QString odd = QStringLiteral("SRV 01 \"x\" 'y' %s $(id)");
    const std::vector<Case> cases = {
        {"xfreerdp", "/v:%s", odd, {"/v:" + odd}},
        {"remmina", "  -c   rdp://%s  /cert:ignore ", odd, {"-c", "rdp://" + odd, "/cert:ignore"}},
        {"eventvwr", "%s", odd, {odd}},
        {"viewer", "--all", "SRV1", {"--all"}},
        {"viewer", "", "SRV1", {}},
        // A name that begins with "-" where it would begin an argument.
        {"eventvwr", "%s", "-oProxyCommand=id", {}, true},
        {"viewer", "--host %s", "--help", {}, true},
        {"viewer", "%s.corp.lan", "-x", {}, true},
        // Inside an argument it is only a name.
        {"xfreerdp", "/v:%s", "-oProxyCommand=id", {"/v:-oProxyCommand=id"}},
        {"eventvwr", "%s", "SRV-01", {"SRV-01"}},
    };
    for (const Case& c : cases) {
        TOptions o = defaults;
        o.EventViewerProgram = c.program;
        o.EventViewerArgs = c.args;
        const OutsideTool tool = EventViewerTool(c.server, o);
        EXPECT_EQ(tool.program, c.program);
        EXPECT_EQ(tool.arguments, c.expected) << c.args.toStdString() << " " << c.server.toStdString();
        EXPECT_EQ(!tool.refusal.isEmpty(), c.refused) << c.args.toStdString() << " " << c.server.toStdString();
        if (c.refused) {
            EXPECT_TRUE(tool.refusal.contains(c.server)) << tool.refusal.toStdString();
        }
    }
    // The refused name is an event's computer: a right-to-left override in it is shown escaped.
    TOptions viewer = defaults;
    viewer.EventViewerProgram = "eventvwr";
    viewer.EventViewerArgs = "%s";
    EXPECT_EQ(EventViewerTool(QString::fromUtf8("-SRV\u202E01"), viewer).refusal,
              QStringLiteral("The server name \"-SRV\\u202E01\" begins with \"-\": \"eventvwr\" would "
                             "read it as an option, so it is not started."));
    // An empty program (or blanks) is no tool, whatever its arguments.
    TOptions off = defaults;
    off.RemoteDesktopProgram = "  ";
    EXPECT_TRUE(RemoteDesktopTool("SRV01", off).isEmpty());
    EXPECT_TRUE(RemoteDesktopTool("SRV01", off).arguments.isEmpty());
}

} // namespace
