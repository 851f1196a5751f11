/*
 * Shrinks the event table by age, either deleting the events dated at or before a cutoff or
 * merging those that differ only in time, record number and occurrence count. Both routines turn a
 * period index into a cutoff text, count the matching rows, write inside transactions that hold
 * DatabaseLock(), and then compact an internal database. Deletion commits batch by batch and can
 * stop between batches; consolidation is one transaction and can be cancelled only before it
 * starts. Progress goes out through optional callbacks, so the routines also run with none set.
 */
#include "DBMaintenance.h"

#include "DBConnection.h"
#include "SqlScript.h"
#include "svlText.h"

#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>

namespace svl {

// The position in this list is the periodIndex that MaintenanceCutoffDate takes, so both must keep
// the same order.
QStringList MaintenancePeriodTexts()
{
    return {QStringLiteral("7 days"),   QStringLiteral("14 days"),  QStringLiteral("1 month"),
            QStringLiteral("3 months"), QStringLiteral("6 months"), QStringLiteral("1 year")};
}

// Months and years are calendar steps, and Qt shortens the day where needed: 31 March less one
// month is the last day of February. An index outside 0 to 5 gives now itself, which makes every
// event dated up to now count as old.
QDateTime MaintenanceCutoffDate(int periodIndex, const QDateTime& now)
{
    switch (periodIndex) {
    case 0: return now.addDays(-7);
    case 1: return now.addDays(-14);
    case 2: return now.addMonths(-1);
    case 3: return now.addMonths(-3);
    case 4: return now.addMonths(-6);
    case 5: return now.addYears(-1);
    default: return now;
    }
}

void TMaintenanceProgress::setBar(int position, int maximum) const
{
    if (bar)
        bar(position, maximum);
}

void TMaintenanceProgress::setStatus(const QString& text) const
{
    if (status)
        status(text);
}

void TMaintenanceProgress::addResult(const QString& line) const
{
    if (result)
        result(line);
}

void TMaintenanceProgress::wait(int ms) const
{
    if (pause)
        pause(ms);
}

bool IsInternalDatabase(const QSqlDatabase& db)
{
    return db.driverName() == QLatin1String("QSQLITE");
}

// A negative cache_size is in KiB, so this allows 64 MiB of pages. The setting belongs to this
// connection and is gone when it closes.
void UseBulkCache(const QSqlDatabase& db)
{
    if (IsInternalDatabase(db))
        execSql(db, QStringLiteral("PRAGMA cache_size = -65536"));
}

namespace {

// One write in a transaction of its own under DatabaseLock; throws SqlError (rolled back).
template <typename Fn>
void inTransaction(const QSqlDatabase& db, Fn&& fn)
{
    // Declared first, so the lock is released last, after the commit or rollback has finished.
    QMutexLocker lock(&DatabaseLock());
    // The copy refers to the same connection; it is needed because transaction(), commit() and
    // rollback() are not const.
    QSqlDatabase d(db);
    if (!d.transaction())
        throw SqlError(sqlErrorText(d.lastError()));
    try {
        fn();
    } catch (...) {
        d.rollback();
        throw;
    }
    if (!d.commit()) {
        // The text is taken before the rollback, which may replace the connection's last error.
        const QString error = sqlErrorText(d.lastError());
        d.rollback();
        throw SqlError(error);
    }
}

// SQLite refuses VACUUM inside a transaction, so callers run this after inTransaction has
// returned.
void vacuumInternal(const QSqlDatabase& db)
{
    if (!IsInternalDatabase(db))
        return;
    QMutexLocker lock(&DatabaseLock());
    execSql(db, QStringLiteral("VACUUM"));
}

// Old events deleted per transaction, about: few enough that writers waiting for DatabaseLock get
// their turn every second or so, and Cancel is heard as often; many enough that each batch does
// not rewrite the whole of the indexes (old events lie all over them) for a few rows.
constexpr qint64 kDeleteBatchRows = 50000;

} // namespace

// The bound is inclusive. With no matching row MIN and MAX are null and convert to 0, so the ids
// mean something only when count is above zero.
TOldEvents CountOldEvents(const QSqlDatabase& db, const QString& cutoffText)
{
    QSqlQuery q = selectSql(db,
                            QStringLiteral("SELECT COUNT([LstID]), MIN([EvlID]), MAX([EvlID]) FROM [svlEventLogs] "
                                           "WHERE [DT] <= ?"),
                            {cutoffText});
    TOldEvents old;
    if (q.next()) {
        old.count = q.value(0).toInt();
        old.minId = q.value(1).toLongLong();
        old.maxId = q.value(2).toLongLong();
    }
    return old;
}

namespace {

// The first steps of both routines: count the old events, and say what is about to happen to them
// (workingText with the count) when there are any.
TOldEvents countAndAnnounce(const QSqlDatabase& db, const QString& cutoff, const TMaintenanceProgress& progress,
                            const QString& workingText)
{
    progress.setBar(10);
    progress.setStatus(QStringLiteral("Processing ..."));
    progress.wait(500);
    const TOldEvents old = CountOldEvents(db, cutoff);
    if (old.count > 0) {
        progress.setBar(40);
        progress.setStatus(workingText.arg(old.count));
        progress.wait(500);
    }
    return old;
}

} // namespace

// A failing batch throws SqlError, but the batches committed before it stay deleted. The lock is
// free between batches.
int DeleteOldRecords(const QSqlDatabase& db, int periodIndex, const QDateTime& now,
                     const TMaintenanceProgress& progress)
{
    const QString cutoff = DateTimeToIsoText(MaintenanceCutoffDate(periodIndex, now));
    const TProgressReset reset{progress};
    const TOldEvents old =
        countAndAnnounce(db, cutoff, progress, QStringLiteral("Removing %1 records from database ..."));

    int removed = 0;
    bool canceled = false;
    if (old.count > 0) {
        // Batches by ranges of row ids, each range holding about kDeleteBatchRows old events when
        // they are spread evenly.
        const qint64 span = old.maxId - old.minId + 1;
        // With ids 1 to 1,000,000 and 200,000 old events, span is 1,000,000 and step is 250,000,
        // giving four batches. The enclosing test keeps count from being zero here.
        const qint64 step = std::max<qint64>(1000, span * kDeleteBatchRows / old.count);
        for (qint64 first = old.minId; first <= old.maxId; first += step) {
            if (progress.isCanceled()) {
                canceled = true;
                break;
            }
            inTransaction(db, [&] {
                QSqlQuery q(db);
                // The date is tested again because newer events can have ids inside the range.
                if (!prepareAndExec(q,
                                    QStringLiteral("DELETE FROM [svlEventLogs] WHERE [EvlID] >= ? AND [EvlID] < ? "
                                                   "AND [DT] <= ?"),
                                    {first, first + step, cutoff}))
                    throw SqlError(sqlErrorText(q.lastError()));
                // Qt reports -1 when the number of rows is unknown; that adds nothing instead of
                // lowering the total.
                removed += qMax(0, q.numRowsAffected());
            });
            // Deletion fills the bar from 40 to 100: 250,000 of 1,000,000 ids done gives 55. The
            // minimum stops the last range, which may reach past maxId, from exceeding 100.
            progress.setBar(40 + int(60 * std::min<qint64>(span, first + step - old.minId) / span));
        }
    }

    progress.setBar(100);
    if (old.count == 0) {
        progress.addResult(QStringLiteral("There are no records to remove."));
    } else {
        progress.setStatus(QStringLiteral("Records deleted successfully."));
        progress.wait(500);
        progress.addResult(QStringLiteral("%1 records were successfully removed from database.").arg(removed));
    }
    // Runs even when nothing was old, but not after a cancel.
    if (!canceled)
        vacuumInternal(db);
    return removed;
}

TConsolidation ConsolidateOldRecords(const QSqlDatabase& db, int periodIndex, const QDateTime& now,
                                     const TMaintenanceProgress& progress)
{
    const QString cutoff = DateTimeToIsoText(MaintenanceCutoffDate(periodIndex, now));
    const TProgressReset reset{progress};
    TConsolidation result;
    result.before =
        countAndAnnounce(db, cutoff, progress, QStringLiteral("Consolidating %1 records of database ...")).count;
    // Asked once, after the count; from here the merge runs to its end or fails.
    const bool canceled = progress.isCanceled();
    if (result.before > 0 && !canceled) {
        inTransaction(db, [&] {
            if (!IsInternalDatabase(db)) {
                execSql(db, QStringLiteral("EXEC [ConsolidateEvents] ?"), {cutoff});
                // Leaves only the lambda, so inTransaction still commits the procedure's work.
                return;
            }
            // The groups are built in a scratch table of this connection's own, then replace the
            // old rows; one transaction, so a failure leaves every old event as it was.
            static const QString kGroup = QStringLiteral(
                "[LstID], [SrvID], [EventLog], [Type], [Source], [Category], [EventID], [User], [Computer], "
                "[Message], [Server], [Domain], [Reviewed], [ReviewDetail]");
            // These are the grouping columns plus DT, RecordNr and Occurred, which are aggregated.
            // A column added to the table must go into this list and the SELECT, or its values are
            // lost in the merge. EvlID is left out, so merged rows do not keep their old ids.
            static const QString kColumns = QStringLiteral(
                "[LstID], [SrvID], [EventLog], [Type], [DT], [Source], [Category], [EventID], [User], "
                "[Computer], [Message], [RecordNr], [Occurred], [Server], [Domain], [Reviewed], [ReviewDetail]");
            execSql(db, QStringLiteral("DROP TABLE IF EXISTS temp.[svlTemp]"));
            // Three rows alike in all grouping columns with Occurred 1, 1 and 3 become one row
            // with Occurred 5 and the latest DT. GROUP BY treats nulls as equal.
            execSql(db,
                    QStringLiteral("CREATE TEMP TABLE [svlTemp] AS SELECT [LstID], [SrvID], [EventLog], [Type], "
                                   "MAX([DT]) AS [DT], [Source], [Category], [EventID], [User], [Computer], "
                                   "[Message], MAX([RecordNr]) AS [RecordNr], SUM([Occurred]) AS [Occurred], "
                                   "[Server], [Domain], [Reviewed], [ReviewDetail] FROM [svlEventLogs] "
                                   "WHERE [DT] <= ? GROUP BY ")
                        + kGroup,
                    {cutoff});
            // Must stand between the copy and the insert: merged rows keep a DT within the cutoff,
            // so a later delete would remove them too.
            execSql(db, QStringLiteral("DELETE FROM [svlEventLogs] WHERE [DT] <= ?"), {cutoff});
            execSql(db, QStringLiteral("INSERT INTO [svlEventLogs] (%1) SELECT %1 FROM temp.[svlTemp]").arg(kColumns));
            execSql(db, QStringLiteral("DROP TABLE temp.[svlTemp]"));
        });
    }

    progress.setBar(100);
    if (result.before == 0) {
        progress.addResult(QStringLiteral("There are no records to consolidate."));
        result.after = 0;
    } else if (canceled) {
        result.after = result.before;
    } else {
        progress.setStatus(QStringLiteral("Records consolidated successfully."));
        progress.wait(500);
        // Merged rows still fall within the cutoff, so the same count now gives the number of
        // groups, on either engine.
        result.after = CountOldEvents(db, cutoff).count;
        progress.addResult(QStringLiteral("%1 records have been successfully consolidated into %2 records.")
                               .arg(result.before)
                               .arg(result.after));
        progress.wait(500);
    }
    if (!canceled)
        vacuumInternal(db);
    return result;
}

} // namespace svl
