#include "Main.h"
#include "WindowStacking.h"

#include "ActionArea.h"
#include "AppContext.h"
#include "AppLog.h"
#include "AppLogStore.h"
#include "AppLogView.h"
#include "CreateReport.h"
#include "CustomWarning.h"
#include "DBConnection.h"
#include "DBMaintenance.h"
#include "DatabaseCall.h"
#include "SqlScript.h"
#include "DialogService.h"
#include "DspName.h"
#include "EventView.h"
#include "EventViewWidgets.h"
#include "FilterActions.h"
#include "FirstRun.h"
#include "LinkLabel.h"
#include "RetrievingDlg.h"
#include "MainRoutine.h"
#include "OSVersionInfo.h"
#include "Options.h"
#include "ReportStore.h"
#include "SQLServerConnectDlg.h"
#include "SQLServerInfo.h"
#include "ServerStatusScanner.h"
#include "ServerTreeModel.h"
#include "ServerTreePanel.h"
#include "SplashForm.h"
#include "svlHostHelpers.h"
#include "svlText.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyleFactory>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <exception>

namespace svl {

namespace {
void logLine(const QString& text)
{
    appLog().LogAppEvent(LevelInformation, text);
}

// The caption of a section of the navigation bar: bold, plain text, a line under it.
QLabel* sectionCaption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    label->setFrameShape(QFrame::StyledPanel);
    label->setContentsMargins(4, 2, 4, 2);
    return label;
}
} // namespace

void installMainHooks(TMainForm* form); // MainHooks.cpp

TMainForm::TMainForm(const QStringList& arguments, QWidget* parent) : QMainWindow(parent), m_args(arguments)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Sarnivel"));
    setMinimumSize(992, 660);
    m_tray.arguments = arguments;
    // The designed widths (the navigation bar, the event list's columns) were made for an 8-point
    // sans font: with one of that size their texts fit them.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    QApplication::setFont(font);

    m_db = std::make_unique<DatabaseConnection>();
    m_db->AskSQLServerLogin = [](SQLServerLogin& login, const SQLServerConnector& connect,
                                 const std::function<QString()>& listInstances) {
        RunSQLServerConnectDialog(login, connect, listInstances);
    };
    // What the dialog's server list offers when it drops down, the same search as the preferences'
    // list (it runs on the dialog's worker).
    m_db->ListSqlServerInstances = [] { return svl::ListSqlServerInstances(); };
    // An unattended run without its database has failed: said on standard error at once (the box
    // that follows waits for a user), and the exit code says so.
    m_db->ConnectFailed = [this](const QString& reason) {
        if (ctx().TrayRunning)
            m_tray.WorkFailed(reason);
    };

    buildFrame();
    createActions();
    placeActions();
    // Labels show texts from the network and the database (log names, server and list names,
    // counts, messages): as they are, never as markup.
    for (QLabel* label : findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);

    // The five timers; their ticks are public slots.
    m_tmrStBar.setInterval(30000);
    connect(&m_tmrStBar, &QTimer::timeout, this, &TMainForm::tmrStBarTimer);
    m_tmrOnline.setInterval(60000);
    connect(&m_tmrOnline, &QTimer::timeout, this, &TMainForm::tmrOnlineTimer);
    m_tmrProgress.setInterval(300);
    connect(&m_tmrProgress, &QTimer::timeout, this, &TMainForm::tmrProgressTimer);
    connect(&m_tmrAutoRetr, &QTimer::timeout, this, &TMainForm::tmrAutoRetrTimer);
    connect(&appLog(), &AppLog::statusBarMessage, this, &TMainForm::showStatusText);
    connect(&appLog(), &AppLog::statusBarMessageWithdrawn, this, &TMainForm::withdrawStatusText);

    // The server tree of the current list: loaded whenever the database connection makes a list
    // current (at start-up too), which also starts the status scan of all its servers. Its
    // online-status timer is the window's.
    m_serverTreePanel->onlineStatusTimer().stop();
    m_serverTreePanel->scanner()->DatabaseTarget = [this] {
        return std::make_pair(m_db->Protocol(), m_db->DatabaseString());
    };
    m_serverTreePanel->scanner()->RetrievalRunning = [this] { return retrievalRunning(); };
    m_db->SwitchServerList = [this](int listId, bool startUp) {
        m_serverTreePanel->model()->SwitchServerList(listId, startUp);
    };
    // The start-up steps of the connection and of the first list on the splash.
    m_db->SplashStep = [](int step, const QString&) { SetSplashStatus(step); };
    connect(m_serverTreePanel->model(), &ServerTreeModel::splashStep, this, [](int step) { SetSplashStatus(step); });
    // Offered once per run while the server tree is empty.
    showFirstRun = [this] { ShowFirstRun(*this); };

    ServerTreeModel* tree = m_serverTreePanel->model();
    connect(tree, &ServerTreeModel::currentListChanged, m_eventView, &EventViewController::ServerListSwitched);
    connect(tree, &ServerTreeModel::eventViewReloadRequested, m_eventView, [this] { m_eventView->ReloadEventView(true); });
    connect(tree, &ServerTreeModel::eventBooksRefreshRequested, m_eventView, &EventViewController::RefreshEventBooks);

    m_tray.work.closeMain = [this] { close(); };
    m_tray.work.startRetrieval = [this] {
        // The statuses decide which servers are read: an unattended retrieval waits for the
        // status scan that start-up began.
        ServerStatusScanner* scanner = m_serverTreePanel->scanner();
        if (scanner->ScanRunning()) {
            auto* once = new QObject(this);
            connect(scanner, &ServerStatusScanner::scanFinished, once, [this, once] {
                once->deleteLater();
                StartRetrieval(false, true);
            });
            return;
        }
        StartRetrieval(false, true);
    };
    m_tray.work.showSwitchList = [](const QString& text) {
        // Shown and waited for even in a tray run.
        dialogs().messageDlg(QString(text).replace(QStringLiteral("\n\r"), QStringLiteral("\n")),
                             MsgKind::Information, mbOk);
    };
    setupRetrieval();
    setupMaintenance();
    installMainHooks(this);

    FormCreate();
}

TMainForm::~TMainForm()
{
    disconnect(&appLog(), nullptr, this, nullptr);
    stopRunningWork();
    delete m_cTray;
    m_cTray = nullptr;
    // The panels and the event view work on the main connection: free them before it, which as a
    // member would otherwise go first and leave their queries on a removed connection.
    delete takeCentralWidget();
    m_mainSplit = nullptr;
    m_serverTreePanel = nullptr;
    delete m_eventView;
    m_eventView = nullptr;
}

void TMainForm::buildFrame()
{
    // Navigation bar at the left, the two main panels at the right.
    m_mainSplit = new QSplitter(Qt::Horizontal, this);
    m_mainSplit->setObjectName(QStringLiteral("pnlMainSplit"));
    m_nav = new QToolBox(m_mainSplit);
    m_nav->setObjectName(QStringLiteral("SVLNav"));

    // Panel 0 "Event Log Books": quick actions over the event-book list.
    auto* booksPage = new QWidget(m_nav);
    auto* booksLayout = new QVBoxLayout(booksPage);
    booksLayout->setContentsMargins(0, 0, 0, 0);
    m_booksSplit = new QSplitter(Qt::Vertical, booksPage);
    m_booksSplit->setObjectName(QStringLiteral("pnlBooksSplit"));
    m_booksSplit->setChildrenCollapsible(false);
    auto* quick = new QWidget(m_booksSplit);
    quick->setObjectName(QStringLiteral("pnlEventsQuickActions"));
    auto* quickLayout = new QVBoxLayout(quick);
    quickLayout->setContentsMargins(0, 0, 0, 0);
    // The first section's caption is the user's domain (designed "Quick Actions").
    const QString domain = GetCurrentUserDomain();
    m_quickActionsCaption = sectionCaption(domain.isEmpty() ? QStringLiteral("Quick Actions") : domain, quick);
    m_quickActionsCaption->setObjectName(QStringLiteral("lblQuickActionsCaption"));
    quickLayout->addWidget(m_quickActionsCaption);
    // The event view: the books, the event list with the detail panel under it, filled for the
    // current server list.
    m_eventView = new EventViewController(this);
    m_eventView->mainDatabase = [this] { return m_db->database(); };
    m_eventView->protocol = [this] { return m_db->Protocol(); };
    m_eventView->databaseString = [this] { return m_db->DatabaseString(); };
    m_eventView->askDisplayName = [this](const QString& proposed) { return AskDisplayName(this, proposed); };
    m_viewControls = new EventViewControls(m_eventView, quick);
    quickLayout->addWidget(m_viewControls);
    auto* getRow = new QHBoxLayout;
    getRow->setContentsMargins(2, 0, 2, 0);
    m_btnGetEvents = new QPushButton(QStringLiteral("Get Events"), quick);
    m_btnGetEvents->setObjectName(QStringLiteral("btnGetEvents"));
    m_btnRetrievingOptions = new QToolButton(quick);
    m_btnRetrievingOptions->setObjectName(QStringLiteral("SpeedButton2"));
    m_btnRetrievingOptions->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    m_btnRetrievingOptions->setToolTip(QStringLiteral("Open the Retrieving Options preferences"));
    m_btnRetrievingOptions->setAutoRaise(true);
    connect(m_btnRetrievingOptions, &QToolButton::clicked, this, [this] { showPreferences(2); });
    getRow->addWidget(m_btnGetEvents, 1);
    getRow->addWidget(m_btnRetrievingOptions);
    quickLayout->addLayout(getRow);
    m_lblShowRetrDlg = new TLinkLabel(QStringLiteral("Show Retrieving Detail dialog"), quick);
    m_lblShowRetrDlg->setObjectName(QStringLiteral("lblShowRetrDlg"));
    m_lblShowRetrDlg->hide(); // while the armed "Retrieving Details" window is hidden
    connect(m_lblShowRetrDlg, &TLinkLabel::clicked, this, &TMainForm::showRetrievingDetails);
    quickLayout->addWidget(m_lblShowRetrDlg);
    quickLayout->addStretch(1);
    auto* booksSection = new QWidget(m_booksSplit);
    auto* booksSectionLayout = new QVBoxLayout(booksSection);
    booksSectionLayout->setContentsMargins(0, 0, 0, 0);
    booksSectionLayout->setSpacing(0);
    booksSectionLayout->addWidget(sectionCaption(QStringLiteral("Event Log Books"), booksSection));
    auto* bookList = new EventBooksView(m_eventView, booksSection);
    bookList->customWarning = [](int kind) { ShowCustomWarning(kind); };
    m_bookList = bookList;
    booksSectionLayout->addWidget(m_bookList, 1);
    m_booksSplit->addWidget(quick);
    m_booksSplit->addWidget(booksSection);
    // The book list keeps the height it was given when the window grows or shrinks: the quick
    // actions take the difference, and never less than their controls need.
    m_booksSplit->setStretchFactor(0, 1);
    m_booksSplit->setStretchFactor(1, 0);
    booksLayout->addWidget(m_booksSplit);
    m_nav->addItem(booksPage, QStringLiteral("Event Log Books"));

    // Panel 1 "Managed Servers": the links over the server tree.
    auto* serversPage = new QWidget(m_nav);
    auto* serversLayout = new QVBoxLayout(serversPage);
    serversLayout->setObjectName(QStringLiteral("ServersLinks"));
    serversLayout->setContentsMargins(0, 0, 0, 0);
    serversLayout->addWidget(sectionCaption(QStringLiteral("Quick Actions"), serversPage));
    m_serverTreePanel = new ServerTreePanel(m_db->connectionName(), serversPage);
    m_serverTreePanel->listNameLabel()->setTextFormat(Qt::PlainText); // a list name is the user's text
    serversLayout->addWidget(m_serverTreePanel, 1);
    m_nav->addItem(serversPage, QStringLiteral("Managed Servers"));

    // Panel 2 "SVL Application Log": its four links.
    auto* logPage = new QWidget(m_nav);
    logPage->setObjectName(QStringLiteral("pnlAppLogLinks"));
    auto* logLayout = new QVBoxLayout(logPage);
    logLayout->setContentsMargins(0, 0, 0, 0);
    logLayout->addWidget(sectionCaption(QStringLiteral("Quick Actions"), logPage));
    m_nav->addItem(logPage, QStringLiteral("SVL Application Log"));
    // The panels fit the bar's width: never a sideways scroll bar.
    for (auto* area : m_nav->findChildren<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly))
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(m_nav, &QToolBox::currentChanged, this, [this](int page) { ShowMainPanel(page == 2 ? 1 : 0); });

    // Main panels: 0 events (list, detail panel, quick-filter row), 1 application log.
    m_panels = new QStackedWidget(m_mainSplit);
    auto* eventsPanel = new QWidget(m_panels);
    eventsPanel->setObjectName(QStringLiteral("pnlEvents"));
    auto* eventsLayout = new QVBoxLayout(eventsPanel);
    eventsLayout->setContentsMargins(0, 0, 0, 0);
    // The caption of the events panel: the records in the database and in the current view.
    m_lblEventsCaption = new QLabel(eventsPanel);
    m_lblEventsCaption->setObjectName(QStringLiteral("lblEventsCaption"));
    m_lblEventsCaption->setTextFormat(Qt::PlainText);
    m_lblEventsCaption->setContentsMargins(4, 2, 4, 2);
    eventsLayout->addWidget(m_lblEventsCaption);
    connect(m_eventView, &EventViewController::eventsCaptionChanged, m_lblEventsCaption, &QLabel::setText);
    auto* quickFilterRow = new QWidget(eventsPanel);
    auto* qfLayout = new QHBoxLayout(quickFilterRow);
    qfLayout->setContentsMargins(0, 0, 0, 0);
    m_cbDiskFilter = new QComboBox(quickFilterRow);
    m_cbDiskFilter->setObjectName(QStringLiteral("cbDiskFilter"));
    m_cbDiskFilter->addItems({QStringLiteral("All Types"), QStringLiteral("Errors and Warnings")});
    m_cbDiskFilter->hide(); // shown in disk mode
    qfLayout->addWidget(m_cbDiskFilter);
    qfLayout->addStretch(1);
    eventsLayout->addWidget(quickFilterRow);
    m_eventsSplit = new QSplitter(Qt::Vertical, eventsPanel);
    m_eventList = new EventListView(m_eventView, m_eventsSplit);
    // The "View" submenu's modes go through the combo, as a choice there would.
    m_eventList->chooseViewMode = [this](int mode) { m_viewControls->cbViewMode()->setCurrentIndex(mode); };
    m_detailPanel = new EventDetailPanel(m_eventView, m_eventsSplit);
    m_eventsSplit->addWidget(m_eventList);
    m_eventsSplit->addWidget(m_detailPanel);
    // Saved filters, reviewed marks, quick filter and find, event details (the quick-filter strip
    // goes above the list, in its place in the splitter; their tool bars join the window).
    m_filterCommands = new EventFilterCommands(this, m_eventView, m_eventList);
    m_eventsSplit->setStretchFactor(0, 1);
    eventsLayout->addWidget(m_eventsSplit, 1);
    m_appLogView = new AppLogView(&appLog(), m_panels);
    m_panels->addWidget(eventsPanel);
    m_panels->addWidget(m_appLogView);
    m_mainSplit->addWidget(m_nav);
    m_mainSplit->addWidget(m_panels);
    m_mainSplit->setStretchFactor(1, 1);
    setCentralWidget(m_mainSplit);

    // Status bar: panel 0 messages, 1 and 2 the event view's texts, 3 automatic retrieval; the
    // progress bar of a retrieval.
    for (int i = 0; i < 4; ++i) {
        m_statusPanels[i] = new QLabel(this);
        m_statusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        statusBar()->addWidget(m_statusPanels[i], i == 0 ? 2 : 1);
    }
    m_statusPanels[3]->setToolTip(QStringLiteral("Click to open the Scheduler preferences"));
    m_statusPanels[3]->installEventFilter(this);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("pbStatus"));
    m_progress->setMaximumHeight(13);
    m_progress->hide();
    m_progress->installEventFilter(this);
    statusBar()->addPermanentWidget(m_progress);
    connect(m_eventView, &EventViewController::loadProgress, this, [this](qint64 rows, qint64 expected) {
        if (m_retrieving)
            return; // the retrieval owns the bar meanwhile
        m_progress->setRange(0, int(qMax<qint64>(expected, rows)));
        m_progress->setValue(int(rows));
        m_progress->show();
    });
    connect(m_eventView, &EventViewController::listReloaded, this, [this] {
        if (!m_retrieving)
            m_progress->hide();
    });
    connect(m_eventView, &EventViewController::statusText, this, [this](int panel, const QString& text) {
        if (panel >= 0 && panel < 4)
            m_statusPanels[panel]->setText(text);
    });
}

bool TMainForm::TerminateRequested() const
{
    return m_db && m_db->TerminateRequested();
}

ActionArea* TMainForm::area(const QString& name) const
{
    for (ActionArea* a : m_areas)
        if (a->objectName() == name)
            return a;
    return nullptr;
}

QAction* TMainForm::findAction(const QString& objectName) const
{
    for (ActionArea* a : m_areas)
        if (QAction* act = a->action(objectName))
            return act;
    return nullptr;
}

QAction* TMainForm::aViewAppLog() const
{
    return findAction(QStringLiteral("aViewAppLog"));
}

void TMainForm::updateActions()
{
    for (ActionArea* a : m_areas)
        a->update();
}

// ----- start-up ------------------------------------------------------------------------------

void TMainForm::FormCreate()
{
    AppLog& log = appLog();
    SetSplashStatus(1);
    // Two stretches: a failure in the first (the application log's file) is logged and start-up
    // goes on; a failure in the second skips the rest of start-up, but the window still opens (and
    // a tray run still ends, see below).
    log.NextAppLogId = 0;
    // A damaged file is kept aside; the entries read before the fault stay.
    const QString fault = log.loadAtStart(ctx().appLogFileName());
    if (!fault.isEmpty())
        log.LogAppEvent(LevelError, QStringLiteral("Error while creating main form (phase 1). ") + fault);

    bool phase2Done = false;
    QString startupFailure;
    // The start-up's last guard: whatever escapes the steps below is logged, and the window opens.
    try {
        logLine(QStringLiteral("--- Starting Sarnivel ---"));
        ctx().ReadOnlyMode = IsReadOnlyLocation(ctx().ProgramFolder);
        if (ctx().ReadOnlyMode) {
            QApplication::setApplicationDisplayName(QStringLiteral("Sarnivel (Read only mode)"));
            setWindowTitle(windowTitle() + QStringLiteral(" (Read only mode)"));
        }
        ShowMainPanel(0);
        EnsurePreferencesFile();
        logLine(GetVersionText(true));
        m_listMode = 0;
        m_nav->setCurrentIndex(0);
        trayDecision();
        // A refused description leaves every computer unreachable: said before anything else.
        ReportNetworkLoadError(ctx().TrayRunning);
        SetSplashStatus(2);
        logLine(QStringLiteral("Loading options ..."));
        SetSplashStatus(3);
        LoadOptions();
        ApplyUIStyle(options().LayoutTheme);
        QDir().mkpath(options().TempFolder);
        QDir().mkpath(options().DatabaseFolder);
        DeleteTemporaryReports(options().TempFolder);
        ApplyLayout();
        logLine(QStringLiteral("Applying options to GUI ..."));
        SetSplashStatus(4);
        ApplyViewOptions();
        m_databaseOpened = m_db->ConnectDatabase(true);
        if (m_db->TerminateRequested())
            return;
        reportEnvironment().db = m_db->database();
        m_eventView->RefreshEventBooks();
        logLine(QStringLiteral("SVL running on: ") + GetCurrentUserDomain());
        logLine(QStringLiteral("Operating System: ") + OSDescription().replace('\n', ' ').replace('\r', ' '));
        logLine(QStringLiteral("Database Engine: ") + DatabaseEngineText(m_db->database()));
        startupMaintenance();
        SetSplashStatus(6);
        logLine(QStringLiteral("SVL warm started."));
        logLine(QStringLiteral("Current process credentials: ") + GetCurrentUserName());
        m_tmrOnline.start();
        RearmAutoRetrieval();
        BuildSavedReportsMenu();
        phase2Done = true;
        if (ctx().TrayRunning)
            m_tray.Started();
    } catch (const std::exception& e) {
        startupFailure =
            QStringLiteral("Error while creating main form (phase 2). ") + QString::fromStdString(e.what());
        log.LogAppEvent(LevelError, startupFailure);
    }
    // A tray run whose start-up failed must still end: nobody is there to close it.
    if (!phase2Done && IsTrayRun(m_args) && !m_db->TerminateRequested()) {
        if (!ctx().TrayRunning)
            m_tray.Begin();
        m_tray.WorkFailed(startupFailure);
        m_tray.Finish(2000);
    }
    updateActions();
}

void TMainForm::trayDecision()
{
    if (!IsTrayRun(m_args)) {
        ctx().TrayRunning = false;
        return;
    }
    hide();
    setWindowState(Qt::WindowMinimized);
    m_tray.Begin();
    // Without a system tray the run goes on without its icon (its hints and balloons go nowhere).
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_cTray = new QSystemTrayIcon(windowIcon(), this);
        connect(m_cTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::DoubleClick)
                cTray_DblClick();
        });
        m_tray.hintSink = [this](const QString& t) { m_cTray->setToolTip(t); };
        m_tray.balloonSink = [this](const QString& t) {
            m_cTray->showMessage(QStringLiteral("Sarnivel"), t, QSystemTrayIcon::Information);
        };
        m_cTray->show();
    }
    m_tray.ShowTrayBalloon(kBalloonInitializing);
}

void TMainForm::startupMaintenance()
{
    TOptions& o = options();
    const QDateTime now = ctx().now();
    if (!StartupMaintenanceDue(o.MaintenanceOnStart, ctx().TrayRunning, o.MaintenanceLastTime, now))
        return;
    logLine(QStringLiteral("Performing Database Maintenance ..."));
    SetSplashStatus(5);
    // Any other value would put the cut-off at now and delete every event.
    if (!IsMaintenancePeriod(o.MaintenancePeriod)) {
        o.MaintenanceLastTime = now; // trying again at the next start would find the same value
        appLog().LogAppEvent(LevelWarning, QStringLiteral("Database maintenance skipped: the maintenance period %1 is "
                                                          "none of the periods 0 to 5.")
                                               .arg(o.MaintenancePeriod));
        return;
    }
    // A failure (another program writing, say) is logged and the rest of start-up goes on with the
    // events as they are; the last-run time stays, so the next start purges them.
    if (DatabaseCall(QStringLiteral("Database maintenance failed"),
                     [&] { DeleteOldRecords(m_db->database(), o.MaintenancePeriod, now); }))
        o.MaintenanceLastTime = now;
}

void TMainForm::ApplyViewOptions()
{
    const TOptions& o = options();
    // Setting a check state does not trigger an action: no handler runs, nothing reloads.
    m_filterCommands->aFilterOnOff->setChecked(o.FilterEnabled);
    const std::pair<const char*, bool> types[] = {
        {"aViewCritical", o.ViewCritical},         {"aViewError", o.ViewError},
        {"aViewWarning", o.ViewWarning},           {"aViewInformation", o.ViewInformation},
        {"aViewAuditSuccess", o.ViewAuditSuccess}, {"aViewAuditFailure", o.ViewAuditFail}};
    for (const auto& [name, on] : types)
        findAction(QString::fromLatin1(name))->setChecked(on);
    m_viewControls->ApplyViewOptions();
    m_eventList->applyColumnVisibility(o.ViewConsolidated, m_eventView->showDescriptionLine());
}

// ----- after show and first run ------------------------------------------------------------

void TMainForm::postAfterShow()
{
    QMetaObject::invokeMethod(this, &TMainForm::WMAfterShow, Qt::QueuedConnection);
}

void TMainForm::WMAfterShow()
{
    ++m_afterShowCount;
    // Without a database the tree is empty because nothing could be read, not because the user has
    // no servers yet: the first-run offer would only add servers that cannot be stored.
    if (m_serverTreePanel->model()->rowCount() == 0 && MainReady && m_databaseOpened && !m_firstRunShown
        && !m_closed) {
        m_firstRunShown = true;
        if (showFirstRun)
            showFirstRun();
    }
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_everShown) {
        // Splitters take their sizes once they have a geometry.
        m_everShown = true;
        applySplitters();
    }
    postAfterShow();
}

// ----- panels and status bar -----------------------------------------------------------------

void TMainForm::ShowMainPanel(int panel)
{
    const int p = panel == 1 ? 1 : 0;
    if (m_panels->currentIndex() == p && (p == 0 || m_nav->currentIndex() == 2))
        return;
    m_panels->setCurrentIndex(p);
    if (p == 0 && m_nav->currentIndex() == 2)
        m_nav->setCurrentIndex(0);
    else if (p == 1 && m_nav->currentIndex() != 2)
        m_nav->setCurrentIndex(2);
}

int TMainForm::currentMainPanel() const
{
    return m_panels->currentIndex();
}

void TMainForm::ManagedAppLogsQuickActions(int tag)
{
    switch (tag) {
    case 1: appLog().ExportAppLog(1); break;
    case 2: appLog().ExportAppLog(2); break;
    case 3: appLog().clear(); break;
    case 4: ShowMainPanel(0); break;
    default: break;
    }
}

void TMainForm::showStatusText(const QString& text, bool restartTimer)
{
    m_statusPanels[0]->setText(text);
    if (restartTimer) {
        m_tmrStBar.stop();
        m_tmrStBar.start();
    }
}

void TMainForm::withdrawStatusText(const QString& startingWith)
{
    if (startingWith.isEmpty() || !m_statusPanels[0]->text().startsWith(startingWith))
        return;
    m_tmrStBar.stop();
    m_statusPanels[0]->clear();
}

// ----- timers --------------------------------------------------------------------------------

void TMainForm::tmrStBarTimer()
{
    m_tmrStBar.stop();
    m_statusPanels[0]->clear();
}

void TMainForm::TrayTimerTimer()
{
    m_tray.TrayTimerTimer();
}

void TMainForm::tmrAutoRetrTimer()
{
    // The first interval was shortened to fall on a whole minute; from now on the full one.
    if (m_autoRetrFullInterval > 0 && m_tmrAutoRetr.interval() != m_autoRetrFullInterval)
        m_tmrAutoRetr.setInterval(m_autoRetrFullInterval);
    if (!retrievalRunning())
        StartRetrieval(!options().AutoRetrievalHide, true);
}

void TMainForm::tmrOnlineTimer()
{
    if (!retrievalRunning())
        m_serverTreePanel->scanner()->OnlineStatusTimerTick();
}

void TMainForm::tmrProgressTimer()
{
    // Keeps the bar full while the retrieval runs: its stages have no measure of how far they are.
    m_progress->setRange(0, 100);
    m_progress->setValue(100);
    m_progress->show();
}

// ----- retrieval -----------------------------------------------------------------------------

void TMainForm::StartRetrieval(bool showDialog, bool allServers)
{
    if (m_retrieving)
        return;
    bool started = false;
    QString refused; // why nothing is collected
    if (ctx().ReadOnlyMode) {
        refused = QStringLiteral("You are running in Read Only Mode. Retrieving is not allowed.");
        TrayMessageDlg(refused, MsgKind::Warning, mbOk);
    } else if (m_serverTreePanel->model()->ServerIndexNames().isEmpty()) {
        refused = QStringLiteral("There are no selected servers or Servers List is empty.");
        TrayMessageDlg(refused, MsgKind::Information, mbOk);
    } else if (retrievalStarter) {
        if (ctx().TrayRunning)
            m_tray.ShowTrayBalloon(QStringLiteral(
                "Sarnivel is running a scheduled task now. When the task will be finished SVL will exit."));
        m_retrieving = true;
        // StartRetrievalProgress: the bar shows from the start, kept full by the progress timer.
        m_progress->setRange(0, 100);
        m_progress->setValue(0);
        m_progress->show();
        m_tmrProgress.start();
        started = retrievalStarter(showDialog, !allServers);
        if (!started) {
            refused = QStringLiteral("The retrieval could not be started.");
            m_retrieving = false;
            m_tmrProgress.stop();
            m_progress->hide();
        }
    } else {
        refused = QStringLiteral("The retrieval could not be started.");
    }
    updateActions();
    // A refused retrieval ends at once: a scheduled run makes its report of what is stored.
    if (!started && ctx().TrayRunning && ctx().TrayState == 2)
        m_tray.RetrievalEnded(refused);
}

void TMainForm::RetrievalFinished(bool noServers, const QString& notStored)
{
    m_retrieving = false;
    m_tmrProgress.stop();
    m_progress->setValue(0);
    m_progress->hide();
    m_statusPanels[0]->clear();
    updateActions();
    if (m_closed)
        return; // stopped by the shutdown: nothing more to start
    // However the retrieval ended, a scheduled run makes its report of what is stored.
    if (ctx().TrayRunning)
        m_tray.RetrievalEnded(noServers ? QStringLiteral("No servers for prepare.") : QString(), notStored);
}

// ----- tray icon -----------------------------------------------------------------------------

void TMainForm::cTray_DblClick()
{
    setWindowState((windowState() & ~(Qt::WindowMinimized | Qt::WindowFullScreen)) | Qt::WindowMaximized);
    // A box of the unattended run may be waiting: it stays above the window.
    ShowWindowBelowModal(this, true);
}

void TMainForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    if (ctx().TrayRunning && isMinimized() && m_cTray) {
        hide();
        m_cTray->show();
        return;
    }
    // Restored: the details window of a retrieval under way comes back, unless the user hid it
    // (its link is showing then).
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    if ((change->oldState() & Qt::WindowMinimized) && !isMinimized() && m_retrievingDlg &&
        m_retrievingDlg->InUse() && !m_lblShowRetrDlg->isVisible())
        ShowWindowBelowModal(m_retrievingDlg);
}

// ----- shutdown ------------------------------------------------------------------------------

void TMainForm::closeEvent(QCloseEvent* event)
{
    FormClose();
    QMainWindow::closeEvent(event);
    // Closing the main window ends the program, and nothing else does (see RunMainWindowLoop).
    QCoreApplication::quit();
}

int RunMainWindowLoop(TMainForm& form)
{
    int rc = 0;
    // Closed before the loop: nothing would end it.
    if (!form.closedDown()) {
        // The last visible window is not the main window when it is hidden (a tray run) and a box
        // closes: ending the loop then would skip the shutdown and lose the run's log. The main
        // window's close ends the loop instead.
        QApplication::setQuitOnLastWindowClosed(false);
        rc = QApplication::exec();
    }
    // An unattended run whose report was not made ends with a failure exit code.
    if (rc == 0 && form.tray()->failed())
        rc = 1;
    return rc;
}

void TMainForm::stopRunningWork()
{
    // Nothing may start any more, and what runs is stopped and waited for (bounded) before the
    // connection and the lists it uses go away.
    m_tmrOnline.stop();
    m_tmrAutoRetr.stop();
    m_tmrProgress.stop();
    m_tmrStBar.stop();
    m_tray.timer().stop();
    if (m_retrieval && !stopRetrieval(shutdownWaitMs)) // true at once when nothing of it runs
        appLog().LogAppEvent(LevelWarning,
                             QStringLiteral("The retrieval did not stop within %1 seconds; SVL closes without it.")
                                 .arg(shutdownWaitMs / 1000));
    if (m_serverTreePanel)
        m_serverTreePanel->scanner()->Shutdown();
    if (m_eventView)
        m_eventView->stopWorkers();
}

void TMainForm::CloseOpenConnections()
{
    logLine(QStringLiteral("Closing opened connections ..."));
    m_statusPanels[0]->clear();
}

void TMainForm::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    AppLog& log = appLog();
    // The shutdown's last guard: whatever escapes is logged, and the log is still trimmed and saved.
    try {
        logLine(QStringLiteral("Sarnivel received a close signal. SVL is closing down."));
        m_tmrOnline.stop();
        SaveLayout();
        SaveOptions();
        stopRunningWork();
        CloseOpenConnections();
        // Reports keep a handle on the main connection; drop it so the connection really closes.
        reportEnvironment().db = QSqlDatabase();
        if (m_db)
            m_db->Disconnect();
        logLine(QStringLiteral("SVL closed gracefully!"));
    } catch (const std::exception& e) {
        log.LogAppEvent(LevelError, QStringLiteral("Error raised during application shutdown. ")
                                        + QString::fromStdString(e.what()));
    }
    logLine(QString(52, QChar('-')));
    stopRunningWork();
    reportEnvironment().db = QSqlDatabase();
    if (m_db) // after a failure above
        m_db->Disconnect();
    DeleteTemporaryReports(options().TempFolder);
    log.saveAtShutdown(ctx().appLogFileName());
}

// ----- layout and styles ---------------------------------------------------------------------

TLayoutValues TMainForm::currentLayout() const
{
    TLayoutValues l = LayoutFromOptions(options());
    l.eventBooksHeight = m_appliedLayout.eventBooksHeight;
    l.leftWidth = m_appliedLayout.leftWidth;
    l.evDetailHeight = m_appliedLayout.evDetailHeight;
    if (!m_everShown) {
        l.diskFilterIndex = m_cbDiskFilter->currentIndex();
        auto& widths = m_eventView->ListMode == 0 ? l.eventsColumnWidths : l.diskColumnWidths;
        QHeaderView* header = m_eventList->header();
        for (int i = 0; i < int(widths.size()) && i < header->count(); ++i)
            if (!header->isSectionHidden(i))
                widths[i] = header->sectionSize(i);
        return l;
    }
    // A splitter places its handle to the pixel: a value a pixel or two off what was applied is
    // that rounding, not a move of the user's.
    auto moved = [](int now, int applied) { return std::abs(now - applied) > 2 ? now : applied; };
    const QList<int> books = m_booksSplit->sizes();
    if (books.size() == 2)
        l.eventBooksHeight = moved(books[1], m_appliedLayout.eventBooksHeight);
    const QList<int> main = m_mainSplit->sizes();
    if (main.size() == 2)
        l.leftWidth = moved(main[0], m_appliedLayout.leftWidth);
    const QList<int> events = m_eventsSplit->sizes();
    if (events.size() == 2)
        l.evDetailHeight = moved(events[1], m_appliedLayout.evDetailHeight);
    l.diskFilterIndex = m_cbDiskFilter->currentIndex();
    auto& widths = m_eventView->ListMode == 0 ? l.eventsColumnWidths : l.diskColumnWidths;
    QHeaderView* header = m_eventList->header();
    for (int i = 0; i < int(widths.size()) && i < header->count(); ++i)
        if (!header->isSectionHidden(i))
            widths[i] = header->sectionSize(i);
    return l;
}

void TMainForm::SaveLayout()
{
    StoreLayout(options(), currentLayout());
}

namespace {
void setSecondSize(QSplitter* split, int size)
{
    QList<int> sizes = split->sizes();
    if (sizes.size() != 2)
        return;
    int total = sizes[0] + sizes[1];
    if (total <= size)
        total = size + 200;
    split->setSizes({total - size, size});
}
} // namespace

void TMainForm::applySplitters()
{
    const TLayoutValues& l = m_appliedLayout;
    setSecondSize(m_booksSplit, l.eventBooksHeight);
    QList<int> main = m_mainSplit->sizes();
    int total = main.value(0) + main.value(1);
    if (total <= l.leftWidth)
        total = l.leftWidth + 800;
    m_mainSplit->setSizes({l.leftWidth, total - l.leftWidth});
    setSecondSize(m_eventsSplit, l.evDetailHeight);
}

void TMainForm::ApplyLayout()
{
    const TLayoutValues l = LayoutFromOptions(options());
    m_appliedLayout = l;
    if (m_everShown)
        applySplitters();
    m_cbDiskFilter->setCurrentIndex(l.diskFilterIndex >= 0 && l.diskFilterIndex < m_cbDiskFilter->count()
                                        ? l.diskFilterIndex : 0);
    const auto& widths = m_eventView->ListMode == 0 ? l.eventsColumnWidths : l.diskColumnWidths;
    QHeaderView* header = m_eventList->header();
    for (int i = 0; i < int(widths.size()) - 1 && i < header->count(); ++i)
        if (widths[i] > 0)
            header->resizeSection(i, widths[i]);
}

void TMainForm::ResetLayout()
{
    StoreLayout(options(), DefaultLayout());
    ApplyLayout();
    // The tenth column has no place in the preferences file; it takes its default here.
    const TLayoutValues d = DefaultLayout();
    const auto& widths = m_eventView->ListMode == 0 ? d.eventsColumnWidths : d.diskColumnWidths;
    if (m_eventList->header()->count() > 9)
        m_eventList->header()->resizeSection(9, widths[9]);
}

namespace {
QColor blend(const QColor& from, const QColor& to, double t)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t));
}
} // namespace

void TMainForm::ApplyUIStyle(int index)
{
    // One Qt style for all; each index has its own palette. The link colour is the one the links
    // and the book counts are drawn in: navy on the light styles, a light blue on the dark ones.
    static const struct {
        int index;
        QColor window, base, button, highlight, text, link;
    } palettes[] = {
        {0, QColor(0xC3, 0xDA, 0xF9), Qt::white, QColor(0xDD, 0xEC, 0xFE), QColor(0x31, 0x6A, 0xC5), Qt::black, QColor(0, 0, 128)},
        {1, QColor(0xE3, 0xE3, 0xEA), Qt::white, QColor(0xF3, 0xF3, 0xF7), QColor(0x7C, 0x7C, 0x94), Qt::black, QColor(0, 0, 128)},
        {2, QColor(0xE4, 0xEA, 0xD0), Qt::white, QColor(0xF4, 0xF7, 0xDE), QColor(0x75, 0x8D, 0x5E), Qt::black, QColor(0, 0, 128)},
        {3, QColor(0xD4, 0xD0, 0xC8), Qt::white, QColor(0xD4, 0xD0, 0xC8), QColor(0x0A, 0x24, 0x6A), Qt::black, QColor(0, 0, 128)},
        {4, QColor(0xBF, 0xDB, 0xFF), Qt::white, QColor(0xE3, 0xEF, 0xFF), QColor(0x3D, 0x7B, 0xD5), Qt::black, QColor(0, 0, 128)},
        {5, QColor(0x53, 0x53, 0x53), QColor(0x3A, 0x3A, 0x3A), QColor(0x6A, 0x6A, 0x6A), QColor(0xE0, 0x9A, 0x2A), Qt::white, QColor(0x9C, 0xD0, 0xFF)},
        {6, QColor(0xEC, 0xE9, 0xD8), Qt::white, QColor(0xF5, 0xF4, 0xEA), QColor(0x31, 0x6A, 0xC5), Qt::black, QColor(0, 0, 128)},
        {7, QColor(0xF0, 0xEE, 0xE4), Qt::white, QColor(0xF9, 0xF8, 0xF3), QColor(0xC1, 0xD2, 0xEE), Qt::black, QColor(0, 0, 128)},
        {9, QColor(0xDD, 0xE1, 0xE8), Qt::white, QColor(0xF0, 0xF2, 0xF5), QColor(0x6F, 0x8B, 0xB5), Qt::black, QColor(0, 0, 128)},
        {10, QColor(0xE8, 0xF0, 0xF8), Qt::white, QColor(0xF3, 0xF7, 0xFB), QColor(0x3A, 0x9C, 0xE0), Qt::black, QColor(0, 0, 128)},
        {11, QColor(0xDA, 0xE6, 0xF4), Qt::white, QColor(0xF0, 0xF5, 0xFA), QColor(0x33, 0x99, 0xFF), Qt::black, QColor(0, 0, 128)},
        {12, QColor(0x10, 0x10, 0x10), Qt::black, QColor(0x20, 0x20, 0x20), QColor(0x00, 0x80, 0x00), QColor(0x00, 0xE0, 0x00), QColor(0x60, 0xE0, 0xFF)},
    };
    m_style = index;
    if (auto* style = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(style);
    QPalette pal = QApplication::style()->standardPalette();
    for (const auto& p : palettes) {
        if (p.index != index)
            continue;
        // Bevels, frames and shadows follow the button colour.
        pal = QPalette(p.button, p.window);
        for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            pal.setColor(g, QPalette::Base, p.base);
            pal.setColor(g, QPalette::AlternateBase, blend(p.base, p.window, 0.5));
            pal.setColor(g, QPalette::Highlight, p.highlight);
            pal.setColor(g, QPalette::HighlightedText, p.highlight.lightnessF() > 0.6 ? Qt::black : Qt::white);
            pal.setColor(g, QPalette::Midlight, blend(p.base, p.text, 0.2)); // the event list's grid
            pal.setColor(g, QPalette::Link, p.link);
            pal.setColor(g, QPalette::LinkVisited, p.link);
            pal.setColor(g, QPalette::PlaceholderText, blend(p.text, p.base, 0.5));
        }
        for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
            pal.setColor(g, QPalette::WindowText, p.text);
            pal.setColor(g, QPalette::Text, p.text);
            pal.setColor(g, QPalette::ButtonText, p.text);
        }
        // A disabled command reads as one: its text halfway to its background.
        pal.setColor(QPalette::Disabled, QPalette::WindowText, blend(p.text, p.window, 0.55));
        pal.setColor(QPalette::Disabled, QPalette::Text, blend(p.text, p.base, 0.55));
        pal.setColor(QPalette::Disabled, QPalette::ButtonText, blend(p.text, p.button, 0.55));
    }
    QApplication::setPalette(pal);
    refreshLinkStyles();
    const TUIStyle* s = UIStyleOf(index);
    for (QAction* a : m_styleGroup->actions())
        a->setChecked(s && a->objectName() == QLatin1String(s->actionName));
}

void TMainForm::refreshLinkStyles()
{
    // The navigation bar's links: the link colour, blue and underlined under the pointer, and the
    // disabled text colour when their command is disabled.
    const QPalette pal = QApplication::palette();
    const QString sheet =
        QStringLiteral("QPushButton { color: %1; text-align: left; border: none; padding: 2px 4px; }"
                       "QPushButton:hover { color: %2; text-decoration: underline; }"
                       "QPushButton:disabled { color: %3; }")
            .arg(pal.color(QPalette::Link).name(), LinkHoverColor(pal).name(),
                 pal.color(QPalette::Disabled, QPalette::WindowText).name());
    for (QPushButton* b : m_nav->findChildren<QPushButton*>())
        if (b->objectName().startsWith(QLatin1String("lnk_")))
            b->setStyleSheet(sheet);
}

// ----- saved reports -------------------------------------------------------------------------

void TMainForm::BuildSavedReportsMenu()
{
    m_savedReportsMenu->clear();
    m_reportsManagerMenu->clear();
    // A definition that cannot be read is logged and left out by the list itself; a file that
    // cannot be read leaves the menu empty, and start-up (with its unattended work) goes on.
    QList<TDBRecord> reports;
    DatabaseCall(QStringLiteral("Error reading the saved reports"), [&] { reports = SavedReportsList(); });
    for (const TDBRecord& r : reports)
        AddSavedReportMenuItem(r.Name, r.Id, r.ImageIndex - 37);
}

} // namespace svl
