#include "Main.h"

#include "AppContext.h"
#include "AppLog.h"
#include "AppLogView.h"
#include "DBConnection.h"
#include "EventView.h"
#include "EventViewWidgets.h"
#include "FilterActions.h"
#include "SQLServerConnectDlg.h"
#include "ServerStatusScanner.h"
#include "ServerTreeModel.h"
#include "ServerTreePanel.h"
#include "Options.h"
#include "svlText.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QVBoxLayout>

#include <stdexcept>

namespace svl {

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Sarnivel"));
    resize(1024, 700);

    m_panels = new QStackedWidget(this);
    auto* eventsPanel = new QWidget(m_panels);
    eventsPanel->setObjectName(QStringLiteral("pnlEvents"));
    m_appLogView = new AppLogView(&appLog(), m_panels);
    m_panels->addWidget(eventsPanel);
    m_panels->addWidget(m_appLogView);
    setCentralWidget(m_panels);

    m_statusPanel0 = new QLabel(this);
    statusBar()->addWidget(m_statusPanel0, 1);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    m_aViewAppLog = view->addAction(QStringLiteral("View Application Log"));
    m_aViewAppLog->setObjectName(QStringLiteral("aViewAppLog"));
    connect(m_aViewAppLog, &QAction::triggered, this, [this] { ShowMainPanel(1); });

    m_tmrStBar.setInterval(30000);
    m_tmrStBar.setSingleShot(false);
    connect(&m_tmrStBar, &QTimer::timeout, this, &TMainForm::tmrStBarTimer);
    connect(&appLog(), &AppLog::statusBarMessage, this, &TMainForm::showStatusText);

    m_db = std::make_unique<DatabaseConnection>();
    m_db->AskSQLServerLogin = [](SQLServerLogin& login, const SQLServerConnector& connect,
                                 const std::function<QString()>& listInstances) {
        RunSQLServerConnectDialog(login, connect, listInstances);
    };

    // The server tree of the current list: loaded whenever the database connection makes a list
    // current (at start-up too), which also starts the status scan of all its servers.
    auto* eventsSplit = new QSplitter(Qt::Horizontal, eventsPanel);
    {
        auto* eventsLayout = new QVBoxLayout(eventsPanel);
        eventsLayout->setContentsMargins(0, 0, 0, 0);
        m_serverTreePanel = new ServerTreePanel(m_db->connectionName(), eventsSplit);
        eventsSplit->addWidget(m_serverTreePanel);
        eventsLayout->addWidget(eventsSplit);
        m_serverTreePanel->scanner()->DatabaseTarget = [this] {
            return std::make_pair(m_db->Protocol(), m_db->DatabaseString());
        };
        m_db->SwitchServerList = [this](int listId, bool startUp) {
            m_serverTreePanel->model()->SwitchServerList(listId, startUp);
        };
    }
    FormCreate();
    if (!TerminateRequested())
        m_serverTreePanel->onlineStatusTimer().start();

    // The event view: the books on the left, the event list with the detail panel under it,
    // filled for the current server list.
    {
        m_eventView = new EventViewController(this);
        m_eventView->mainDatabase = [this] { return m_db->database(); };
        m_eventView->protocol = [this] { return m_db->Protocol(); };
        m_eventView->databaseString = [this] { return m_db->DatabaseString(); };
        m_eventView->askDisplayName = [this](const QString& proposed) { return AskDisplayName(this, proposed); };
        auto* split = new QSplitter(Qt::Horizontal, eventsPanel);
        auto* left = new QWidget(split);
        auto* leftLayout = new QVBoxLayout(left);
        leftLayout->setContentsMargins(0, 0, 0, 0);
        leftLayout->addWidget(new EventBooksView(m_eventView, left), 1);
        leftLayout->addWidget(new EventViewControls(m_eventView, left));
        split->addWidget(left);
        auto* right = new QSplitter(Qt::Vertical, split);
        auto* list = new EventListView(m_eventView, right);
        list->applyColumnVisibility(options().ViewConsolidated, false);
        right->addWidget(list);
        right->addWidget(new EventDetailPanel(m_eventView, right));
        right->setStretchFactor(0, 3);
        split->addWidget(right);
        split->setStretchFactor(1, 4);
        // Saved filters, reviewed marks, quick filter and find, event details.
        new EventFilterCommands(this, m_eventView, list);
        eventsSplit->addWidget(split);
        eventsSplit->setStretchFactor(1, 1);
        auto* progress = new QProgressBar(this);
        progress->setMaximumHeight(13);
        progress->hide();
        statusBar()->addPermanentWidget(progress);
        connect(m_eventView, &EventViewController::loadProgress, progress, [progress](qint64 rows, qint64 expected) {
            progress->setRange(0, int(qMax<qint64>(expected, rows)));
            progress->setValue(int(rows));
            progress->show();
        });
        connect(m_eventView, &EventViewController::listReloaded, progress, &QWidget::hide);
        connect(m_eventView, &EventViewController::statusText, this, [this](int panel, const QString& text) {
            if (panel == 2)
                m_statusPanel0->setText(text);
        });
        if (m_db->Connected())
            m_eventView->RefreshEventBooks();
    }
}

TMainForm::~TMainForm()
{
    disconnect(&appLog(), nullptr, this, nullptr);
}

void TMainForm::FormCreate()
{
    AppLog& log = appLog();
    // Two guarded stretches: a failure in the first is logged and start-up goes on; a failure in
    // the second skips the rest of start-up, but the window still opens.
    try {
        log.NextAppLogId = 0;
        // A damaged file is kept aside; the entries read before the fault stay.
        const QString fault = log.loadAtStart(ctx().appLogFileName());
        if (!fault.isEmpty())
            throw std::runtime_error(fault.toStdString());
    } catch (const std::exception& e) {
        log.LogAppEvent(LevelError, QStringLiteral("Error while creating main form (phase 1). ")
                                        + QString::fromStdString(e.what()));
    }

    try {
        log.LogAppEvent(LevelInformation, QStringLiteral("--- Starting Sarnivel ---"));
        ShowMainPanel(0);
        EnsurePreferencesFile();
        log.LogAppEvent(LevelInformation, GetVersionText(true));
        log.LogAppEvent(LevelInformation, QStringLiteral("Loading options ..."));
        LoadOptions();
        const TOptions& o = options();
        QDir().mkpath(o.TempFolder);
        QDir().mkpath(o.DatabaseFolder);
        log.LogAppEvent(LevelInformation, QStringLiteral("Applying options to GUI ..."));
        m_db->ConnectDatabase(true);
        if (m_db->TerminateRequested())
            return;
        log.LogAppEvent(LevelInformation,
                        QStringLiteral("Database Engine: ") + DatabaseEngineText(m_db->database()));
        log.LogAppEvent(LevelInformation, QStringLiteral("SVL warm started."));
        UpdateAutoRetrievalTimer(m_tmrAutoRetr, QString());
    } catch (const std::exception& e) {
        log.LogAppEvent(LevelError, QStringLiteral("Error while creating main form (phase 2). ")
                                        + QString::fromStdString(e.what()));
    }
}

bool TMainForm::TerminateRequested() const
{
    return m_db && m_db->TerminateRequested();
}

void TMainForm::ShowMainPanel(int panel)
{
    m_panels->setCurrentIndex(panel == 1 ? 1 : 0);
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
    m_statusPanel0->setText(text);
    if (restartTimer) {
        m_tmrStBar.stop();
        m_tmrStBar.start();
    }
}

void TMainForm::tmrStBarTimer()
{
    m_tmrStBar.stop();
    m_statusPanel0->clear();
}

void TMainForm::postAfterShow()
{
    QMetaObject::invokeMethod(this, &TMainForm::WMAfterShow, Qt::QueuedConnection);
}

void TMainForm::WMAfterShow()
{
    ++m_afterShowCount;
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    postAfterShow();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    FormClose();
    QMainWindow::closeEvent(event);
}

void TMainForm::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    AppLog& log = appLog();
    try {
        log.LogAppEvent(LevelInformation,
                        QStringLiteral("Sarnivel received a close signal. SVL is closing down."));
        SaveOptions();
        // The connection closes before the closing line, so that line vouches for it.
        if (m_db)
            m_db->Disconnect();
        log.LogAppEvent(LevelInformation, QStringLiteral("SVL closed gracefully!"));
    } catch (const std::exception& e) {
        log.LogAppEvent(LevelError, QStringLiteral("Error raised during application shutdown. ")
                                        + QString::fromStdString(e.what()));
    }
    log.LogAppEvent(LevelInformation, QString(52, QChar('-')));
    m_tmrAutoRetr.stop();
    if (m_db) // after a failure above
        m_db->Disconnect();
    log.saveAtShutdown(ctx().appLogFileName());
}

} // namespace svl
