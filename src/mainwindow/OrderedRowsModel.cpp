/*
 * Keeps a permutation of the loaded rows and its inverse in step, so sorting rearranges the order
 * while the rows stay put. A new row set enters through setOrder; later orders, from sortByKeys or
 * from outside, pass through applyOrder, which carries the persistent indexes along.
 */
#include "OrderedRowsModel.h"

#include "EventListModel.h"

#include <numeric>

namespace svl {

int OrderedRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_order.size());
}

int OrderedRowsModel::viewRowOf(int sourceRow) const
{
    return sourceRow >= 0 && sourceRow < int(m_position.size()) ? m_position[size_t(sourceRow)] : -1;
}

void OrderedRowsModel::setOrder(int n, std::vector<int> order)
{
    if (int(order.size()) == n) {
        m_order = std::move(order);
    } else {
        m_order.resize(size_t(n));
        std::iota(m_order.begin(), m_order.end(), 0);
    }
    // The order must be a permutation of 0 to n - 1, as each entry is used as an index here: {2,
    // 0, 1} gives the inverse {1, 2, 0}.
    m_position.resize(size_t(n));
    for (int i = 0; i < n; ++i)
        m_position[size_t(m_order[size_t(i)])] = i;
}

void OrderedRowsModel::sortByKeys(const std::vector<qint64>& keys, Qt::SortOrder direction)
{
    // Sorts a copy, because applyOrder still needs the old m_order.
    std::vector<int> sorted = m_order;
    SortOrderByKeys(sorted, keys, direction);
    applyOrder(std::move(sorted));
}

void OrderedRowsModel::applyOrder(std::vector<int> viewOrder)
{
    if (viewOrder.size() != m_order.size())
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    // The loaded rows behind the persistent indexes are noted before m_order changes; afterwards
    // their old view rows would lead to other rows.
    std::vector<int> oldSource;
    oldSource.reserve(size_t(before.size()));
    for (const QModelIndex& i : before)
        oldSource.push_back(m_order[size_t(i.row())]);
    m_order = std::move(viewOrder);
    for (size_t i = 0; i < m_order.size(); ++i)
        m_position[size_t(m_order[i])] = int(i);
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after.append(index(m_position[size_t(oldSource[size_t(i)])], before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace svl
