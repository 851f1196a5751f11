#include "RetrievalStore.h"

#include "DBConnection.h"
#include "Retrieval.h"
#include "SqlScript.h"
#include "svlText.h"

#include <QCryptographicHash>
#include <QSet>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>

namespace svl {

// ----- values ----------------------------------------------------------------------------------

NumberColumn NumberColumnOf(const QSqlDatabase& db)
{
    return db.driver() && db.driver()->dbmsType() == QSqlDriver::MSSqlServer ? NumberColumn::Int32
                                                                             : NumberColumn::Wide;
}

QVariant RecordNumberValue(quint32 number, NumberColumn form)
{
    if (form == NumberColumn::Int32)
        return qint32(number);
    return qint64(number);
}

BookmarkValue NoBookmark()
{
    return BookmarkValue{};
}

BookmarkValue BookmarkOf(quint32 lastStored, NumberColumn form)
{
    BookmarkValue v;
    if (lastStored == 0)
        v.isNull = true;
    else
        v.value = form == NumberColumn::Int32 ? qint64(qint32(lastStored)) : qint64(lastStored);
    return v;
}

BookmarkMeaning MeaningOf(const BookmarkValue& value)
{
    if (value.isNull)
        return {true, 0};
    if (value.value == 0)
        return {};
    // 2^32 (record 0 as databases kept it before) and SQL Server's negative numbers come back to
    // their 32-bit number.
    return {true, quint32(value.value)};
}

QVariant BookmarkValue::toVariant() const
{
    if (isNull)
        return QVariant(QMetaType::fromType<int>());
    if (value >= INT32_MIN && value <= INT32_MAX)
        return int(value);
    return value;
}

BookmarkValue BookmarkValue::fromVariant(const QVariant& v)
{
    BookmarkValue b;
    if (v.isNull())
        b.isNull = true;
    else
        b.value = v.toLongLong();
    return b;
}

qsizetype RetrievedEvent::bytes() const
{
    return qsizetype(sizeof(RetrievedEvent)) + type.size() + dt.size() + source.size() + category.size() +
           eventId.size() + user.size() + computer.size() + message.size() + 8 * 40;
}

namespace {

// The width of the log name columns (svlSrvBooks and svlEventLogs).
constexpr int kStoredLogWidth = 128;

const char* const kInsertSql =
    "INSERT INTO [svlEventLogs] ([LstID], [SrvID], [EventLog], [Type], [DT], [Source], [Category], "
    "[EventID], [User], [Computer], [Message], [RecordNr], [Server], [Domain]) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// The insert of a row the log does not hold yet: no row of the same server, log, record number,
// time written and event ID. The first fourteen values are the row's, as kInsertSql takes them;
// the other five repeat its record number, server, log, time and event ID.
const char* const kInsertNewSql =
    "INSERT INTO [svlEventLogs] ([LstID], [SrvID], [EventLog], [Type], [DT], [Source], [Category], "
    "[EventID], [User], [Computer], [Message], [RecordNr], [Server], [Domain]) "
    "SELECT ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ? "
    "WHERE NOT EXISTS (SELECT 1 FROM [svlEventLogs] WHERE [RecordNr] = ? AND [SrvID] = ? "
    "AND [EventLog] = ? AND [DT] = ? AND [EventID] = ?)";
// Whether the log holds the row already, for SQLite's own interface: there the probe goes before
// a plain insert, since an INSERT that selects from its own table first copies its one row into a
// temporary table, which halves the speed of a large retrieval. Values: record number, server,
// log, time written and event ID.
const char* const kStoredSql = "SELECT 1 FROM [svlEventLogs] WHERE [RecordNr] = ? AND [SrvID] = ? "
                               "AND [EventLog] = ? AND [DT] = ? AND [EventID] = ? LIMIT 1";

const char* const kSetBookmarkSql = "UPDATE [svlSrvBooks] SET [LastRecord] = ? WHERE [EvbID] = ?";

// Whether the server is in the inventory (ServerStillListed), and its form on SQL Server, which
// keeps the server's row locked to the transaction's end.
const char* const kServerListedSql = "SELECT 1 FROM [svlServers] WHERE [SrvID] = ?";
const char* const kServerListedLockedSql =
    "SELECT 1 FROM [svlServers] WITH (UPDLOCK, HOLDLOCK) WHERE [SrvID] = ?";
// Whether the log holds any row (1 or 0), on either engine. A server's rows all carry its list,
// which lets the look-up use the view's index instead of reading the table. Values: list, server,
// log.
const char* const kLogHasRowsSql = "SELECT CASE WHEN EXISTS (SELECT 1 FROM [svlEventLogs] WHERE [LstID] = ? "
                                   "AND [SrvID] = ? AND [EventLog] = ?) THEN 1 ELSE 0 END";

// A whole-log replacement adds the new rows first, then carries the marks over and deletes the
// rows that were there before it: those up to the highest row id the table held when it began.
const char* const kLastRowIdSql = "SELECT MAX([EvlID]) FROM [svlEventLogs]";
// Each new row (the one updated) of a record that a marked row before it (m, the first of them)
// stands for takes that row's mark. Values: the last row id before, three times, the server, the
// log, the last row id before.
const char* const kCarryMarksSql =
    "UPDATE [svlEventLogs] SET "
    "[Reviewed] = (SELECT o.[Reviewed] FROM [svlEventLogs] o WHERE o.[EvlID] = "
    "(SELECT MIN(m.[EvlID]) FROM [svlEventLogs] m WHERE m.[RecordNr] = [svlEventLogs].[RecordNr] "
    "AND m.[SrvID] = [svlEventLogs].[SrvID] AND m.[EventLog] = [svlEventLogs].[EventLog] "
    "AND m.[DT] = [svlEventLogs].[DT] AND m.[EventID] = [svlEventLogs].[EventID] "
    "AND m.[EvlID] <= ? AND m.[Reviewed] <> 0)), "
    "[ReviewDetail] = (SELECT o.[ReviewDetail] FROM [svlEventLogs] o WHERE o.[EvlID] = "
    "(SELECT MIN(m.[EvlID]) FROM [svlEventLogs] m WHERE m.[RecordNr] = [svlEventLogs].[RecordNr] "
    "AND m.[SrvID] = [svlEventLogs].[SrvID] AND m.[EventLog] = [svlEventLogs].[EventLog] "
    "AND m.[DT] = [svlEventLogs].[DT] AND m.[EventID] = [svlEventLogs].[EventID] "
    "AND m.[EvlID] <= ? AND m.[Reviewed] <> 0)) "
    "WHERE [EvlID] > ? AND [SrvID] = ? AND [EventLog] = ? "
    "AND EXISTS (SELECT 1 FROM [svlEventLogs] m WHERE m.[RecordNr] = [svlEventLogs].[RecordNr] "
    "AND m.[SrvID] = [svlEventLogs].[SrvID] AND m.[EventLog] = [svlEventLogs].[EventLog] "
    "AND m.[DT] = [svlEventLogs].[DT] AND m.[EventID] = [svlEventLogs].[EventID] "
    "AND m.[EvlID] <= ? AND m.[Reviewed] <> 0)";
const char* const kDeleteBeforeSql =
    "DELETE FROM [svlEventLogs] WHERE [SrvID] = ? AND [EventLog] = ? AND [EvlID] <= ?";
// On SQL Server the rows to be replaced are held from before their marks are carried over to their
// delete, as the consolidation holds what it copies: a mark that another console sets meanwhile
// waits for the end instead of going with its row. Values: the server, the log, the last row id
// before.
const char* const kHoldBeforeSql = "SELECT COUNT(*) FROM [svlEventLogs] WITH (UPDLOCK, HOLDLOCK) "
                                   "WHERE [SrvID] = ? AND [EventLog] = ? AND [EvlID] <= ?";

// The compare and set of a bookmark: SQL Server has no null-safe "IS ?", so the two forms.
QString casSql(const BookmarkValue& expected)
{
    return expected.isNull
               ? QStringLiteral(
                     "UPDATE [svlSrvBooks] SET [LastRecord] = ? WHERE [EvbID] = ? AND [LastRecord] IS NULL")
               : QStringLiteral(
                     "UPDATE [svlSrvBooks] SET [LastRecord] = ? WHERE [EvbID] = ? AND [LastRecord] = ?");
}

bool isSqlite(const QSqlDatabase& db)
{
    return db.driverName() == QLatin1String("QSQLITE");
}

// A busy handler's answer: go on waiting (1) or fail as busy (0).
int waitWhileBusy(const std::function<bool()>& giveUp, int count)
{
    if (giveUp && giveUp())
        return 0;
    if (count * 10 >= kWorkerBusyTimeoutMs) // as long as the workers' connections wait
        return 0;
    sqlite3_sleep(10);
    return 1;
}

// ----- the internal database's writer ------------------------------------------------------------

class SqliteEventStore : public EventStore {
public:
    SqliteEventStore(sqlite3* handle, std::function<bool()> giveUp)
        : m_db(handle), m_giveUp(std::move(giveUp))
    {
        sqlite3_busy_handler(m_db, &SqliteEventStore::busy, this);
    }
    ~SqliteEventStore() override
    {
        for (sqlite3_stmt* s : {m_insert, m_stored, m_set, m_cas, m_read, m_lastRowId, m_carry,
                                m_deleteBefore, m_listed, m_hasRows})
            sqlite3_finalize(s);
        sqlite3_close(m_db);
    }

    NumberColumn numberColumn() const override { return NumberColumn::Wide; }

    StoreResult append(const StoreTarget& t, const std::vector<RetrievedEvent>& rows,
                       const BookmarkValue& expected, const BookmarkValue& bookmark, qint64* added) override
    {
        qint64 count = 0;
        const StoreResult result = inServerTransaction(t.srvId, [&] {
            if (t.evbId > 0) {
                // SQLite's "IS" compares NULL with NULL as equal: one statement serves both forms.
                bindBookmark(m_cas, 1, bookmark);
                sqlite3_bind_int(m_cas, 2, t.evbId);
                bindBookmark(m_cas, 3, expected);
                step(m_cas);
                if (sqlite3_changes(m_db) != 1)
                    return StoreResult::BookmarkMoved;
            }
            Texts texts(t);
            for (const RetrievedEvent& r : rows)
                count += insertNew(t, texts, r);
            return StoreResult::Stored;
        });
        if (added)
            *added = count;
        return result;
    }

    BookmarkValue bookmark(std::int32_t evbId) override
    {
        prepareAll();
        sqlite3_bind_int(m_read, 1, evbId);
        BookmarkValue v;
        const int rc = sqlite3_step(m_read);
        if (rc == SQLITE_ROW) {
            if (sqlite3_column_type(m_read, 0) == SQLITE_NULL)
                v.isNull = true;
            else
                v.value = sqlite3_column_int64(m_read, 0);
        }
        sqlite3_reset(m_read);
        sqlite3_clear_bindings(m_read);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            throw SqlError(QString::fromUtf8(sqlite3_errmsg(m_db)));
        return v;
    }

    StoreResult replace(const StoreTarget& t, const RowSource& source, const BookmarkValue& bookmark) override
    {
        return inServerTransaction(t.srvId, [&] {
            Texts texts(t);
            const qint64 before = stepOne(m_lastRowId);
            RetrievedEvent r;
            while (source(r))
                insert(m_insert, t, texts, r);
            for (const int i : {1, 2, 3, 6})
                sqlite3_bind_int64(m_carry, i, before);
            sqlite3_bind_int(m_carry, 4, t.srvId);
            text(m_carry, 5, texts.log);
            step(m_carry);
            sqlite3_bind_int(m_deleteBefore, 1, t.srvId);
            text(m_deleteBefore, 2, texts.log);
            sqlite3_bind_int64(m_deleteBefore, 3, before);
            step(m_deleteBefore);
            if (t.evbId > 0) {
                bindBookmark(m_set, 1, bookmark);
                sqlite3_bind_int(m_set, 2, t.evbId);
                step(m_set);
            }
            return StoreResult::Stored;
        });
    }

    StoreResult addMissing(const StoreTarget& t, const RowSource& source, MissingAdded* added) override
    {
        MissingAdded result;
        const StoreResult stored = inServerTransaction(t.srvId, [&] {
            Texts texts(t);
            sqlite3_bind_int(m_hasRows, 1, t.listId);
            sqlite3_bind_int(m_hasRows, 2, t.srvId);
            text(m_hasRows, 3, texts.log);
            result.logHadRows = stepOne(m_hasRows) == 1;
            RetrievedEvent r;
            while (source(r))
                result.added += insertNew(t, texts, r);
            return StoreResult::Stored;
        });
        *added = result;
        return stored;
    }

private:
    struct Texts {
        explicit Texts(const StoreTarget& t)
            : log(t.log.toUtf8()), server(t.server.toUtf8()), domain(t.domain.toUtf8())
        {
        }
        QByteArray log, server, domain;
    };

    static int busy(void* self, int count)
    {
        return waitWhileBusy(static_cast<SqliteEventStore*>(self)->m_giveUp, count);
    }

    void prepareAll()
    {
        if (m_insert)
            return;
        prepare(kInsertSql, &m_insert);
        prepare(kStoredSql, &m_stored);
        prepare(kSetBookmarkSql, &m_set);
        prepare("UPDATE [svlSrvBooks] SET [LastRecord] = ? WHERE [EvbID] = ? AND [LastRecord] IS ?", &m_cas);
        prepare("SELECT [LastRecord] FROM [svlSrvBooks] WHERE [EvbID] = ?", &m_read);
        prepare(kLastRowIdSql, &m_lastRowId);
        prepare(kCarryMarksSql, &m_carry);
        prepare(kDeleteBeforeSql, &m_deleteBefore);
        prepare(kServerListedSql, &m_listed);
        prepare(kLogHasRowsSql, &m_hasRows);
    }
    // One write transaction (the file's write lock taken at its start) that writes only while the
    // server is in svlServers (see ServerStillListed): body's result commits when Stored and rolls
    // back otherwise, as an exception does.
    template <class Body>
    StoreResult inServerTransaction(std::int32_t srvId, Body&& body)
    {
        prepareAll();
        exec("BEGIN IMMEDIATE");
        try {
            sqlite3_bind_int(m_listed, 1, srvId);
            const StoreResult result = hasRow(m_listed) ? body() : StoreResult::ServerGone;
            if (result == StoreResult::Stored)
                exec("COMMIT");
            else
                sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            return result;
        } catch (...) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
    // Whether the statement (its values bound) gives a row.
    bool hasRow(sqlite3_stmt* s)
    {
        const int rc = sqlite3_step(s);
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            throw SqlError(QString::fromUtf8(sqlite3_errmsg(m_db)));
        return rc == SQLITE_ROW;
    }
    // The first column of the statement's one row.
    qint64 stepOne(sqlite3_stmt* s)
    {
        const int rc = sqlite3_step(s);
        const qint64 value = rc == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        if (rc != SQLITE_ROW)
            throw SqlError(QString::fromUtf8(sqlite3_errmsg(m_db)));
        return value;
    }
    // Adds the row unless the log holds it; the number of rows added.
    int insertNew(const StoreTarget& t, const Texts& texts, const RetrievedEvent& r)
    {
        sqlite3_bind_int64(m_stored, 1, qint64(r.recordNr));
        sqlite3_bind_int(m_stored, 2, t.srvId);
        text(m_stored, 3, texts.log);
        text(m_stored, 4, r.dt);
        text(m_stored, 5, r.eventId);
        return hasRow(m_stored) ? 0 : insert(m_insert, t, texts, r);
    }
    // Runs the insert of the row; the number of rows added.
    int insert(sqlite3_stmt* s, const StoreTarget& t, const Texts& texts, const RetrievedEvent& r)
    {
        sqlite3_bind_int(s, 1, t.listId);
        sqlite3_bind_int(s, 2, t.srvId);
        text(s, 3, texts.log);
        text(s, 4, r.type);
        text(s, 5, r.dt);
        text(s, 6, r.source);
        text(s, 7, r.category);
        text(s, 8, r.eventId);
        text(s, 9, r.user);
        text(s, 10, r.computer);
        text(s, 11, r.message);
        sqlite3_bind_int64(s, 12, qint64(r.recordNr));
        text(s, 13, texts.server);
        text(s, 14, texts.domain);
        step(s);
        return sqlite3_changes(m_db);
    }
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
    static void bindBookmark(sqlite3_stmt* s, int i, const BookmarkValue& v)
    {
        if (v.isNull)
            sqlite3_bind_null(s, i);
        else
            sqlite3_bind_int64(s, i, v.value);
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
    std::function<bool()> m_giveUp;
    sqlite3_stmt* m_insert = nullptr;
    sqlite3_stmt* m_stored = nullptr;
    sqlite3_stmt* m_set = nullptr;
    sqlite3_stmt* m_cas = nullptr;
    sqlite3_stmt* m_read = nullptr;
    sqlite3_stmt* m_lastRowId = nullptr;
    sqlite3_stmt* m_carry = nullptr;
    sqlite3_stmt* m_deleteBefore = nullptr;
    sqlite3_stmt* m_listed = nullptr;
    sqlite3_stmt* m_hasRows = nullptr;
};

// ----- any engine through Qt -------------------------------------------------------------------

class QtEventStore : public EventStore {
public:
    explicit QtEventStore(QSqlDatabase db)
        : m_db(std::move(db)), m_insert(m_db), m_insertNew(m_db), m_form(NumberColumnOf(m_db))
    {
        m_insert.prepare(QString::fromLatin1(kInsertSql));
        m_insertNew.prepare(QString::fromLatin1(kInsertNewSql));
    }

    NumberColumn numberColumn() const override { return m_form; }

    StoreResult append(const StoreTarget& t, const std::vector<RetrievedEvent>& rows,
                       const BookmarkValue& expected, const BookmarkValue& bookmark, qint64* added) override
    {
        WriteTransaction tx(m_db);
        if (!ServerStillListed(m_db, t.srvId))
            return StoreResult::ServerGone; // the transaction rolls back
        if (t.evbId > 0) {
            QSqlQuery cas(m_db);
            QVariantList values{bookmark.toVariant(), t.evbId};
            if (!expected.isNull)
                values.append(expected.toVariant());
            if (!prepareAndExec(cas, casSql(expected), values))
                throw SqlError(sqlErrorText(cas.lastError()));
            if (cas.numRowsAffected() != 1)
                return StoreResult::BookmarkMoved; // the transaction rolls back
        }
        qint64 count = 0;
        for (const RetrievedEvent& r : rows)
            count += insertNew(t, r);
        tx.commit();
        if (added)
            *added = count;
        return StoreResult::Stored;
    }

    BookmarkValue bookmark(std::int32_t evbId) override
    {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!prepareAndExec(q, QStringLiteral("SELECT [LastRecord] FROM [svlSrvBooks] WHERE [EvbID] = ?"),
                            {evbId}))
            throw SqlError(sqlErrorText(q.lastError()));
        return q.next() ? BookmarkValue::fromVariant(q.value(0)) : BookmarkValue{};
    }

    StoreResult replace(const StoreTarget& t, const RowSource& source, const BookmarkValue& bookmark) override
    {
        WriteTransaction tx(m_db);
        if (!ServerStillListed(m_db, t.srvId))
            return StoreResult::ServerGone;
        QSqlQuery last = selectSql(m_db, QString::fromLatin1(kLastRowIdSql));
        const qint64 before = last.next() ? last.value(0).toLongLong() : 0;
        last.finish();
        RetrievedEvent r;
        while (source(r)) {
            bind(m_insert, t, r);
            if (!m_insert.exec())
                throw SqlError(sqlErrorText(m_insert.lastError()));
        }
        if (!isSqlite(m_db)) {
            QSqlQuery hold = selectSql(m_db, QString::fromLatin1(kHoldBeforeSql), {t.srvId, t.log, before});
            hold.next();
            hold.finish(); // the locks stay to the transaction's end
        }
        execSql(m_db, QString::fromLatin1(kCarryMarksSql), {before, before, before, t.srvId, t.log, before});
        execSql(m_db, QString::fromLatin1(kDeleteBeforeSql), {t.srvId, t.log, before});
        if (t.evbId > 0)
            execSql(m_db, QString::fromLatin1(kSetBookmarkSql), {bookmark.toVariant(), t.evbId});
        tx.commit();
        return StoreResult::Stored;
    }

    StoreResult addMissing(const StoreTarget& t, const RowSource& source, MissingAdded* added) override
    {
        WriteTransaction tx(m_db);
        if (!ServerStillListed(m_db, t.srvId))
            return StoreResult::ServerGone;
        MissingAdded result;
        {
            QSqlQuery q = selectSql(m_db, QString::fromLatin1(kLogHasRowsSql), {t.listId, t.srvId, t.log});
            result.logHadRows = q.next() && q.value(0).toInt() == 1;
        }
        RetrievedEvent r;
        while (source(r))
            result.added += insertNew(t, r);
        tx.commit();
        *added = result;
        return StoreResult::Stored;
    }

private:
    // The row's fourteen values, in the order of the insert's columns.
    void bind(QSqlQuery& q, const StoreTarget& t, const RetrievedEvent& r) const
    {
        const auto s = [](const QByteArray& v) { return QString::fromUtf8(v); };
        const QVariant values[] = {t.listId,      t.srvId,      t.log,
                                   s(r.type),     s(r.dt),      s(r.source),
                                   s(r.category), s(r.eventId), s(r.user),
                                   s(r.computer), s(r.message), RecordNumberValue(r.recordNr, m_form),
                                   t.server,      t.domain};
        for (int i = 0; i < 14; ++i)
            q.bindValue(i, values[i]);
    }
    // Adds the row unless the log holds it; the number of rows added.
    int insertNew(const StoreTarget& t, const RetrievedEvent& r)
    {
        bind(m_insertNew, t, r);
        m_insertNew.bindValue(14, RecordNumberValue(r.recordNr, m_form));
        m_insertNew.bindValue(15, t.srvId);
        m_insertNew.bindValue(16, t.log);
        m_insertNew.bindValue(17, QString::fromUtf8(r.dt));
        m_insertNew.bindValue(18, QString::fromUtf8(r.eventId));
        if (!m_insertNew.exec())
            throw SqlError(sqlErrorText(m_insertNew.lastError()));
        return m_insertNew.numRowsAffected() > 0 ? 1 : 0;
    }

    QSqlDatabase m_db;
    QSqlQuery m_insert;
    QSqlQuery m_insertNew;
    NumberColumn m_form;
};

} // namespace

std::unique_ptr<EventStore> OpenSqliteEventStore(const QString& file, std::function<bool()> giveUp,
                                                 QString* error)
{
    sqlite3* h = nullptr;
    const int rc = sqlite3_open_v2(file.toUtf8().constData(), &h,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        *error = QString::fromUtf8(h ? sqlite3_errmsg(h) : sqlite3_errstr(rc));
        sqlite3_close(h);
        return nullptr;
    }
    sqlite3_exec(h,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-32768; "
                 "PRAGMA wal_autocheckpoint=16384",
                 nullptr, nullptr, nullptr);
    return std::make_unique<SqliteEventStore>(h, std::move(giveUp));
}

std::unique_ptr<EventStore> MakeQtEventStore(const QSqlDatabase& db)
{
    return std::make_unique<QtEventStore>(db);
}

StoppableBusyWait::StoppableBusyWait(const QSqlDatabase& db, std::function<bool()> giveUp)
    : m_giveUp(std::move(giveUp))
{
    if (!isSqlite(db) || !db.isOpen() || !db.driver())
        return;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return;
    m_handle = *static_cast<sqlite3* const*>(handle.constData());
    if (m_handle)
        sqlite3_busy_handler(m_handle, &StoppableBusyWait::busy, this);
}

StoppableBusyWait::~StoppableBusyWait()
{
    if (m_handle)
        sqlite3_busy_timeout(m_handle, kWorkerBusyTimeoutMs);
}

int StoppableBusyWait::busy(void* self, int count)
{
    return waitWhileBusy(static_cast<StoppableBusyWait*>(self)->m_giveUp, count);
}

// ----- the prepare stage's bookkeeping ---------------------------------------------------------

WriteTransaction::WriteTransaction(const QSqlDatabase& db) : m_db(db), m_sqlite(isSqlite(db))
{
    if (m_sqlite)
        execSql(m_db, QStringLiteral("BEGIN IMMEDIATE"));
    else if (!m_db.transaction())
        throw SqlError(sqlErrorText(m_db.lastError()));
    m_open = true;
}

WriteTransaction::~WriteTransaction()
{
    if (!m_open)
        return;
    if (m_sqlite) {
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("ROLLBACK"));
    } else {
        m_db.rollback();
    }
}

void WriteTransaction::commit()
{
    if (m_sqlite)
        execSql(m_db, QStringLiteral("COMMIT"));
    else if (!m_db.commit())
        throw SqlError(sqlErrorText(m_db.lastError()));
    m_open = false;
}

bool ServerStillListed(const QSqlDatabase& db, std::int32_t srvId)
{
    return selectSql(db, QString::fromLatin1(isSqlite(db) ? kServerListedSql : kServerListedLockedSql), {srvId})
        .next();
}

namespace {

QList<Bookmark> readBookmarks(const QSqlDatabase& db, std::int32_t srvId, bool lockRows)
{
    QList<Bookmark> result;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Inside a write transaction on SQL Server the rows (and the gaps between them) stay locked
    // until it ends, so a second retrieval reading them waits.
    const QString hint = lockRows && !isSqlite(db) ? QStringLiteral(" WITH (UPDLOCK, HOLDLOCK)") : QString();
    if (!prepareAndExec(q,
                        QStringLiteral("SELECT [EvbID], [EventLog], [LastRecord] FROM [svlSrvBooks]%1 WHERE "
                                       "[SrvID] = ? ORDER BY [EvbID]")
                            .arg(hint),
                        {srvId}))
        throw SqlError(sqlErrorText(q.lastError()));
    while (q.next())
        result.append({q.value(0).toInt(), q.value(1).toString(), BookmarkValue::fromVariant(q.value(2))});
    return result;
}

QStringList missingLogs(const QList<Bookmark>& books, const QStringList& storedNames)
{
    QStringList missing;
    for (const QString& stored : storedNames) {
        if (!stored.isEmpty() && !FindBookmark(books, stored) &&
            !missing.contains(stored, Qt::CaseInsensitive))
            missing.append(stored);
    }
    return missing;
}

} // namespace

namespace {

// A long name's hashed form: as many of its first characters as leave room for the separator and
// the digits (never cut inside a surrogate pair), the separator, and the first hex digits of a hash
// of its whole name, case-folded.
QString HashedLogName(const QString& name, QCryptographicHash::Algorithm hash, int digits, QChar separator)
{
    return CutToWidth(name, kStoredLogWidth - 1 - digits) + separator +
           QString::fromLatin1(
               QCryptographicHash::hash(name.toCaseFolded().toUtf8(), hash).toHex().left(digits));
}

} // namespace

QString StoredLogName(const QString& logName)
{
    if (logName.size() <= kStoredLogWidth)
        return logName;
    // 128 bits of SHA-256: no two names share it in practice. Eight digits of SHA-1, as earlier
    // versions kept, were shared by pairs of names found within seconds.
    return HashedLogName(logName, QCryptographicHash::Sha256, 32, QLatin1Char('\\'));
}

QStringList EarlierStoredLogNames(const QString& logName)
{
    if (logName.size() <= kStoredLogWidth)
        return {};
    return {HashedLogName(logName, QCryptographicHash::Sha1, 8, QLatin1Char('\\')),
            HashedLogName(logName, QCryptographicHash::Sha1, 8, QLatin1Char('~'))};
}

QList<QStringList> LogsSharingAStoredName(const QStringList& logNames)
{
    QList<QStringList> groups;
    QHash<QString, qsizetype> groupOf; // stored name, case-folded -> its group
    for (const QString& name : logNames) {
        const QString key = StoredLogName(name).toCaseFolded();
        const auto it = groupOf.constFind(key);
        if (it == groupOf.constEnd()) {
            groupOf.insert(key, groups.size());
            groups.append({name});
        } else {
            groups[*it].append(name);
        }
    }
    groups.removeIf([](const QStringList& g) { return g.size() < 2; });
    return groups;
}

QStringList StoredLogNames(const QStringList& logNames)
{
    QSet<QString> sharing;
    for (const QStringList& group : LogsSharingAStoredName(logNames))
        for (const QString& name : group)
            sharing.insert(name);
    QStringList stored;
    stored.reserve(logNames.size());
    for (const QString& name : logNames)
        stored.append(sharing.contains(name) ? QString() : StoredLogName(name));
    return stored;
}

const Bookmark* FindBookmark(const QList<Bookmark>& books, const QString& storedName)
{
    for (const Bookmark& b : books)
        if (b.log.compare(storedName, Qt::CaseInsensitive) == 0)
            return &b;
    return nullptr;
}

namespace {

// The bookmark row, kept under a stored name earlier versions gave the listed log at that place,
// that goes over to the log's own name with the rows under it: the row of the newest earlier form
// that has one, unless a listed log keeps that form as its own name or another listed log had it
// as well. Earlier forms were short enough for two names to share one, and the rows of a shared
// form may be either log's (or both's), so neither takes them. Null when there is none.
const Bookmark* EarlierBookmarkOf(const QList<Bookmark>& books, const QStringList& logNames,
                                  const QStringList& storedNames, qsizetype listedAt)
{
    if (listedAt < 0)
        return nullptr;
    for (const QString& earlier : EarlierStoredLogNames(logNames.at(listedAt))) {
        const Bookmark* before = FindBookmark(books, earlier);
        if (!before || storedNames.contains(earlier, Qt::CaseInsensitive))
            continue;
        const auto sharing = std::count_if(logNames.begin(), logNames.end(), [&](const QString& other) {
            return EarlierStoredLogNames(other).contains(earlier, Qt::CaseInsensitive);
        });
        return sharing == 1 ? before : nullptr;
    }
    return nullptr;
}

} // namespace

std::optional<QList<Bookmark>> AddMissingBookmarks(const QSqlDatabase& db, std::int32_t listId,
                                                   std::int32_t srvId, const QStringList& logNames,
                                                   QStringList* storedNames)
{
    *storedNames = StoredLogNames(logNames);
    QList<Bookmark> books = readBookmarks(db, srvId, false);
    if (missingLogs(books, *storedNames).isEmpty())
        return books;
    WriteTransaction tx(db);
    if (!ServerStillListed(db, srvId))
        return std::nullopt;
    books = readBookmarks(db, srvId, true);
    const QStringList missing = missingLogs(books, *storedNames);
    for (const QString& name : missing) {
        const qsizetype listedAt = storedNames->indexOf(name);
        const Bookmark* before = EarlierBookmarkOf(books, logNames, *storedNames, listedAt);
        if (before) {
            execSql(db,
                    QStringLiteral(
                        "UPDATE [svlSrvBooks] SET [EventLog] = ? WHERE [SrvID] = ? AND [EventLog] = ?"),
                    {name, srvId, before->log});
            execSql(db,
                    QStringLiteral(
                        "UPDATE [svlEventLogs] SET [EventLog] = ? WHERE [SrvID] = ? AND [EventLog] = ?"),
                    {name, srvId, before->log});
            continue;
        }
        execSql(db,
                QStringLiteral(
                    "INSERT INTO [svlSrvBooks] ([LstID], [SrvID], [EventLog], [LastRecord]) VALUES (?, ?, "
                    "?, 0)"),
                {listId, srvId, name});
    }
    if (!missing.isEmpty())
        books = readBookmarks(db, srvId, false);
    tx.commit();
    return books;
}

StoreResult ResetBookmark(const QSqlDatabase& db, std::int32_t srvId, std::int32_t evbId,
                          const BookmarkValue& expected, const std::function<bool()>& stillWanted)
{
    WriteTransaction tx(db);
    // A bookmark row goes with its server, so the update below would change nothing; asked first,
    // the caller learns that the server went rather than that another retrieval has the log.
    if (!ServerStillListed(db, srvId))
        return StoreResult::ServerGone;
    QSqlQuery cas(db);
    QVariantList values{0, evbId};
    if (!expected.isNull)
        values.append(expected.toVariant());
    if (!prepareAndExec(cas, casSql(expected), values))
        throw SqlError(sqlErrorText(cas.lastError()));
    if (cas.numRowsAffected() != 1)
        return StoreResult::BookmarkMoved;
    cas.finish();
    if (stillWanted && !stillWanted())
        return StoreResult::BookmarkMoved;
    tx.commit();
    return StoreResult::Stored;
}

QList<StoredRecord> StoredRecordsOf(const QSqlDatabase& db, std::int32_t srvId, const QString& storedLog,
                                    const QList<quint32>& numbers)
{
    QList<StoredRecord> result;
    if (numbers.isEmpty())
        return result;
    const NumberColumn form = NumberColumnOf(db);
    QVariantList values{srvId, storedLog};
    QStringList marks;
    for (quint32 n : numbers) {
        values.append(RecordNumberValue(n, form));
        marks.append(QStringLiteral("?"));
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // A consolidated row stands for several events and carries the newest time and number of its
    // group: only rows of one event say what a record was.
    if (!prepareAndExec(
            q,
            QStringLiteral("SELECT [RecordNr], [DT], [EventID] FROM [svlEventLogs] WHERE [SrvID] = ? AND "
                           "[EventLog] = ? AND [Occurred] = 1 AND [RecordNr] IN (%1)")
                .arg(marks.join(QStringLiteral(", "))),
            values))
        throw SqlError(sqlErrorText(q.lastError()));
    while (q.next()) {
        // SQL Server hands a datetime column over as a date-time, the internal database as its text.
        const QVariant dt = q.value(1);
        result.append(
            {quint32(q.value(0).toLongLong()),
             dt.typeId() == QMetaType::QDateTime ? DateTimeToIsoText(dt.toDateTime()) : dt.toString(),
             q.value(2).toString()});
    }
    return result;
}

} // namespace svl
