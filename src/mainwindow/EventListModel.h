#pragma once
// The event list's model: the compact rows of one load (EventRows.h) shown through an index of
// rows, so a header click sorts the index, never the rows, and nothing is read again. data() does
// no database work; texts are built for the cells being shown.

#include "EventRows.h"
#include "OrderedRowsModel.h"
#include "svlRecords.h"

#include <QAbstractTableModel>
#include <QIcon>

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace svl {

// The rank of every text of a pool among the pool's texts and the extra ones (locale order, case
// counts): by id, then the extra texts after the pool's. A set cancel flag stops it (nothing
// then).
std::vector<qint64> TextPoolRanks(const TextPool& pool, const std::vector<QString>& extra = {},
                                  const std::atomic<bool>* cancel = nullptr);
// The sort key of each loaded row for a column: times and numbers as they are, texts by the rank
// of the text among the column's distinct texts (locale order, case counts), event IDs as integers.
// messages: descriptions loaded since, by row, ranked in place of the loaded texts. A set cancel
// flag stops the ranking (the keys are then of no use).
std::vector<qint64> EventSortKeys(const EventRowSet& rows, int column,
                                  const std::unordered_map<int, QString>* messages = nullptr,
                                  const std::atomic<bool>* cancel = nullptr);
// The record of a loaded row, a description loaded since (messages, by row) in place of its
// message.
TEventRec EventRecordOf(const EventRowSet& rows, int sourceRow,
                        const std::unordered_map<int, QString>* messages = nullptr);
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
    // Sorts the index of rows (stable), in the column's own kind of order, at once (the event view
    // sorts on a worker and hands the order to applyOrder()).
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Replaces the rows (one model reset, no copy of the rows).
    void setRows(std::shared_ptr<EventRowSet> rows, std::vector<int> order = {});
    void clear();
    // Counts every reset: a result started for an older set is recognised by it.
    quint64 generation() const { return m_generation; }
    const EventRowSet* rowSet() const { return m_set.get(); }
    // The loaded rows, shared: a load's row set never changes once it is shown, so a worker may
    // read it while the list shows it (descriptions loaded later are kept beside it).
    std::shared_ptr<const EventRowSet> sharedRows() const { return m_set; }
    // The descriptions loaded since, by loaded row.
    const std::unordered_map<int, QString>& loadedMessages() const { return m_messages; }

    // View row <-> loaded row.
    TEventRec record(int viewRow) const;
    QString text(int viewRow, int column) const;
    // A loaded description becomes the row's message (kept beside the rows, which stay as loaded).
    void setMessage(int sourceRow, const QString& message);
    // The row's message: a loaded description, else the loaded text.
    QString message(int sourceRow) const;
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
    std::unordered_map<int, QString> m_messages;
    quint64 m_generation = 0;
    std::function<QIcon(int)> m_icons;
    mutable std::vector<int> m_typeImage; // by pool id of the type text
};

} // namespace svl
