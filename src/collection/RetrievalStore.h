#pragma once
// Where a retrieval writes, on either engine: the events of a job with its log's bookmark in one
// transaction, the bookmark rows of a server, and the look-ups that tell whether a log still holds
// the records stored from it.
//
// A bookmark (svlSrvBooks.LastRecord) is the number of the last record of a log that was read and
// stored; "nothing stored" is 0. Record numbers are 32-bit and run through 0 after 4294967295, so
// record 0 as the last one stored is kept as NULL (databases written before keep 2^32 for it,
// which still reads as record 0). SQL Server's column is a 32-bit signed int: numbers above 2^31
// go in as their two's complement and read back as the same unsigned number.
//
// Every write of a bookmark is a compare and set inside the write transaction: it happens only
// while the row still holds the value the writer read, so two retrievals of one database (two
// processes, or a scheduled run beside the window's) never both store a log's records: the one
// that finds the bookmark moved rolls its transaction back and leaves the records to the other.

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;

namespace svl {

// How an engine keeps record numbers and bookmarks: 64-bit integers (the internal database) or
// 32-bit signed ones (SQL Server).
enum class NumberColumn { Wide, Int32 };
NumberColumn NumberColumnOf(const QSqlDatabase& db);
// A record number as that column takes it.
QVariant RecordNumberValue(quint32 number, NumberColumn form);

// LastRecord as the column holds it.
struct BookmarkValue {
    bool isNull = false;
    qint64 value = 0;
    bool operator==(const BookmarkValue& o) const
    {
        return isNull == o.isNull && (isNull || value == o.value);
    }
    bool operator!=(const BookmarkValue& o) const { return !(*this == o); }
    QVariant toVariant() const;
    static BookmarkValue fromVariant(const QVariant& v);
};
// Nothing stored (0).
BookmarkValue NoBookmark();
// The value that says lastStored was the last record stored.
BookmarkValue BookmarkOf(quint32 lastStored, NumberColumn form);
// What a stored value says: whether a record was stored, and the number of the last one.
struct BookmarkMeaning {
    bool known = false;
    quint32 last = 0;
};
BookmarkMeaning MeaningOf(const BookmarkValue& value);

// One event ready to store; texts in UTF-8, cut to their columns.
struct RetrievedEvent {
    QByteArray type, dt, source, category, eventId, user, computer, message;
    quint32 recordNr = 0;
    // Roughly what the row holds in memory.
    qsizetype bytes() const;
};
// Hands out rows one after the other; false at the end.
using RowSource = std::function<bool(RetrievedEvent& row)>;

// The log a job writes to.
struct StoreTarget {
    std::int32_t listId = 0;
    std::int32_t srvId = 0;
    QString log; // as stored: cut to its column
    QString server;
    QString domain;
    std::int32_t evbId = 0; // the bookmark row
};

// How a write ended. ServerGone: the server is no longer in svlServers (removed, or its list
// cleared, by this or another program), asked inside the write transaction; nothing was written,
// and nothing more can be for it.
enum class StoreResult { Stored, BookmarkMoved, ServerGone };

// What addMissing added.
struct MissingAdded {
    qint64 added = 0;        // rows added
    bool logHadRows = false; // the log held rows before the transaction (of any record)
};

// One job's writes (one events thread at a time: the caller holds DatabaseLock).
//
// A stored row stands for one record of its server's log: the record of that number, written at
// that time, with that event ID (a log cleared and written again holds other records under the
// same numbers).
// Writers that add rows leave out the records a row already stands for, so a record stored by a
// re-read cut short is not stored again by a later retrieval.
//
// Rows belong to their server: every write first asks, inside its transaction, whether the server
// is still in svlServers (ServerStillListed), and writes nothing when it is not (ServerGone), so
// no row outlives its server's removal.
class EventStore {
public:
    virtual ~EventStore() = default;
    // Adds the rows the log does not hold yet and moves the bookmark from expected to bookmark,
    // in one transaction, when the row still holds expected; otherwise nothing is written and
    // BookmarkMoved (or ServerGone) comes back. *added (when given) gets the number of rows
    // added. Throws SqlError; nothing is kept then.
    virtual StoreResult append(const StoreTarget& target, const std::vector<RetrievedEvent>& rows,
                               const BookmarkValue& expected, const BookmarkValue& bookmark,
                               qint64* added = nullptr) = 0;
    // Replaces every stored event of the log with the rows of source and sets the bookmark, in
    // one transaction; the reviewed mark of a replaced row goes over to the new row of its record.
    // Stored or ServerGone (source is not read then). Throws (SqlError, or whatever source
    // throws); nothing is changed then.
    virtual StoreResult replace(const StoreTarget& target, const RowSource& source,
                                const BookmarkValue& bookmark) = 0;
    // Adds the rows of source that the log does not hold yet, in one transaction; nothing is
    // deleted and the bookmark stays. Stored (with *added filled in) or ServerGone. Throws
    // (SqlError, or whatever source throws); nothing is added then.
    virtual StoreResult addMissing(const StoreTarget& target, const RowSource& source,
                                   MissingAdded* added) = 0;
    // The bookmark row's value now (on the store's connection). Throws SqlError.
    virtual BookmarkValue bookmark(std::int32_t evbId) = 0;
    virtual NumberColumn numberColumn() const = 0;
};

// The internal database through SQLite's own interface: one connection that every events thread
// of a run writes through in turn, so its page cache stays warm from one batch to the next.
// giveUp is asked while another process holds the file's write lock: true stops waiting (the
// batch then fails) so that a stopped retrieval is not held up by another program.
std::unique_ptr<EventStore> OpenSqliteEventStore(const QString& file, std::function<bool()> giveUp,
                                                 QString* error);
// Any engine through a Qt connection of the worker's own (SQL Server).
std::unique_ptr<EventStore> MakeQtEventStore(const QSqlDatabase& db);

// ----- the prepare stage's bookkeeping ---------------------------------------------------------

struct Bookmark {
    std::int32_t evbId = 0;
    QString log;
    BookmarkValue value;
};
// The name a log's bookmark and rows are kept under in svlSrvBooks and svlEventLogs (128
// characters). A name that fits is kept as it is. A longer one is kept as its first 95 characters
// (never cut inside a surrogate pair), "\" and 32 hex digits (128 bits) of the SHA-256 of its
// whole name, case-folded: it depends on nothing but the name itself, so logs added to the server,
// removed or listed in another order never move a log's bookmark and rows to another; no two
// names share it in practice unless they are equal without case; and no name that fits is ever
// the same, as a log name (the name of a registry key) never holds "\".
QString StoredLogName(const QString& logName);
// The stored names earlier versions gave a long name, the newest first: its first 119 characters,
// "\" or (before that) "~", and eight hex digits of the SHA-1 of its whole name, case-folded.
// Eight digits are shared by many pairs of names, so one such name may hold the rows of two logs.
// Empty for a name that fits.
QStringList EarlierStoredLogNames(const QString& logName);
// The stored names of a server's logs, one for each name given, in its order. Two names with one
// stored name (compared without case: names equal without case) each get an empty one: nothing
// tells which of them the stored rows belong to, so neither is retrieved while both are listed.
QStringList StoredLogNames(const QStringList& logNames);
// The names given that share one stored name, in groups, each in the order given.
QList<QStringList> LogsSharingAStoredName(const QStringList& logNames);

// Adds a bookmark row of 0 for every log of the server whose stored name (StoredLogNames) has
// none yet (compared without case), in one write transaction that reads the rows again first, so
// that two retrievals never add a log twice; a log StoredLogNames refuses gets none. A log whose
// bookmark row is still under an earlier stored name (EarlierStoredLogNames) gets that row
// renamed, and its event rows with it, unless a listed log is kept under that earlier name or
// another listed log had that earlier name too (its rows may be either's: both get rows of 0 and
// the earlier rows stay as they are).
// Returns the server's rows, and in *storedNames the stored name of each log (empty: refused), in
// the order of logNames; nothing (and no row added) when the server is no longer in svlServers,
// asked in that transaction. Throws SqlError.
std::optional<QList<Bookmark>> AddMissingBookmarks(const QSqlDatabase& db, std::int32_t listId,
                                                   std::int32_t srvId, const QStringList& logNames,
                                                   QStringList* storedNames);
// The first row of that log name (already cut to its column), compared without case; null when none.
const Bookmark* FindBookmark(const QList<Bookmark>& books, const QString& storedName);

// Sets a bookmark back to "nothing stored" when its server is still listed, it still holds
// expected and stillWanted (asked inside the write transaction, may be empty) agrees: Stored.
// Otherwise it is left as it was: ServerGone, or BookmarkMoved (another retrieval has the log).
// Throws SqlError.
StoreResult ResetBookmark(const QSqlDatabase& db, std::int32_t srvId, std::int32_t evbId,
                          const BookmarkValue& expected, const std::function<bool()>& stillWanted = {});

// A stored event's identity as the bookmark check compares it.
struct StoredRecord {
    quint32 number = 0;
    QString dt;
    QString eventId;
};
// The stored rows of the log (each standing for one event) whose record numbers are among numbers.
QList<StoredRecord> StoredRecordsOf(const QSqlDatabase& db, std::int32_t srvId, const QString& storedLog,
                                    const QList<quint32>& numbers);

// While it lives, a statement on an internal-database connection that finds the file locked by
// another writer (another process) waits for it as long as the connection's busy timeout would,
// but gives up as soon as giveUp says so (the statement then fails as busy): a worker that holds
// DatabaseLock while it waits lets it go promptly when the retrieval is stopped. It has no effect
// on other engines. Made after the connection is opened, and gone before it is closed.
class StoppableBusyWait {
public:
    StoppableBusyWait(const QSqlDatabase& db, std::function<bool()> giveUp);
    ~StoppableBusyWait(); // the plain busy timeout again
    StoppableBusyWait(const StoppableBusyWait&) = delete;
    StoppableBusyWait& operator=(const StoppableBusyWait&) = delete;

private:
    static int busy(void* self, int count);
    sqlite3* m_handle = nullptr;
    std::function<bool()> m_giveUp;
};

// A write transaction on a Qt connection: on the internal database it takes the file's write lock
// at its start (BEGIN IMMEDIATE), so a read inside it sees what the write will change.
class WriteTransaction {
public:
    explicit WriteTransaction(const QSqlDatabase& db);
    ~WriteTransaction(); // rolls back unless committed
    void commit();

private:
    QSqlDatabase m_db;
    bool m_sqlite = false;
    bool m_open = false;
};

// Whether the server is still in svlServers, asked inside a write transaction before rows that
// belong to it are written. On the internal database the transaction holds the file's write lock,
// so the server cannot go before it ends; on SQL Server the server's row stays locked (UPDLOCK,
// HOLDLOCK) to its end, so a removal waits for the rows and takes them with it. Throws SqlError.
bool ServerStillListed(const QSqlDatabase& db, std::int32_t srvId);

} // namespace svl
