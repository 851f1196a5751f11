#pragma once
// The main window: owner of the application log panel, the status bar and (as later parts of the
// program arrive) the server tree, event books and event list.

#include <QMainWindow>
#include <QTimer>

#include <memory>

class QLabel;
class QStackedWidget;
class QAction;

namespace svl {

class AppLogView;
class DatabaseConnection;
class EventViewController;
class ServerTreePanel;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // Set by the main routine once the long-lived windows exist.
    bool MainReady = false;
    // The database is newer than the program: the program ends instead of entering its loop.
    bool TerminateRequested() const;
    DatabaseConnection* database() const { return m_db.get(); }
    // The event books, the event list and the detail panel.
    EventViewController* eventView() const { return m_eventView; }

    // Handler of the posted after-show message: runs once the event loop runs.
    int afterShowCount() const { return m_afterShowCount; }

    // The two panels of the main area: 0 events, 1 application log.
    void ShowMainPanel(int panel);
    int currentMainPanel() const;
    // The four links of the application-log section, by Tag (1 CSV, 2 HTML, 3 clear, 4 close).
    void ManagedAppLogsQuickActions(int tag);

    QLabel* statusPanel0() const { return m_statusPanel0; }
    QTimer* tmrStBar() { return &m_tmrStBar; }
    QTimer* tmrAutoRetr() { return &m_tmrAutoRetr; }
    AppLogView* appLogView() const { return m_appLogView; }
    // The server tree of the current list with its status scans.
    ServerTreePanel* serverTreePanel() const { return m_serverTreePanel; }
    QAction* aViewAppLog() const { return m_aViewAppLog; }

    // Posts the after-show message (a queued call), as showing the window does.
    void postAfterShow();

public slots:
    void WMAfterShow();
    void tmrStBarTimer();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormClose();
    void showStatusText(const QString& text, bool restartTimer);

    QStackedWidget* m_panels = nullptr;
    AppLogView* m_appLogView = nullptr;
    ServerTreePanel* m_serverTreePanel = nullptr;
    QLabel* m_statusPanel0 = nullptr;
    QAction* m_aViewAppLog = nullptr;
    std::unique_ptr<DatabaseConnection> m_db;
    EventViewController* m_eventView = nullptr;
    QTimer m_tmrStBar;
    QTimer m_tmrAutoRetr;
    int m_afterShowCount = 0;
    bool m_closed = false;
};

} // namespace svl
