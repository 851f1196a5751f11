// The event view on a fixture database built with the real schema script: view modes at the edges
// of their periods, type toggles, unchecked servers, consolidated rows, the books and their
// counts, sorting, the occurrence styles, clearing a log, the data files, the lookups and the
// description of the selected event.

#include "database_holders.h"
#include "event_view_fixture.h"

#include "AppLog.h"
#include "AppLogStore.h"
#include "../collection/test_db_support.h"
#include "DBUpgrade.h"
#include "Platform.h"
#include "ReviewedMarks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QSignalSpy>
#include <QSqlQuery>

#include <stdexcept>

using namespace svl;
using svl::test::EventViewTest;
using svl::test::kNow;

namespace {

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

TEST_F(EventViewTest, TheServerTreesUncheckedServersReachTheListAndTheBooks)
{
    event("2024-03-31T10:00:00", "a", "Error", 1);
    event("2024-03-31T10:00:00", "b", "Error", 2);
    EventViewController c;
    c.mainDatabase = [this] { return file.db(); };
    c.uncheckedServerIds = [] { return QList<int>{2}; };
    c.RefreshEventBooks();
    c.selectBook(c.FindEventBookNode("System"));
    c.waitForIdle();
    ASSERT_EQ(c.list()->rowCount(), 1);
    EXPECT_EQ(c.list()->text(0, EventListModel::ColSource), "a");
    EXPECT_EQ(c.books()->books()[c.FindEventBookNode("System")].CountFoff, 1);
    EXPECT_TRUE(c.EventsQueryText.contains("[SrvID] NOT IN (2)")) << c.EventsQueryText.toStdString();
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
    EXPECT_EQ(names(EventBooksOf(file.db(), 1, true, true, {}, "System").value()),
              (QStringList{"Application", "Security", "System+", "SrvDiskInfo+"}));
    for (const char* log : {"Zeta", "System", "Alpha", "Application", "Security", "Windows PowerShell",
                            "Microsoft-Windows-Security-Auditing"})
        file.exec("INSERT INTO svlSrvBooks (LstID, SrvID, EventLog) VALUES (1, 1, ?)", {QString(log)});
    file.exec("INSERT INTO svlSrvBooks (LstID, SrvID, EventLog) VALUES (2, 1, 'OtherList')");
    const QList<TEventBook> books = EventBooksOf(file.db(), 1, true, false, {"Windows_PowerShell"},
                                                 "Microsoft-Windows-Security-Auditing,Application")
                                        .value();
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

// A log name read from a server may hold a directional control left open (U+202E turns what
// follows around): in the caption above the list it acts within the name only, so the program's
// own words and counts after it read as they should. A plain name is shown as it is.
TEST_F(EventViewTest, ALogNamesDirectionalControlsStayInsideItInTheCaption)
{
    const QString spoofed = QStringLiteral("Sec") + QChar(0x202E) + QStringLiteral("ytiru");
    options().SelectedEventLogs = QStringList{spoofed, "System"};
    for (const QString& log : {spoofed, QStringLiteral("System")}) {
        file.exec("INSERT INTO svlSrvBooks (LstID, SrvID, EventLog) VALUES (1, 1, ?)", {log});
        event("2024-03-31T10:00:00", "a", "Information", 1, log);
    }
    EventViewController c;
    wireController(c);
    c.RefreshEventBooks();
    c.waitForIdle();
    const struct {
        QString log;
        QString caption;
    } cases[] = {
        {spoofed, QChar(0x2068) + spoofed + QChar(0x2069) +
                      ":   Number of records in the database: 1 / Number of records in current view: 1"},
        {"System", "System:   Number of records in the database: 1 / Number of records in current view: 1"},
    };
    for (const auto& k : cases) {
        int row = -1;
        for (int r = 0; r < c.books()->rowCount(); ++r)
            if (c.books()->books()[r].EventLog == k.log)
                row = r;
        ASSERT_GE(row, 0) << k.log.toStdString();
        c.selectBook(row);
        c.waitForIdle();
        EXPECT_EQ(c.eventsPanelCaption(), k.caption) << k.log.toStdString();
    }
}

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
    // Each click sorts on a worker; the list takes the order when it is ready.
    c.headerClicked(EventListModel::ColDateTime); // oldest first
    c.waitForIdle();
    EXPECT_EQ(column(EventListModel::ColSource), (QStringList{"Beta", "alpha", "Gamma"}));
    c.headerClicked(EventListModel::ColSource); // the opposite direction of the last one
    c.waitForIdle();
    EXPECT_EQ(c.sortOrder(), Qt::DescendingOrder);
    QStringList expected = column(EventListModel::ColSource);
    std::sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) > 0; });
    EXPECT_EQ(column(EventListModel::ColSource), expected);
    c.headerClicked(EventListModel::ColEvent); // as numbers: 999 before 1000
    c.waitForIdle();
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

TEST_F(EventViewTest, AReloadThatFailsIsLoggedAndLeavesTheViewUsable)
{
    event("2024-03-31T10:00:00", "Disk");
    appLog().clear();
    EventViewController c;
    wireController(c);
    c.RefreshEventBooks();
    c.selectBook(c.FindEventBookNode("System"));
    c.waitForIdle();
    ASSERT_EQ(c.list()->rowCount(), 1);
    // The server tree cannot give its unchecked servers this time.
    c.viewSettings = [] () -> EventViewSettings { throw std::runtime_error("the server tree is gone"); };
    c.ReloadEventView(true);
    ASSERT_GT(appLog().count(), 0);
    EXPECT_EQ(appLog().entries().front().Message, "Error on load events the server tree is gone");
    EXPECT_EQ(appLog().entries().front().Level, LevelError);
    // The next reload works again.
    wireController(c);
    c.ReloadEventView(true);
    c.waitForIdle();
    EXPECT_EQ(c.list()->rowCount(), 1);
}

TEST_F(EventViewTest, BooksAreCountedWhileAWorkerHoldsTheDatabaseLock)
{
    // A retrieval worker may hold DatabaseLock for as long as another program keeps the file
    // busy: the counts, the disk rows' among them, are read without the main thread waiting.
    event("2024-03-31T10:00:00", "a");
    for (const char* drive : {"C:", "D:"})
        file.exec("INSERT INTO SrvDiskInfo (LstID, SrvID, Type, Drive) VALUES (1, 1, 'Information', ?)", {QString(drive)});
    file.exec("INSERT INTO SrvDiskInfo (LstID, SrvID, Type, Drive) VALUES (2, 1, 'Information', 'C:')");
    options().DiskInfoEnabled = true;
    EventViewController c;
    wireController(c);
    c.RefreshEventBooks();
    c.waitForIdle();
    const int disks = c.FindEventBookNode("SrvDiskInfo");
    ASSERT_GE(disks, 0);
    file.exec("INSERT INTO SrvDiskInfo (LstID, SrvID, Type, Drive) VALUES (1, 2, 'Information', 'C:')");
    bool stillHeld = false;
    {
        test::LockHolder worker;
        c.CountEventBookRecords();
        c.waitForIdle();
        stillHeld = worker.stillHeld();
    }
    EXPECT_TRUE(stillHeld) << "the counts waited for the lock";
    EXPECT_EQ(c.books()->books()[disks].Total, 3);
    EXPECT_EQ(c.books()->books()[disks].CountFoff, 3);
    EXPECT_EQ(c.books()->books()[c.FindEventBookNode("System")].Total, 1);
}

// ----- the numbers above the list ----------------------------------------------------------------

// The caption of a counted System book.
QString countedCaption(int total, int inView)
{
    return QStringLiteral(
               "System:   Number of records in the database: %1 / Number of records in current view: %2")
        .arg(total)
        .arg(inView);
}

QString bookCountText(EventViewController& c, const QString& log)
{
    return c.books()->index(c.FindEventBookNode(log)).data(EventBooksModel::CountTextRole).toString();
}

// Every caption shown while a spy listened.
QStringList captionsShown(const QSignalSpy& spy)
{
    QStringList shown;
    for (const QList<QVariant>& emitted : spy)
        shown << emitted.at(0).toString();
    return shown;
}

// A refresh while the count and the load wait for the database (a program writing with the file
// held, as a retrieval does) leaves the books their counts, the caption its numbers and the list
// its rows; once the database is free the books take the new counts and the list the new rows,
// and the caption the new numbers only with the rows they count (a recount alone leaves it above
// the rows it stands for). Nothing else was shown between but the log's name alone, when the new
// rows came before the count asked with them.
TEST_F(EventViewTest, ARefreshKeepsTheCountsAndTheRowsUntilTheNewOnesArrive)
{
    file.exec("INSERT INTO svlSrvBooks (LstID, SrvID, EventLog) VALUES (1, 1, 'System')");
    event("2024-03-31T10:00:00", "a", "Information", 1, "System", 1, "m", 1);
    event("2024-03-31T10:00:00", "b", "Information", 1, "System", 1, "m", 2);
    const struct {
        const char* refresh;
        std::function<void(EventViewController&)> run;
        bool recounts;
        bool reloads;
    } refreshes[] = {
        {"the books refreshed", [](EventViewController& c) { c.RefreshEventBooks(); }, true, false},
        {"the view reloaded with a recount", [](EventViewController& c) { c.ReloadEventView(true); }, true,
         true},
        {"a retrieval's end",
         [](EventViewController& c) {
             c.RefreshEventBooks();
             c.ReloadEventView(true);
         },
         true, true},
        {"the list refreshed", [](EventViewController& c) { c.ReloadEventView(false); }, false, true},
    };
    EventViewController c;
    showLog(c, "System");
    int stored = 2;
    ASSERT_EQ(c.eventsPanelCaption(), countedCaption(stored, stored));
    for (const auto& k : refreshes) {
        const int before = stored;
        QSignalSpy captions(&c, &EventViewController::eventsCaptionChanged);
        {
            const test::ExclusiveHolder retrieval(file.db());
            event("2024-03-31T10:00:00", "new", "Information", 1, "System", 1, "m", ++stored);
            k.run(c);
            EXPECT_EQ(c.eventsPanelCaption(), countedCaption(before, before)) << k.refresh;
            EXPECT_EQ(bookCountText(c, "System"), QStringLiteral("(%1)").arg(before)) << k.refresh;
            EXPECT_EQ(c.list()->rowCount(), before) << k.refresh;
        }
        c.waitForIdle();
        const int counted = k.recounts ? stored : before;
        const int inCaption = k.recounts && k.reloads ? stored : before;
        EXPECT_EQ(c.list()->rowCount(), k.reloads ? stored : before) << k.refresh;
        EXPECT_EQ(c.eventsPanelCaption(), countedCaption(inCaption, inCaption)) << k.refresh;
        EXPECT_EQ(bookCountText(c, "System"), QStringLiteral("(%1)").arg(counted)) << k.refresh;
        for (const QString& shown : captionsShown(captions))
            EXPECT_TRUE(shown == countedCaption(before, before) || shown == countedCaption(inCaption, inCaption) ||
                        (shown == "System" && k.recounts && k.reloads))
                << k.refresh << ": " << shown.toStdString();
        c.ReloadEventView(true);
        c.waitForIdle();
        ASSERT_EQ(c.eventsPanelCaption(), countedCaption(stored, stored)) << k.refresh;
    }
}

// A change of the view while the count waits for the database: until the count of the new view
// arrives the caption names the log without a number and the books show none; no number counted
// for the view before (nor for a view left again meanwhile) stands above the new list.
TEST_F(EventViewTest, NoNumberCountedForAnotherViewStandsAboveTheList)
{
    file.exec("INSERT INTO svlSrvBooks (LstID, SrvID, EventLog) VALUES (1, 1, 'System')");
    event("2024-03-31T10:00:00", "a", "Information", 1, "System", 1, "m", 1);
    event("2024-03-31T10:00:00", "a", "Information", 1, "System", 1, "m", 2);
    event("2024-03-31T10:00:00", "b", "Error", 2, "System", 1, "m", 3);
    event("2024-03-30T10:00:00", "c", "Information", 1, "System", 1, "m", 4);
    event("2024-03-31T10:00:00", "other list", "Information", 1, "System", 2, "m", 5);
    QList<int> unchecked;
    EventViewController c;
    showLog(c, "System");
    c.viewSettings = [this, &unchecked] {
        EventViewSettings s = settings();
        s.uncheckedServerIds = unchecked;
        return s;
    };
    ASSERT_EQ(c.eventsPanelCaption(), countedCaption(4, 4));
    const struct {
        const char* change;
        std::function<void()> run;
        QString caption; // once its count arrived
    } changes[] = {
        {"a source chosen in the quick filter",
         [&c] {
             c.quickFilter.source = "a";
             c.ReloadEventView(true);
         },
         countedCaption(4, 2)},
        {"a source chosen and cleared again",
         [&c] {
             c.quickFilter.source = "a";
             c.ReloadEventView(true);
             c.quickFilter = {};
             c.ReloadEventView(true);
         },
         countedCaption(4, 4)},
        {"the last hour", [&c] { c.setViewListMode(0); }, countedCaption(4, 3)},
        {"errors out of view", [&c] { c.setTypesInView(true, false, true, true, true, true); },
         countedCaption(4, 3)},
        {"the consolidated view", [&c] { c.setConsolidated(true, false); }, countedCaption(4, 3)},
        {"a server unchecked",
         [&c, &unchecked] {
             unchecked = {2};
             c.ReloadEventView(true);
         },
         countedCaption(4, 3)},
        {"another server list",
         [&c] {
             options().CurrentServerListID = 2;
             c.ServerListSwitched();
             c.RefreshEventBooks();
         },
         countedCaption(1, 1)},
    };
    for (const auto& k : changes) {
        QSignalSpy captions(&c, &EventViewController::eventsCaptionChanged);
        {
            const test::ExclusiveHolder held(file.db());
            k.run();
            EXPECT_EQ(c.eventsPanelCaption(), "System") << k.change;
            for (const TEventBook& b : c.books()->books())
                EXPECT_EQ(bookCountText(c, b.EventLog), "") << k.change << ": " << b.EventLog.toStdString();
        }
        c.waitForIdle();
        EXPECT_EQ(c.eventsPanelCaption(), k.caption) << k.change;
        for (const QString& shown : captionsShown(captions))
            EXPECT_TRUE(shown == "System" || shown == k.caption) << k.change << ": " << shown.toStdString();
        // Back to the plain view of the first list.
        options().CurrentServerListID = 1;
        options().ViewListMode = 6;
        options().ViewError = true;
        options().ViewConsolidated = false;
        unchecked.clear();
        c.quickFilter = {};
        c.ServerListSwitched();
        c.RefreshEventBooks();
        c.waitForIdle();
        ASSERT_EQ(c.eventsPanelCaption(), countedCaption(4, 4)) << k.change;
    }
}

// Before the first count has arrived (a start while the database is held) the caption names the
// log and holds no number, with the saved filters on or off, and no book shows a count.
TEST_F(EventViewTest, BeforeItsFirstCountTheCaptionHoldsNoNumber)
{
    event("2024-03-31T10:00:00", "a");
    for (const bool filtersOn : {false, true}) {
        options().FilterEnabled = filtersOn;
        EventViewController c;
        wireController(c);
        {
            const test::ExclusiveHolder held(file.db());
            c.RefreshEventBooks();
            c.selectBook(c.FindEventBookNode("System"));
            EXPECT_EQ(c.eventsPanelCaption(), "System") << filtersOn;
            EXPECT_EQ(c.statusPanel1(), "") << filtersOn;
            for (const TEventBook& b : c.books()->books())
                EXPECT_EQ(bookCountText(c, b.EventLog), "") << filtersOn << ": " << b.EventLog.toStdString();
        }
        c.waitForIdle();
        EXPECT_EQ(c.eventsPanelCaption(),
                  filtersOn
                      ? "System:   Number of records in the database: 1 / Number of records filtered: 0 / "
                        "Number of records in current view: 1"
                      : countedCaption(1, 1))
            << filtersOn;
        EXPECT_EQ(bookCountText(c, "System"), "(1)") << filtersOn;
    }
}

// A header clicked while the list keeps its rows for a reload sorts what the list then shows: the
// new rows in the clicked order, never the kept rows' order laid over the new ones.
TEST_F(EventViewTest, AHeaderClickedWhileTheListReloadsSortsTheNewRows)
{
    event("2024-03-31T10:00:01", "c", "Information", 1, "System", 1, "m", 1);
    event("2024-03-31T10:00:02", "a", "Information", 1, "System", 1, "m", 2);
    event("2024-03-31T10:00:03", "b", "Information", 1, "System", 1, "m", 3);
    EventViewController c;
    showLog(c, "System");
    ASSERT_EQ(c.list()->rowCount(), 3);
    {
        const test::ExclusiveHolder held(file.db());
        file.exec("DELETE FROM svlEventLogs WHERE Source = 'a'");
        event("2024-03-31T10:00:04", "z", "Information", 1, "System", 1, "m", 4);
        c.ReloadEventView(false);
        ASSERT_EQ(c.list()->rowCount(), 3) << "the rows are kept while the new ones load";
    }
    c.loader()->waitForWorkers(); // the new rows are read, not yet shown
    c.headerClicked(EventListModel::ColSource);
    c.waitForIdle();
    QStringList shown;
    for (int r = 0; r < c.list()->rowCount(); ++r)
        shown << c.list()->text(r, EventListModel::ColSource);
    EXPECT_EQ(c.sortColumn(), int(EventListModel::ColSource));
    const QStringList ascending{"b", "c", "z"};
    const QStringList descending{"z", "c", "b"};
    EXPECT_EQ(shown, c.sortOrder() == Qt::AscendingOrder ? ascending : descending);
}

// Every number in the caption stands above the rows it counts: when a view's count comes in before
// its rows (the rows take longer to read), the caption holds no number of it above the list that
// is emptied for the new view, nor above the rows of the list kept for a reload of the same view;
// it takes the numbers once both are in. The list's load and the count run on the database free;
// their results come in while no event runs, the count first.
TEST_F(EventViewTest, ACountStandsInTheCaptionOnlyAboveItsOwnRows)
{
    file.exec("INSERT INTO svlSrvBooks (LstID, SrvID, EventLog) VALUES (1, 1, 'System')");
    event("2024-03-31T10:00:00", "a", "Information", 1, "System", 1, "m", 1);
    event("2024-03-31T10:00:00", "a", "Error", 1, "System", 1, "m", 2);
    event("2024-03-31T10:00:00", "b", "Warning", 1, "System", 1, "m", 3);
    file.exec("INSERT INTO svlFilter (fTypeName, fSource, fEnabled) VALUES ('System', 'b', 1)");
    EventViewController c;
    showLog(c, "System");
    ASSERT_EQ(c.eventsPanelCaption(), countedCaption(3, 3));
    const QString filtered = QStringLiteral("System:   Number of records in the database: %1 / Number of records "
                                            "filtered: 1 / Number of records in current view: %2");
    int stored = 3;
    const struct {
        const char* change;
        std::function<void()> run;
        std::function<QString()> caption; // once both are in
    } changes[] = {
        {"a source chosen in the quick filter",
         [&c] {
             c.quickFilter.source = "a";
             c.ReloadEventView(true);
         },
         [] { return countedCaption(3, 2); }},
        {"the quick filter cleared",
         [&c] {
             c.quickFilter = {};
             c.ReloadEventView(true);
         },
         [] { return countedCaption(3, 3); }},
        {"the saved filters switched on",
         [&c] {
             options().FilterEnabled = true;
             c.ReloadEventView(true);
         },
         [&filtered] { return filtered.arg(3).arg(2); }},
        {"a retrieval's end",
         [&, this] {
             event("2024-03-31T10:00:00", "new", "Error", 1, "System", 1, "m", ++stored);
             c.RefreshEventBooks();
             c.ReloadEventView(true);
         },
         [&filtered] { return filtered.arg(4).arg(3); }},
        {"the saved filters switched off",
         [&c] {
             options().FilterEnabled = false;
             c.ReloadEventView(true);
         },
         [] { return countedCaption(4, 4); }},
        {"errors out of view", [&c] { c.setTypesInView(true, false, true, true, true, true); },
         [] { return countedCaption(4, 2); }},
    };
    for (const auto& k : changes) {
        // The number of the current view in each caption shown, and the rows below it then.
        QStringList misplaced;
        const QMetaObject::Connection watch =
            QObject::connect(&c, &EventViewController::eventsCaptionChanged, [&c, &misplaced](const QString& caption) {
                const qsizetype at = caption.lastIndexOf(QLatin1String("current view: "));
                if (at >= 0 && caption.mid(at + 14).toInt() != c.list()->rowCount())
                    misplaced << QStringLiteral("%1 above %2 rows").arg(caption).arg(c.list()->rowCount());
            });
        k.run();
        c.waitForIdle();
        QObject::disconnect(watch);
        EXPECT_EQ(misplaced, QStringList()) << k.change;
        EXPECT_EQ(c.eventsPanelCaption(), k.caption()) << k.change;
    }
}

// A count that read the log's rows before "Clear All Events" removed them and ends after it puts
// its numbers nowhere: neither beside the book nor above the emptied list, until the count asked
// by the clear arrives.
TEST_F(EventViewTest, ACountThatReadTheRowsBeforeTheyWereClearedShowsNothing)
{
    event("2024-03-31T10:00:00", "a", "Information", 1, "System", 1, "m", 1);
    event("2024-03-31T10:00:00", "b", "Information", 1, "System", 1, "m", 2);
    test::ScriptedDialogs dialogs;
    EventViewController c;
    showLog(c, "System");
    ASSERT_EQ(bookCountText(c, "System"), "(2)");
    c.CountEventBookRecords();
    c.loader()->waitForWorkers(); // counted, not yet delivered
    QStringList shown;
    QObject::connect(c.books(), &QAbstractItemModel::dataChanged, [&] { shown << bookCountText(c, "System"); });
    QObject::connect(&c, &EventViewController::eventsCaptionChanged, [&](const QString& caption) { shown << caption; });
    dialogs.answers << mrYes;
    c.ClearAllEvents();
    c.waitForIdle();
    EXPECT_EQ(shown.filter("2"), QStringList());
    EXPECT_EQ(c.eventsPanelCaption(), countedCaption(0, 0));
    EXPECT_EQ(bookCountText(c, "System"), "");
}

// Removing the last book leaves no list, and no number of one: neither in the caption nor the
// filtered count in status panel 1.
TEST_F(EventViewTest, RemovingTheLastBookLeavesNoNumberAnywhere)
{
    file.exec("INSERT INTO svlSrvBooks (LstID, SrvID, EventLog) VALUES (1, 1, 'System')");
    event("2024-03-31T10:00:00", "a");
    options().FilterEnabled = true;
    test::ScriptedDialogs dialogs;
    EventViewController c;
    showLog(c, "System");
    ASSERT_EQ(c.statusPanel1(), "Filtered 0 events.");
    QStringList panel1;
    QObject::connect(&c, &EventViewController::statusText, [&panel1](int panel, const QString& text) {
        if (panel == 1)
            panel1 << text;
    });
    dialogs.answers << mrYes;
    c.RemoveSelectedEventLog();
    ASSERT_EQ(c.books()->rowCount(), 0);
    EXPECT_EQ(c.eventsPanelCaption(), "");
    EXPECT_EQ(c.statusPanel1(), "");
    EXPECT_EQ(panel1, QStringList{""});
    EXPECT_EQ(c.list()->rowCount(), 0);
}

// The counts are delivered in the order they were asked for: a count that ended while a newer
// one was asked for is delivered (its numbers are newer than any shown), one replaced while it
// waited to start never is, and none comes after a newer one.
TEST_F(EventViewTest, CountsAreDeliveredNewestLastAndNeverAfterANewerOne)
{
    event("2024-03-31T10:00:00", "a");
    EventListLoader loader;
    QList<quint64> delivered;
    QObject::connect(&loader, &EventListLoader::counted, [&delivered](const BookCountResult& r) {
        EXPECT_TRUE(r.ok) << r.error.toStdString();
        delivered << r.ticket;
    });
    const EventQuery query = BookCountsQuery(settings());
    quint64 running = 0, replaced = 0, newest = 0;
    {
        const test::ExclusiveHolder held(file.db());
        running = loader.count(kProtocolSQLite, dbFile, query);
        replaced = loader.count(kProtocolSQLite, dbFile, query);
        newest = loader.count(kProtocolSQLite, dbFile, query);
    }
    loader.waitForIdle();
    EXPECT_EQ(delivered, (QList<quint64>{running, newest})) << replaced;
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
    c.waitForIdle();
    ASSERT_EQ(bookCountText(c, "System"), "(1)");
    dialogs.answers << mrYes;
    c.ClearAllEvents();
    // The numbers of the rows that went stand nowhere until the log's own count arrives.
    EXPECT_EQ(c.eventsPanelCaption(), "System");
    EXPECT_EQ(bookCountText(c, "System"), "");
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
    // A log's name comes from a server: the refusal shows its controls escaped, as standard error
    // does, so none of them turns the warning around or goes to the box unseen.
    EXPECT_EQ(DataFileNameError(QString::fromUtf8("a/\u202Eb")),
              "The name \"a/\\u202Eb\" may not hold '/', '\\' or \"..\".");
    EXPECT_EQ(DataFileNameError(QString::fromUtf8("a\x1B[2J")),
              "The name \"a\\x1B[2J\" may not hold control characters.");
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

    // A copy that cannot be made names what failed: the target's reason (here its name is longer
    // than a file name may be), not the source's, which was read well.
    const int books = c.books()->rowCount();
    const QString tooLong = QString(300, QChar('n'));
    replies = QStringList{tooLong};
    dialogs.fileAnswers << home.file("out/copy.d");
    c.OpenLogFile();
    const QString error = dialogs.messages.last().text;
    EXPECT_TRUE(error.contains(tooLong + ".d")) << error.toStdString();
    EXPECT_TRUE(error.contains("File name too long")) << error.toStdString();
    EXPECT_FALSE(error.contains("Unknown error")) << error.toStdString();
    EXPECT_EQ(dialogs.messages.last().kind, MsgKind::Error);
    EXPECT_EQ(c.books()->rowCount(), books);
    EXPECT_EQ(QDir(home.path()).entryList({"nnn*"}, QDir::Files), QStringList());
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

// Record numbers are unsigned 32-bit: a log past 2^31 (the demo's APP02 System log runs near 2^32)
// gives rows whose numbers must come back whole, whether the database keeps them as they are or,
// as SQL Server's int column does, as their two's complement. The description and the reviewed
// mark of such a row reach its own stored event.
TEST_F(EventViewTest, RecordNumbersAbove2To31ComeBackWholeAndReachTheirEvent)
{
    const struct {
        quint32 number;
        qint64 stored;
    } cases[] = {
        {1, 1},
        {2147483647u, 2147483647},
        {2147483648u, 2147483648LL},
        {4294966996u, 4294966996LL},
        {4294967295u, 4294967295LL},
        {4294966990u, -306}, // kept as SQL Server keeps it
    };
    for (const auto& k : cases)
        event("2024-03-31T10:00:00", QString("S%1").arg(k.number), "Error", 1, "System", 1,
              QString("text of %1").arg(k.number), k.stored, 1, "1", "APP02");

    EventViewController c;
    wireController(c);
    c.RefreshEventBooks();
    c.selectBook(c.FindEventBookNode("System"));
    c.waitForIdle();
    ASSERT_EQ(c.list()->rowCount(), int(std::size(cases)));
    for (int row = 0; row < c.list()->rowCount(); ++row) {
        const TEventRec rec = c.list()->record(row);
        const QString number = rec.Source.mid(1);
        EXPECT_EQ(QString::number(rec.RecordNr), number);

        DescriptionRequest d;
        d.protocol = kProtocolSQLite;
        d.databaseString = dbFile;
        d.listId = 1;
        d.server = rec.Server;
        d.eventLog = "System";
        d.recordNr = rec.RecordNr;
        EXPECT_EQ(LoadEventDescription(d), "text of " + number);

        ReviewedMarkRequest mark;
        mark.lastWhere = EventsWhere(settings(), "System");
        mark.rows = {rec};
        mark.detail = "d";
        ASSERT_TRUE(MarkReviewedRows(file.db(), mark));
        QSqlQuery q(file.db());
        q.exec("SELECT Source FROM svlEventLogs WHERE Reviewed <> 0");
        QStringList marked;
        while (q.next())
            marked << q.value(0).toString();
        EXPECT_EQ(marked.join(',').toStdString(), rec.Source.toStdString());
        mark.mark = false;
        ASSERT_TRUE(MarkReviewedRows(file.db(), mark));
    }

    // The consolidated view gives the largest number of a group whole too.
    EventViewSettings s = settings();
    s.consolidated = true;
    EventRowSet rows;
    ASSERT_TRUE(ReadEventRows(kProtocolSQLite, dbFile, EventsQuery(s, "System"), rows, nullptr, {}, nullptr));
    for (const EventRow& r : rows.rows)
        EXPECT_EQ(QString::number(r.recordNr), rows.text(r, TxtSource).mid(1));
}

// The questions that name a book's log quote a name from a server: a right-to-left override in it
// is shown escaped and cannot turn the question around.
TEST_F(EventViewTest, TheQuestionsOnABookIsolateItsLogsName)
{
    const QString log = QString::fromUtf8("DNS\u202EServer");
    const QString shown = QStringLiteral("DNS\\u202EServer");
    file.exec("INSERT INTO svlServers (LstID, SrvID, GrpID, ServerName) VALUES (1, 1, 1, 'SRV1')");
    file.exec("INSERT INTO svlSrvBooks (LstID, SrvID, EventLog) VALUES (1, 1, ?)", {log});
    event("2024-03-31T10:00:00", "dns", "Error", 1, log);
    test::ScriptedDialogs dialogs;
    EventViewController c;
    wireController(c);
    c.RefreshEventBooks();
    c.waitForIdle();
    const struct {
        const char* what;
        std::function<void()> ask;
        QString question;
    } cases[] = {
        {"clear all events", [&] { c.ClearAllEvents(); },
         "Do you really want to remove all events from\n\r\"" + shown + "\" event log?"},
        {"remove the book", [&] { c.RemoveSelectedEventLog(); },
         "Do you want to remove \"" + shown + "\" event log\n\rfrom Event Logs list?"},
    };
    for (const auto& k : cases) {
        c.selectBook(c.FindEventBookNode(log));
        c.waitForIdle();
        dialogs.messages.clear();
        dialogs.answers << mrNo;
        k.ask();
        ASSERT_EQ(dialogs.messages.size(), 1) << k.what;
        EXPECT_EQ(dialogs.messages[0].text, k.question) << k.what;
    }
    EXPECT_EQ(file.count("svlEventLogs"), 1) << "both were answered No";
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
    EXPECT_EQ(c.ServersHavingSelectedEventLog(), std::optional<QStringList>(QStringList{"SRV1", "SRV3"}));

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

// The book commands that the database refuses (another thread holds DatabaseLock past the
// window's wait, or the table cannot be read) leave the view as it was and say why: "Remove
// Selected" keeps its book and the logs to retrieve, "Clear All Events" the rows it shows,
// "Servers having this Event Log" shows no list of none, and a refresh keeps the books rather than
// offer the three default logs in place of the ones it could not read.
TEST_F(EventViewTest, BookCommandsTheDatabaseRefusesLeaveTheViewAsItWas)
{
    for (const char* log : {"System", "DNS Server"})
        file.exec("INSERT INTO svlSrvBooks (LstID, SrvID, EventLog) VALUES (1, 1, ?)", {QString(log)});
    file.exec("INSERT INTO svlServers (LstID, SrvID, GrpID, ServerName) VALUES (1, 1, 1, 'SRV1')");
    event("2024-03-31T10:00:00", "dns", "Error", 1, "DNS Server");
    event("2024-03-31T10:00:00", "sys", "Error", 1, "System");
    options().SelectedEventLogs = QStringList{"DNS_Server", "System"};
    test::ScriptedDialogs dialogs;
    EventViewController c;
    showLog(c, "DNS Server");
    auto books = [&c] {
        QStringList names;
        for (const TEventBook& b : c.books()->books())
            names << b.EventLog;
        return names;
    };
    const QStringList before = books();
    ASSERT_EQ(before, (QStringList{"System", "DNS Server"}));
    ASSERT_EQ(c.list()->rowCount(), 1);
    const auto holdLock = [] { return std::shared_ptr<void>(std::make_shared<test::LockHolder>()); };
    const auto hideBooks = [this] {
        file.exec("ALTER TABLE svlSrvBooks RENAME TO svlSrvBooksElsewhere");
        return std::shared_ptr<void>(nullptr, [this](void*) {
            file.exec("ALTER TABLE svlSrvBooksElsewhere RENAME TO svlSrvBooks");
        });
    };
    const QString removing = "Error removing events: " + DatabaseBusyText();
    const struct {
        const char* what;
        std::function<std::shared_ptr<void>()> hold;
        std::function<void()> act;
        QString box; // the error box, after the question when there is one
    } cases[] = {
        {"Remove Selected", holdLock,
         [&] {
             dialogs.answers << mrYes;
             c.RemoveSelectedEventLog();
         },
         removing},
        {"Clear All Events", holdLock,
         [&] {
             dialogs.answers << mrYes;
             c.ClearAllEvents();
         },
         removing},
        {"Servers having this Event Log", holdLock, [&] { EXPECT_FALSE(c.ServersHavingSelectedEventLog()); },
         DatabaseBusyText()},
        {"Refresh Events", hideBooks, [&] { c.RefreshEventBooks(); }, QString()},
    };
    for (const auto& k : cases) {
        dialogs.messages.clear();
        const qsizetype logged = appLogStore().entries().size();
        {
            const std::shared_ptr<void> held = k.hold();
            k.act();
        }
        c.waitForIdle();
        QCoreApplication::processEvents(); // the application log shows its boxes from its own queue
        EXPECT_EQ(books(), before) << k.what;
        EXPECT_EQ(c.SelectedEventLog(true), "DNS Server") << k.what;
        EXPECT_EQ(c.list()->rowCount(), 1) << k.what;
        EXPECT_EQ(file.count("svlEventLogs"), 2) << k.what;
        EXPECT_EQ(options().SelectedEventLogs, (QStringList{"DNS_Server", "System"})) << k.what;
        if (!k.box.isEmpty()) {
            EXPECT_TRUE(!dialogs.messages.isEmpty() && dialogs.messages.last().text == k.box) << k.what;
        }
        EXPECT_GT(appLogStore().entries().size(), logged) << k.what << ": the reason is logged";
    }
}

} // namespace
