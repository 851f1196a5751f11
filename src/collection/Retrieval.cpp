#include "Retrieval.h"

#include "AppContext.h"
#include "AppLog.h"
#include "DBConnection.h"
#include "DBSchema.h"
#include "DialogService.h"
#include "NTEventLog.h"
#include "OSVersionInfo.h"
#include "Platform.h"
#include "PlatformErrors.h"
#include "SqlScript.h"
#include "svlHostHelpers.h"
#include "svlText.h"

#include <QColor>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocale>
#include <QMutexLocker>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QThread>

#include <cmath>
#include <deque>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>
#include <mutex>
#include <sqlite3.h>

namespace svl {

namespace pf = svl::platform;

// --- Small texts ----------------------------------------------------------------------------

QString ThreadLogText(const QString& message, const QString& server, const QString& credential,
                      const QString& fqdn)
{
    QString text = message;
    if (!server.isEmpty())
        text += QStringLiteral("\r\tServer:\t") + server;
    if (!fqdn.isEmpty())
        text += QStringLiteral("\r\tFQDN:\t") + fqdn;
    text += QStringLiteral("\r\tCredential:\t") +
            (credential.isEmpty() ? QStringLiteral("Current Logged on User") : credential);
    return text;
}

int RoundHalfEven(double value)
{
    return int(std::nearbyint(value)); // the default rounding mode rounds half to even
}

QString RunningTimeText(qint64 milliseconds)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::DefaultNumberOptions);
    return locale.toString(double(milliseconds) / 1000.0, 'f', 2);
}

QString CutToWidth(const QString& text, int width)
{
    if (text.size() <= width)
        return text;
    int cut = width;
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut);
}

bool IsLogSelected(const QString& logName, const QStringList& selectedEventLogs)
{
    QString text = selectedEventLogs.join(QLatin1Char(','));
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    return !logName.isEmpty() && text.contains(logName);
}

// --- Rows of the window ---------------------------------------------------------------------

void TRetrievalRows::changed(int row)
{
    emit dataChanged(index(row, 0), index(row, 1));
}

void TRetrievalRows::removeAt(int row)
{
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.removeAt(row);
    endRemoveRows();
}

void TRetrievalRows::addRow(const TThrLog& row)
{
    beginInsertRows(QModelIndex(), int(m_rows.size()), int(m_rows.size()));
    m_rows.append(row);
    endInsertRows();
}

void TRetrievalRows::clearRows()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void TRetrievalRows::prepareRow(const QString& server, const QString& status, int state, bool nothingToRetrieve)
{
    int at = -1;
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).Server == server) {
            at = i;
            break;
        }
    if (at < 0) {
        TThrLog row;
        row.Server = server;
        row.ServerRow = true;
        addRow(row);
        at = int(m_rows.size()) - 1;
    }
    m_rows[at].Status = status;
    m_rows[at].State = std::uint8_t(state);
    changed(at);
    if (state == 1 && nothingToRetrieve)
        removeAt(at);
}

void TRetrievalRows::eventsRow(const QString& server, const QString& log, const QString& status, int state,
                               bool clearOnFinish)
{
    int at = -1;
    for (int i = 0; i < m_rows.size(); ++i) {
        const TThrLog& r = m_rows.at(i);
        if (r.Server == server && (r.Log == log || r.Log.isEmpty())) {
            at = i;
            break;
        }
    }
    if (at < 0) {
        TThrLog row;
        row.Server = server;
        row.Log = log;
        addRow(row);
        at = int(m_rows.size()) - 1;
    }
    TThrLog& r = m_rows[at];
    if (r.Log.isEmpty()) {
        r.Log = log;
        r.ServerRow = false;
    }
    r.Status = status;
    r.State = std::uint8_t(state);
    changed(at);
    if (state != 0 && clearOnFinish)
        removeAt(at);
}

QString TRetrievalRows::cellText(const TThrLog& row, int column)
{
    if (column == 0)
        return row.Log.isEmpty() ? row.Server : row.Server + QStringLiteral(" / ") + row.Log;
    if (column == 1)
        return row.Status;
    return {};
}

int TRetrievalRows::imageIndex(const TThrLog& row)
{
    if (row.ServerRow)
        return 3;
    switch (row.State) {
    case 1:
        return 2;
    case 2:
        return 1;
    default:
        return 0;
    }
}

int TRetrievalRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TRetrievalRows::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant TRetrievalRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const TThrLog& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return cellText(row, index.column());
    case Qt::ForegroundRole:
        return row.State == 1 ? QColor(Qt::darkGreen) : row.State == 2 ? QColor(Qt::red) : QColor(0, 0, 128);
    case Qt::UserRole:
        return index.column() == 0 ? imageIndex(row) : -1;
    default:
        return {};
    }
}

QVariant TRetrievalRows::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? QStringLiteral("Computer Name / Event Log") : QStringLiteral("Retrieving Information");
}

// --- Storing events -----------------------------------------------------------------------

// One event ready to store; texts in UTF-8, converted by the worker outside the database lock.
struct EventRow {
    QByteArray type, dt, source, category, eventId, user, computer, message;
    quint32 recordNr = 0;
};

// A bookmark as stored in svlSrvBooks.LastRecord: the number of the last record stored, 0 for
// none. Record numbers are 32-bit and wrap through 0 after 4294967295, so a log whose last stored
// record is numbered 0 keeps 2^32 (the column is a 64-bit integer on the internal database).
constexpr qint64 kBookmarkOfRecordZero = qint64(1) << 32;
qint64 bookmarkValue(quint32 lastStored)
{
    return lastStored == 0 ? kBookmarkOfRecordZero : qint64(lastStored);
}

// One job's writes: its events and its bookmark in one transaction.
class EventStore {
public:
    virtual ~EventStore() = default;
    // Stores the rows (after deleting the log's stored events when deleteFirst is set) and sets
    // the bookmark, in one transaction. Throws SqlError; nothing is kept then.
    virtual void store(const TEVThrRec& job, const QString& log, std::int32_t listId, bool deleteFirst,
                       const std::vector<EventRow>& rows, qint64 bookmark) = 0;
};

// --- The run --------------------------------------------------------------------------------

// Everything one retrieval's threads share: the options snapshot, the work lists with their locks,
// the abort flag and the counters. Held by every thread of the run until it ends.
struct RetrievalRun {
    TRetrieval* owner = nullptr;
    TOptions options;
    QString protocol;
    QString databaseString;
    std::int32_t listId = 0;
    bool debugMode = false;
    bool newApiLocal = false;

    std::atomic<bool> abort{false};
    std::atomic<qint64> stored{0};
    std::atomic<qint64> readCalls{0};
    std::atomic<qint64> recordsRead{0};

    std::mutex prepareLock;
    std::deque<TServerRec> prepareList;
    std::mutex jobLock;
    std::deque<TEVThrRec> jobs;
    std::mutex ipcLock;
    QStringList openedIpcServers;
    std::shared_ptr<DriveRun> drives; // null when disk monitoring is off
    // The internal database's writer that the events threads share (under DatabaseLock).
    std::unique_ptr<EventStore> sharedStore;

    // PostThreadLog.
    void log(int level, const QString& message, const QString& server, const QString& credential)
    {
        if (level == LevelDebug && !debugMode)
            return;
        const QString text = ThreadLogText(message, server, credential);
        const int kind = TN_LOG_WARNING + level;
        TRetrieval* o = owner;
        QMetaObject::invokeMethod(
            o,
            [o, kind, level, text] {
                LogAppEvent(level, text);
                emit o->threadLog(kind, text);
            },
            Qt::QueuedConnection);
    }
    void prepareRow(const QString& server, const QString& status, int state, bool nothing)
    {
        TRetrieval* o = owner;
        QMetaObject::invokeMethod(
            o, [o, server, status, state, nothing] { o->m_rows.prepareRow(server, status, state, nothing); },
            Qt::QueuedConnection);
    }
    static void prepareDone(TRetrieval* o)
    {
        QMetaObject::invokeMethod(o, [o] { o->prepareThreadFinished(); }, Qt::QueuedConnection);
    }
    static void eventsDone(TRetrieval* o)
    {
        QMetaObject::invokeMethod(o, [o] { o->eventsThreadFinished(); }, Qt::QueuedConnection);
    }
    static void driveDone(TRetrieval* o)
    {
        QMetaObject::invokeMethod(o, [o] { o->driveThreadFinished(); }, Qt::QueuedConnection);
    }
    // AddDriveRecord of each disk, on the main thread under the database lock.
    static void addDisks(TRetrieval* o, const QList<TThLDriveInf>& disks)
    {
        QMetaObject::invokeMethod(
            o,
            [o, disks] {
                QMutexLocker lock(&DatabaseLock());
                for (const TThLDriveInf& d : disks)
                    o->m_driveTable.add(d, o->m_diskErrorLimit, o->m_diskWarningLimit);
            },
            Qt::QueuedConnection);
    }
    void eventsRow(const QString& server, const QString& log, const QString& status, int state)
    {
        TRetrieval* o = owner;
        const bool clear = options.RetrievingDialogClearOnFinish;
        QMetaObject::invokeMethod(
            o, [o, server, log, status, state, clear] { o->m_rows.eventsRow(server, log, status, state, clear); },
            Qt::QueuedConnection);
    }
};

namespace {

QString serverText(const TServerRec& s)
{
    return s.FQDN.isEmpty() ? s.Name : s.FQDN;
}

QString systemErrorText(quint32 code)
{
    return pf::SysErrorMessageWithPeriod(code);
}

// --- Storing events -------------------------------------------------------------------------



const char* const kInsertSql =
    "INSERT INTO [svlEventLogs] ([LstID], [SrvID], [EventLog], [Type], [DT], [Source], [Category], [EventID], "
    "[User], [Computer], [Message], [RecordNr], [Server], [Domain]) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?)";
const char* const kDeleteSql = "DELETE FROM [svlEventLogs] WHERE [SrvID] = ? AND [EventLog] = ?";
const char* const kBookmarkSql = "UPDATE [svlSrvBooks] SET [LastRecord] = ? WHERE [EvbID] = ?";



// The internal database through SQLite's own interface: one connection that every events thread
// of the run writes through under DatabaseLock (as the threads share one connection on the
// internal database), so its page cache stays warm from one batch to the next; one prepared
// insert, values bound.
class SqliteEventStore : public EventStore {
public:
    // Opens the file; null with *error on failure.
    static std::unique_ptr<SqliteEventStore> open(const QString& file, QString* error)
    {
        sqlite3* h = nullptr;
        const int rc = sqlite3_open_v2(file.toUtf8().constData(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                                       nullptr);
        if (rc != SQLITE_OK) {
            *error = QString::fromUtf8(h ? sqlite3_errmsg(h) : sqlite3_errstr(rc));
            sqlite3_close(h);
            return nullptr;
        }
        sqlite3_busy_timeout(h, 30000);
        sqlite3_exec(h, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-32768; PRAGMA wal_autocheckpoint=16384", nullptr,
                     nullptr, nullptr);
        return std::unique_ptr<SqliteEventStore>(new SqliteEventStore(h));
    }
    ~SqliteEventStore() override
    {
        sqlite3_finalize(m_insert);
        sqlite3_finalize(m_delete);
        sqlite3_finalize(m_bookmark);
        sqlite3_close(m_db);
    }

    void store(const TEVThrRec& job, const QString& log, std::int32_t listId, bool deleteFirst,
               const std::vector<EventRow>& rows, qint64 bookmark) override
    {
        if (!m_insert) {
            prepare(kInsertSql, &m_insert);
            prepare(kDeleteSql, &m_delete);
            prepare(kBookmarkSql, &m_bookmark);
        }
        exec("BEGIN IMMEDIATE");
        try {
            const QByteArray logText = log.toUtf8(), server = job.Server.toUtf8(), domain = job.Domain.toUtf8();
            if (deleteFirst) {
                sqlite3_bind_int(m_delete, 1, job.SrvID);
                text(m_delete, 2, logText);
                step(m_delete);
            }
            for (const EventRow& r : rows) {
                sqlite3_stmt* s = m_insert;
                sqlite3_bind_int(s, 1, listId);
                sqlite3_bind_int(s, 2, job.SrvID);
                text(s, 3, logText);
                text(s, 4, r.type);
                text(s, 5, r.dt);
                text(s, 6, r.source);
                text(s, 7, r.category);
                text(s, 8, r.eventId);
                text(s, 9, r.user);
                text(s, 10, r.computer);
                text(s, 11, r.message);
                sqlite3_bind_int64(s, 12, qint64(r.recordNr));
                text(s, 13, server);
                text(s, 14, domain);
                step(s);
            }
            if (job.EvbID > 0) {
                sqlite3_bind_int64(m_bookmark, 1, bookmark);
                sqlite3_bind_int(m_bookmark, 2, job.EvbID);
                step(m_bookmark);
            }
            exec("COMMIT");
        } catch (...) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

private:
    explicit SqliteEventStore(sqlite3* handle) : m_db(handle) {}
    void prepare(const char* sql, sqlite3_stmt** stmt)
    {
        if (sqlite3_prepare_v2(m_db, sql, -1, stmt, nullptr) != SQLITE_OK)
            throw SqlError(QString::fromUtf8(sqlite3_errmsg(m_db)));
    }
    void exec(const char* sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw SqlError(QString::fromUtf8(sqlite3_errmsg(m_db)));
    }
    static void text(sqlite3_stmt* s, int i, const QByteArray& v)
    {
        sqlite3_bind_text(s, i, v.constData(), int(v.size()), SQLITE_STATIC);
    }
    void step(sqlite3_stmt* s)
    {
        const int rc = sqlite3_step(s);
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        if (rc != SQLITE_DONE)
            throw SqlError(QString::fromUtf8(sqlite3_errmsg(m_db)));
    }

    sqlite3* m_db;
    sqlite3_stmt* m_insert = nullptr;
    sqlite3_stmt* m_delete = nullptr;
    sqlite3_stmt* m_bookmark = nullptr;
};

// Any engine through the Qt driver (SQL Server), values bound.
class QtEventStore : public EventStore {
public:
    explicit QtEventStore(QSqlDatabase db)
        : m_db(std::move(db)), m_insert(m_db), m_int32(m_db.driver()->dbmsType() == QSqlDriver::MSSqlServer)
    {
        m_insert.prepare(kInsertSql);
    }

    void store(const TEVThrRec& job, const QString& log, std::int32_t listId, bool deleteFirst,
               const std::vector<EventRow>& rows, qint64 bookmark) override
    {
        if (!m_db.transaction())
            throw SqlError(sqlErrorText(m_db.lastError()));
        try {
            if (deleteFirst)
                execSql(m_db, kDeleteSql, {job.SrvID, log});
            for (const EventRow& r : rows) {
                const auto t = [](const QByteArray& v) { return QString::fromUtf8(v); };
                const QVariant values[] = {listId,          job.SrvID,     log,           t(r.type),
                                           t(r.dt),         t(r.source),   t(r.category), t(r.eventId),
                                           t(r.user),       t(r.computer), t(r.message),  number(r.recordNr),
                                           job.Server,      job.Domain};
                for (int i = 0; i < 14; ++i)
                    m_insert.bindValue(i, values[i]);
                if (!m_insert.exec())
                    throw SqlError(sqlErrorText(m_insert.lastError()));
            }
            if (job.EvbID > 0)
                execSql(m_db, kBookmarkSql, {number(bookmark), job.EvbID});
            if (!m_db.commit())
                throw SqlError(sqlErrorText(m_db.lastError()));
        } catch (...) {
            m_db.rollback();
            throw;
        }
    }

private:
    // SQL Server keeps record numbers and bookmarks in 32-bit signed columns: a number above 2^31
    // goes in as its two's complement (read back as the same unsigned number) rather than
    // failing the whole batch with an overflow.
    QVariant number(qint64 value) const
    {
        if (m_int32)
            return qint32(quint32(value));
        return value;
    }
    QSqlDatabase m_db;
    QSqlQuery m_insert;
    bool m_int32 = false;
};



// --- Reading a job's records ----------------------------------------------------------------

enum class ReadOutcome { Record, Overwritten, End, Failed };

// Reads the record of that number: from the reader's read-ahead while it holds it, else one call
// to the log refills the read-ahead from that number on. Overwritten: the log no longer holds it
// (its oldest record is newer); End: the log holds no such record any more (cleared or shorter);
// Failed: any other error, in *error.
ReadOutcome ReadJobRecord(TNTEventLog& reader, quint32 number, quint32* error)
{
    if (reader.ReadRecordNumber(number) && reader.Record().RecordNumber() == number)
        return ReadOutcome::Record;
    *error = reader.LastReadError();
    switch (*error) {
    case pf::ERROR_INVALID_PARAMETER_CODE:
        return ReadOutcome::Overwritten;
    case pf::ERROR_HANDLE_EOF_CODE:
    case pf::ERROR_EVENTLOG_FILE_CHANGED_CODE:
        return ReadOutcome::End;
    default:
        return ReadOutcome::Failed;
    }
}

EventRow makeRow(TNTEventLogRecord& rec)
{
    EventRow row;
    row.recordNr = rec.RecordNumber();
    row.type = CutToWidth(rec.EventTypeName(), 20).toUtf8();
    row.dt = DateTimeToIsoText(rec.TimeWritten()).trimmed().toUtf8();
    row.source = CutToWidth(rec.SourceName(), 64).toUtf8();
    row.message = CutToWidth(rec.Description(), 4000).toUtf8(); // before the category: it finds the category file
    QString category = rec.CategoryText();
    if (category.size() > 64)
        category = QStringLiteral("None");
    row.category = category.toUtf8();
    row.eventId = QByteArray::number(rec.EventId() & 0xFFFFu);
    row.user = CutToWidth(rec.AccountName(), 128).toUtf8();
    const QString computer = rec.ComputerName();
    const int dot = computer.indexOf(QLatin1Char('.'));
    row.computer = CutToWidth(dot < 0 ? computer : computer.left(dot), 128).toUtf8();
    return row;
}

constexpr std::size_t kStoreChunk = 8192; // events per transaction: memory stays flat on big logs

// RetrieveEventLog: reads one job's range from its oldest record up and stores it. Returns the
// number of events stored.
qint64 RetrieveEventLog(RetrievalRun& run, EventStore* store, const TEVThrRec& job)
{
    const TOptions& o = run.options;
    const QString server = job.Server;
    run.eventsRow(server, job.LogName, QStringLiteral("initializing ..."), 0);

    TNTEventLog reader;
    reader.SetServer(job.Server);
    reader.SetLog(job.Log);
    reader.SetSource(job.Log);
    reader.SetReadMode(rmForward);
    // The job reads its range oldest first, one number after the other, so each call to the log
    // fills the read-ahead with many records and the next ones are served from it without asking
    // the log again.
    reader.SetCheckReadAhead(false);
    reader.UserName = job.User;
    reader.Domain = job.Domain;
    reader.Password = job.Password;
    reader.UseNewEventLogAPI = run.newApiLocal && job.OSType >= 7 && job.OSType <= 11;
    reader.Open();
    if (!reader.Active()) {
        run.log(LevelError,
                QStringLiteral("TThrSrv_GetSrvEvents exception ") + systemErrorText(reader.LastReadError()),
                server, job.User);
        return 0;
    }

    std::vector<EventRow> batch;
    batch.reserve(std::min<std::size_t>(kStoreChunk, job.RecordsToRead));
    qint64 storedTotal = 0;
    bool deleted = o.RetrieveRememberLast; // with remembering off the log's rows go first
    bool failed = false;
    bool complete = false;
    quint32 covered = job.StoredBookmark; // bookmark after the last flush
    bool coveredKnown = job.HasBookmark;  // false: the log has no bookmark yet (0 stored)
    quint32 lastRead = job.StoredBookmark;
    bool anyRead = false;
    int progress = 0;

    auto flush = [&]() -> bool {
        if (!anyRead)
            return true;
        if (!batch.empty() || !coveredKnown || lastRead != covered) {
            if (!batch.empty())
                run.eventsRow(server, job.LogName,
                              QStringLiteral("Updating data (%1 records) ...").arg(storedTotal + qint64(batch.size())),
                              0);
            try {
                QMutexLocker lock(&DatabaseLock());
                store->store(job, job.Log, run.listId, !deleted && !batch.empty(), batch, bookmarkValue(lastRead));
            } catch (const SqlError& e) {
                run.log(LevelError, QStringLiteral("Updating data thread exception: ") + e.text(), server, job.User);
                return false;
            }
            if (!batch.empty())
                deleted = true;
            storedTotal += qint64(batch.size());
            covered = lastRead;
            coveredKnown = true;
            batch.clear();
        }
        return true;
    };

    quint32 number = job.FirstRecord;
    quint32 remaining = job.RecordsToRead;
    while (remaining > 0) {
        if (run.abort.load(std::memory_order_relaxed))
            break;
        quint32 error = 0;
        const ReadOutcome outcome = ReadJobRecord(reader, number, &error);
        if (outcome == ReadOutcome::Overwritten) {
            // Overwritten since the job was made: go on from the log's oldest record.
            const quint32 oldest = reader.OldestRecordNumber();
            const quint32 skip = oldest - number; // modulo 2^32, as the log numbers
            if (oldest == 0 || skip == 0 || skip > remaining) {
                if (oldest != 0 && skip > remaining) {
                    lastRead = job.NewestRecord;
                    anyRead = true;
                    remaining = 0;
                    complete = true;
                }
                break;
            }
            number = oldest;
            remaining -= skip;
            continue;
        }
        if (outcome == ReadOutcome::End) {
            run.log(LevelDebug,
                    QStringLiteral("TThrSrv_GetSrvEvents(id: %1) log \"%2\" rec: \"%3\" was NIL!!!")
                        .arg(quint64(std::hash<std::thread::id>()(std::this_thread::get_id()) & 0xFFFFFFFFu))
                        .arg(job.LogName)
                        .arg(number),
                    server, job.User);
            break;
        }
        if (outcome == ReadOutcome::Failed) {
            run.log(LevelError, QStringLiteral("TThrSrv_GetSrvEvents exception: ") + systemErrorText(error), server,
                    job.User);
            failed = true;
            break;
        }
        TNTEventLogRecord& rec = reader.Record();
        if (o.IsTypeSelected(rec.EventTypeName()))
            batch.push_back(makeRow(rec));
        lastRead = number;
        anyRead = true;
        ++number;
        --remaining;
        const int pct = 100 - RoundHalfEven(double(remaining) * 100.0 / double(job.RecordsToRead));
        if (pct > progress) {
            progress = pct;
            run.eventsRow(server, job.LogName, QStringLiteral("Retrieving Events ... [ %1% ]").arg(pct), 0);
        }
        if (batch.size() >= kStoreChunk && !flush()) {
            failed = true;
            break;
        }
        if (remaining == 0)
            complete = true;
    }
    if (!failed && !flush())
        failed = true;
    run.stored.fetch_add(storedTotal);

    // Clear the log only when every record of it was read and stored and nothing was written
    // since: a cut by the maximum, a cancel or an error leaves it alone.
    if (o.ClearLogOnServer && complete && !failed && job.CoversLog && !run.abort.load()) {
        const quint32 count = reader.RecordCount();
        const quint32 newest = reader.OldestRecordNumber() + count - 1;
        if (count > 0 && newest == job.NewestRecord) {
            if (reader.ClearLog(QString())) {
                try {
                    QMutexLocker lock(&DatabaseLock());
                    store->store(job, job.Log, run.listId, false, {}, 0);
                } catch (const SqlError& e) {
                    run.log(LevelError, QStringLiteral("Updating data thread exception: ") + e.text(), server,
                            job.User);
                }
            } else {
                run.log(LevelDebug,
                        QStringLiteral("Event Log \"%1\" was not cleared. %2")
                            .arg(job.Log, systemErrorText(pf::lastError())),
                        server, job.User);
            }
        }
    }
    run.readCalls.fetch_add(qint64(reader.ReadCalls()));
    run.recordsRead.fetch_add(qint64(reader.RecordsRead()));
    reader.Close();
    return storedTotal;
}

// --- Prepare --------------------------------------------------------------------------------

struct Bookmark {
    std::int32_t evbId = 0;
    QString log;
    quint32 last = 0;   // the last record stored
    bool known = false; // a record was stored (LastRecord not 0)
};

QList<Bookmark> readBookmarks(const QSqlDatabase& db, std::int32_t srvId)
{
    QList<Bookmark> result;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT [EvbID], [EventLog], [LastRecord] FROM [svlSrvBooks] WHERE [SrvID] = ?"));
    q.addBindValue(srvId);
    if (!q.exec())
        throw SqlError(sqlErrorText(q.lastError()));
    while (q.next()) {
        // Read at 64 bits and cut to 32: 2^32 stands for record 0, and SQL Server's signed column
        // gives numbers above 2^31 back as their two's complement.
        const qint64 raw = q.value(2).toLongLong();
        result.append({q.value(0).toInt(), q.value(1).toString(), quint32(raw), raw != 0});
    }
    return result;
}

void PrepareServer(RetrievalRun& run, QSqlDatabase db, const TServerRec& srv)
{
    const TOptions& o = run.options;
    const QString server = serverText(srv);
    run.prepareRow(server, QStringLiteral("Preparing Event Retrieval ..."), 0, false);

    if (!srv.User.isEmpty()) {
        DisconnectIpcShare(server, true);
        if (ConnectIpcShare(server, srv.User, srv.Password)) {
            std::lock_guard lock(run.ipcLock);
            run.openedIpcServers.append(server);
        }
    }

    QStringList logNames;
    if (const auto hive = pf::registry().connect(QStringLiteral("\\\\") + server))
        if (const auto key = hive->openKey(QStringLiteral("System\\CurrentControlSet\\Services\\EventLog")))
            logNames = key->subKeyNames();

    QList<Bookmark> books;
    try {
        QMutexLocker lock(&DatabaseLock());
        books = readBookmarks(db, srv.Id);
        // Logs not known yet get a bookmark row of 0 at once, so that their jobs can move it.
        QStringList missing;
        for (const QString& name : logNames) {
            bool found = false;
            for (const Bookmark& b : books)
                found = found || b.log.compare(name, Qt::CaseInsensitive) == 0;
            if (!found && !missing.contains(name, Qt::CaseInsensitive))
                missing.append(name);
        }
        if (!missing.isEmpty()) {
            if (!db.transaction())
                throw SqlError(sqlErrorText(db.lastError()));
            try {
                for (const QString& name : missing)
                    execSql(db,
                            QStringLiteral("INSERT INTO [svlSrvBooks] ([LstID], [SrvID], [EventLog], [LastRecord]) "
                                           "VALUES (?, ?, ?, 0)"),
                            {run.listId, srv.Id, CutToWidth(name, 128)});
                if (!db.commit())
                    throw SqlError(sqlErrorText(db.lastError()));
            } catch (...) {
                db.rollback();
                throw;
            }
            books = readBookmarks(db, srv.Id);
        }
    } catch (const SqlError& e) {
        run.log(LevelError, QStringLiteral("Updating svlSrvBooks thread exception: ") + e.text(), server, srv.User);
        run.prepareRow(server, QStringLiteral("Ready for Event Retrieval!"), 0, true);
        return;
    }

    bool queued = false;
    for (int i = 0; i < logNames.size(); ++i) {
        if (run.abort.load())
            break;
        const QString& name = logNames.at(i);
        run.prepareRow(server,
                       QStringLiteral("Preparing Event Retrieval ... [ %1% ]")
                           .arg(RoundHalfEven(double(i) * 100.0 / double(logNames.size()))),
                       0, false);
        Bookmark book;
        for (const Bookmark& b : books)
            if (b.log.compare(name, Qt::CaseInsensitive) == 0) {
                book = b;
                break;
            }
        if (!IsLogSelected(name, o.SelectedEventLogs))
            continue;

        TNTEventLog reader;
        reader.SetServer(server);
        reader.SetLog(name);
        reader.SetSource(name);
        reader.UserName = srv.User;
        reader.Domain = srv.Domain;
        reader.Password = srv.Password;
        reader.Open();
        if (!reader.Active())
            continue;
        const quint32 count = reader.RecordCount();
        const quint32 oldest = reader.OldestRecordNumber();
        reader.Close();
        if (count == 0) {
            // An empty log starts numbering afresh: its next records are all new.
            if (book.known && book.evbId > 0) {
                try {
                    QMutexLocker lock(&DatabaseLock());
                    execSql(db, QString::fromLatin1(kBookmarkSql), {0, book.evbId});
                } catch (const SqlError& e) {
                    run.log(LevelError, QStringLiteral("Updating svlSrvBooks thread exception: ") + e.text(), server,
                            srv.User);
                }
            }
            continue;
        }
        // Record numbers are 32-bit and wrap: the log's records run from the oldest on, modulo
        // 2^32, so a newest number below the oldest one is a wrapped log, not a cleared one.
        const quint32 newest = oldest + count - 1;
        quint32 toRead = count;
        if (o.RetrieveRememberLast && book.known && book.evbId > 0) {
            const quint32 place = book.last - oldest; // the bookmark's place in the log's own order
            if (place < count) {
                toRead = count - 1 - place; // the records after the bookmark
            } else {
                // The bookmark is not in the log: it was cleared or restarted (the bookmark lies
                // ahead of the newest record), or every record after the bookmark was overwritten
                // unread. Either way all of it is new; the bookmark is reset at once, so that a
                // job that stores nothing leaves the log to be read whole next time.
                try {
                    QMutexLocker lock(&DatabaseLock());
                    execSql(db, QString::fromLatin1(kBookmarkSql), {0, book.evbId});
                    book.last = 0;
                    book.known = false;
                } catch (const SqlError& e) {
                    run.log(LevelError, QStringLiteral("Updating svlSrvBooks thread exception: ") + e.text(), server,
                            srv.User);
                    continue;
                }
            }
        }
        bool coversLog = true;
        if (o.RetrieveMaxLimit && o.RetrieveMaxEvents >= 0 && toRead > quint32(o.RetrieveMaxEvents)) {
            toRead = quint32(o.RetrieveMaxEvents);
            coversLog = false;
        }
        if (toRead == 0)
            continue;
        run.log(LevelDebug,
                QStringLiteral("Prepare for retrieving %1/%2 (LastRec seen: %3; LastRec curr:%4)")
                    .arg(server, name)
                    .arg(book.last)
                    .arg(newest),
                server, srv.User);
        TEVThrRec job;
        job.SrvID = srv.Id;
        job.Server = server;
        job.Domain = srv.Domain;
        job.Log = name;
        job.LogName = name;
        job.RecordsToRead = toRead;
        job.StartOffset = qint64(count) - qint64(toRead);
        job.User = srv.User;
        job.Password = srv.Password;
        job.OSType = srv.OSType;
        job.NewestRecord = newest;
        job.FirstRecord = newest - toRead + 1;
        job.EvbID = book.evbId;
        job.StoredBookmark = book.last;
        job.HasBookmark = book.known;
        job.CoversLog = coversLog;
        {
            std::lock_guard lock(run.jobLock);
            run.jobs.push_back(std::move(job));
        }
        queued = true;
    }
    run.prepareRow(server, QStringLiteral("Ready for Event Retrieval!"), 0, false);

    if (run.drives) {
        TServerRec d;
        d.Id = srv.Id;
        d.Name = srv.Name;
        d.FQDN = srv.FQDN;
        d.User = srv.User;
        d.Password = srv.Password;
        d.Domain = srv.Domain;
        std::lock_guard lock(run.drives->lock);
        run.drives->servers.push_back(std::move(d));
    }
    run.prepareRow(server, QStringLiteral("Ready for Event Retrieval!"), 1, !queued);
}

// The configured priority (0 idle .. 6 time-critical) of a worker thread: the lower ones as a
// higher nice value of the thread; raising above normal needs privileges an ordinary user lacks,
// so those run at normal.
void applyThreadPriority(int priority)
{
    static const int kNice[] = {19, 10, 5};
    if (priority >= 0 && priority < 3)
        setpriority(PRIO_PROCESS, id_t(gettid()), kNice[priority]);
}

void PrepareThread(std::shared_ptr<RetrievalRun> run)
{
    applyThreadPriority(run->options.RetrievingThreadPriority);
    {
        WorkerConnection conn(run->protocol, run->databaseString);
        while (!run->abort.load()) {
            TServerRec srv;
            {
                std::lock_guard lock(run->prepareLock);
                if (run->prepareList.empty())
                    break;
                srv = std::move(run->prepareList.front());
                run->prepareList.pop_front();
            }
            if (!conn.isOpen()) {
                run->log(LevelError, QStringLiteral("TThrSrv_PrepareSrv exception: ") + conn.errorText(),
                         serverText(srv), srv.User);
                continue;
            }
            PrepareServer(*run, conn.database(), srv);
        }
    }
    RetrievalRun::prepareDone(run->owner);
}

void EventsThread(std::shared_ptr<RetrievalRun> run)
{
    applyThreadPriority(run->options.RetrievingThreadPriority);
    {
        const bool own = !run->sharedStore;
        std::unique_ptr<WorkerConnection> conn;
        std::unique_ptr<EventStore> ownStore;
        if (own) {
            conn = std::make_unique<WorkerConnection>(run->protocol, run->databaseString);
            if (conn->isOpen())
                ownStore = std::make_unique<QtEventStore>(conn->database());
        }
        EventStore* store = own ? ownStore.get() : run->sharedStore.get();
        while (!run->abort.load()) {
            TEVThrRec job;
            {
                std::lock_guard lock(run->jobLock);
                if (run->jobs.empty())
                    break;
                job = std::move(run->jobs.front());
                run->jobs.pop_front();
            }
            QElapsedTimer clock;
            clock.start();
            if (store)
                RetrieveEventLog(*run, store, job);
            else
                run->log(LevelError, QStringLiteral("Updating data thread exception: ") + conn->errorText(),
                         job.Server, job.User);
            const bool aborted = run->abort.load();
            run->eventsRow(job.Server, job.LogName,
                           (aborted ? QStringLiteral("Aborted by user! Running Time: %1 sec")
                                    : QStringLiteral("Retrieving completed! Running Time: %1 sec"))
                               .arg(RunningTimeText(clock.elapsed())),
                           aborted ? 2 : 1);
        }
    }
    RetrievalRun::eventsDone(run->owner);
}

void DriveThread(std::shared_ptr<DriveRun> drives, TRetrieval* owner, bool debugMode)
{
    const quint64 threadId = quint64(std::hash<std::thread::id>()(std::this_thread::get_id()) & 0xFFFFFFFFu);
    for (;;) {
        TServerRec srv;
        {
            std::lock_guard lock(drives->lock);
            if (drives->servers.empty())
                break;
            srv = std::move(drives->servers.front());
            drives->servers.pop_front();
        }
        const QString server = serverText(srv);
        const auto log = [&](int level, const QString& text) {
            if (level == LevelDebug && !debugMode)
                return;
            const QString line = ThreadLogText(text, server, srv.User);
            const int kind = TN_LOG_WARNING + level;
            QMetaObject::invokeMethod(
                owner,
                [owner, level, kind, line] {
                    LogAppEvent(level, line);
                    emit owner->threadLog(kind, line);
                },
                Qt::QueuedConnection);
        };
        const QList<TThLDriveInf> disks = ReadServerDrives(srv, threadId, log);
        if (!disks.isEmpty())
            RetrievalRun::addDisks(owner, disks);
    }
    RetrievalRun::driveDone(owner);
}

} // namespace

// --- Control --------------------------------------------------------------------------------

TRetrieval::TRetrieval(QObject* parent) : QObject(parent) {}

TRetrieval::~TRetrieval()
{
    if (m_run)
        m_run->abort.store(true);
    if (m_driveRun) { // disk threads finish the server in hand and take no further one
        std::lock_guard lock(m_driveRun->lock);
        m_driveRun->servers.clear();
    }
    joinThreads();
    for (std::thread& t : m_driveThreads)
        if (t.joinable())
            t.join();
}

bool TRetrieval::aborted() const
{
    return m_run && m_run->abort.load();
}

bool TRetrieval::forgetOpenedIpcServer(const QString& server)
{
    if (!m_run)
        return false;
    std::lock_guard lock(m_run->ipcLock);
    return m_run->openedIpcServers.removeAll(server) > 0;
}

void TRetrieval::cancel()
{
    if (m_run)
        m_run->abort.store(true);
}

void TRetrieval::joinThreads()
{
    for (std::thread& t : m_threads)
        if (t.joinable())
            t.join();
    m_threads.clear();
}

TRetrieval::StartResult TRetrieval::start(const Request& request)
{
    if (m_running)
        return AlreadyRunning;
    if (request.readOnly || request.serverIndex.isEmpty()) {
        if (request.readOnly)
            dialogs().messageDlg(QStringLiteral("You are running in Read Only Mode. Retrieving is not allowed."),
                                 MsgKind::Warning, mbOk, QString());
        else
            dialogs().messageDlg(QStringLiteral("There are no selected servers or Servers List is empty."),
                                 MsgKind::Information, mbOk, QString());
        return request.readOnly ? ReadOnly : NoServers;
    }
    const QString cat = QStringLiteral("Event Retrieval");
    LogAppEvent(LevelInformation, QStringLiteral("Retrieving events in progress [1]..."), cat);

    // InitRetrieval: a run of its own.
    auto run = std::make_shared<RetrievalRun>();
    run->owner = this;
    run->options = request.options;
    if (run->options.RetrievedTypesText.isEmpty())
        run->options.RetrievedTypesText = RetrievedTypesTextOf(run->options);
    run->protocol = request.protocol;
    run->databaseString = request.databaseString;
    run->listId = request.listId;
    run->debugMode = request.debugMode;
    run->newApiLocal = IsVistaOrLater();
    if (request.options.DiskInfoEnabled)
        run->drives = std::make_shared<DriveRun>();
    m_protocol = request.protocol;
    m_sharedWriter = request.sharedSqliteWriter;
    m_databaseString = request.databaseString;
    m_listId = request.listId;
    m_diskErrorLimit = request.options.DiskErrorLimit;
    m_diskWarningLimit = request.options.DiskWarningLimit;
    m_run = run;
    m_running = true;
    m_jobsQueued = 0;

    LogAppEvent(LevelInformation, QStringLiteral("Preparing servers ..."), cat);
    for (const TServerRec& s : request.serverIndex)
        if ((s.Status == StatusWmiDenied || s.Status == StatusOnline) && (!request.onlyNewlyAdded || s.NewlyAdded))
            run->prepareList.push_back(s);
    m_prepareRunning = int(std::min<std::size_t>(40, run->prepareList.size()));
    if (m_prepareRunning == 0) {
        LogAppEvent(LevelWarning, QStringLiteral("No servers for prepare. Retrieving ends here."), cat);
        TRetrievalTotals totals;
        totals.kind = TRetrievalTotals::NoServers;
        m_running = false;
        m_run.reset();
        emit prepareFinished(0);
        emit finished(totals);
        return Started;
    }
    LogAppEvent(LevelInformation, QStringLiteral("Starting threads for server prepare ..."), cat);
    m_rows.clearRows();
    emit armed(request.showDialog && request.options.RetrievingDialogShowDetail && !ctx().TrayRunning);
    for (int i = 0; i < m_prepareRunning; ++i) {
        m_threads.emplace_back(PrepareThread, run);
        if (request.debugMode)
            LogAppEvent(LevelDebug, QStringLiteral("TThrSrv_PrepareSrv threadID: :%1)")
                                        .arg(quint64(std::hash<std::thread::id>()(m_threads.back().get_id()) &
                                                     0xFFFFFFFFu)));
    }
    return Started;
}

void TRetrieval::prepareThreadFinished()
{
    if (--m_prepareRunning > 0)
        return;
    joinThreads();
    m_lastUpdateText = ctx().now().toString(QStringLiteral("HH:mm"));
    std::size_t jobs = 0;
    {
        std::lock_guard lock(m_run->jobLock);
        jobs = m_run->jobs.size();
    }
    m_jobsQueued = int(jobs);
    emit prepareFinished(int(jobs));
    if (jobs == 0) {
        m_rows.clearRows();
        TThrLog row;
        row.Server = QStringLiteral("There are no new events to retrieve!");
        row.ServerRow = true;
        m_rows.addRow(row);
        TRetrievalTotals totals;
        totals.kind = TRetrievalTotals::NoNewEvents;
        endRun(totals);
        return;
    }
    LogAppEvent(LevelInformation, QStringLiteral("Prepare threads finished! Starting threads for events retrieval."),
                QStringLiteral("Event Retrieval"));
    startEventsStage();
}

void TRetrieval::startEventsStage()
{
    const QString cat = QStringLiteral("Event Retrieval");
    m_eventsClock.start();
    std::size_t jobs = 0;
    {
        std::lock_guard lock(m_run->jobLock);
        jobs = m_run->jobs.size();
    }
    m_eventsRunning = int(std::min<qint64>(m_run->options.RetrievingThreadsMax, qint64(jobs)));
    if (m_eventsRunning <= 0) {
        LogAppEvent(LevelWarning, QStringLiteral("Total threads for events retrieval is null. Retrieval is aborted."),
                    cat);
        TRetrievalTotals totals;
        totals.kind = TRetrievalTotals::NoThreads;
        endRun(totals);
        return;
    }
    LogAppEvent(LevelInformation, QStringLiteral("Starting threads for events retrieval ..."), cat);
    if (m_run->protocol != QLatin1String(kProtocolSQLServer) && m_sharedWriter) {
        QString error;
        m_run->sharedStore = SqliteEventStore::open(m_run->databaseString, &error);
        if (!m_run->sharedStore)
            LogAppEvent(LevelError, QStringLiteral("Updating data thread exception: ") + error);
    }
    for (int i = 0; i < m_eventsRunning; ++i)
        m_threads.emplace_back(EventsThread, m_run);
    emit threadLabel(QStringLiteral("Threads running: %1").arg(m_eventsRunning));
    startDriveThreads();
}

void TRetrieval::startDriveThreads()
{
    if (!m_run->drives)
        return;
    const QString cat = QStringLiteral("Event Retrieval");
    std::shared_ptr<DriveRun> drives = std::move(m_run->drives);
    int count = 0;
    {
        std::lock_guard lock(drives->lock);
        count = int(std::min<std::size_t>(40, drives->servers.size()));
    }
    if (count == 0 || m_driveRun) {
        LogAppEvent(LevelWarning,
                    QStringLiteral("Total threads for drive info retrieval is null. Retrieval is aborted."), cat);
        return;
    }
    m_driveTable.clear();
    LogAppEvent(LevelInformation, QStringLiteral("Starting threads for drive info retrieval ..."), cat);
    for (std::thread& t : m_driveThreads)
        if (t.joinable())
            t.join();
    m_driveThreads.clear();
    m_driveRun = drives;
    m_driveRunning = count;
    const bool debug = m_run->debugMode;
    for (int i = 0; i < count; ++i)
        m_driveThreads.emplace_back(DriveThread, drives, this, debug);
}

void TRetrieval::driveThreadFinished()
{
    if (--m_driveRunning > 0)
        return;
    for (std::thread& t : m_driveThreads)
        if (t.joinable())
            t.join();
    m_driveThreads.clear();
    m_driveRun.reset();
    LogAppEvent(LevelInformation, QStringLiteral("Drive info retrieval threads were finished."));
    saveDriveInfo(false);
    emit driveInfoFinished();
}

void TRetrieval::eventsThreadFinished()
{
    if (--m_eventsRunning > 0) {
        emit threadLabel(QStringLiteral("Threads running: %1").arg(m_eventsRunning));
        return;
    }
    joinThreads();
    LogAppEvent(LevelInformation, QStringLiteral("Events retrieval threads finished."),
                QStringLiteral("Event Retrieval"), false, true);
    TRetrievalTotals totals;
    totals.kind = m_run->abort.load() ? TRetrievalTotals::Aborted : TRetrievalTotals::Completed;
    totals.runningMs = m_eventsClock.elapsed();
    const QString time = RunningTimeText(totals.runningMs);
    totals.text = totals.kind == TRetrievalTotals::Aborted
                      ? QStringLiteral("Aborted by user. Total Running Time: %1 sec").arg(time)
                      : QStringLiteral("Retrieving Completed. Total Running Time: %1 sec").arg(time);
    endRun(totals);
}

void TRetrieval::endRun(TRetrievalTotals totals)
{
    std::shared_ptr<RetrievalRun> run = std::move(m_run);
    totals.eventsStored = run->stored.load();
    totals.readCalls = run->readCalls.load();
    totals.recordsRead = run->recordsRead.load();
    totals.jobs = m_jobsQueued;
    m_running = false;
    // Share connections that the prepare threads opened.
    QStringList opened;
    {
        std::lock_guard lock(run->ipcLock);
        opened = run->openedIpcServers;
    }
    if (totals.kind == TRetrievalTotals::Completed || totals.kind == TRetrievalTotals::Aborted) {
        emit threadLabel(totals.text);
        LogAppEvent(LevelInformation, QStringLiteral("Closing opened connections ..."));
        for (const QString& server : opened)
            DisconnectIpcShare(server, true);
        LogAppEvent(LevelInformation, totals.text, QStringLiteral("Event Retrieval"), false, true);
        TThrLog row;
        row.Server = totals.text;
        row.State = totals.kind == TRetrievalTotals::Aborted ? 2 : 1;
        m_rows.addRow(row);
        saveDriveInfo(true);
        malloc_trim(0);
    } else {
        for (const QString& server : opened)
            DisconnectIpcShare(server, true);
    }
    emit finished(totals);
}

void TRetrieval::saveDriveInfo(bool hideWindow)
{
    if (m_driveTable.isEmpty())
        return;
    if (hideWindow)
        emit hideWindowRequested();
    // The statements run on a connection of their own, on this thread, under the lock.
    WorkerConnection conn(m_protocol, m_databaseString);
    if (!conn.isOpen()) {
        LogAppEvent(LevelError, QStringLiteral("Error saving drive info: ") + conn.errorText());
        return;
    }
    QSqlDatabase db = conn.database();
    try {
        QMutexLocker lock(&DatabaseLock());
        StoreDriveRows(db, m_driveTable.rows(), m_listId, ctx().now(), m_diskErrorLimit, m_diskWarningLimit);
    } catch (const SqlError& e) {
        LogAppEvent(LevelError, QStringLiteral("Error saving drive info: ") + e.text());
    }
    m_driveTable.clear();
}

bool TRetrieval::waitForEnd(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while ((m_running || m_driveRun) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    QCoreApplication::processEvents();
    return !m_running && !m_driveRun;
}

} // namespace svl
