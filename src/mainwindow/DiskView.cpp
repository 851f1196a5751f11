/*
 * Reads the drives of a server list from the database, puts them into a view order and serves them
 * to a view as a table model. DiskQuery turns a list id and a condition into SQL,
 * DiskLoadTask::run passes it to ReadDiskRows and sorts the result with SortedDiskOrder, and
 * finished emits rows and order together for a model's setRows. The rows stay in load order
 * throughout: sorting works on a separate vector of row indexes, so view rows are translated
 * through m_order before a DiskRow is touched. Loading and re-sorting share DiskSortKeys, which
 * reduces each column to integer keys.
 */
#include "DiskView.h"

#include "DBConnection.h"
#include "DialogService.h"
#include "Platform.h"
#include "EventListModel.h"
#include "ReportData.h"
#include "svlText.h"

#include <QColor>
#include <QFont>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>
#include <numeric>

namespace svl {

// Each text is interned in the pool of its own column and the row keeps the resulting number, so a
// DiskRow can be read only together with the set that created it.
void DiskRowSet::append(const QString& type, const QString& server, const QString& drive, double freeSpace,
                        double size, const QString& fileSystem, bool dirty, const QString& link,
                        const QString& remarks)
{
    DiskRow r;
    r.size = size;
    r.freeSpace = freeSpace;
    // 100 GB free of 2000 GB gives 100 * 100 / 2000 = 5.0. The test for 0 keeps infinity and NaN
    // out of the row, which the sort keys could not round to an integer.
    r.freePercent = size != 0 ? freeSpace * 100.0 / size : 0.0;
    r.dirty = dirty ? 1 : 0;
    r.text[DTxtType] = pools[DTxtType].intern(type);
    r.text[DTxtServer] = pools[DTxtServer].intern(server);
    r.text[DTxtDrive] = pools[DTxtDrive].intern(drive);
    r.text[DTxtFileSystem] = pools[DTxtFileSystem].intern(fileSystem);
    r.text[DTxtLink] = pools[DTxtLink].intern(link);
    r.text[DTxtRemarks] = pools[DTxtRemarks].intern(remarks);
    rows.push_back(r);
}

// Only the percentage goes through the locale set up here; the gigabytes come from
// ReportGigabytesText, which DiskSizeText uses too, so both columns write sizes alike.
QString DiskFreeText(double freePercent, double freeSpace)
{
    QLocale loc;
    loc.setNumberOptions(loc.numberOptions() & ~QLocale::OmitGroupSeparator);
    return loc.toString(freePercent, 'f', 2) + QStringLiteral("% (") + ReportGigabytesText(freeSpace) +
           QLatin1Char(')');
}

QString DiskSizeText(double size)
{
    return ReportGigabytesText(size);
}

SqlCondition DiskViewConditions(int diskFilterIndex, const QList<int>& uncheckedServerIds)
{
    // Every index above 0 selects the narrower filter. A row whose [Type] is NULL meets neither
    // comparison and is left out in both cases.
    SqlCondition c(diskFilterIndex > 0 ? QStringLiteral("[Type] <> 'Information'") : QStringLiteral("[Type] <> 'None'"));
    QVariantList ids;
    for (int id : uncheckedServerIds)
        ids << id;
    c &= SqlCondition::notIn(QStringLiteral("[SrvID]"), ids);
    return c;
}

EventQuery DiskQuery(int listId, const SqlCondition& condition)
{
    const SqlCondition where = SqlCondition(QStringLiteral("[LstID] = ?"), {listId}) && condition;
    EventQuery q;
    // ReadDiskRows fetches these columns by position, 0 for [Type] up to 8 for [Remarks], so a
    // change to this list or its order has to be made there as well.
    q.sql = QStringLiteral("SELECT [Type], [Server], [Drive], [FreeSpace], [Size], [FileSystem], [MarkedDirty], [Link], "
                           "[Remarks] FROM [SrvDiskInfo]") +
            where.whereClause();
    q.values = where.values();
    q.hasMessage = false;
    return q;
}

// A canceled read returns true with the rows read so far and no error text, so the result alone
// does not prove a complete load. The caller has to ask about cancellation itself, as DiskLoadTask
// does in run and in finished.
bool ReadDiskRows(const QString& protocol, const QString& databaseString, const EventQuery& query, DiskRowSet& out,
                  const std::function<bool()>& canceled, QString* error)
{
    WorkerConnection conn(protocol, databaseString);
    if (!conn.isOpen()) {
        if (error)
            *error = conn.errorText();
        return false;
    }
    // Declared after the connection and therefore destroyed before it: a QSqlQuery must not
    // outlive the connection it runs on.
    QSqlQuery q(conn.database());
    // The rows are read once from first to last, so the driver need not keep earlier ones. Qt
    // wants this set before the query is prepared or executed.
    q.setForwardOnly(true);
    q.prepare(query.sql);
    // The values are bound by position, so their order must be that of the question marks in the
    // SQL.
    for (const QVariant& v : query.values)
        q.addBindValue(v);
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    while (q.next()) {
        if (canceled && canceled())
            return true;
        // The flag is accepted as a number or as text: 1 and -1 pass the integer test, "True"
        // converts to 0 there but passes toBool, and 0, "False" and NULL fail both.
        const QVariant dirty = q.value(6);
        out.append(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toDouble(),
                   q.value(4).toDouble(), q.value(5).toString(), dirty.toLongLong() != 0 || dirty.toBool(),
                   q.value(7).toString(), q.value(8).toString());
    }
    // next() returns false at the end of the rows and also when fetching fails; the last error
    // tells the two apart.
    if (q.lastError().isValid()) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    return true;
}

// Returns one key per row, indexed by the row's place in the set and not by its place in the view.
// Rows with equal values get equal keys, which leaves their relative order to the sort that uses
// them.
std::vector<qint64> DiskSortKeys(const DiskRowSet& set, int column)
{
    const auto& rows = set.rows;
    std::vector<qint64> keys(rows.size());
    auto byRow = [&](auto f) {
        for (size_t i = 0; i < rows.size(); ++i)
            keys[i] = f(rows[i]);
    };
    // The ranks are looked up by pool number, so rows that share a text share a key and the texts
    // themselves are not compared again for each pair of rows.
    auto textRanks = [&](DiskText t) {
        const std::vector<qint64> rank = TextPoolRanks(set.pools[t]);
        byRow([&](const DiskRow& r) { return rank[r.text[t]]; });
    };
    // Millionths of a GB (the stored precision) keep the order of the numbers in an integer key.
    auto fixed = [](double v) { return qint64(std::llround(v * 1e6)); };
    switch (column) {
    case DiskListModel::ColType: textRanks(DTxtType); break;
    case DiskListModel::ColServer: textRanks(DTxtServer); break;
    case DiskListModel::ColDrive: textRanks(DTxtDrive); break;
    case DiskListModel::ColFreeSpace: {
        // The percentage first; drives of equal percentage by their free space.
        std::vector<size_t> idx(rows.size());
        // Two numbers have to become one key, so the row indexes are sorted by both values first
        // and then numbered in that order.
        std::iota(idx.begin(), idx.end(), size_t(0));
        // Compares the rounded values, as the numbering loop below does; with raw doubles here,
        // neighbours that differ only beyond the sixth decimal could be ordered one way and ranked
        // as equal.
        std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) {
            if (fixed(rows[a].freePercent) != fixed(rows[b].freePercent))
                return fixed(rows[a].freePercent) < fixed(rows[b].freePercent);
            return fixed(rows[a].freeSpace) < fixed(rows[b].freeSpace);
        });
        qint64 rank = 0;
        for (size_t i = 0; i < idx.size(); ++i) {
            // The rank grows only when either value changes. Rows of (5%, 100 GB), (2%, 10 GB),
            // (5%, 50 GB) and (5%, 100 GB) get the keys 2, 0, 1 and 2.
            if (i > 0 && (fixed(rows[idx[i]].freePercent) != fixed(rows[idx[i - 1]].freePercent) ||
                          fixed(rows[idx[i]].freeSpace) != fixed(rows[idx[i - 1]].freeSpace)))
                ++rank;
            keys[idx[i]] = rank;
        }
        break;
    }
    case DiskListModel::ColSize: byRow([&](const DiskRow& r) { return fixed(r.size); }); break;
    case DiskListModel::ColFileSystem: textRanks(DTxtFileSystem); break;
    case DiskListModel::ColMarkedDirty: byRow([](const DiskRow& r) { return r.dirty ? qint64(-1) : qint64(0); }); break;
    case DiskListModel::ColLink: textRanks(DTxtLink); break;
    case DiskListModel::ColRemarks: textRanks(DTxtRemarks); break;
    // For any other column the keys keep their initial 0, so all rows compare equal.
    default: break;
    }
    return keys;
}

// Element v of the result is the index of the row shown at view row v. A column outside ColType to
// ColRemarks, such as -1, yields the load order.
std::vector<int> SortedDiskOrder(const DiskRowSet& rows, int column, Qt::SortOrder order)
{
    std::vector<int> result(rows.rows.size());
    std::iota(result.begin(), result.end(), 0);
    if (column >= 0 && column < DiskListModel::ColHidden)
        SortOrderByKeys(result, DiskSortKeys(rows, column), order);
    return result;
}

QString DriveDirtyWarningText()
{
    return QStringLiteral(
        "The volume of this disk is marked dirty which indicates that the file system may be in an inconsistent "
        "state.\r\n\r\n"
        "To resolve this problem, run the chkdsk /f command, or restart the computer.\r\n\r\n"
        "More information:\r\n"
        "The dirty bit can be set because the volume is online and has outstanding changes, because changes were "
        "made to the volume and the computer shutdown before the changes were committed to disk, or because "
        "corruption was detected on the volume. If the dirty bit is set when the computer restarts, chkdsk runs to "
        "verify the consistency of the volume.\r\n\r\n"
        "Every time you start a computer, Autochk.exe is called by the Kernel to scan all volumes to check if the "
        "volume dirty bit is set. If the dirty bit is set, autochk performs an immediate chkdsk /f on that volume. "
        "Chkdsk /f verifies file system integrity and attempts to fix any problems with the volume.");
}

bool ExploreDrive(const TLDriveInfRec& row, bool serverReachable)
{
    if (!serverReachable) {
        dialogs().messageDlg(QStringLiteral("The server ") + PrintableIsolatedText(row.Server) +
                                 QStringLiteral(" seems to be offline or acces is denied."),
                             MsgKind::Warning, mbOk);
        return false;
    }
    // The mapping and the opening use the link and the path as they are; the printable forms are
    // for the messages alone.
    const platform::MappedPath m = platform::windowsFiles().map(row.Link);
    if (m.error != 0) {
        dialogs().messageDlg(PrintableIsolatedText(row.Link) + QStringLiteral(": ") +
                                 platform::SysErrorMessage(m.error),
                             MsgKind::Warning, mbOk);
        return false;
    }
    // The share's name and the folder it maps to come from the server.
    const QString link = PrintableIsolatedText(row.Link), path = PrintableIsolatedText(m.localPath);
    // Captures copies of both texts, so the callback does not depend on this function's locals
    // still existing when it is called.
    const auto failed = [link, path](const QString& reason) {
        dialogs().messageDlg(link + QStringLiteral(": ") + path + QStringLiteral(" could not be opened: ") +
                                 reason,
                             MsgKind::Warning, mbOk);
    };
    if (!platform::shell().openPath(m.localPath, failed)) {
        // Nothing on this desktop opens folders: say where the drive is instead of doing nothing.
        dialogs().messageDlg(link + QStringLiteral(": no file manager could be started to open ") + path,
                             MsgKind::Warning, mbOk);
        return false;
    }
    return true;
}

// ----- the model ---------------------------------------------------------------------------------

DiskListModel::DiskListModel(QObject* parent) : OrderedRowsModel(parent) {}

// The position of each title must match the Column enum; the empty last one belongs to ColHidden.
QStringList DiskListModel::Headers()
{
    return {"Type", "Server", "Drive", "Free Space", "Size", "File System", "Marked Dirty", "Link", "Remarks", ""};
}

int DiskListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// Checks neither the row nor m_set, so callers must pass a view row that exists. With an order of
// {2, 0, 1}, view row 0 shows rows[2].
QString DiskListModel::text(int viewRow, int column) const
{
    const DiskRow& r = m_set->rows[m_order[viewRow]];
    switch (column) {
    case ColType: return m_set->text(r, DTxtType);
    case ColServer: return m_set->text(r, DTxtServer);
    case ColDrive: return m_set->text(r, DTxtDrive);
    case ColFreeSpace: return DiskFreeText(r.freePercent, r.freeSpace);
    case ColSize: return DiskSizeText(r.size);
    case ColFileSystem: return m_set->text(r, DTxtFileSystem);
    case ColMarkedDirty: return r.dirty ? QStringLiteral("True") : QStringLiteral("False");
    case ColLink: return m_set->text(r, DTxtLink);
    case ColRemarks: return m_set->text(r, DTxtRemarks);
    default: return QString();
    }
}

QString DiskListModel::toolTip(int viewRow) const
{
    const DiskRow& r = m_set->rows[m_order[viewRow]];
    // The three texts are filled in by a single arg call, so a "%1" inside a remark is not taken
    // for a placeholder.
    return QStringLiteral("Drive %1 on %2: %3")
        .arg(IsolatedText(m_set->text(r, DTxtDrive)), IsolatedText(m_set->text(r, DTxtServer)),
             IsolatedText(m_set->text(r, DTxtRemarks)));
}

// Without a set, or for a view row out of range such as -1, the result is a default-constructed
// record. Otherwise it carries the formatted texts as well as the raw numbers.
TLDriveInfRec DiskListModel::record(int viewRow) const
{
    TLDriveInfRec rec;
    if (!m_set || viewRow < 0 || viewRow >= int(m_order.size()))
        return rec;
    const DiskRow& r = m_set->rows[m_order[viewRow]];
    rec.Type = m_set->text(r, DTxtType);
    rec.Server = m_set->text(r, DTxtServer);
    rec.Drive = m_set->text(r, DTxtDrive);
    rec.FreeText = DiskFreeText(r.freePercent, r.freeSpace);
    rec.SizeText = DiskSizeText(r.size);
    rec.FileSystem = m_set->text(r, DTxtFileSystem);
    rec.Link = m_set->text(r, DTxtLink);
    rec.Remarks = m_set->text(r, DTxtRemarks);
    rec.MarkedDirty = r.dirty;
    rec.Size = r.size;
    rec.FreeSpace = r.freeSpace;
    rec.FreePercent = r.freePercent;
    return rec;
}

QVariant DiskListModel::data(const QModelIndex& index, int role) const
{
    // m_set is not tested before it is dereferenced below, so m_order may hold rows only while
    // there is a set; setRows therefore replaces both together.
    if (!index.isValid() || index.row() >= int(m_order.size()))
        return QVariant();
    const int column = index.column();
    const DiskRow& r = m_set->rows[m_order[index.row()]];
    const QString type = m_set->text(r, DTxtType);
    // The free space is drawn red when the whole-number part of the percentage is at most the limit.
    const bool freeBelowLimit = std::trunc(r.freePercent) <= double(m_errorLimit);
    // Marks just the cell that explains an "Error" row. With a limit of 5, 5.99% is truncated to 5
    // and turns red, while 6.00% does not.
    const bool boldRed = type == QLatin1String("Error") &&
                         ((column == ColMarkedDirty && r.dirty) || (column == ColFreeSpace && freeBelowLimit));
    // A "Warning" row gets a bold free space whatever the limit says, but keeps the normal colour.
    const bool bold = boldRed || (type == QLatin1String("Warning") && column == ColFreeSpace);
    switch (role) {
    case Qt::DisplayRole: return text(index.row(), column);
    case Qt::ToolTipRole: return PlainTextToolTip(toolTip(index.row())); // names and remarks of servers
    case ImageIndexRole:
    case Qt::DecorationRole: {
        const int image = column == ColType ? EventListModel::TypeImageIndex(type) : -1;
        // This role hands out the bare number, -1 included, while the decoration role needs both a
        // valid image and an icon provider.
        if (role == ImageIndexRole)
            return image;
        if (image < 0 || !m_icons)
            return QVariant();
        return m_icons(image);
    }
    case Qt::FontRole:
        if (bold) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return QVariant();
    case Qt::ForegroundRole:
        if (boldRed)
            return QColor(Qt::red);
        return QVariant();
    default: return QVariant();
    }
}

QVariant DiskListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return QVariant();
    return Headers().value(section);
}

// Without a set, with fewer than two rows or for a column that has no sort key, the present order
// is left as it is.
void DiskListModel::sort(int column, Qt::SortOrder order)
{
    if (!m_set || m_order.size() < 2 || column < 0 || column >= ColHidden)
        return;
    sortByKeys(DiskSortKeys(*m_set, column), order);
}

void DiskListModel::setRows(std::shared_ptr<DiskRowSet> rows, std::vector<int> order)
{
    beginResetModel();
    m_set = std::move(rows);
    // The count is taken from m_set because the parameter has been moved from and is null by now.
    // The reset around both assignments keeps views from using indexes into the old rows.
    setOrder(m_set ? int(m_set->rows.size()) : 0, std::move(order));
    endResetModel();
}

void DiskListModel::clear()
{
    setRows(nullptr);
}

// ----- the load task -----------------------------------------------------------------------------

DiskLoadTask::DiskLoadTask(quint64 ticket, QString protocol, QString databaseString, EventQuery query, int sortColumn,
                           Qt::SortOrder sortOrder)
    : Task(QStringLiteral("Disk capacity view")), m_ticket(ticket), m_protocol(std::move(protocol)),
      m_databaseString(std::move(databaseString)), m_query(std::move(query)), m_sortColumn(sortColumn),
      m_sortOrder(sortOrder)
{
}

// A failed read is sorted as well, so the rows that did arrive can still be shown in order.
bool DiskLoadTask::run()
{
    const bool ok = ReadDiskRows(m_protocol, m_databaseString, m_query, *m_rows, [this] { return isCanceled(); },
                                 &m_error);
    // ReadDiskRows also returns true when canceled, hence the separate test; sorting rows that
    // finished will not deliver would be wasted work.
    if (!isCanceled())
        m_order = SortedDiskOrder(*m_rows, m_sortColumn, m_sortOrder);
    return ok;
}

void DiskLoadTask::finished(bool ok)
{
    if (isCanceled())
        return;
    // The ticket goes back unchanged, so a receiver can match the result to its load. The rows are
    // shared and not copied, and the order is moved out because the task does not use it again.
    emit loaded(m_ticket, ok, m_error, m_rows, std::move(m_order));
}

} // namespace svl
