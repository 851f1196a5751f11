/*
 * Backs event view tests with a real SQLite file in a temporary home. Set-up creates the schema
 * and points the global options at that file; tear-down puts the earlier options back. Tests add
 * rows with event(), then read them directly through sources() or through a controller that
 * showLog() wires and loads. settings() derives the view's settings from the global options and
 * kNow, so a test changes options() before calling it.
 */
#pragma once
// The event view's fixture: a database file built with the real schema script, the options of a
// plain view of every type and all events, and a pinned clock.

#include "../collection/test_db_support.h"
#include "TestEvents.h"
#include "TestSupport.h"

#include "DBSchema.h"
#include "EventView.h"
#include "Options.h"

#include <gtest/gtest.h>

namespace svl::test {

inline const QDateTime kNow(QDate(2024, 3, 31), QTime(10, 30, 0));

class EventViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(file.isOpen()) << file.error().toStdString();
        file.script(SQLiteCreateScript());
        saved = options();
        // A reference to the global options: the reset to defaults must follow the saving and
        // precede the fields set below, which it would overwrite.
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

    // A null server becomes "SRV" plus srv, so srv 2 gives "SRV2"; an empty but non-null one is
    // stored as given.
    void event(const QString& dt, const QString& source, const QString& type = "Information", int srv = 1,
               const QString& log = "System", int list = 1, const QString& message = "m", qint64 recordNr = 1,
               int occurred = 1, const QString& eventId = "100", const QString& server = QString())
    {
        insertEvent(file.db(), {.list = list,
                                .srv = srv,
                                .log = log,
                                .type = type,
                                .dt = dt,
                                .source = source,
                                .eventId = eventId,
                                .message = message,
                                .recordNr = recordNr,
                                .occurred = occurred,
                                .server = server.isNull() ? QStringLiteral("SRV%1").arg(srv) : server,
                                .domain = "corp"});
    }
    // Sorted, so tests compare contents whatever the row order; duplicates stay. A failed read is
    // reported but does not stop the test.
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
        // Both callbacks capture the fixture, which must outlive their use, and run afresh on each
        // call, so later option changes are seen.
        c.mainDatabase = [this] { return file.db(); };
        c.viewSettings = [this] { return settings(); };
    }
    // A controller on the fixture's database that shows one log, loaded and counted.
    void showLog(EventViewController& c, const QString& log)
    {
        wireController(c);
        c.RefreshEventBooks();
        c.selectBook(c.FindEventBookNode(log));
        c.waitForIdle();
    }

    // Declaration order matters: dbFile needs home and file needs dbFile. Destruction runs in
    // reverse, so the database object goes before its folder's.
    TempHome home;
    FixedClock clock{kNow};
    QString dbFile = home.file("SVLDB");
    SqliteFile file{dbFile};
    TOptions saved;
};

} // namespace svl::test
