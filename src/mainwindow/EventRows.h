#pragma once
// Compact rows of the event list. A million events must fit in memory and load quickly, so a row
// holds numbers only: the time as wall-clock seconds, the counters, and for each text the index
// of that text in a per-column pool where every distinct text is kept once, as UTF-8. A QString
// is built only when a cell is shown.
//
// The reader fills a row set from the events query on a thread of its own: on the internal
// database it reads through SQLite's own interface (no QVariant per cell), on SQL Server through
// a Qt connection of its own.

#include "WallClock.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace svl {

// Every distinct text of one column once; id 0 is the empty text (and NULL).
class TextPool {
public:
    TextPool();
    quint32 intern(const char* utf8, qsizetype size);
    quint32 intern(const QString& text);
    const QByteArray& utf8(quint32 id) const { return m_texts[id]; }
    QString text(quint32 id) const { return id ? QString::fromUtf8(m_texts[id]) : QString(); }
    quint32 size() const { return quint32(m_texts.size()); }
    // Bytes held by the texts and the index.
    qint64 memoryBytes() const;

private:
    void grow();

    std::vector<QByteArray> m_texts;
    // Open addressing: the text's hash and id side by side, so a probe touches one slot and the
    // text itself only when the hashes agree.
    struct Slot {
        size_t hash = 0;
        quint32 id = 0; // 0: free
    };
    std::vector<Slot> m_slots;
    quint32 m_last = 0;
};

// The text columns of a row, in the order of the pools.
enum EventText : int {
    TxtType = 0,
    TxtSource,
    TxtCategory,
    TxtEventID,
    TxtUser,
    TxtComputer,
    TxtMessage,
    TxtServer,
    TxtDomain,
    TxtReviewDetail,
    TxtCount
};

struct EventRow {
    qint64 dt = 0;                 // wall-clock seconds since 1970-01-01T00:00:00 (WallSecs)
    std::uint32_t recordNr = 0;
    std::int32_t occurred = 0;
    std::array<quint32, TxtCount> text{};
    std::uint8_t reviewed = 0;
};

struct EventRowSet {
    // The newest event ([EvlID]) the load could see; -1 when unknown.
    qint64 newestEventId = -1;
    std::vector<EventRow> rows;
    std::array<TextPool, TxtCount> pools;
    QString text(const EventRow& row, EventText column) const { return pools[column].text(row.text[column]); }
    qint64 memoryBytes() const;
};


// One statement with its bound values, and whether its column 7 is [Message].
struct EventQuery {
    QString sql;
    QVariantList values;
    bool hasMessage = true;
    // The rows expected (the book's count), so the row storage grows once; 0 when unknown.
    qint64 expectedRows = 0;
};

// Runs the events query on a connection of its own and appends the rows. progress(rows) is
// called now and then; a set cancel flag stops the read (the result then counts for nothing).
// False with *error (the database's text) when the query fails; the rows read so far stay.
bool ReadEventRows(const QString& protocol, const QString& databaseString, const EventQuery& query,
                   EventRowSet& out, const std::atomic_bool* cancel,
                   const std::function<void(qint64)>& progress, QString* error);

} // namespace svl
