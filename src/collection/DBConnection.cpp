#include "DBConnection.h"

#include "AppContext.h"
#include "AppLog.h"
#include "DBMigration.h"
#include "DBSchema.h"
#include "DBUpgrade.h"
#include "DialogService.h"
#include "Options.h"
#include "SqlFunctions.h"
#include "SqlScript.h"

#include <QAtomicInteger>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QThread>

namespace svl {

QRecursiveMutex& DatabaseLock()
{
    static QRecursiveMutex lock;
    return lock;
}

QString DatabaseBusyText()
{
    return QStringLiteral("The database is busy: another program or the event retrieval is writing to it. "
                          "Please try again in a moment.");
}

MainDatabaseLock::MainDatabaseLock(OnBusy onBusy) : m_held(DatabaseLock().tryLock(kMainThreadDatabaseWaitMs))
{
    if (!m_held && onBusy == Throw)
        throw SqlError(DatabaseBusyText());
}

MainDatabaseLock::~MainDatabaseLock()
{
    if (m_held)
        DatabaseLock().unlock();
}

// ----- connection strings ------------------------------------------------------------------------

QString ReplaceInitialCatalog(const QString& connectionString, const QString& catalog)
{
    // Rebuild the string attribute by attribute so that a value can never be mistaken for the
    // catalogue key.
    const OleDbAttributes attributes = ParseOleDbConnectionString(connectionString);
    QStringList parts;
    bool replaced = false;
    for (const auto& [key, value] : attributes) {
        QString v = value;
        if (key.compare(QLatin1String("Initial Catalog"), Qt::CaseInsensitive) == 0) {
            v = catalog;
            replaced = true;
        }
        parts.append(OleDbAttributeText(key, v));
    }
    if (!replaced)
        parts.append(OleDbAttributeText(QStringLiteral("Initial Catalog"), catalog));
    return parts.join(QLatin1Char(';'));
}

QString SQLServerOdbcDriver()
{
    // unixODBC's driver list: $ODBCSYSINI/odbcinst.ini or /etc/odbcinst.ini.
    QStringList iniFiles;
    if (qEnvironmentVariableIsSet("ODBCINSTINI"))
        iniFiles << qEnvironmentVariable("ODBCINSTINI");
    if (qEnvironmentVariableIsSet("ODBCSYSINI"))
        iniFiles << qEnvironmentVariable("ODBCSYSINI") + QLatin1String("/odbcinst.ini");
    iniFiles << QStringLiteral("/etc/odbcinst.ini");
    static const QString driver = SQLServerOdbcDriverFrom(iniFiles);
    return driver;
}

QString SQLServerOdbcDriverFrom(const QStringList& iniFiles)
{
    for (const QString& fileName : iniFiles) {
        QFile f(fileName);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QTextStream in(&f);
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (line.compare(QLatin1String("[FreeTDS]"), Qt::CaseInsensitive) == 0)
                return QStringLiteral("{FreeTDS}");
        }
    }
    static const char* const kCandidates[] = {
        "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so", "/usr/lib/aarch64-linux-gnu/odbc/libtdsodbc.so",
        "/usr/lib64/libtdsodbc.so.0", "/usr/lib/odbc/libtdsodbc.so", "/usr/local/lib/libtdsodbc.so"};
    for (const char* path : kCandidates) {
        if (QFileInfo::exists(QString::fromLatin1(path)))
            return QString::fromLatin1(path);
    }
    return QString();
}

QString OleDbToOdbc(const QString& connectionString, const QString& driver)
{
    const OleDbAttributes a = ParseOleDbConnectionString(connectionString);
    QString server = OleDbAttribute(a, QStringLiteral("Data Source"));
    if (server.isEmpty())
        server = OleDbAttribute(a, QStringLiteral("Server"));
    QString port;
    // "host,port" names a TCP port; "host\instance" is resolved by the driver through the
    // server's browser service.
    const qsizetype comma = server.indexOf(',');
    if (comma >= 0) {
        port = server.mid(comma + 1).trimmed();
        server = server.left(comma).trimmed();
    }
    // "." and "(local)" mean this computer.
    const qsizetype slash = server.indexOf('\\');
    const QString host = slash >= 0 ? server.left(slash) : server;
    if (host == QLatin1String(".") || host.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0)
        server = QStringLiteral("localhost") + server.mid(host.size());

    QStringList parts;
    parts << QStringLiteral("DRIVER=") + (driver.startsWith('{') ? driver : OdbcAttributeValue(driver));
    parts << QStringLiteral("SERVER=") + OdbcAttributeValue(server);
    if (!port.isEmpty())
        parts << QStringLiteral("PORT=") + OdbcAttributeValue(port);
    const QString database = OleDbAttribute(a, QStringLiteral("Initial Catalog"));
    if (!database.isEmpty())
        parts << QStringLiteral("DATABASE=") + OdbcAttributeValue(database);
    const QString integrated = OleDbAttribute(a, QStringLiteral("Integrated Security"));
    const bool windowsAuth = integrated.compare(QLatin1String("SSPI"), Qt::CaseInsensitive) == 0 ||
                             integrated.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
                             integrated.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
    if (!windowsAuth) {
        // A SQL Server login; integrated security leaves both out so the driver uses the
        // account's Kerberos ticket.
        parts << QStringLiteral("UID=") + OdbcAttributeValue(OleDbAttribute(a, QStringLiteral("User ID")));
        parts << QStringLiteral("PWD=") + OdbcAttributeValue(OleDbAttribute(a, QStringLiteral("Password")));
    }
    parts << QStringLiteral("TDS_Version=7.4") << QStringLiteral("ClientCharset=UTF-8");
    return parts.join(QLatin1Char(';')) + QLatin1Char(';');
}

// ----- opening connections -----------------------------------------------------------------------

QString UniqueConnectionName(const QString& prefix)
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("%1_%2_%3")
        .arg(prefix)
        .arg(reinterpret_cast<quintptr>(QThread::currentThreadId()))
        .arg(++counter);
}

QSqlDatabase AddDatabase(const QString& protocol, const QString& databaseString, const QString& name,
                         int busyTimeoutMs)
{
    if (protocol == QLatin1String(kProtocolSQLServer)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
        db.setDatabaseName(OleDbToOdbc(databaseString));
        return db;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(databaseString);
    // Workers and the main thread each have a connection to the file: wait for a writer rather
    // than fail at once (the main connection only briefly).
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    return db;
}

bool OpenDatabase(QSqlDatabase& db, QString* error)
{
    if (!db.open()) {
        if (error)
            *error = sqlErrorText(db.lastError());
        return false;
    }
    if (db.driverName() != QLatin1String("QSQLITE"))
        return true;
    try {
        // Opening is lazy: reading the schema is what finds a damaged or foreign file.
        execSql(db, QStringLiteral("SELECT COUNT(*) FROM sqlite_master"));
        // WAL lets readers and one writer work on the file at once; with synchronous NORMAL a
        // power loss can lose the last transactions but never corrupt the file. A file of a newer
        // schema is left exactly as it is: the schema check refuses it, and switching its journal
        // mode would already rewrite it.
        if (ReadSchemaVersion(db) <= kCurrentSchemaVersion) {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("PRAGMA journal_mode = WAL")))
                throw SqlError(sqlErrorText(q.lastError()));
        }
        execSql(db, QStringLiteral("PRAGMA synchronous = NORMAL"));
        RegisterSqlFunctions(db);
    } catch (const SqlError& e) {
        if (error)
            *error = e.text();
        db.close();
        return false;
    }
    return true;
}

WorkerConnection::WorkerConnection(const QString& protocol, const QString& databaseString)
    : m_name(UniqueConnectionName(QStringLiteral("svlWorker")))
{
    QSqlDatabase db = AddDatabase(protocol, databaseString, m_name);
    m_open = OpenDatabase(db, &m_error);
}

WorkerConnection::~WorkerConnection()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase WorkerConnection::database() const
{
    return QSqlDatabase::database(m_name, false);
}

// ----- the main connection -----------------------------------------------------------------------

namespace {

// The hourglass while a slow call runs.
class WaitCursor {
public:
    WaitCursor()
    {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        else
            m_active = false;
    }
    ~WaitCursor()
    {
        if (m_active)
            QGuiApplication::restoreOverrideCursor();
    }

private:
    bool m_active = true;
};

// A file that opens as a database but holds no object at all: what a first start leaves behind
// when it ends between making the file and committing the create script. It is made anew rather
// than taken for the oldest schema, whose upgrade would fail on it at every start.
bool isEmptySQLiteFile(const QString& fileName)
{
    if (QFileInfo(fileName).size() == 0)
        return true;
    const QString name = UniqueConnectionName(QStringLiteral("svlProbe"));
    bool empty = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(fileName);
        if (db.open()) {
            QSqlQuery q(db);
            empty = q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")) && q.next() &&
                    q.value(0).toInt() == 0;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return empty;
}

QString exceptionText(const std::exception& e)
{
    if (const auto* sql = dynamic_cast<const SqlError*>(&e))
        return sql->text();
    return QString::fromUtf8(e.what());
}

} // namespace

DatabaseConnection::DatabaseConnection(const QString& connectionName) : m_name(connectionName) {}

DatabaseConnection::~DatabaseConnection()
{
    Disconnect();
    if (QSqlDatabase::contains(m_name))
        QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase DatabaseConnection::database() const
{
    return QSqlDatabase::database(m_name, false);
}

bool DatabaseConnection::Connected() const
{
    return QSqlDatabase::contains(m_name) && database().isOpen();
}

void DatabaseConnection::Disconnect()
{
    if (!QSqlDatabase::contains(m_name))
        return;
    {
        QSqlDatabase db = database();
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

bool DatabaseConnection::Connect(QString* error)
{
    Disconnect();
    // The main thread's connection: a write that finds another connection writing fails soon,
    // with the driver's reason, instead of holding up the window.
    QSqlDatabase db = AddDatabase(m_protocol, m_databaseString, m_name, kMainThreadDatabaseWaitMs);
    return OpenDatabase(db, error);
}

QString DatabaseConnection::Description() const
{
    if (m_protocol == QLatin1String(kProtocolSQLServer))
        return QStringLiteral("SQL Server: ") + options().SQLServerInstance;
    return QStringLiteral("internal SQLite database");
}

void DatabaseConnection::CreateSQLiteDatabase(const QString& fileName)
{
    // The credentials table holds reversible passwords: the file (and the journal files SQLite
    // derives from it, which take its mode) is the owner's alone.
    // An empty file found in its place is taken over the same way.
    {
        QFile file(fileName);
        if (file.exists() || file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QString error;
    if (!Connect(&error))
        throw SqlError(error);
    try {
        QSqlDatabase db = database();
        // Set before the first table exists, when the encoding can still be chosen.
        execSql(db, QStringLiteral("PRAGMA encoding = \"UTF-8\""));
        runSqliteScript(db, SQLiteCreateScript(), true);
    } catch (const SqlError&) {
        // The file was made just now and holds nothing: leave no empty database behind that
        // the next start would take for an old schema.
        Disconnect();
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            QFile::remove(fileName + QLatin1String(suffix));
        throw;
    }
    Disconnect();
}

bool DatabaseConnection::ConnectStep3(bool startUp, QString* error)
{
    try {
        if (m_protocol == QLatin1String(kProtocolSQLServer)) {
            if (startUp && SplashStep)
                SplashStep(9, QStringLiteral("Checking connection to SQL Server ..."));
            CheckSQLServerDatabase(m_databaseString, startUp);
            if (startUp && SplashStep)
                SplashStep(10, QStringLiteral("Connecting to database [SQL Server] ..."));
        } else {
            if (startUp && SplashStep)
                SplashStep(11, QStringLiteral("Connecting to database [SQLite] ..."));
            if (!QFileInfo::exists(m_databaseString) || isEmptySQLiteFile(m_databaseString))
                CreateSQLiteDatabase(m_databaseString);
        }
        return Connect(error);
    } catch (const std::exception& e) {
        *error = exceptionText(e);
        return false;
    }
}

void DatabaseConnection::ShowConnectError(const QString& description, const QString& error)
{
    LogAppEvent(1, QStringLiteral("Error connecting to database. Reason: ") + error);
    if (ConnectFailed)
        ConnectFailed(QStringLiteral("Cannot connect to %1. Reason: %2").arg(description, error));
    // Shown in a tray run too: without a database nothing else can work.
    dialogs().messageDlg(QStringLiteral("Cannot connect to %1. Reason:\n\n%2").arg(description, error),
                         MsgKind::Error, mbOk, QStringLiteral("Databse connection Error"));
}

void DatabaseConnection::AskForSQLServerLogin()
{
    if (!AskSQLServerLogin)
        return;
    TOptions& o = options();
    SQLServerLogin login{o.SQLServerInstance, o.SQLServerAuthentication, o.SQLServerUser,
                         o.SQLServerPassword};
    AskSQLServerLogin(login,
                      [this](const QString& connectionString, QString* error) {
                          m_databaseString = connectionString;
                          return Connect(error);
                      },
                      ListSqlServerInstances);
    if (!Connected())
        return;
    o.SQLServerInstance = login.instance;
    o.SQLServerAuthentication = login.authentication;
    o.SQLServerPassword = login.password;
    o.SQLServerUser = login.user;
    UpdateDerivedOptions(o);
    m_databaseString = o.DatabaseString;
    SaveOptions();
}

void DatabaseConnection::OpenTables()
{
    // The datasets of the main window read these tables; opening them here finds a database
    // that lacks one before any view does.
    for (const char* table :
         {"svlSrvLists", "svlSrvGroups", "svlServers", "svlSrvBooks", "svlCredentials", "svlFilter"})
        execSql(database(), QStringLiteral("SELECT * FROM [%1] WHERE 1 = 0").arg(QLatin1String(table)));
}

void DatabaseConnection::EnsureDefaultServerList()
{
    QSqlDatabase db = database();
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT [LstID] FROM [svlSrvLists] ORDER BY [LstID]")))
        throw SqlError(sqlErrorText(q.lastError()));
    if (q.next())
        return;
    q.finish();
    execSql(
        db,
        QStringLiteral("INSERT INTO [svlSrvLists] ([ListName], [ListComment], [IsDefault]) VALUES (?, ?, ?)"),
        {QStringLiteral("Default Server List"), QStringLiteral("Default comment"), 1});
    if (!q.exec(QStringLiteral("SELECT [LstID] FROM [svlSrvLists] ORDER BY [LstID]")) || !q.next())
        throw SqlError(sqlErrorText(q.lastError()));
    options().CurrentServerListID = q.value(0).toInt();
}

void DatabaseConnection::Fallback(const QString& protocol, const QString& databaseString)
{
    LogAppEvent(
        0, QStringLiteral("SVL will connect to database using previous connection properties that worked."));
    m_protocol = protocol;
    m_databaseString = databaseString;
    try {
        QString error;
        if (!Connect(&error))
            throw SqlError(error);
        OpenTables();
        if (OpenDatasets)
            OpenDatasets();
        if (SwitchServerList)
            SwitchServerList(options().CurrentServerListID, false);
    } catch (const std::exception& e) {
        // Reported like the first failure; nothing here may end the program.
        ShowConnectError(Description(), exceptionText(e));
    }
}

// A migration that never ended (the process was ended in the middle of the copy) left the engine
// it was moving to as the configured one: say so, and offer the migration again. In a tray run
// nobody answers and the offer waits for the next start.
void DatabaseConnection::OfferUnfinishedMigration()
{
    const QString file = MigrationRecordFile();
    const std::optional<TMigrationRecord> record = ReadMigrationRecord(file);
    if (!record)
        return;
    const bool toSqlServer = m_protocol == QLatin1String(kProtocolSQLServer);
    if (record->toSqlServer != toSqlServer) {
        // The engine was switched back since: the database in use is the one the data came from.
        RemoveMigrationRecord(file);
        return;
    }
    LogAppEvent(LevelWarning, QStringLiteral("The database migration to %1 did not finish.").arg(record->destination));
    if (ctx().TrayRunning)
        return;
    const int answer = dialogs().messageDlg(
        QStringLiteral("The migration of your data and settings to the new Database (%1) did not finish.\n\nClick "
                       "Yes to migrate your data and settings to the new Database again or No to use the Database "
                       "as it is.")
            .arg(record->destination),
        MsgKind::Confirmation, mbYes | mbNo, QStringLiteral("Sarnivel Database migration"));
    if (answer == mrNo) {
        RemoveMigrationRecord(file);
        return;
    }
    if (answer != mrYes)
        return;
    Disconnect();
    if (RunMigrationWizard)
        RunMigrationWizard(toSqlServer);
    QString reconnectError;
    if (!Connect(&reconnectError))
        throw SqlError(reconnectError);
}

bool DatabaseConnection::ConnectDatabase(bool startUp)
{
    bool result = false;
    m_terminate = false;

    // 1. Close what is open.
    if (Connected()) {
        if (CloseDatasets)
            CloseDatasets();
        Disconnect();
    }

    // 2. The previous connection and the new one.
    const QString previousProtocol = m_protocol;
    const QString previousString = m_databaseString;
    m_protocol = options().DatabaseProtocol;
    m_databaseString = options().DatabaseString;

    // 3. and 4. Connect, creating a missing database.
    QString error;
    if (!ConnectStep3(startUp, &error)) {
        ShowConnectError(Description(), error);
        if (m_protocol == QLatin1String(kProtocolSQLServer))
            AskForSQLServerLogin();
    }

    // 5. Prepare the database and open the datasets.
    if (Connected()) {
        try {
            if (startUp && SplashStep)
                SplashStep(12, QStringLiteral("Checking to database SchemaVersion ..."));
            CheckSchemaVersion();
            if (m_terminate)
                return false; // a newer schema: write nothing into it
            if (startUp)
                OfferUnfinishedMigration();
            if (!startUp) {
                const int answer = dialogs().messageDlg(
                    QStringLiteral(
                        "Your Sarnivel Database was successfully changed.\n\nClick Yes to migrate your "
                        "data and settings to the new Database or No to use an empty Database."),
                    MsgKind::Confirmation, mbYes | mbNo, QStringLiteral("Sarnivel Database migration"));
                if (answer == mrYes) {
                    Disconnect();
                    if (RunMigrationWizard)
                        RunMigrationWizard(m_protocol == QLatin1String(kProtocolSQLServer));
                    QString reconnectError;
                    if (!Connect(&reconnectError))
                        throw SqlError(reconnectError);
                }
            }
            EnsureDefaultServerList();
            OpenTables();
            if (OpenDatasets)
                OpenDatasets();
            if (SwitchServerList)
                SwitchServerList(options().CurrentServerListID, startUp);
            result = true;
        } catch (const std::exception& e) {
            const QString text = QStringLiteral("Error opening database tables. Reason: ") + exceptionText(e);
            LogAppEvent(1, text);
            if (ConnectFailed)
                ConnectFailed(text);
        }
    }

    // 6. Back to the connection that worked before an engine change.
    if (!result && !startUp && !previousProtocol.isEmpty())
        Fallback(previousProtocol, previousString);
    return result;
}

bool DatabaseConnection::CheckSQLServerDatabase(const QString& connectionString, bool silent)
{
    const QString name = UniqueConnectionName(QStringLiteral("svlCheckSQLServer"));
    bool result = false;
    try {
        QSqlDatabase db =
            AddDatabase(QLatin1String(kProtocolSQLServer),
                        ReplaceInitialCatalog(connectionString, QStringLiteral("master")), name);
        QString error;
        bool exists = false;
        {
            WaitCursor wait;
            if (!OpenDatabase(db, &error))
                throw SqlError(error);
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT [name] FROM master.dbo.sysdatabases WHERE name = ?"));
            q.addBindValue(QLatin1String(kDatabaseName));
            if (!q.exec())
                throw SqlError(sqlErrorText(q.lastError()));
            exists = q.next();
        }
        if (exists) {
            result = true;
        } else {
            bool create = silent;
            if (!silent)
                create = dialogs().messageDlg(
                             QStringLiteral("SVLDB database does not exists on this SQL Server. Do "
                                            "you want to create it now?"),
                             MsgKind::Information, mbYes | mbNo) == mrYes;
            if (create) {
                WaitCursor wait;
                runGoScript(db, SQLServerCreateScript());
                result = true;
            }
        }
        db.close();
    } catch (const std::exception& e) {
        LogAppEvent(1, QStringLiteral("Error checking SVLDB on SQL Server. ") + exceptionText(e));
        result = false;
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

bool DatabaseConnection::CheckSchemaVersion()
{
    if (!Connected())
        return false;
    QSqlDatabase db = database();
    const SchemaCheck check = svl::CheckSchemaVersion(db, m_protocol);
    if (check == SchemaCheck::Newer)
        m_terminate = true;
    return check == SchemaCheck::Current;
}

} // namespace svl
