/*
 * Turns a saved report definition into SQL and reads the result a slice at a time. One shared
 * condition feeds both the events statement and its progress count, so the two select by the same
 * rules; the disk statement has its own. The row source connects on the first read, runs the
 * count, then steps one cursor per statement, and the cursor hides whether SQLite or a Qt driver
 * delivers the rows. The column order of the SELECT lists and the column numbers in nextEvents()
 * and nextDisks() have to change together.
 */
#include "ReportQueries.h"

#include "DBConnection.h"
#include "EventTypeCondition.h"
#include "ListModePeriod.h"
#include "SqlScript.h"
#include "SqliteReader.h"
#include "DBSchema.h"
#include "svlText.h"

#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

namespace svl {

namespace {

// The flags go in by position, with AuditSuccess before Critical, which is not the order
// SelectedEventTypesText() uses. Event and disk statements share this condition.
SqlCondition typeConditions(const TWizReportTask& task)
{
    return TypesOffCondition(
        {task.Information, task.Warning, task.Error, task.AuditSuccess, task.Critical, task.AuditFail});
}

} // namespace

// The order of the words is fixed by the code, not by the definition: Warning and AuditFail give
// "Warning,Audit Failure". With no flag set the text is empty.
QString SelectedEventTypesText(const TWizReportTask& task)
{
    QStringList words;
    if (task.Information)
        words << QStringLiteral("Information");
    if (task.Warning)
        words << QStringLiteral("Warning");
    if (task.Error)
        words << QStringLiteral("Error");
    if (task.Critical)
        words << QStringLiteral("Critical");
    if (task.AuditSuccess)
        words << QStringLiteral("Audit Success");
    if (task.AuditFail)
        words << QStringLiteral("Audit Failure");
    return words.join(QLatin1Char(','));
}

// For example, "Application","Directory_Service" with its quotes gives the names Application and
// Directory Service. Blanks around a comma stay part of the name, and an empty text gives one
// empty name rather than an empty list.
QStringList ReportEventLogNames(const QString& eventBooks)
{
    QString text = UnderscoresToSpaces(eventBooks);
    text.remove(QLatin1Char('"'));
    return text.split(QLatin1Char(','));
}

// Each part brings its own values, and joining the parts with &= keeps the values in the order of
// their placeholders. The events query and the progress query both start from this condition, so a
// rule added here changes both alike.
SqlCondition BuildReportEventsCondition(const TWizReportTask& task, const QDateTime& now,
                                        const SqlCondition& savedFilter)
{
    SqlCondition c(QStringLiteral("[LstID] = ?"), {task.LstID});
    QVariantList names;
    for (const QString& n : ReportEventLogNames(task.EventBooks))
        names << n;
    c &= SqlCondition::in(QStringLiteral("[EventLog]"), names);
    // List mode 6 sets no period at all. The other modes set only a lower bound, which is compared
    // as ISO text, the form the value is bound in.
    if (task.ListMode != 6)
        c &= SqlCondition(QStringLiteral("[DT] >= ?"),
                          {DateTimeToIsoText(ListModeStart(task.ListMode, now))});
    c &= typeConditions(task);
    if (task.ApplyFilters)
        c &= savedFilter;
    return c;
}

// Both shapes return the same twelve columns in the same order, so one reader serves them. The
// consolidated shape merges rows that agree in everything but time, record number and count: three
// such rows with Occurred 1, 1 and 3 become one row with Occurred 5, the latest DT and the highest
// RecordNr. Those two maxima are taken separately and may stem from different rows. Neither shape
// asks for a row order.
ReportStatement BuildReportEventsQuery(const TWizReportTask& task, const QDateTime& now,
                                       const SqlCondition& savedFilter)
{
    const SqlCondition c = BuildReportEventsCondition(task, now, savedFilter);
    const QString where = c.whereClause().trimmed();
    QString sql;
    if (!task.Consolidated) {
        sql = QStringLiteral("SELECT [EventLog],[Type],[DT],[Source],[Category],[EventID],[User],\r"
                             " [Computer],[Domain],[RecordNr],[Occurred],[Message]\r"
                             "FROM [svlEventLogs] %1")
                  .arg(where);
    } else {
        sql = QStringLiteral("SELECT [EventLog],[Type],Max(DT) as [DT],[Source],[Category],[EventID],[User],\r"
                             " [Computer],[Domain],Max(RecordNr),Sum(Occurred) as [Occurred] ,[Message]\r"
                             "FROM [svlEventLogs] %1\r"
                             "GROUP BY [EventLog],[Type],[Source],[Category],[EventID],\r"
                             " [User],[Computer],[Domain],[Message]")
                  .arg(where);
    }
    return {sql, c.values()};
}

ReportStatement BuildReportDiskQuery(const TWizReportTask& task)
{
    SqlCondition c;
    // The pseudo-log is found as a substring in any letter case, anywhere in the list of logs. The
    // period and the saved filters do not apply to disk records.
    if (task.EventBooks.toLower().contains(QLatin1String("srvdiskinfo")))
        c = SqlCondition(QStringLiteral("[LstID] = ?"), {task.LstID}) && typeConditions(task);
    else
        c = SqlCondition(QStringLiteral("1 = 0")); // valid on both engines, unlike "WHERE 0"
    return {QStringLiteral("SELECT [Type], [Server], [Drive], [FreeSpace], [Size], [FileSystem], "
                           "[MarkedDirty], [Link], [Remarks] FROM [SrvDiskInfo] %1")
                .arg(c.whereClause().trimmed()),
            c.values()};
}

// The figure has to be in the unit in which nextEvents() advances its read count: occurrences when
// consolidated, rows otherwise. SUM over no rows is NULL, which the cursors read as 0, so the
// share then counts as unknown.
ReportStatement BuildReportProgressQuery(const TWizReportTask& task, const QDateTime& now,
                                         const SqlCondition& savedFilter)
{
    const SqlCondition c = BuildReportEventsCondition(task, now, savedFilter);
    return {(task.Consolidated ? QStringLiteral("SELECT SUM([Occurred]) FROM [svlEventLogs] ")
                               : QStringLiteral("SELECT COUNT(*) FROM [svlEventLogs] ")) +
                c.whereClause().trimmed(),
            c.values()};
}

// ----- reading -----------------------------------------------------------------------------------

namespace {

// One statement's rows, on either kind of connection.
class Cursor {
public:
    // The column readers below are valid only after next() has returned true. Since next() also
    // returns false at the plain end, failed is what tells an error from the end of the rows.
    virtual ~Cursor() = default;
    // Steps to the next row; false at the end (or on an error, then *error is set).
    virtual bool next(QString* error) = 0;
    virtual QString text(int col) const = 0;
    virtual qint64 integer(int col) const = 0;
    virtual double real(int col) const = 0;
    virtual qint64 wallTime(int col) const = 0;
    bool failed = false;
};

class SqliteCursor : public Cursor {
public:
    SqliteCursor(SqliteReadConnection& conn, const ReportStatement& st, QString* error)
        : m_conn(conn), m_stmt(conn.prepare(st.sql, st.values, error))
    {
        failed = !m_stmt;
    }
    // Finalizing a null statement does nothing, so this also holds after a failed prepare or once
    // next() has finalized it at the end.
    ~SqliteCursor() override { sqlite3_finalize(m_stmt); }
    bool next(QString* error) override
    {
        if (!m_stmt)
            return false;
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        // The error text is fetched before the statement is finalized, while the failed step is
        // still the connection's latest call.
        if (rc != SQLITE_DONE) {
            failed = true;
            if (error)
                *error = m_conn.errorText();
        }
        sqlite3_finalize(m_stmt);
        // A null statement makes further calls return false; stepping a finished SQLite statement
        // again could start it over.
        m_stmt = nullptr;
        return false;
    }
    QString text(int col) const override
    {
        // The text has to be fetched before its byte count: sqlite3_column_text may convert the
        // value, and the count must be that of the converted UTF-8. A NULL column gives a null
        // QString.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, col)) : QString();
    }
    qint64 integer(int col) const override { return sqlite3_column_int64(m_stmt, col); }
    double real(int col) const override { return sqlite3_column_double(m_stmt, col); }
    qint64 wallTime(int col) const override
    {
        // Times are stored as text here; NULL and text that cannot be parsed both become
        // kNoWallTime.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
        qint64 secs = kNoWallTime;
        if (!p || !WallSecsFromText(p, sqlite3_column_bytes(m_stmt, col), &secs))
            return kNoWallTime;
        return secs;
    }

private:
    SqliteReadConnection& m_conn;
    sqlite3_stmt* m_stmt;
};

class QtCursor : public Cursor {
public:
    QtCursor(QSqlDatabase db, const ReportStatement& st, QString* error) : m_q(db)
    {
        // Must be set before the query runs; it lets Qt avoid caching rows already passed, which
        // keeps a long result out of memory.
        m_q.setForwardOnly(true);
        if (!prepareAndExec(m_q, st.sql, st.values)) {
            failed = true;
            if (error)
                *error = m_q.lastError().text();
        }
    }
    bool next(QString* error) override
    {
        if (failed)
            return false;
        if (m_q.next())
            return true;
        // QSqlQuery::next() returns false for the end and for an error alike, so the last error
        // decides which it was.
        if (m_q.lastError().isValid()) {
            failed = true;
            if (error)
                *error = m_q.lastError().text();
        }
        return false;
    }
    QString text(int col) const override { return m_q.value(col).toString(); }
    qint64 integer(int col) const override { return m_q.value(col).toLongLong(); }
    double real(int col) const override { return m_q.value(col).toDouble(); }
    qint64 wallTime(int col) const override
    {
        const QVariant v = m_q.value(col);
        if (v.isNull())
            return kNoWallTime;
        // Depending on the driver and the column type, the value arrives as a QDateTime or as
        // text, and both have to lead to the same wall-clock seconds.
        if (v.typeId() == QMetaType::QDateTime)
            return v.toDateTime().isValid() ? WallSecs(v.toDateTime()) : kNoWallTime;
        qint64 secs = kNoWallTime;
        return WallSecsFromText(v.toString(), &secs) ? secs : kNoWallTime;
    }

private:
    QSqlQuery m_q;
};

} // namespace

struct DatabaseReportRows::Impl {
    QString protocol;
    QString databaseString;
    ReportStatement events, disks, progress;
    bool countsOccurrences = false;

    bool opened = false;
    std::unique_ptr<SqliteReadConnection> sqlite;
    std::unique_ptr<WorkerConnection> qt;
    // Declared after the connections so that they are destroyed first: a cursor's statement must
    // be gone before the connection it runs on.
    std::unique_ptr<Cursor> eventCursor, diskCursor;
    bool eventsDone = false;
    bool disksDone = false;
    double total = 0;
    double read = 0;

    // Reached through the first slice of events or disks, whichever is asked for first, so the
    // connection belongs to the reading thread.
    bool open(QString* error)
    {
        if (opened)
            return true;
        opened = true;
        if (protocol == QLatin1String(kProtocolSQLite)) {
            sqlite = std::make_unique<SqliteReadConnection>();
            if (!sqlite->open(databaseString, error))
                return false;
        } else {
            qt = std::make_unique<WorkerConnection>(protocol, databaseString);
            if (!qt->isOpen()) {
                if (error)
                    *error = qt->errorText();
                return false;
            }
        }
        if (!progress.sql.isEmpty()) {
            // Only for progress: a count that fails leaves it unknown.
            std::unique_ptr<Cursor> count = cursor(progress, nullptr);
            // The null error pointers keep a failed count from leaving a message for a report that
            // goes on. The count's cursor is gone before the first events cursor is made.
            if (count && !count->failed && count->next(nullptr))
                total = double(count->integer(0));
        }
        return true;
    }
    // Needs a successful open() first, as the connection that exists decides the kind of cursor.
    std::unique_ptr<Cursor> cursor(const ReportStatement& st, QString* error)
    {
        if (sqlite)
            return std::make_unique<SqliteCursor>(*sqlite, st, error);
        return std::make_unique<QtCursor>(qt->database(), st, error);
    }
};

DatabaseReportRows::DatabaseReportRows(QString protocol, QString databaseString, ReportStatement events,
                                       ReportStatement disks, ReportStatement progress, bool countsOccurrences)
    : d(std::make_unique<Impl>())
{
    d->protocol = std::move(protocol);
    d->databaseString = std::move(databaseString);
    d->events = std::move(events);
    d->disks = std::move(disks);
    d->progress = std::move(progress);
    d->countsOccurrences = countsOccurrences;
}

// Defined here because unique_ptr needs the complete Impl to delete it.
DatabaseReportRows::~DatabaseReportRows() = default;

namespace {

// Reads up to max rows of one statement: the cursor is made on the first call and let go at the
// end; row(cursor) makes a row.
template <typename Row, typename MakeRow>
bool nextSlice(QVector<Row>& rows, int max, QString* error, bool& done, std::unique_ptr<Cursor>& cursor,
               const std::function<std::unique_ptr<Cursor>()>& open, MakeRow row)
{
    rows.clear();
    // The end is reported by an empty slice, not by a short one. With 5000 rows and a max of 2048
    // the calls give 2048, 2048 and 904 rows, and the fourth returns true with none.
    if (done)
        return true;
    if (!cursor) {
        cursor = open();
        if (!cursor || cursor->failed)
            return false;
    }
    rows.reserve(max);
    while (rows.size() < max) {
        if (!cursor->next(error)) {
            // Set after an error as well, so a caller has to stop at the first false: a later call
            // would look like the plain end.
            done = true;
            const bool ok = !cursor->failed;
            cursor.reset();
            return ok;
        }
        rows.append(row(*cursor));
    }
    return true;
}

} // namespace

bool DatabaseReportRows::nextEvents(QVector<ReportEventRow>& rows, int max, QString* error)
{
    return nextSlice(
        rows, max, error, d->eventsDone, d->eventCursor,
        [this, error]() -> std::unique_ptr<Cursor> {
            return d->open(error) ? d->cursor(d->events, error) : nullptr;
        },
        [this](const Cursor& c) {
            ReportEventRow r;
            r.EventLog = c.text(0);
            r.Type = c.text(1);
            r.DT = c.wallTime(2);
            r.Source = c.text(3);
            r.Category = c.text(4);
            r.EventID = c.text(5);
            r.User = c.text(6);
            r.Computer = c.text(7);
            r.Domain = c.text(8);
            // A stored -1 and a stored 4294967295 both come out as 4294967295.
            r.RecordNr = quint32(c.integer(9)); // unsigned 32-bit, in either stored form
            r.Occurred = c.integer(10);
            r.Message = c.text(11);
            // With 5000 occurrences counted, a consolidated row that stands for 40 of them moves
            // the share by 0.8 percent.
            d->read += d->countsOccurrences ? double(r.Occurred) : 1.0;
            return r;
        });
}

bool DatabaseReportRows::nextDisks(QVector<ReportDiskRow>& rows, int max, QString* error)
{
    return nextSlice(
        rows, max, error, d->disksDone, d->diskCursor,
        [this, error]() -> std::unique_ptr<Cursor> {
            return d->open(error) ? d->cursor(d->disks, error) : nullptr;
        },
        [](const Cursor& c) {
            ReportDiskRow r;
            r.Type = c.text(0);
            r.Server = c.text(1);
            r.Drive = c.text(2);
            r.FreeSpace = c.real(3);
            r.Size = c.real(4);
            r.FileSystem = c.text(5);
            r.MarkedDirty = c.integer(6) != 0;
            r.Link = c.text(7);
            r.Remarks = c.text(8);
            return r;
        });
}

double DatabaseReportRows::fractionRead() const
{
    // Disk rows are not part of the count, so the share stays at 1 while they are read.
    if (d->eventsDone)
        return 1;
    // Rows can be added between the count and the read, so 1050 read of 1000 counted is held at 1.
    // A total of 0 gives 0 and avoids the division.
    return d->total > 0 ? std::min(1.0, d->read / d->total) : 0;
}

std::unique_ptr<ReportRowSource> ReportRowsOf(const QString& protocol, const QString& databaseString,
                                              const TWizReportTask& task, const QDateTime& now,
                                              const SqlCondition& savedFilter)
{
    // The same now and savedFilter go to both event statements; a different time would let the
    // count and the rows cover different periods.
    return std::make_unique<DatabaseReportRows>(protocol, databaseString,
                                                BuildReportEventsQuery(task, now, savedFilter),
                                                BuildReportDiskQuery(task),
                                                BuildReportProgressQuery(task, now, savedFilter), task.Consolidated);
}

bool LoadReportData(const QString& protocol, const QString& databaseString, const TWizReportTask& task,
                    const QDateTime& now, const SqlCondition& savedFilter, ReportData* data, QString* error)
{
    *data = ReportData();
    // Without a progress statement no count is run, as nothing here asks for the share.
    DatabaseReportRows rows(protocol, databaseString, BuildReportEventsQuery(task, now, savedFilter),
                            BuildReportDiskQuery(task));
    QVector<ReportEventRow> events;
    // Runs until a slice comes back empty. On failure data keeps the slices added before it, so
    // the caller must go by the return value.
    do {
        if (!rows.nextEvents(events, 4096, error))
            return false;
        data->events += events;
    } while (!events.isEmpty());
    QVector<ReportDiskRow> disks;
    do {
        if (!rows.nextDisks(disks, 4096, error))
            return false;
        data->disks += disks;
    } while (!disks.isEmpty());
    return true;
}

} // namespace svl
