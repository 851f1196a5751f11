// The main connection and the workers' connections on an SQLite file on disk; the SQL Server
// connection strings and their ODBC form; an engine change that fails and falls back.

#include "AppContext.h"
#include "AppLog.h"
#include "DBMigration.h"
#include "DBConnection.h"
#include "DBSchema.h"
#include "Options.h"
#include "SQLServerInfo.h"
#include "TestSupport.h"
#include "test_db_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

using namespace svl;

// ----- connection strings ------------------------------------------------------------------------

TEST(ConnectionStrings, OleDbValuesComeBackExactlyWhateverTheyHold)
{
    // Most of these values hold a character with a meaning in a connection string: the separator,
    // either quote, an equals sign or blanks at the ends. One imitates a whole catalogue
    // attribute, and the empty one must come back as empty.
    const QStringList passwords = {"plain",
                                   "a;b",
                                   "it's",
                                   "say \"hi\"",
                                   "both ' and \";",
                                   " blanks ",
                                   "x;Initial Catalog=SVLDB",
                                   "p=q",
                                   "\ttab\t",
                                   "line\n",
                                   ""};
    for (const QString& password : passwords) {
        // The user name holds a semicolon too, so two awkward values stand in the same string and
        // neither may run into its neighbour. The checks below read each of them back separately.
        const QString s = SQLServerConnectionString("CORP\\sa;x", password, "SRV01\\SQL", 2);
        const OleDbAttributes a = ParseOleDbConnectionString(s);
        EXPECT_EQ(OleDbAttribute(a, "Password"), password) << s.toStdString();
        EXPECT_EQ(OleDbAttribute(a, "User ID"), "CORP\\sa;x") << s.toStdString();
        // The name is asked for in lower case here and as "Data Source" in the next test:
        // attribute names are matched without regard to case.
        EXPECT_EQ(OleDbAttribute(a, "data source"), "SRV01\\SQL") << s.toStdString();
        EXPECT_EQ(OleDbAttribute(a, "Initial Catalog"), "SVLDB") << s.toStdString();
    }
}

TEST(ConnectionStrings, OnlyTheCatalogueAttributeIsReplaced)
{
    // The password contains the very text that is to be replaced. A plain text substitution could
    // hit it, so the replacement has to keep to the real attribute and leave the quoted value
    // untouched.
    const QString s = SQLServerConnectionString("sa", "x;Initial Catalog=SVLDB", "SRV", 2);
    const OleDbAttributes a = ParseOleDbConnectionString(ReplaceInitialCatalog(s, "master"));
    EXPECT_EQ(OleDbAttribute(a, "Initial Catalog"), "master");
    EXPECT_EQ(OleDbAttribute(a, "Password"), "x;Initial Catalog=SVLDB");
    EXPECT_EQ(OleDbAttribute(a, "Data Source"), "SRV");
}

TEST(ConnectionStrings, OdbcFormForEachAuthenticationAndServerForm)
{
    struct Case {
        QString oleDb;
        QString odbc;
    };
    // The ODBC form differs in more than names. A server of "." or "(local)" becomes localhost
    // with any instance kept, and "db01.corp.local,1433" is split into SERVER and PORT.
    // Authentication 1 yields no UID or PWD, while 2 yields both. Values stand in braces and a
    // closing brace inside is doubled, so the password a;b}c is written {a;b}}c}.
    const QList<Case> cases = {
        {SQLServerConnectionString("u", "p", ".\\SQLEXPRESS", 1),
         "DRIVER={FreeTDS};SERVER={localhost\\SQLEXPRESS};DATABASE={SVLDB};TDS_Version=7.4;ClientCharset=UTF-"
         "8;"},
        {SQLServerConnectionString("sa", "a;b}c", "SRV01\\SQL", 2),
         "DRIVER={FreeTDS};SERVER={SRV01\\SQL};DATABASE={SVLDB};UID={sa};PWD={a;b}}c};TDS_Version=7.4;"
         "ClientCharset=UTF-8;"},
        {SQLServerConnectionString("sa", "pw", "db01.corp.local,1433", 2),
         "DRIVER={FreeTDS};SERVER={db01.corp.local};PORT={1433};DATABASE={SVLDB};UID={sa};PWD={pw};"
         "TDS_Version=7.4;ClientCharset=UTF-8;"},
        {ReplaceInitialCatalog(SQLServerConnectionString("sa", "pw", "(local)", 2), "master"),
         "DRIVER={FreeTDS};SERVER={localhost};DATABASE={master};UID={sa};PWD={pw};TDS_Version=7.4;"
         "ClientCharset=UTF-8;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OleDbToOdbc(c.oleDb, "{FreeTDS}"), c.odbc);
    // An unregistered driver is named by its library's path, braced.
    EXPECT_TRUE(
        OleDbToOdbc(cases[0].oleDb, "/opt/lib/libtdsodbc.so").startsWith("DRIVER={/opt/lib/libtdsodbc.so};"));
}

TEST(ConnectionStrings, DriverIsTheRegisteredNameOrTheLibraryPath)
{
    QTemporaryDir dir;
    QFile registered(dir.filePath("with.ini")), other(dir.filePath("without.ini"));
    ASSERT_TRUE(registered.open(QIODevice::WriteOnly) && other.open(QIODevice::WriteOnly));
    // FreeTDS is the second section here, so the search has to read past a driver of another name.
    // What counts is the section name, which comes back in braces, not the library on its Driver
    // line.
    registered.write("[PostgreSQL]\nDriver=x.so\n[FreeTDS]\nDriver=libtdsodbc.so\n");
    other.write("[PostgreSQL]\nDriver=x.so\n");
    registered.close();
    other.close();
    EXPECT_EQ(SQLServerOdbcDriverFrom({registered.fileName()}), "{FreeTDS}");
    // Neither file names the driver, and the second one does not exist; a missing file must not
    // stop the search.
    const QString fallback = SQLServerOdbcDriverFrom({other.fileName(), dir.filePath("missing.ini")});
    // The fallback depends on the machine that runs the test. An empty result is accepted where no
    // library was found; otherwise it must be the path of a shared library that exists.
    EXPECT_TRUE(fallback.isEmpty() ||
                ((fallback.endsWith(".so") || fallback.contains(".so.")) && QFile::exists(fallback)))
        << fallback.toStdString();
}

// ----- the main connection -----------------------------------------------------------------------

namespace {

// Each test gets its own home folder, scripted dialogs and a connection that is not open yet. The
// connection is declared after the home and the dialogs, so it is destroyed before them.
class MainConnection : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The options are shared by the whole process. They are kept here and put back in
        // TearDown, so that one test's engine or folder does not reach the next. The log is shared
        // as well, and the searches below read all of it, hence the clearing.
        saved = options();
        appLog().clear();
        useSQLite(home.path() + "/Data/");
        QDir().mkpath(home.path() + "/Data");
        // The step numbers are kept in the order they arrive. The tests expect 11 and 12 for a
        // start on the internal database and 9 and 10 for one on SQL Server.
        conn.SplashStep = [this](int step, const QString&) { splash.append(step); };
    }
    void TearDown() override { options() = saved; }

    // This changes the options alone: it neither makes the folder nor touches an open connection.
    // A test that wants a database there has to create the folder before it connects.
    void useSQLite(const QString& folder)
    {
        options().UseEmbeddedDatabase = true;
        options().DatabaseFolder = folder;
        // DatabaseString and DatabaseProtocol are not set by hand anywhere in these tests; they
        // follow from the other options, so this call has to come after every change of engine or
        // folder.
        UpdateDerivedOptions(options());
    }
    // A SQL Server that refuses at once: nothing listens on port 1 of this machine.
    void useUnreachableSQLServer()
    {
        options().UseEmbeddedDatabase = false;
        options().SQLServerInstance = "127.0.0.1,1";
        options().SQLServerAuthentication = 2;
        options().SQLServerUser = "sa";
        options().SQLServerPassword = kSecret;
        UpdateDerivedOptions(options());
    }
    // This stays the file in the Data folder even when a test has pointed the options elsewhere.
    // For the database currently chosen, read options().DatabaseString.
    QString dbFile() const { return home.path() + "/Data/SVLDB"; }
    QStringList logged() const
    {
        QStringList texts;
        for (const TAppEventRec& e : appLog().entries())
            texts.append(e.Message);
        return texts;
    }
    // Messages are compared by their beginning because the reason that follows comes from the
    // driver and varies.
    bool loggedStartingWith(const QString& prefix) const
    {
        const QStringList texts = logged();
        return std::any_of(texts.begin(), texts.end(),
                           [&](const QString& t) { return t.startsWith(prefix); });
    }

    // The semicolon forces the password to be quoted in the connection string. The fallback test
    // looks for this exact text in every log line.
    static inline const QString kSecret = QStringLiteral("S3cret;pw");
    TOptions saved;
    test::TempHome home;
    test::ScriptedDialogs dialogs;
    DatabaseConnection conn{QStringLiteral("testMain")};
    QList<int> splash;
};

} // namespace

TEST_F(MainConnection, FirstStartCreatesTheDatabaseWithTheDefaultListThenOpensItWithoutQuestions)
{
    options().CurrentServerListID = 1;
    ASSERT_FALSE(QFile::exists(dbFile()));
    EXPECT_TRUE(conn.ConnectDatabase(true));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(splash, QList<int>({11, 12}));
    ASSERT_TRUE(QFile::exists(dbFile()));
    // The file may not be readable by the group or by others. Masking with the two read bits and
    // comparing with an empty set ignores the owner's permissions.
    EXPECT_EQ(QFile(dbFile()).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    EXPECT_TRUE(conn.Connected());
    {
        // This is a second connection to the file while the main one is open. The braces close it
        // before the main connection is dropped further down.
        test::SqliteFile f(dbFile());
        EXPECT_EQ(f.value("SELECT DBSchemaVersion FROM svlConfig").toInt(), 20200);
        EXPECT_EQ(
            f.column(
                "SELECT LstID || '|' || ListName || '|' || ListComment || '|' || IsDefault FROM svlSrvLists"),
            QStringList(
                {QString::number(options().CurrentServerListID) + "|Default Server List|Default comment|1"}));
        // SQLite stores WAL mode in the database file itself, so another connection can see what
        // the main one has set.
        EXPECT_EQ(f.value("PRAGMA journal_mode").toString(), "wal");
    }
    // Twelve characters cover the fixed part: six for the name, two blanks and four for "ver.".
    // The version number behind it depends on the library.
    EXPECT_EQ(DatabaseEngineText(conn.database()).left(12), "SQLite  ver.");

    // Second start: a database with lists gets no row and the stored list id stays.
    conn.Disconnect();
    // The database holds one list, with id 1, so 42 is an id it does not know. It must still be
    // kept and handed on as it is.
    options().CurrentServerListID = 42;
    DatabaseConnection second(QStringLiteral("testSecond"));
    int switchedTo = 0;
    // Three outcomes can be told apart: 0 means the callback was not called, -1 that it was called
    // without the start-up flag, and an id that it was called as expected.
    second.SwitchServerList = [&](int id, bool startUp) { switchedTo = startUp ? id : -1; };
    EXPECT_TRUE(second.ConnectDatabase(true));
    EXPECT_EQ(options().CurrentServerListID, 42);
    EXPECT_EQ(switchedTo, 42);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    test::SqliteFile f(dbFile());
    EXPECT_EQ(f.count("svlSrvLists"), 1);
}

TEST_F(MainConnection, AFileWithoutAnyTableIsMadeAnewWithoutQuestions)
{
    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    const QList<Case> cases = {
        {"empty file",
         [this] {
             QFile f(dbFile());
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         }},
        // A first start that ended after making the file, before its create script committed.
        {"interrupted first start",
         [this] {
             test::SqliteFile f(dbFile());
             ASSERT_TRUE(f.isOpen());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // From the second round on the connection is still open on the file of the round before,
        // and it has to let go before that file is removed.
        conn.Disconnect();
        // SQLite keeps its write-ahead log and shared memory in files beside the database. Left
        // behind, they would belong to a database that no longer exists and could disturb the new
        // one.
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(dbFile() + suffix);
        c.prepare();
        // A failed ASSERT inside the lambda leaves just the lambda, not the test, so the result of
        // the preparation is checked again here.
        ASSERT_TRUE(QFile::exists(dbFile()));
        dialogs.messages.clear();
        // Others are given read access first. The file exists before the connect, so this shows
        // that permissions are tightened on a file taken over and not just on one newly made.
        QFile(dbFile()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        EXPECT_TRUE(conn.ConnectDatabase(true));
        EXPECT_TRUE(dialogs.messages.isEmpty());
        EXPECT_EQ(QFile(dbFile()).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                  QFile::Permissions());
        test::SqliteFile f(dbFile());
        EXPECT_EQ(f.value("SELECT DBSchemaVersion FROM svlConfig").toInt(), 20200);
        EXPECT_EQ(f.column("SELECT ListName FROM svlSrvLists"), QStringList({"Default Server List"}));
    }
}

TEST_F(MainConnection, AFileThatCannotBeOpenedTakesTheErrorPath)
{
    struct Case {
        const char* name;
        std::function<void()> prepare;
        qint64 sizeAfter; // of the database file: a user's file is never replaced
    };
    // The order of the cases matters: the first relies on the folder chosen in SetUp, and the
    // second moves the options to another folder and leaves them there.
    const QList<Case> cases = {
        {"damaged file",
         [this] {
             QFile f(dbFile());
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // These bytes lack the header of an SQLite database, so the file is neither empty nor
             // readable. It must be reported rather than made anew like a file without tables.
             f.write(QByteArray(8192, 'x'));
         },
         8192},
        {"missing folder", [this] { useSQLite(home.path() + "/NoSuchFolder/"); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        dialogs.messages.clear();
        EXPECT_FALSE(conn.ConnectDatabase(true));
        EXPECT_FALSE(conn.Connected());
        EXPECT_TRUE(loggedStartingWith("Error connecting to database. Reason: "));
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_TRUE(
            dialogs.messages[0].text.startsWith("Cannot connect to internal SQLite database. Reason:\n\n"));
        EXPECT_EQ(dialogs.messages[0].caption, "Databse connection Error");
        EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Error);
        // The path comes from the options because the second case has moved it. QFile gives size 0
        // for a file that does not exist, so 0 there means that nothing with content was created,
        // and 8192 that the damaged file kept its length.
        EXPECT_EQ(QFile(options().DatabaseString).size(), c.sizeAfter);
    }
}

TEST_F(MainConnection, ANewerSchemaAsksTheProgramToEndAndWritesNothing)
{
    ASSERT_TRUE(conn.ConnectDatabase(true));
    execSql(conn.database(), "UPDATE svlConfig SET DBSchemaVersion = 20300");
    // An empty list table is what makes a first start insert the default list. If the count is
    // still 0 at the end, the version was checked before that step.
    execSql(conn.database(), "DELETE FROM svlSrvLists");
    EXPECT_FALSE(conn.ConnectDatabase(true));
    EXPECT_TRUE(conn.TerminateRequested());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text,
              "Database schema version is newer than your binary. Please upgrade binary.");
    test::SqliteFile f(dbFile());
    EXPECT_EQ(f.count("svlSrvLists"), 0);
}

TEST_F(MainConnection, AFailedEngineChangeFallsBackToThePreviousConnection)
{
    // The fallback needs a connection that has worked before. The argument true stands for a start
    // of the program and false for a change of engine while it runs, and the two take different
    // paths after a failure.
    ASSERT_TRUE(conn.ConnectDatabase(true));
    useUnreachableSQLServer();
    QString shownInstance, shownUser;
    int shownAuth = -1;
    conn.AskSQLServerLogin = [&](SQLServerLogin& login, const SQLServerConnector&,
                                 const std::function<QString()>&) {
        shownInstance = login.instance;
        shownUser = login.user;
        // The options count the authentication from 1 and the value checked here from 0, so the 2
        // set above is expected as 1.
        shownAuth = login.authentication - 1;
        // Closed without a connection.
    };
    int switchedTo = 0;
    conn.SwitchServerList = [&](int id, bool startUp) { switchedTo = startUp ? -1 : id; };

    // The result is false although a connection is open afterwards. It tells whether the newly
    // chosen database was reached, not whether there is one to work with.
    EXPECT_FALSE(conn.ConnectDatabase(false));

    EXPECT_TRUE(loggedStartingWith("Error checking SVLDB on SQL Server. "));
    EXPECT_TRUE(loggedStartingWith("Error connecting to database. Reason: "));
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_TRUE(
        dialogs.messages[0].text.startsWith("Cannot connect to SQL Server: 127.0.0.1,1. Reason:\n\n"));
    EXPECT_EQ(shownInstance, "127.0.0.1,1");
    EXPECT_EQ(shownUser, "sa");
    EXPECT_EQ(shownAuth, 1);
    EXPECT_TRUE(
        logged().contains("SVL will connect to database using previous connection properties that worked."));
    // The old database is open again; the options keep the new engine.
    EXPECT_TRUE(conn.Connected());
    // The connection and the options now differ on purpose: the connection reports the engine in
    // use, the options the one the user chose. Code that needs the engine in use has to ask the
    // connection.
    EXPECT_EQ(conn.Protocol(), "sqlite-3");
    EXPECT_EQ(conn.database().driverName(), "QSQLITE");
    EXPECT_EQ(options().DatabaseProtocol, "ado");
    EXPECT_EQ(switchedTo, options().CurrentServerListID);
    // The password never reaches the log.
    for (const QString& line : logged())
        EXPECT_FALSE(line.contains(kSecret)) << line.toStdString();
}

TEST_F(MainConnection, AFailureInsideTheFallbackIsReportedNotThrown)
{
    ASSERT_TRUE(conn.ConnectDatabase(true));
    // The file has to be closed before it is replaced. The connection still remembers the
    // properties that worked, which is why the fallback tries this file at all.
    conn.Disconnect();
    // The previous database is gone bad by the time the fallback needs it.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(dbFile() + suffix);
    QFile damaged(dbFile());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(4096, 'x'));
    damaged.close();
    useUnreachableSQLServer();
    conn.AskSQLServerLogin = [](SQLServerLogin&, const SQLServerConnector&,
                                const std::function<QString()>&) {};
    // The value starts as true, so the check below fails if the call throws before it can assign a
    // result.
    bool result = true;
    EXPECT_NO_THROW(result = conn.ConnectDatabase(false));
    EXPECT_FALSE(result);
    EXPECT_FALSE(conn.Connected());
    // At least two messages are due, one for SQL Server and one for the fallback. Their exact
    // number is left open; what counts is that the last one concerns the internal database.
    ASSERT_GE(dialogs.messages.size(), 2);
    EXPECT_TRUE(
        dialogs.messages.last().text.startsWith("Cannot connect to internal SQLite database. Reason:"));
}

TEST_F(MainConnection, AnEngineChangeThatWorksOffersTheMigration)
{
    ASSERT_TRUE(conn.ConnectDatabase(true));
    for (int answer : {int(mrYes), int(mrNo)}) {
        SCOPED_TRACE(answer);
        dialogs.messages.clear();
        // Both sides are SQLite here, as a move to another folder takes the same path as a change
        // of engine and needs no server. The answer is part of the folder name, so each round
        // starts with a database that does not exist yet.
        useSQLite(home.path() + QString("/Other%1/").arg(answer));
        QDir().mkpath(options().DatabaseFolder);
        bool wizardRan = false, connectedDuringWizard = true;
        conn.RunMigrationWizard = [&](bool toSqlServer) {
            // The wizard must find the connection closed, and ConnectDatabase opens it again
            // afterwards. The state is noted inside the callback because it can no longer be seen
            // once the call returns.
            wizardRan = true;
            connectedDuringWizard = conn.Connected();
            EXPECT_FALSE(toSqlServer);
        };
        // The answer is queued before the connect because the question is asked inside that call.
        dialogs.answers.enqueue(answer);
        splash.clear();
        EXPECT_TRUE(conn.ConnectDatabase(false));
        EXPECT_TRUE(splash.isEmpty());
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].caption, "Sarnivel Database migration");
        EXPECT_EQ(wizardRan, answer == mrYes);
        if (wizardRan) {
            EXPECT_FALSE(connectedDuringWizard);
        }
        EXPECT_TRUE(conn.Connected());
        EXPECT_EQ(conn.DatabaseString(), options().DatabaseFolder + "SVLDB");
    }
}

TEST_F(MainConnection, AStartAfterAnUnfinishedMigrationSaysSoAndOffersItAgain)
{
    // The record a copy to the internal database leaves when its process is ended in the middle.
    const QString record = MigrationRecordFile();
    struct Case {
        const char* name;
        bool recordedToSqlServer; // the direction recorded (this start is on the internal database)
        bool tray;
        int answer;
        bool asked, wizard, recordStays;
    };
    // In the first three cases the record points to the internal database, where this start is
    // too, so the migration counts as unfinished. In the last it points to SQL Server, which is no
    // longer in use: the record is dropped without a question.
    const Case cases[] = {
        {"Yes runs the wizard again", false, false, mrYes, true, true, true},
        {"No uses the database as it is", false, false, mrNo, true, false, false},
        {"a tray run leaves it for the next start", false, true, mrNone, false, false, true},
        {"the engine was switched back since", true, false, mrNone, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteMigrationRecord(record, {c.recordedToSqlServer, c.recordedToSqlServer
                                                                             ? "SQL Server: SQLHOST"
                                                                             : "internal SQLite database"}));
        dialogs.messages.clear();
        appLog().clear();
        // An answer is queued just where a question is expected. One left in the queue would be
        // taken by the question of a later case.
        if (c.answer != mrNone)
            dialogs.answers.enqueue(c.answer);
        ctx().TrayRunning = c.tray;
        // A fresh connection for each case plays the part of a newly started program; the
        // fixture's own connection is not used here.
        DatabaseConnection start(QStringLiteral("testStart"));
        bool wizardRan = false, connectedDuringWizard = true;
        start.RunMigrationWizard = [&](bool toSqlServer) {
            wizardRan = true;
            connectedDuringWizard = start.Connected();
            EXPECT_FALSE(toSqlServer);
        };
        EXPECT_TRUE(start.ConnectDatabase(true));
        // The flag is shared by the whole process, so it is reset before the first ASSERT that
        // could leave the test early.
        ctx().TrayRunning = false;
        ASSERT_EQ(dialogs.messages.size(), c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_EQ(dialogs.messages[0].caption, "Sarnivel Database migration");
            EXPECT_EQ(dialogs.messages[0].text,
                      "The migration of your data and settings to the new Database (internal SQLite database) did "
                      "not finish.\n\nClick Yes to migrate your data and settings to the new Database again or No to "
                      "use the Database as it is.");
        }
        // The log line is due in the tray run too, where no question is shown. It is missing just
        // in the case where the record is for the other engine.
        EXPECT_EQ(loggedStartingWith("The database migration to internal SQLite database did not finish."),
                  !c.recordedToSqlServer);
        EXPECT_EQ(wizardRan, c.wizard);
        if (wizardRan) {
            EXPECT_FALSE(connectedDuringWizard);
        }
        EXPECT_TRUE(start.Connected());
        // After Yes the record is still there because the wizard of this test copies nothing:
        // agreeing to a migration does not count as finishing it. After No it is gone, so the
        // question is not asked again.
        EXPECT_EQ(QFile::exists(record), c.recordStays);
        start.Disconnect();
        QFile::remove(record);
    }
}

TEST_F(MainConnection, CheckingAnUnreachableSQLServerLogsAndAsksNothing)
{
    useUnreachableSQLServer();
    // The check is called directly, without ConnectDatabase around it, so a dialog could come from
    // nowhere but the check itself.
    EXPECT_FALSE(conn.CheckSQLServerDatabase(options().DatabaseString, false));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_TRUE(loggedStartingWith("Error checking SVLDB on SQL Server. "));
}

// ----- worker connections ------------------------------------------------------------------------

TEST_F(MainConnection, WorkersWriteThroughTheirOwnConnectionsWhileTheMainOneReads)
{
    ASSERT_TRUE(conn.ConnectDatabase(true));
    constexpr int kThreads = 4, kRows = 150;
    std::atomic<int> failures{0};
    QStringList names;
    QMutex namesLock;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Qt allows a database connection to be used just in the thread that made it, so the
            // worker opens its own inside the thread instead of getting one from outside.
            WorkerConnection worker(options().DatabaseProtocol, options().DatabaseString);
            if (!worker.isOpen()) {
                ++failures;
                return;
            }
            {
                QMutexLocker l(&namesLock);
                names.append(worker.database().connectionName());
            }
            for (int i = 0; i < kRows; ++i) {
                // The lock is shared with the main connection and taken anew for each row, so that
                // the threads and the reader below take turns instead of one worker writing its
                // 150 rows in one go.
                QMutexLocker lock(&DatabaseLock());
                // An exception that left the thread's function would end the whole process, so it
                // is turned into a count that is checked after the join.
                try {
                    execSql(worker.database(),
                            "INSERT INTO svlEventLogs (LstID, SrvID, EventLog, Type, RecordNr) VALUES (1, ?, "
                            "'System', 'Error', ?)",
                            {t, i});
                } catch (const SqlError&) {
                    ++failures;
                }
            }
        });
    }
    int lastSeen = 0;
    for (int i = 0; i < 50; ++i) {
        QMutexLocker lock(&DatabaseLock());
        QSqlQuery q(conn.database());
        if (q.exec("SELECT COUNT(*) FROM svlEventLogs") && q.next())
            lastSeen = std::max(lastSeen, q.value(0).toInt());
    }
    // After the joins no other thread touches the list of names, so it is read without its lock
    // from here on. The workers' connections have been destroyed by then as well.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    // Qt keeps connections by name, and a second one of the same name would replace the first.
    // Four different names show that no two workers shared one.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), kThreads);
    QSqlQuery q(conn.database());
    ASSERT_TRUE(q.exec("SELECT COUNT(*) FROM svlEventLogs") && q.next());
    EXPECT_EQ(q.value(0).toInt(), kThreads * kRows);
    for (const QString& name : names)
        EXPECT_FALSE(QSqlDatabase::contains(name)) << "a worker's connection goes with it";
}

TEST_F(MainConnection, WithTheDefaultOptionsTheDatabaseIsDataSVLDBBesideTheProgram)
{
    // This drops the folder that SetUp has chosen, so that the path comes from the defaults alone.
    // The file is expected under the temporary home, which stands for the program's folder here.
    options() = defaultOptions();
    ASSERT_TRUE(EnsurePreferencesFile());
    LoadOptions();
    // The start-up makes the folder before it connects.
    QDir().mkpath(options().DatabaseFolder);
    EXPECT_TRUE(conn.ConnectDatabase(true));
    EXPECT_TRUE(QFileInfo(home.path() + "/Data/SVLDB").isFile()) << options().DatabaseString.toStdString();
}

TEST_F(MainConnection, AStartUpOnAnUnreachableSQLServerOffersTheDialogAndNoFallback)
{
    useUnreachableSQLServer();
    int dialogsShown = 0;
    conn.AskSQLServerLogin = [&](SQLServerLogin& login, const SQLServerConnector&,
                                 const std::function<QString()>&) {
        ++dialogsShown;
        EXPECT_EQ(login.instance, "127.0.0.1,1");
    };
    EXPECT_FALSE(conn.ConnectDatabase(true));
    // Steps 11 and 12 of the internal database do not appear: a start has no earlier connection to
    // go back to, and it does not turn to the internal database by itself.
    EXPECT_EQ(splash, QList<int>({9, 10}));
    EXPECT_EQ(dialogsShown, 1);
    ASSERT_EQ(dialogs.messages.size(), 1) << "no question at start-up";
    EXPECT_EQ(dialogs.messages[0].caption, "Databse connection Error");
    EXPECT_FALSE(conn.Connected());
    EXPECT_FALSE(
        logged().contains("SVL will connect to database using previous connection properties that worked."));
}
