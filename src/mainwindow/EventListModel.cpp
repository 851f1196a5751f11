/*
 * Shows one loaded row set as a table whose view rows are entries of m_order, each naming a row of
 * m_set. data() and text() go through that index for each cell, while TextPoolRanks() and
 * EventSortKeys() turn a column into one integer per row, by which the index is then sorted.
 * setRows() swaps in another set and drops what was kept for the old one. Descriptions that arrive
 * later live in m_messages, keyed by loaded row, and win over the loaded text in cells, records
 * and sorting. The free functions work only on what they are passed, so a worker can run them on a
 * shared set.
 */
#include "EventListModel.h"
#include "svlText.h"

#include <QCollator>
#include <QColor>
#include <QFont>

#include <algorithm>
#include <numeric>

namespace svl {

EventListModel::EventListModel(QObject* parent) : OrderedRowsModel(parent) {}

QStringList EventListModel::Headers()
{
    return {"Type", "Date and Time", "Source", "Category", "Event", "User", "Computer", "Occurred", "Description",
            "Reviewed"};
}

// The match is exact and case counts, so a type in another spelling gets -1 and its cell stays
// without an icon.
int EventListModel::TypeImageIndex(const QString& type)
{
    if (type == QLatin1String("Error"))
        return 9;
    if (type == QLatin1String("Warning"))
        return 10;
    if (type == QLatin1String("Information"))
        return 11;
    if (type == QLatin1String("Success Audit"))
        return 12;
    if (type == QLatin1String("Failure Audit"))
        return 13;
    if (type == QLatin1String("Critical"))
        return 42;
    return -1;
}

QString EventListModel::DateTimeText(qint64 wallSecs)
{
    // Made once: the list asks for a text per painted cell.
    static const QString dateFormat = UserShortDateFormat();
    // Both formats stay as they were at the first call, so a change in the user's settings shows
    // only after a restart.
    static const QString timeFormat = UserLongTimeFormat();
    const QDateTime t = WallSecsToDateTime(wallSecs);
    if (t.time() == QTime(0, 0))
        return t.date().toString(dateFormat);
    return t.date().toString(dateFormat) + QLatin1Char(' ') + t.time().toString(timeFormat);
}

int EventListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString EventListModel::text(int viewRow, int column) const
{
    // Nothing is checked here: a set must be loaded and viewRow must lie within the index, as
    // data() makes sure before it calls. The reviewed column falls to the default and has no text,
    // because data() shows it as an icon.
    const EventRow& r = m_set->rows[m_order[viewRow]];
    switch (column) {
    case ColType: return m_set->text(r, TxtType);
    case ColDateTime: return DateTimeText(r.dt);
    case ColSource: return m_set->text(r, TxtSource);
    case ColCategory: return m_set->text(r, TxtCategory);
    case ColEvent: return m_set->text(r, TxtEventID);
    case ColUser: return m_set->text(r, TxtUser);
    case ColComputer: return m_set->text(r, TxtComputer);
    case ColOccurred: return QString::number(r.occurred);
    case ColDescription: return message(m_order[viewRow]);
    default: return QString();
    }
}

QVariant EventListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_order.size()))
        return QVariant();
    const int column = index.column();
    const EventRow& r = m_set->rows[m_order[index.row()]];
    switch (role) {
    case Qt::DisplayRole:
        return text(index.row(), column);
    case ImageIndexRole:
    case Qt::DecorationRole: {
        int image = -1;
        if (column == ColType) {
            // The position is worked out once per distinct type text and kept by pool id: -2 means
            // not looked up yet, -1 looked up and unknown. The vector is sized on first use after
            // setRows() emptied it. The ids belong to the current set's pool, so entries kept
            // across a reset would give wrong icons.
            const quint32 id = r.text[TxtType];
            if (id >= m_typeImage.size())
                m_typeImage.resize(m_set->pools[TxtType].size(), -2);
            if (m_typeImage[id] == -2)
                m_typeImage[id] = TypeImageIndex(m_set->text(r, TxtType));
            image = m_typeImage[id];
        } else if (column == ColReviewed && r.reviewed) {
            image = kReviewedImage;
        }
        if (role == ImageIndexRole)
            return image;
        if (image < 0 || !m_icons)
            return QVariant();
        return m_icons(image);
    }
    case Qt::FontRole:
        if (column == ColOccurred && r.occurred != 1) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return QVariant();
    case Qt::ForegroundRole:
        // A count of 1 looks plain, 2 to 10 is bold in the default colour, and 11 or more is bold
        // and red; so is 0 or less.
        if (column == ColOccurred && r.occurred != 1 && (r.occurred < 2 || r.occurred > 10))
            return QColor(Qt::red);
        return QVariant();
    case Qt::TextAlignmentRole:
        if (column == ColOccurred)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    case SourceRowRole:
        return m_order[index.row()];
    default:
        return QVariant();
    }
}

QVariant EventListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The range check comes first because Headers().at() must not be given a section outside the
    // list.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QVariant();
    if (role == Qt::DisplayRole)
        return Headers().at(section);
    if (role == Qt::TextAlignmentRole && section == ColOccurred)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return QVariant();
}

void EventListModel::setRows(std::shared_ptr<EventRowSet> rows, std::vector<int> order)
{
    beginResetModel();
    // The set is replaced before setOrder() because its size is read from m_set; a null set counts
    // as 0 rows. The icon cache and the late descriptions are keyed by ids and rows of the old
    // set, so they must go in the same reset. The generation is raised before endResetModel(), so
    // whoever reacts to the reset already sees the new number.
    m_set = std::move(rows);
    setOrder(m_set ? int(m_set->rows.size()) : 0, std::move(order));
    m_typeImage.clear();
    m_messages.clear();
    ++m_generation;
    endResetModel();
}

void EventListModel::clear()
{
    setRows(nullptr);
}

// sourceRow is a loaded row, not a view row, and must lie within the set. DT turns seconds counted
// from 1970 into days: 43200 gives 0.5 + 25569 = 25569.5, which is noon on 1970-01-01.
TEventRec EventRecordOf(const EventRowSet& set, int sourceRow, const std::unordered_map<int, QString>* messages)
{
    const EventRow& r = set.rows[size_t(sourceRow)];
    TEventRec e;
    e.Type = set.text(r, TxtType);
    e.Source = set.text(r, TxtSource);
    e.Category = set.text(r, TxtCategory);
    e.EventID = set.text(r, TxtEventID);
    e.User = set.text(r, TxtUser);
    e.Computer = set.text(r, TxtComputer);
    e.Server = set.text(r, TxtServer);
    e.Domain = set.text(r, TxtDomain);
    // Without messages the iterator is only a placeholder; the test of messages in the next
    // statement keeps it from being compared or read.
    const auto loaded = messages ? messages->find(sourceRow) : std::unordered_map<int, QString>::const_iterator();
    e.Message = messages && loaded != messages->end() ? loaded->second : set.text(r, TxtMessage);
    e.Occurred = r.occurred;
    // OLE date: days since 1899-12-30.
    e.DT = double(r.dt) / 86400.0 + 25569.0;
    e.RecordNr = r.recordNr;
    e.Reviewed = r.reviewed;
    e.ReviewDetail = set.text(r, TxtReviewDetail);
    return e;
}

TEventRec EventListModel::record(int viewRow) const
{
    return EventRecordOf(*m_set, m_order[size_t(viewRow)], &m_messages);
}

QString EventListModel::message(int sourceRow) const
{
    const auto it = m_messages.find(sourceRow);
    if (it != m_messages.end())
        return it->second;
    return m_set->text(m_set->rows[size_t(sourceRow)], TxtMessage);
}

// Only the range of sourceRow is checked, not which set it was meant for. A caller whose
// description was fetched in the background has to compare generation() first, or the text lands
// on another event.
void EventListModel::setMessage(int sourceRow, const QString& message)
{
    if (!m_set || sourceRow < 0 || sourceRow >= int(m_set->rows.size()))
        return;
    m_messages[sourceRow] = message;
    const int row = m_position[sourceRow];
    // Only the one cell is announced. The row keeps its place even when the list is sorted by
    // description, until the next sort.
    emit dataChanged(index(row, ColDescription), index(row, ColDescription));
}

qint64 EventListModel::memoryBytes() const
{
    return (m_set ? m_set->memoryBytes() : 0) + qint64(m_order.capacity() + m_position.capacity()) * 4;
}

std::vector<qint64> TextPoolRanks(const TextPool& pool, const std::vector<QString>& extra,
                                  const std::atomic<bool>* cancel)
{
    // Every distinct text is ranked once, by its collation key compared as bytes; rows then sort
    // by their texts' ranks.
    const size_t n = pool.size() + extra.size();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseSensitive);
    std::vector<QCollatorSortKey> sortKeys;
    sortKeys.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        // The flag is looked at every 4096 texts while the keys are built, but not during the sort
        // below. A pool holds at least the empty text, so an empty result can only mean that the
        // ranking was cancelled.
        if ((i & 0xFFF) == 0 && cancel && cancel->load(std::memory_order_relaxed))
            return {};
        sortKeys.push_back(collator.sortKey(i < pool.size() ? pool.text(quint32(i)) : extra[i - pool.size()]));
    }
    std::vector<quint32> ids(n);
    std::iota(ids.begin(), ids.end(), 0);
    std::stable_sort(ids.begin(), ids.end(), [&](quint32 a, quint32 b) { return sortKeys[a].compare(sortKeys[b]) < 0; });
    // ids lists the texts in sorted order, and this turns it round into a rank by id. With the
    // pool "", "b", "a" the sorted ids are 0, 2, 1, so the ranks by id are 0, 2, 1: "b" has rank 2
    // and "a" rank 1.
    std::vector<qint64> rank(n);
    for (size_t i = 0; i < ids.size(); ++i)
        rank[ids[i]] = qint64(i);
    return rank;
}

std::vector<qint64> EventSortKeys(const EventRowSet& set, int column, const std::unordered_map<int, QString>* messages,
                                  const std::atomic<bool>* cancel)
{
    const auto& rows = set.rows;
    std::vector<qint64> keys(rows.size());
    auto byRow = [&](auto f) {
        for (size_t i = 0; i < rows.size(); ++i)
            keys[i] = f(rows[i]);
    };
    auto textRanks = [&](EventText t) {
        // Descriptions loaded after the rows take part under their own text.
        const TextPool& pool = set.pools[t];
        std::vector<QString> texts;
        std::vector<std::pair<int, quint32>> extra;
        if (t == TxtMessage && messages) {
            for (const auto& [row, text] : *messages) {
                // The id follows the numbering of TextPoolRanks(), where the extra texts come
                // after the pool's. With 5 texts in the pool the first description gets id 5 and
                // the next 6, so the id must be taken before the text is appended.
                extra.emplace_back(row, quint32(pool.size() + texts.size()));
                texts.push_back(text);
            }
        }
        const std::vector<qint64> rank = TextPoolRanks(pool, texts, cancel);
        // Cancelled: the keys stay 0, and indexing the empty ranks below would read out of bounds.
        if (rank.empty())
            return;
        byRow([&](const EventRow& r) { return rank[r.text[t]]; });
        // This runs after byRow(), which has given each row the rank of its loaded text, and
        // overwrites the rows with a later description.
        for (const auto& [row, id] : extra)
            if (row >= 0 && size_t(row) < keys.size())
                keys[size_t(row)] = rank[id];
    };
    switch (column) {
    case EventListModel::ColType: textRanks(TxtType); break;
    case EventListModel::ColDateTime: byRow([](const EventRow& r) { return r.dt; }); break;
    case EventListModel::ColSource: textRanks(TxtSource); break;
    case EventListModel::ColCategory: textRanks(TxtCategory); break;
    case EventListModel::ColEvent: {
        const TextPool& pool = set.pools[TxtEventID];
        std::vector<qint64> number(pool.size());
        // Each distinct ID is parsed once, so 9 sorts before 10, which it would not do as text. A
        // text that is not a whole number counts as 0.
        for (quint32 id = 0; id < pool.size(); ++id)
            number[id] = pool.text(id).trimmed().toLongLong();
        byRow([&](const EventRow& r) { return number[r.text[TxtEventID]]; });
        break;
    }
    case EventListModel::ColUser: textRanks(TxtUser); break;
    case EventListModel::ColComputer: textRanks(TxtComputer); break;
    case EventListModel::ColOccurred: byRow([](const EventRow& r) { return qint64(r.occurred); }); break;
    case EventListModel::ColDescription: textRanks(TxtMessage); break;
    case EventListModel::ColReviewed: byRow([](const EventRow& r) { return qint64(r.reviewed); }); break;
    // An unknown column leaves all keys 0, and a stable sort by them changes nothing.
    default: break;
    }
    return keys;
}

void SortOrderByKeys(std::vector<int>& order, const std::vector<qint64>& keys, Qt::SortOrder direction)
{
    // Descending has its own comparison instead of reversing the ascending result, so that rows
    // with equal keys keep their order both ways. Keys 5, 7, 5 for rows 0, 1, 2 give 1, 0, 2; a
    // reversal would give 1, 2, 0.
    if (direction == Qt::AscendingOrder)
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[a] < keys[b]; });
    else
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[a] > keys[b]; });
}

void EventListModel::sort(int column, Qt::SortOrder order)
{
    if (!m_set || m_order.size() < 2 || column < 0 || column >= ColumnCount)
        return;
    sortByKeys(EventSortKeys(*m_set, column, &m_messages), order);
}

} // namespace svl
