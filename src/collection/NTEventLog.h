#pragma once
// Reader of one event log of one computer through the classic event-log interface. A reader and
// its current record belong to the thread that created them.
//
// Records are read by their record number: a caller that names the numbers it wants cannot be
// shifted onto other records when the log wraps or is overwritten between two reads. A read that
// fails leaves no record current (the accessors then give empty values) and its error code can be
// read with LastReadError().
//
// A call to the log fills a read-ahead buffer with as many records as fit (ReadAheadBytes), and
// the reads that follow are served from it, each only for its own number and only while the log
// still holds that number, so that a remote computer's latency is paid once per buffer. A failure of
// the log is then met at the next call to it, when the buffer runs out.

#include "EventLogApi.h"
#include "Platform.h"
#include "MessageFileCache.h"
#include "NewEventLogApi.h"
#include "RemoteRegistry.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace svl {

enum TEventReadMode { rmForward, rmBackward };

class TNTEventLog;

// Binds the newer event-log API for the whole program; false when the system lacks it.
bool LoadWevtApi();
// Whether LoadWevtApi found the API.
bool WevtApiLoaded();

// The stored name of an event type: 0 and 4 "Information", 1 "Error", 2 "Warning",
// 8 "Success Audit", 16 "Failure Audit", 32 "Critical", otherwise "Unknown " and the number.
QString EventTypeName(std::uint16_t eventType);
// Seconds since 1970-01-01 UTC as a local date-time.
QDateTime EventTimeToLocal(std::uint32_t secondsSince1970);

// The record just read by a reader.
class TNTEventLogRecord {
public:
    explicit TNTEventLogRecord(TNTEventLog* owner) : m_owner(owner) {}

    bool IsEmpty() const { return !m_rec.has_value(); }
    std::uint32_t RecordNumber() const { return m_rec ? m_rec->recordNumber : 0; }
    std::uint32_t EventId() const { return m_rec ? m_rec->eventId : 0; }
    std::uint16_t EventType() const { return m_rec ? m_rec->eventType : 0; }
    std::uint16_t EventCategory() const { return m_rec ? m_rec->category : 0; }
    QString EventTypeName() const;
    QString SourceName() const { return m_rec ? m_rec->source : QString(); }
    QString ComputerName() const { return m_rec ? m_rec->computer : QString(); }
    int StringCount() const { return m_rec ? int(m_rec->strings.size()) : 0; }
    QString InsertionString(int index) const;
    QStringList InsertionStrings() const { return m_rec ? m_rec->strings : QStringList(); }
    // The record's security identifier in text form ("S-1-5-18"); empty when it has none.
    QString UserSid() const { return m_rec ? m_rec->userSid : QString(); }
    // The account name (without its domain) of the record's identifier, "N/A" when there is
    // none or it does not resolve on the local computer.
    QString AccountName() const;
    // Time written, local time; invalid for an empty record.
    QDateTime TimeWritten() const;
    // "None" for category 0, else the category file's text, else "(n)". Uses the category file
    // found by the last Description() call, so call Description() first.
    QString CategoryText();
    // The message text; never empty for a record.
    QString Description();
    // The text of the newer event-log API; empty when the reader does not use it or it fails.
    QString NewApiDescription();

    // The raw record in the classic layout; empty when there is no record.
    const QByteArray& Buffer() const { return m_buffer; }

private:
    friend class TNTEventLog;
    void clear();
    bool setBuffer(QByteArray buffer);
    bool TryMessageFile(const QString& path, QString& text);

    TNTEventLog* m_owner;
    QByteArray m_buffer;
    std::optional<platform::EventLogRecordData> m_rec;
    QString m_paramFile;
    QString m_categoryFile;
};

class TNTEventLog : public QObject {
public:
    explicit TNTEventLog(QObject* owner = nullptr);
    ~TNTEventLog() override;

    // The platform services the reader calls: the program's unless a worker hands in the
    // snapshot it was given (before Open()).
    void SetServices(const platform::Services& services) { m_services = services; }
    const platform::Services& Services() const;

    QString Server() const { return m_server; }
    void SetServer(const QString& value);
    QString Source() const { return m_source; }
    void SetSource(const QString& value);
    TEventReadMode ReadMode() const { return m_readMode; }
    void SetReadMode(TEventReadMode value);
    QString Log() const { return m_log; }
    void SetLog(const QString& value);
    bool UseNewEventLogAPI = false;
    bool Active() const { return m_handle != 0; }
    void SetActive(bool value);
    // Called on the main thread when the open log changes.
    std::function<void(TNTEventLog*)> OnChange;

    // Account (may carry a "DOMAIN\" prefix), domain and password for the newer API's remote
    // session and for copying remote message files.
    QString UserName;
    QString Domain;
    QString Password;

    void Open();
    void Close();
    // Number of records of the open log; 0 while inactive.
    std::uint32_t RecordCount();
    // Number of the oldest record of the open log; 0 while inactive or on failure.
    std::uint32_t OldestRecordNumber();
    // The same, telling a failed call from an empty log: false when the log could not be asked
    // (platform::lastError() holds the reason, as the call left it).
    bool GetRecordCount(std::uint32_t* count);
    bool GetOldestRecordNumber(std::uint32_t* oldest);
    // Reads the newest record in backward mode, the oldest in forward mode.
    bool First();
    // Reads the record at position n counted from the oldest one (asked anew for every read).
    bool ReadRecord(qint64 position);
    bool ReadRecordAt(qint64 position) { return ReadRecord(position); }
    // Reads the record of that number. False (and no record current) when it fails. Records
    // come from the read-ahead buffer while it holds the number asked for; otherwise one call
    // fills the buffer from that number on, in the read direction.
    bool ReadRecordNumber(std::uint32_t recordNumber);
    // Reads the record after the current one in the read direction (the next older one in
    // backward mode); the first read is First(). False at the end of the log.
    bool ReadNext();

    // Read-ahead: each call to the log fills a buffer of this many bytes with as many whole
    // records as fit (a record larger than the buffer is read alone), so that a computer's
    // latency is paid per buffer, not per record. 0 reads one record per call with an exactly
    // sized buffer (a size probe, then the read). Default 64 KiB. Changing it drops the buffer.
    static constexpr std::uint32_t DefaultReadAheadBytes = 64 * 1024;
    std::uint32_t ReadAheadBytes() const { return m_readAheadBytes; }
    void SetReadAheadBytes(std::uint32_t bytes);
    // Forgets the records read ahead, so that the next read asks the log again.
    void DropReadAhead();
    // Records still held in the read-ahead buffer after the current one.
    int BufferedRecords() const;
    // Calls made to the log's read function since the reader was created, and records handed
    // out by the reads (for figures: records per call).
    std::uint64_t ReadCalls() const { return m_readCalls; }
    std::uint64_t RecordsRead() const { return m_recordsRead; }
    // Whether a record served from an earlier call's read-ahead is first checked against the log
    // (two calls to it per record, its oldest number and its count), so that a record overwritten
    // or cleared since is not handed out. A reader that only collects records turns it off: a
    // record read ahead was the log's own when the call returned, and keeping it loses nothing,
    // while the checks would cost two round trips to a remote computer per record. Default on.
    void SetCheckReadAhead(bool check) { m_checkReadAhead = check; }
    bool CheckReadAhead() const { return m_checkReadAhead; }

    // Change notification: the watcher thread runs only while a handler is set and the reader is
    // active. Setting a handler on an active reader starts it; an empty one stops it. Assigning
    // OnChange directly works too when it is done before Open().
    void SetOnChange(std::function<void(TNTEventLog*)> handler);
    bool WatchingChanges() const { return m_watcher != nullptr; }
    // The system error code of the last read (0 after a successful one).
    std::uint32_t LastReadError() const { return m_lastReadError; }
    bool Eof();
    // Clears the open log, with a backup file when the name is not empty.
    bool ClearLog(const QString& backupFileName = QString());

    TNTEventLogRecord& Record() { return m_record; }

    // The registries of the local computer and of the server (nullptr when not connected).
    platform::RegistryHive* LocalRegistry() const { return m_localRegistry.get(); }
    platform::RegistryHive* ServerRegistry() const { return m_serverRegistry.get(); }
    platform::EvtSessionHandle NewApiSession() const { return m_session; }

    // Where the message files of one source (as written by one computer) are, kept for the
    // reader's life (one job), so the registries are asked once per source and not per record.
    struct SourceFiles {
        QString msgFile; // ";" list, in the form it is loaded
        QString paramFile;
        QString categoryFile;
        QString secondMsgFile; // the server's "EventMessageFile" in share form (the second try)
        bool secondLooked = false;
    };
    SourceFiles* FindSourceFiles(const QString& source, const QString& computer);
    SourceFiles& AddSourceFiles(const QString& source, const QString& computer);
    // The message files that would not load for this reader's account, kept for its life only.
    MessageModuleFailures MessageFailures;

private:
    class Watcher;
    void reopenWith(const std::function<void()>& change);
    bool readExact(std::uint32_t recordNumber, quint32 flags);
    bool askLog(std::uint32_t* value, bool (platform::EventLogService::*call)(platform::EventLogHandle, quint32&));
    bool fillReadAhead(std::uint32_t recordNumber, quint32 flags);
    bool serveBuffered(std::uint32_t recordNumber, quint32 flags, bool checkLog);
    quint32 readFlags() const;

    std::optional<platform::Services> m_services;
    QString m_server;
    QString m_source;
    QString m_log;
    TEventReadMode m_readMode = rmBackward;
    platform::EventLogHandle m_handle = 0;
    platform::EvtSessionHandle m_session = 0;
    bool m_sessionOpen = false;
    std::uint32_t m_lastReadError = 0;
    TNTEventLogRecord m_record;
    std::unique_ptr<Watcher> m_watcher;
    std::shared_ptr<platform::RegistryHive> m_localRegistry;
    std::shared_ptr<platform::RegistryHive> m_serverRegistry;
    QHash<QString, SourceFiles> m_sourceFiles;
    // The records of the last buffered read, in the order read, and where the next one starts.
    QByteArray m_readAhead;
    qsizetype m_readAheadPos = 0;
    quint32 m_readAheadFlags = 0;
    std::uint32_t m_readAheadBytes = DefaultReadAheadBytes;
    std::uint64_t m_readCalls = 0;
    std::uint64_t m_recordsRead = 0;
    bool m_checkReadAhead = true;
};

} // namespace svl
