// Reports as the running program makes them: the report environment the main window installs at
// start, used by "Run Now", the saved-reports menu and scheduled runs.

#include "main_window_fixture.h"

#include "CreateReport.h"
#include "DBConnection.h"
#include "FilterActions.h"
#include "Main.h"
#include "Options.h"
#include "SavedFilters.h"
#include "TestEvents.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace svl;

namespace {

const QDateTime kNow = test::kWindowNow;

class SavedReportRuns : public test::MainWindowTest {
protected:
    // Events of two logs, and one saved filter on each log hiding some of them.
    static void storeEventsAndFilters(TMainForm& form)
    {
        const QSqlDatabase db = form.database()->database();
        int nr = 0;
        const struct {
            const char* log;
            const char* source;
            int count;
        } rows[] = {{"System", "Disk", 2}, {"System", "Tcp", 3}, {"Application", "App", 2}, {"Application", "Kept", 1}};
        for (const auto& r : rows)
            for (int i = 0; i < r.count; ++i) {
                ++nr;
                test::insertEvent(db, {.list = options().CurrentServerListID,
                                       .log = r.log,
                                       .type = "Error",
                                       .dt = kNow.addSecs(-60 * nr).toString(Qt::ISODate),
                                       .source = r.source,
                                       .recordNr = nr});
            }
        ASSERT_GT(InsertFilter(db, TDBRec{0, "System", "Disk", "", "", "", "", "", ""}), 0);
        ASSERT_GT(InsertFilter(db, TDBRec{0, "Application", "App", "", "", "", "", "", ""}), 0);
    }
    TWizReportTask csvReport(bool applyFilters) const
    {
        TWizReportTask t;
        t.ID = 5;
        t.Name = "Daily";
        t.LstID = options().CurrentServerListID;
        t.EventBooks = "Application,System";
        t.Error = t.Warning = t.Critical = true;
        t.ListMode = 6;
        t.ApplyFilters = applyFilters;
        t.ReportType = 4;
        t.SaveReport = true;
        t.SavePath = home.file("out");
        return t;
    }
    // The sources of the report's event rows, in file order.
    static QStringList reportedSources(const QString& file)
    {
        QStringList sources;
        bool inRows = false;
        for (const QString& line : QString::fromUtf8(test::readFile(file)).split("\r\n")) {
            if (line.startsWith("[EventLog];")) {
                inRows = true;
                continue;
            }
            if (inRows && line.trimmed().isEmpty())
                break; // the line that closes the rows
            if (inRows)
                sources << line.section(';', 3, 3);
        }
        sources.sort();
        return sources;
    }
};

} // namespace

// The saved filters a report applies are those the table holds when it runs: right after a start,
// with the view's filter switch on or off and never toggled, and after the switch was turned.
TEST_F(SavedReportRuns, AReportAppliesTheStoredFiltersFromTheStart)
{
    {
        TMainForm first;
        storeEventsAndFilters(first);
        first.close();
    }
    const QStringList all = {"App", "App", "Disk", "Disk", "Kept", "Tcp", "Tcp", "Tcp"};
    const QStringList filtered = {"Kept", "Tcp", "Tcp", "Tcp"};
    const struct {
        const char* what;
        bool switchOn;    // the view's filter switch as stored
        bool applyFilters;
        bool toggle;      // the switch turned off and on again before the report
        QStringList expected;
    } cases[] = {
        {"switch on, right after the start", true, true, false, filtered},
        {"switch off, right after the start", false, true, false, filtered},
        {"switch on, after it was toggled", true, true, true, filtered},
        {"a report that does not apply filters", true, false, false, all},
    };
    for (const auto& c : cases) {
        storeOptions([&](TOptions& o) { o.FilterEnabled = c.switchOn; });
        TMainForm form;
        if (c.toggle) {
            form.filterCommands()->aFilterOnOff->trigger();
            form.filterCommands()->aFilterOnOff->trigger();
        }
        QDir(home.file("out")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(home.file("out")));
        ASSERT_TRUE(CreateReport(false, csvReport(c.applyFilters))) << c.what;
        EXPECT_EQ(reportedSources(home.file("out/SVL Report - Daily.csv")), c.expected) << c.what;
        form.close();
    }
}
