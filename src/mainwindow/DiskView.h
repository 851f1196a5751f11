#pragma once
// The disk capacity view: the rows of the "Server Disk Capacity" pseudo-log, one per drive of a
// server of the current list, as SrvDiskInfo holds them after a retrieval. The rows are read on a
// worker with a connection of its own (the same shape as the event list: a task per load, compact
// rows with pooled texts, a newer load replacing an older one) and shown through DiskListModel,
// whose texts, icons, colours and tooltips are the disk mode's.

#include "EventRows.h"
#include "OrderedRowsModel.h"
#include "SqlCondition.h"
#include "Task.h"
#include "svlRecords.h"

#include <QAbstractTableModel>
#include <QIcon>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace svl {

// The text columns of a disk row, in the order of the pools.
enum DiskText : int { DTxtType = 0, DTxtServer, DTxtDrive, DTxtFileSystem, DTxtLink, DTxtRemarks, DTxtCount };

struct DiskRow {
    double size = 0;        // GB
    double freeSpace = 0;   // GB
    double freePercent = 0; // freeSpace * 100 / size; 0 when size is 0
    std::array<quint32, DTxtCount> text{};
    std::uint8_t dirty = 0;
};

struct DiskRowSet {
    std::vector<DiskRow> rows;
    std::array<TextPool, DTxtCount> pools;
    QString text(const DiskRow& row, DiskText column) const { return pools[column].text(row.text[column]); }
    // Adds a row from the stored values (the percentage is worked out here).
    void append(const QString& type, const QString& server, const QString& drive, double freeSpace, double size,
                const QString& fileSystem, bool dirty, const QString& link, const QString& remarks);
};

// "5.00% (100.00 GB)": the free percentage and free space with two decimals and the user's
// separators.
QString DiskFreeText(double freePercent, double freeSpace);
// "2,000.00 GB".
QString DiskSizeText(double size);

// The condition of the disk query and of the pseudo-log's count: every type, or with "Errors and
// Warnings" (filter index 1) no "Information" row; the unchecked servers' drives left out.
SqlCondition DiskViewConditions(int diskFilterIndex, const QList<int>& uncheckedServerIds);
// The disk query of a server list: Type, Server, Drive, FreeSpace, Size, FileSystem, MarkedDirty,
// Link and Remarks of the list's SrvDiskInfo rows that meet the condition; no order.
EventQuery DiskQuery(int listId, const SqlCondition& condition);
// Runs the disk query on a connection of its own. False with *error when it fails; the rows read
// so far stay.
bool ReadDiskRows(const QString& protocol, const QString& databaseString, const EventQuery& query, DiskRowSet& out,
                  const std::function<bool()>& canceled, QString* error);

// The sort key of each row for a column: texts by rank (locale order, case counts), "Free Space"
// by the free percentage (then the free space), "Size" by the size, "Marked Dirty" -1 for a dirty
// drive and 0 for a clean one (dirty drives first in ascending order).
std::vector<qint64> DiskSortKeys(const DiskRowSet& rows, int column);

// The text of the dirty-volume warning shown before a dirty drive is explored.
QString DriveDirtyWarningText();

// "Explore drive ...": when the drive's server is reachable, its share (the row's link, mapped to
// a folder by the network layer) is opened in the file manager; otherwise the offline warning.
// False when nothing was opened (a warning said why).
bool ExploreDrive(const TLDriveInfRec& row, bool serverReachable);

class DiskListModel : public OrderedRowsModel {
    Q_OBJECT
public:
    enum Column {
        ColType = 0,
        ColServer,
        ColDrive,
        ColFreeSpace,
        ColSize,
        ColFileSystem,
        ColMarkedDirty,
        ColLink,
        ColRemarks,
        ColHidden,
        ColumnCount
    };
    static constexpr int ImageIndexRole = Qt::UserRole + 1;

    explicit DiskListModel(QObject* parent = nullptr);
    static QStringList Headers();

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    void setRows(std::shared_ptr<DiskRowSet> rows, std::vector<int> order = {});
    void clear();
    // The error limit the colours are drawn against (DiskErrorLimit of the load).
    void setErrorLimit(int limit) { m_errorLimit = limit; }

    TLDriveInfRec record(int viewRow) const;
    QString text(int viewRow, int column) const;
    QString toolTip(int viewRow) const;
    void setIconProvider(std::function<QIcon(int imageIndex)> provider) { m_icons = std::move(provider); }

private:
    std::shared_ptr<DiskRowSet> m_set;
    int m_errorLimit = 0;
    std::function<QIcon(int)> m_icons;
};

// One load of the disk rows (a task of the controller's runner).
class DiskLoadTask : public Task {
    Q_OBJECT
public:
    DiskLoadTask(quint64 ticket, QString protocol, QString databaseString, EventQuery query, int sortColumn,
                 Qt::SortOrder sortOrder);

signals:
    // On the owner's thread, once, also after a failure (canceled loads say nothing).
    void loaded(quint64 ticket, bool ok, const QString& error, std::shared_ptr<svl::DiskRowSet> rows,
                std::vector<int> order);

protected:
    bool run() override;
    void finished(bool ok) override;

private:
    quint64 m_ticket;
    QString m_protocol, m_databaseString;
    EventQuery m_query;
    int m_sortColumn;
    Qt::SortOrder m_sortOrder;
    std::shared_ptr<DiskRowSet> m_rows = std::make_shared<DiskRowSet>();
    std::vector<int> m_order;
    QString m_error;
};

// Sorts a disk row set into a view order (stable, from the load order).
std::vector<int> SortedDiskOrder(const DiskRowSet& rows, int column, Qt::SortOrder order);

} // namespace svl
