#pragma once
// The main window: start-up and shutdown of the whole program, the tray state machine of
// unattended runs, the five timers, the commands (kept by area in ActionArea objects and placed
// here in menus, tool bars and the navigation bar), the layout and the styles.

#include "TrayRun.h"
#include "WindowRules.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <memory>

class QActionGroup;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QSystemTrayIcon;
class QToolBar;
class QToolBox;
class QToolButton;
class QTreeView;

namespace svl {

class ActionArea;
class AppLogView;
class DatabaseConnection;
class EventFilterCommands;
class EventListView;
class EventViewControls;
class EventViewController;
class ServerCommands;
class ServerTreePanel;
class TRetrieval;
class TfrmRetrievingDlg;
class TLinkLabel;
struct OutsideTool;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // Arguments: the program's command line without the program (they decide a tray run).
    explicit TMainForm(const QStringList& arguments = {}, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Set by the main routine once the long-lived windows exist.
    bool MainReady = false;
    // The database is newer than the program: the program ends instead of entering its loop.
    bool TerminateRequested() const;
    DatabaseConnection* database() const { return m_db.get(); }
    // The event books, the event list and the detail panel.
    EventViewController* eventView() const { return m_eventView; }
    // Saved filters, reviewed marks, quick filter and find, event details.
    EventFilterCommands* filterCommands() const { return m_filterCommands; }

    int afterShowCount() const { return m_afterShowCount; }
    // The shutdown has run.
    bool closedDown() const { return m_closed; }
    bool firstRunShown() const { return m_firstRunShown; }
    // The first-run offer (ShowFirstRun); tests replace it.
    std::function<void()> showFirstRun;

    // The two panels of the main area: 0 events, 1 application log.
    void ShowMainPanel(int panel);
    int currentMainPanel() const;
    // The four links of the application-log section, by Tag (1 CSV, 2 HTML, 3 clear, 4 close).
    void ManagedAppLogsQuickActions(int tag);

    // ----- commands -----
    ActionArea* area(const QString& name) const;
    QAction* findAction(const QString& objectName) const;
    void updateActions();
    QMenu* savedReportsMenu() const { return m_savedReportsMenu; }
    QMenu* reportsManagerMenu() const { return m_reportsManagerMenu; }
    void BuildSavedReportsMenu();
    void AddSavedReportMenuItem(const QString& caption, int id, int reportType);

    // Puts the view settings into the view controls and actions (the list is not reloaded):
    // at start-up, once the options are loaded, and after the preferences dialog.
    void ApplyViewOptions();
    EventViewControls* viewControls() const { return m_viewControls; }

    // ----- layout and styles -----
    void SaveLayout();
    void ApplyLayout();
    void ResetLayout();
    TLayoutValues currentLayout() const;
    void ApplyUIStyle(int index);
    int appliedStyle() const { return m_style; }
    EventListView* eventListView() const { return m_eventList; }
    QToolBox* navigationBar() const { return m_nav; }

    // ----- status bar -----
    QLabel* statusPanel(int i) const { return m_statusPanels[i]; }
    QLabel* statusPanel0() const { return m_statusPanels[0]; }
    QProgressBar* progressBar() const { return m_progress; }

    // ----- timers (tests call the ticks) -----
    QTimer* tmrStBar() { return &m_tmrStBar; }
    QTimer* tmrAutoRetr() { return &m_tmrAutoRetr; }
    QTimer* tmrOnline() { return &m_tmrOnline; }
    QTimer* tmrProgress() { return &m_tmrProgress; }
    // UpdateAutoRetrievalTimer: re-arms the automatic retrieval from the options (its first tick
    // on a whole minute) and writes status-bar panel 3.
    void RearmAutoRetrieval();
    QTimer* trayTimer() { return &m_tray.timer(); }
    TrayRunner* tray() { return &m_tray; }
    QSystemTrayIcon* trayIcon() const { return m_cTray; }

    AppLogView* appLogView() const { return m_appLogView; }
    ServerTreePanel* serverTreePanel() const { return m_serverTreePanel; }
    // The server tree's and the server lists' commands.
    ServerCommands* serverCommands() const { return m_serverCommands; }
    // Starts an outside tool of the server tree (remote desktop, event viewer); tests replace it.
    std::function<bool(const OutsideTool&)> startOutsideTool;
    QAction* aViewAppLog() const;

    // ----- retrieval -----
    // "Get Events": refuses in read-only mode or without checked servers (a tray run then ends).
    // allServers false: only the servers added during this run are read.
    void StartRetrieval(bool showDialog, bool allServers);
    bool retrievalRunning() const;
    // What the retrieval holds back now: its run, the armed details window, its disk stage.
    TRetrievalActivity retrievalActivity() const;
    // Servers are not removed (no remove command, no "Clear List", no server list deleted) while a
    // part of a retrieval can still store rows under them; the refusal says which part.
    bool serverRemovalLocked() const;
    QString serverRemovalRefusal() const;
    // Hook until a retrieval control object is installed: starts the work, returns false when
    // nothing started (it reports its failures itself, never by throwing).
    std::function<bool(bool showDialog, bool onlyNewlyAdded)> retrievalStarter;
    // The end of a retrieval; noServers: it found no server to prepare; notStored: why rows it read
    // could not be stored (empty when none was lost).
    void RetrievalFinished(bool noServers = false, const QString& notStored = QString());
    // The retrieval control object ("Get Events"); the "Retrieving Details" window follows it.
    TRetrieval* retrieval() const { return m_retrieval; }
    // Cancels a running retrieval and waits for it, at most boundMs; false when the bound was hit.
    bool stopRetrieval(int boundMs);
    // "Get Events" and the two view boxes, disabled from the prepare stage until the details
    // window closes itself.
    void setRetrievalControlsEnabled(bool enabled);
    // The "Retrieving Details" window follows this window's retrieval; while it is armed and
    // hidden, the link "Show Retrieving Detail dialog" and a click on the progress bar show it.
    void attachRetrievingDialog(TfrmRetrievingDlg* dialog);
    void showRetrievingDetails();
    QLabel* lblShowRetrDlg() const;
    QLabel* eventsCaption() const { return m_lblEventsCaption; }
    QLabel* quickActionsCaption() const { return m_quickActionsCaption; }

    // Waits for running work before shutdown (bounded); tests set a shorter bound.
    int shutdownWaitMs = 10000;

    void postAfterShow();

    // "Database Maintenance Wizard": the wizard in maintenance mode, modal.
    void DBMaintenanceWizard();

public slots:
    void WMAfterShow();
    void tmrStBarTimer();
    void TrayTimerTimer();
    void tmrAutoRetrTimer();
    void tmrOnlineTimer();
    void tmrProgressTimer();
    void cTray_DblClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildFrame();
    void createActions();
    void placeActions();
    void FormCreate();
    void FormClose();
    void trayDecision();
    void startupMaintenance();
    void stopRunningWork();
    void setupRetrieval();
    void setupMaintenance();
    void CloseOpenConnections();
    void ClearList();
    // The list "Refresh Events" works on: the one that has (or last had, while a menu or tool bar
    // is used) the keyboard focus; none while another widget of the window has it.
    enum RefreshTarget { RefreshNone, RefreshEventList, RefreshEventBooks, RefreshServerTree };
    RefreshTarget refreshTargetOf(const QWidget* w) const;
    void RefreshFocusedList();
    RefreshTarget m_refreshTarget = RefreshNone;
    void createServerActions(ActionArea* servers);
    void showServerTreeMenu(const QPoint& globalPos);
    void runOutsideTool(bool remoteDesktop);
    void showStatusText(const QString& text, bool restartTimer);
    void withdrawStatusText(const QString& startingWith);
    void showPreferences(int page);
    void openUrl(const QUrl& url);

    QStringList m_args;
    TrayRunner m_tray;
    QSystemTrayIcon* m_cTray = nullptr;
    QToolBox* m_nav = nullptr;
    QSplitter* m_mainSplit = nullptr;
    QSplitter* m_booksSplit = nullptr;
    QSplitter* m_eventsSplit = nullptr;
    QStackedWidget* m_panels = nullptr;
    EventListView* m_eventList = nullptr;
    EventViewController* m_eventView = nullptr;
    EventViewControls* m_viewControls = nullptr;
    EventFilterCommands* m_filterCommands = nullptr;
    QWidget* m_detailPanel = nullptr;
    QWidget* m_bookList = nullptr;
    QComboBox* m_cbDiskFilter = nullptr;
    QPushButton* m_btnGetEvents = nullptr;
    QToolButton* m_btnRetrievingOptions = nullptr;
    QLabel* m_quickActionsCaption = nullptr;
    TLinkLabel* m_lblShowRetrDlg = nullptr;
    QLabel* m_lblEventsCaption = nullptr;
    QPointer<TfrmRetrievingDlg> m_retrievingDlg;
    // The progress bar brings the details window back while that window is armed.
    bool m_progressArmed = false;
    void armProgressBar(bool armed);
    // Enter, leave and click on the progress bar; true when the event was used.
    bool progressBarEvent(QEvent* event);
    AppLogView* m_appLogView = nullptr;
    ServerTreePanel* m_serverTreePanel = nullptr;
    ServerCommands* m_serverCommands = nullptr;
    QLabel* m_statusPanels[4] = {};
    QProgressBar* m_progress = nullptr;
    QMenu* m_savedReportsMenu = nullptr;
    QMenu* m_reportsManagerMenu = nullptr;
    QActionGroup* m_styleGroup = nullptr;
    QList<ActionArea*> m_areas;
    QHash<QString, QToolBar*> m_toolBars;
    std::unique_ptr<DatabaseConnection> m_db;
    QTimer m_tmrStBar;
    QTimer m_tmrAutoRetr;
    QTimer m_tmrOnline;
    QTimer m_tmrProgress;
    int m_autoRetrFullInterval = 0;
    // The layout last applied: what a window never shown (a tray run) keeps.
    TLayoutValues m_appliedLayout;
    bool m_everShown = false;
    void applySplitters();
    void refreshLinkStyles();
    int m_style = -1;
    int m_listMode = 0;
    int m_afterShowCount = 0;
    bool m_firstRunShown = false;
    // Start-up opened the database with its tables: only then does an empty server tree mean
    // that there are no servers yet.
    bool m_databaseOpened = false;
    bool m_closed = false;
    bool m_retrieving = false;
    TRetrieval* m_retrieval = nullptr;
    bool m_controlsLocked = false;
    QString m_lastUpdateText;
};

// Runs the program's event loop until the main window closes (its shutdown has run by then).
int RunMainWindowLoop(TMainForm& form);

} // namespace svl
