/*
 * Turns server records into the rows of a read-only table and keeps a status text beside them. A
 * run goes through BeginRefresh, then ServerInfoReady per record, then ServerInfoDone; the rows
 * they change are what the view and the export read. Titles and cells are two parallel lists
 * matched by position alone, so grid and export are right only while both keep the same order. The
 * layout functions stand apart from the model and convert between a list of numbers as text and a
 * geometry with column widths.
 */
#include "ServersInfo.h"

#include "AppLogExport.h"
#include "TableExport.h"
#include "WholeFile.h"
#include "svlText.h"

#include <QLocale>

namespace svl {

QStringList ServersInfoColumns()
{
    return {"Computer Name",       "Computer Description", "Ip Address",
            "Domain",              "OS Name",              "OS Version",
            "OS Manufacturer",     "OS Language",          "System Manufacturer",
            "System Model",        "System Type",          "Processor",
            "BIOS Version/Date",   "SMBios Version",       "Windows Directory",
            "System Directory",    "Boot Device",          "Locale",
            "Hardware Abstraction Layer", "User Name",     "Time Zone",
            "Total Physical Memory", "Available Physical Memory", "Total Virtual Memory",
            "Page File Space",     "Page File",            "UpTime",
            "Install Date"};
}

// Item n here belongs under title n of ServersInfoColumns: a field added, moved or dropped in one
// list needs the same change in the other, or later cells stand under wrong titles.
QStringList ServersInfoCells(const TThLServerInf& i)
{
    return {i.ComputerName,       i.Description,      i.IpAddress,        i.Domain,
            i.OSName,             i.OSVersion,        i.OSManufacturer,   i.OSLanguage,
            i.SystemManufacturer, i.SystemModel,      i.SystemType,       i.Processor,
            i.BiosVersion,        i.SMBiosVersion,    i.WindowsDirectory, i.SystemDirectory,
            i.BootDevice,         i.Locale,           i.Hal,              i.UserName,
            i.TimeZone,           i.TotalPhysicalMemory, i.AvailablePhysicalMemory, i.TotalVirtualMemory,
            i.PageFileSpace,      i.PageFile,         i.UpTime,           i.InstallDate};
}

ServersInfoLayout RestoreServersInfoLayout(const QStringList& stored, const QSize& screen, int columns)
{
    ServersInfoLayout l;
    l.columnWidths = QVector<int>(columns, 100);
    // Integer division: a 1920 by 1080 screen gives left 96 and top 54, hence a window of 1728 by
    // 972.
    const int left = screen.width() / 20, top = screen.height() / 20;
    l.geometry = QRect(left, top, screen.width() - 2 * left, screen.height() - 2 * top);
    if (stored.isEmpty())
        return l;
    int values[4] = {l.geometry.top(), l.geometry.left(), l.geometry.width(), l.geometry.height()};
    for (int i = 0; i < 4 + columns; ++i) {
        bool ok = false;
        // An index past the end leaves ok false and ends the loop just as text that is no number
        // does. With "10", "20", "x" the top becomes 10 and the left 20, while width, height and
        // columns keep their defaults.
        const int v = i < stored.size() ? stored[i].trimmed().toInt(&ok) : 0;
        if (!ok)
            break;
        if (i < 4)
            values[i] = v;
        else
            l.columnWidths[i - 4] = v;
    }
    // QRect takes left before top, the stored list top before left, hence the swap.
    l.geometry = QRect(values[1], values[0], values[2], values[3]);
    return l;
}

// Must write the order RestoreServersInfoLayout reads: the width of column c lands at item 4 + c.
QStringList StoreServersInfoLayout(const QRect& g, const QVector<int>& columnWidths)
{
    QStringList out{QString::number(g.top()), QString::number(g.left()), QString::number(g.width()),
                    QString::number(g.height())};
    for (int w : columnWidths)
        out << QString::number(w);
    return out;
}

ServersInfoModel::ServersInfoModel(QObject* parent) : QAbstractTableModel(parent) {}

int ServersInfoModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ServersInfoModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(ServersInfoColumns().size());
}

QVariant ServersInfoModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole || index.row() >= m_rows.size())
        return QVariant();
    // value() yields an empty string for a column past the row's end instead of failing.
    return m_rows[index.row()].value(index.column());
}

QVariant ServersInfoModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    return ServersInfoColumns().value(section);
}

void ServersInfoModel::setStatus(const QString& text)
{
    m_status = text;
    emit statusChanged(text);
}

void ServersInfoModel::BeginRefresh(const QStringList& pending)
{
    m_pending = pending;
    // The rows are cleared between the two reset calls so that attached views drop their indexes
    // into the old ones; the status goes out afterwards, when listeners already find the grid
    // empty.
    beginResetModel();
    m_rows.clear();
    endResetModel();
    setStatus(m_pending.isEmpty()
                  ? QStringLiteral("Getting information... ")
                  : QStringLiteral("Getting information... ") + IsolatedText(m_pending.first()));
}

void ServersInfoModel::ServerInfoReady(const TThLServerInf& info, bool running)
{
    if (!running)
        return;
    // Takes out one exact, case-sensitive match; a name that is not pending changes nothing here
    // and its row is still added.
    m_pending.removeOne(info.ComputerName);
    // First and last are both the old row count, as one row is appended: with 3 rows present the
    // new one is row 3. The announcement must come before the append.
    beginInsertRows(QModelIndex(), int(m_rows.size()), int(m_rows.size()));
    m_rows.append(ServersInfoCells(info));
    endInsertRows();
    setStatus(m_pending.isEmpty()
                  ? QStringLiteral("Getting information...")
                  : QStringLiteral("Getting information... ") + IsolatedText(m_pending.first()));
}

// Leaves the pending list alone, so names whose record never came can still be read from
// pending().
void ServersInfoModel::ServerInfoDone(const QDateTime& lastRun)
{
    setStatus(QStringLiteral("Last retrieved: ") + localeDateTimeText(lastRun));
}

QByteArray ServersInfoModel::exportText(int tag) const
{
    // Any tag but 2 gives CSV.
    const QString text = tag == 2 ? TableHtmlText(QStringLiteral("Servers Information"), ServersInfoColumns(), m_rows)
                                  : TableCsvText(ServersInfoColumns(), m_rows);
    // The whole content is followed by one line break.
    return (text + QStringLiteral("\r\n")).toUtf8();
}

bool ServersInfoModel::writeExport(int tag, const QString& file, QString* error) const
{
    QString why;
    if (platform::WriteWholeFile(file, exportText(tag), {}, &why))
        return true;
    // A caller may pass null here; on success *error is left untouched.
    if (error)
        *error = platform::CannotCreateFileText(file, why);
    return false;
}

} // namespace svl
