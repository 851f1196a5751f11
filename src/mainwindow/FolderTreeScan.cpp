/*
 * Scans a folder tree with a pool of workers and shows the result in a Qt item model while the
 * scan is still going on. The scanner resolves the root, adds it as the first folder of the shared
 * data and starts a task whose workers take folders from one queue, list them and queue the
 * subfolders they find. Each new folder also lands in an unpublished list, which the model empties
 * on the main thread and turns into rows. The file, folder and byte totals are atomics on the
 * folders themselves, so the model reads them without a lock. The rows, by contrast, belong to the
 * main thread alone. When the task ends, the scanner publishes what is left, sorts the tree and
 * returns to idle.
 */
#include "FolderTreeScan.h"

#include "Platform.h"
#include "PlatformErrors.h"
#include "svlText.h"

#include <QCollator>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>

#include <algorithm>
#include <chrono>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace svl {

// ----- shared data -------------------------------------------------------------------------------

FolderInfo* FolderScanData::add(const QString& name, const QByteArray& localPath, FolderInfo* parent)
{
    // The folder is filled in before the lock is taken, so no other thread can see it half built.
    // Both lists grow under one lock, and the raw pointer stays valid because the deque owns the
    // object through a unique_ptr.
    auto f = std::make_unique<FolderInfo>();
    f->name = name;
    f->localPath = localPath;
    f->parent = parent;
    FolderInfo* raw = f.get();
    std::lock_guard l(lock);
    folders.push_back(std::move(f));
    unpublished.push_back(raw);
    return raw;
}

std::vector<FolderInfo*> FolderScanData::takeUnpublished()
{
    // Swapping with an empty vector hands over the whole batch and keeps the lock for a moment
    // only, so the workers are hardly held up. A folder is handed out exactly once.
    std::lock_guard l(lock);
    std::vector<FolderInfo*> out;
    out.swap(unpublished);
    return out;
}

QString FolderScanData::displayPath(const FolderInfo* folder) const
{
    QStringList names;
    // The walk stops at the folder without a parent, the root, whose own name is left out because
    // rootDisplayPath stands for it. With the root "\\SRV01\C$" and a folder Temp below Windows,
    // the names are Windows and Temp and the result is "\\SRV01\C$\Windows\Temp". The root itself
    // and a null folder both give the root's path.
    for (const FolderInfo* f = folder; f && f->parent; f = f->parent)
        names.prepend(f->name);
    if (names.isEmpty())
        return rootDisplayPath;
    const QChar separator = rootDisplayPath.contains(QLatin1Char('\\')) ? QLatin1Char('\\') : QLatin1Char('/');
    QString path = rootDisplayPath;
    // A root such as "/" or "C:\" ends with the separator already and must not get a second one.
    if (!path.endsWith(separator))
        path += separator;
    return path + names.join(separator);
}

QStringList FolderScanPriorityTexts()
{
    return {"Idle Priority",   "Lowest Priority", "Lower Priority",
            "Normal Priority", "Higher Priority", "Highest Priority"};
}

QThread::Priority FolderScanPriority(int boxIndex)
{
    static const QThread::Priority priorities[] = {QThread::IdlePriority,   QThread::LowestPriority,
                                                   QThread::LowPriority,    QThread::NormalPriority,
                                                   QThread::HighPriority,   QThread::HighestPriority};
    // An index outside 0 to 5 falls back to LowPriority, the same as index 2.
    return boxIndex >= 0 && boxIndex < 6 ? priorities[boxIndex] : QThread::LowPriority;
}

QString FolderScanLocalRoot(const QString& root, QString* error)
{
    // Blanks around the path are dropped before its form is judged. A leading backslash or a colon
    // as the second character makes it a Windows path; anything else is local, and a relative one
    // is resolved against the current directory.
    const QString trimmed = root.trimmed();
    if (trimmed.isEmpty()) {
        if (error)
            *error = QStringLiteral("No folder given.");
        return QString();
    }
    // A local folder is itself; a Windows path (a drive of the local computer, a server's share)
    // is the folder the network maps it to.
    if (!trimmed.startsWith(QLatin1Char('\\')) && !(trimmed.size() >= 2 && trimmed[1] == QLatin1Char(':')))
        return QDir(trimmed).absolutePath();
    const platform::MappedPath m = platform::windowsFiles().map(trimmed);
    if (m.error != 0) {
        if (error)
            *error = platform::SysErrorMessage(m.error);
        return QString();
    }
    return m.localPath;
}

// ----- the task ----------------------------------------------------------------------------------

FolderScanTask::FolderScanTask(std::shared_ptr<FolderScanData> data, int workers)
    : Task(QStringLiteral("Folder tree size scan")), m_data(std::move(data)), m_workers(std::max(1, workers))
{
}

bool FolderScanTask::run()
{
    FolderInfo* root = m_data->root();
    if (!root)
        return false;
    if (m_data->rootLocalPath.isEmpty()) {
        // A root that could not be resolved is treated as one skipped folder and not as a failed
        // run, so the closing status text mentions it.
        m_data->skipped.fetch_add(1);
        return true;
    }
    {
        // The root must be queued and counted before the workers start. With an empty queue and
        // m_pending at 0 they would take the scan for finished and leave at once.
        std::lock_guard l(m_queueLock);
        m_queue.push_back(root);
        m_pending = 1;
    }
    runParallel(m_workers, [this](int) { work(); });
    // Every worker left through the queue's lock: taking it orders all their writes before what
    // follows on this thread and on the owner's.
    std::lock_guard l(m_queueLock);
    return !isCanceled();
}

void FolderScanTask::work()
{
    for (;;) {
        FolderInfo* folder = nullptr;
        {
            std::unique_lock l(m_queueLock);
            // An empty queue alone does not mean the end, since a folder still being listed may
            // add more. A root with two subfolders takes m_pending from 1 to 3 while it is listed,
            // to 2 when it is done, and to 0 after both subfolders.
            m_queueWait.wait(l, [this] { return !m_queue.empty() || m_pending == 0; });
            if (m_queue.empty())
                return; // every folder is done
            folder = m_queue.front();
            m_queue.pop_front();
        }
        // After a cancel the queued folders are taken and dropped, so the pool drains at once.
        if (!isCanceled())
            list(folder);
        // The count drops only after list() has queued and counted the subfolders, so it cannot
        // reach 0 while part of the tree is still to come. At 0 every sleeping worker has to be
        // woken, as each must see the end for itself.
        std::lock_guard l(m_queueLock);
        if (--m_pending == 0)
            m_queueWait.notify_all();
    }
}

void FolderScanTask::list(FolderInfo* folder)
{
    const int now = m_data->listing.fetch_add(1) + 1;
    int peak = m_data->peakListing.load();
    // Raises the peak without a lock. A failed exchange reloads peak, so the loop ends once this
    // worker has stored its number or another has stored one at least as high.
    while (now > peak && !m_data->peakListing.compare_exchange_weak(peak, now)) {
    }
    // Runs on the worker's thread with no lock held, and several workers may be in it at once, so
    // the function must cope with parallel calls.
    if (m_data->beforeListing)
        m_data->beforeListing(*folder);
    {
        std::lock_guard l(m_data->lock);
        m_data->listerThreads.insert(std::this_thread::get_id());
    }

    qint32 files = 0, folders = 0;
    qint64 bytes = 0;
    DIR* dir = opendir(folder->localPath.constData());
    if (!dir) {
        // The folder keeps its row with zero totals, and the code below the listing still runs, so
        // the count of active listings stays balanced.
        m_data->skipped.fetch_add(1);
    } else {
        const int fd = dirfd(dir);
        // A cancel is noticed between two entries. What was counted up to then is still added to
        // the totals below.
        while (!isCanceled()) {
            const dirent* e = readdir(dir);
            if (!e)
                break;
            const char* name = e->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            unsigned char type = e->d_type;
            struct stat st {};
            bool haveStat = false;
            // Some file systems do not report the entry type, so it has to be looked up; regular
            // files need the lookup for their size anyway. AT_SYMLINK_NOFOLLOW makes a link show
            // up as a link and not as its target.
            if (type == DT_UNKNOWN || type == DT_REG) {
                if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue; // gone meanwhile
                haveStat = true;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
            }
            if (type == DT_LNK)
                continue; // never followed, not a file of this tree
            if (type == DT_DIR) {
                ++folders;
                QByteArray path = folder->localPath;
                if (!path.endsWith('/'))
                    path += '/';
                // The path is extended with the raw bytes of the name, and only the display name
                // is decoded. A name that does not decode properly can therefore still be opened.
                path += name;
                // The child is complete, with its parent set, before it enters the queue, because
                // another worker may take it at once and walk up its ancestors. add() has released
                // the data's lock by the time the queue's lock is taken, so the two are never held
                // together.
                FolderInfo* child = m_data->add(QFile::decodeName(name), path, folder);
                {
                    std::lock_guard l(m_queueLock);
                    m_queue.push_back(child);
                    ++m_pending;
                }
                m_queueWait.notify_one();
                continue;
            }
            // Pipes, sockets and devices arrive here without a lookup so far. They count as files
            // too.
            if (!haveStat && fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            ++files;
            // This is the file's length, not the space it takes on disk, and a file with several
            // hard links in the tree counts once for each name.
            bytes += qint64(st.st_size);
        }
        closedir(dir);
    }
    // One addition per folder along the ancestor chain.
    for (FolderInfo* f = folder; f; f = f->parent) {
        // The walk starts at the folder itself and ends at the root. If b lies in a and a in the
        // root, 3 files of 300 bytes together in b add 3 and 300 to b, a and the root. Relaxed
        // order is enough, as each counter is only a sum and its additions may come in any order.
        if (files)
            f->files.fetch_add(files, std::memory_order_relaxed);
        if (folders)
            f->folders.fetch_add(folders, std::memory_order_relaxed);
        if (bytes)
            f->bytes.fetch_add(bytes, std::memory_order_relaxed);
    }
    m_data->listing.fetch_sub(1);
    maybeAnnounce();
}

void FolderScanTask::maybeAnnounce()
{
    using namespace std::chrono;
    // The steady clock is used because a change of the system time must not stall or hasten the
    // announcements.
    const qint64 nowMs = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    qint64 last = m_lastAnnounceMs.load();
    // Lets at most one signal through per 200 ms, so the main thread is not flooded. With the last
    // one at 1000, a call at 1150 returns and one at 1200 may pass; if several workers get there
    // together, the exchange succeeds for one. Folders found in between wait for the next signal
    // or for the end of the scan.
    if (nowMs - last < 200 || !m_lastAnnounceMs.compare_exchange_strong(last, nowMs))
        return;
    emit foldersFound();
}

// ----- the tree model ----------------------------------------------------------------------------

FolderTreeModel::FolderTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

void FolderTreeModel::setData(std::shared_ptr<FolderScanData> data)
{
    // Dropping the old data may free its folders while m_top and existing indexes still point to
    // them. Both changes therefore stay inside the reset, during which views must not use old
    // indexes.
    beginResetModel();
    m_data = std::move(data);
    m_top.clear();
    endResetModel();
}

FolderInfo* FolderTreeModel::folder(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<FolderInfo*>(index.internalPointer()) : nullptr;
}

QModelIndex FolderTreeModel::indexOf(const FolderInfo* f, int column) const
{
    // A folder that publish() has not inserted yet has no row, so it has no index. For the others
    // the index relies on f->row being the position among the siblings, which publish() and
    // sortTree() maintain.
    if (!f || !f->shown)
        return QModelIndex();
    return createIndex(f->row, column, const_cast<FolderInfo*>(f));
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount)
        return QModelIndex();
    const std::vector<FolderInfo*>& rows = parent.isValid() ? folder(parent)->children : m_top;
    if (row >= int(rows.size()))
        return QModelIndex();
    return createIndex(row, column, rows[size_t(row)]);
}

QModelIndex FolderTreeModel::parent(const QModelIndex& child) const
{
    const FolderInfo* f = folder(child);
    if (!f || !f->parent)
        return QModelIndex();
    return indexOf(f->parent);
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const
{
    // Only the first column has children, as is usual for Qt tree models.
    if (parent.column() > 0)
        return 0;
    return int(parent.isValid() ? folder(parent)->children.size() : m_top.size());
}

int FolderTreeModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const
{
    const FolderInfo* f = folder(index);
    if (!f)
        return QVariant();
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case ColName: return f->name;
        case ColSize: return FormatByteSize(f->bytes.load(std::memory_order_relaxed));
        case ColPercent: {
            const FolderInfo* root = m_top.empty() ? nullptr : m_top.front();
            const qint64 total = root ? root->bytes.load(std::memory_order_relaxed) : 0;
            // Nothing has been counted yet, or all files are empty, so there is no share to show
            // and no division by zero. Otherwise 512 bytes of a total of 2048 give 25.00 %, with
            // the decimal sign of the locale. During a scan the total grows too, so a share can
            // shrink again.
            if (total == 0)
                return QString();
            const double percent = double(f->bytes.load(std::memory_order_relaxed)) * 100.0 / double(total);
            return QLocale().toString(percent, 'f', 2) + QStringLiteral(" %");
        }
        default: return QVariant();
        }
    }
    if (role == Qt::DecorationRole && index.column() == ColName && !m_icon.isNull())
        return m_icon;
    if (role == Qt::TextAlignmentRole && index.column() != ColName)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return QVariant();
}

QVariant FolderTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case ColName: return QStringLiteral("Folder Name");
    case ColSize: return QStringLiteral("Size");
    case ColPercent: return QStringLiteral("Percent");
    default: return QVariant();
    }
}

void FolderTreeModel::publish()
{
    if (!m_data)
        return;
    const std::vector<FolderInfo*> found = m_data->takeUnpublished();
    // Parents come before their children in the list; the rows of one parent go in together.
    size_t i = 0;
    while (i < found.size()) {
        // One insertion covers one run of neighbours with the same parent. Workers list in
        // parallel, so the children of a folder may come in several runs, each with its own
        // insertion. The parent was inserted by an earlier run or batch, so indexOf() finds it.
        FolderInfo* parent = found[i]->parent;
        size_t j = i;
        while (j < found.size() && found[j]->parent == parent)
            ++j;
        std::vector<FolderInfo*>& rows = parent ? parent->children : m_top;
        const int first = int(rows.size());
        // The last row is inclusive: 3 new folders after 4 existing rows are rows 4 to 6. New rows
        // go to the end whatever the sort order is; the next sort puts them in place.
        beginInsertRows(indexOf(parent), first, first + int(j - i) - 1);
        for (size_t k = i; k < j; ++k) {
            found[k]->row = int(rows.size());
            found[k]->shown = true;
            rows.push_back(found[k]);
        }
        endInsertRows();
        i = j;
    }
}

void FolderTreeModel::headerClicked(int column)
{
    if (column < 0 || column >= ColumnCount)
        return;
    m_sortColumn = column;
    // The order starts as descending, so the first click gives ascending. Choosing another column
    // flips it as well.
    m_sortOrder = m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    sortTree(m_sortColumn, m_sortOrder);
}

void FolderTreeModel::sortTree(int column, Qt::SortOrder order)
{
    m_sortColumn = column;
    m_sortOrder = order;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseSensitive);
    // A strict order, so the sort is defined; stable, so equal folders keep their order.
    auto less = [&](const FolderInfo* a, const FolderInfo* b) {
        if (column == ColName)
            return collator.compare(a->name, b->name) < 0;
        return a->bytes.load(std::memory_order_relaxed) > b->bytes.load(std::memory_order_relaxed);
    };
    emit layoutAboutToBeChanged();
    // Persistent indexes, such as a view's selection and expanded folders, hold row numbers that
    // the sort changes. The folders behind them are noted first, and new indexes are made from
    // their new rows afterwards.
    const QModelIndexList before = persistentIndexList();
    std::vector<const FolderInfo*> held;
    held.reserve(size_t(before.size()));
    for (const QModelIndex& i : before)
        held.push_back(folder(i));
    // A std::function, because the lambda calls itself for each level of the tree.
    std::function<void(std::vector<FolderInfo*>&)> sortRows = [&](std::vector<FolderInfo*>& rows) {
        // The totals are read once per sort, so a folder growing meanwhile cannot break the order.
        std::vector<std::pair<qint64, FolderInfo*>> keyed;
        if (column != ColName) {
            keyed.reserve(rows.size());
            for (FolderInfo* f : rows)
                keyed.emplace_back(f->bytes.load(std::memory_order_relaxed), f);
            // Ascending puts the larger total first: 10, 30, 20 become 30, 20, 10. Descending
            // swaps the comparison instead of reversing the result, so folders of equal size keep
            // their order in both directions.
            if (order == Qt::AscendingOrder)
                std::stable_sort(keyed.begin(), keyed.end(), [](auto& a, auto& b) { return a.first > b.first; });
            else
                std::stable_sort(keyed.begin(), keyed.end(), [](auto& a, auto& b) { return b.first > a.first; });
            for (size_t i = 0; i < rows.size(); ++i)
                rows[i] = keyed[i].second;
        } else if (order == Qt::AscendingOrder) {
            std::stable_sort(rows.begin(), rows.end(), less);
        } else {
            std::stable_sort(rows.begin(), rows.end(), [&](const FolderInfo* a, const FolderInfo* b) { return less(b, a); });
        }
        for (size_t i = 0; i < rows.size(); ++i) {
            // The stored row must follow the new position, or indexOf() and parent() would point
            // to a different folder.
            rows[i]->row = int(i);
            sortRows(rows[i]->children);
        }
    };
    sortRows(m_top);
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after << indexOf(held[size_t(i)], before[i].column());
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

// ----- the scanner -------------------------------------------------------------------------------

FolderTreeScanner::FolderTreeScanner(QObject* parent) : QObject(parent) {}

FolderTreeScanner::~FolderTreeScanner()
{
    // Cancelling first keeps the wait short; otherwise the destructor would sit through the rest
    // of the scan.
    m_tasks.cancelAll();
    m_tasks.waitForAll();
    // Reading the task's done flag orders everything its workers wrote before the folders go.
    if (m_task)
        (void)m_task->isDone();
}

QString FolderTreeScanner::buttonText() const
{
    switch (m_state) {
    case Scanning: return QStringLiteral("Stop");
    case Cancelling: return QStringLiteral("Canceling ...");
    default: return QStringLiteral("Scan");
    }
}

void FolderTreeScanner::setState(State s)
{
    // The state is stored before the signal, so a slot that asks for state() or buttonText() gets
    // the new one.
    m_state = s;
    emit stateChanged(int(s));
}

void FolderTreeScanner::setStatus(const QString& text)
{
    m_status = text;
    emit statusChanged(text);
}

void FolderTreeScanner::scan(const QString& root, int priorityIndex)
{
    if (m_state != Idle)
        return;
    m_canceled = false;
    auto data = std::make_shared<FolderScanData>();
    data->rootDisplayPath = root;
    // An unreachable root leaves this path empty. The scan still starts, and the task counts the
    // root as skipped.
    data->rootLocalPath = FolderScanLocalRoot(root);
    data->beforeListing = beforeListing;
    QString name = root;
    // Finds the root's row name, its last path element. "\\SRV01\C$\" loses the trailing backslash
    // and becomes "C$". "/" keeps its one character here, comes out empty in the next step, and
    // the root text is then used instead.
    while (name.size() > 1 && (name.endsWith(QLatin1Char('\\')) || name.endsWith(QLatin1Char('/'))))
        name.chop(1);
    name = name.mid(std::max(name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char('/'))) + 1);
    // The root must be in the data before the task starts, as run() gives up without one.
    // Publishing it right away shows its row before the first folder is listed.
    data->add(name.isEmpty() ? root : name, QFile::encodeName(data->rootLocalPath), nullptr);
    m_data = data;
    m_model.setData(data);
    m_model.publish();
    setState(Scanning);
    setStatus(QStringLiteral("Folder scanning in progress! Please wait ..."));
    auto task = std::make_unique<FolderScanTask>(data);
    task->setPriority(FolderScanPriority(priorityIndex));
    connect(task.get(), &FolderScanTask::foldersFound, this, [this, data] {
        // A signal of an earlier scan may still be delivered after a new one has begun; it must
        // not act on the new data.
        if (m_data == data)
            m_model.publish();
    });
    connect(task.get(), &Task::ended, this, &FolderTreeScanner::ended);
    m_task = static_cast<FolderScanTask*>(m_tasks.start(std::move(task)));
}

void FolderTreeScanner::stop()
{
    if (m_state != Scanning || !m_task)
        return;
    // Only the wish to stop is recorded here. The state stays Cancelling until ended() runs, so no
    // new scan can start while workers are still active.
    m_canceled = true;
    m_task->cancel();
    setState(Cancelling);
}

bool FolderTreeScanner::requestClose()
{
    if (m_state == Idle)
        return true;
    // Remembered even if the scan is being cancelled already, when stop() does nothing more.
    m_closeRequested = true;
    stop();
    return false;
}

void FolderTreeScanner::ended()
{
    if (m_task)
        (void)m_task->isDone(); // orders the workers' writes before the tree reads them
    m_task = nullptr;
    // The last folders may have been found too soon after a signal to be announced, so they are
    // fetched here. The sort comes after that, with the final totals and all rows in place. After
    // a cancel the tree keeps what was counted so far.
    m_model.publish();
    m_model.resort();
    QString text = m_canceled ? QStringLiteral("Folder scanning was canceled.")
                              : QStringLiteral("Folder scanning completed. Select a folder from the tree to see details.");
    const int skipped = m_data ? m_data->skipped.load() : 0;
    if (skipped > 0)
        text += skipped == 1 ? QStringLiteral(" 1 folder could not be read.")
                             : QStringLiteral(" %1 folders could not be read.").arg(skipped);
    setStatus(text);
    setState(Idle);
    // Comes after the change to Idle, so a window that asks requestClose() again from the slot
    // gets true. The flag is cleared first, and nothing here touches the object after the signal.
    if (m_closeRequested) {
        m_closeRequested = false;
        emit closeGranted();
    }
}

void FolderTreeScanner::waitForIdle()
{
    m_tasks.waitForAll();
    m_tasks.deliverFinished();
}

} // namespace svl
