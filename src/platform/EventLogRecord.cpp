/*
 * Converts event-log records between plain values and their packed byte layout, and SIDs between
 * text and binary. Encoding reserves the header, appends the variable parts while noting their
 * offsets, and fills the header in last; decoding checks the signature, length and offsets before
 * it reads those parts. Both use the SID functions for the user field. ChangeEvent stands apart: a
 * flag under a mutex that stays set until reset() and releases all waiting threads.
 */
#include "EventLogApi.h"

#include <QStringDecoder>
#include <QStringList>
#include <chrono>
#include <cstring>

namespace svl::platform {

// "S-1-5-18" splits into four parts, so there is one sub-authority and the result is 12 bytes: 01
// 01, 00 00 00 00 00 05, 12 00 00 00.
QByteArray sidFromString(const QString& sid)
{
    // S-R-I-S1-S2-...: revision, 48-bit authority, up to 15 sub-authorities (little endian).
    const QStringList parts = sid.trimmed().split(QLatin1Char('-'));
    // Three parts are the minimum: "S-1-5" is accepted and gives 8 bytes with no sub-authority.
    if (parts.size() < 3 || parts[0].compare(QLatin1String("S"), Qt::CaseInsensitive) != 0)
        return {};
    bool ok = false;
    const uint revision = parts[1].toUInt(&ok);
    if (!ok || revision > 255)
        return {};
    const quint64 authority = parts[2].toULongLong(&ok);
    if (!ok || authority > 0xFFFFFFFFFFFFull)
        return {};
    const int subCount = int(parts.size()) - 3;
    if (subCount > 15)
        return {};
    QByteArray out;
    out.append(char(revision));
    out.append(char(subCount));
    // The authority is stored high byte first, unlike the sub-authorities after it, which go low
    // byte first.
    for (int i = 5; i >= 0; --i)
        out.append(char((authority >> (8 * i)) & 0xFF));
    for (int i = 0; i < subCount; ++i) {
        const quint64 v = parts[3 + i].toULongLong(&ok);
        if (!ok || v > 0xFFFFFFFFull)
            return {};
        for (int b = 0; b < 4; ++b)
            out.append(char((v >> (8 * b)) & 0xFF));
    }
    return out;
}

QString sidToString(const QByteArray& sid)
{
    if (sid.size() < 8)
        return {};
    const auto* p = reinterpret_cast<const uchar*>(sid.constData());
    const int subCount = p[1];
    // The size must match the count byte exactly; a short array or one with trailing bytes gives
    // an empty text.
    if (sid.size() != 8 + 4 * subCount)
        return {};
    quint64 authority = 0;
    for (int i = 0; i < 6; ++i)
        authority = (authority << 8) | p[2 + i];
    QString text = QStringLiteral("S-%1-%2").arg(p[0]).arg(authority);
    for (int i = 0; i < subCount; ++i) {
        const uchar* s = p + 8 + 4 * i;
        const quint32 v =
            quint32(s[0]) | (quint32(s[1]) << 8) | (quint32(s[2]) << 16) | (quint32(s[3]) << 24);
        text += QStringLiteral("-%1").arg(v);
    }
    return text;
}

// Offsets and padding are counted from start, not from the beginning of out, so records can be
// appended one after another. Source "App", computer "PC", SID "S-1-5-18", one string "ok" and no
// data: 56 + 7 pads to 64 (SID), strings at 76, data at 79, padded to 80, Length 84.
quint32 encodeEventLogRecord(const EventLogRecordData& rec, QByteArray& out)
{
    const qsizetype start = out.size();
    out.resize(start + qsizetype(sizeof(EventLogRecordHeader)));
    const QByteArray source = rec.source.toUtf8();
    const QByteArray computer = rec.computer.toUtf8();
    out.append(source).append('\0').append(computer).append('\0');
    while ((out.size() - start) % 4)
        out.append('\0');
    // An invalid SID text gives an empty array and is stored like no SID at all: length 0 with an
    // offset that still lies inside the record.
    const QByteArray sid = rec.userSid.isEmpty() ? QByteArray() : sidFromString(rec.userSid);
    const quint32 sidOffset = quint32(out.size() - start);
    out.append(sid);
    const quint32 stringOffset = quint32(out.size() - start);
    for (const QString& s : rec.strings)
        out.append(s.toUtf8()).append('\0');
    const quint32 dataOffset = quint32(out.size() - start);
    out.append(rec.data);
    while ((out.size() - start) % 4)
        out.append('\0');
    // The 4 added bytes are the closing copy of the length itself.
    const quint32 length = quint32(out.size() - start) + 4;
    out.append(reinterpret_cast<const char*>(&length), 4);

    EventLogRecordHeader h{};
    h.Length = length;
    h.Reserved = kEventLogSignature;
    h.RecordNumber = rec.recordNumber;
    h.TimeGenerated = rec.timeGenerated;
    h.TimeWritten = rec.timeWritten;
    h.EventID = rec.eventId;
    h.EventType = rec.eventType;
    h.NumStrings = quint16(rec.strings.size());
    h.EventCategory = rec.category;
    h.ClosingRecordNumber = 0;
    h.StringOffset = stringOffset;
    h.UserSidLength = quint32(sid.size());
    h.UserSidOffset = sidOffset;
    h.DataLength = quint32(rec.data.size());
    h.DataOffset = dataOffset;
    // The address is taken only now because each append may have moved the buffer.
    std::memcpy(out.data() + start, &h, sizeof h);
    return length;
}

// Bytes after the record's own Length are ignored, so the buffer may hold more than one record. A
// SID of the wrong size does not reject the record; it only leaves userSid empty.
std::optional<EventLogRecordData> decodeEventLogRecord(const char* data, quint32 size)
{
    if (!data || size < sizeof(EventLogRecordHeader) + 4)
        return std::nullopt;
    EventLogRecordHeader h;
    // Copied out because data need not be aligned for the header type.
    std::memcpy(&h, data, sizeof h);
    if (h.Reserved != kEventLogSignature || h.Length > size || h.Length < sizeof h + 4)
        return std::nullopt;
    // Subtracting after the first test avoids a 32-bit wrap: with Length 84, offset 80 and length
    // 0xFFFFFFFF the sum would be 79 and pass, while 84 - 80 = 4 rejects it.
    auto inside = [&](quint32 off, quint32 len) { return off <= h.Length && len <= h.Length - off; };
    if (!inside(h.UserSidOffset, h.UserSidLength) || !inside(h.DataOffset, h.DataLength) ||
        !inside(h.StringOffset, 0))
        return std::nullopt;
    EventLogRecordData r;
    r.recordNumber = h.RecordNumber;
    r.timeGenerated = h.TimeGenerated;
    r.timeWritten = h.TimeWritten;
    r.eventId = h.EventID;
    r.eventType = h.EventType;
    r.category = h.EventCategory;
    // Stops before the closing length, so its zero bytes cannot serve as a string's terminator.
    const char* end = data + h.Length - 4;
    const char* p = data + sizeof h;
    // Reads up to the next NUL and moves the shared p past it, so successive calls walk through
    // adjacent strings.
    auto nextString = [&](QString& s) {
        const char* z = static_cast<const char*>(std::memchr(p, 0, size_t(end - p)));
        if (!z)
            return false;
        // Not QString::fromUtf8: it drops a U+FEFF at the start, which is a character of the
        // record here (a source, computer or insertion string may begin with one).
        QStringDecoder utf8(QStringDecoder::Utf8,
                            QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
        s = utf8(QByteArrayView(p, z - p));
        p = z + 1;
        return true;
    };
    if (!nextString(r.source) || !nextString(r.computer))
        return std::nullopt;
    if (h.UserSidLength)
        r.userSid = sidToString(QByteArray(data + h.UserSidOffset, int(h.UserSidLength)));
    p = data + h.StringOffset;
    for (int i = 0; i < h.NumStrings; ++i) {
        QString s;
        // StringOffset may be as large as Length, which puts p beyond end; testing p first keeps
        // the length given to memchr from going negative.
        if (p >= end || !nextString(s))
            return std::nullopt;
        r.strings.append(s);
    }
    r.data = QByteArray(data + h.DataOffset, int(h.DataLength));
    return r;
}

// The flag changes under the mutex, so a waiter cannot miss it between testing the flag and going
// to sleep.
void ChangeEvent::set()
{
    {
        std::lock_guard lock(m_mutex);
        m_signalled = true;
    }
    m_cv.notify_all();
}

void ChangeEvent::reset()
{
    std::lock_guard lock(m_mutex);
    m_signalled = false;
}

// Returns at once when the flag is already set, and leaves it set. The predicate also covers
// wake-ups without a signal.
bool ChangeEvent::wait(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_signalled; });
}

} // namespace svl::platform
