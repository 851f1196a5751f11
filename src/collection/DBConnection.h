#pragma once
// The program's connection to its database, on either engine: the internal SQLite file
// "<DatabaseFolder>SVLDB" or the SQL Server database SVLDB reached through ODBC (FreeTDS). The
// preferences keep OLE DB connection strings; OleDbToOdbc turns one into what the ODBC driver
// takes.
//
// Threads: a Qt connection belongs to the thread that opened it. The main window owns the one
// DatabaseConnection; every worker opens a WorkerConnection of its own to the same database and
// takes DatabaseLock() around its writes, as the main thread does on the internal database.

#include "ConnectionString.h"

#include <QRecursiveMutex>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

namespace svl {

// The lock that serialises database use between the workers and the main thread.
QRecursiveMutex& DatabaseLock();

// How long the main thread waits for the database: for DatabaseLock() (which a worker may hold
// while SQLite waits for another process's write lock) and, as the main connection's busy
// timeout, for another connection's write lock. Past it the statement fails, so the window never
// stops for longer than this, whoever holds the database.
constexpr int kMainThreadDatabaseWaitMs = 2000;
// The busy timeout of every other connection: a worker waits for a writer rather than fail.
constexpr int kWorkerBusyTimeoutMs = 30000;

// The reason a main-thread statement gives when DatabaseLock() was not had in time.
QString DatabaseBusyText();

// DatabaseLock() held by the main thread for one statement or transaction, waited for at most
// kMainThreadDatabaseWaitMs. Not had in time: with Throw the constructor throws SqlError with
// DatabaseBusyText() (for code that turns SqlError into its error box or log line); with Report
// it leaves held() false for the caller to report.
class MainDatabaseLock {
public:
    enum OnBusy { Throw, Report };
    explicit MainDatabaseLock(OnBusy onBusy = Throw);
    ~MainDatabaseLock();
    MainDatabaseLock(const MainDatabaseLock&) = delete;
    MainDatabaseLock& operator=(const MainDatabaseLock&) = delete;
    bool held() const { return m_held; }

private:
    bool m_held = false;
};

// ----- connection strings ------------------------------------------------------------------------

// Quoting and parsing of the values: ConnectionString.h.

// The same string with the value of "Initial Catalog" replaced (only that attribute: a password
// that happens to hold "Catalog=SVLDB" stays as it is). Other attributes keep their text.
QString ReplaceInitialCatalog(const QString& connectionString, const QString& catalog);

// The ODBC driver that speaks to SQL Server: "{FreeTDS}" when unixODBC has it registered,
// otherwise the path of the FreeTDS driver library, empty when neither is found.
QString SQLServerOdbcDriver();
// The same, looking only at the given odbcinst.ini files before the usual library folders.
QString SQLServerOdbcDriverFrom(const QStringList& odbcinstFiles);

// The ODBC connection string for an OLE DB one: server (and instance or port), database, SQL login
// or integrated security, the TDS version and UTF-8 as the client character set. Values are
// enclosed in braces so none can add attributes.
QString OleDbToOdbc(const QString& connectionString, const QString& driver = SQLServerOdbcDriver());

// ----- opening connections -----------------------------------------------------------------------

// Adds a Qt connection of the protocol's driver under the name and points it at the database
// (the file for "sqlite-3", the translated ODBC string for "ado"), with SQLite's busy timeout.
// Does not open it.
QSqlDatabase AddDatabase(const QString& protocol, const QString& databaseString, const QString& name,
                         int busyTimeoutMs = kWorkerBusyTimeoutMs);
// Opens it and, for the internal database, verifies the file and sets WAL mode, a busy timeout
// and synchronous NORMAL. False with *error (the driver's text) on failure.
bool OpenDatabase(QSqlDatabase& db, QString* error);
// A connection name that no other connection of any thread uses.
QString UniqueConnectionName(const QString& prefix);

// A worker's own connection, open for the object's life and removed after it.
class WorkerConnection {
public:
    WorkerConnection(const QString& protocol, const QString& databaseString);
    ~WorkerConnection();
    WorkerConnection(const WorkerConnection&) = delete;
    WorkerConnection& operator=(const WorkerConnection&) = delete;

    bool isOpen() const { return m_open; }
    const QString& errorText() const { return m_error; }
    QSqlDatabase database() const;

private:
    QString m_name;
    bool m_open = false;
    QString m_error;
};

// ----- the main connection -----------------------------------------------------------------------

// The SQL Server login that the "Connect to SQL Server" prompt starts from and gives back:
// authentication 1 Windows, 2 SQL Server (as the options keep it).
struct SQLServerLogin {
    QString instance;
    int authentication = 1;
    QString user;
    QString password;
};
// One connection attempt of the main connection with an OLE DB string; false with *error.
using SQLServerConnector = std::function<bool(const QString& connectionString, QString* error)>;
// Shows the prompt filled from login; it tries `connect` until one attempt connects or the user
// cancels, and leaves in login the fields as they stand. listInstances may be empty.
using SQLServerLoginPrompt = std::function<void(SQLServerLogin& login, const SQLServerConnector& connect,
                                                const std::function<QString()>& listInstances)>;

class DatabaseConnection {
public:
    explicit DatabaseConnection(const QString& connectionName = QStringLiteral("svlMain"));
    ~DatabaseConnection();
    DatabaseConnection(const DatabaseConnection&) = delete;
    DatabaseConnection& operator=(const DatabaseConnection&) = delete;

    // What the main window plugs in; each may stay empty.
    // Start-up splash steps 9 to 12 (shown only at start-up).
    std::function<void(int step, const QString& text)> SplashStep;
    // Closes / opens the main window's views of the server lists, groups, servers, books,
    // credentials and filters. OpenDatasets reports a failure by throwing.
    std::function<void()> CloseDatasets;
    std::function<void()> OpenDatasets;
    // TMainForm.SwitchServerList.
    std::function<void(int listId, bool startUp)> SwitchServerList;
    // The database wizard in migration mode, run while this connection is closed.
    std::function<void(bool toSqlServer)> RunMigrationWizard;
    // The SQL Server instances the dialog offers, one per line (ListSqlServerInstances; the main
    // window plugs it in). It runs on the dialog's worker.
    std::function<QString()> ListSqlServerInstances;
    // The "Connect to SQL Server" prompt (the main window plugs in the dialog; tests answer it).
    // Unset, nobody is asked and the connection stays closed.
    SQLServerLoginPrompt AskSQLServerLogin;
    // The connection or its tables could not be opened: the reason in one line, before the error
    // box shows (which waits for a user even in an unattended run, where this says it on standard
    // error and fails the run).
    std::function<void(const QString& reason)> ConnectFailed;

    // (Re)connects from options().DatabaseProtocol and DatabaseString, creates a missing
    // database, checks the schema, opens the datasets and makes the current server list current.
    // True when the configured database was opened; false otherwise, also when the previous
    // connection was restored after an engine change failed.
    bool ConnectDatabase(bool startUp);
    // Makes sure the database SVLDB exists on the SQL Server of the (OLE DB) string, creating it
    // (after a question unless silent). True when it exists afterwards.
    bool CheckSQLServerDatabase(const QString& connectionString, bool silent);
    // Reads the schema version and upgrades an older one after asking; true when the database
    // is at the current version at the end. A newer schema sets TerminateRequested().
    bool CheckSchemaVersion();
    // The database is newer than the program: the start-up ends the program instead of entering
    // its message loop.
    bool TerminateRequested() const { return m_terminate; }

    // The connection itself.
    const QString& Protocol() const { return m_protocol; }
    const QString& DatabaseString() const { return m_databaseString; }
    void SetProtocol(const QString& protocol) { m_protocol = protocol; }
    void SetDatabaseString(const QString& databaseString) { m_databaseString = databaseString; }
    bool Connect(QString* error);
    void Disconnect();
    bool Connected() const;
    QSqlDatabase database() const;
    const QString& connectionName() const { return m_name; }

    // "internal SQLite database" or "SQL Server: <instance>", as the messages name it.
    QString Description() const;

private:
    bool ConnectStep3(bool startUp, QString* error);
    void CreateSQLiteDatabase(const QString& fileName);
    void ShowConnectError(const QString& description, const QString& error);
    void AskForSQLServerLogin();
    void OpenTables();
    void EnsureDefaultServerList();
    void Fallback(const QString& protocol, const QString& databaseString);
    void OfferUnfinishedMigration();

    QString m_name;
    QString m_protocol;
    QString m_databaseString;
    bool m_terminate = false;
};

} // namespace svl
