#include "EventRows.h"

#include "DBConnection.h"
#include "DBSchema.h"
#include "SqlCondition.h"
#include "SqlScript.h"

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
        size_t i = s.hash & mask;
        while (m_slots[i].id)
            i = (i + 1) & mask;
        m_slots[i] = s;
    }
}

quint32 TextPool::intern(const char* utf8, qsizetype size)
{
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
        if (m_slots[i].hash != hash)
            continue;
        const QByteArray& t = m_texts[m_slots[i].id];
        if (t.size() == size && std::memcmp(t.constData(), utf8, size_t(size)) == 0)
            return m_last = m_slots[i].id;
    }
    const quint32 id = quint32(m_texts.size());
    m_texts.emplace_back(utf8, size);
    m_slots[i] = {hash, id};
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

// ----- times -------------------------------------------------------------------------------------

static bool digits(const char* p, int n, int* value)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        v = v * 10 + (p[i] - '0');
    }
    *value = v;
    return true;
}

bool WallSecsFromText(const char* p, qsizetype size, qint64* secs)
{
    // yyyy-MM-ddTHH:mm:ss, also without seconds or with a date alone.
    int y, mo, d, h = 0, mi = 0, s = 0;
    if (size < 10 || !digits(p, 4, &y) || p[4] != '-' || !digits(p + 5, 2, &mo) || p[7] != '-' ||
        !digits(p + 8, 2, &d))
        return false;
    if (size >= 16) {
        if ((p[10] != 'T' && p[10] != ' ') || !digits(p + 11, 2, &h) || p[13] != ':' || !digits(p + 14, 2, &mi))
            return false;
        if (size >= 19 && (p[16] != ':' || !digits(p + 17, 2, &s)))
            return false;
    }
    const QDate date(y, mo, d);
    if (!date.isValid() || h > 23 || mi > 59 || s > 59)
        return false;
    *secs = (date.toJulianDay() - 2440588) * 86400 + h * 3600 + mi * 60 + s;
    return true;
}

qint64 WallSecs(const QDateTime& t)
{
    const QTime time = t.time();
    return (t.date().toJulianDay() - 2440588) * 86400 + time.hour() * 3600 + time.minute() * 60 + time.second();
}

QDateTime WallSecsToDateTime(qint64 secs)
{
    qint64 days = secs / 86400;
    qint64 rest = secs % 86400;
    if (rest < 0)
        rest += 86400, --days;
    return QDateTime(QDate::fromJulianDay(days + 2440588), QTime(0, 0).addSecs(int(rest)));
}

// ----- reading -----------------------------------------------------------------------------------

namespace {

// Column positions of the two shapes.
struct Columns {
    int message, server, domain, recordNr, occurred, reviewed, reviewDetail;
};
Columns columnsOf(bool hasMessage)
{
    if (hasMessage)
        return {7, 8, 9, 10, 11, 12, 13};
    return {-1, 7, 8, 9, 10, 11, 12};
}

constexpr int kTextCols[7] = {TxtType, -1, TxtSource, TxtCategory, TxtEventID, TxtUser, TxtComputer};

// After row n: every 16384 rows, false when the read is cancelled, else the progress is told.
bool keepReading(qint64 n, const std::atomic_bool* cancel, const std::function<void(qint64)>& progress)
{
    if ((n & 0x3FFF) != 0)
        return true;
    if (cancel && cancel->load(std::memory_order_relaxed))
        return false;
    if (progress)
        progress(n);
    return true;
}

bool bindSqlite(sqlite3_stmt* stmt, const QVariantList& values, QString* error)
{
    int i = 1;
    for (const QVariant& v : values) {
        int rc;
        if (v.isNull()) {
            rc = sqlite3_bind_null(stmt, i);
        } else {
            switch (v.typeId()) {
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Bool:
                rc = sqlite3_bind_int64(stmt, i, v.toLongLong());
                break;
            case QMetaType::Double:
                rc = sqlite3_bind_double(stmt, i, v.toDouble());
                break;
            default: {
                const QByteArray utf8 = v.toString().toUtf8();
                rc = sqlite3_bind_text(stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            }
            }
        }
        if (rc != SQLITE_OK) {
            *error = QString::fromUtf8(sqlite3_errstr(rc));
            return false;
        }
        ++i;
    }
    return true;
}

qint64 sqliteDt(sqlite3_stmt* stmt, int col)
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
    qint64 secs = 0;
    if (p && WallSecsFromText(p, sqlite3_column_bytes(stmt, col), &secs))
        return secs;
    return 0;
}

bool readSqlite(const QString& file, const EventQuery& query, EventRowSet& out, const std::atomic_bool* cancel,
                const std::function<void(qint64)>& progress, QString* error)
{
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        *error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 30000);
    sqlite3_stmt* stmt = nullptr;
    const QByteArray sql = query.sql.toUtf8();
    rc = sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr);
    bool ok = rc == SQLITE_OK && bindSqlite(stmt, query.values, error);
    if (rc != SQLITE_OK)
        *error = QString::fromUtf8(sqlite3_errmsg(db));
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
    sqlite3_finalize(stmt);
    sqlite3_close(db);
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
    QSqlQuery q(conn.database());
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
        row.reviewed = q.value(c.reviewed).toLongLong() != 0 || q.value(c.reviewed).toBool() ? 1 : 0;
        row.text[TxtReviewDetail] = out.pools[TxtReviewDetail].intern(q.value(c.reviewDetail).toString());
        out.rows.push_back(row);
        if (!keepReading(++n, cancel, progress))
            break;
    }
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
    if (!error)
        error = &dummy;
    if (query.expectedRows > 0)
        out.rows.reserve(size_t(query.expectedRows) + out.rows.size());
    if (protocol == QLatin1String(kProtocolSQLite))
        return readSqlite(databaseString, query, out, cancel, progress, error);
    return readQt(protocol, databaseString, query, out, cancel, progress, error);
}

} // namespace svl
