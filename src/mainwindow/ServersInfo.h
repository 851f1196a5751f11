#pragma once
// The server information window without its widgets: one row per online server as the
// server-information run delivers it, the pending names and the status line, the exports of the
// grid, and the window's stored layout.

#include "DiskInfo.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QRect>
#include <QStringList>
#include <QVector>

namespace svl {

// The 28 column titles, in order.
QStringList ServersInfoColumns();
// A record's texts in column order (the enclosure's serial number and asset tag are not shown).
QStringList ServersInfoCells(const TThLServerInf& info);

// The window's geometry and column widths as restored from SrvInfoFormLayout: top, left, width,
// height, then one width per column; the first item missing or not a number ends the restoring.
// Without a stored layout: a twentieth of the screen around the window, every column 100 pixels.
struct ServersInfoLayout {
    QRect geometry;
    QVector<int> columnWidths;
};
ServersInfoLayout RestoreServersInfoLayout(const QStringList& stored, const QSize& screen, int columns);
QStringList StoreServersInfoLayout(const QRect& geometry, const QVector<int>& columnWidths);

class ServersInfoModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ServersInfoModel(QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // BeginRefresh: the names awaited, the grid emptied, "Getting information... " + the first.
    void BeginRefresh(const QStringList& pending);
    // WM_SRVINFO_READY: with the run flag set, the server leaves the pending list and its row is
    // added; a record after the run has ended adds nothing.
    void ServerInfoReady(const TThLServerInf& info, bool running);
    // WM_SRVINFO_DONE: "Last retrieved: " and the time of the end.
    void ServerInfoDone(const QDateTime& lastRun);
    QString status() const { return m_status; }
    const QStringList& pending() const { return m_pending; }
    const QVector<QStringList>& rows() const { return m_rows; }

    // The grid's content ("Export to CSV" tag 1, "Export to HTML" tag 2).
    QByteArray exportText(int tag) const;
    // Writes it into `file`, whole or not at all (an earlier file then stays as it was). False with
    // *error, the text the window shows, when it was not written.
    bool writeExport(int tag, const QString& file, QString* error) const;

signals:
    void statusChanged(const QString& text);

private:
    void setStatus(const QString& text);
    QStringList m_pending;
    QVector<QStringList> m_rows;
    QString m_status;
};

} // namespace svl
