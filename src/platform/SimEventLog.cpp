// The classic event-log API of the simulated computers.

#include "SimInternal.h"
#include "WholeFile.h"

#include <QRegularExpression>

namespace svl::platform::sim {

namespace {

// Answers the event-log calls from logs held in memory, where a record is known by a running
// sequence number and its visible record number is derived from that. open checks the host and the
// access rights and files a handle; the later calls find it through use, which also notices a host
// that has gone offline. Each handle remembers the log's clear generation, so a clear through one
// handle makes reads through the others fail until they reopen. open and clear take the network's
// mutex before the host's, while read takes just the host's and drops it while records are built.
class SimEventLog : public EventLogService {
public:
    explicit SimEventLog(Impl* d) : d(d) {}

    EventLogHandle open(const QString& server, const QString& logName, const Credentials* c) override
    {
        QMutexLocker lock(&d->m->mutex);
        SimHost* h = d->hostFor(server);
        quint32 code = 0;
        QString account;
        // An unknown host and an unreachable one give the same error. The local computer skips the
        // access check, which leaves account empty.
        if (!h || !d->reachable(*h, server))
            code = ERROR_RPC_S_SERVER_UNAVAILABLE_CODE;
        else if (!d->isLocalName(server))
            code = d->check(*h, HostService::EventLog, c, &account);
        SimLog* log = (h && !code) ? h->log(logName) : nullptr;
        if (!code && !log)
            code = ERROR_FILE_NOT_FOUND_CODE;
        d->m->log(
            QStringLiteral("eventlog-open %1 %2 user=%3 -> %4").arg(server, logName, account).arg(code));
        if (code) {
            setLastError(code);
            return 0;
        }
        const quint64 handle = d->nextHandle++;
        auto lh = std::make_shared<Impl::LogHandle>();
        lh->host = h;
        lh->log = log;
        lh->account = account;
        {
            // The generation changes under the host's mutex, so it is read under it. A clear after
            // this point makes the handle stale.
            std::lock_guard hostLock(h->mutex);
            lh->generation = log->clearGeneration;
        }
        {
            // Handles are spread over several tables, each with its own mutex, so that looking one
            // up does not need the network's mutex.
            Impl::HandleShard& shard = d->shardOf(handle);
            std::lock_guard handles(shard.mutex);
            shard.handles.insert(handle, lh);
        }
        Impl::delay(h, lock);
        setLastError(0);
        return handle;
    }

    bool close(EventLogHandle handle) override
    {
        Impl::HandleShard& shard = d->shardOf(handle);
        std::lock_guard lock(shard.mutex);
        // Removes the table's reference only. A call already running on another thread holds its
        // own and finishes normally.
        if (!shard.handles.remove(handle)) {
            setLastError(ERROR_INVALID_HANDLE_CODE);
            return false;
        }
        return true;
    }

    // Checks a handle and its host; the handle or null with the error set.
    std::shared_ptr<Impl::LogHandle> use(EventLogHandle handle)
    {
        // The shared pointer keeps the handle's data alive for the whole call, even if another
        // thread closes the handle meanwhile.
        std::shared_ptr<Impl::LogHandle> hd = d->handle(handle);
        if (!hd) {
            setLastError(ERROR_INVALID_HANDLE_CODE);
            return nullptr;
        }
        if (!hd->host->online) {
            setLastError(ERROR_RPC_S_SERVER_UNAVAILABLE_CODE);
            return nullptr;
        }
        return hd;
    }

    // An injected failure of the count calls (under the host's lock): true when this call fails.
    static bool countFault(SimLog& l)
    {
        if (l.countFailCount == 0)
            return false;
        // A positive count runs down to 0 and the calls then succeed again; a negative one is left
        // alone, so the failure lasts.
        if (l.countFailCount > 0)
            --l.countFailCount;
        setLastError(l.countFailError);
        return true;
    }

    bool numberOfRecords(EventLogHandle handle, quint32& count) override
    {
        const auto hd = use(handle);
        if (!hd)
            return false;
        std::lock_guard lock(hd->host->mutex);
        if (countFault(*hd->log))
            return false;
        // One time for both sums: the log's contents depend on the clock, and two readings could
        // count a record in one and not in the other.
        const qint64 now = nowSecs();
        count = quint32(hd->log->total(now) - hd->log->oldestSeq(now));
        return true;
    }

    bool oldestRecord(EventLogHandle handle, quint32& number) override
    {
        const auto hd = use(handle);
        if (!hd)
            return false;
        std::lock_guard lock(hd->host->mutex);
        if (countFault(*hd->log))
            return false;
        const SimLog& l = *hd->log;
        // firstNumber belongs to the record at clearedSeq, and numbering goes on from there. With
        // firstNumber 1, clearedSeq 500 and the oldest record at 520, the result is 21. The 32-bit
        // sum wraps as record numbers do.
        number = quint32(l.firstNumber + quint32(l.oldestSeq(nowSecs()) - l.clearedSeq));
        return true;
    }

    bool read(EventLogHandle handle, quint32 flags, quint32 recordNumber, void* buffer, quint32 bufferSize,
              quint32& bytesRead, quint32& minBytesNeeded) override
    {
        bytesRead = 0;
        minBytesNeeded = 0;
        const auto hd = use(handle);
        if (!hd)
            return false;
        SimHost& h = *hd->host;
        SimLog& l = *hd->log;
        std::unique_lock lock(h.mutex);
        // The counter is the number of reads still let through: 2 allows two, and the third takes
        // the host offline. Calls that only ask for a size count as well, and a negative value
        // turns the fault off.
        if (h.offlineAfterReads == 0) {
            // The fault fires once: a host brought back afterwards stays online.
            h.offlineAfterReads = -1;
            h.online = false;
            setLastError(ERROR_RPC_S_SERVER_UNAVAILABLE_CODE);
            return false;
        }
        if (h.offlineAfterReads > 0)
            --h.offlineAfterReads;
        if (l.failCount != 0) {
            if (l.failCount > 0)
                --l.failCount;
            setLastError(l.failError);
            return false;
        }
        // The log was cleared after this handle was opened, so its cursor and kept record refer to
        // records that are gone. The handle that did the clearing has taken over the new
        // generation and passes.
        if (hd->generation != l.clearGeneration) {
            setLastError(ERROR_EVENTLOG_FILE_CHANGED_CODE);
            return false;
        }
        const bool seek = flags & EVENTLOG_SEEK_READ_FLAG;
        const bool seq = flags & EVENTLOG_SEQUENTIAL_READ_FLAG;
        const bool fwd = flags & EVENTLOG_FORWARDS_READ_FLAG;
        const bool bwd = flags & EVENTLOG_BACKWARDS_READ_FLAG;
        // Exactly one flag of each pair must be set. A null buffer is accepted with size 0, which
        // is how a caller asks for the size of the next record.
        if (seek == seq || fwd == bwd || (!buffer && bufferSize)) {
            setLastError(ERROR_INVALID_PARAMETER_CODE);
            return false;
        }
        const qint64 now = nowSecs();
        const quint64 total = l.total(now);
        const quint64 oldest = l.oldestSeq(now);
        const quint64 count = total - oldest;
        qint64 pos;
        if (seek) {
            const quint32 oldestNumber = quint32(l.firstNumber + quint32(oldest - l.clearedSeq));
            // With the oldest number 4294967290, record 3 gives offset 9, the tenth record held.
            const quint32 offset = recordNumber - oldestNumber; // 32-bit, so numbers wrap
            if (offset >= count) {
                // Below the oldest (within half the number space) or past the newest.
                const quint32 below = oldestNumber - recordNumber;
                // With 100 records from number 21 on, 20 lies 1 below the oldest and is an invalid
                // parameter; 121 gives a difference above half the range and is end of file. So is
                // any seek to the oldest number of an empty log, where the difference is 0.
                setLastError(below != 0 && below < 0x80000000u ? ERROR_INVALID_PARAMETER_CODE
                                                               : ERROR_HANDLE_EOF_CODE);
                return false;
            }
            pos = qint64(oldest + offset);
        } else {
            // A first sequential read starts at the oldest record going forwards, at the newest
            // going backwards. The type is signed because an empty log gives -1 here, which the
            // range test below turns into end of file.
            pos = hd->positioned ? hd->cursor : (fwd ? qint64(oldest) : qint64(total) - 1);
            if (pos < qint64(oldest) && fwd)
                pos = qint64(oldest); // records overwritten since the last read
        }
        // Locate a few records at a time under the lock; make and pack them outside it, so that
        // readers of one computer, or of several, run side by side. The log is read as it stood
        // at the start of the call; a clear meanwhile ends the buffer where it is.
        // No more at a time than could fit: a size probe locates one record.
        const quint32 smallest = quint32(sizeof(EventLogRecordHeader)) + 8;
        const size_t chunk = qMin<size_t>(32, size_t(bufferSize / smallest) + 1);
        const qint64 step = fwd ? 1 : -1;
        std::vector<RecordSpot> spots;
        spots.reserve(chunk);
        // Must be called with the host's mutex held. Stays within the oldest and total taken at
        // the start, so records that fall due during a long read wait for the next call. No spots
        // means that the range is used up.
        auto locateFrom = [&](qint64 from) {
            spots.clear();
            for (qint64 p = from; p >= qint64(oldest) && p < qint64(total) && spots.size() < chunk; p += step)
                spots.push_back(locate(l, quint64(p), now));
        };
        locateFrom(pos);
        if (spots.empty()) {
            setLastError(ERROR_HANDLE_EOF_CODE);
            return false;
        }
        QByteArray first;
        // A call that failed for lack of space left this record packed, so the retry need not
        // build it again. It is matched by position: a seek elsewhere ignores it.
        if (hd->packedSeq == pos)
            first = hd->packed;
        const quint64 generation = l.clearGeneration;
        const Model& model = *d->m;
        lock.unlock();

        char* out = static_cast<char*>(buffer);
        quint32 used = 0;
        qint64 written = 0;
        QByteArray one;
        bool full = false;
        while (!full && !spots.empty()) {
            for (const RecordSpot& spot : spots) {
                // Once something is written, a rest too small for even the smallest record ends
                // the read without building one in vain.
                if (written > 0 && bufferSize - used < smallest) {
                    full = true; // no record is that small
                    break;
                }
                if (written == 0 && !first.isEmpty()) {
                    one = first;
                } else {
                    one.resize(0);
                    encodeEventLogRecord(materialize(model, h, l, spot), one);
                }
                // Records are never split. With a buffer of 1000 bytes and records of 400, two are
                // copied, bytesRead is 800 and the third opens the next call.
                if (quint32(one.size()) > bufferSize - used) {
                    full = true;
                    break;
                }
                std::memcpy(out + used, one.constData(), size_t(one.size()));
                used += quint32(one.size());
                ++written;
            }
            if (written == 0) {
                // Not even the first record fits: its size, and the record kept packed for the
                // usual next call with a buffer of that size.
                minBytesNeeded = quint32(one.size());
                // The cursor is not moved, so a repeated sequential read asks for the same record
                // again.
                lock.lock();
                hd->packedSeq = pos;
                hd->packed = one;
                lock.unlock();
                // The call went to the computer and back, like any other.
                Impl::delay(&h);
                setLastError(ERROR_INSUFFICIENT_BUFFER_CODE);
                return false;
            }
            if (full)
                break;
            // The mutex was free while records were copied, so a clear may have come in between.
            // What is already packed is still returned, and the handle's next read reports the
            // change.
            lock.lock();
            if (l.clearGeneration != generation) {
                lock.unlock();
                break;
            }
            // Getting here means that the whole batch was packed, so written leads to the next
            // record: from position 100 with 32 written, 132 forwards or 68 backwards.
            locateFrom(pos + step * written);
            lock.unlock();
        }
        bytesRead = used;
        lock.lock();
        // Set after seeks too, so a sequential read carries on from where a seek ended. The kept
        // record is dropped because its position has been passed.
        hd->cursor = pos + step * written;
        hd->positioned = true;
        hd->packedSeq = -1;
        hd->packed.clear();
        lock.unlock();
        Impl::delay(&h);
        setLastError(0);
        return true;
    }

    // Runs in the order check, back up, clear, and a failed step skips those after it. The
    // network's mutex is held throughout.
    bool clear(EventLogHandle handle, const QString& backupFileName) override
    {
        QMutexLocker lock(&d->m->mutex);
        const auto hd = use(handle);
        if (!hd)
            return false;
        SimHost& h = *hd->host;
        SimLog& l = *hd->log;
        quint32 code = 0;
        if (l.clearDenied)
            code = ERROR_ACCESS_DENIED_CODE;
        else if (&h != d->m->localHost)
            code = outcomeCode(d->outcome(h, HostService::EventLog, hd->account));
        MappedPath backup;
        if (!code && !backupFileName.isEmpty()) {
            // A drive letter in the backup name means a drive of the log's computer, not of the
            // caller's.
            backup = d->mapLocked(backupFileName, &h);
            code = backup.error;
        }
        // The backup and the clear see the same records: nothing is written in between.
        std::unique_lock hostLock(h.mutex);
        if (!code && !backupFileName.isEmpty()) {
            const MappedPath& mp = backup;
            // An existing file is never overwritten; the log then stays uncleared.
            if (QFileInfo::exists(mp.localPath))
                code = ERROR_ALREADY_EXISTS_CODE;
            else {
                // The log is cleared only once its backup is whole on the disk; a backup the disk
                // refused is not left behind, cut, under the name asked for.
                WholeFileWriter f(mp.localPath);
                if (!f.open())
                    code = ERROR_PATH_NOT_FOUND_CODE;
                else {
                    const qint64 now = nowSecs();
                    // One JSON object per line, oldest record first. The fixed time keeps the end
                    // of the loop from moving while it runs.
                    for (quint64 s = l.oldestSeq(now); s < l.total(now); ++s) {
                        const EventLogRecordData r = recordAt(*d->m, h, l, s, now);
                        QJsonArray strings;
                        for (const QString& x : r.strings)
                            strings.append(x);
                        f.write(QJsonDocument(QJsonObject{{"record", double(r.recordNumber)},
                                                          {"generated", double(r.timeGenerated)},
                                                          {"written", double(r.timeWritten)},
                                                          {"eventId", double(r.eventId)},
                                                          {"type", r.eventType},
                                                          {"category", r.category},
                                                          {"source", r.source},
                                                          {"computer", r.computer},
                                                          {"sid", r.userSid},
                                                          {"strings", strings}})
                                    .toJson(QJsonDocument::Compact) +
                                '\n');
                    }
                    if (!f.commit())
                        code = ERROR_DISK_FULL_CODE;
                }
            }
        }
        if (!code && !d->m->clearKept(l, hostLock)) {
            code = ERROR_DISK_FULL_CODE;
            // The log was not cleared, so its backup goes too; left in place, it would make a
            // second attempt fail with "already exists".
            if (!backupFileName.isEmpty())
                QFile::remove(backup.localPath);
        }
        if (!code) {
            // Keeps the clearing handle usable and sends its next sequential read back to the
            // start. Handles opened earlier by others keep the old generation.
            hd->generation = l.clearGeneration;
            hd->positioned = false;
            hd->packedSeq = -1;
        }
        hostLock.unlock();
        d->m->log(QStringLiteral("eventlog-clear %1 %2 -> %3").arg(h.name, l.name).arg(code));
        if (code) {
            setLastError(code);
            return false;
        }
        setLastError(0);
        return true;
    }

    bool notifyChange(EventLogHandle handle, std::shared_ptr<ChangeEvent> event) override
    {
        const auto hd = use(handle);
        if (!hd || !event)
            return false;
        std::lock_guard lock(hd->host->mutex);
        // The list shares ownership of the event, so it lives on here after the caller lets go.
        // Registering the same event twice adds it twice.
        hd->log->watchers.push_back(event);
        return true;
    }
    Impl* d;
};

} // namespace

// The new object keeps the pointer it is given without owning it, so d must outlive the service.
EventLogService* newSimEventLog(Impl* d)
{
    return new SimEventLog(d);
}

} // namespace svl::platform::sim
