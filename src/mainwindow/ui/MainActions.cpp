// The main window's commands by area, and where the window places them: menus, tool bars and the
// navigation bar. Each area's actions carry their execute and update rules (ActionArea); an
// action without an execute belongs to a window not in this program yet and stays disabled.

#include "AboutBox.h"
#include "AdsiBrowser.h"
#include "AnalizeSrvConnection.h"
#include "ActionArea.h"
#include "CustomWarning.h"
#include "AppContext.h"
#include "AppLog.h"
#include "DBConnection.h"
#include "DialogService.h"
#include "DiskCommands.h"
#include "EmailForm.h"
#include "EventView.h"
#include "EventViewWidgets.h"
#include "ExportDlg.h"
#include "ExportView.h"
#include "FilterActions.h"
#include "QuickFilterBar.h"
#include "Main.h"
#include "Options.h"
#include "PrefForm.h"
#include "SavedReportRun.h"
#include "ServerCommands.h"
#include "ServerStatusScanner.h"
#include "ServerTreeModel.h"
#include "ServerTreePanel.h"
#include "ServerTreeView.h"
#include "WizardReport.h"
#include "svlHostHelpers.h"
#include "svlText.h"

#include <QActionGroup>
#include <QDialog>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QStyle>
#include <QToolBox>
#include <QTreeView>
#include <QUrl>

namespace svl {

// Builds the main window's commands and puts them where the user meets them. createActions fills
// one ActionArea per subject and keeps each in m_areas; placeActions then fetches the same actions
// by name and puts them into menus, tool bars and navigation links, so it must run second. A
// command is one shared QAction, and buttons beside it trigger that action and copy its enabled
// state. The remaining methods are bodies of commands or react to input: preferences, the focused
// refresh, clearing the server list and clicks in the status bar. The refresh command depends on
// m_refreshTarget, which a focus handler set up in createActions keeps current.
const CurrentViewSource& currentViewSource(); // MainHooks.cpp

// Needs the widgets and helpers first: it dereferences the event list, the event view, the filter
// commands, the detail panel, the server tree panel and the Get Events button while it connects
// them. The object names given here are the keys by which placeActions and the handlers find the
// actions again, so a renamed action must be renamed there too.
void TMainForm::createActions()
{
    // File
    auto* file = new ActionArea(QStringLiteral("file"), this);
    // The two data-file commands have no menu entry: their shortcuts run them (placeActions).
    QAction* openLog = file->add(QStringLiteral("aOpenLogFile"), QStringLiteral("Open Log File ..."),
                                 [this] { m_eventView->OpenLogFile(); });
    openLog->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    QAction* saveLog = file->add(QStringLiteral("aSaveLogAs"), QStringLiteral("Save Log As ..."),
                                 [this] { m_eventView->SaveLogAs(); });
    saveLog->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    file->add(QStringLiteral("aDBMaintenance"), QStringLiteral("Database Maintenance Wizard"), [this] { DBMaintenanceWizard(); });
    file->add(QStringLiteral("aOptions"), QStringLiteral("Preferences"), [this] { showPreferences(0); });
    file->add(QStringLiteral("aExit"), QStringLiteral("Exit"), [this] { close(); });
    m_areas << file;

    // View
    auto* view = new ActionArea(QStringLiteral("view"), this);
    // The list's grid lines and the quick filter's strip each have one switch, wherever it shows
    // (the grid lines' in this menu and the list's context menu).
    QAction* gridLines = view->add(QStringLiteral("aShowGridLines"), QStringLiteral("Show Grid Lines"), [] {},
                                   [] { return true; });
    gridLines->setCheckable(true);
    // The mark is copied from the list before toggled is connected, so this first setChecked does
    // not call back into the list. The same order is used for the detail switch below.
    gridLines->setChecked(m_eventList->gridLinesShown());
    connect(gridLines, &QAction::toggled, m_eventList, &EventListView::setGridLinesShown);
    // The list gets the very action the View menu shows, so both places share one check mark.
    m_eventList->gridLinesAction = gridLines;
    view->adopt(m_filterCommands->quickFilter->aShowQuickFilter);
    QAction* showDetail = view->add(QStringLiteral("aShowEventDetail"), QStringLiteral("Show Event Detail"), [] {},
                                    [this] { return m_eventView->ListMode == 0; });
    showDetail->setCheckable(true);
    showDetail->setChecked(true);
    // detailPanelVisible keeps the user's wish, while the panel itself shows only when ListMode is
    // 0 as well. The wish therefore outlasts a time in another list mode. On switching on, the
    // current row is selected again after the panel was made visible.
    connect(showDetail, &QAction::toggled, this, [this](bool on) {
        m_eventView->detailPanelVisible = on;
        m_detailPanel->setVisible(on && m_eventView->ListMode == 0);
        if (on)
            m_eventView->setSelectedRow(m_eventView->selectedViewRow());
    });
    // The panel asks to be hidden by clearing the check mark instead of hiding itself, which keeps
    // the mark, detailPanelVisible and the panel in step. The cast has no run-time check, so
    // m_detailPanel must really be an EventDetailPanel.
    connect(static_cast<EventDetailPanel*>(m_detailPanel), &EventDetailPanel::hideRequested, showDetail,
            [showDetail] { showDetail->setChecked(false); });
    for (const auto& [name, caption] : {std::pair{"aToolBar_Standard", "Standard Toolbar"},
                                         std::pair{"aToolBar_Filter", "Filters Toolbar"},
                                         std::pair{"aToolBar_Reports", "Reports Toolbar"},
                                         std::pair{"aToolBar_Search", "Search Toolbar"},
                                         std::pair{"aViewStatusBar", "Status Bar"}}) {
        // These five switches have an empty execute, because their work hangs on the toggled
        // signal: the status bar is connected just below, the four tool bars in placeActions. A
        // switch added here does nothing until something is connected to it.
        QAction* a = view->add(QString::fromLatin1(name), QString::fromLatin1(caption), [] {}, [] { return true; });
        a->setCheckable(true);
        a->setChecked(true);
    }
    connect(view->action(QStringLiteral("aViewStatusBar")), &QAction::toggled, statusBar(), &QWidget::setVisible);
    view->add(QStringLiteral("aLayoutReset"), QStringLiteral("Restore Layout to Default"), [this] { ResetLayout(); });
    view->add(QStringLiteral("aViewAppLog"), QStringLiteral("View Application Log"), [this] { ShowMainPanel(1); });
    m_styleGroup = new QActionGroup(this);
    // Without exclusion the group unchecks nothing: a click flips only the mark of the clicked
    // style. Clearing the mark of the style left behind is up to the code that applies a style.
    m_styleGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    for (const TUIStyle& s : UIStyles()) {
        // A copy of the number for the lambda, which runs long after the loop variable is gone.
        const int index = s.index;
        QAction* a = view->add(QString::fromLatin1(s.actionName), QString::fromLatin1(s.caption), [this, index] {
            ApplyUIStyle(index);
            options().LayoutTheme = index;
        });
        a->setCheckable(true);
        // The style's number travels with the action, so code that walks m_styleGroup can tell
        // which style an action stands for.
        a->setData(index);
        m_styleGroup->addAction(a);
    }
    m_areas << view;

    // Servers (the server tree's commands; those of its editing and of the server lists are made by
    // createServerActions)
    auto* servers = new ActionArea(QStringLiteral("servers"), this);
    // Captures only this, so the rule that takes a copy of it stays valid after createActions has
    // returned. The same holds for hasRows and hasSelection further down.
    auto treeHasNodes = [this] { return m_serverTreePanel->model()->rowCount() > 0; };
    createServerActions(servers);
    servers->add(QStringLiteral("aAddFromADSI"), QStringLiteral("Add computers from Active Directory"), [this] {
        ShowADSIBrowser(m_serverTreePanel, this, [this] {
            // The browser learns from the result whether the credentials manager was opened. The
            // enabled state is tested first because trigger on a disabled action does nothing, and
            // the browser would then be told true for a window that never came up.
            QAction* manager = findAction(QStringLiteral("aCredentialsManager"));
            if (!manager || !manager->isEnabled())
                return false;
            manager->trigger();
            return true;
        });
    });
    // Like the remove commands, it waits until nothing of a retrieval can store rows under the
    // servers it would remove.
    servers->add(QStringLiteral("aComputersClearList"), QStringLiteral("Clear List"), [this] { ClearList(); },
                 [this, treeHasNodes] { return !serverRemovalLocked() && treeHasNodes(); });
    servers->add(QStringLiteral("aFolderTreeSize"), QStringLiteral("Folder Tree Size Scan ..."),
                 [this] { FolderTreeSizeScan(this); }, [this] { return OneDiskRowSelected(this); });
    servers->add(QStringLiteral("aServerInformation"), QStringLiteral("Server Information"),
                 [this] { ServerInformation(this); }, [] { return true; });
    servers->add(QStringLiteral("aAnalyzeConnection"), QStringLiteral("Analyze Server Connection"), [this] {
        // Opened for the first selected node when it is a server, empty otherwise.
        const ServerTreeModel* model = m_serverTreePanel->model();
        // The selection is read at the moment of the click. With nothing selected the list is
        // empty, and first() must not be called on it, hence the test that passes a null record.
        const QModelIndexList selected = m_serverTreePanel->view()->selectionModel()->selectedIndexes();
        ShowAnalyzeSrvConnection(this, model, selected.isEmpty() ? nullptr : model->record(selected.first()));
    });
    m_areas << servers;
    // Rules such as the one of "Clear List" depend on the tree's row count, so they are evaluated
    // again whenever rows come or go. The signals arrive after the change, so rowCount already has
    // the new value: removing the last top-level row disables the command at once.
    connect(m_serverTreePanel->model(), &QAbstractItemModel::modelReset, this, [this] { updateActions(); });
    connect(m_serverTreePanel->model(), &QAbstractItemModel::rowsInserted, this, [this] { updateActions(); });
    connect(m_serverTreePanel->model(), &QAbstractItemModel::rowsRemoved, this, [this] { updateActions(); });

    // Events
    auto* events = new ActionArea(QStringLiteral("events"), this);
    // The rule looks at the whole retrieval activity, which covers the details window and the disk
    // stage besides the run. "Clear All Events" below waits for the run only.
    events->add(QStringLiteral("aUpdateEvents"), QStringLiteral("Get Events"), [this] { StartRetrieval(true, true); },
                [this] { return !RetrievalControlsLocked(retrievalActivity()); });
    auto hasRows = [this] { return m_eventView->list()->rowCount() > 0; };
    auto hasSelection = [this] { return m_eventView->selectedViewRow() >= 0; };
    events->add(QStringLiteral("aClearAllEvents"), QStringLiteral("Clear All Events"), [this] { m_eventView->ClearAllEvents(); },
                [this] { return !retrievalRunning(); });
    // "Refresh Events" works on whichever of the three lists has the focus.
    events->add(QStringLiteral("aRefresh"), QStringLiteral("Refresh Events"), [this] { RefreshFocusedList(); },
                [this] { return m_refreshTarget != RefreshNone; });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // A menu or tool bar opened to reach the command keeps the list it is meant for; a
        // widget of this window outside the three lists leaves nothing to refresh.
        if (!now || now->window() != this)
            return;
        // Focus moves often, so the rules are evaluated only when the target really changes. Going
        // from the event list to one of its child widgets gives the same target and costs nothing,
        // while going to the find box gives RefreshNone and disables the command.
        const RefreshTarget target = refreshTargetOf(now);
        if (target != m_refreshTarget) {
            m_refreshTarget = target;
            updateActions();
        }
    });
    events->add(QStringLiteral("aExportLog"), QStringLiteral("Export Log ..."),
                [this] { ShowExportDialog(currentViewSource(), this); });
    events->add(QStringLiteral("aEmailCurrentPage"), QStringLiteral("E-Mail Current Page ..."),
                [this] { ShowEmailDialog(this); });
    // The order is the order of the arguments of setTypesInView below, and the loop bound of 6
    // must match the number of entries.
    const std::pair<const char*, const char*> types[] = {
        {"aViewCritical", "Critical"},       {"aViewError", "Error"},
        {"aViewWarning", "Warning"},         {"aViewInformation", "Information"},
        {"aViewAuditSuccess", "Audit Success"}, {"aViewAuditFailure", "Audit Failure"}};
    // Their check marks come from the options once those are loaded (ApplyViewOptions).
    for (int i = 0; i < 6; ++i) {
        const QString name = QString::fromLatin1(types[i].first);
        // One click passes on the check marks of the six types together, not just its own, so the
        // view gets the full set each time. The name is captured by value because the lambda
        // outlives the loop pass.
        QAction* t = events->add(name, QString::fromLatin1(types[i].second), [this, name] {
            auto on = [this](const char* n) { return findAction(QString::fromLatin1(n))->isChecked(); };
            m_eventView->setTypesInView(on("aViewCritical"), on("aViewError"), on("aViewWarning"), on("aViewInformation"),
                                        on("aViewAuditSuccess"), on("aViewAuditFailure"));
            // A type in view that the retrieval does not collect stays empty: say so, once asked.
            const TOptions& o = options();
            // Only these two types are compared with a retrieval option. With RetrieveInformation
            // off, checking "Information" raises the warning if ShowEventsWarning is on;
            // unchecking it raises none, since the action is then no longer checked.
            const bool uncollected = (name == QLatin1String("aViewInformation") && !o.RetrieveInformation) ||
                                     (name == QLatin1String("aViewAuditSuccess") && !o.RetrieveAuditSuccess);
            if (uncollected && findAction(name)->isChecked() && o.ShowEventsWarning)
                ShowCustomWarning(1);
        });
        t->setCheckable(true);
    }
    // The lookup number picks the site: 1, 3 and 2 in the order of these three commands. Microsoft
    // and Event ID need only a row in the list, whereas Google needs a selected one.
    events->add(QStringLiteral("aLookInMicrosoft"), QStringLiteral("Look in Microsoft Knowledge Base"),
                [this] { m_eventView->openLookup(1); }, hasRows);
    events->add(QStringLiteral("aLookInGoogle"), QStringLiteral("Search on Google"), [this] { m_eventView->openLookup(3); },
                hasSelection);
    events->add(QStringLiteral("aLookInEventID"), QStringLiteral("Look in Event ID Database"),
                [this] { m_eventView->openLookup(2); }, hasRows);
    events->adopt(m_filterCommands->aProperties);
    events->add(QStringLiteral("aExploreSelectedDrive"), QStringLiteral("Explore drive ..."),
                [this] { ExploreSelectedDrive(this); }, [this] { return OneDiskRowSelected(this); });
    m_areas << events;
    QAction* getEvents = events->action(QStringLiteral("aUpdateEvents"));
    // The button triggers the action instead of calling StartRetrieval, so a disabled action also
    // stops the click. The next connection copies the enabled state to the button each time the
    // action reports a change.
    connect(m_btnGetEvents, &QPushButton::clicked, getEvents, &QAction::trigger);
    connect(getEvents, &QAction::changed, m_btnGetEvents, [this, getEvents] { m_btnGetEvents->setEnabled(getEvents->isEnabled()); });

    // Filters: the saved filters' and reviewed marks' commands, made with the event list.
    auto* filters = new ActionArea(QStringLiteral("filters"), this);
    for (QAction* f : {m_filterCommands->aFilterOnOff, m_filterCommands->aFillAdvancedFilter,
                       m_filterCommands->aFiltersManage, m_filterCommands->aMarkItemsAsReviewed,
                       m_filterCommands->aMarkItemsAsUnReviewed})
        filters->adopt(f);
    m_areas << filters;

    // Reports
    auto* reports = new ActionArea(QStringLiteral("reports"), this);
    reports->add(QStringLiteral("aAdvReports_Wizard"), QStringLiteral("Create a New Report"),
                 [this] { RunReportWizard(this); });
    reports->add(QStringLiteral("aAdvReports_Manager"), QStringLiteral("Reports Manager"),
                 [this] { m_serverCommands->ReportsManager(); });
    m_areas << reports;

    // Application log (the links of its navigation panel)
    auto* logArea = new ActionArea(QStringLiteral("applog"), this);
    logArea->add(QStringLiteral("lnkExportLogsCsv"), QStringLiteral("Export Logs to CSV"), [this] { ManagedAppLogsQuickActions(1); });
    logArea->add(QStringLiteral("lnkExportLogsHtml"), QStringLiteral("Export Logs to HTML"), [this] { ManagedAppLogsQuickActions(2); });
    logArea->add(QStringLiteral("lnkClearAppLog"), QStringLiteral("Clear SVL Event Logs"), [this] { ManagedAppLogsQuickActions(3); });
    logArea->add(QStringLiteral("lnkCloseAppLog"), QStringLiteral("Close SVL Application Log"), [this] { ManagedAppLogsQuickActions(4); });
    m_areas << logArea;

    // Help
    auto* help = new ActionArea(QStringLiteral("help"), this);
    help->add(QStringLiteral("aOnlineHelp"), QStringLiteral("Sarnivel Online Help"), [this] { openUrl(OnlineHelpUrl()); });
    help->add(QStringLiteral("aCheckForUpdate"), QStringLiteral("Check for Updates on the Web"), [this] {
        const TFileVersionStrings v = GetFileVersionStrings();
        openUrl(UpdateCheckUrl(v.ProductVersion, v.FileVersion));
    });
    help->add(QStringLiteral("aAboutSvl"), QStringLiteral("About Sarnivel"), [this] { ShowAboutBox(this); });
    m_areas << help;
}

// Runs after createActions. Most names are used straight away without a null test, so each name
// listed here must belong to an action that findAction can find. The navigation bar must already
// have its pages 1 and 2.
void TMainForm::placeActions()
{
    auto a = [this](const char* name) { return findAction(QString::fromLatin1(name)); };
    auto fill = [&](QMenu* menu, std::initializer_list<const char*> names) {
        for (const char* n : names) {
            // A name starting with a bar stands for a separator. The same menu may be filled in
            // several steps: a trailing separator sets off the submenu added next, as in the View
            // and Events menus.
            if (n[0] == '|')
                menu->addSeparator();
            else
                menu->addAction(a(n));
        }
    };
    QMenuBar* bar = menuBar();
    fill(bar->addMenu(QStringLiteral("File")), {"aDBMaintenance", "|", "aOptions", "|", "aExit"});
    // The two data-file commands have no menu entry: Ctrl+O and Ctrl+S reach them wherever the
    // event list shows (a hidden menu entry would take its shortcut with it).
    for (const char* n : {"aOpenLogFile", "aSaveLogAs"}) {
        a(n)->setShortcutContext(Qt::WindowShortcut);
        m_eventList->addAction(a(n));
    }
    QMenu* view = bar->addMenu(QStringLiteral("View"));
    fill(view, {"aShowGridLines", "aShowQuickFilter", "aShowEventDetail", "|", "aToolBar_Standard", "aToolBar_Filter",
                "aToolBar_Reports", "aToolBar_Search", "aViewStatusBar", "|", "aLayoutReset", "aViewAppLog", "|"});
    QMenu* styles = view->addMenu(QStringLiteral("User Interface Style"));
    // The pointers are used after the loop that collects them, so UIStyles() has to hand out a
    // table that stays in memory, not a temporary copy.
    QList<const TUIStyle*> inMenu;
    for (const TUIStyle& s : UIStyles())
        if (s.menuPosition >= 0)
            inMenu << &s;
    // Menu order comes from menuPosition and not from the table's order. Styles at positions 2, -1
    // and 0 give a menu with the third one first and then the first; the one at -1 keeps its
    // action but gets no entry.
    std::sort(inMenu.begin(), inMenu.end(), [](auto* x, auto* y) { return x->menuPosition < y->menuPosition; });
    for (const TUIStyle* s : inMenu)
        styles->addAction(a(s->actionName));
    fill(bar->addMenu(QStringLiteral("Servers")),
         {"aAddServerGroup", "aAddServerFolder", "aAddSingleServer", "aAddFromADSI", "|", "aRemoveServerGroup",
          "aRemoveServerFolder", "aRemoveServer", "aRemoveChecked", "aRemoveUnchecked", "aComputersClearList", "|",
          "aFolderTreeSize", "aCredentialsManager", "aChangeCredentials", "|", "aServerInformation",
          "aAnalyzeConnection"});
    QMenu* events = bar->addMenu(QStringLiteral("Events"));
    fill(events, {"aUpdateEvents", "aClearAllEvents", "|", "aRefresh", "aExportLog", "aEmailCurrentPage", "|"});
    fill(events->addMenu(QStringLiteral("Events in View")),
         {"aViewCritical", "aViewError", "aViewWarning", "aViewInformation", "aViewAuditSuccess", "aViewAuditFailure"});
    fill(events, {"|", "aLookInMicrosoft", "aLookInGoogle", "aLookInEventID", "|", "aProperties"});
    QMenu* reports = bar->addMenu(QStringLiteral("Reports"));
    fill(reports, {"aAdvReports_Wizard", "aAdvReports_Manager", "|"});
    // Starts out empty. Its entries come from AddSavedReportMenuItem, which fills the Reports
    // Manager drop-down made below in the same pass.
    m_savedReportsMenu = reports->addMenu(QStringLiteral("Saved Reports"));
    m_savedReportsMenu->setObjectName(QStringLiteral("mnuSavedReports"));
    fill(bar->addMenu(QStringLiteral("Help")), {"aOnlineHelp", "aCheckForUpdate", "|", "aAboutSvl"});

    // Tool bars, each shown or hidden by its View entry.
    auto toolBar = [&](const QString& objectName, const QString& title, const char* toggle,
                       std::initializer_list<const char*> names) {
        QToolBar* tb = addToolBar(title);
        // The object name is also the key in m_toolBars, and it is the name by which Qt tells tool
        // bars apart when a window state is saved, so it should stay unique and stable.
        tb->setObjectName(objectName);
        for (const char* n : names)
            tb->addAction(a(n));
        QAction* t = a(toggle);
        connect(t, &QAction::toggled, tb, &QWidget::setVisible);
        // Carries a change made on the bar itself back to the switch. When the window is hidden or
        // closed down its bars turn invisible too; without the guard that would clear the switches
        // as if the user had done it. The two connections cannot chase each other, because
        // setChecked with an unchanged value emits nothing.
        connect(tb, &QToolBar::visibilityChanged, t, [this, t, tb](bool) {
            if (!m_closed && isVisible())
                t->setChecked(tb->isVisible());
        });
        m_toolBars.insert(objectName, tb);
        return tb;
    };
    QToolBar* rep = toolBar(QStringLiteral("ReportsToolbar"), QStringLiteral("Reports Toolbar"), "aToolBar_Reports",
                            {"aAdvReports_Wizard"});
    // The window owns this menu, since QToolButton::setMenu does not take ownership.
    m_reportsManagerMenu = new QMenu(this);
    m_reportsManagerMenu->setObjectName(QStringLiteral("mnuReportsManagerDropDown"));
    // The drop-down belongs to the tool bar's button only: given to the action, it would turn the
    // Reports menu's "Reports Manager" into a second list of saved reports that opens nothing.
    rep->addAction(a("aAdvReports_Manager"));
    // The button exists only once the action is in the bar, so this must follow addAction. In
    // MenuButtonPopup mode the main part of the button still runs the command, and only the arrow
    // opens the menu.
    if (auto* button = qobject_cast<QToolButton*>(rep->widgetForAction(a("aAdvReports_Manager")))) {
        button->setMenu(m_reportsManagerMenu);
        button->setPopupMode(QToolButton::MenuButtonPopup);
    }
    // For bars made by the filter commands: the switch shows or hides the bar and the bar is
    // registered by its name, but no connection leads from the bar back to the switch.
    auto follow = [&](QToolBar* tb, const char* toggle) {
        QAction* t = a(toggle);
        connect(t, &QAction::toggled, tb, &QWidget::setVisible);
        m_toolBars.insert(tb->objectName(), tb);
    };
    follow(m_filterCommands->filterToolbar, "aToolBar_Filter");
    QToolBar* standard =
        toolBar(QStringLiteral("StandardToolbar"), QStringLiteral("Standard Toolbar"), "aToolBar_Standard",
                {"aViewCritical", "aViewError", "aViewWarning", "aViewInformation", "aViewAuditSuccess",
                 "aViewAuditFailure", "aAddServerGroup", "aAddSingleServer", "aAddFromADSI", "aRemoveServer",
                 "aCredentialsManager", "aRefresh", "aOptions", "aFolderTreeSize", "aRemoveServerGroup"});
    m_filterCommands->searchToolbar->setWindowTitle(QStringLiteral("Serach Toolbar"));
    // The switch empties the find box first: no match stays marked in the list while the box
    // that found it is out of sight.
    connect(a("aToolBar_Search"), &QAction::toggled, m_filterCommands->quickFind->edQuickFind, &QLineEdit::clear);
    // Qt calls slots in the order they were connected, so this must stay below the connection that
    // clears the find box; otherwise the bar would be hidden before the box is emptied.
    follow(m_filterCommands->searchToolbar, "aToolBar_Search");
    // The Standard tool bar shows pictures (its captions are their tips), so that all of its
    // commands fit; it and the reports share the first row, the filters and the search the second.
    const std::pair<const char*, QStyle::StandardPixmap> pictures[] = {
        {"aAddServerGroup", QStyle::SP_FileDialogNewFolder}, {"aAddSingleServer", QStyle::SP_ComputerIcon},
        {"aAddFromADSI", QStyle::SP_DriveNetIcon},           {"aRemoveServer", QStyle::SP_TrashIcon},
        {"aCredentialsManager", QStyle::SP_FileDialogInfoView}, {"aRefresh", QStyle::SP_BrowserReload},
        {"aOptions", QStyle::SP_FileDialogDetailedView},     {"aFolderTreeSize", QStyle::SP_DirOpenIcon},
        {"aRemoveServerGroup", QStyle::SP_DialogDiscardButton}};
    // The icon is set on the action, so it appears in the menus as well as in the tool bar.
    for (const auto& [name, pixmap] : pictures)
        a(name)->setIcon(style()->standardIcon(pixmap));
    const std::pair<const char*, int> typePictures[] = {{"aViewCritical", 42},    {"aViewError", 9},
                                                        {"aViewWarning", 10},     {"aViewInformation", 11},
                                                        {"aViewAuditSuccess", 12}, {"aViewAuditFailure", 13}};
    // With these six and the nine above, each of the fifteen commands of the Standard tool bar has
    // an icon. One without would show its caption even in the icon-only style.
    for (const auto& [name, image] : typePictures)
        a(name)->setIcon(EventImage(image));
    standard->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The bars are already in the window, so adding them again only moves them. This puts the
    // Standard bar ahead of the reports bar, though the latter was made first. The break that
    // follows starts the second row.
    for (QToolBar* tb : {standard, rep})
        addToolBar(Qt::TopToolBarArea, tb);
    addToolBarBreak(Qt::TopToolBarArea);
    for (QToolBar* tb : {m_filterCommands->filterToolbar, m_filterCommands->searchToolbar})
        addToolBar(Qt::TopToolBarArea, tb);

    // Navigation-bar links.
    auto links = [&](QWidget* page, std::initializer_list<const char*> names, bool top) {
        // The page must have a box layout: the result of the cast is used without a test.
        auto* box = qobject_cast<QBoxLayout*>(page->layout());
        int pos = 1; // under the section's caption
        for (const char* n : names) {
            auto* b = new QPushButton(a(n)->text(), page);
            // The action's name follows the prefix unchanged, giving for example
            // lnk_aAddSingleServer, and lnk_lnkClearAppLog where the action's name has a prefix of
            // its own.
            b->setObjectName(QStringLiteral("lnk_") + QString::fromLatin1(n));
            b->setFlat(true);
            b->setCursor(Qt::PointingHandCursor);
            QAction* act = a(n);
            connect(b, &QPushButton::clicked, act, &QAction::trigger);
            connect(act, &QAction::changed, b, [b, act] { b->setEnabled(act->isEnabled()); });
            // The changed signal reports later changes only, so the present state has to be copied
            // once here. The caption, by contrast, is read once and does not follow the action.
            b->setEnabled(act->isEnabled());
            // With top set, four links go to positions 1 to 4 and push what stood below the
            // caption further down. Otherwise they are appended, and the stretch after them keeps
            // them from spreading over the page's height.
            if (top)
                box->insertWidget(pos++, b);
            else
                box->addWidget(b);
        }
        if (!top)
            box->addStretch(1);
    };
    links(m_nav->widget(1), {"aAddSingleServer", "aAddFromADSI", "aCredentialsManager", "aServerInformation"}, true);
    links(m_nav->widget(2), {"lnkExportLogsCsv", "lnkExportLogsHtml", "lnkClearAppLog", "lnkCloseAppLog"}, false);
    refreshLinkStyles();
}

// Needs both menus, so placeActions must have run. Each call appends a separate action to each
// menu without looking for an entry with the same id, so a rebuild has to empty the menus first.
void TMainForm::AddSavedReportMenuItem(const QString& caption, int id, int reportType)
{
    for (QMenu* menu : {m_savedReportsMenu, m_reportsManagerMenu}) {
        QAction* item = menu->addAction(caption);
        item->setData(id);
        // The image number is the report type moved up by 37, so type 2 gets image 39.
        item->setProperty("imageIndex", reportType + 37);
        connect(item, &QAction::triggered, this, [id] { RunSavedReportById(id, true); });
    }
}

void TMainForm::showPreferences(int page)
{
    // OK puts the view settings into the view controls and has re-armed the automatic retrieval
    // (preferencesHooks); Cancel leaves the timer as it was. The books follow in any case, and
    // after OK the list too when the settings changed what it shows, so that its rows are those
    // the caption counts.
    const bool accepted = ShowPreferences(page) == QDialog::Accepted;
    // ApplyViewOptions sets the controls without reloading the list, so it comes before the
    // refresh, which then works with the new settings.
    if (accepted)
        ApplyViewOptions();
    m_eventView->RefreshAfterPreferences(accepted);
}

// The first tick is aligned to a whole minute and can come sooner than the chosen interval. The
// full interval is therefore kept in a field, as the timer's own value does not tell it at that
// point.
void TMainForm::RearmAutoRetrieval()
{
    const TAutoRetrievalPlan plan = UpdateAutoRetrievalTimer(m_tmrAutoRetr, m_lastUpdateText);
    m_autoRetrFullInterval = plan.fullIntervalMs;
    m_statusPanels[3]->setText(plan.statusText);
}

// Returning true ends the event's delivery. A progress bar event that was not used falls through
// to the base class. On status panel 3 the release of whichever mouse button opens the preferences
// at page 3.
bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_progress && progressBarEvent(event))
        return true;
    if (watched == m_statusPanels[3] && event->type() == QEvent::MouseButtonRelease) {
        showPreferences(3);
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::openUrl(const QUrl& url)
{
    OpenWebLink(url);
}

TMainForm::RefreshTarget TMainForm::refreshTargetOf(const QWidget* w) const
{
    // Focus often sits on a child, such as the list's viewport, so descendants count as the list
    // itself. A list that does not exist yet never matches, and a null widget ends up as
    // RefreshNone.
    auto within = [w](const QWidget* list) { return list && (w == list || list->isAncestorOf(w)); };
    if (within(m_eventList))
        return RefreshEventList;
    if (within(m_bookList))
        return RefreshEventBooks;
    if (within(m_serverTreePanel->view()))
        return RefreshServerTree;
    return RefreshNone;
}

void TMainForm::RefreshFocusedList()
{
    switch (m_refreshTarget) {
    case RefreshEventList:
        m_eventView->ReloadEventView(false);
        break;
    case RefreshEventBooks:
        m_eventView->RefreshEventBooks();
        break;
    case RefreshServerTree: {
        // The tree is loaded before the scan is requested, so that the status scan of all servers
        // starts from the reloaded list.
        m_serverTreePanel->model()->LoadServerTree();
        StatusScanRequest scan;
        scan.allServers = true;
        m_serverTreePanel->scanner()->StartStatusScan(scan);
        break;
    }
    // The command is disabled in this state, so this case only makes a direct call harmless.
    case RefreshNone:
        break;
    }
}

// Checks for a refusal, asks, checks again, closes the connections, empties the list and then
// reloads the events. Each early return leaves the servers untouched.
void TMainForm::ClearList()
{
    // Asked before the question and again after it: a retrieval may have started while it was open.
    auto refused = [this] {
        // An empty text means that removal is allowed; otherwise the text itself is shown to the
        // user.
        const QString refusal = serverRemovalRefusal();
        if (refusal.isEmpty())
            return false;
        TrayMessageDlg(refusal, MsgKind::Warning, mbOk);
        return true;
    };
    if (refused())
        return;
    const int answer = TrayMessageDlg(
        QStringLiteral("You are about to remove all Servers from Servers List.\n\rDo you really want to continue?"),
        MsgKind::Confirmation, mbYes | mbNo);
    // The answer is tested first, so after "No" the second check is skipped and no refusal message
    // appears. The commands are updated because their rules may have changed while the question
    // was open.
    if (answer != mrYes || refused()) {
        updateActions();
        return;
    }
    appLog().LogAppEvent(LevelInformation, QStringLiteral("Closing all opened connections ...."));
    // Connections are closed before the list is emptied. They stay closed even if clearing then
    // fails.
    CloseOpenConnections();
    QString error;
    if (m_serverTreePanel->model()->ClearCurrentList(&error)) {
        m_eventView->ReloadEventView(true);
    } else {
        // A failure goes to the application log as well as to the message, and the event list is
        // not reloaded.
        const QString text = QStringLiteral("Error clearing the server list. Reason: ") + error;
        appLog().LogAppEvent(LevelError, text);
        TrayMessageDlg(text, MsgKind::Error, mbOk);
    }
    m_statusPanels[0]->clear();
    // Needed in addition to the tree model's signals: after a failure the model may not have
    // reported a change, and the removal lock is not part of the model.
    updateActions();
}

} // namespace svl
