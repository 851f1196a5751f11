#pragma once
// The classic event-log API (OpenEventLog, GetNumberOfEventLogRecords, GetOldestEventLogRecord,
// ReadEventLog, ClearEventLog, NotifyChangeEventLog, CloseEventLog), with handles, record numbers
// and error codes as Windows gives them.
//
// Records come out in the EVENTLOGRECORD layout. The 8-bit strings in it (source, computer,
// insertion strings) are UTF-8.

#include "Credentials.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace svl::platform {

using EventLogHandle = quint64; // 0 is no handle

enum : quint32 {
    EVENTLOG_SEQUENTIAL_READ_FLAG = 0x0001,
    EVENTLOG_SEEK_READ_FLAG = 0x0002,
    EVENTLOG_FORWARDS_READ_FLAG = 0x0004,
    EVENTLOG_BACKWARDS_READ_FLAG = 0x0008,
};

// Event types.
enum : quint16 {
    EVENTLOG_SUCCESS_TYPE = 0x0000,
    EVENTLOG_ERROR_TYPE = 0x0001,
    EVENTLOG_WARNING_TYPE = 0x0002,
    EVENTLOG_INFORMATION_TYPE = 0x0004,
    EVENTLOG_AUDIT_SUCCESS_TYPE = 0x0008,
    EVENTLOG_AUDIT_FAILURE_TYPE = 0x0010,
    EVENTLOG_CRITICAL_TYPE = 0x0020,
};

// The fixed part of a record (56 bytes), followed by SourceName\0, Computername\0, the user SID,
// the insertion strings (each NUL-terminated), the data, padding to 4 bytes and the Length again.
struct EventLogRecordHeader {
    quint32 Length;
    quint32 Reserved; // 0x654c664c, "LfLe"
    quint32 RecordNumber;
    quint32 TimeGenerated; // seconds since 1970-01-01 UTC
    quint32 TimeWritten;
    quint32 EventID;
    quint16 EventType;
    quint16 NumStrings;
    quint16 EventCategory;
    quint16 ReservedFlags;
    quint32 ClosingRecordNumber;
    quint32 StringOffset;
    quint32 UserSidLength;
    quint32 UserSidOffset;
    quint32 DataLength;
    quint32 DataOffset;
};
static_assert(sizeof(EventLogRecordHeader) == 56);
constexpr quint32 kEventLogSignature = 0x654c664c;

// One record in plain values: what a simulated log holds, and what decodeEventLogRecord gives back.
struct EventLogRecordData {
    quint32 recordNumber = 0;
    quint32 timeGenerated = 0;
    quint32 timeWritten = 0;
    quint32 eventId = 0; // all 32 bits, severity/customer/facility bits included
    quint16 eventType = EVENTLOG_INFORMATION_TYPE;
    quint16 category = 0;
    QString source;
    QString computer;
    QString userSid; // text form "S-1-5-18"; empty for none
    QStringList strings;
    QByteArray data;
};

// Packs a record into the EVENTLOGRECORD layout (appends to out; returns the bytes added).
quint32 encodeEventLogRecord(const EventLogRecordData& rec, QByteArray& out);
// Reads one record of a buffer; nullopt when the bytes do not hold a whole, well-formed record.
std::optional<EventLogRecordData> decodeEventLogRecord(const char* data, quint32 size);
// Binary SID <-> "S-1-..." text. An invalid text gives an empty array.
QByteArray sidFromString(const QString& sid);
QString sidToString(const QByteArray& sid);

// A manual-reset event, the object that NotifyChangeEventLog signals.
class ChangeEvent {
public:
    void set();
    void reset();
    // true when signalled within timeoutMs.
    bool wait(int timeoutMs);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_signalled = false;
};

class EventLogService {
public:
    virtual ~EventLogService() = default;
    // OpenEventLog. server: empty or the local computer's name for the local computer. Without
    // credentials the account of an existing IPC$ connection to the server is used, else the
    // current user. 0 on failure, with lastError(): 1722 unknown/offline host, 5 access denied,
    // 1326 logon failure, 2 no such log.
    virtual EventLogHandle open(const QString& server, const QString& logName,
                                const Credentials* credentials = nullptr) = 0;
    virtual bool close(EventLogHandle handle) = 0;
    virtual bool numberOfRecords(EventLogHandle handle, quint32& count) = 0;
    virtual bool oldestRecord(EventLogHandle handle, quint32& recordNumber) = 0;
    // ReadEventLog. Fills as many whole records as fit. Errors: 122 buffer too small for the
    // first record (minBytesNeeded tells its size), 38 no further record in that direction or a
    // seek past the newest, 87 a seek below the oldest or bad flags, 1503 the log was cleared
    // since the handle was opened, 6 bad handle, or an injected error (e.g. 1722 host went away).
    virtual bool read(EventLogHandle handle, quint32 flags, quint32 recordNumber, void* buffer,
                      quint32 bufferSize, quint32& bytesRead, quint32& minBytesNeeded) = 0;
    // ClearEventLog, with an optional backup file (a Windows path of the log's computer, or a
    // local absolute path); fails with 183 when the backup file exists, 5 without the right.
    virtual bool clear(EventLogHandle handle, const QString& backupFileName) = 0;
    // NotifyChangeEventLog: the event is set whenever records are written to the log.
    virtual bool notifyChange(EventLogHandle handle, std::shared_ptr<ChangeEvent> event) = 0;
};

} // namespace svl::platform
