/*
 * Turns menu, tool bar, double-click and Enter input on one event list into filter, reviewed-mark
 * and details commands. The constructor builds the actions and moves the list into a box under the
 * quick-filter strip; from then on selection changes and the controller's listReloaded keep the
 * actions current through updateActions. The commands take their rows from the list's selection.
 * Switching the filter, adding one and managing them all finish in applyFilterSwitch, which stores
 * options().FilterEnabled and has the controller reload the view.
 */
#include "FilterActions.h"
#include "WindowStacking.h"

#include "AppLog.h"
#include "EventInfo.h"
#include "EventView.h"
#include "EventViewWidgets.h"
#include "FilterDlg.h"
#include "FilterManager.h"
#include "NetApi.h"
#include "Options.h"
#include "Platform.h"
#include "QuickFilterBar.h"
#include "ReviewedMarks.h"
#include "SavedFilters.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

namespace svl {

EventFilterCommands::EventFilterCommands(QMainWindow* window, EventViewController* controller, EventListView* list)
    : QObject(window), m_window(window), m_controller(controller), m_list(list)
{
    aFilterOnOff = new QAction(QStringLiteral("Enable/Disable Filter"), this);
    aFilterOnOff->setObjectName(QStringLiteral("aFilterOnOff"));
    aFilterOnOff->setCheckable(true);
    // setChecked emits toggled but not triggered, so neither this start state nor a later
    // setChecked from code runs FilterOnOff.
    aFilterOnOff->setChecked(options().FilterEnabled);
    connect(aFilterOnOff, &QAction::triggered, this, &EventFilterCommands::FilterOnOff);
    aFillAdvancedFilter = new QAction(QStringLiteral("Add to Filter"), this);
    aFillAdvancedFilter->setObjectName(QStringLiteral("aFillAdvancedFilter"));
    connect(aFillAdvancedFilter, &QAction::triggered, this, &EventFilterCommands::AddToFilter);
    aFiltersManage = new QAction(QStringLiteral("Manage Filters"), this);
    aFiltersManage->setObjectName(QStringLiteral("aFiltersManage"));
    connect(aFiltersManage, &QAction::triggered, this, &EventFilterCommands::ManageFilters);
    aMarkItemsAsReviewed = new QAction(QStringLiteral("Mark Items as Reviewed"), this);
    aMarkItemsAsReviewed->setObjectName(QStringLiteral("aMarkItemsAsReviewed"));
    aMarkItemsAsReviewed->setData(50);
    connect(aMarkItemsAsReviewed, &QAction::triggered, this, [this] { markSelected(true); });
    aMarkItemsAsUnReviewed = new QAction(QStringLiteral("Remove Reviewed Mark from Items"), this);
    aMarkItemsAsUnReviewed->setObjectName(QStringLiteral("aMarkItemsAsUnReviewed"));
    aMarkItemsAsUnReviewed->setData(51);
    connect(aMarkItemsAsUnReviewed, &QAction::triggered, this, [this] { markSelected(false); });
    aProperties = new QAction(QStringLiteral("Properties"), this);
    aProperties->setObjectName(QStringLiteral("aProperties"));
    connect(aProperties, &QAction::triggered, this, &EventFilterCommands::ShowProperties);

    // The strip above the list: the list's place in its splitter goes to a box of both.
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    quickFilter = new QuickFilterBar(controller, box);
    // The list must already be in its splitter here. replaceWidget gives the box the list's place
    // and size and leaves the list without a parent until layout->addWidget hands it to the box.
    if (auto* split = qobject_cast<QSplitter*>(list->parentWidget())) {
        const int at = split->indexOf(list);
        split->replaceWidget(at, box);
    }
    layout->addWidget(quickFilter);
    layout->addWidget(list, 1);
    // A view does not own its delegate, so the list is passed as parent to free it.
    list->setItemDelegate(new QuickFindDelegate(controller, list));
    quickFilter->setHeader(list->header());
    // The strip is laid out from the header's sections, so it has to be laid out again whenever a
    // section is resized or the set of columns changes.
    auto relayout = [this] { quickFilter->LayoutQuickFilter(m_list->header()); };
    connect(list->header(), &QHeaderView::sectionResized, this, relayout);
    connect(controller, &EventViewController::columnsChanged, this, relayout);

    filterToolbar = window->addToolBar(QStringLiteral("Filter Toolbar"));
    filterToolbar->setObjectName(QStringLiteral("FilterToolbar"));
    filterToolbar->addActions({aFilterOnOff, aFillAdvancedFilter, aFiltersManage});
    searchToolbar = window->addToolBar(QStringLiteral("Search Toolbar"));
    searchToolbar->setObjectName(QStringLiteral("SearchToolbar"));
    quickFind = new QuickFindBar(controller, list, searchToolbar);
    searchToolbar->addWidget(quickFind);

    list->contextActions = {aFillAdvancedFilter, aMarkItemsAsReviewed, aMarkItemsAsUnReviewed, aProperties};
    // This connects to the selection model the list has at this moment; the reload handler below
    // refreshes the actions as well.
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &EventFilterCommands::updateActions);
    connect(controller, &EventViewController::listReloaded, this, [this] {
        updateActions();
        // Event details have no meaning for disk rows, so a details window that was already
        // created is hidden outside mode 0.
        if (m_controller->ListMode != 0 && m_eventInfo)
            m_eventInfo->hide();
        quickFilter->setDiskMode(m_controller->ListMode != 0);
        quickFilter->LayoutQuickFilter(m_list->header());
    });
    connect(list, &QAbstractItemView::doubleClicked, this, &EventFilterCommands::ShowProperties);
    connect(list, &EventListView::enterPressed, this, &EventFilterCommands::ShowProperties);
    updateActions();
}

// Gives one entry for each row selected across its columns. The order is not sorted by position,
// so callers that need the topmost row look for the minimum themselves.
QList<int> EventFilterCommands::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& i : m_list->selectionModel()->selectedRows())
        rows << i.row();
    return rows;
}

QStringList EventFilterCommands::bookCaptions() const
{
    QStringList captions;
    for (const TEventBook& b : m_controller->books()->books())
        if (!b.IsDiskLog)
            captions << b.Caption;
    return captions;
}

void EventFilterCommands::updateActions()
{
    const QList<int> rows = selectedRows();
    const bool eventMode = m_controller->ListMode == 0;
    aFillAdvancedFilter->setEnabled(rows.size() == 1 && eventMode);
    // The topmost selected row decides between the mark and unmark actions: for rows 7, 3, 5 first
    // ends as 3. It stays -1 for an empty selection, and the range check keeps a row the model
    // does not have from being read.
    int first = -1;
    for (int r : rows)
        if (first < 0 || r < first)
            first = r;
    const bool reviewed = first >= 0 && first < m_controller->list()->rowCount() &&
                          m_controller->list()->record(first).Reviewed != 0;
    const ReviewedActionsVisibility v = ReviewedActionsVisible(int(rows.size()), reviewed, eventMode);
    aMarkItemsAsReviewed->setVisible(v.mark);
    aMarkItemsAsUnReviewed->setVisible(v.unmark);
    aProperties->setEnabled(rows.size() == 1 && eventMode);
}

// The state before the click is the opposite of the one shown now; it is passed on so that a
// failed count can put it back.
void EventFilterCommands::FilterOnOff()
{
    // The action toggled itself before it triggered.
    applyFilterSwitch(!aFilterOnOff->isChecked());
}

// FilterEnabled becomes true only when the switch is on, a database is available and the table
// holds filters: switch on with 3 filters stores true, switch on with 0 stores false. Switching
// off needs no count, so it works without reading the table.
void EventFilterCommands::applyFilterSwitch(bool checkedBefore)
{
    bool on = false;
    if (aFilterOnOff->isChecked() && m_controller->mainDatabase) {
        // Filters that could not be counted are not "no filters": the switch and the view stay as
        // they were, and the user is told why.
        QString error;
        const std::optional<int> filters = FilterCount(m_controller->mainDatabase(), &error);
        if (!filters) {
            aFilterOnOff->setChecked(checkedBefore);
            ReportFilterFailure(FilterSwitchFailureText(error));
            return;
        }
        on = *filters > 0;
    }
    options().FilterEnabled = on;
    m_controller->ReloadEventView(true);
}

// Opens the editor filled from the topmost selected event. Nothing happens without a selected log,
// a database or a selected row.
void EventFilterCommands::AddToFilter()
{
    const QString caption = m_controller->SelectedEventLog(false);
    if (caption.isEmpty() || !m_controller->mainDatabase)
        return;
    const QList<int> rows = selectedRows();
    if (rows.isEmpty())
        return;
    int first = rows.first();
    for (int r : rows)
        first = qMin(first, r);
    TfrmFilter editor(m_window);
    editor.setLogTypes(bookCaptions());
    editor.fill(FilterFromEvent(m_controller->list()->record(first), caption));
    // The filter is stored under the selected log whatever the editor's record names. Capturing
    // caption by reference is sound because the editor lives and runs inside this function.
    editor.store = [this, &caption](const TDBRec& values) {
        TDBRec f = values;
        f.fTypeName = caption;
        QString error;
        const bool stored = InsertFilter(m_controller->mainDatabase(), f, &error);
        return FilterStoredOrSaid(stored, error);
    };
    const bool ok = runEditor ? runEditor(editor) : editor.exec() == QDialog::Accepted;
    if (!ok)
        return;
    // The old state is kept before the switch is turned on, since applyFilterSwitch reads the
    // action itself and needs the old value to go back to when counting fails.
    const bool checkedBefore = aFilterOnOff->isChecked();
    aFilterOnOff->setChecked(true);
    applyFilterSwitch(checkedBefore);
}

void EventFilterCommands::ManageFilters()
{
    if (!m_controller->mainDatabase)
        return;
    {
        TfrmFilterMgr manager(m_controller->mainDatabase, bookCaptions(), m_window);
        if (runManager)
            runManager(manager);
        else
            manager.exec();
    }
    // The manager's result is not looked at: filters may have been added or removed however it was
    // closed, so they are counted again. Passing the current state means a failed count leaves the
    // switch as it is.
    applyFilterSwitch(aFilterOnOff->isChecked());
}

void EventFilterCommands::markSelected(bool mark)
{
    m_controller->markRowsReviewed(selectedRows(), mark);
    QApplication::restoreOverrideCursor();
}

// Created or found on first use and then kept, so the callbacks are wired once. A new window
// belongs to the main window.
TfrmEventInfo* EventFilterCommands::eventInfo()
{
    if (!m_eventInfo) {
        m_eventInfo = m_window->findChild<TfrmEventInfo*>();
        if (!m_eventInfo)
            m_eventInfo = new TfrmEventInfo(m_window);
        m_eventInfo->setEventList(m_controller, m_list->selectionModel());
        // A return of 0 means the query succeeded; a failed query therefore counts as not in a
        // domain.
        m_eventInfo->computerInDomain = [] {
            QString name;
            platform::JoinStatus status = platform::JoinStatus::Unknown;
            return platform::netApi().getJoinInformation(name, status) == 0 && status == platform::JoinStatus::Domain;
        };
        m_eventInfo->markReviewed = [this] { markSelected(true); };
        m_eventInfo->clearReviewed = [this] { markSelected(false); };
        m_eventInfo->addToFilter = [this] { AddToFilter(); };
    }
    return m_eventInfo;
}

// Double click and Enter come here directly, past the enabled state of aProperties, so the same
// conditions are tested again.
void EventFilterCommands::ShowProperties()
{
    if (m_controller->ListMode != 0 || selectedRows().size() != 1)
        return;
    TfrmEventInfo* w = eventInfo();
    ShowWindowBelowModal(w, true);
    w->ShowSelectedEvent();
}

} // namespace svl
