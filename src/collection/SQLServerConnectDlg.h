#pragma once
// The "Connect to SQL Server" dialog, shown when the main connection to SQL Server fails: the user
// corrects server, authentication and login, and the dialog retries on its own every 30 seconds
// until it connects or is cancelled. Also the one-line description of the connected engine that
// the start-up writes into the application log.

#include <QDialog>
#include <QSqlDatabase>
#include <QString>
#include <QTimer>

#include <functional>

class QComboBox;
class QLineEdit;
class QLabel;
class QPushButton;

namespace svl {

// The properties of a connected SQL Server.
struct PSQLServerInfo {
    QString ProductName;
    QString Version;
    QString Level;
    QString Edition;
    bool WindowsAuthOnly = false;
    QString Instance;
    QString MachineName;
    QString ServerName;
    int MajorVersion = 0;
};

// The record from the SERVERPROPERTY values; a version whose part before the first '.' is no
// number gives only ProductName "Microsoft SQL Server Engine (Unknown)".
PSQLServerInfo SQLServerInfoFromProperties(const QString& version, const QString& level,
                                           const QString& edition, const QVariant& winOnly,
                                           const QString& instance, const QString& machineName,
                                           const QString& serverName);
// Runs the SERVERPROPERTY query on the connection; any failure gives the "Unknown" record.
PSQLServerInfo ReadSQLServerInfo(const QSqlDatabase& db);
// "%s %s %s  ver. %s" of product name, edition, level and version.
QString SQLServerEngineTextOf(const PSQLServerInfo& info);

// The engine descriptions. The protocol is that of the connection: "ado" (ODBC) or "sqlite-3".
QString SQLServerEngineText(const QSqlDatabase& db);
QString SQLiteEngineText(const QSqlDatabase& db);
QString DatabaseEngineText(const QSqlDatabase& db);
// The protocol name of a connection's driver ("ado", "sqlite-3", or empty).
QString ProtocolOf(const QSqlDatabase& db);

class TfrmSQLSrvConnDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kReconnectSeconds = 30;

    explicit TfrmSQLSrvConnDlg(QWidget* parent = nullptr);

    // Connects the main connection with an OLE DB connection string; false with *error.
    using Connector = std::function<bool(const QString& connectionString, QString* error)>;
    void SetConnector(Connector connector) { m_connector = std::move(connector); }
    // The SQL Server instances to offer, one per line (ListSqlServerInstances).
    using InstanceLister = std::function<QString()>;
    void SetInstanceLister(InstanceLister lister) { m_lister = std::move(lister); }

    // Selects the authentication (0 Windows, 1 SQL Server) and enables the login fields for 1.
    void SetAuthKind(int index);
    int AuthKind() const { return m_authKind; }
    void StartReconnect();
    void StopReconnect();
    void ConnectNow();
    // Fills the server list once, when it drops down while empty.
    void FillServerList();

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
    bool m_listFilled = false;
    Connector m_connector;
    InstanceLister m_lister;
};

} // namespace svl
