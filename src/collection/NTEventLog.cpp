#include "NTEventLog.h"

#include "OleDate.h"
#include "Platform.h"
#include "svlHostHelpers.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimeZone>
#include <cstring>
#include <mutex>

namespace svl {

namespace pf = svl::platform;

namespace {
std::atomic<bool> g_wevtApiLoaded{false};
} // namespace

bool LoadWevtApi()
{
    const bool ok = pf::newEventLog().available();
    g_wevtApiLoaded.store(ok);
    return ok;
}

bool WevtApiLoaded()
{
    return g_wevtApiLoaded.load();
}

QString EventTypeName(std::uint16_t eventType)
{
    switch (eventType) {
    case 0:
    case 4:
        return QStringLiteral("Information");
    case 1:
        return QStringLiteral("Error");
    case 2:
        return QStringLiteral("Warning");
    case 8:
        return QStringLiteral("Success Audit");
    case 16:
        return QStringLiteral("Failure Audit");
    case 32:
        return QStringLiteral("Critical");
    default:
        return QStringLiteral("Unknown ") + QString::number(eventType);
    }
}

QDateTime EventTimeToLocal(std::uint32_t secondsSince1970)
{
    return QDateTime::fromSecsSinceEpoch(qint64(secondsSince1970), QTimeZone::utc()).toLocalTime();
}

// --- Record ---------------------------------------------------------------------------------

void TNTEventLogRecord::clear()
{
    m_buffer.clear();
    m_rec.reset();
    m_paramFile.clear();
    m_categoryFile.clear();
}

bool TNTEventLogRecord::setBuffer(QByteArray buffer)
{
    clear();
    auto decoded = pf::decodeEventLogRecord(buffer.constData(), quint32(buffer.size()));
    if (!decoded)
        return false;
    m_buffer = std::move(buffer);
    m_rec = std::move(decoded);
    return true;
}

QString TNTEventLogRecord::EventTypeName() const
{
    return svl::EventTypeName(EventType());
}

QString TNTEventLogRecord::InsertionString(int index) const
{
    if (!m_rec || index < 0 || index >= m_rec->strings.size())
        return {};
    return m_rec->strings.at(index);
}

QString TNTEventLogRecord::AccountName() const
{
    if (!m_rec || m_rec->userSid.isEmpty())
        return QStringLiteral("N/A");
    const auto account = m_owner->Services().local->lookupAccountSid(m_rec->userSid);
    if (!account || account->name.isEmpty())
        return QStringLiteral("N/A");
    return account->name;
}

QDateTime TNTEventLogRecord::TimeWritten() const
{
    return m_rec ? EventTimeToLocal(m_rec->timeWritten) : QDateTime();
}

// --- Change watcher -------------------------------------------------------------------------

// Waits on the log's change event in steps of 100 ms and hands each change to the main thread.
// The reader is reached only through the shared link, which Close() cuts before it lets the
// thread go, so a change already queued to the main thread finds no reader once it is closed.
// The handler runs with the link held: a reader closed or freed on its own thread meanwhile
// waits until the handler is done with it. The lock is recursive, so a handler may itself close
// the reader.
class TNTEventLog::Watcher {
public:
    struct Link {
        std::recursive_mutex mutex;
        TNTEventLog* reader = nullptr;
    };

    Watcher(TNTEventLog* reader, pf::EventLogHandle handle) : m_link(std::make_shared<Link>())
    {
        m_link->reader = reader;
        m_event = std::make_shared<pf::ChangeEvent>();
        if (!reader->Services().eventLog->notifyChange(handle, m_event))
            return;
        m_thread = std::thread([this] { run(); });
    }

    ~Watcher()
    {
        {
            std::lock_guard lock(m_link->mutex);
            m_link->reader = nullptr;
        }
        m_stop.store(true);
        m_event->set(); // wakes the wait at once instead of letting it run out its 100 ms
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void run()
    {
        bool timedOut = true;
        while (!m_stop.load()) {
            if (!timedOut)
                m_event->reset();
            timedOut = !m_event->wait(100);
            if (timedOut || m_stop.load())
                continue;
            QCoreApplication* app = QCoreApplication::instance();
            if (!app)
                continue;
            QMetaObject::invokeMethod(
                app,
                [link = m_link] {
                    std::lock_guard lock(link->mutex);
                    TNTEventLog* reader = link->reader;
                    if (!reader)
                        return;
                    // A copy: the handler may replace OnChange or close the reader.
                    const std::function<void(TNTEventLog*)> handler = reader->OnChange;
                    if (handler)
                        handler(reader);
                },
                Qt::QueuedConnection);
        }
    }

    std::shared_ptr<Link> m_link;
    std::shared_ptr<pf::ChangeEvent> m_event;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// --- Reader ---------------------------------------------------------------------------------

TNTEventLog::TNTEventLog(QObject* owner) : QObject(owner), m_record(this) {}

TNTEventLog::~TNTEventLog()
{
    Close();
}

void TNTEventLog::reopenWith(const std::function<void()>& change)
{
    const bool wasActive = Active();
    Close();
    change();
    m_sourceFiles.clear();
    if (wasActive)
        Open();
}

void TNTEventLog::SetServer(const QString& value)
{
    if (value != m_server)
        reopenWith([&] { m_server = value; });
}

void TNTEventLog::SetSource(const QString& value)
{
    if (value != m_source)
        reopenWith([&] { m_source = value; });
}

void TNTEventLog::SetReadMode(TEventReadMode value)
{
    if (value != m_readMode)
        reopenWith([&] { m_readMode = value; });
}

void TNTEventLog::SetLog(const QString& value)
{
    if (value != m_log)
        reopenWith([&] { m_log = value; });
}

void TNTEventLog::SetActive(bool value)
{
    if (value == Active())
        return;
    if (value)
        Open();
    else
        Close();
}

void TNTEventLog::Open()
{
    if (m_source.isEmpty() || Active())
        return;

    if (UseNewEventLogAPI && WevtApiLoaded()) {
        pf::EvtLogin login;
        const QString local = Services().local->computerName().left(15);
        if (StripDomainSuffix(m_server).compare(local, Qt::CaseInsensitive) != 0) {
            login.server = m_server;
            if (!UserName.isEmpty())
                login.user = StripDomainPrefix(UserName);
            login.domain = Domain;
            login.password = Password;
        }
        m_session = Services().newEventLog->openSession(login);
        m_sessionOpen = true;
    }

    m_handle = Services().eventLog->open(m_server, m_source, nullptr);
    m_lastReadError = m_handle ? 0 : pf::lastError();
    // A thread watches the log only for a reader that wants to hear of changes.
    if (m_handle && OnChange)
        m_watcher = std::make_unique<Watcher>(this, m_handle);

    m_localRegistry = Services().registry->connect(QString());
    m_serverRegistry.reset();
    if (m_handle)
        m_serverRegistry = Services().registry->connect(QStringLiteral("\\\\") + m_server);
}

void TNTEventLog::Close()
{
    if (m_sessionOpen) {
        Services().newEventLog->closeSession(m_session);
        m_session = 0;
        m_sessionOpen = false;
    }
    if (m_handle) {
        m_watcher.reset(); // ends within one wait of 100 ms
        Services().eventLog->close(m_handle);
        m_handle = 0;
    }
    m_record.clear();
    DropReadAhead();
    m_serverRegistry.reset();
}

void TNTEventLog::SetOnChange(std::function<void(TNTEventLog*)> handler)
{
    OnChange = std::move(handler);
    if (!OnChange)
        m_watcher.reset();
    else if (m_handle && !m_watcher)
        m_watcher = std::make_unique<Watcher>(this, m_handle);
}

void TNTEventLog::SetReadAheadBytes(std::uint32_t bytes)
{
    m_readAheadBytes = bytes;
    DropReadAhead();
}

void TNTEventLog::DropReadAhead()
{
    m_readAhead.clear();
    m_readAheadPos = 0;
    m_readAheadFlags = 0;
}

int TNTEventLog::BufferedRecords() const
{
    int n = 0;
    for (qsizetype pos = m_readAheadPos; pos + qsizetype(sizeof(pf::EventLogRecordHeader)) <= m_readAhead.size();) {
        const quint32 length = reinterpret_cast<const pf::EventLogRecordHeader*>(m_readAhead.constData() + pos)->Length;
        if (length < sizeof(pf::EventLogRecordHeader) || pos + qsizetype(length) > m_readAhead.size())
            break;
        ++n;
        pos += qsizetype(length);
    }
    return n;
}

const pf::Services& TNTEventLog::Services() const
{
    return m_services ? *m_services : pf::services();
}

bool TNTEventLog::GetRecordCount(std::uint32_t* count)
{
    return askLog(count, &pf::EventLogService::numberOfRecords);
}

bool TNTEventLog::GetOldestRecordNumber(std::uint32_t* oldest)
{
    return askLog(oldest, &pf::EventLogService::oldestRecord);
}

bool TNTEventLog::askLog(std::uint32_t* value, bool (pf::EventLogService::*call)(pf::EventLogHandle, quint32&))
{
    *value = 0;
    if (!m_handle) {
        pf::setLastError(pf::ERROR_INVALID_HANDLE_CODE);
        return false;
    }
    quint32 n = 0;
    if (!(Services().eventLog->*call)(m_handle, n))
        return false;
    *value = n;
    return true;
}

std::uint32_t TNTEventLog::RecordCount()
{
    std::uint32_t count = 0;
    GetRecordCount(&count);
    return count;
}

std::uint32_t TNTEventLog::OldestRecordNumber()
{
    std::uint32_t oldest = 0;
    GetOldestRecordNumber(&oldest);
    return oldest;
}

bool TNTEventLog::First()
{
    if (m_readMode == rmBackward)
        return ReadRecord(qint64(RecordCount()) - 1);
    return ReadRecord(0);
}

bool TNTEventLog::ReadRecord(qint64 position)
{
    if (!m_handle)
        return false;
    quint32 oldest = 0;
    if (!Services().eventLog->oldestRecord(m_handle, oldest)) {
        m_lastReadError = pf::lastError();
        m_record.clear();
        return false;
    }
    // Record numbers run modulo 2^32, as the log numbers them.
    return ReadRecordNumber(std::uint32_t(qint64(oldest) + position));
}

quint32 TNTEventLog::readFlags() const
{
    return pf::EVENTLOG_SEEK_READ_FLAG |
           (m_readMode == rmBackward ? pf::EVENTLOG_BACKWARDS_READ_FLAG : pf::EVENTLOG_FORWARDS_READ_FLAG);
}

bool TNTEventLog::ReadRecordNumber(std::uint32_t recordNumber)
{
    if (!m_handle)
        return false;
    const quint32 flags = readFlags();
    if (serveBuffered(recordNumber, flags, m_checkReadAhead))
        return true;
    DropReadAhead();
    if (m_readAheadBytes == 0)
        return readExact(recordNumber, flags);
    if (!fillReadAhead(recordNumber, flags))
        return false;
    if (serveBuffered(recordNumber, flags, false))
        return true;
    // The log answered with other records than the one asked for: none is handed out.
    DropReadAhead();
    m_record.clear();
    if (m_lastReadError == 0)
        m_lastReadError = pf::ERROR_INVALID_PARAMETER_CODE;
    return false;
}

bool TNTEventLog::ReadNext()
{
    if (!m_handle || m_record.IsEmpty())
        return false;
    const std::uint32_t current = m_record.RecordNumber();
    return ReadRecordNumber(m_readMode == rmBackward ? current - 1 : current + 1);
}

// Hands out the record of that number from the read-ahead buffer, when the buffer was read in the
// same direction and holds it at or after the next unread place. Every record is checked for its
// number: one that does not match is never handed out for another. checkLog: the buffer was read
// by an earlier call, so the log is asked whether it still holds the record.
bool TNTEventLog::serveBuffered(std::uint32_t recordNumber, quint32 flags, bool checkLog)
{
    constexpr qsizetype headerSize = qsizetype(sizeof(pf::EventLogRecordHeader));
    if (flags != m_readAheadFlags || m_readAhead.size() < headerSize)
        return false;
    const char* data = m_readAhead.constData();
    for (qsizetype pos = m_readAheadPos; pos + headerSize <= m_readAhead.size();) {
        pf::EventLogRecordHeader header;
        std::memcpy(&header, data + pos, sizeof header);
        if (header.Length < headerSize || pos + qsizetype(header.Length) > m_readAhead.size())
            break;
        if (header.RecordNumber == recordNumber) {
            // A record read ahead is handed out only while the log still holds it: one that
            // was overwritten or cleared since, or a log that no longer answers, is asked for
            // again, so that the caller meets the log's own error.
            quint32 oldest = 0, count = 0;
            if (checkLog && (!Services().eventLog->oldestRecord(m_handle, oldest) ||
                             !Services().eventLog->numberOfRecords(m_handle, count) || recordNumber - oldest >= count))
                return false;
            m_readAheadPos = pos + qsizetype(header.Length);
            if (!m_record.setBuffer(m_readAhead.mid(pos, qsizetype(header.Length)))) {
                m_lastReadError = pf::ERROR_EVENTLOG_FILE_CORRUPT_CODE;
                return false;
            }
            m_lastReadError = 0;
            ++m_recordsRead;
            return true;
        }
        pos += qsizetype(header.Length);
    }
    return false;
}

// One call fills the buffer from that number on; a first record larger than the buffer is read
// again alone, with the size the log asked for.
bool TNTEventLog::fillReadAhead(std::uint32_t recordNumber, quint32 flags)
{
    quint32 bytesRead = 0, needed = 0;
    m_readAhead.resize(qsizetype(m_readAheadBytes));
    pf::setLastError(0);
    ++m_readCalls;
    bool ok = Services().eventLog->read(m_handle, flags, recordNumber, m_readAhead.data(), m_readAheadBytes,
                                  bytesRead, needed);
    if (!ok && pf::lastError() == pf::ERROR_INSUFFICIENT_BUFFER_CODE && needed > m_readAheadBytes) {
        m_readAhead.resize(qsizetype(needed));
        ++m_readCalls;
        ok = Services().eventLog->read(m_handle, flags, recordNumber, m_readAhead.data(), needed, bytesRead, needed);
    }
    if (!ok) {
        m_lastReadError = pf::lastError();
        DropReadAhead();
        m_record.clear();
        return false;
    }
    m_readAhead.truncate(qsizetype(bytesRead));
    m_readAheadPos = 0;
    m_readAheadFlags = flags;
    m_lastReadError = 0;
    return true;
}

// The reading of the classic reader: a size probe with no buffer, then the record alone into a
// buffer of exactly the size reported.
bool TNTEventLog::readExact(std::uint32_t recordNumber, quint32 flags)
{
    quint32 bytesRead = 0, needed = 0;
    char probe[1];
    pf::setLastError(0);
    ++m_readCalls;
    if (Services().eventLog->read(m_handle, flags, recordNumber, probe, 0, bytesRead, needed)) {
        // Nothing fits in no bytes; a success here is no record.
        m_lastReadError = 0;
        m_record.clear();
        return false;
    }
    m_lastReadError = pf::lastError();
    if (m_lastReadError != pf::ERROR_INSUFFICIENT_BUFFER_CODE || needed == 0) {
        m_record.clear();
        return false;
    }
    QByteArray buffer(qsizetype(needed), Qt::Uninitialized);
    ++m_readCalls;
    if (!Services().eventLog->read(m_handle, flags, recordNumber, buffer.data(), needed, bytesRead, needed)) {
        m_lastReadError = pf::lastError();
        m_record.clear();
        return false;
    }
    buffer.truncate(qsizetype(bytesRead));
    m_lastReadError = 0;
    // A read hands out whole records; the one asked for is the first.
    const auto* header = reinterpret_cast<const pf::EventLogRecordHeader*>(buffer.constData());
    if (buffer.size() >= qsizetype(sizeof(pf::EventLogRecordHeader)) &&
        header->Length <= quint32(buffer.size()))
        buffer.truncate(qsizetype(header->Length));
    if (!m_record.setBuffer(std::move(buffer)) || m_record.RecordNumber() != recordNumber) {
        m_record.clear();
        m_lastReadError = pf::ERROR_EVENTLOG_FILE_CORRUPT_CODE;
        return false;
    }
    ++m_recordsRead;
    return true;
}

bool TNTEventLog::Eof()
{
    if (m_record.IsEmpty())
        return true;
    if (m_lastReadError == pf::ERROR_HANDLE_EOF_CODE)
        return true;
    if (!m_handle)
        return true;
    return m_record.RecordNumber() == std::uint32_t(OldestRecordNumber() + RecordCount());
}

bool TNTEventLog::ClearLog(const QString& backupFileName)
{
    if (!m_handle)
        return false;
    DropReadAhead();
    return Services().eventLog->clear(m_handle, backupFileName);
}

TNTEventLog::SourceFiles* TNTEventLog::FindSourceFiles(const QString& source, const QString& computer)
{
    const auto it = m_sourceFiles.find(source.toLower() + u'\n' + computer.toLower());
    return it == m_sourceFiles.end() ? nullptr : &*it;
}

TNTEventLog::SourceFiles& TNTEventLog::AddSourceFiles(const QString& source, const QString& computer)
{
    return m_sourceFiles[source.toLower() + u'\n' + computer.toLower()];
}

} // namespace svl
