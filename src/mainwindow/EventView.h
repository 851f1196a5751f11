#pragma once
// The event view without its widgets: the event books, the event list of the selected book, the
// description of the selected event and the actions on them. The window shows its models and
// forwards clicks; everything a test needs to drive lives here.
//
// Threads: the list query, its sorting, the book counts (with the saved filters they read) and the
// descriptions run as tasks with connections of their own (EventListLoader,
// EventDescriptionLoader); the small statements (the book list, the list's saved filters, deletes)
// run on the main connection under DatabaseLock.

#include "DiskView.h"
#include "EventActions.h"
#include "EventBooks.h"
#include "EventDescriptionLoader.h"
#include "EventListLoader.h"
#include "EventListModel.h"
#include "EventViewQuery.h"
#include "QuickFilter.h"

#include <QHash>
#include <QObject>
#include <QSqlDatabase>

#include <functional>
#include <optional>

namespace svl {

class EventViewController : public QObject {
    Q_OBJECT
public:
    explicit EventViewController(QObject* parent = nullptr);
    ~EventViewController() override;

    // ----- what the owner plugs in (each has a default) -----
    // The main connection (default: none, so nothing is read).
    std::function<QSqlDatabase()> mainDatabase;
    // The engine and database text the workers connect with (default: the options').
    std::function<QString()> protocol;
    std::function<QString()> databaseString;
    // The view settings of the moment (default: the options and the clock).
    std::function<EventViewSettings()> viewSettings;
    // The identifiers of the server nodes unchecked in the server tree (default: none).
    std::function<QList<int>()> uncheckedServerIds;
    // The saved filters' condition of the event list for a log-name pattern, read while the
    // filters are on; nullopt with *error when they could not be read (default: SavedFiltersSQL on
    // the main connection; none without one). The book counts read them on their own task.
    std::function<std::optional<SqlCondition>(const QString& logPattern, QString* error)> savedFiltersSql;
    // The disk-view condition (default: DiskViewConditions() below).
    std::function<SqlCondition()> diskViewConditions;
    // Asks the display name of a data file being opened; nullopt when the dialog was not closed
    // with "Ok".
    std::function<std::optional<QString>(const QString& proposed)> askDisplayName;

    EventBooksModel* books() { return &m_books; }
    EventListModel* list() { return &m_list; }
    // The rows of disk mode (ListMode 1).
    DiskListModel* diskList() { return &m_disk; }
    EventListLoader* loader() { return &m_loader; }
    EventDescriptionLoader* descriptions() { return &m_descriptions; }

    // ----- event books -----
    void RefreshEventBooks();
    // After the preferences dialog: the books are refreshed; when it closed with OK and its view
    // settings (types, view mode, consolidation) make the list show other rows than it holds, the
    // list is reloaded with the recount instead of the books only being recounted.
    void RefreshAfterPreferences(bool accepted);
    void CountEventBookRecords();
    // EventLog (true) or Caption (false) of the selected book; empty without one.
    QString SelectedEventLog(bool name) const;
    int FindEventBookNode(const QString& name) const { return m_books.findBook(name); }
    void selectBook(int row);
    void CheckAllEventLogs();
    void HideSelectedEventLog();
    void ClearIgnoredEventLogs();
    void RemoveSelectedEventLog();

    // ----- event list -----
    void ReloadEventView(bool recount);
    // Another server list became current: the list's rows go and no log counts as viewed, so the
    // book selected after the books are refilled loads the new list's rows.
    void ServerListSwitched();
    // A left click on a header: the direction flips on every click.
    void headerClicked(int column);
    void sortNewestFirst(bool newest);
    // The sort of the list's current mode (events: column 1 descending at start; disks: column 1
    // ascending).
    int sortColumn() const { return ListMode == 1 ? m_diskSortColumn : m_sortColumn; }
    Qt::SortOrder sortOrder() const { return ListMode == 1 ? m_diskSortOrder : m_sortOrder; }
    QString ViewedEventLog = QStringLiteral("none");
    QString SelectedLogName;
    QString EventsQueryText;
    int ListMode = 0;
    // The caption of the events panel and status panels 1 and 2 as the last reload left them.
    // Their numbers stand above their own rows: they are set once the list holds the rows of the
    // view counted and the count asked with those rows is in, whichever comes last; until then
    // the earlier rows keep their numbers, or, once those rows are gone, the caption names the
    // book alone. While the saved filters could not be read the list shows no events, and so do
    // these.
    QString eventsPanelCaption() const { return m_caption; }
    QString statusPanel1() const { return m_status1; }
    // Why the last reload showed no events: the saved filters were on and could not be read, so
    // the list stays empty rather than show what they hide. Empty when it loaded.
    const QString& savedFiltersFailure() const { return m_filtersFailure; }

    // ----- disk mode -----
    // The disk combo of the quick filter: 0 "All Types", 1 "Errors and Warnings".
    int diskFilterIndex = 0;
    void setDiskFilterIndex(int index);
    // The condition of the disk rows and of the pseudo-log's count: the disk combo's choice and
    // the unchecked servers.
    SqlCondition DiskViewConditions() const;
    // The drive record of a view row of disk mode (empty outside it).
    TLDriveInfRec diskRecord(int viewRow) const { return m_disk.record(viewRow); }

    // ----- selection and description -----
    // The first selected view row changed (-1: none).
    void setSelectedRow(int viewRow);
    int selectedViewRow() const;
    QString detailCaption() const { return m_detailCaption; }
    QString detailText() const { return m_detailText; }
    bool detailPanelVisible = true;

    // ----- view controls (each changes the settings and reloads with a recount) -----
    void setViewListMode(int mode);
    // Critical, Error, Warning, Information, Audit Success, Audit Failure: the six type actions.
    void setTypesInView(bool critical, bool error, bool warning, bool information, bool auditSuccess,
                        bool auditFailure);
    // "Consolidated View" and "Include event descriptions" share one handler.
    void setConsolidated(bool consolidated, bool includeDescriptions);
    // "Show Description Line": column 8, then a reload without recount.
    void setShowDescriptionLine(bool on);
    bool showDescriptionLine() const { return m_showDescriptionLine; }

    // ----- actions -----
    // The names of the current list's servers that have the selected log, in the query's order;
    // nullopt when they could not be read (the reason is logged and shown).
    std::optional<QStringList> ServersHavingSelectedEventLog();
    void ClearAllEvents();
    void SaveLogAs();
    void OpenLogFile();
    // The lookup address of the selected row (empty without one); the open commands open it.
    QUrl lookupUrl(int which) const; // 1 knowledge base, 2 event-ID database, 3 search
    void openLookup(int which);

    // ----- quick filter, quick find, reviewed marks (QuickFilter.h, ReviewedMarks.cpp) -----
    // The quick filter's choices, part of every events query and count.
    QuickFilterChoice quickFilter;
    // Quick find's matches; forgotten at every reload.
    QuickFindState quickFind;
    // The WHERE condition of the last events query and whether it was consolidated; none before
    // the first query.
    const std::optional<SqlCondition>& lastEventsWhere() const { return m_lastWhere; }
    bool lastEventsConsolidated() const { return m_lastConsolidated; }
    // The account a mark names (default: the current user, "DOMAIN\user").
    std::function<QString()> reviewAccount;
    // "Mark Items as Reviewed" / "Remove Reviewed Mark from Items" on view rows: one mark of the
    // whole selection on a worker, then a reload without recount.
    void markRowsReviewed(const QList<int>& viewRows, bool mark);

    // Waits for every worker and delivers their results (tests).
    void waitForIdle();
    // Runs fn once the list's load, sort and counts have ended (at once when none runs): a report
    // of the current view then holds every row of the view.
    void whenIdle(std::function<void()> fn);
    // Stops every worker and waits for it, delivering nothing (shutdown).
    void stopWorkers();

signals:
    void eventsCaptionChanged(const QString& caption);
    void statusText(int panel, const QString& text);
    void detailChanged(const QString& caption, const QString& text);
    // The list was reloaded: the view selects its first row when it has rows.
    void listReloaded(int rows);
    void loadProgress(qint64 rows, qint64 expected);
    void queryLogged(const QString& text);
    // The consolidated view or the description line changed: the columns to show follow.
    void columnsChanged(bool consolidated, bool showDescription);
    // The list switched between events (0) and disk rows (1); the rows of the new mode follow.
    void listModeChanged(int mode);

public:
    // The engine and database text the workers connect with.
    QString dbProtocol() const;
    QString dbString() const;

private:
    EventViewSettings settings() const;
    // The settings with the saved filters' condition for the pattern read now, when the filters
    // are on; nullopt with *error when it could not be read.
    std::optional<EventViewSettings> settingsWithFilters(const QString& pattern, QString* error) const;
    // ReloadEventView without its guard: what fails here is logged there.
    void reload(bool recount);
    // The refill of the books (RefreshEventBooks without its count); false when they could not be
    // read (logged; the list keeps its books).
    bool refillBooks();
    // What the list shows for a book in the current view: the counted view, the log and whether
    // the saved filters are on. A reload of the same keeps the rows until the new ones arrive.
    QString listViewKey(const TEventBook& book) const;
    // Stops every load of the list under way (its result is dropped).
    void cancelLoads();
    // The list shows no rows any more, and no load under way brings any.
    void clearList();
    // A load of the list's rows was asked for: the caption takes no new number until they are in.
    void rowsAsked();
    // The list holds the rows of this view (none at all when nothing was loaded for it), asked for
    // when count was the newest count asked.
    void rowsShown(const QString& view, quint64 count);
    void onLoaded(const EventLoadResult& result);
    bool listIdle() const;
    void setListRows(std::shared_ptr<EventRowSet> rows, std::vector<int> order);
    void runWhenIdle();
    // Sorts the current mode's list, with "Sorting records ..." in status panel 2 meanwhile (the
    // event list on a worker, until the new order arrives).
    void sortList(int column, Qt::SortOrder order);
    void loadDiskRows();
    void onDiskLoaded(quint64 ticket, bool ok, const QString& error, std::shared_ptr<DiskRowSet> rows,
                      std::vector<int> order);
    void onCounted(const BookCountResult& result);
    // What the book counts of the moment would be counted for (CountedViewKey and the disk combo).
    QString countedViewKey() const;
    // The books' counts are of another view than the current one: they are shown no more.
    void forgetCountsOfAnotherView();
    // No book shows a number until the next count of the view arrives.
    void forgetCounts();
    void onDescription(const DescriptionRequest& request, const QString& text);
    void updateCaption();
    void selectedLogsChanged();
    // Deletes the stored rows of a book of the current list; false (said to the user) when the
    // database refused.
    bool deleteBookRows(const TEventBook& book);

    EventBooksModel m_books;
    EventListModel m_list;
    EventListLoader m_loader;
    EventDescriptionLoader m_descriptions;
    DiskListModel m_disk;
    TaskRunner m_diskTasks;
    quint64 m_diskTicket = 0;
    int m_diskSortColumn = 1;
    Qt::SortOrder m_diskSortOrder = Qt::AscendingOrder;
    int m_sortColumn = 1;
    Qt::SortOrder m_sortOrder = Qt::DescendingOrder;
    // The sort the load under way orders its rows by; whether a sort of the list's rows runs.
    std::pair<int, Qt::SortOrder> m_loadSort{1, Qt::DescendingOrder};
    std::pair<int, Qt::SortOrder> m_diskLoadSort{1, Qt::AscendingOrder};
    bool m_listSorting = false;
    int m_selectedSource = -1;
    QString m_caption;
    QString m_status1;
    QString m_detailCaption;
    QString m_detailText;
    QString m_filtersFailure;
    // The view the books' counts were counted for, and the view each count under way was asked
    // for (by ticket).
    QString m_countedView;
    QHash<quint64, QString> m_countViews;
    // The view and log of the rows the list shows (or is loading): a reload of the same view keeps
    // them until the new rows arrive.
    QString m_listView;
    // What the caption's numbers wait for: the counted view of the rows the list holds (null while
    // it holds none of any view) and the newest count asked when they were; the same of the load
    // under way, and whether its rows are still to come; the ticket of the count the books' numbers
    // come from; whether the caption holds numbers that stand above the rows the list holds now.
    QString m_rowsView;
    quint64 m_rowsCount = 0;
    QString m_loadingView;
    quint64 m_loadingCount = 0;
    bool m_rowsPending = false;
    quint64 m_countedTicket = 0;
    bool m_captionStands = false;
    bool m_showDescriptionLine = false;
    std::optional<SqlCondition> m_lastWhere;
    bool m_lastConsolidated = false;
    std::vector<std::function<void()>> m_whenIdle;
    TaskRunner m_marks;
    TaskRunner m_disposal;
    bool m_stopped = false;
};

} // namespace svl
