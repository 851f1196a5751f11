#pragma once
// The event list's model: the compact rows of one load (EventRows.h) shown through an index of
// rows, so a header click sorts the index, never the rows, and nothing is read again. data() does
// no database work; texts are built for the cells being shown.

#include "EventRows.h"
#include "OrderedRowsModel.h"
#include "svlRecords.h"

#include <QAbstractTableModel>
#include <QIcon>

#include <functional>
#include <memory>
#include <vector>

namespace svl {

// The rank of every text of a pool among the pool's texts (locale order, case counts), by id.
std::vector<qint64> TextPoolRanks(const TextPool& pool);
// The sort key of each loaded row for a column: times and numbers as they are, texts by the rank
// of the text among the column's distinct texts (locale order, case counts), event IDs as integers.
std::vector<qint64> EventSortKeys(const EventRowSet& rows, int column);
// Stable sort of a view order by the keys.
void SortOrderByKeys(std::vector<int>& order, const std::vector<qint64>& keys, Qt::SortOrder direction);

class EventListModel : public OrderedRowsModel {
    Q_OBJECT
public:
    enum Column {
        ColType = 0,
        ColDateTime,
        ColSource,
        ColCategory,
        ColEvent,
        ColUser,
        ColComputer,
        ColOccurred,
        ColDescription,
        ColReviewed,
        ColumnCount
    };
    // The image list position of a cell's icon (-1 none).
    static constexpr int ImageIndexRole = Qt::UserRole + 1;
    // The row's index in the loaded set (stable while the set lives).
    static constexpr int SourceRowRole = Qt::UserRole + 2;

    explicit EventListModel(QObject* parent = nullptr);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Sorts the index of rows (stable), in the column's own kind of order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Replaces the rows (one model reset, no copy of the rows).
    void setRows(std::shared_ptr<EventRowSet> rows, std::vector<int> order = {});
    void clear();
    // Counts every reset: a result started for an older set is recognised by it.
    quint64 generation() const { return m_generation; }
    const EventRowSet* rowSet() const { return m_set.get(); }

    // View row <-> loaded row.
    TEventRec record(int viewRow) const;
    QString text(int viewRow, int column) const;
    // A loaded description becomes the row's message.
    void setMessage(int sourceRow, const QString& message);
    qint64 memoryBytes() const;

    // The icon of an image-list position; the window supplies its images.
    void setIconProvider(std::function<QIcon(int imageIndex)> provider) { m_icons = std::move(provider); }
    // The image-list position of an event type's icon (-1 for an unknown type).
    static int TypeImageIndex(const QString& type);
    static constexpr int kReviewedImage = 58;
    static QStringList Headers();
    // The date-time text of a cell: the short date and the long time, the time left out at
    // midnight exactly.
    static QString DateTimeText(qint64 wallSecs);

private:
    std::shared_ptr<EventRowSet> m_set;
    quint64 m_generation = 0;
    std::function<QIcon(int)> m_icons;
    mutable std::vector<int> m_typeImage; // by pool id of the type text
};

} // namespace svl
