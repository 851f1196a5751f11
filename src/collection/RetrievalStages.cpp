#include "RetrievalStages.h"

#include "AppLog.h"
#include "DBConnection.h"
#include "NTEventLog.h"
#include "PlatformErrors.h"
#include "Retrieval.h"
#include "SqlScript.h"
#include "WorkerLog.h"
#include "svlText.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QTemporaryFile>
#include <QTimeZone>

#include <algorithm>
#include <chrono>

namespace svl {

namespace pf = svl::platform;

namespace {

// All events threads of a run together hold at most this much in rows waiting to be stored (each
// thread its share, never less than a few dozen rows), so that memory does not grow with the
// thread count: more threads store smaller batches.
constexpr qsizetype kRunBudgetBytes = qsizetype(8) << 20;
// The records around a bookmark that are compared with the stored ones.
constexpr int kCheckedRecords = 256;

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString serverText(const TServerRec& s)
{
    return s.FQDN.isEmpty() ? s.Name : s.FQDN;
}

QString systemErrorText(quint32 code)
{
    return pf::SysErrorMessageWithPeriod(code);
}

// DatabaseLock, unless giveUp says otherwise before it comes free: a stopped worker neither waits
// for it nor takes it, so the program never ends with a worker holding it.
class LockUnless {
public:
    explicit LockUnless(const std::function<bool()>& giveUp)
    {
        while (!giveUp())
            if ((m_held = DatabaseLock().tryLock(50)))
                break;
    }
    ~LockUnless()
    {
        if (m_held)
            DatabaseLock().unlock();
    }
    LockUnless(const LockUnless&) = delete;
    LockUnless& operator=(const LockUnless&) = delete;
    bool held() const { return m_held; }

private:
    bool m_held = false;
};

// DatabaseLock for a writer, given up when the retrieval has been stopped for longer than the
// grace: the batch in hand then stays unstored (its bookmark unmoved).
class WriterLock : public LockUnless {
public:
    explicit WriterLock(const RetrievalRun& run) : LockUnless([&run] { return run.giveUpWriting(); }) {}
};

} // namespace

// ----- the run ---------------------------------------------------------------------------------

BatchLimit BatchLimit::forThreads(int threads)
{
    BatchLimit l;
    l.bytes = std::clamp<qsizetype>(kRunBudgetBytes / std::max(threads, 1), 16 << 10, 8 << 20);
    return l;
}

void RetrievalRun::abortNow()
{
    qint64 expected = 0;
    m_abortedAt.compare_exchange_strong(expected, steadyMs());
    m_abort.store(true);
}

void RetrievalRun::addDisks(const QList<TThLDriveInf>& disks)
{
    std::lock_guard lock(m_disksLock);
    m_disks.append(disks);
}

QList<TThLDriveInf> RetrievalRun::takeDisks()
{
    std::lock_guard lock(m_disksLock);
    return std::exchange(m_disks, {});
}

void RetrievalRun::storeFailed(const QString& reason)
{
    std::lock_guard lock(m_storeFailuresLock);
    if (m_storeFailures++ == 0)
        m_firstStoreFailure = reason.isEmpty() ? QStringLiteral("the database could not be opened") : reason;
}

int RetrievalRun::storeFailures() const
{
    std::lock_guard lock(m_storeFailuresLock);
    return m_storeFailures;
}

QString RetrievalRun::firstStoreFailure() const
{
    std::lock_guard lock(m_storeFailuresLock);
    return m_firstStoreFailure;
}

bool RetrievalRun::giveUpWriting() const
{
    if (!aborted())
        return false;
    return steadyMs() - m_abortedAt.load() > kStopGraceMs;
}

RetrievalStage::RetrievalStage(Kind kind, std::shared_ptr<RetrievalRun> run, int workers)
    : Task(kind == Prepare  ? QStringLiteral("Preparing servers")
           : kind == Events ? QStringLiteral("Retrieving events")
                            : QStringLiteral("Reading disks")),
      m_kind(kind), m_run(std::move(run)), m_workers(workers)
{
}

bool RetrievalStage::stopping() const
{
    // Disk threads run to the end of their list after a Cancel; only their owner's end stops them.
    return isCanceled() || (m_kind != Disks && m_run->aborted());
}

void RetrievalStage::log(int level, const QString& message, const QString& server, const QString& credential)
{
    if (level == LevelDebug && !m_run->debugMode)
        return;
    emit threadLog(level, ThreadLogText(message, server, credential));
}

bool RetrievalStage::run()
{
    runParallel(m_workers, [this](int index) {
        ApplyWorkerPriority(m_run->options.RetrievingThreadPriority);
        switch (m_kind) {
        case Prepare:
            prepareWorker();
            break;
        case Events:
            eventsWorker();
            break;
        case Disks:
            diskWorker(index);
            break;
        }
        emit workerEnded();
    });
    return !m_run->aborted();
}

// ----- prepare ---------------------------------------------------------------------------------

namespace {

// A record as the bookmark check compares it with the stored row of its number.
struct CheckedRecord {
    quint32 number = 0;
    QString dt;
    QString eventId;
};

QString storedTimeText(TNTEventLogRecord& rec)
{
    return DateTimeToIsoText(rec.TimeWritten()).trimmed();
}

QString storedEventId(TNTEventLogRecord& rec)
{
    return QString::number(rec.EventId() & 0xFFFFu);
}

// Whether two written times are the same moment: the same text, or texts a whole number of
// quarter hours apart within a day (the stored one was written under another time zone).
bool sameWrittenTime(const QString& stored, const QString& read)
{
    if (stored == read)
        return true;
    const QDateTime a = tryIsoTextToDateTime(stored), b = tryIsoTextToDateTime(read);
    if (!a.isValid() || !b.isValid())
        return false;
    const qint64 diff = QDateTime(a.date(), a.time(), QTimeZone::utc())
                            .secsTo(QDateTime(b.date(), b.time(), QTimeZone::utc()));
    return diff % 900 == 0 && std::abs(diff) <= 26 * 3600;
}

enum class BookmarkCheck { Holds, Cleared };

// Compares the stored rows of the records with their numbers against the records as the log
// holds them now: one that matches shows the log still holds what was stored; only rows that all
// differ show it was cleared and written again. Without a stored row to compare, it holds.
BookmarkCheck compareStored(const QList<StoredRecord>& stored, const QList<CheckedRecord>& inLog)
{
    int same = 0, differ = 0;
    for (const StoredRecord& s : stored)
        for (const CheckedRecord& c : inLog)
            if (c.number == s.number) {
                if (c.eventId == s.eventId && sameWrittenTime(s.dt, c.dt))
                    ++same;
                else
                    ++differ;
                break;
            }
    return same == 0 && differ > 0 ? BookmarkCheck::Cleared : BookmarkCheck::Holds;
}

// The records at and before the bookmark that one call to the log returns (its read-ahead), the
// bookmark's own first. False when the log could not be read (*error).
bool readAroundBookmark(TNTEventLog& reader, quint32 bookmark, quint32 oldest, QList<CheckedRecord>* records,
                        quint32* error)
{
    reader.SetCheckReadAhead(false);
    if (!reader.ReadRecordNumber(bookmark) || reader.Record().RecordNumber() != bookmark) {
        *error = reader.LastReadError() ? reader.LastReadError() : quint32(pf::ERROR_INVALID_PARAMETER_CODE);
        return false;
    }
    for (;;) {
        TNTEventLogRecord& rec = reader.Record();
        records->append({rec.RecordNumber(), storedTimeText(rec), storedEventId(rec)});
        if (records->size() >= kCheckedRecords || rec.RecordNumber() == oldest ||
            reader.BufferedRecords() == 0 || !reader.ReadNext())
            break;
    }
    return true;
}

QList<quint32> numbersOf(const QList<CheckedRecord>& records)
{
    QList<quint32> numbers;
    numbers.reserve(records.size());
    for (const CheckedRecord& r : records)
        numbers.append(r.number);
    return numbers;
}

} // namespace

// One server: its bookmarks, and a job for each selected log with new records.
// Whether a log is selected: by its whole name, or by the stored name its event book shows (or one
// that earlier versions showed).
static bool LogSelectedByAnyName(const QString& name, const QStringList& selected)
{
    if (IsLogSelected(name, selected) || IsLogSelected(StoredLogName(name), selected))
        return true;
    const QStringList earlier = EarlierStoredLogNames(name);
    return std::any_of(earlier.begin(), earlier.end(),
                       [&](const QString& stored) { return IsLogSelected(stored, selected); });
}

static void PrepareServer(RetrievalStage& stage, RetrievalRun& run, QSqlDatabase db, const TServerRec& srv)
{
    const TOptions& o = run.options;
    const WorkerServices& services = run.services;
    const QString server = serverText(srv);
    emit stage.prepareRow(server, QStringLiteral("Preparing Event Retrieval ..."), 0, false);

    if (!srv.User.isEmpty()) {
        services.disconnectIpc(server);
        if (services.connectIpc(server, srv.User, srv.Password)) {
            std::lock_guard lock(run.ipcLock);
            run.openedIpcServers.append(server);
        }
    }

    QStringList logNames;
    if (const auto hive = services.services.registry->connect(QStringLiteral("\\\\") + server))
        if (const auto key = hive->openKey(QStringLiteral("System\\CurrentControlSet\\Services\\EventLog")))
            logNames = key->subKeyNames();

    // The prepare stage's writes are bookkeeping the next retrieval does again: on a stop they are
    // dropped at once, also while another program holds the database.
    const auto stopping = [&stage] { return stage.stopping(); };
    // A server removed from the inventory (or with its list) meanwhile gets no bookmark, no job
    // and no disk read: nothing can be stored for it.
    const auto serverRemoved = [&](bool queued) {
        stage.log(
            LevelWarning,
            QStringLiteral("Server \"%1\" was not prepared: it was removed from the server list meanwhile.")
                .arg(server),
            server, srv.User);
        emit stage.prepareRow(server, QStringLiteral("Ready for Event Retrieval!"), 1, !queued);
    };
    std::optional<QList<Bookmark>> listed;
    // The names the logs' bookmarks and rows keep: the same for the insert and every look-up.
    QStringList storedNames;
    try {
        LockUnless lock(stopping);
        if (!lock.held()) {
            emit stage.prepareRow(server, QStringLiteral("Ready for Event Retrieval!"), 1, true);
            return;
        }
        listed = AddMissingBookmarks(db, run.listId, srv.Id, logNames, &storedNames);
    } catch (const SqlError& e) {
        stage.log(LevelError, QStringLiteral("Updating svlSrvBooks thread exception: ") + e.text(), server,
                  srv.User);
        run.storeFailed(e.text());
        emit stage.prepareRow(server, QStringLiteral("Ready for Event Retrieval!"), 1, true);
        return;
    }
    if (!listed) {
        serverRemoved(false);
        return;
    }
    const QList<Bookmark> books = *std::move(listed);
    // Logs that share their stored name are not retrieved while both are listed: nothing tells
    // which of them the stored rows and bookmark belong to.
    for (const QStringList& sharing : LogsSharingAStoredName(logNames)) {
        const bool selected = std::any_of(sharing.begin(), sharing.end(), [&](const QString& name) {
            return LogSelectedByAnyName(name, o.SelectedEventLogs);
        });
        if (!selected)
            continue;
        QStringList quoted;
        for (const QString& name : sharing)
            quoted.append(QLatin1Char('"') + name + QLatin1Char('"'));
        const QString last = quoted.takeLast();
        stage.log(LevelWarning,
                  QStringLiteral("Event logs %1 and %2 were not retrieved: their names are too long for the "
                                 "database and share one stored name, \"%3\".")
                      .arg(quoted.join(QStringLiteral(", ")), last, StoredLogName(sharing.first())),
                  server, srv.User);
    }
    const auto prepareError = [&](const QString& text) {
        stage.log(LevelError, QStringLiteral("TThrSrv_PrepareSrv exception: ") + text, server, srv.User);
    };

    bool queued = false;
    bool removed = false;
    for (int i = 0; i < logNames.size(); ++i) {
        if (stage.stopping())
            break;
        const QString& name = logNames.at(i);
        emit stage.prepareRow(server,
                              QStringLiteral("Preparing Event Retrieval ... [ %1% ]")
                                  .arg(RoundHalfEven(double(i) * 100.0 / double(logNames.size()))),
                              0, false);
        // The bookmark row keeps the name as stored; it is found by what it keeps. The event books
        // show a log by that name too, so a log whose name is longer than the column is ticked
        // there under its stored name (or under one that earlier versions showed).
        const QString& storedLog = storedNames.at(i);
        if (storedLog.isEmpty())
            continue; // shares its stored name with another log (said above)
        if (!LogSelectedByAnyName(name, o.SelectedEventLogs))
            continue;
        const Bookmark* found = FindBookmark(books, storedLog);
        if (!found)
            continue;
        const Bookmark book = *found;
        const BookmarkMeaning mark = MeaningOf(book.value);

        TNTEventLog reader;
        reader.SetServices(services.services);
        reader.SetServer(server);
        reader.SetLog(name);
        reader.SetSource(name);
        reader.UserName = srv.User;
        reader.Domain = srv.Domain;
        reader.Password = srv.Password;
        reader.Open();
        if (!reader.Active())
            continue;
        // A failed call is no empty log: the bookmark stays as it is and the log waits for the
        // next retrieval.
        quint32 count = 0, oldest = 0;
        if (!reader.GetRecordCount(&count) || !reader.GetOldestRecordNumber(&oldest)) {
            prepareError(QStringLiteral("%1: %2").arg(name, systemErrorText(pf::lastError())));
            continue;
        }
        try {
            if (count == 0) {
                // An empty log starts numbering afresh: its next records are all new.
                if (mark.known) {
                    LockUnless lock(stopping);
                    if (lock.held() &&
                        ResetBookmark(db, srv.Id, book.evbId, book.value) == StoreResult::ServerGone) {
                        removed = true;
                        break;
                    }
                }
                continue;
            }
            // Record numbers are 32-bit and wrap: the log's records run from the oldest on, modulo
            // 2^32, so a newest number below the oldest one is a wrapped log, not a cleared one.
            const quint32 newest = oldest + count - 1;
            quint32 toRead = count;
            BookmarkValue expected = book.value;
            if (o.RetrieveRememberLast && mark.known) {
                const quint32 place = mark.last - oldest; // the bookmark's place in the log's own order
                bool asNew = true;
                QList<CheckedRecord> around;
                if (place < count) {
                    // The log holds a record of the bookmark's number: it is the one stored unless
                    // the log was cleared and written past the bookmark since.
                    quint32 error = 0;
                    if (!readAroundBookmark(reader, mark.last, oldest, &around, &error)) {
                        prepareError(QStringLiteral("%1: %2").arg(name, systemErrorText(error)));
                        continue;
                    }
                    LockUnless lock(stopping);
                    if (!lock.held())
                        continue;
                    asNew = compareStored(StoredRecordsOf(db, srv.Id, storedLog, numbersOf(around)),
                                          around) == BookmarkCheck::Cleared;
                    if (!asNew)
                        toRead = count - 1 - place; // the records after the bookmark
                }
                // Otherwise the bookmark is not in the log: it was cleared or restarted (the
                // bookmark lies ahead of the newest record), or every record after the bookmark
                // was overwritten unread. Either way all of it is new.
                if (asNew) {
                    // The bookmark goes back to "nothing stored" at once, in a transaction that
                    // checks it still holds what was read (and, when rows were compared, that
                    // none of them has since been stored from the log as it is now), so a job
                    // that stores nothing leaves the log to be read whole, and of two retrievals
                    // only one reads it.
                    LockUnless lock(stopping);
                    if (!lock.held())
                        continue;
                    const StoreResult reset = ResetBookmark(db, srv.Id, book.evbId, book.value, [&] {
                        return around.isEmpty() ||
                               compareStored(StoredRecordsOf(db, srv.Id, storedLog, numbersOf(around)),
                                             around) == BookmarkCheck::Cleared;
                    });
                    if (reset == StoreResult::ServerGone) {
                        removed = true;
                        break;
                    }
                    if (reset != StoreResult::Stored)
                        continue; // another retrieval has it
                    expected = NoBookmark();
                }
            }
            bool coversLog = true;
            if (o.RetrieveMaxLimit && o.RetrieveMaxEvents >= 0 && toRead > quint32(o.RetrieveMaxEvents)) {
                toRead = quint32(o.RetrieveMaxEvents);
                coversLog = false;
            }
            if (toRead == 0)
                continue;
            stage.log(LevelDebug,
                      QStringLiteral("Prepare for retrieving %1/%2 (LastRec seen: %3; LastRec curr:%4)")
                          .arg(server, name)
                          .arg(mark.last)
                          .arg(newest),
                      server, srv.User);
            TEVThrRec job;
            job.SrvID = srv.Id;
            job.Server = server;
            job.Domain = srv.Domain;
            job.Log = name;
            job.LogName = name;
            job.StoredLog = storedLog;
            job.RecordsToRead = toRead;
            job.StartOffset = qint64(count) - qint64(toRead);
            job.User = srv.User;
            job.Password = srv.Password;
            job.OSType = srv.OSType;
            job.NewestRecord = newest;
            job.FirstRecord = newest - toRead + 1;
            job.EvbID = book.evbId;
            job.Expected = expected;
            job.CoversLog = coversLog;
            run.jobs.push(std::move(job));
            queued = true;
        } catch (const SqlError& e) {
            stage.log(LevelError, QStringLiteral("Updating svlSrvBooks thread exception: ") + e.text(),
                      server, srv.User);
            run.storeFailed(e.text());
        }
    }
    if (removed) {
        serverRemoved(queued);
        return;
    }
    emit stage.prepareRow(server, QStringLiteral("Ready for Event Retrieval!"), 0, false);

    if (run.diskInfo) {
        TServerRec d;
        d.Id = srv.Id;
        d.Name = srv.Name;
        d.FQDN = srv.FQDN;
        d.User = srv.User;
        d.Password = srv.Password;
        d.Domain = srv.Domain;
        run.driveServers.push(std::move(d));
    }
    emit stage.prepareRow(server, QStringLiteral("Ready for Event Retrieval!"), 1, !queued);
}

void RetrievalStage::prepareWorker()
{
    log(LevelDebug, QStringLiteral("TThrSrv_PrepareSrv threadID: :%1)").arg(WorkerThreadNumber()), QString(),
        QString());
    WorkerConnection conn(m_run->protocol, m_run->databaseString);
    const StoppableBusyWait busy(conn.database(), [this] { return stopping(); });
    m_run->servers.drain([this] { return stopping(); },
                         [&](TServerRec& srv) {
                             if (!conn.isOpen()) {
                                 log(LevelError,
                                     QStringLiteral("TThrSrv_PrepareSrv exception: ") + conn.errorText(),
                                     serverText(srv), srv.User);
                                 m_run->storeFailed(conn.errorText());
                                 return;
                             }
                             PrepareServer(*this, *m_run, conn.database(), srv);
                         });
}

// ----- events ----------------------------------------------------------------------------------

namespace {

enum class ReadOutcome { Record, Overwritten, End, Failed };

// Thrown into a store's write when the retrieval was stopped past the grace: the write is rolled
// back.
struct StoppedWriting {};

// Reads the record of that number: from the reader's read-ahead while it holds it, else one call
// to the log refills the read-ahead from that number on. Overwritten: the log no longer holds it
// (its oldest record is newer); End: the log holds no such record any more (cleared or shorter);
// Failed: any other error, in *error.
ReadOutcome ReadJobRecord(TNTEventLog& reader, quint32 number, quint32* error)
{
    if (reader.ReadRecordNumber(number) && reader.Record().RecordNumber() == number)
        return ReadOutcome::Record;
    *error = reader.LastReadError();
    switch (*error) {
    case pf::ERROR_INVALID_PARAMETER_CODE:
        return ReadOutcome::Overwritten;
    case pf::ERROR_HANDLE_EOF_CODE:
    case pf::ERROR_EVENTLOG_FILE_CHANGED_CODE:
        return ReadOutcome::End;
    default:
        return ReadOutcome::Failed;
    }
}

RetrievedEvent makeRow(TNTEventLogRecord& rec)
{
    RetrievedEvent row;
    row.recordNr = rec.RecordNumber();
    row.type = CutToWidth(rec.EventTypeName(), 20).toUtf8();
    row.dt = storedTimeText(rec).toUtf8();
    row.source = CutToWidth(rec.SourceName(), 64).toUtf8();
    row.message =
        CutToWidth(rec.Description(), 4000).toUtf8(); // before the category: it finds the category file
    QString category = rec.CategoryText();
    if (category.size() > 64)
        category = QStringLiteral("None");
    row.category = category.toUtf8();
    row.eventId = storedEventId(rec).toUtf8();
    row.user = CutToWidth(rec.AccountName(), 128).toUtf8();
    const QString computer = rec.ComputerName();
    const int dot = computer.indexOf(QLatin1Char('.'));
    row.computer = CutToWidth(dot < 0 ? computer : computer.left(dot), 128).toUtf8();
    return row;
}

// The rows of a whole-log job until they are stored in one transaction: in memory up to a bound,
// the rest in a temporary file, so that memory stays flat however long the log.
class RowSpool {
public:
    explicit RowSpool(qsizetype memoryBytes) : m_limit(memoryBytes) {}

    bool add(RetrievedEvent row)
    {
        m_bytes += row.bytes();
        m_rows.push_back(std::move(row));
        ++m_count;
        return m_bytes <= m_limit || spill();
    }
    qint64 count() const { return m_count; }
    QString errorText() const { return m_error; }
    // The rows in the order added.
    RowSource source()
    {
        if (m_file) {
            m_out.setDevice(nullptr);
            m_file->seek(0);
            m_in.setDevice(m_file.get());
        }
        m_next = 0;
        m_fromFile = 0;
        return [this](RetrievedEvent& r) {
            if (m_fromFile < m_inFile) {
                ++m_fromFile;
                m_in >> r.type >> r.dt >> r.source >> r.category >> r.eventId >> r.user >> r.computer >>
                    r.message >> r.recordNr;
                if (m_in.status() != QDataStream::Ok)
                    throw SqlError(QStringLiteral("The rows read could not be read back: ") +
                                   m_file->errorString());
                return true;
            }
            if (m_next < m_rows.size()) {
                r = m_rows[m_next++];
                return true;
            }
            return false;
        };
    }

private:
    bool spill()
    {
        if (!m_file) {
            m_file = std::make_unique<QTemporaryFile>();
            if (!m_file->open()) {
                m_error = m_file->errorString();
                return false;
            }
            m_out.setDevice(m_file.get());
        }
        for (const RetrievedEvent& r : m_rows)
            m_out << r.type << r.dt << r.source << r.category << r.eventId << r.user << r.computer
                  << r.message << r.recordNr;
        if (m_out.status() != QDataStream::Ok) {
            m_error = m_file->errorString();
            return false;
        }
        m_inFile += qint64(m_rows.size());
        m_rows.clear();
        m_bytes = 0;
        return true;
    }

    qsizetype m_limit;
    qsizetype m_bytes = 0;
    qint64 m_count = 0;
    std::vector<RetrievedEvent> m_rows;
    std::unique_ptr<QTemporaryFile> m_file;
    QDataStream m_out, m_in;
    qint64 m_inFile = 0, m_fromFile = 0;
    std::size_t m_next = 0;
    QString m_error;
};

// One job's reading and storing.
class JobRun {
public:
    JobRun(RetrievalStage& stage, RetrievalRun& run, EventStore* store, const TEVThrRec& job)
        : m_stage(stage), m_run(run), m_store(store), m_job(job), m_expected(job.Expected)
    {
        m_target.listId = run.listId;
        m_target.srvId = job.SrvID;
        m_target.log = job.StoredLog;
        m_target.server = job.Server;
        m_target.domain = job.Domain;
        m_target.evbId = job.EvbID;
    }

    qint64 run()
    {
        row(QStringLiteral("initializing ..."));
        const TOptions& o = m_run.options;
        m_reader.SetServices(m_run.services.services);
        m_reader.SetServer(m_job.Server);
        m_reader.SetLog(m_job.Log);
        m_reader.SetSource(m_job.Log);
        // With remembering on, the job reads its range oldest first, so the bookmark can follow
        // what is stored; each call to the log fills the read-ahead with many records and the
        // next ones are served from it without asking the log again. With remembering off the
        // newest come first, as the log lists them.
        m_reader.SetReadMode(o.RetrieveRememberLast ? rmForward : rmBackward);
        m_reader.SetCheckReadAhead(false);
        m_reader.UserName = m_job.User;
        m_reader.Domain = m_job.Domain;
        m_reader.Password = m_job.Password;
        m_reader.UseNewEventLogAPI = m_run.newApiLocal && m_job.OSType >= 7 && m_job.OSType <= 11;
        m_reader.Open();
        if (!m_reader.Active()) {
            log(LevelError, QStringLiteral("TThrSrv_GetSrvEvents exception ") +
                                systemErrorText(m_reader.LastReadError()));
            return 0;
        }
        if (o.RetrieveRememberLast)
            collectNew();
        else
            collectWhole();
        m_run.stored.fetch_add(m_stored);
        if (o.ClearLogOnServer && m_complete && m_clean && m_job.CoversLog && !m_run.aborted())
            clearLog();
        m_run.readCalls.fetch_add(qint64(m_reader.ReadCalls()));
        m_run.recordsRead.fetch_add(qint64(m_reader.RecordsRead()));
        m_reader.Close();
        return m_stored;
    }

private:
    void row(const QString& status) { emit m_stage.eventsRow(m_job.Server, m_job.LogName, status, 0); }
    void log(int level, const QString& text) { m_stage.log(level, text, m_job.Server, m_job.User); }

    void progress(quint32 remaining)
    {
        const int pct = 100 - RoundHalfEven(double(remaining) * 100.0 / double(m_job.RecordsToRead));
        if (pct > m_progress) {
            m_progress = pct;
            row(QStringLiteral("Retrieving Events ... [ %1% ]").arg(pct));
        }
    }

    // Reads the next record of the job, by number. False ends the reading: the end of what the
    // log holds, a failed read (logged) or an overwritten stretch that leaves nothing to read.
    bool read(quint32& number, quint32& remaining, bool forward)
    {
        quint32 error = 0;
        const ReadOutcome outcome = ReadJobRecord(m_reader, number, &error);
        switch (outcome) {
        case ReadOutcome::Record:
            return true;
        case ReadOutcome::Overwritten:
            if (forward) {
                // Overwritten since the job was made: go on from the log's oldest record.
                const quint32 oldest = m_reader.OldestRecordNumber();
                const quint32 skip = oldest - number; // modulo 2^32, as the log numbers
                if (oldest == 0 || skip == 0)
                    return false;
                if (skip > remaining) {
                    // The whole range is gone: nothing of it is left to read.
                    m_lastRead = m_job.NewestRecord;
                    m_anyRead = true;
                    remaining = 0;
                    m_complete = true;
                    return false;
                }
                number = oldest;
                remaining -= skip;
                return read(number, remaining, forward);
            }
            // Read newest first: everything older is gone, so all that is left was read.
            remaining = 0;
            m_complete = true;
            return false;
        case ReadOutcome::End:
            log(LevelDebug, QStringLiteral("TThrSrv_GetSrvEvents(id: %1) log \"%2\" rec: \"%3\" was NIL!!!")
                                .arg(WorkerThreadNumber())
                                .arg(m_job.LogName)
                                .arg(number));
            return false;
        case ReadOutcome::Failed:
            log(LevelError, QStringLiteral("TThrSrv_GetSrvEvents exception: ") + systemErrorText(error));
            m_clean = false;
            return false;
        }
        return false;
    }

    // Remembering on: oldest first, stored a batch at a time with the bookmark moved over it.
    void collectNew()
    {
        const BatchLimit limit = m_run.limit;
        m_number = m_job.FirstRecord;
        m_remaining = m_job.RecordsToRead;
        bool stored = true;
        while (m_remaining > 0 && !m_stage.stopping()) {
            if (!read(m_number, m_remaining, true))
                break;
            TNTEventLogRecord& rec = m_reader.Record();
            if (m_run.options.IsTypeSelected(rec.EventTypeName())) {
                m_batch.push_back(makeRow(rec));
                m_batchBytes += m_batch.back().bytes();
            }
            m_lastRead = m_number;
            m_anyRead = true;
            ++m_number;
            --m_remaining;
            progress(m_remaining);
            if (m_remaining == 0)
                m_complete = true;
            if ((m_batch.size() >= limit.rows || m_batchBytes >= limit.bytes) && !(stored = flush()))
                break;
        }
        // What was read is stored, also when the log failed or went away in the middle.
        if (stored)
            flush();
    }

    // A record's place in the job's range (the range's first record is 0), in the log's order.
    quint32 place(quint32 number) const { return number - m_job.FirstRecord; }

    // Stores the batch and moves the bookmark over every record read. False when nothing more
    // may be stored for the job (a failed batch, a bookmark moved elsewhere, a stop).
    bool flush()
    {
        if (!m_anyRead)
            return true;
        if (m_batch.empty() && BookmarkOf(m_lastRead, m_store->numberColumn()) == m_expected)
            return true;
        if (!m_batch.empty())
            row(QStringLiteral("Updating data (%1 records) ...").arg(m_stored + qint64(m_batch.size())));
        WriterLock lock(m_run);
        if (!lock.held()) {
            notStored(Unstored::StoppedWaiting);
            return false;
        }
        try {
            // Another retrieval of the same database may have moved the bookmark since this one
            // read it: the records it stored are dropped from the batch and the rest follows on.
            for (int attempt = 0; attempt < 8; ++attempt) {
                const BookmarkValue next = BookmarkOf(m_lastRead, m_store->numberColumn());
                qint64 added = 0;
                const StoreResult result = m_store->append(m_target, m_batch, m_expected, next, &added);
                if (result == StoreResult::Stored) {
                    m_stored += added;
                    m_expected = next;
                    m_batch.clear();
                    m_batchBytes = 0;
                    return true;
                }
                if (result == StoreResult::ServerGone) {
                    notStored(Unstored::ServerRemoved);
                    return false;
                }
                if (!followMovedBookmark(m_store->bookmark(m_target.evbId)))
                    return false;
                if (m_batch.empty() && BookmarkOf(m_lastRead, m_store->numberColumn()) == m_expected)
                    return true;
            }
        } catch (const SqlError& e) {
            storeFailed(e);
            return false;
        }
        return leaveToOther();
    }

    // The bookmark was moved by another retrieval to current. When it stands within this job's
    // range, the records up to it are stored: they leave the batch, and reading goes on after
    // it. When it stands past the range, every record of the range is stored. Otherwise (it was
    // set back, the log was read anew) the log is left to the other retrieval. False when nothing
    // more is to be stored.
    bool followMovedBookmark(const BookmarkValue& current)
    {
        const BookmarkMeaning mark = MeaningOf(current);
        if (!mark.known)
            return leaveToOther();
        const quint32 at = place(mark.last);
        if (at < m_job.RecordsToRead) {
            std::erase_if(m_batch, [&](const RetrievedEvent& r) { return place(r.recordNr) <= at; });
            m_batchBytes = 0;
            for (const RetrievedEvent& r : m_batch)
                m_batchBytes += r.bytes();
            m_expected = current;
            if (at >= place(m_lastRead)) {
                // The other one is ahead: go on reading after its bookmark.
                m_lastRead = mark.last;
                m_number = mark.last + 1;
                m_remaining = m_job.RecordsToRead - 1 - at;
                m_complete = m_remaining == 0;
            }
            return true;
        }
        if (mark.last - m_job.NewestRecord < 0x80000000u) {
            // Past the range's end: all of it is stored.
            m_batch.clear();
            m_batchBytes = 0;
            m_expected = current;
            m_lastRead = mark.last;
            m_remaining = 0;
            m_complete = true;
            return false;
        }
        return leaveToOther();
    }

    // Why the records a job read were not stored.
    enum class Unstored {
        StoppedReading, // a whole-log re-read stopped before its end
        StoppedWaiting, // stopped while it waited for the database, past the grace
        StoppedWriting, // a whole-log replacement stopped past the grace
        ServerRemoved,  // the server left the inventory (or with its list)
    };
    // One line per log whose records read were not stored, saying why and what is left: after a
    // stop (information) the log's stored rows as they were, or with remembering on, the records
    // not stored in the log for the next retrieval (the bookmark did not move over them); after a
    // removal (a warning) nothing, and the job stops, as nothing more can be stored for it.
    void notStored(Unstored why)
    {
        m_clean = false;
        const bool remembering = m_run.options.RetrieveRememberLast;
        // With remembering on, the batches stored before stay stored: the log was stored in part.
        const bool inPart = remembering && why != Unstored::ServerRemoved && m_expected != m_job.Expected;
        const QString head = QStringLiteral("Event log \"%1\" was not stored%2: ")
                                 .arg(m_job.LogName, inPart ? QStringLiteral(" whole") : QString());
        QString reason;
        switch (why) {
        case Unstored::ServerRemoved:
            log(LevelWarning,
                head + QStringLiteral("its server was removed from the server list meanwhile."));
            return;
        case Unstored::StoppedReading:
            reason = QStringLiteral("the retrieval was stopped while its records were read");
            break;
        case Unstored::StoppedWaiting:
            reason = QStringLiteral("the retrieval was stopped while it waited for the database");
            break;
        case Unstored::StoppedWriting:
            reason = QStringLiteral("the retrieval was stopped while its rows were written");
            break;
        }
        log(LevelInformation,
            head + reason +
                (remembering
                     ? QStringLiteral("; the records not stored stay in the log for the next retrieval.")
                     : QStringLiteral("; its stored rows are left as they were.")));
    }

    // A store that failed: past the grace of a stop, a wait for another program's write given up
    // (the write fails as busy), which is no fault of the database; otherwise the error.
    void storeFailed(const SqlError& e)
    {
        if (m_run.giveUpWriting()) {
            notStored(Unstored::StoppedWaiting);
            return;
        }
        log(LevelError, QStringLiteral("Updating data thread exception: ") + e.text());
        m_run.storeFailed(e.text());
        m_clean = false;
    }

    bool leaveToOther()
    {
        log(LevelWarning,
            QStringLiteral("Event log \"%1\" was retrieved by another retrieval at the same time; its "
                           "records are left to that one.")
                .arg(m_job.LogName));
        m_clean = false;
        return false;
    }

    // Remembering off: newest first. A log read whole replaces its stored events in one
    // transaction (their reviewed marks go over to the new rows of the same records), and its
    // bookmark moves with them. A re-read cut short by a cancel or a stop changes nothing: the
    // stored rows, their marks and the bookmark stay as they were. Cut short otherwise (a failed
    // read, a host that stops answering, a log cleared meanwhile), the records read that are not
    // stored yet are added, nothing is deleted and the bookmark stays, so a later retrieval
    // stores each record once.
    void collectWhole()
    {
        RowSpool spool(m_run.limit.bytes);
        quint32 number = m_job.NewestRecord;
        quint32 remaining = m_job.RecordsToRead;
        bool stopped = false;
        while (remaining > 0) {
            if ((stopped = m_stage.stopping()))
                break;
            if (!read(number, remaining, false))
                break;
            TNTEventLogRecord& rec = m_reader.Record();
            if (m_run.options.IsTypeSelected(rec.EventTypeName()) && !spool.add(makeRow(rec))) {
                log(LevelError, QStringLiteral("Updating data thread exception: ") + spool.errorText());
                m_run.storeFailed(spool.errorText());
                m_clean = false;
                return;
            }
            --number;
            --remaining;
            progress(remaining);
            if (remaining == 0)
                m_complete = true;
        }
        if (stopped) {
            notStored(Unstored::StoppedReading);
            return;
        }
        // When no record passes the type choice, nothing is deleted.
        if (spool.count() == 0)
            return;
        row(QStringLiteral("Updating data (%1 records) ...").arg(spool.count()));
        WriterLock lock(m_run);
        if (!lock.held()) {
            notStored(Unstored::StoppedWaiting);
            return;
        }
        // A long write stopped past the grace is rolled back, so the stop does not wait for it and
        // the stored rows stay as they were.
        RowSource rows = spool.source();
        const RowSource source = [&](RetrievedEvent& r) {
            if (m_run.giveUpWriting())
                throw StoppedWriting();
            return rows(r);
        };
        try {
            if (m_complete) {
                const BookmarkValue bookmark = BookmarkOf(m_job.NewestRecord, m_store->numberColumn());
                if (m_store->replace(m_target, source, bookmark) == StoreResult::ServerGone) {
                    notStored(Unstored::ServerRemoved);
                    return;
                }
                m_stored = spool.count();
                m_expected = bookmark;
            } else {
                MissingAdded added;
                if (m_store->addMissing(m_target, source, &added) == StoreResult::ServerGone) {
                    notStored(Unstored::ServerRemoved);
                    return;
                }
                m_stored = added.added;
                // Said by what the transaction found: rows kept are claimed only where there were.
                log(LevelWarning,
                    added.logHadRows
                        ? QStringLiteral("Event log \"%1\" was not read whole: of the %2 records read, the "
                                         "%3 not stored before were added; the rows stored before are kept.")
                              .arg(m_job.LogName)
                              .arg(spool.count())
                              .arg(m_stored)
                        : QStringLiteral("Event log \"%1\" was not read whole: the %2 records read were "
                                         "stored; it held no rows before.")
                              .arg(m_job.LogName)
                              .arg(m_stored));
            }
        } catch (const StoppedWriting&) {
            notStored(Unstored::StoppedWriting);
        } catch (const SqlError& e) {
            storeFailed(e);
        }
    }

    // Clears the log only when every record of it was read and stored and nothing was written
    // since: a cut by the maximum, a cancel or an error leaves it alone.
    void clearLog()
    {
        quint32 count = 0, oldest = 0;
        if (!m_reader.GetRecordCount(&count) || !m_reader.GetOldestRecordNumber(&oldest) || count == 0 ||
            oldest + count - 1 != m_job.NewestRecord)
            return;
        if (!m_reader.ClearLog(QString())) {
            log(LevelDebug, QStringLiteral("Event Log \"%1\" was not cleared. %2")
                                .arg(m_job.Log, systemErrorText(pf::lastError())));
            return;
        }
        // The log numbers afresh from 1: nothing of it is stored now. The bookmark says so with a
        // value this job did not start from, so that a second retrieval still holding that value
        // (it read the log before this one stored it) finds its bookmark moved: "nothing stored",
        // or when the job started from that, record 0 (not in a log that starts at 1, so the next
        // retrieval reads the log whole as well).
        const BookmarkValue reset =
            m_job.Expected == NoBookmark() ? BookmarkOf(0, m_store->numberColumn()) : NoBookmark();
        try {
            WriterLock lock(m_run);
            if (lock.held())
                m_store->append(m_target, {}, m_expected, reset);
        } catch (const SqlError& e) {
            log(LevelError, QStringLiteral("Updating data thread exception: ") + e.text());
            m_run.storeFailed(e.text());
        }
    }

    RetrievalStage& m_stage;
    RetrievalRun& m_run;
    EventStore* m_store;
    const TEVThrRec& m_job;
    StoreTarget m_target;
    BookmarkValue m_expected;
    TNTEventLog m_reader;
    std::vector<RetrievedEvent> m_batch;
    qsizetype m_batchBytes = 0;
    qint64 m_stored = 0;
    quint32 m_lastRead = 0;
    quint32 m_number = 0;    // the next record to read
    quint32 m_remaining = 0; // records of the range still to read
    bool m_anyRead = false;
    bool m_complete = false; // every record of the range was read (or is gone)
    bool m_clean = true;     // no read, batch or store failed
    int m_progress = 0;
};

} // namespace

void RetrievalStage::eventsWorker()
{
    const bool own = !m_run->sharedStore;
    std::unique_ptr<WorkerConnection> conn;
    std::unique_ptr<StoppableBusyWait> busy;
    std::unique_ptr<EventStore> ownStore;
    if (own) {
        conn = std::make_unique<WorkerConnection>(m_run->protocol, m_run->databaseString);
        if (conn->isOpen()) {
            // As the shared writer does: a stopped run waits for another program's write no
            // longer than the grace.
            RetrievalRun* run = m_run.get();
            busy =
                std::make_unique<StoppableBusyWait>(conn->database(), [run] { return run->giveUpWriting(); });
            ownStore = MakeQtEventStore(conn->database());
        }
    }
    EventStore* store = own ? ownStore.get() : m_run->sharedStore.get();
    m_run->jobs.drain([this] { return stopping(); },
                      [&](TEVThrRec& job) {
                          QElapsedTimer clock;
                          clock.start();
                          if (store)
                              JobRun(*this, *m_run, store, job).run();
                          else {
                              const QString reason = conn ? conn->errorText() : QString();
                              log(LevelError, QStringLiteral("Updating data thread exception: ") + reason,
                                  job.Server, job.User);
                              m_run->storeFailed(reason);
                          }
                          const bool aborted = m_run->aborted();
                          emit eventsRow(job.Server, job.LogName,
                                         (aborted
                                              ? QStringLiteral("Aborted by user! Running Time: %1 sec")
                                              : QStringLiteral("Retrieving completed! Running Time: %1 sec"))
                                             .arg(RunningTimeText(clock.elapsed())),
                                         aborted ? 2 : 1);
                      });
    ownStore.reset();
    busy.reset();
}

// ----- disks -----------------------------------------------------------------------------------

void RetrievalStage::diskWorker(int)
{
    const quint64 id = WorkerThreadNumber();
    m_run->driveServers.drain(
        [this] { return stopping(); },
        [&](TServerRec& srv) {
            const QString server = serverText(srv);
            const QList<TThLDriveInf> found = ReadServerDrives(
                srv, id, [&](int level, const QString& text) { log(level, text, server, srv.User); },
                m_run->services);
            m_run->addDisks(found);
        });
}

} // namespace svl
