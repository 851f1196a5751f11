/*
 * Presents the entries of an AppLogStore as a sorted table and carries them to and from files. New
 * entries go into the store, whose changed signal runs follow(); that takes what is new since
 * m_generation and m_seen, places it in m_rows and then shows the requested texts and boxes.
 * Sorting and exports work on m_rows, while loading and saving work on the store. m_fileSeen
 * remembers the file's contents between a load and a save, so that a save can merge what other
 * processes added.
 */
#include "AppLog.h"

#include "AppContext.h"
#include "DebugJournal.h"
#include "DialogService.h"

#include <QCollator>
#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <numeric>

namespace svl {

// m_ownStore is declared before m_store, so it already exists when get() is called.
AppLog::AppLog(QObject* parent)
    : QAbstractTableModel(parent), m_ownStore(std::make_unique<AppLogStore>()), m_store(m_ownStore.get())
{
    connect(m_store, &AppLogStore::changed, this, &AppLog::follow);
    follow();
}

AppLog::AppLog(AppLogStore* store, QObject* parent) : QAbstractTableModel(parent), m_store(store)
{
    connect(m_store, &AppLogStore::changed, this, &AppLog::follow);
    // Fetches what the store recorded before this log was connected to it.
    follow();
}

AppLog::~AppLog()
{
    // QObject's destructor would disconnect only after this class's members are gone, and a signal
    // arriving in between would reach them.
    disconnect(m_store, nullptr, this, nullptr);
}

void AppLog::LogAppEvent(int level, const QString& msg, const QString& category, bool showMessageBox,
                         bool showInStatusBar, bool restartStatusTimer)
{
    m_store->add(level, msg, category, {showMessageBox, showInStatusBar, restartStatusTimer});
}

void AppLog::follow()
{
    AppLogStore::Changes c = m_store->takeChanges(m_generation, m_seen);
    try {
        if (c.reset) {
            beginResetModel();
            m_rows = sorted(std::move(c.entries));
            endResetModel();
        } else {
            for (const TAppEventRec& e : c.entries) {
                // Needs m_rows to be in lessThan order already. upper_bound places the entry after
                // its equals, as the stable sort would: with equal entries in rows 2 to 4, the new
                // one becomes row 5.
                const auto it = std::upper_bound(m_rows.begin(), m_rows.end(), e,
                                                 [this](const TAppEventRec& a, const TAppEventRec& b) {
                                                     return lessThan(a, b);
                                                 });
                const int row = static_cast<int>(it - m_rows.begin());
                // Views must be told the row before the data changes, so the position is worked
                // out first.
                beginInsertRows(QModelIndex(), row, row);
                m_rows.insert(row, e);
                endInsertRows();
            }
        }
    } catch (const std::exception&) {
        ++c.failures;
    }
    // Advanced even after a failure, so the next call does not take the same entries again.
    m_generation = c.generation;
    m_seen = c.count;
    // Last, since a message box runs an event loop in which the store may change again.
    for (const AppLogShowRequest& request : c.shows) {
        try {
            show(request);
        } catch (const std::exception&) {
            ++c.failures;
        }
    }
    // Never blocks an unattended run: a tray run has nobody to answer the box.
    if (c.failures > 0 && !ctx().TrayRunning)
        dialogs().messageDlg(QStringLiteral("Failed to update Application Event Log."), MsgKind::Error, mbOk);
}

void AppLog::show(const AppLogShowRequest& r)
{
    // The status bar comes first, since the box below may wait for an answer.
    if (r.show.statusBar)
        emit statusBarMessage(r.message, r.show.restartStatusTimer);
    if (r.show.messageBox && !ctx().TrayRunning) {
        // A level other than these three is shown as a confirmation.
        const MsgKind kind = r.level == LevelWarning       ? MsgKind::Warning
                           : r.level == LevelError         ? MsgKind::Error
                           : r.level == LevelInformation   ? MsgKind::Information
                                                           : MsgKind::Confirmation;
        dialogs().messageDlg(r.message, kind, mbOk);
    }
}

void AppLog::withdrawStatusBarMessage(const QString& startingWith)
{
    emit statusBarMessageWithdrawn(startingWith);
}

void AppLog::TrimAppLog()
{
    m_store->trim(kKeepEntries);
}

void AppLog::clear()
{
    m_store->clear();
}

bool AppLog::lessThan(const TAppEventRec& a, const TAppEventRec& b) const
{
    int c = 0;
    switch (m_sortColumn) {
    case ColType: c = int(a.Level) - int(b.Level); break;
    // The date column orders by Id, not by time. Comparing instead of subtracting avoids overflow
    // between distant Ids.
    case ColDateTime: c = a.Id < b.Id ? -1 : (a.Id > b.Id ? 1 : 0); break;
    case ColSource:
    case ColMessage: {
        // Built once per thread, because a sort calls this function many times and a QCollator
        // must not be shared between threads unguarded.
        static thread_local QCollator collator = [] {
            QCollator col;
            col.setCaseSensitivity(Qt::CaseSensitive);
            return col;
        }();
        c = m_sortColumn == ColSource ? collator.compare(a.Category, b.Category)
                                      : collator.compare(a.Message, b.Message);
        break;
    }
    default: c = 0;
    }
    // Equal entries have to give false in both directions, as the standard sorts require.
    // Descending therefore tests c > 0 instead of negating the ascending result.
    return m_sortOrder == Qt::AscendingOrder ? c < 0 : c > 0;
}

QVector<TAppEventRec> AppLog::sorted(QVector<TAppEventRec> entries) const
{
    std::stable_sort(entries.begin(), entries.end(),
                     [this](const TAppEventRec& a, const TAppEventRec& b) { return lessThan(a, b); });
    return entries;
}

void AppLog::resort()
{
    // Has to precede the reordering, since views save their positions as persistent indexes when
    // they receive it.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Row numbers are sorted instead of the entries, so that each old row can be matched to its
    // new one.
    QVector<int> order(m_rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [this](int a, int b) { return lessThan(m_rows.at(a), m_rows.at(b)); });
    QVector<TAppEventRec> sortedRows;
    sortedRows.reserve(m_rows.size());
    QVector<int> newRowOf(m_rows.size());
    for (int i = 0; i < order.size(); ++i) {
        sortedRows.append(m_rows.at(order[i]));
        // The inverse of order: for order {2, 0, 1}, old row 2 moves to 0, row 0 to 1 and row 1 to
        // 2.
        newRowOf[order[i]] = i;
    }
    m_rows = std::move(sortedRows);
    // The selection and the current row of a view stay on the same entries.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from)
        to.append(index(newRowOf.at(i.row()), i.column()));
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void AppLog::sort(int column, Qt::SortOrder order)
{
    m_sortColumn = column;
    m_sortOrder = order;
    resort();
}

void AppLog::headerClicked(int column)
{
    m_sortColumn = column;
    // The direction flips even when the column changes: from the initial descending date order, a
    // click on the message column sorts it ascending.
    m_sortOrder = m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    resort();
}

int AppLog::rowCount(const QModelIndex& parent) const
{
    // Cells of a table have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : count();
}

int AppLog::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AppLog::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return QVariant();
    const TAppEventRec& e = m_rows.at(index.row());
    if (role == Qt::DisplayRole)
        return cellText(e, index.column());
    // Icons are looked up by level. Until the view supplies them, or for a level beyond them,
    // there is no picture.
    if (role == Qt::DecorationRole && index.column() == ColType)
        return e.Level < m_levelIcons.size() ? QVariant(m_levelIcons.at(e.Level)) : QVariant();
    // Gives the row's message whichever column is asked.
    if (role == Qt::UserRole)
        return e.Message;
    return QVariant();
}

QVariant AppLog::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return columnTitle(section);
    return QVariant();
}

bool AppLog::loadFromFile(const QString& fileName, QString* error)
{
    QVector<TAppEventRec> read;
    const bool ok = readAppLogFile(fileName, &read, error);
    // Must come before the move below, which gives the entries away. Both steps also run after a
    // failed read, with the entries that were read.
    m_fileSeen.set(read);
    m_store->replace(std::move(read));
    return ok;
}

bool AppLog::saveToFile(const QString& fileName, QString* error)
{
    // A negative count keeps every entry.
    return save(fileName, -1, error);
}

bool AppLog::save(const QString& fileName, int keep, QString* error)
{
    // The store's entries, also those a worker recorded that the list has not taken yet, beside
    // what other processes of the folder appended to the file since this one read it.
    QVector<TAppEventRec> written;
    QString note;
    const bool ok = saveAppLogFileMerged(
        fileName, m_store->entries(), &m_fileSeen, keep,
        [this](QVector<TAppEventRec> entries) { return sorted(std::move(entries)); }, &written, error, &note);
    // Checked apart from ok, so the note is written to the journal after a successful save too.
    if (!note.isEmpty())
        debugJournal().writeLine(DebugJournal::AppLogJournalKind(LevelError),
                                 QStringLiteral("General - The application log file \"%1\" no longer read: %2")
                                     .arg(fileName, note));
    if (ok) {
        // The merged entries may carry higher Ids than this store has given. If its last Id is 40
        // and the file now holds 52, numbering goes on from 52; it is never lowered.
        std::int32_t top = 0;
        for (const TAppEventRec& e : written)
            top = std::max(top, e.Id);
        if (top > m_store->lastId())
            m_store->setLastId(top);
    }
    return ok;
}

QString AppLog::loadAtStart(const QString& fileName)
{
    if (!QFile::exists(fileName)) {
        m_fileSeen.set({}); // whatever the file holds at the save was added by others
        return QString();
    }
    QString error;
    if (loadFromFile(fileName, &error))
        return QString();
    // The entries read before the fault stay; the shutdown writes a fresh file.
    return error + ' ' + keepDamagedAppLogAside(fileName, ctx().now());
}

bool AppLog::saveAtShutdown(const QString& fileName, QString* error)
{
    TrimAppLog();
    QString why;
    // The limit is applied again here, because merging can add entries of other processes to the
    // trimmed store.
    if (save(fileName, kKeepEntries, &why))
        return true;
    const QString text = QStringLiteral("The application log could not be saved to \"%1\": %2").arg(fileName, why);
    debugJournal().writeLine(DebugJournal::AppLogJournalKind(LevelError), QStringLiteral("General - ") + text);
    // Standard error too: an unattended run has no journal unless started with "/debug".
    SayOnStandardError(text);
    if (error)
        *error = why;
    return false;
}

QByteArray AppLog::exportText(int kind) const
{
    // Exports the list as displayed, so entries the list has not taken yet are left out, unlike in
    // a save.
    return appLogExportText(kind, m_rows);
}

bool AppLog::writeExport(int kind, const QString& fileName, QString* error) const
{
    return writeAppLogExport(kind, m_rows, fileName, error);
}

void AppLog::ExportAppLog(int kind)
{
    // An empty list or an unknown kind ends here, before the user is asked for a file.
    if (m_rows.isEmpty() || (kind != 1 && kind != 2))
        return;
    FileDialogRequest req;
    req.title = QStringLiteral("Export Application Log");
    if (kind == 1) {
        req.filter = QStringLiteral("CSV (Comma delimited) files (*.csv)|*.csv");
        req.defaultExtension = QStringLiteral("csv");
    } else {
        req.filter = QStringLiteral("HTML files (*.html)|*.html");
        req.defaultExtension = QStringLiteral("html");
    }
    const QString fileName = dialogs().saveFileName(req);
    // An empty name means the user cancelled, so nothing is written or reported.
    if (fileName.isEmpty())
        return;
    QString error;
    if (!writeExport(kind, fileName, &error))
        dialogs().messageDlg(error, MsgKind::Error, mbOk);
}

AppLog& appLog()
{
    // Held by pointer and not deleted, so no static destructor runs for it at exit.
    static AppLog* log = [] {
        auto* l = new AppLog(&appLogStore());
        // The first call may come from a worker thread. Moving the model makes later store
        // notifications run on the application's thread; without an application object it stays on
        // the thread that created it.
        if (QCoreApplication::instance())
            l->moveToThread(QCoreApplication::instance()->thread());
        return l;
    }();
    return *log;
}

} // namespace svl
