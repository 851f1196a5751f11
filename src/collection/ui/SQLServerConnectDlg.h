#pragma once
// The "Connect to SQL Server" dialog, shown when the main connection to SQL Server fails: the user
// corrects server, authentication and login, and the dialog retries on its own every 30 seconds
// until it connects or is cancelled. (The engine description is in SQLServerInfo.h.)

#include "DBConnection.h"
#include "SQLServerInfo.h"

#include <QDialog>
#include <QString>
#include <QTimer>

#include <functional>

class QComboBox;
class QLineEdit;
class QLabel;
class QPushButton;

namespace svl {

class SqlInstanceFiller;

class TfrmSQLSrvConnDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kReconnectSeconds = 30;

    explicit TfrmSQLSrvConnDlg(QWidget* parent = nullptr);

    // Connects the main connection with an OLE DB connection string; false with *error.
    using Connector = std::function<bool(const QString& connectionString, QString* error)>;
    void SetConnector(Connector connector) { m_connector = std::move(connector); }
    // The SQL Server instances to offer, one per line (ListSqlServerInstances); it runs on a
    // worker, so it must not touch a widget.
    using InstanceLister = std::function<QString()>;
    void SetInstanceLister(InstanceLister lister);

    // Selects the authentication (0 Windows, 1 SQL Server) and enables the login fields for 1.
    void SetAuthKind(int index);
    int AuthKind() const { return m_authKind; }
    void StartReconnect();
    void StopReconnect();
    void ConnectNow();
    // Fills the server list once, when it drops down while empty: the search runs on a worker
    // and the list fills when it ends (SqlInstanceFiller).
    void FillServerList();
    SqlInstanceFiller* instanceFiller() const { return m_instances; }

    int SecondsLeft() const { return m_secondsLeft; }
    // Whether the last attempt connected.
    bool IsConnected() const { return m_connected; }
    // The OLE DB string of the fields as they stand.
    QString ConnectionString() const;

    QComboBox* cbSQLSrvInst() const { return m_cbSQLSrvInst; }
    QComboBox* cbSQLSrvAuth() const { return m_cbSQLSrvAuth; }
    QLineEdit* edSQLSrvUser() const { return m_edSQLSrvUser; }
    QLineEdit* edSQLSrvPass() const { return m_edSQLSrvPass; }
    QLabel* lbSQLSrvUser() const { return m_lbUser; }
    QLabel* lbSQLSrvPass() const { return m_lbPass; }
    QPushButton* btnConnect() const { return m_btnConnect; }
    QPushButton* btnCancel() const { return m_btnCancel; }
    QTimer* tmrReconnect() { return &m_tmrReconnect; }

public slots:
    void tmrReconnectTimer();
    void btnCancelClick();

private:
    QComboBox* m_cbSQLSrvInst = nullptr;
    QComboBox* m_cbSQLSrvAuth = nullptr;
    QLineEdit* m_edSQLSrvUser = nullptr;
    QLineEdit* m_edSQLSrvPass = nullptr;
    QLabel* m_lbUser = nullptr;
    QLabel* m_lbPass = nullptr;
    QPushButton* m_btnConnect = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QTimer m_tmrReconnect;
    int m_authKind = -1;
    int m_secondsLeft = kReconnectSeconds;
    bool m_connected = false;
    Connector m_connector;
    SqlInstanceFiller* m_instances = nullptr;
};

// The prompt of DatabaseConnection::AskSQLServerLogin: fills the dialog from login (instance,
// authentication index = authentication - 1, password, user), starts the countdown and shows it
// modally (or hands it to `show`, which tests use to drive it), then reads the fields back.
void RunSQLServerConnectDialog(SQLServerLogin& login, const SQLServerConnector& connect,
                               const std::function<QString()>& listInstances,
                               const std::function<void(TfrmSQLSrvConnDlg&)>& show = {});

} // namespace svl
