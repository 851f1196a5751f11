/*
 * Holds the retrieval progress rows in a list and presents them to Qt views as a flat two-column
 * table. Progress reports enter through prepareRow and eventsRow, which find or append a row,
 * overwrite its status and state, announce the change and may then delete the row. Views read back
 * through data, which derives text, colour and image number from the stored row on each call. Row
 * positions shift on deletion, so each report searches the list again instead of keeping an index.
 */
#include "RetrievalRows.h"

#include "svlText.h"

#include <QColor>

namespace svl {

void TRetrievalRows::changed(int row)
{
    emit dataChanged(index(row, 0), index(row, 1));
}

void TRetrievalRows::removeAt(int row)
{
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.removeAt(row);
    endRemoveRows();
}

void TRetrievalRows::addRow(const TThrLog& row)
{
    // Qt wants the position the new row will have, first and last inclusive, before the list
    // grows: with 3 rows stored, both are 3.
    beginInsertRows(QModelIndex(), int(m_rows.size()), int(m_rows.size()));
    m_rows.append(row);
    endInsertRows();
}

void TRetrievalRows::clearRows()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void TRetrievalRows::prepareRow(const QString& server, const QString& status, int state,
                                bool nothingToRetrieve)
{
    int at = -1;
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).Server == server) {
            at = i;
            break;
        }
    if (at < 0) {
        TThrLog row;
        row.Server = server;
        row.ServerRow = true;
        addRow(row);
        at = int(m_rows.size()) - 1;
    }
    m_rows[at].Status = status;
    m_rows[at].State = std::uint8_t(state);
    changed(at);
    if (state == 1 && nothingToRetrieve)
        removeAt(at);
}

void TRetrievalRows::eventsRow(const QString& server, const QString& log, const QString& status, int state,
                               bool clearOnFinish)
{
    int at = -1;
    for (int i = 0; i < m_rows.size(); ++i) {
        const TThrLog& r = m_rows.at(i);
        // The first match in list order wins, so a row still without a log is taken even if a row
        // for this very log follows it.
        if (r.Server == server && (r.Log == log || r.Log.isEmpty())) {
            at = i;
            break;
        }
    }
    if (at < 0) {
        TThrLog row;
        row.Server = server;
        row.Log = log;
        addRow(row);
        at = int(m_rows.size()) - 1;
    }
    // Taken only after addRow, because an append can reallocate the list and leave an earlier
    // reference dangling.
    TThrLog& r = m_rows[at];
    // Once the row carries a log, a report for a second log of the same server no longer matches
    // it and gets its own row.
    if (r.Log.isEmpty()) {
        r.Log = log;
        r.ServerRow = false;
    }
    r.Status = status;
    r.State = std::uint8_t(state);
    changed(at);
    // Aborted rows (state 2) go as well, unlike in prepareRow, where only state 1 deletes.
    if (state != 0 && clearOnFinish)
        removeAt(at);
}

QString TRetrievalRows::cellText(const TThrLog& row, int column)
{
    if (column == 0)
        return row.Log.isEmpty() ? row.Server
                                 : IsolatedText(row.Server) + QStringLiteral(" / ") + IsolatedText(row.Log);
    if (column == 1)
        return row.Status;
    return {};
}

int TRetrievalRows::imageIndex(const TThrLog& row)
{
    if (row.ServerRow)
        return 3;
    // State and image numbers cross over: state 1 gives image 2, state 2 gives image 1.
    switch (row.State) {
    case 1:
        return 2;
    case 2:
        return 1;
    default:
        return 0;
    }
}

int TRetrievalRows::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TRetrievalRows::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant TRetrievalRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const TThrLog& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return cellText(row, index.column());
    case Qt::ForegroundRole:
        return row.State == 1 ? QColor(Qt::darkGreen) : row.State == 2 ? QColor(Qt::red) : QColor(0, 0, 128);
    case Qt::UserRole:
        return index.column() == 0 ? imageIndex(row) : -1;
    default:
        return {};
    }
}

QVariant TRetrievalRows::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? QStringLiteral("Computer Name / Event Log")
                        : QStringLiteral("Retrieving Information");
}

} // namespace svl
