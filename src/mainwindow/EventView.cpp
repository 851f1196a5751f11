#include "EventView.h"

#include "AppContext.h"
#include "AppLog.h"
#include "DBConnection.h"
#include "DialogService.h"
#include "Options.h"
#include "WindowRules.h"
#include "SavedFilters.h"
#include "SmallDialogs.h"
#include "svlText.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

namespace svl {

EventViewController::EventViewController(QObject* parent) : QObject(parent)
{
    connect(&m_books, &EventBooksModel::selectedRowChanged, this, [this](int row) {
        const TEventBook* b = m_books.book(row);
        if (!b) {
            updateCaption();
            return;
        }
        if (b->EventLog != SelectedLogName)
            SelectedLogName = b->EventLog;
        if (b->EventLog != ViewedEventLog)
            ReloadEventView(false);
        else
            updateCaption();
    });
    connect(&m_books, &EventBooksModel::checksChanged, this, &EventViewController::selectedLogsChanged);
    connect(&m_loader, &EventListLoader::loaded, this, &EventViewController::onLoaded);
    connect(&m_loader, &EventListLoader::counted, this, &EventViewController::onCounted);
    connect(&m_loader, &EventListLoader::progress, this, [this](quint64, qint64 rows) {
        const TEventBook* b = m_books.book(m_books.selectedRow());
        emit loadProgress(rows, b ? qint64(options().FilterEnabled ? b->CountFon : b->CountFoff) : 0);
    });
    connect(&m_loader, &EventListLoader::sorted, this, [this](const SortResult& r) {
        m_list.applyOrder(r.viewOrder);
        m_listSorting = false;
        emit statusText(2, QString());
    });
    // What waited for the list runs when no load is under way any more (a report of the view).
    connect(&m_loader, &EventListLoader::becameIdle, this, &EventViewController::runWhenIdle);
    connect(&m_diskTasks, &TaskRunner::taskEnded, this, &EventViewController::runWhenIdle);
    connect(&m_descriptions, &EventDescriptionLoader::loaded, this, &EventViewController::onDescription);
}

EventViewController::~EventViewController() = default;

QString EventViewController::dbProtocol() const
{
    return protocol ? protocol() : options().DatabaseProtocol;
}

QString EventViewController::dbString() const
{
    return databaseString ? databaseString() : options().DatabaseString;
}

EventViewSettings EventViewController::settings() const
{
    EventViewSettings s;
    if (viewSettings) {
        s = viewSettings();
    } else {
        s = EventViewSettings::fromOptions(options(), ctx().now());
        if (uncheckedServerIds)
            s.uncheckedServerIds = uncheckedServerIds();
    }
    if (quickFilter.any())
        ApplyQuickFilter(quickFilter, s);
    return s;
}

std::optional<EventViewSettings> EventViewController::settingsWithFilters(const QString& pattern,
                                                                          QString* error) const
{
    EventViewSettings s = settings();
    // Settings that come with their own filters, or filters that are off, need no reading.
    if (!s.filterEnabled || s.savedFilters)
        return s;
    std::optional<SqlCondition> read;
    if (savedFiltersSql)
        read = savedFiltersSql(pattern, error);
    else if (mainDatabase)
        read = SavedFiltersSQL(mainDatabase(), pattern, error);
    else
        return s;
    if (!read)
        return std::nullopt;
    // Read once for the query (and its condition kept for the marks), not once per use.
    s.savedFilters = [condition = *read](const QString&) { return condition; };
    return s;
}

// ----- event books -------------------------------------------------------------------------------

namespace {

// The books' counts could not be made: they keep theirs. The statement named is the one that
// failed: the counting query, or the read of the saved filters that every count takes first.
void logCountFailure(const QString& reason, const QString& queryText)
{
    appLog().LogAppEvent(LevelError, QStringLiteral("Error updating record counts for Event Books: %1\r\nSQL Query: %2")
                                         .arg(reason, queryText));
}

} // namespace

void EventViewController::RefreshEventBooks()
{
    refillBooks();
    CountEventBookRecords();
}

bool EventViewController::refillBooks()
{
    // The counts the refilled books keep must be this view's (the preferences may have changed it).
    forgetCountsOfAnotherView();
    const TOptions& o = options();
    const TEventBook* selected = m_books.book(m_books.selectedRow());
    const QString remembered = selected ? selected->EventLog : QString();
    QList<TEventBook> books;
    if (mainDatabase) {
        QString error = DatabaseBusyText();
        std::optional<QList<TEventBook>> read;
        {
            const MainDatabaseLock lock(MainDatabaseLock::Report);
            if (lock.held())
                read = EventBooksOf(mainDatabase(), settings().listId, true, o.DiskInfoEnabled, o.IgnoredEventLogs,
                                    UnderscoresToSpaces(o.SelectedEventLogs.join(',')), &error);
        }
        if (!read) {
            // The list keeps its books until the next refresh.
            appLog().LogAppEvent(LevelError, QStringLiteral("Error reading the event books: ") + error);
            return false;
        }
        books = *read;
    }
    m_books.setBooks(books, remembered);
    return true;
}

void EventViewController::RefreshAfterPreferences(bool accepted)
{
    refillBooks();
    // The refill may have selected another book, whose rows are then loading already.
    const TEventBook* b = m_books.book(m_books.selectedRow());
    if (accepted && b && listViewKey(*b) != m_listView)
        ReloadEventView(true);
    else
        CountEventBookRecords();
}

QString EventViewController::countedViewKey() const
{
    return CountedViewKey(settings()) + QStringLiteral("\ndisks ") + QString::number(diskFilterIndex);
}

void EventViewController::forgetCountsOfAnotherView()
{
    if (!m_countedView.isNull() && m_countedView != countedViewKey())
        forgetCounts();
}

void EventViewController::forgetCounts()
{
    m_countedView = QString();
    m_books.forgetCounts();
}

void EventViewController::CountEventBookRecords()
{
    if (!mainDatabase || !mainDatabase().isOpen())
        return;
    forgetCountsOfAnotherView();
    const EventViewSettings s = settings();
    const QString view = countedViewKey();
    // Every count takes the saved filters, whether or not they are on, as the counting task reads
    // them on its own connection (where it may wait for the database; the main thread does not):
    // the counts with filters are ready when the filters are switched on, so the caption never
    // shows those of another moment. When they cannot be read the count fails and the books keep
    // their counts.
    CountQueryMaker makeQuery;
    if (s.savedFilters) {
        // Settings that come with their own filters.
        makeQuery = [q = BookCountsQuery(s)](QSqlDatabase, QString*, QString*) { return std::optional(q); };
    } else {
        makeQuery = [s](QSqlDatabase db, QString* error, QString* statement) -> std::optional<EventQuery> {
            const QString all = QStringLiteral("%");
            const std::optional<SqlCondition> filters = SavedFiltersOnConnection(db, all, error);
            if (!filters) {
                *statement = SavedFiltersQueryText(all);
                return std::nullopt;
            }
            EventViewSettings withFilters = s;
            withFilters.savedFilters = [condition = *filters](const QString&) { return condition; };
            return BookCountsQuery(withFilters);
        };
    }
    // The disk rows are counted by the same task: the main thread never waits for the database
    // (a worker's write under DatabaseLock, another program's write) to count them.
    const SqlCondition list("[LstID] = ?", {s.listId});
    const SqlCondition selected = list && DiskViewConditions();
    DiskCountQueries disks;
    disks.total = {"SELECT COUNT(*) FROM [SrvDiskInfo]" + list.whereClause(), list.values()};
    disks.selected = {"SELECT COUNT(*) FROM [SrvDiskInfo]" + selected.whereClause(), selected.values()};
    const quint64 ticket = m_loader.count(dbProtocol(), dbString(), std::move(makeQuery), disks);
    m_countViews.insert(ticket, view);
}

void EventViewController::onCounted(const BookCountResult& result)
{
    const QString view = m_countViews.value(result.ticket);
    for (auto it = m_countViews.begin(); it != m_countViews.end();)
        it = it.key() <= result.ticket ? m_countViews.erase(it) : std::next(it);
    if (!result.ok) {
        logCountFailure(result.error, result.queryText);
        return;
    }
    appLog().LogAppEvent(LevelDebug, result.queryText);
    // A count asked for another view (another list, view mode, type, quick filter, servers) holds
    // numbers that are not this view's: they are not shown. (The loader never delivers a count
    // asked for before one it delivered.)
    if (view.isNull() || view != countedViewKey())
        return;
    m_countedView = view;
    m_countedTicket = result.ticket;
    m_books.setFilterEnabled(settings().filterEnabled);
    m_books.applyCounts(result.counts, result.diskTotal, result.diskSelected);
    updateCaption();
}

QString EventViewController::SelectedEventLog(bool name) const
{
    const TEventBook* b = m_books.book(m_books.selectedRow());
    if (!b)
        return QString();
    return name ? b->EventLog : b->Caption;
}

void EventViewController::selectBook(int row)
{
    m_books.setSelectedRow(row);
}

void EventViewController::selectedLogsChanged()
{
    TOptions& o = options();
    o.SelectedEventLogs = m_books.checkedLogs();
    o.DiskInfoEnabled = o.SelectedEventLogs.contains(QLatin1String(kDiskLogName), Qt::CaseInsensitive);
}

void EventViewController::CheckAllEventLogs()
{
    for (int i = 0; i < m_books.rowCount(); ++i)
        m_books.setData(m_books.index(i), Qt::Checked, Qt::CheckStateRole);
}

static void removeName(QStringList& list, const QString& name)
{
    for (qsizetype i = list.size() - 1; i >= 0; --i)
        if (list[i].compare(name, Qt::CaseInsensitive) == 0)
            list.removeAt(i);
}

void EventViewController::HideSelectedEventLog()
{
    const TEventBook* b = m_books.book(m_books.selectedRow());
    if (!b)
        return;
    TOptions& o = options();
    const QString name = SpacesToUnderscores(b->EventLog);
    if (!o.IgnoredEventLogs.contains(name, Qt::CaseInsensitive)) {
        o.IgnoredEventLogs.append(name);
        o.IgnoredEventLogs.sort(Qt::CaseInsensitive);
    }
    removeName(o.SelectedEventLogs, name);
    if (b->IsDiskLog)
        o.DiskInfoEnabled = false;
    RefreshEventBooks();
}

void EventViewController::ClearIgnoredEventLogs()
{
    options().IgnoredEventLogs.clear();
}

bool EventViewController::deleteBookRows(const TEventBook& book)
{
    if (!mainDatabase)
        return false;
    // The disk pseudo-log's rows are the list's disks; a log's, its events.
    const QString table = book.IsDiskLog ? QStringLiteral("SrvDiskInfo") : QStringLiteral("svlEventLogs");
    const QString eventLog = book.IsDiskLog ? QString() : book.EventLog;
    // The user asked for the removal and is told when it was not done (the rows, the book and the
    // list then stay as they were).
    auto failed = [](const QString& reason) {
        appLog().LogAppEvent(LevelError, QStringLiteral("Error removing events: ") + reason, QStringLiteral("General"),
                             true, true);
        return false;
    };
    const MainDatabaseLock lock(MainDatabaseLock::Report);
    if (!lock.held())
        return failed(DatabaseBusyText());
    SqlCondition where("[LstID] = ?", {settings().listId});
    if (!eventLog.isNull())
        where &= SqlCondition("[EventLog] = ?", {eventLog});
    QSqlQuery q(mainDatabase());
    q.prepare("DELETE FROM [" + table + "]" + where.whereClause());
    where.bindTo(q);
    if (!q.exec())
        return failed(q.lastError().text());
    return true;
}

void EventViewController::RemoveSelectedEventLog()
{
    const int row = m_books.selectedRow();
    const TEventBook* b = m_books.book(row);
    if (!b)
        return;
    const QString question = QStringLiteral("Do you want to remove \"%1\" event log\n\rfrom Event Logs list?")
                                 .arg(PrintableIsolatedText(b->Caption));
    if (dialogs().messageDlg(question, MsgKind::Confirmation, mbYes | mbNo) != mrYes)
        return;
    const TEventBook book = *b;
    if (!deleteBookRows(book))
        return;
    m_books.removeBook(row);
    removeName(options().SelectedEventLogs, SpacesToUnderscores(book.EventLog));
    if (m_books.rowCount() > 0) {
        m_books.setSelectedRow(0);
    } else {
        // No list left, and no number of one.
        clearList();
        m_caption.clear();
        m_status1.clear();
        emit statusText(1, m_status1);
        emit eventsCaptionChanged(m_caption);
    }
}

// ----- event list --------------------------------------------------------------------------------

void EventViewController::ReloadEventView(bool recount)
{
    try {
        reload(recount);
    } catch (const std::exception& e) {
        appLog().LogAppEvent(LevelError, QStringLiteral("Error on load events ") + QString::fromUtf8(e.what()));
        quickFind.reset();
    }
}

void EventViewController::ServerListSwitched()
{
    clearList();
    ViewedEventLog = QStringLiteral("none");
}

QString EventViewController::listViewKey(const TEventBook& book) const
{
    return countedViewKey() + QStringLiteral("\nlog ") + book.EventLog +
           (settings().filterEnabled ? QStringLiteral("\nfiltered") : QString());
}

void EventViewController::cancelLoads()
{
    m_loader.cancel();
    m_diskTasks.cancelAll();
    m_rowsPending = false;
}

void EventViewController::clearList()
{
    cancelLoads();
    setListRows(nullptr, {});
    m_disk.clear();
    m_listView.clear();
    m_rowsView.clear();
    m_captionStands = false;
    m_selectedSource = -1;
    m_detailCaption.clear();
    m_detailText.clear();
    emit detailChanged(m_detailCaption, m_detailText);
}

void EventViewController::rowsAsked()
{
    m_loadingView = countedViewKey();
    m_loadingCount = m_loader.latestCountTicket();
    m_rowsPending = true;
}

void EventViewController::rowsShown(const QString& view, quint64 count)
{
    m_rowsPending = false;
    m_rowsView = view;
    m_rowsCount = count;
    m_captionStands = false;
}

void EventViewController::reload(bool recount)
{
    if (recount)
        CountEventBookRecords();
    const TEventBook* b = m_books.book(m_books.selectedRow());
    if (!b)
        return;
    m_filtersFailure.clear();
    // The books' counts follow the switch at once: the counts with filters are always there.
    const bool filterEnabled = settings().filterEnabled;
    m_books.setFilterEnabled(filterEnabled);
    // A reload of the view the list shows (a refresh, the end of a retrieval) keeps its rows until
    // the new ones arrive; a list of another view, log or filter switch goes at once.
    const QString listView = listViewKey(*b);
    cancelLoads();
    if (listView != m_listView)
        clearList();
    m_listView = listView;
    ViewedEventLog = b->EventLog;
    const int mode = b->IsDiskLog ? 1 : 0;
    if (mode != ListMode) {
        ListMode = mode;
        emit listModeChanged(mode);
    }
    if (!mainDatabase) {
        updateCaption();
        return;
    }
    if (ListMode == 1) {
        loadDiskRows();
        updateCaption();
        return;
    }
    // The list's saved filters, read here while they are on.
    QString filtersError;
    const std::optional<EventViewSettings> read = settingsWithFilters(b->EventLog, &filtersError);
    if (!read) {
        // Without the filters the list would show every row they hide: it shows none instead,
        // and the caption and the status bar say so.
        m_lastWhere.reset();
        m_filtersFailure = filtersError;
        clearList();
        m_listView = listView;
        rowsShown(countedViewKey(), m_loader.latestCountTicket());
        appLog().LogAppEvent(LevelError,
                             QStringLiteral("Saved filters could not be applied, so the event list shows no events: ") +
                                 filtersError,
                             QStringLiteral("General"), false, true);
        quickFind.reset();
        updateCaption();
        emit listReloaded(0);
        return;
    }
    const EventViewSettings& s = *read;
    m_lastWhere = EventsWhere(s, b->EventLog);
    m_lastConsolidated = s.consolidated;
    EventQuery query = EventsQuery(s, b->EventLog);
    query.expectedRows = !b->Counted ? 0 : s.filterEnabled ? b->CountFon : b->CountFoff;
    const QString text = QueryTextForLog(query.sql, query.values);
    if (text != EventsQueryText)
        EventsQueryText = text;
    appLog().LogAppEvent(LevelDebug, QStringLiteral("SQL GetEvents Query:  ") + EventsQueryText);
    emit queryLogged(EventsQueryText);
    m_loadSort = {m_sortColumn, m_sortOrder};
    m_loader.load({dbProtocol(), dbString(), query, m_sortColumn, m_sortOrder});
    rowsAsked();
    updateCaption();
}

void EventViewController::onLoaded(const EventLoadResult& result)
{
    if (!result.ok)
        appLog().LogAppEvent(LevelError, QStringLiteral("LoadEventsToListView_SQL Error: ") + result.error +
                                             QStringLiteral("\r\nSQL Query: ") + EventsQueryText);
    std::vector<int> order = result.order;
    setListRows(result.rows, std::move(order));
    rowsShown(m_loadingView, m_loadingCount);
    updateCaption();
    m_selectedSource = -1;
    quickFind.reset();
    // A header clicked while the rows loaded (the list kept its rows meanwhile) sorts the new
    // rows; the sort of the rows they replaced was dropped with them.
    if (std::pair(m_sortColumn, m_sortOrder) != m_loadSort) {
        sortList(m_sortColumn, m_sortOrder);
    } else if (m_listSorting) {
        m_listSorting = false;
        emit statusText(2, QString());
    }
    emit listReloaded(m_list.rowCount());
}

// ----- disk mode ---------------------------------------------------------------------------------

SqlCondition EventViewController::DiskViewConditions() const
{
    if (diskViewConditions)
        return diskViewConditions();
    return svl::DiskViewConditions(diskFilterIndex, settings().uncheckedServerIds);
}

void EventViewController::setDiskFilterIndex(int index)
{
    diskFilterIndex = index;
    ReloadEventView(true);
}

void EventViewController::loadDiskRows()
{
    const EventQuery query = DiskQuery(settings().listId, DiskViewConditions());
    const QString text = QueryTextForLog(query.sql, query.values);
    if (text != EventsQueryText)
        EventsQueryText = text;
    emit queryLogged(EventsQueryText);
    m_disk.setErrorLimit(options().DiskErrorLimit);
    m_diskLoadSort = {m_diskSortColumn, m_diskSortOrder};
    auto task = std::make_unique<DiskLoadTask>(++m_diskTicket, dbProtocol(), dbString(), query, m_diskSortColumn,
                                               m_diskSortOrder);
    connect(task.get(), &DiskLoadTask::loaded, this, &EventViewController::onDiskLoaded);
    m_diskTasks.start(std::move(task));
    rowsAsked();
}

void EventViewController::onDiskLoaded(quint64 ticket, bool ok, const QString& error, std::shared_ptr<DiskRowSet> rows,
                                       std::vector<int> order)
{
    if (ticket != m_diskTicket || ListMode != 1)
        return; // a newer load, or the view went elsewhere
    if (!ok)
        appLog().LogAppEvent(LevelError, QStringLiteral("LoadDiskInfoToListView_SQL Error: ") + error +
                                             QStringLiteral("\r\r\nSQL Query: ") + EventsQueryText);
    m_disk.setRows(std::move(rows), std::move(order));
    rowsShown(m_loadingView, m_loadingCount);
    updateCaption();
    // A header clicked while the rows loaded sorted the rows these replace.
    if (std::pair(m_diskSortColumn, m_diskSortOrder) != m_diskLoadSort)
        m_disk.sort(m_diskSortColumn, m_diskSortOrder);
    quickFind.reset();
    emit listReloaded(m_disk.rowCount());
}

void EventViewController::updateCaption()
{
    forgetCountsOfAnotherView();
    const bool filtersUnread = !m_filtersFailure.isEmpty() && ListMode == 0;
    m_books.setFilteredCountsHidden(filtersUnread);
    const TEventBook* b = m_books.book(m_books.selectedRow());
    if (!b)
        return;
    // Numbers that stand above the rows the list holds stay with them: a count asked after those
    // rows (the books refreshed, a retrieval's stage) counts rows the list does not show.
    if (m_captionStands)
        return;
    // The book's numbers go above the list once it holds the rows of the view they were counted
    // for and the count asked with those rows is in, whichever came last.
    const bool ownRows = !m_rowsPending && !m_rowsView.isNull() && m_rowsView == m_countedView &&
                         m_countedTicket >= m_rowsCount;
    if (!b->Counted || !ownRows) {
        // No count of these rows is in: the caption names the log and holds no number (never 0,
        // nor a number counted for other rows or another view).
        m_status1 =
            filtersUnread ? QStringLiteral("Saved filters could not be read: no events shown.") : QString();
        m_caption = IsolatedText(b->Caption);
    } else if (filtersUnread) {
        // The list shows none of the log's events (see reload): so do the numbers, and no number
        // of filtered events stands for filters that were not applied.
        m_status1 = QStringLiteral("Saved filters could not be read: no events shown.");
        m_caption = QStringLiteral("%1:   Number of records in the database: %2 / Number of records in current view: 0")
                        .arg(IsolatedText(b->Caption))
                        .arg(b->Total);
    } else if (settings().filterEnabled) {
        m_status1 = QStringLiteral("Filtered %1 events.").arg(b->CountFoff - b->CountFon);
        m_caption = QStringLiteral("%1:   Number of records in the database: %2 / Number of records filtered: %3 / "
                                   "Number of records in current view: %4")
                        .arg(IsolatedText(b->Caption))
                        .arg(b->Total)
                        .arg(b->CountFoff - b->CountFon)
                        .arg(b->CountFon);
    } else {
        m_status1.clear();
        m_caption = QStringLiteral("%1:   Number of records in the database: %2 / Number of records in current view: %3")
                        .arg(IsolatedText(b->Caption))
                        .arg(b->Total)
                        .arg(b->CountFoff);
    }
    m_captionStands = b->Counted && ownRows;
    emit statusText(1, m_status1);
    emit eventsCaptionChanged(m_caption);
}

void EventViewController::headerClicked(int column)
{
    const bool disk = ListMode == 1;
    if (column < 0 || column >= (disk ? int(DiskListModel::ColHidden) : int(EventListModel::ColumnCount)))
        return;
    int& sortColumn = disk ? m_diskSortColumn : m_sortColumn;
    Qt::SortOrder& sortOrder = disk ? m_diskSortOrder : m_sortOrder;
    sortColumn = column;
    sortOrder = sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    sortList(sortColumn, sortOrder);
}

void EventViewController::sortNewestFirst(bool newest)
{
    if (ListMode == 1)
        return;
    m_sortColumn = EventListModel::ColDateTime;
    m_sortOrder = newest ? Qt::DescendingOrder : Qt::AscendingOrder;
    sortList(m_sortColumn, m_sortOrder);
}

void EventViewController::sortList(int column, Qt::SortOrder order)
{
    if (ListMode == 1) {
        // The disk rows are few: sorted at once.
        emit statusText(2, QStringLiteral("Sorting records ..."));
        m_disk.sort(column, order);
        emit statusText(2, QString());
        return;
    }
    // Ranking a million texts takes seconds: it runs on a worker, and the list takes the new
    // order when it is ready (a newer click or load replaces it).
    if (!m_list.rowSet() || m_list.rowCount() < 2)
        return;
    emit statusText(2, QStringLiteral("Sorting records ..."));
    m_listSorting = true;
    m_loader.sort(m_list.sharedRows(), m_list.loadedMessages(), column, order);
}

void EventViewController::setListRows(std::shared_ptr<EventRowSet> rows, std::vector<int> order)
{
    // A million rows take a while to free: the rows the list showed go on a worker, unless an
    // export still reads them (it frees them itself).
    std::shared_ptr<const EventRowSet> old = m_list.sharedRows();
    m_list.setRows(std::move(rows), std::move(order));
    if (!old || old.use_count() > 1 || old->rows.size() < 10000)
        return;
    auto holder = std::make_shared<std::shared_ptr<const EventRowSet>>(std::move(old));
    m_disposal.start(std::make_unique<FunctionTask>(QStringLiteral("Freeing the list's rows"), [holder](FunctionTask&) {
        holder->reset();
        return true;
    }));
}

bool EventViewController::listIdle() const
{
    return m_loader.idle() && m_diskTasks.isIdle();
}

void EventViewController::runWhenIdle()
{
    if (!listIdle())
        return;
    std::vector<std::function<void()>> waiting;
    waiting.swap(m_whenIdle);
    for (const auto& fn : waiting)
        fn();
}

void EventViewController::whenIdle(std::function<void()> fn)
{
    if (listIdle()) {
        fn();
        return;
    }
    m_whenIdle.push_back(std::move(fn));
}

// ----- selection and description -----------------------------------------------------------------

int EventViewController::selectedViewRow() const
{
    return m_list.viewRowOf(m_selectedSource);
}

void EventViewController::setSelectedRow(int viewRow)
{
    if (viewRow < 0 || viewRow >= m_list.rowCount() || ListMode != 0 || !detailPanelVisible) {
        m_selectedSource = viewRow >= 0 && viewRow < m_list.rowCount() ? m_list.sourceRow(viewRow) : -1;
        m_detailCaption.clear();
        m_detailText.clear();
        emit detailChanged(m_detailCaption, m_detailText);
        return;
    }
    m_selectedSource = m_list.sourceRow(viewRow);
    // The three texts come from the event's computer.
    m_detailCaption = QStringLiteral("Event Information [Event ID: %1, Source: %2, Type: %3]")
                          .arg(IsolatedText(m_list.text(viewRow, EventListModel::ColEvent)),
                               IsolatedText(m_list.text(viewRow, EventListModel::ColSource)),
                               IsolatedText(m_list.text(viewRow, EventListModel::ColType)));
    const TEventRec rec = m_list.record(viewRow);
    m_detailText = rec.Message;
    emit detailChanged(m_detailCaption, m_detailText);
    if (!rec.Message.isEmpty() || FindEventBookNode(SelectedLogName) < 0)
        return;
    DescriptionRequest r;
    r.protocol = dbProtocol();
    r.databaseString = dbString();
    r.listId = settings().listId;
    r.server = rec.Server;
    r.eventLog = SelectedLogName;
    r.recordNr = rec.RecordNr;
    r.generation = m_list.generation();
    r.sourceRow = m_selectedSource;
    m_descriptions.load(r);
}

void EventViewController::onDescription(const DescriptionRequest& request, const QString& text)
{
    // A result for an older load of the list belongs to no row any more.
    if (request.generation != m_list.generation())
        return;
    m_list.setMessage(request.sourceRow, text);
    // Shown only while its row is still the selected one.
    if (request.sourceRow != m_selectedSource)
        return;
    m_detailText = text;
    emit detailChanged(m_detailCaption, m_detailText);
}

// ----- view controls -----------------------------------------------------------------------------

void EventViewController::setViewListMode(int mode)
{
    options().ViewListMode = qint16(mode);
    ReloadEventView(true);
}

void EventViewController::setTypesInView(bool critical, bool error, bool warning, bool information,
                                         bool auditSuccess, bool auditFailure)
{
    TOptions& o = options();
    o.ViewCritical = critical;
    o.ViewError = error;
    o.ViewWarning = warning;
    o.ViewInformation = information;
    o.ViewAuditSuccess = auditSuccess;
    o.ViewAuditFail = auditFailure;
    ReloadEventView(true);
}

void EventViewController::setConsolidated(bool consolidated, bool includeDescriptions)
{
    TOptions& o = options();
    o.ViewConsolidated = consolidated;
    o.ViewNoTextOnConsolidated = includeDescriptions;
    emit columnsChanged(consolidated, m_showDescriptionLine);
    ReloadEventView(true);
}

void EventViewController::setShowDescriptionLine(bool on)
{
    m_showDescriptionLine = on;
    emit columnsChanged(settings().consolidated, on);
    ReloadEventView(false);
}

// ----- actions -----------------------------------------------------------------------------------

std::optional<QStringList> EventViewController::ServersHavingSelectedEventLog()
{
    QStringList names;
    const TEventBook* b = m_books.book(m_books.selectedRow());
    if (!b || b->IsDiskLog || !mainDatabase)
        return names;
    // A list that could not be read is no list of none: no window, and the reason where the user
    // looks.
    auto failed = [](const QString& reason) {
        appLog().LogAppEvent(LevelError, reason, QStringLiteral("Servers with Event Error"), true, true);
        return std::nullopt;
    };
    const MainDatabaseLock lock(MainDatabaseLock::Report);
    if (!lock.held())
        return failed(DatabaseBusyText());
    QSqlQuery q(mainDatabase());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT [ServerName] FROM [svlServers] WHERE [SrvID] IN (SELECT DISTINCT [SrvID] FROM "
                             "[svlSrvBooks] WHERE [LstID] = ? AND [EventLog] = ?)"));
    q.addBindValue(settings().listId);
    q.addBindValue(b->EventLog);
    if (!q.exec())
        return failed(q.lastError().text());
    while (q.next())
        names.append(q.value(0).toString());
    return names;
}

void EventViewController::ClearAllEvents()
{
    const TEventBook* b = m_books.book(m_books.selectedRow());
    if (!b)
        return;
    const QString question =
        QStringLiteral("Do you really want to remove all events from\n\r\"%1\" event log?")
            .arg(PrintableIsolatedText(EventLogDisplayName(b->EventLog)));
    if (dialogs().messageDlg(question, MsgKind::Confirmation, mbYes | mbNo) != mrYes)
        return;
    if (!deleteBookRows(*b))
        return; // the list still shows what is stored
    // A load under way read the rows before they went: its result is dropped (it cannot arrive
    // before this, on this thread).
    clearList();
    // The numbers shown, and those of a count asked for before the rows went, are of rows that
    // are gone: none of them stands above the emptied list, which holds this view's rows (none),
    // until the count asked now arrives.
    m_countViews.clear();
    forgetCounts();
    CountEventBookRecords();
    rowsShown(countedViewKey(), m_loader.latestCountTicket());
    updateCaption();
}

static FileDialogRequest dataFileRequest(const QString& title)
{
    FileDialogRequest r;
    r.title = title;
    r.filter = QStringLiteral("Sarnivel data file (*.d)|*.d");
    r.defaultExtension = QStringLiteral("d");
    r.confirmOverwrite = true;
    return r;
}

void EventViewController::SaveLogAs()
{
    const TEventBook* b = m_books.book(m_books.selectedRow());
    if (!b)
        return;
    const QString source = DataFilePath(options().DatabaseFolder, b->EventLog);
    const QString target = dialogs().saveFileName(dataFileRequest(QStringLiteral("Save Event Log ...")));
    if (target.isEmpty())
        return;
    if (source.isEmpty()) {
        dialogs().messageDlg(DataFileNameError(b->EventLog), MsgKind::Warning, mbOk);
        return;
    }
    if (!QFile::exists(source))
        return; // nothing to copy, nothing to say
    QString error;
    if (!CopyReplacing(source, target, &error))
        dialogs().messageDlg(error, MsgKind::Error, mbOk);
}

void EventViewController::OpenLogFile()
{
    const QString file = dialogs().openFileName(dataFileRequest(QStringLiteral("Open Event Log ...")));
    if (file.isEmpty() || !askDisplayName)
        return;
    QString proposed = ProposedDataFileName(file);
    QString name;
    for (;;) {
        const std::optional<QString> answer = askDisplayName(proposed);
        if (!answer)
            return;
        name = *answer;
        bool exists = false;
        const QString refusal = DisplayNameRefusal(options().DatabaseFolder, name, &exists);
        if (refusal.isEmpty())
            break;
        dialogs().messageDlg(refusal, exists ? MsgKind::Custom : MsgKind::Warning, mbOk);
        proposed = name;
    }
    const QString target = DataFilePath(options().DatabaseFolder, name);
    QString error;
    if (!CopyReplacing(file, target, &error)) {
        dialogs().messageDlg(error, MsgKind::Error, mbOk);
        return;
    }
    TEventBook b;
    b.EventLog = name;
    b.Caption = name;
    m_books.appendBook(b);
    m_books.setSelectedRow(m_books.rowCount() - 1);
}

QUrl EventViewController::lookupUrl(int which) const
{
    const int row = selectedViewRow();
    if (row < 0)
        return QUrl();
    const TEventRec rec = m_list.record(row);
    switch (which) {
    case 1: return KnowledgeBaseUrl(rec.EventID, rec.Source);
    case 2: return EventIdDatabaseUrl(rec.Source, rec.EventID);
    case 3: return SearchUrl(rec.EventID, rec.Source, detailPanelVisible ? m_detailText : rec.Message);
    default: return QUrl();
    }
}

void EventViewController::openLookup(int which)
{
    const QUrl url = lookupUrl(which);
    if (!url.isEmpty())
        OpenWebLink(url);
}

void EventViewController::waitForIdle()
{
    while (!m_loader.idle() || m_descriptions.busy() || !m_marks.isIdle() || !m_diskTasks.isIdle()) {
        m_marks.waitForAll();
        m_marks.deliverFinished();
        m_loader.waitForIdle();
        m_descriptions.waitForDone();
        m_diskTasks.waitForAll();
        m_diskTasks.deliverFinished();
    }
}

void EventViewController::stopWorkers()
{
    // A mark under way finishes: it is one transaction, and leaving it would lose the user's act.
    m_stopped = true;
    m_marks.waitForAll();
    m_loader.stop();
    m_descriptions.stop();
    m_whenIdle.clear();
}

} // namespace svl
