#pragma once
// A table model over loaded rows shown through a view order: a header click sorts the order (by
// one key per loaded row, stable), never the rows, and selections follow their rows.

#include <QAbstractTableModel>

#include <vector>

namespace svl {

class OrderedRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // View row <-> loaded row.
    int sourceRow(int viewRow) const { return m_order[size_t(viewRow)]; }
    int viewRowOf(int sourceRow) const;
    const std::vector<int>& viewOrder() const { return m_order; }
    // A new view order of the same rows (one sorted elsewhere); the persistent indexes (selection,
    // current row) move with their rows. An order of another size is ignored.
    void applyOrder(std::vector<int> viewOrder);

protected:
    // A new set of n rows in the given order (the load order when it does not fit); inside a reset.
    void setOrder(int n, std::vector<int> order);
    // Sorts the view order by the keys (stable) and moves the persistent indexes with their rows.
    void sortByKeys(const std::vector<qint64>& keys, Qt::SortOrder direction);

    std::vector<int> m_order;
    std::vector<int> m_position; // inverse of m_order
};

} // namespace svl
