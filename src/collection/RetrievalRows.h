#pragma once
// The rows of the "Retrieving Details" window: one row per server while it is prepared, one per
// event log while its events are read, and the end rows. The model lives on the main thread; the
// workers reach it only through the control object's queued signals.

#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include <cstdint>

namespace svl {

// One row of the "Retrieving Details" window.
struct TThrLog {
    QString Server;
    QString Log;
    QString Status;
    bool ServerRow = false;
    std::uint8_t State = 0; // 0 running, 1 done, 2 aborted
};

class TRetrievalRows : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // A prepare thread's row: the first row of that server text, else a new server row. Deleted
    // at state 1 when the server has nothing to retrieve.
    void prepareRow(const QString& server, const QString& status, int state, bool nothingToRetrieve);
    // An events thread's row: the row of that server and log, or the server's prepare row (which
    // takes the log), else a new row. Deleted when finished and clearOnFinish is set.
    void eventsRow(const QString& server, const QString& log, const QString& status, int state,
                   bool clearOnFinish);
    void addRow(const TThrLog& row);
    void clearRows();

    const QList<TThrLog>& rows() const { return m_rows; }
    // Column 0 "Server" or "Server / Log", column 1 the status.
    static QString cellText(const TThrLog& row, int column);
    // Image of column 0: 3 server row, else 0 running, 2 done, 1 aborted.
    static int imageIndex(const TThrLog& row);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void changed(int row);
    void removeAt(int row);
    QList<TThrLog> m_rows;
};

} // namespace svl
