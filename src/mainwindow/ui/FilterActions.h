#pragma once
// The commands of saved filters, reviewed marks, the quick filter, quick find and the event
// details window, as actions the main window places in its menus and tool bars. Created once for
// the event list; it puts the quick-filter strip above the list and the "Filter Toolbar" and
// "Search Toolbar" on the window.

#include <QObject>

#include <functional>

class QAction;
class QMainWindow;
class QToolBar;

namespace svl {

class EventListView;
class EventViewController;
class QuickFilterBar;
class QuickFindBar;
class TfrmEventInfo;
class TfrmFilter;
class TfrmFilterMgr;

class EventFilterCommands : public QObject {
    Q_OBJECT
public:
    EventFilterCommands(QMainWindow* window, EventViewController* controller, EventListView* list);

    QAction* aFilterOnOff = nullptr;           // "Enable/Disable Filter"
    QAction* aFillAdvancedFilter = nullptr;    // "Add to Filter"
    QAction* aFiltersManage = nullptr;         // "Manage Filters"
    QAction* aMarkItemsAsReviewed = nullptr;   // tag 50
    QAction* aMarkItemsAsUnReviewed = nullptr; // tag 51
    QAction* aProperties = nullptr;            // the "Event Details" window
    QuickFilterBar* quickFilter = nullptr;
    QuickFindBar* quickFind = nullptr;
    QToolBar* filterToolbar = nullptr;
    QToolBar* searchToolbar = nullptr;

    // "Enable/Disable Filter" (the action's trigger): the switch's state as the action now shows it.
    void FilterOnOff();
    void AddToFilter();
    void ManageFilters();
    void markSelected(bool mark);
    void ShowProperties();
    // Enabled state and visibility of the actions for the selection and the list mode.
    void updateActions();
    // The selected view rows, in selection order.
    QList<int> selectedRows() const;
    // The event books' captions, the pseudo-log left out.
    QStringList bookCaptions() const;
    // The details window (the one made at start, else one of its own).
    TfrmEventInfo* eventInfo();

    // Modal windows run through these (tests answer them); default exec(). The editor has stored
    // its filter when it ends with OK.
    std::function<bool(TfrmFilter&)> runEditor;
    std::function<void(TfrmFilterMgr&)> runManager;

private:
    // Sets FilterEnabled from the switch and the filter table and reloads; when the filters cannot
    // be counted, the switch goes back to checkedBefore, nothing else changes, and the reason is
    // shown.
    void applyFilterSwitch(bool checkedBefore);

    QMainWindow* m_window;
    EventViewController* m_controller;
    EventListView* m_list;
    TfrmEventInfo* m_eventInfo = nullptr;
};

} // namespace svl
