// The event view on a fixture database built with the real schema script: view modes at the edges
// of their periods, type toggles, unchecked servers, consolidated rows, the books and their
// counts, sorting, the occurrence styles, clearing a log, the data files, the lookups and the
// description of the selected event.

#include "../collection/test_db_support.h"
#include "TestSupport.h"

#include "AppLog.h"
#include "DBSchema.h"
#include "DBUpgrade.h"
#include "EventView.h"
#include "EventViewWidgets.h"
#include "Main.h"
#include "SqlScript.h"
#include "Options.h"
#include "Platform.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QListView>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace svl;

namespace {

const QDateTime kNow(QDate(2024, 3, 31), QTime(10, 30, 0));

class EventViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(file.isOpen()) << file.error().toStdString();
        file.script(SQLiteCreateScript());
        saved = options();
        TOptions& o = options();
        o = defaultOptions();
        o.DatabaseFolder = home.path() + '/';
        o.DatabaseProtocol = QLatin1String(kProtocolSQLite);
        o.DatabaseString = dbFile;
        o.CurrentServerListID = 1;
        o.ViewListMode = 6;
        o.ViewInformation = o.ViewWarning = o.ViewError = o.ViewAuditSuccess = o.ViewCritical = o.ViewAuditFail = true;
        o.ViewConsolidated = false;
        o.FilterEnabled = false;
        o.DiskInfoEnabled = false;
        o.IgnoredEventLogs.clear();
        o.SelectedEventLogs = QStringList{"Application", "System"};
    }
    void TearDown() override { options() = saved; }

    void event(const QString& dt, const QString& source, const QString& type = "Information", int srv = 1,
               const QString& log = "System", int list = 1, const QString& message = "m", int recordNr = 1,
               int occurred = 1, const QString& eventId = "100", const QString& server = QString())
    {
        file.exec("INSERT INTO svlEventLogs (LstID, SrvID, EventLog, Type, DT, Source, Category, EventID, [User], "
                  "Computer, Message, RecordNr, Occurred, Server, Domain) VALUES (?, ?, ?, ?, ?, ?, 'None', ?, "
                  "'N/A', 'PC', ?, ?, ?, ?, 'corp')",
                  {list, srv, log, type, dt, source, eventId, message, recordNr, occurred,
                   server.isNull() ? QStringLiteral("SRV%1").arg(srv) : server});
    }
    QStringList sources(const EventViewSettings& s, const QString& log = "System")
    {
        EventRowSet rows;
        QString error;
        EXPECT_TRUE(ReadEventRows(kProtocolSQLite, dbFile, EventsQuery(s, log), rows, nullptr, {}, &error))
            << error.toStdString();
        QStringList result;
        for (const EventRow& r : rows.rows)
            result << rows.text(r, TxtSource);
        result.sort();
        return result;
    }
    EventViewSettings settings()
    {
        EventViewSettings s = EventViewSettings::fromOptions(options(), kNow);
        return s;
    }
    void wireController(EventViewController& c)
    {
        c.mainDatabase = [this] { return file.db(); };
        c.viewSettings = [this] { return settings(); };
    }

    test::TempHome home;
    test::FixedClock clock{kNow};
    QString dbFile = home.file("SVLDB");
    test::SqliteFile file{dbFile};
    TOptions saved;
};

// ----- the query ---------------------------------------------------------------------------------

TEST_F(EventViewTest, EachViewModeStartsAtTheEdgeOfItsPeriod)
{
    struct Case {
        int mode;
        const char* start; // first second inside the period
    };
    const Case cases[] = {
        {0, "2024-03-31T09:30:00"}, {1, "2024-03-31T06:30:00"}, {2, "2024-03-31T00:00:00"},
        {3, "2024-03-30T10:30:00"}, {4, "2024-03-24T10:30:00"}, {5, "2024-02-29T10:30:00"},
        {99, "2024-03-31T00:00:00"}, // any other value is "Current Day"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        file.exec("DELETE FROM svlEventLogs");
        const QDateTime start = QDateTime::fromString(c.start, Qt::ISODate);
        event(c.start, "in");
        event(start.addSecs(-1).toString(Qt::ISODate), "out");
        EventViewSettings s = settings();
        s.viewListMode = c.mode;
        EXPECT_EQ(sources(s), QStringList{"in"});
        EXPECT_TRUE(EventViewConditions(s).renderForLog().contains(QStringLiteral("[DT] >= '%1'").arg(c.start)));
    }
    // All events: no time condition at all.
    EventViewSettings all = settings();
    all.viewListMode = 6;
    EXPECT_EQ(sources(all), (QStringList{"in", "out"}));
    EXPECT_FALSE(EventViewConditions(all).sql().contains("[DT]"));
}

TEST_F(EventViewTest, ADayChosenInTheQuickFilterOverridesTheViewMode)
{
    event("2024-03-25T00:00:00", "first");
    event("2024-03-25T23:59:59", "last");
    event("2024-03-26T00:00:00", "next");
    event("2024-03-31T10:00:00", "now");
    EventViewSettings s = settings();
    s.viewListMode = 0;
    s.quickDay = QDate(2024, 3, 25);
    EXPECT_EQ(sources(s), (QStringList{"first", "last"}));
}

TEST_F(EventViewTest, TypeTogglesAndTheQuickFilterType)
{
    for (const char* t : {"Information", "Warning", "Error", "Success Audit", "Critical", "Failure Audit", "Unknown 7"})
        event("2024-03-31T10:00:00", t, t);
    EventViewSettings s = settings();
    s.viewWarning = false;
    s.viewCritical = false;
    EXPECT_EQ(sources(s), (QStringList{"Error", "Failure Audit", "Information", "Success Audit", "Unknown 7"}));
    EXPECT_TRUE(EventViewConditions(s).renderForLog().contains("[Type] <> 'Warning'"));
    // A type chosen in the quick filter wins, even one toggled off.
    s.quickType = "Warning";
    EXPECT_EQ(sources(s), QStringList{"Warning"});
    EXPECT_FALSE(EventViewConditions(s).sql().contains("<>"));
}

TEST_F(EventViewTest, UncheckedServersVanishFromTheListAndTheCounts)
{
    event("2024-03-31T10:00:00", "a", "Error", 1);
    event("2024-03-31T10:00:00", "b", "Error", 2);
    event("2024-03-31T10:00:00", "c", "Error", 3);
    EventViewSettings s = settings();
    s.uncheckedServerIds = {2, 3};
    EXPECT_EQ(sources(s), QStringList{"a"});
    const BookCountResult counts = CountBooks(kProtocolSQLite, dbFile, BookCountsQuery(s));
    ASSERT_TRUE(counts.ok) << counts.error.toStdString();
    ASSERT_EQ(counts.counts.size(), 1);
    EXPECT_EQ(counts.counts[0].total, 3);
    EXPECT_EQ(counts.counts[0].countFoff, 1);
}

TEST_F(EventViewTest, QuickFilterValuesMatchThemselvesAndLogNamesAreBound)
{
    event("2024-03-31T10:00:00", "A_B", "Error", 1, "O'Log");
    event("2024-03-31T10:00:00", "AxB", "Error", 1, "O'Log");
    EventViewSettings s = settings();
    EXPECT_EQ(sources(s, "O'Log"), (QStringList{"A_B", "AxB"}));
    s.quickSource = "A_B";
    EXPECT_EQ(sources(s, "O'Log"), QStringList{"A_B"});
}

TEST_F(EventViewTest, ConsolidatedViewSumsEqualEvents)
{
    event("2024-03-31T09:00:00", "S", "Error", 1, "System", 1, "first text", 10, 1);
    event("2024-03-31T10:00:00", "S", "Error", 1, "System", 1, "second text", 11, 3);
    file.exec("UPDATE svlEventLogs SET Reviewed = -1");
    EventViewSettings s = settings();
    s.consolidated = true;
    s.includeDescriptions = false;
    EventRowSet rows;
    ASSERT_TRUE(ReadEventRows(kProtocolSQLite, dbFile, EventsQuery(s, "System"), rows, nullptr, {}, nullptr));
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(rows.rows[0].occurred, 4);
    EXPECT_EQ(rows.rows[0].recordNr, 11);
    EXPECT_EQ(WallSecsToDateTime(rows.rows[0].dt), QDateTime(QDate(2024, 3, 31), QTime(10, 0)));
    EXPECT_TRUE(rows.text(rows.rows[0], TxtMessage).isEmpty());
    EXPECT_EQ(rows.rows[0].reviewed, 1);
    // The counts equal the rows the list shows.
    BookCountResult counts = CountBooks(kProtocolSQLite, dbFile, BookCountsQuery(s));
    EXPECT_EQ(counts.counts.value(0).countFoff, 1);
    EXPECT_EQ(counts.counts.value(0).total, 2);

    s.includeDescriptions = true;
    EventRowSet both;
    ASSERT_TRUE(ReadEventRows(kProtocolSQLite, dbFile, EventsQuery(s, "System"), both, nullptr, {}, nullptr));
    EXPECT_EQ(both.rows.size(), 2u);
    counts = CountBooks(kProtocolSQLite, dbFile, BookCountsQuery(s));
    EXPECT_EQ(counts.counts.value(0).countFoff, 2);
}

TEST_F(EventViewTest, SavedFiltersNarrowTheCountWithFilters)
{
    event("2024-03-31T10:00:00", "keep");
    event("2024-03-31T10:00:00", "drop");
    EventViewSettings s = settings();
    s.savedFilters = [](const QString&) { return SqlCondition("[Source] <> ?", {QStringLiteral("drop")}); };
    const BookCountResult counts = CountBooks(kProtocolSQLite, dbFile, BookCountsQuery(s));
    ASSERT_TRUE(counts.ok) << counts.error.toStdString();
    EXPECT_EQ(counts.counts.value(0).countFoff, 2);
    EXPECT_EQ(counts.counts.value(0).countFon, 1);
    s.filterEnabled = true;
    EXPECT_EQ(sources(s), QStringList{"keep"});
}

TEST_F(EventViewTest, ADatabaseWithoutTheViewIndexGetsItAtTheSchemaCheck)
{
    file.exec("DROP INDEX svlEventLogs_idx3");
    QSqlDatabase db = file.db();
    test::ScriptedDialogs dialogs;
    EXPECT_EQ(CheckSchemaVersion(db, kProtocolSQLite), SchemaCheck::Current);
    EXPECT_EQ(file.objects("index"), test::sorted(SQLiteIndexNames()));
    // The view's statements use it.
    const EventQuery q = EventsQuery(settings(), "System");
    QSqlQuery plan(file.db());
    plan.prepare("EXPLAIN QUERY PLAN " + q.sql);
    for (const QVariant& v : q.values)
        plan.addBindValue(v);
    ASSERT_TRUE(plan.exec());
    QString steps;
    while (plan.next())
        steps += plan.value(3).toString() + '\n';
    EXPECT_TRUE(steps.contains("svlEventLogs_idx3")) << steps.toStdString();
}

// ----- the books ---------------------------------------------------------------------------------

TEST_F(EventViewTest, BooksOfAListInTheirOrder)
{
    auto names = [](const QList<TEventBook>& books) {
        QStringList r;
        for (const TEventBook& b : books)
            r << b.EventLog + (b.Checked ? "+" : "");
        return r;
    };
    // No known logs: the three defaults, and the pseudo-log with disk monitoring.
    EXPECT_EQ(names(EventBooksOf(file.db(), 1, true, true, {}, "System")),
              (QStringList{"Application", "Security", "System+", "SrvDiskInfo+"}));
    for (const char* log : {"Zeta", "System", "Alpha", "Application", "Security", "Windows PowerShell",
                            "Microsoft-Windows-Security-Auditing"})
        file.exec("INSERT INTO svlSrvBooks (LstID, SrvID, EventLog) VALUES (1, 1, ?)", {QString(log)});
    file.exec("INSERT INTO svlSrvBooks (LstID, SrvID, EventLog) VALUES (2, 1, 'OtherList')");
    const QList<TEventBook> books = EventBooksOf(file.db(), 1, true, false, {"Windows_PowerShell"},
                                                 "Microsoft-Windows-Security-Auditing,Application");
    // Membership, not part of a name: "Security" stays unchecked.
    EXPECT_EQ(names(books), (QStringList{"Application+", "Security", "System", "Alpha",
                                         "Microsoft-Windows-Security-Auditing+", "Zeta"}));
}

TEST_F(EventViewTest, BooksShowTheirCountsAndKeepTheirSelection)
{
    for (const char* log : {"Application", "System"})
        file.exec("INSERT INTO svlSrvBooks (LstID, SrvID, EventLog) VALUES (1, 1, ?)", {QString(log)});
    event("2024-03-31T10:00:00", "a");
    event("2024-03-31T10:00:00", "b");
    event("2024-03-31T10:00:00", "other list", "Error", 1, "System", 2);
    EventViewController c;
    wireController(c);
    c.RefreshEventBooks();
    c.waitForIdle();
    EventBooksModel& m = *c.books();
    ASSERT_EQ(m.rowCount(), 2);
    EXPECT_EQ(m.selectedRow(), 0);
    EXPECT_EQ(m.data(m.index(1), EventBooksModel::CountTextRole).toString(), "(2)");
    EXPECT_EQ(m.data(m.index(0), EventBooksModel::CountTextRole).toString(), ""); // 0 shows nothing
    EXPECT_EQ(m.books()[1].Total, 2);
    EXPECT_TRUE(m.data(m.index(1), Qt::CheckStateRole) == Qt::Checked);

    // Checking rebuilds the logs to retrieve, in list order.
    m.setData(m.index(1), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(options().SelectedEventLogs, QStringList{"Application"});

    c.selectBook(1);
    c.waitForIdle();
    EXPECT_EQ(c.ViewedEventLog, "System");
    EXPECT_EQ(c.list()->rowCount(), 2);
    EXPECT_EQ(c.eventsPanelCaption(),
              "System:   Number of records in the database: 2 / Number of records in current view: 2");
    c.RefreshEventBooks();
    EXPECT_EQ(c.SelectedEventLog(true), "System");
    // Hidden meanwhile: nothing is selected after the refresh.
    options().IgnoredEventLogs = QStringList{"System"};
    c.RefreshEventBooks();
    EXPECT_EQ(m.selectedRow(), -1);
    c.waitForIdle();
}

// ----- the list ----------------------------------------------------------------------------------

TEST_F(EventViewTest, HeaderClicksFlipTheDirectionOnIndexedRows)
{
    event("2024-03-31T08:00:00", "Beta", "Error", 1, "System", 1, "m", 1, 1, "1000");
    event("2024-03-31T09:00:00", "alpha", "Error", 1, "System", 1, "m", 2, 1, "999");
    event("2024-03-31T10:00:00", "Gamma", "Error", 1, "System", 1, "m", 3, 1, "5");
    EventViewController c;
    wireController(c);
    c.RefreshEventBooks();
    c.selectBook(c.FindEventBookNode("System"));
    c.waitForIdle();
    EventListModel& m = *c.list();
    auto column = [&](int col) {
        QStringList r;
        for (int i = 0; i < m.rowCount(); ++i)
            r << m.text(i, col);
        return r;
    };
    // Loaded newest first.
    EXPECT_EQ(column(EventListModel::ColSource), (QStringList{"Gamma", "alpha", "Beta"}));
    c.headerClicked(EventListModel::ColDateTime); // oldest first
    EXPECT_EQ(column(EventListModel::ColSource), (QStringList{"Beta", "alpha", "Gamma"}));
    c.headerClicked(EventListModel::ColSource); // the opposite direction of the last one
    EXPECT_EQ(c.sortOrder(), Qt::DescendingOrder);
    QStringList expected = column(EventListModel::ColSource);
    std::sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) > 0; });
    EXPECT_EQ(column(EventListModel::ColSource), expected);
    c.headerClicked(EventListModel::ColEvent); // as numbers: 999 before 1000
    EXPECT_EQ(column(EventListModel::ColEvent), (QStringList{"5", "999", "1000"}));
    // The remembered sort is applied to the next load.
    c.ReloadEventView(false);
    c.waitForIdle();
    EXPECT_EQ(column(EventListModel::ColEvent), (QStringList{"5", "999", "1000"}));
}

TEST_F(EventViewTest, OccurrenceStyles)
{
    struct Case {
        int occurred;
        bool bold;
        bool red;
    };
    const Case cases[] = {{1, false, false}, {2, true, false}, {5, true, false}, {10, true, false},
                          {11, true, true},  {0, true, true}};
    for (const Case& k : cases) {
        file.exec("DELETE FROM svlEventLogs");
        event("2024-03-31T10:00:00", "s", "Error", 1, "System", 1, "m", 1, k.occurred);
        EventViewSettings s = settings();
        auto rows = std::make_shared<EventRowSet>();
        ASSERT_TRUE(ReadEventRows(kProtocolSQLite, dbFile, EventsQuery(s, "System"), *rows, nullptr, {}, nullptr));
        EventListModel m;
        m.setRows(rows);
        const QModelIndex i = m.index(0, EventListModel::ColOccurred);
        SCOPED_TRACE(k.occurred);
        EXPECT_EQ(m.data(i, Qt::FontRole).value<QFont>().bold(), k.bold);
        EXPECT_EQ(m.data(i, Qt::ForegroundRole).isValid(), k.red);
        EXPECT_EQ(m.data(m.index(0, 0), EventListModel::ImageIndexRole).toInt(), 9);
    }
}

TEST_F(EventViewTest, ANewerLoadReplacesTheOneUnderWay)
{
    for (int i = 0; i < 200; ++i)
        event("2024-03-31T10:00:00", QStringLiteral("s%1").arg(i));
    EventListLoader loader;
    QList<quint64> delivered;
    QObject::connect(&loader, &EventListLoader::loaded, [&](const EventLoadResult& r) { delivered << r.ticket; });
    EventLoadRequest r{kProtocolSQLite, dbFile, EventsQuery(settings(), "System")};
    loader.load(r);
    loader.load(r);
    const quint64 last = loader.load(r);
    loader.waitForIdle();
    EXPECT_EQ(delivered, QList<quint64>{last});
}

// ----- actions -----------------------------------------------------------------------------------

TEST_F(EventViewTest, ClearingALogRemovesOnlyThisListsRows)
{
    event("2024-03-31T10:00:00", "a");
    event("2024-03-31T10:00:00", "app", "Error", 1, "Application");
    event("2024-03-31T10:00:00", "other list", "Error", 1, "System", 2);
    file.exec("INSERT INTO SrvDiskInfo (LstID, SrvID, Type, Drive) VALUES (1, 1, 'Information', 'C:')");
    file.exec("INSERT INTO SrvDiskInfo (LstID, SrvID, Type, Drive) VALUES (2, 1, 'Information', 'C:')");
    options().DiskInfoEnabled = true;
    test::ScriptedDialogs dialogs;
    EventViewController c;
    wireController(c);
    c.RefreshEventBooks();
    c.selectBook(c.FindEventBookNode("System"));
    c.waitForIdle();
    dialogs.answers << mrNo;
    c.ClearAllEvents();
    EXPECT_EQ(file.count("svlEventLogs"), 3);
    dialogs.answers << mrYes;
    c.ClearAllEvents();
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_EQ(dialogs.messages[1].text, "Do you really want to remove all events from\n\r\"System\" event log?");
    EXPECT_EQ(file.value("SELECT COUNT(*) FROM svlEventLogs WHERE LstID = 1 AND EventLog = 'System'").toInt(), 0);
    EXPECT_EQ(file.count("svlEventLogs"), 2);
    EXPECT_EQ(c.list()->rowCount(), 0);

    c.selectBook(c.FindEventBookNode("SrvDiskInfo"));
    dialogs.answers << mrYes;
    c.ClearAllEvents();
    EXPECT_EQ(file.value("SELECT COUNT(*) FROM SrvDiskInfo WHERE LstID = 1").toInt(), 0);
    EXPECT_EQ(file.value("SELECT COUNT(*) FROM SrvDiskInfo WHERE LstID = 2").toInt(), 1);
    c.waitForIdle();
}

TEST_F(EventViewTest, DataFilesAreCopiedAndUnsafeNamesRefused)
{
    const struct {
        const char* name;
        bool ok;
    } names[] = {{"System", true}, {"My Log", true}, {"../x", false}, {"a/b", false}, {"a\\b", false},
                 {"..", false},     {"", false}};
    for (const auto& n : names)
        EXPECT_EQ(DataFileNameError(n.name).isEmpty(), n.ok) << n.name;
    EXPECT_EQ(DataFilePath("/db", "System"), "/db/System.d");
    EXPECT_EQ(ProposedDataFileName("/x/Saved.d"), "Saved");

    test::ScriptedDialogs dialogs;
    EventViewController c;
    wireController(c);
    c.RefreshEventBooks();
    c.selectBook(c.FindEventBookNode("System"));
    test::writeFile(home.file("System.d"), "opaque bytes");
    test::writeFile(home.file("out/copy.d"), "old");
    dialogs.fileAnswers << home.file("out/copy.d");
    c.SaveLogAs();
    EXPECT_EQ(test::readFile(home.file("out/copy.d")), "opaque bytes");
    ASSERT_EQ(dialogs.fileRequests.size(), 1);
    EXPECT_EQ(dialogs.fileRequests[0].title, "Save Event Log ...");
    EXPECT_EQ(dialogs.fileRequests[0].filter, "Sarnivel data file (*.d)|*.d");

    // Open: a refused name and a taken name are asked again; the file lands under the new name.
    QStringList asked;
    QStringList replies{"../evil", "System", "Imported"};
    c.askDisplayName = [&](const QString& proposed) -> std::optional<QString> {
        asked << proposed;
        return replies.takeFirst();
    };
    dialogs.fileAnswers << home.file("out/copy.d");
    c.OpenLogFile();
    EXPECT_EQ(asked.first(), "copy");
    EXPECT_FALSE(QFile::exists(home.path() + "/../evil.d"));
    EXPECT_EQ(dialogs.messages.last().text, "File already exists. Please choose another one.");
    EXPECT_EQ(test::readFile(home.file("Imported.d")), "opaque bytes");
    EXPECT_EQ(c.SelectedEventLog(true), "Imported");
    EXPECT_EQ(c.books()->books().last().Checked, 0);
    c.waitForIdle();
}

TEST_F(EventViewTest, LookupAddressesEncodeTheEventTexts)
{
    EXPECT_EQ(KnowledgeBaseUrl("1000", "A&B C+D").toString(QUrl::FullyEncoded),
              "http://support.microsoft.com/search/default.aspx?catalog=LCID%3D1033&spid=global&query=1000+A%26B%20C%2BD");
    EXPECT_EQ(EventIdDatabaseUrl("Svc#1", "7").toString(QUrl::FullyEncoded),
              "http://www.eventid.net/display.asp?source=Svc%231&eventid=7");
    EXPECT_EQ(SearchUrl("7", "Svc", "Stopped. Then").toString(QUrl::FullyEncoded),
              "http://www.google.com/search?q=Event%20ID%207%20Event%20Source%20Svc%20Stopped");

    const QString long120 = QString("word ").repeated(23) + "abcd." + " tail"; // '.' at 120
    struct {
        QString text;
        QString sentence;
    } cases[] = {
        {"The service stopped. More", "The service stopped"},
        {"No full stop here", ""},
        {QString(85, 'x') + ".", QString(79, 'x')},
        {long120, QString("word ").repeated(14) + "word"}, // cut before the last blank of 79
    };
    for (const auto& k : cases)
        EXPECT_EQ(FirstSentence(k.text), k.sentence) << k.text.toStdString();
    EXPECT_LE(FirstSentence(long120).size(), 78);
}

// ----- the description ---------------------------------------------------------------------------

TEST_F(EventViewTest, DescriptionsAreLookedUpPerServerAndShownOnlyForTheSelectedRow)
{
    // Two servers whose logs hold the same record number.
    event("2024-03-31T10:00:00", "S", "Error", 1, "System", 1, "text of one", 7, 1, "1", "ONE");
    event("2024-03-31T09:00:00", "S", "Error", 2, "System", 1, "text of two", 7, 1, "1", "TWO");
    options().ViewConsolidated = true; // read without messages
    options().ViewNoTextOnConsolidated = false;
    EventViewController c;
    wireController(c);
    c.RefreshEventBooks();
    c.selectBook(c.FindEventBookNode("System"));
    c.waitForIdle();
    ASSERT_EQ(c.list()->rowCount(), 2);
    EXPECT_TRUE(c.list()->text(0, EventListModel::ColDescription).isEmpty());

    c.setSelectedRow(1); // server TWO
    EXPECT_EQ(c.detailCaption(), "Event Information [Event ID: 1, Source: S, Type: Error]");
    c.waitForIdle();
    EXPECT_EQ(c.detailText(), "text of two");

    // A result arriving after another row was selected goes into its row, not into the panel.
    c.setSelectedRow(0);
    c.setSelectedRow(1);
    c.waitForIdle();
    EXPECT_EQ(c.detailText(), "text of two");
    EXPECT_EQ(c.list()->text(0, EventListModel::ColDescription), "text of one");

    // A result for an earlier load of the list is dropped.
    DescriptionRequest stale;
    stale.generation = c.list()->generation() - 1;
    stale.sourceRow = c.list()->sourceRow(1);
    emit c.descriptions()->loaded(stale, "stale");
    EXPECT_EQ(c.detailText(), "text of two");

    DescriptionRequest bad;
    bad.protocol = kProtocolSQLite;
    bad.databaseString = home.file("missing/SVLDB");
    EXPECT_EQ(LoadEventDescription(bad), "Error while retrieving event description.");
}

TEST_F(EventViewTest, TheListFillsARealViewOffscreen)
{
    for (int i = 0; i < 500; ++i)
        event(QDateTime(QDate(2024, 3, 31), QTime(0, 0)).addSecs(i * 60).toString(Qt::ISODate),
              QStringLiteral("src%1").arg(i % 7), "Warning", 1, "System", 1, QStringLiteral("message %1").arg(i), i);
    auto recorder = std::make_shared<QList<QUrl>>();
    struct Shell : platform::ShellService {
        std::shared_ptr<QList<QUrl>> urls;
        bool openUrl(const QUrl& u) override { urls->append(u); return true; }
        bool openPath(const QString&) override { return true; }
        bool execute(const QString&, const QStringList&) override { return true; }
    };
    auto shell = std::make_shared<Shell>();
    shell->urls = recorder;
    platform::installShell(shell);

    EventViewController c;
    wireController(c);
    QWidget window;
    auto* books = new EventBooksView(&c, &window);
    auto* list = new EventListView(&c, &window);
    auto* detail = new EventDetailPanel(&c, &window);
    window.resize(800, 600);
    window.show();
    c.RefreshEventBooks();
    books->selectionModel()->setCurrentIndex(c.books()->index(c.FindEventBookNode("System")),
                                             QItemSelectionModel::ClearAndSelect);
    c.waitForIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(list->model()->rowCount(), 500);
    EXPECT_TRUE(list->uniformRowHeights());
    EXPECT_TRUE(list->isColumnHidden(EventListModel::ColOccurred));
    // The first (newest) row is selected and described.
    EXPECT_EQ(list->selectionModel()->selectedRows().value(0).row(), 0);
    EXPECT_EQ(detail->detailText(), "message 499");
    EXPECT_TRUE(detail->captionText().startsWith("Event Information [Event ID: 100"));
    list->header()->sectionClicked(EventListModel::ColDateTime);
    EXPECT_EQ(c.list()->text(0, EventListModel::ColDescription), "message 0");
    c.openLookup(2);
    ASSERT_EQ(recorder->size(), 1);
    EXPECT_EQ(recorder->first().path(), "/display.asp");
    platform::installShell(nullptr);
    c.waitForIdle();
}

TEST_F(EventViewTest, ViewControlsChangeTheSettingsAndTheColumns)
{
    event("2024-03-31T09:00:00", "S", "Error", 1, "System", 1, "one", 1);
    event("2024-03-31T10:00:00", "S", "Error", 1, "System", 1, "two", 2);
    EventViewController c;
    wireController(c);
    QWidget window;
    auto* list = new EventListView(&c, &window);
    auto* controls = new EventViewControls(&c, &window);
    window.show();
    c.RefreshEventBooks();
    c.selectBook(c.FindEventBookNode("System"));
    c.waitForIdle();
    EXPECT_EQ(c.list()->rowCount(), 2);
    EXPECT_FALSE(controls->cbConsolidateText()->isEnabled());
    EXPECT_TRUE(list->isColumnHidden(EventListModel::ColOccurred));

    controls->cbConsolidated()->click();
    c.waitForIdle();
    EXPECT_TRUE(options().ViewConsolidated);
    EXPECT_TRUE(controls->cbConsolidateText()->isEnabled());
    EXPECT_FALSE(list->isColumnHidden(EventListModel::ColOccurred));
    ASSERT_EQ(c.list()->rowCount(), 1);
    EXPECT_EQ(c.list()->text(0, EventListModel::ColOccurred), "2");

    controls->cbConsolidateText()->click(); // the messages now keep the two apart
    c.waitForIdle();
    EXPECT_TRUE(options().ViewNoTextOnConsolidated);
    EXPECT_EQ(c.list()->rowCount(), 2);

    controls->cbViewMode()->setCurrentIndex(0); // last hour: only the 10:00 event
    c.waitForIdle();
    EXPECT_EQ(options().ViewListMode, 0);
    EXPECT_EQ(c.list()->rowCount(), 1);
    EXPECT_TRUE(c.EventsQueryText.contains("[DT] >= '2024-03-31T09:30:00'"));

    c.setShowDescriptionLine(true);
    EXPECT_FALSE(list->isColumnHidden(EventListModel::ColDescription));
    c.waitForIdle();
}

TEST_F(EventViewTest, RemovingAndHidingBooks)
{
    for (int srv = 1; srv <= 3; ++srv)
        file.exec("INSERT INTO svlServers (LstID, SrvID, GrpID, ServerName) VALUES (1, ?, 1, ?)",
                  {srv, QStringLiteral("SRV%1").arg(srv)});
    for (const char* log : {"Application", "System"})
        for (int srv = 1; srv <= 3; ++srv)
            file.exec("INSERT INTO svlSrvBooks (LstID, SrvID, EventLog) VALUES (1, ?, ?)", {srv, QString(log)});
    file.exec("INSERT INTO svlSrvBooks (LstID, SrvID, EventLog) VALUES (1, 1, 'DNS Server')");
    file.exec("INSERT INTO svlSrvBooks (LstID, SrvID, EventLog) VALUES (1, 3, 'DNS Server')");
    event("2024-03-31T10:00:00", "dns", "Error", 1, "DNS Server");
    event("2024-03-31T10:00:00", "dns other list", "Error", 1, "DNS Server", 2);
    options().SelectedEventLogs = QStringList{"Application", "DNS_Server"};
    test::ScriptedDialogs dialogs;
    EventViewController c;
    wireController(c);
    c.RefreshEventBooks();
    c.selectBook(c.FindEventBookNode("DNS Server"));
    EXPECT_EQ(c.ServersHavingSelectedEventLog(), (QStringList{"SRV1", "SRV3"}));

    dialogs.answers << mrYes;
    c.RemoveSelectedEventLog();
    EXPECT_EQ(dialogs.messages.value(0).text, "Do you want to remove \"DNS Server\" event log\n\rfrom Event Logs list?");
    EXPECT_EQ(c.FindEventBookNode("DNS Server"), -1);
    EXPECT_EQ(c.SelectedEventLog(true), "Application");
    EXPECT_EQ(options().SelectedEventLogs, QStringList{"Application"});
    EXPECT_EQ(file.count("svlEventLogs"), 1); // the other list's row stays
    c.RefreshEventBooks();                     // its servers still have it
    EXPECT_GE(c.FindEventBookNode("DNS Server"), 0);

    c.selectBook(c.FindEventBookNode("System"));
    c.HideSelectedEventLog();
    EXPECT_EQ(c.FindEventBookNode("System"), -1);
    EXPECT_TRUE(options().IgnoredEventLogs.contains("System"));
    c.ClearIgnoredEventLogs();
    c.RefreshEventBooks();
    EXPECT_GE(c.FindEventBookNode("System"), 0);
    c.waitForIdle();
}

TEST(MainWindowEventView, ShowsTheBooksTheListAndTheDescriptionOfTheSelectedEvent)
{
    test::TempHome home;
    test::ScriptedDialogs dialogs;
    test::FixedClock clock(kNow);
    const TOptions saved = options();
    {
        TMainForm form;
        ASSERT_TRUE(form.database()->Connected());
        QSqlDatabase db = form.database()->database();
        for (int i = 0; i < 3; ++i)
            execSql(db,
                    "INSERT INTO svlEventLogs (LstID, SrvID, EventLog, Type, DT, Source, Category, EventID, "
                    "[User], Computer, Message, RecordNr, Server, Domain) VALUES (?, 1, 'System', 'Error', ?, "
                    "'Disk', 'None', '7', 'N/A', 'PC', ?, ?, 'SRV1', 'corp')",
                    {options().CurrentServerListID, kNow.addSecs(-600 * (i + 1)).toString(Qt::ISODate),
                     QStringLiteral("Bad block %1.").arg(i), i + 1});
        EventViewController* view = form.eventView();
        ASSERT_TRUE(view);
        view->RefreshEventBooks();
        view->selectBook(view->FindEventBookNode("System"));
        view->waitForIdle();
        QCoreApplication::processEvents();
        auto* books = form.findChild<QListView*>("lvEventBooks");
        auto* list = form.findChild<QTreeView*>("lvEvents");
        ASSERT_TRUE(books && list);
        const QModelIndex system = books->model()->index(view->FindEventBookNode("System"), 0);
        EXPECT_EQ(system.data().toString(), "System");
        // The default view is consolidated without descriptions: the three fold into one row.
        EXPECT_EQ(system.data(EventBooksModel::CountTextRole).toString(), "(1)");
        ASSERT_EQ(list->model()->rowCount(), 1);
        EXPECT_FALSE(list->isColumnHidden(EventListModel::ColOccurred));
        EXPECT_EQ(list->model()->index(0, EventListModel::ColOccurred).data().toString(), "3");
        // The first row is selected; its description is loaded into the detail panel.
        view->waitForIdle();
        QCoreApplication::processEvents();
        auto* detail = form.findChild<EventDetailPanel*>("pnlEventDetail");
        ASSERT_TRUE(detail);
        // Loaded on demand: the group's newest record of that server.
        EXPECT_EQ(detail->detailText(), "Bad block 2.");
        EXPECT_EQ(detail->captionText(), "Event Information [Event ID: 7, Source: Disk, Type: Error]");
        form.close();
    }
    options() = saved;
}

} // namespace
