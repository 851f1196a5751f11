#pragma once
// Maintenance of the stored events: deleting the events older than a period, and consolidating
// old events (equal events folded into one row that counts them). The maintenance wizard runs
// both on a worker; the start-up runs the deletion silently on the main connection.
//
// The routines work on the connection they are given, from the thread that owns it, and take
// DatabaseLock() around each write. They report through a TMaintenanceProgress whose members may
// all stay empty (the silent form). A failing statement throws SqlError.

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

namespace svl {

// The "older than" periods, by index: "7 days", "14 days", "1 month", "3 months", "6 months",
// "1 year".
QStringList MaintenancePeriodTexts();
// The period the wizard proposes, and the one consolidation always uses.
constexpr int kDefaultMaintenancePeriod = 3;
constexpr int kConsolidationPeriod = 3;

// One of the periods 0 to 5.
inline bool IsMaintenancePeriod(int periodIndex)
{
    return periodIndex >= 0 && periodIndex <= 5;
}

// The cut-off of a period from now: one or two weeks, one, three or six calendar months (a day
// the month lacks becomes its last day), one calendar year; now for any other index. An event
// counts as old when its DT is at or before the cut-off.
QDateTime MaintenanceCutoffDate(int periodIndex, const QDateTime& now);

// What a routine shows while it works. Every member may stay empty.
struct TMaintenanceProgress {
    // The progress bar: position out of maximum.
    std::function<void(int position, int maximum)> bar;
    // The status line ("" clears it).
    std::function<void(const QString& text)> status;
    // One more line of the result text.
    std::function<void(const QString& line)> result;
    // The texts shown so far should stay readable this long before the next ones replace them.
    std::function<void(int ms)> pause;
    // Asked between batches and tables: stop at the next point where nothing is left half done.
    std::function<bool()> canceled;

    bool shown() const { return bool(bar) || bool(status) || bool(result); }
    void setBar(int position, int maximum = 100) const;
    void setStatus(const QString& text) const;
    void addResult(const QString& line) const;
    void wait(int ms) const;
    bool isCanceled() const { return canceled && canceled(); }
};

// Puts the bar back to 0 and clears the status when it goes: the end of a routine, also after a
// failure.
struct TProgressReset {
    const TMaintenanceProgress& progress;
    ~TProgressReset()
    {
        progress.setBar(0);
        progress.setStatus(QString());
    }
};

// The old events of svlEventLogs: how many, and the range of their row ids.
struct TOldEvents {
    int count = 0;
    qint64 minId = 0;
    qint64 maxId = 0;
};
TOldEvents CountOldEvents(const QSqlDatabase& db, const QString& cutoffText);

// Deletes the events at or before the cut-off of the period (in batches of row ids, each its own
// transaction, so Cancel stops between batches), then VACUUM on the internal database unless
// cancelled. Returns the number of rows removed.
int DeleteOldRecords(const QSqlDatabase& db, int periodIndex, const QDateTime& now,
                     const TMaintenanceProgress& progress = {});

// Folds the equal events at or before the cut-off (same list, server, log, type, source,
// category, event ID, user, computer, message, server name, domain and reviewed mark) into one
// row with the latest DT, the largest RecordNr and the sum of Occurred, in one transaction (the
// stored procedure ConsolidateEvents on SQL Server); then VACUUM on the internal database.
struct TConsolidation {
    int before = 0; // old rows before
    int after = 0;  // old rows after
};
TConsolidation ConsolidateOldRecords(const QSqlDatabase& db, int periodIndex, const QDateTime& now,
                                     const TMaintenanceProgress& progress = {});

// True for a connection to the internal SQLite database.
bool IsInternalDatabase(const QSqlDatabase& db);

// For a connection of its own that deletes, folds or copies hundreds of thousands of events: on
// the internal database a page cache of 64 MiB, so that the index pages such work touches all
// over the file stay in memory instead of being read and written again and again.
void UseBulkCache(const QSqlDatabase& db);

} // namespace svl
