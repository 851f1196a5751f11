/*
 * Reads the event list's query into compact rows whose texts are ids into one TextPool per text
 * column, so a repeated text is stored once. ReadEventRows() picks the reader by protocol:
 * readSqlite() steps the SQLite library directly, readQt() goes through Qt's SQL classes. Both
 * note the highest event ID before reading the rows, append to the set they are given and ask
 * keepReading() after each row. A cancelled read still returns true with the rows read so far, so
 * the caller has to look at its own flag.
 */
#include "EventRows.h"

#include "DBConnection.h"
#include "DBSchema.h"
#include "SqlCondition.h"
#include "SqlScript.h"
#include "SqliteReader.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>

#include <sqlite3.h>

#include <QHashFunctions>

#include <cstring>

namespace svl {

TextPool::TextPool()
{
    // Id 0 is the empty text. It never gets a slot, so a slot whose id is 0 is free. The number of
    // slots must stay a power of two, because hash & mask replaces the division.
    m_texts.emplace_back();
    m_slots.resize(64);
}

void TextPool::grow()
{
    std::vector<Slot> old(m_slots.size() * 2);
    old.swap(m_slots);
    const size_t mask = m_slots.size() - 1;
    for (const Slot& s : old) {
        if (!s.id)
            continue;
        // The stored hash is enough to place an entry again; the texts are all different, so only
        // a free slot is sought and nothing is compared.
        size_t i = s.hash & mask;
        while (m_slots[i].id)
            i = (i + 1) & mask;
        m_slots[i] = s;
    }
}

quint32 TextPool::intern(const char* utf8, qsizetype size)
{
    // This also catches a null pointer passed with size 0, which is how the readers hand over a
    // NULL column.
    if (size <= 0)
        return 0;
    // Neighbouring rows often repeat a text (a category, a domain): no hashing then.
    const QByteArray& last = m_texts[m_last];
    if (last.size() == size && std::memcmp(last.constData(), utf8, size_t(size)) == 0)
        return m_last;
    const size_t hash = qHashBits(utf8, size_t(size));
    const size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    for (; m_slots[i].id; i = (i + 1) & mask) {
        // The full hash is compared first, so the bytes are looked at only when a match is likely.
        // The bytes still decide, as two texts can share a hash.
        if (m_slots[i].hash != hash)
            continue;
        const QByteArray& t = m_texts[m_slots[i].id];
        if (t.size() == size && std::memcmp(t.constData(), utf8, size_t(size)) == 0)
            return m_last = m_slots[i].id;
    }
    const quint32 id = quint32(m_texts.size());
    m_texts.emplace_back(utf8, size);
    m_slots[i] = {hash, id};
    // The table is kept at most about half full, so the probe above finds a free slot and ends.
    // With 64 slots, the 32nd text besides the empty one makes 33 * 2 = 66 and doubles the table
    // to 128.
    if (m_texts.size() * 2 > m_slots.size())
        grow();
    return m_last = id;
}

quint32 TextPool::intern(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return intern(utf8.constData(), utf8.size());
}

qint64 TextPool::memoryBytes() const
{
    qint64 bytes = qint64(m_texts.capacity()) * qint64(sizeof(QByteArray));
    for (const QByteArray& t : m_texts)
        bytes += t.isEmpty() ? 0 : t.capacity() + 1 + 16; // text, terminator, shared header
    bytes += qint64(m_slots.capacity()) * qint64(sizeof(Slot));
    return bytes;
}

qint64 EventRowSet::memoryBytes() const
{
    qint64 bytes = qint64(rows.capacity()) * qint64(sizeof(EventRow));
    for (const TextPool& p : pools)
        bytes += p.memoryBytes();
    return bytes;
}

// ----- reading -----------------------------------------------------------------------------------

namespace {

// Column positions of the two shapes.
struct Columns {
    int message, server, domain, recordNr, occurred, reviewed, reviewDetail;
};
// Without the message column the later columns move one place to the left, so the server is at 7
// instead of 8. The -1 tells the readers to skip the message, which leaves that text id as
// EventRow sets it.
Columns columnsOf(bool hasMessage)
{
    if (hasMessage)
        return {7, 8, 9, 10, 11, 12, 13};
    return {-1, 7, 8, 9, 10, 11, 12};
}

// The text kind of each of the first seven columns, the same in both shapes. Column 1 is the date,
// which the readers handle apart, hence the -1.
constexpr int kTextCols[7] = {TxtType, -1, TxtSource, TxtCategory, TxtEventID, TxtUser, TxtComputer};

// After row n: every 16384 rows, false when the read is cancelled, else the progress is told.
bool keepReading(qint64 n, const std::atomic_bool* cancel, const std::function<void(qint64)>& progress)
{
    if ((n & 0x3FFF) != 0)
        return true;
    // Relaxed order is enough, as the flag only asks for a stop and no other data is read on the
    // strength of it.
    if (cancel && cancel->load(std::memory_order_relaxed))
        return false;
    if (progress)
        progress(n);
    return true;
}

qint64 sqliteDt(sqlite3_stmt* stmt, int col)
{
    // The text is fetched before its length, since sqlite3_column_bytes() then gives the size of
    // that UTF-8 form. NULL or a text that is no date gives 0.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
    qint64 secs = 0;
    if (p && WallSecsFromText(p, sqlite3_column_bytes(stmt, col), &secs))
        return secs;
    return 0;
}

bool readSqlite(const QString& file, const EventQuery& query, EventRowSet& out, const std::atomic_bool* cancel,
                const std::function<void(qint64)>& progress, QString* error)
{
    SqliteReadConnection conn;
    if (!conn.open(file, error))
        return false;
    sqlite3* db = conn.handle();
    // One snapshot for the newest event and the rows: a mark of the list's rows never reaches an
    // event stored after them.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    if (sqlite3_stmt* newest = conn.prepare(QStringLiteral("SELECT MAX([EvlID]) FROM [svlEventLogs]"), {}, nullptr)) {
        // MAX over an empty table still returns one row, holding NULL, which becomes 0. A failure
        // here does not stop the load.
        if (sqlite3_step(newest) == SQLITE_ROW)
            out.newestEventId = sqlite3_column_type(newest, 0) == SQLITE_NULL ? 0 : sqlite3_column_int64(newest, 0);
        sqlite3_finalize(newest);
    }
    sqlite3_stmt* stmt = conn.prepare(query.sql, query.values, error);
    bool ok = stmt != nullptr;
    int rc = SQLITE_OK;
    const Columns c = columnsOf(query.hasMessage);
    qint64 n = 0;
    while (ok) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            *error = QString::fromUtf8(sqlite3_errmsg(db));
            ok = false;
            break;
        }
        EventRow row;
        for (int col = 0; col < 7; ++col) {
            if (kTextCols[col] < 0)
                continue;
            // The pointer is good only until the next step or conversion of this column; intern()
            // copies the bytes of a new text before that.
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
            row.text[kTextCols[col]] = out.pools[kTextCols[col]].intern(p, p ? sqlite3_column_bytes(stmt, col) : 0);
        }
        row.dt = sqliteDt(stmt, 1);
        auto textAt = [&](int col, EventText t) {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
            row.text[t] = out.pools[t].intern(p, p ? sqlite3_column_bytes(stmt, col) : 0);
        };
        if (c.message >= 0)
            textAt(c.message, TxtMessage);
        textAt(c.server, TxtServer);
        textAt(c.domain, TxtDomain);
        row.recordNr = quint32(sqlite3_column_int64(stmt, c.recordNr)); // unsigned 32-bit, stored as it is
        row.occurred = sqlite3_column_int(stmt, c.occurred);
        row.reviewed = sqlite3_column_int64(stmt, c.reviewed) != 0 ? 1 : 0;
        textAt(c.reviewDetail, TxtReviewDetail);
        out.rows.push_back(row);
        if (!keepReading(++n, cancel, progress))
            break;
    }
    // The statement is finalized before the COMMIT, so no read is still open when the transaction
    // ends. Both also run after an error or a cancelled read.
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return ok;
}

bool readQt(const QString& protocol, const QString& databaseString, const EventQuery& query, EventRowSet& out,
            const std::atomic_bool* cancel, const std::function<void(qint64)>& progress, QString* error)
{
    WorkerConnection conn(protocol, databaseString);
    if (!conn.isOpen()) {
        *error = conn.errorText();
        return false;
    }
    {
        // Taken before the rows: an event stored meanwhile may show, but is never marked.
        QSqlQuery newest(conn.database());
        // The enclosing block destroys this query before the next one runs on the same connection,
        // as some drivers allow only one open result at a time.
        if (newest.exec(QStringLiteral("SELECT MAX([EvlID]) FROM [svlEventLogs]")) && newest.next())
            out.newestEventId = newest.value(0).isNull() ? 0 : newest.value(0).toLongLong();
    }
    QSqlQuery q(conn.database());
    // This has to be set before the query is executed. It spares Qt from keeping rows already
    // passed, which matters for a very long list.
    q.setForwardOnly(true);
    if (!prepareAndExec(q, query.sql, query.values)) {
        *error = q.lastError().text();
        return false;
    }
    const Columns c = columnsOf(query.hasMessage);
    qint64 n = 0;
    while (q.next()) {
        EventRow row;
        for (int col = 0; col < 7; ++col)
            if (kTextCols[col] >= 0)
                row.text[kTextCols[col]] = out.pools[kTextCols[col]].intern(q.value(col).toString());
        const QVariant dt = q.value(1);
        // Depending on the driver and the column type, the date arrives as a date-time value or as
        // text.
        if (dt.typeId() == QMetaType::QDateTime) {
            row.dt = WallSecs(dt.toDateTime());
        } else {
            const QByteArray t = dt.toString().toUtf8();
            WallSecsFromText(t.constData(), t.size(), &row.dt);
        }
        if (c.message >= 0)
            row.text[TxtMessage] = out.pools[TxtMessage].intern(q.value(c.message).toString());
        row.text[TxtServer] = out.pools[TxtServer].intern(q.value(c.server).toString());
        row.text[TxtDomain] = out.pools[TxtDomain].intern(q.value(c.domain).toString());
        row.recordNr = RecordNumberFromStored(q.value(c.recordNr));
        row.occurred = q.value(c.occurred).toInt();
        // Both readings are needed: the text "true" is 0 as a number but true as a bool.
        row.reviewed = q.value(c.reviewed).toLongLong() != 0 || q.value(c.reviewed).toBool() ? 1 : 0;
        row.text[TxtReviewDetail] = out.pools[TxtReviewDetail].intern(q.value(c.reviewDetail).toString());
        out.rows.push_back(row);
        if (!keepReading(++n, cancel, progress))
            break;
    }
    // next() returns false both at the end of the rows and when a fetch fails; only the error
    // tells them apart.
    if (q.lastError().isValid()) {
        *error = q.lastError().text();
        return false;
    }
    return true;
}

} // namespace

bool ReadEventRows(const QString& protocol, const QString& databaseString, const EventQuery& query, EventRowSet& out,
                   const std::atomic_bool* cancel, const std::function<void(qint64)>& progress, QString* error)
{
    QString dummy;
    // The readers write to *error without a check, so a caller that passes null gets a local
    // string in its place.
    if (!error)
        error = &dummy;
    // Room is made once for the expected rows on top of those already in the set, which saves
    // moving them as the vector grows. The number is only a hint, and more rows may follow.
    if (query.expectedRows > 0)
        out.rows.reserve(size_t(query.expectedRows) + out.rows.size());
    if (protocol == QLatin1String(kProtocolSQLite))
        return readSqlite(databaseString, query, out, cancel, progress, error);
    return readQt(protocol, databaseString, query, out, cancel, progress, error);
}

} // namespace svl
