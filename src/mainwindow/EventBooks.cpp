/*
 * Works out which event logs a server list offers and presents them as a checkable list model.
 * EventBooksOf reads the names, drops the hidden ones, puts the standard logs first and sets
 * captions and check marks; setBooks takes such a list, and the counts arrive separately through
 * applyCounts. A number is shown only while a book's Counted flag is set, so books come first,
 * counts later, and forgetCounts withdraws the numbers when they no longer fit the view. The
 * selection is a row number, not a name, so replacing or removing rows also has to adjust
 * m_selected.
 */
#include "EventBooks.h"

#include "svlText.h"

#include <QFont>
#include <QSqlError>
#include <QSqlQuery>

namespace svl {

bool IsDiskLogName(const QString& name)
{
    // Case does not matter, so a stored log named "srvdiskinfo" is treated as the pseudo-log too
    // and takes the disk counts.
    return name.compare(QLatin1String(kDiskLogName), Qt::CaseInsensitive) == 0;
}

std::optional<QList<TEventBook>> EventBooksOf(const QSqlDatabase& db, int listId, bool includeDiskLog,
                                              bool diskInfoEnabled, const QStringList& ignoredLogs,
                                              const QString& selectedLogsText, QString* error)
{
    QStringList names;
    // Without a database there is nothing to read: the default logs.
    if (db.isOpen()) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(
            QStringLiteral("SELECT DISTINCT([EventLog]) FROM [svlSrvBooks] WHERE [LstID] = ? ORDER BY [EventLog] ASC"));
        q.addBindValue(listId);
        // A failed read must leave here: further down, an empty name list means "use the
        // defaults". The fixed sentence covers a driver that fails without giving a text, so a
        // caller that passed error gets a reason.
        if (!q.exec()) {
            if (error) {
                *error = q.lastError().text();
                if (error->isEmpty())
                    *error = QStringLiteral("The event logs of the server list could not be read.");
            }
            return std::nullopt;
        }
        while (q.next())
            names.append(q.value(0).toString());
    }
    if (names.isEmpty())
        names = QStringList{"Application", "Security", "System"};
    // Added only after the test for an empty list; added earlier, it would make the list non-empty
    // and keep the three default logs out.
    if (includeDiskLog && diskInfoEnabled)
        names.append(QLatin1String(kDiskLogName));
    // Hidden logs (kept with underscores for blanks).
    QStringList kept;
    // The defaults and the pseudo-log pass through this too, so the result can be empty. An
    // ignored "directory_service" hides "Directory Service".
    for (const QString& name : names) {
        bool hidden = false;
        for (const QString& ignored : ignoredLogs)
            if (UnderscoresToSpaces(ignored).compare(name, Qt::CaseInsensitive) == 0)
                hidden = true;
        if (!hidden)
            kept.append(name);
    }
    // front is the next free place at the top; a log that is missing does not use one up.
    // Application, Backup, System: Application stays at 0, Security is not found, System moves
    // from 2 to 1, giving Application, System, Backup. The others keep their alphabetical order.
    int front = 0;
    for (const char* first : {"Application", "Security", "System", kDiskLogName}) {
        const qsizetype at = kept.indexOf(QString::fromLatin1(first));
        if (at >= 0) {
            kept.move(at, front);
            ++front;
        }
    }
    // Membership of the selected-logs text, not a part of a longer name.
    QStringList selected;
    for (const QString& s : selectedLogsText.split(',', Qt::SkipEmptyParts))
        selected.append(s.trimmed());
    QList<TEventBook> books;
    for (const QString& name : kept) {
        TEventBook b;
        b.EventLog = name;
        b.IsDiskLog = IsDiskLogName(name) ? 1 : 0;
        b.Caption = EventLogDisplayName(name);
        b.Checked = selected.contains(name, Qt::CaseInsensitive) ? 1 : 0;
        // The pseudo-log's mark follows the disk monitoring option, whatever the selected-logs
        // text says.
        if (b.IsDiskLog)
            b.Checked = diskInfoEnabled ? 1 : 0;
        books.append(b);
    }
    return books;
}

EventBooksModel::EventBooksModel(QObject* parent) : QAbstractListModel(parent) {}

int EventBooksModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: an entry has no children.
    return parent.isValid() ? 0 : int(m_books.size());
}

QVariant EventBooksModel::data(const QModelIndex& index, int role) const
{
    const TEventBook* b = book(index.row());
    if (!b)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return b->Caption;
    case CountTextRole: {
        // An event log's number needs a count and, with filters on, readable filters. The
        // pseudo-log is exempt from the second condition because its two counts are the same.
        if (!b->Counted || (m_filteredCountsHidden && m_filterEnabled && !b->IsDiskLog))
            return QString();
        // With CountFoff 40 and CountFon 12 the text is "(12)" while filters are on and "(40)"
        // while they are off.
        const int n = m_filterEnabled ? b->CountFon : b->CountFoff;
        return n == 0 ? QString() : QStringLiteral("(%1)").arg(n);
    }
    case EventLogRole:
        return b->EventLog;
    case Qt::CheckStateRole:
        return b->Checked ? Qt::Checked : Qt::Unchecked;
    case Qt::FontRole: {
        QFont f;
        f.setBold(index.row() == m_selected);
        return f;
    }
    case Qt::DecorationRole:
        // The icon is chosen by the caption's text, not by IsDiskLog, so rewording that caption
        // affects the icon as well.
        if (m_icons)
            return m_icons(b->Caption == QLatin1String("Server Disk Capacity"), index.row() == m_selected);
        return QVariant();
    default:
        return QVariant();
    }
}

bool EventBooksModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !book(index.row()))
        return false;
    // Anything but Checked, a partial check included, counts as unchecked.
    const std::uint8_t checked = value.toInt() == Qt::Checked ? 1 : 0;
    // Setting the same state succeeds without signals, so listeners to checksChanged hear of real
    // changes only.
    if (m_books[index.row()].Checked == checked)
        return true;
    m_books[index.row()].Checked = checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit checksChanged();
    return true;
}

Qt::ItemFlags EventBooksModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

void EventBooksModel::setBooks(const QList<TEventBook>& books, const QString& remembered)
{
    // Works on a copy, because the old counts are still needed from m_books until the reset.
    QList<TEventBook> fresh = books;
    for (TEventBook& b : fresh) {
        for (const TEventBook& old : m_books) {
            if (old.Counted && old.EventLog.compare(b.EventLog, Qt::CaseInsensitive) == 0) {
                b.Total = old.Total;
                b.CountFoff = old.CountFoff;
                b.CountFon = old.CountFon;
                b.Counted = true;
                break;
            }
        }
    }
    beginResetModel();
    m_books = std::move(fresh);
    // Null and empty differ here: a null name selects row 0, or -1 without books, while a non-null
    // name is looked up and gives -1 when no book has it.
    m_selected = remembered.isNull() ? (m_books.isEmpty() ? -1 : 0) : findBook(remembered);
    endResetModel();
    // Emitted even when the row number is unchanged, since the same row may now stand for another
    // log.
    emit selectedRowChanged(m_selected);
}

void EventBooksModel::appendBook(const TEventBook& b)
{
    beginInsertRows(QModelIndex(), int(m_books.size()), int(m_books.size()));
    m_books.append(b);
    endInsertRows();
}

void EventBooksModel::removeBook(int row)
{
    if (!book(row))
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_books.removeAt(row);
    endRemoveRows();
    // Keeps the selection on the same book: with row 3 selected, removing row 1 makes it 2, and
    // removing row 3 makes it -1. selectedRowChanged is not emitted here.
    if (m_selected == row)
        m_selected = -1;
    else if (m_selected > row)
        --m_selected;
}

void EventBooksModel::setSelectedRow(int row)
{
    if (!book(row))
        row = -1;
    if (row == m_selected)
        return;
    // m_selected changes before the repaints, because data() derives the bold font and the icon
    // from it; both the old and the new row need one.
    const int old = m_selected;
    m_selected = row;
    if (old >= 0)
        emit dataChanged(index(old), index(old));
    if (row >= 0)
        emit dataChanged(index(row), index(row));
    emit selectedRowChanged(row);
}

int EventBooksModel::findBook(const QString& eventLog) const
{
    for (int i = 0; i < m_books.size(); ++i)
        if (m_books[i].EventLog == eventLog)
            return i;
    return -1;
}

void EventBooksModel::applyCounts(const QList<LogCount>& counts, int diskTotal, int diskSelected)
{
    for (TEventBook& b : m_books) {
        // Zeroed first, so a log without an entry in counts ends up as counted with 0 and not with
        // its previous number.
        b.Total = b.CountFoff = b.CountFon = 0;
        b.Counted = true;
        if (b.IsDiskLog) {
            b.Total = diskTotal;
            b.CountFoff = b.CountFon = diskSelected;
            continue;
        }
        for (const LogCount& c : counts) {
            if (c.eventLog.compare(b.EventLog, Qt::CaseInsensitive) == 0) {
                b.Total = c.total;
                b.CountFoff = c.countFoff;
                b.CountFon = c.countFon;
                break;
            }
        }
    }
    if (!m_books.isEmpty())
        emit dataChanged(index(0), index(int(m_books.size()) - 1));
}

void EventBooksModel::forgetCounts()
{
    bool any = false;
    for (TEventBook& b : m_books) {
        any = any || b.Counted;
        // Only the flag is cleared; setBooks carries over counted books only, so these numbers do
        // not survive a refill either.
        b.Counted = false;
    }
    if (any)
        emit dataChanged(index(0), index(int(m_books.size()) - 1));
}

void EventBooksModel::setFilteredCountsHidden(bool hidden)
{
    if (hidden == m_filteredCountsHidden)
        return;
    m_filteredCountsHidden = hidden;
    if (!m_books.isEmpty())
        emit dataChanged(index(0), index(int(m_books.size()) - 1));
}

void EventBooksModel::setFilterEnabled(bool on)
{
    // Both counts are already held, so switching the filter needs a repaint but no new count.
    m_filterEnabled = on;
    if (!m_books.isEmpty())
        emit dataChanged(index(0), index(int(m_books.size()) - 1));
}

QStringList EventBooksModel::checkedLogs() const
{
    QStringList result;
    // "Directory Service" becomes "Directory_Service"; the pseudo-log is included when it is
    // checked.
    for (const TEventBook& b : m_books)
        if (b.Checked)
            result.append(SpacesToUnderscores(b.EventLog));
    return result;
}

} // namespace svl
