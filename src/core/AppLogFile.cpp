/*
 * Keeps the application log in a binary file that several processes share, and merges their
 * entries when one of them saves. Entries are written as nested chunks of type, size and body;
 * reading walks the chunks with a bounds-checked reader and stops at the first fault. A save
 * locks, reads the file again, uses AppLogFileSeen to find what others added, then merges,
 * renumbers, trims and writes. The seen record must match this process's last read or write, or
 * its own entries would be taken for another's and doubled.
 */
#include "AppLogFile.h"

#include "Ansi.h"
#include "AppContext.h"
#include "AppLogStore.h"
#include "WholeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>

namespace svl {

namespace {

// Twelve bytes in the file. Unit 3, at byte offset 6, is the version, which the reader tests apart
// from the fixed units so that it can name an unsupported one.
const char16_t kSignature[6] = {0x2045, u'V', u'T', 0x0002, u' ', 0x2046};

enum ChunkType : std::int32_t { ChunkFrame = 1, ChunkRowData = 2, ChunkCaption = 3, ChunkEntry = 4 };

void putI32(QByteArray& out, std::int32_t v)
{
    char b[4];
    qToLittleEndian<std::int32_t>(v, b);
    out.append(b, 4);
}
void putU32(QByteArray& out, std::uint32_t v)
{
    char b[4];
    qToLittleEndian<std::uint32_t>(v, b);
    out.append(b, 4);
}
void putU16(QByteArray& out, std::uint16_t v)
{
    char b[2];
    qToLittleEndian<std::uint16_t>(v, b);
    out.append(b, 2);
}
// The size counts the body alone, so a 17-byte body takes 25 bytes with its type and size. It must
// be known before the body is written, so nested chunks are built from the inside out in arrays of
// their own.
void putChunk(QByteArray& out, std::int32_t type, const QByteArray& body)
{
    putI32(out, type);
    putI32(out, static_cast<std::int32_t>(body.size()));
    out.append(body);
}

// A bounds-checked little-endian reader over one span of the file.
class Reader {
public:
    // The reader borrows the bytes: the buffer must outlive it and the pointers that bytes() hands
    // out.
    Reader(const char* data, qsizetype size) : m_data(data), m_size(size) {}
    qsizetype left() const { return m_size - m_pos; }
    qsizetype pos() const { return m_pos; }
    // With too few bytes left, neither the position nor *v changes. Callers can therefore chain
    // reads with || and stop at the first that fails.
    bool i32(std::int32_t* v)
    {
        if (left() < 4) return false;
        *v = qFromLittleEndian<std::int32_t>(m_data + m_pos);
        m_pos += 4;
        return true;
    }
    bool u32(std::uint32_t* v)
    {
        if (left() < 4) return false;
        *v = qFromLittleEndian<std::uint32_t>(m_data + m_pos);
        m_pos += 4;
        return true;
    }
    bool f64(double* v)
    {
        if (left() < 8) return false;
        // The byte order is settled on an integer; copying its bits then gives the double exactly,
        // without a numeric conversion.
        const quint64 bits = qFromLittleEndian<quint64>(m_data + m_pos);
        std::memcpy(v, &bits, 8);
        m_pos += 8;
        return true;
    }
    // Comparing n with what is left, rather than adding it to the position, cannot overflow
    // however large a size the file claims. Zero succeeds, even at the end.
    bool bytes(qsizetype n, const char** p)
    {
        if (n < 0 || left() < n) return false;
        *p = m_data + m_pos;
        m_pos += n;
        return true;
    }
    // The length counts bytes. If it is negative or too large, *s stays as it was, though the four
    // length bytes are already consumed.
    bool text(QString* s)
    {
        std::int32_t len = 0;
        const char* p = nullptr;
        if (!i32(&len) || len < 0 || !bytes(len, &p)) return false;
        *s = fromAnsi(p, len);
        return true;
    }

private:
    const char* m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
};

bool readEntryBody(const char* data, qsizetype size, TAppEventRec* e)
{
    Reader r(data, size);
    const char* level = nullptr;
    // On a false return *e may be partly filled, so the caller must not use it.
    if (!r.i32(&e->Id) || !r.bytes(4, &level) || !r.f64(&e->Time))
        return false;
    e->Level = static_cast<std::uint8_t>(level[0]);
    return r.text(&e->Category) && r.text(&e->Message);
}

} // namespace

QByteArray serializeAppLog(const QVector<TAppEventRec>& entries)
{
    QByteArray out;
    for (char16_t u : kSignature)
        putU16(out, u);
    putU32(out, static_cast<std::uint32_t>(entries.size()));
    for (const TAppEventRec& e : entries) {
        QByteArray row;
        // These seventeen bytes are the same for each entry, and reading steps over them by the
        // chunk's size.
        putU32(row, 0);       // child rows
        putU32(row, 19);      // row height
        putU16(row, 0x0081);  // initialised | visible
        row.append(char(50)); // alignment
        row.append(char(0));  // check state
        row.append(char(0));  // check type
        putU32(row, 0);       // reserved

        QByteArray entry;
        putI32(entry, e.Id);
        char timeBytes[8];
        quint64 bits;
        std::memcpy(&bits, &e.Time, 8);
        qToLittleEndian<quint64>(bits, timeBytes);
        entry.append(static_cast<char>(e.Level));
        // The level and these three bytes fill four, so the full time that follows starts at
        // offset 8 of the body. Reading ignores the three.
        entry.append(timeBytes, 3);
        entry.append(timeBytes, 8);
        // The texts are encoded before their lengths are put, since the lengths count ANSI bytes
        // and not characters.
        const QByteArray cat = toAnsi(e.Category);
        const QByteArray msg = toAnsi(e.Message);
        putI32(entry, static_cast<std::int32_t>(cat.size()));
        entry.append(cat);
        putI32(entry, static_cast<std::int32_t>(msg.size()));
        entry.append(msg);

        QByteArray frame;
        putChunk(frame, ChunkRowData, row);
        putChunk(frame, ChunkEntry, entry);
        const QString caption = AppLogLevelName(e.Level);
        // A level without a name gets no caption chunk. Reading loses nothing by that, as it takes
        // the level from the entry chunk.
        if (!caption.isEmpty()) {
            QByteArray cap;
            for (QChar c : caption)
                putU16(cap, c.unicode());
            putChunk(frame, ChunkCaption, cap);
        }
        // For an error with category "Net" and message "ok" the row chunk takes 25 bytes, the
        // entry chunk 8 + 29 and the caption 8 + 10, so the frame's size field says 80 and the
        // whole frame takes 88.
        putChunk(out, ChunkFrame, frame);
    }
    return out;
}

bool deserializeAppLog(const QByteArray& data, QVector<TAppEventRec>* entries, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    entries->clear();
    // This covers the whole signature, so the checks below can read its units directly.
    if (data.size() < 12)
        return fail(QStringLiteral("The file is too short to be an application log."));
    const char* p = data.constData();
    for (int i : {0, 1, 2, 5})
        if (qFromLittleEndian<quint16>(p + 2 * i) != kSignature[i])
            return fail(QStringLiteral("The file has no application log signature."));
    const quint16 version = qFromLittleEndian<quint16>(p + 6);
    if (version != 2)
        return fail(QStringLiteral("The application log format version %1 is not supported.").arg(version));

    Reader r(p + 12, data.size() - 12);
    std::uint32_t count = 0;
    if (!r.u32(&count))
        return fail(QStringLiteral("The application log has no entry count."));
    // The count is only an upper limit: a count of 5 followed by three whole frames gives three
    // entries and no error. Bytes after the last counted frame are not looked at.
    for (std::uint32_t n = 0; n < count && r.left() > 0; ++n) {
        std::int32_t type = 0, size = 0;
        const char* body = nullptr;
        if (!r.i32(&type) || type != ChunkFrame)
            return fail(QStringLiteral("Entry %1 of the application log does not begin with a frame.").arg(n + 1));
        if (!r.i32(&size) || !r.bytes(size, &body))
            return fail(QStringLiteral("Entry %1 of the application log runs past the end of the file.").arg(n + 1));
        // A reader over this frame alone keeps a wrong inner size from running into the next
        // entry.
        Reader frame(body, size);
        TAppEventRec e;
        bool haveEntry = false;
        while (frame.left() > 0) {
            std::int32_t ct = 0, cs = 0;
            const char* cb = nullptr;
            if (!frame.i32(&ct) || !frame.i32(&cs) || !frame.bytes(cs, &cb))
                return fail(QStringLiteral("Entry %1 of the application log runs past its frame.").arg(n + 1));
            // Other chunk types need no branch, because bytes() has already moved past them. If a
            // frame held two entry chunks, the later would win.
            if (ct == ChunkEntry) {
                if (!readEntryBody(cb, cs, &e))
                    return fail(QStringLiteral("Entry %1 of the application log is damaged.").arg(n + 1));
                haveEntry = true;
            }
        }
        // A frame without an entry chunk is not a fault; it just adds nothing.
        if (haveEntry)
            entries->append(e);
    }
    return true;
}

namespace {

enum class ReadResult { Read, NotOpened, Damaged };

// Keeps "could not be opened" apart from "opened but unusable", because a save puts only the
// second kind of file aside.
ReadResult readAppLog(const QString& fileName, QVector<TAppEventRec>* entries, QString* error)
{
    entries->clear();
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return ReadResult::NotOpened;
    }
    // An application log holds a few thousand entries; anything far larger is not one of ours.
    constexpr qint64 kMaxSize = 256ll * 1024 * 1024;
    // Tested before readAll, so that an oversized file is never loaded into memory.
    if (f.size() > kMaxSize) {
        if (error)
            *error = QStringLiteral("The application log file is too large.");
        return ReadResult::Damaged;
    }
    return deserializeAppLog(f.readAll(), entries, error) ? ReadResult::Read : ReadResult::Damaged;
}

// What the file keeps of an entry besides its Id: the level, the time's bits and the ANSI texts.
QByteArray seenKey(const TAppEventRec& e)
{
    // ANSI texts are compared because an entry read back has lost whatever toAnsi could not
    // express; the original text would then not match. The length before the category marks where
    // it ends: "ab" with "c" gives "2:abc", "a" with "bc" gives "1:abc".
    QByteArray key;
    key.append(static_cast<char>(e.Level));
    key.append(reinterpret_cast<const char*>(&e.Time), sizeof e.Time);
    const QByteArray cat = toAnsi(e.Category);
    key.append(QByteArray::number(cat.size())).append(':').append(cat);
    key.append(toAnsi(e.Message));
    return key;
}

} // namespace

bool readAppLogFile(const QString& fileName, QVector<TAppEventRec>* entries, QString* error)
{
    return readAppLog(fileName, entries, error) == ReadResult::Read;
}

void AppLogFileSeen::set(const QVector<TAppEventRec>& entries)
{
    m_counts.clear();
    for (const TAppEventRec& e : entries)
        ++m_counts[seenKey(e)];
}

// Each match is used up. If two equal entries were recorded and the file now holds three, the
// third call returns false and that one counts as new.
bool AppLogFileSeen::take(const TAppEventRec& e)
{
    const auto it = m_counts.find(seenKey(e));
    if (it == m_counts.end() || it.value() <= 0)
        return false;
    --it.value();
    return true;
}

bool saveAppLogFileMerged(const QString& fileName, const QVector<TAppEventRec>& own, AppLogFileSeen* seen,
                          int keep,
                          const std::function<QVector<TAppEventRec>(QVector<TAppEventRec>)>& displayOrder,
                          QVector<TAppEventRec>* written, QString* error, QString* note)
{
    // Every process of the folder saves under this lock, so none writes over what another
    // appended between its read and its write. A save takes milliseconds; a lock left by a process
    // that died is taken over, and one held far longer than any save is not waited for forever:
    // the save then fails, and the file keeps what the other process wrote.
    const QString lockName = fileName + QStringLiteral(".lock");
    constexpr int kLockWaitMs = 15000;
    // Held until the function returns, so it covers the read, the merge and the write.
    QLockFile lock(lockName);
    lock.setStaleLockTime(30000);
    if (!lock.tryLock(kLockWaitMs)) {
        if (error)
            *error = lock.error() == QLockFile::LockFailedError
                         ? QStringLiteral("Another process held \"%1\" for more than %2 seconds; the file was left "
                                          "as it is, so nothing that process wrote is lost.")
                               .arg(lockName)
                               .arg(kLockWaitMs / 1000)
                         : QStringLiteral("The lock file \"%1\" could not be made; the file was left as it is.")
                               .arg(lockName);
        return false;
    }

    QVector<TAppEventRec> onDisk;
    QString readError;
    // A file that could not be opened, as before the first save, leaves onDisk empty and the save
    // goes on with `own`. A damaged one still lends the entries read before its fault.
    if (readAppLog(fileName, &onDisk, &readError) == ReadResult::Damaged) {
        const QString aside = keepDamagedAppLogAside(fileName, ctx().now());
        if (note)
            *note = readError + ' ' + aside;
    }

    // take() uses up counts, so the file's entries and `own` are each checked against a separate
    // copy. *seen itself changes only after a successful write. An entry that is known but gone
    // from `own` is not carried over, so what this process removed stays removed.
    AppLogFileSeen known = *seen;
    QVector<TAppEventRec> foreign;
    for (const TAppEventRec& e : onDisk)
        if (!known.take(e))
            foreign.append(e);

    const auto byId = [](const TAppEventRec& a, const TAppEventRec& b) { return a.Id < b.Id; };
    QVector<TAppEventRec> mine = own;
    std::stable_sort(mine.begin(), mine.end(), byId);
    AppLogFileSeen ownKnown = *seen;
    QVector<TAppEventRec> merged;
    QVector<TAppEventRec> fresh;
    for (const TAppEventRec& e : mine) {
        if (ownKnown.take(e))
            merged.append(e);
        else
            fresh.append(e);
    }
    // Each process's new entries keep their own order (by Id); the two runs are merged by time.
    std::stable_sort(foreign.begin(), foreign.end(), byId);
    qsizetype f = 0;
    // With own times 10 and 30 and foreign times 20 and 30 the result is 10, 20, own 30, foreign
    // 30: at equal times the own entry goes first.
    for (const TAppEventRec& e : fresh) {
        while (f < foreign.size() && foreign[f].Time < e.Time)
            merged.append(foreign[f++]);
        merged.append(e);
    }
    while (f < foreign.size())
        merged.append(foreign[f++]);

    // Unique and rising in this order: an Id moves up only where it would repeat or fall; past the
    // largest 32-bit value the entries are numbered 1..n in their order.
    for (qsizetype i = 1; i < merged.size(); ++i) {
        // Ids 4, 7, 6, 9 become 4, 7, 8, 9. Each is compared with its predecessor's corrected Id,
        // so a shift carries on only as far as it must.
        if (merged[i].Id > merged[i - 1].Id)
            continue;
        if (merged[i - 1].Id == std::numeric_limits<std::int32_t>::max()) {
            for (qsizetype j = 0; j < merged.size(); ++j)
                merged[j].Id = static_cast<std::int32_t>(j + 1);
            break;
        }
        merged[i].Id = merged[i - 1].Id + 1;
    }
    // The list rises by Id here, so cutting at the front drops the smallest: 12 entries with a
    // keep of 10 lose the first two. A negative keep sets no limit. This must precede
    // displayOrder, which may rearrange them.
    if (keep >= 0 && merged.size() > keep)
        merged.remove(0, merged.size() - keep);

    QVector<TAppEventRec> out = displayOrder ? displayOrder(merged) : merged;
    if (!writeAppLogFile(fileName, out, error))
        return false;
    // Must come before the move below, which gives the list away.
    seen->set(out);
    if (written)
        *written = std::move(out);
    return true;
}

bool writeAppLogFile(const QString& fileName, const QVector<TAppEventRec>& entries, QString* error)
{
    return platform::WriteWholeFile(fileName, serializeAppLog(entries),
                                    QFileDevice::ReadOwner | QFileDevice::WriteOwner, error);
}

QString keepDamagedAppLogAside(const QString& fileName, const QDateTime& now)
{
    // Never over an earlier copy: each damaged file is kept.
    const QString base = fileName + QStringLiteral(".damaged-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = base;
    // exists() follows links, so a link to a missing target would look like a free name; isSymLink
    // catches it. The first clash gives "-2".
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = base + QStringLiteral("-%1").arg(n);
    QFile damaged(fileName);
    if (damaged.rename(aside))
        return QStringLiteral("The damaged file was kept as \"%1\".").arg(aside);
    return QStringLiteral("The damaged file could not be kept aside (%1); it will be replaced when the "
                          "program ends.")
        .arg(damaged.errorString());
}

} // namespace svl
