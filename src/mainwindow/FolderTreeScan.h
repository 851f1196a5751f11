#pragma once
// The folder tree size tool without its window: a scan of a folder tree that counts the files,
// subfolders and bytes below every folder, and the tree model that shows the folders with their
// sizes and percentages while the scan runs.
//
// Threads: one task (FolderScanTask) lists the folders with a pool of ten workers that take
// folders from one queue, so a drive with thousands of folders never has more than ten threads.
// The counters of a folder are atomics, added to along the whole ancestor chain once a folder has
// been listed, so the tree reads them for display while the workers add to them. New folders
// reach the model in batches by a queued signal; the model (main thread) alone builds the tree of
// rows. Symbolic links are not followed (a link loop would never end) and are not counted;
// folders that cannot be listed contribute nothing and are counted as skipped.

#include "Task.h"

#include <QAbstractItemModel>
#include <QByteArray>
#include <QIcon>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace svl {

// One folder of a scan.
struct FolderInfo {
    QString name;        // the last path element
    QByteArray localPath; // where it is listed (the local form of the path)
    FolderInfo* parent = nullptr;
    // Everything below the folder, not only its direct content.
    std::atomic<qint32> files{0};
    std::atomic<qint32> folders{0};
    std::atomic<qint64> bytes{0};
    // Main thread only (the tree model's rows).
    std::vector<FolderInfo*> children;
    int row = 0;
    bool shown = false;
};

// What the task and the model share: the folders (owned here, so a row never outlives its
// folder) and the folders found but not yet shown.
struct FolderScanData {
    QString rootDisplayPath; // as the user gave it ("\\SRV01\C$" or a local folder)
    QString rootLocalPath;   // where it is listed; empty when the root could not be reached
    std::mutex lock;
    std::deque<std::unique_ptr<FolderInfo>> folders;
    std::vector<FolderInfo*> unpublished;
    std::atomic<int> skipped{0};
    // Instrumentation: workers listing at the same time (now and at most), and the distinct
    // threads that listed.
    std::atomic<int> listing{0};
    std::atomic<int> peakListing{0};
    std::set<std::thread::id> listerThreads;
    // Called by a worker before it lists a folder (tests slow the listing down with it).
    std::function<void(const FolderInfo&)> beforeListing;

    FolderInfo* root() { return folders.empty() ? nullptr : folders.front().get(); }
    FolderInfo* add(const QString& name, const QByteArray& localPath, FolderInfo* parent);
    std::vector<FolderInfo*> takeUnpublished();
    // The path of a folder as the user reads it: the root's path and the names below it.
    QString displayPath(const FolderInfo* folder) const;
};

// The thread priorities of the priority box, in its order: "Idle Priority" to "Highest Priority".
QStringList FolderScanPriorityTexts();
QThread::Priority FolderScanPriority(int boxIndex);

// The local folder behind a root as the user gives it: a local folder, the local computer's drive
// path or a server's administrative share ("\\SRV01\C$") through the network layer. Empty with
// *error when it cannot be reached.
QString FolderScanLocalRoot(const QString& root, QString* error = nullptr);

class FolderScanTask : public Task {
    Q_OBJECT
public:
    static constexpr int kWorkers = 10;
    FolderScanTask(std::shared_ptr<FolderScanData> data, int workers = kWorkers);

signals:
    // New folders wait in the data's unpublished list (queued to the owner, now and then).
    void foldersFound();

protected:
    bool run() override;

private:
    void work();
    void list(FolderInfo* folder);
    void maybeAnnounce();

    std::shared_ptr<FolderScanData> m_data;
    int m_workers;
    std::mutex m_queueLock;
    std::condition_variable m_queueWait;
    std::deque<FolderInfo*> m_queue;
    qint64 m_pending = 0; // queued or being listed
    std::atomic<qint64> m_lastAnnounceMs{0};
};

// The folder tree: "Folder Name", "Size" and "Percent" (of the root's total).
class FolderTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { ColName = 0, ColSize, ColPercent, ColumnCount };
    explicit FolderTreeModel(QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // A new scan's folders (the tree is emptied).
    void setData(std::shared_ptr<FolderScanData> data);
    void clear() { setData(nullptr); }
    // Shows the folders found since the last call.
    void publish();
    FolderInfo* folder(const QModelIndex& index) const;
    QModelIndex indexOf(const FolderInfo* folder, int column = 0) const;
    const FolderScanData* scanData() const { return m_data.get(); }

    // A left click on a header: the column becomes the sort column and the direction flips on
    // every click. "Size" and "Percent" count a folder as less than another when its total is
    // greater, so the ascending direction lists the largest folders first.
    void headerClicked(int column);
    void sortTree(int column, Qt::SortOrder order);
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    // Sorts again in the current order (the totals grew during the scan).
    void resort() { sortTree(m_sortColumn, m_sortOrder); }

    void setFolderIcon(const QIcon& icon) { m_icon = icon; }

private:
    std::shared_ptr<FolderScanData> m_data;
    std::vector<FolderInfo*> m_top;
    int m_sortColumn = ColSize;
    Qt::SortOrder m_sortOrder = Qt::DescendingOrder;
    QIcon m_icon;
};

// The scan of the folder tree size tool, its states and texts: idle (button "Scan"), scanning
// ("Stop"), cancelling ("Canceling ...", disabled), and back to idle when the last worker ends; a
// close asked for during a scan cancels it and is granted at the end.
class FolderTreeScanner : public QObject {
    Q_OBJECT
public:
    enum State { Idle, Scanning, Cancelling };
    explicit FolderTreeScanner(QObject* parent = nullptr);
    ~FolderTreeScanner() override;

    FolderTreeModel* model() { return &m_model; }
    State state() const { return m_state; }
    QString status() const { return m_status; }
    QString buttonText() const;
    const std::shared_ptr<FolderScanData>& data() const { return m_data; }

    // "Scan": starts a scan of root at the priority of the box's index; the tree is emptied.
    void scan(const QString& root, int priorityIndex);
    // "Stop": cancels the scan under way.
    void stop();
    // Closing: true when no scan runs; otherwise the scan is cancelled, the close is remembered
    // and closeGranted() follows when the last worker has ended.
    bool requestClose();
    // Waits for the scan under way and delivers its end (tests, the bench).
    void waitForIdle();
    // Tests: called by every worker before it lists a folder.
    std::function<void(const FolderInfo&)> beforeListing;

signals:
    void stateChanged(int state);
    void statusChanged(const QString& text);
    void closeGranted();

private:
    void setState(State s);
    void setStatus(const QString& text);
    void ended();

    FolderTreeModel m_model;
    TaskRunner m_tasks;
    FolderScanTask* m_task = nullptr;
    std::shared_ptr<FolderScanData> m_data;
    State m_state = Idle;
    bool m_closeRequested = false;
    bool m_canceled = false;
    QString m_status;
};

} // namespace svl
