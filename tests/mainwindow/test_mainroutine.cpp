// The program's entry: the instance-lock name, the lock itself, the argument decisions, and the
// built program started as separate processes.

#include "../collection/test_db_support.h"
#include "AppLog.h"
#include "MainRoutine.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

using namespace svl;
using svl::test::ScriptedDialogs;
using svl::test::TempHome;

TEST(InstanceMutexName, FollowsTheFirstTwoArguments)
{
    const QString general = "Sarnivel_v2.0_Mutex";
    struct Case { QStringList args; QString name; };
    const Case cases[] = {
        {{}, general},
        {{"/getevents"}, general},
        {{"-rerun"}, general},
        {{"/debug", "/scheduledtask", "12"}, general},
        {{"/SCHEDULEDTASK", "12"}, general}, // compared case-sensitively
        {{"/scheduledtask", "12"}, "SVL_v2.0_Muttex_Schedule12"},
        {{"/scheduledtask", " 12 "}, "SVL_v2.0_Muttex_Schedule12"},
        {{"/scheduledtask", "12\t\r\n"}, "SVL_v2.0_Muttex_Schedule12"},
        {{"/scheduledtask", "13", "/debug"}, "SVL_v2.0_Muttex_Schedule13"},
        {{"/scheduledtask"}, "SVL_v2.0_Muttex_Schedule"},
        {{"/scheduledtask", "../../etc/x"}, "SVL_v2.0_Muttex_Schedule../../etc/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InstanceMutexName(c.args), c.name) << c.args.join('|').toStdString();
}

TEST(InstanceMutexName, DecidesSplashAndTrayRun)
{
    struct Case { QStringList args; bool splash; bool tray; };
    const Case cases[] = {
        {{}, true, false},
        {{"-rerun"}, true, false},
        {{"/debug"}, false, false},
        {{"-RERUN"}, false, true},
        {{"x", "/DEBUG"}, false, true},
        {{"/getevents"}, false, true},
        {{"-rerun", "/debug"}, false, false},
        {{"/DEBUG"}, false, true}, // the tray rule compares exactly
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShowsSplash(c.args), c.splash) << c.args.join('|').toStdString();
        EXPECT_EQ(IsTrayRun(c.args), c.tray) << c.args.join('|').toStdString();
    }
}

TEST(InstanceLock, FileNamesAreSafeAndDistinct)
{
    const QStringList names = {"SVL_v2.0_Muttex_Schedule12", "SVL_v2.0_Muttex_Schedule../../etc/passwd",
                               "SVL_v2.0_Muttex_Schedule%2F", "SVL_v2.0_Muttex_Schedule/",
                               QString::fromUtf8("SVL_v2.0_Muttex_Schedule\u00e9"),
                               "SVL_v2.0_Muttex_Schedule" + QString(400, 'x'),
                               "SVL_v2.0_Muttex_Schedule" + QString(400, 'x') + "y"};
    QSet<QString> seen;
    for (const QString& n : names) {
        const QString f = InstanceLock::lockFileName(n);
        EXPECT_FALSE(f.contains('/')) << f.toStdString();
        EXPECT_LT(f.size(), 250);
        EXPECT_FALSE(f.startsWith('.'));
        seen.insert(f);
    }
    EXPECT_EQ(seen.size(), names.size());
}

TEST(InstanceLock, OneHolderPerName)
{
    const QString name = "SVL_v2.0_Muttex_ScheduleTest-" + QString::number(QCoreApplication::applicationPid());
    InstanceLock a, b, c;
    EXPECT_EQ(a.acquire(name), InstanceLock::Acquired);
    EXPECT_EQ(b.acquire(name), InstanceLock::AlreadyRunning);
    EXPECT_EQ(c.acquire(name + "x"), InstanceLock::Acquired);
    a.release();
    EXPECT_EQ(b.acquire(name), InstanceLock::Acquired);
}

// Runs the built program in its own home folder.
class ProgramRun {
public:
    explicit ProgramRun(const QString& home) : m_home(home) {}
    ~ProgramRun()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }
    void start(const QStringList& args, const QString& runtimeDir,
               const QList<std::pair<QString, QString>>& environment = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SARNIVEL_HOME", m_home);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", runtimeDir);
        for (const auto& [name, value] : environment)
            env.insert(name, value);
        m_proc.setProcessEnvironment(env);
        m_proc.start(test::binDir() + "/sarnivel", args);
        ASSERT_TRUE(m_proc.waitForStarted(5000));
    }
    QProcess& process() { return m_proc; }
    // Waits until the program has taken its lock (its journal, the marker, exists).
    bool waitUntilRunning(const QString& marker)
    {
        return QTest::qWaitFor([&] { return m_proc.state() == QProcess::NotRunning || QFile::exists(marker); }, 5000) &&
               QFile::exists(marker);
    }
    // Waits until a "/debug" run's journal says its start-up is over.
    bool waitUntilStarted(const QString& journal)
    {
        return QTest::qWaitFor(
            [&] {
                QFile f(journal);
                return m_proc.state() == QProcess::NotRunning ||
                       (f.open(QIODevice::ReadOnly) && f.readAll().contains("General - SVL warm started."));
            },
            30000) &&
               m_proc.state() != QProcess::NotRunning;
    }
    // Waits until the "/debug" journal holds the text.
    bool waitForJournal(const QString& text)
    {
        auto written = [&] {
            QFile f(m_home + "/svl.log");
            return f.open(QIODevice::ReadOnly) && f.readAll().contains(text.toUtf8());
        };
        return QTest::qWaitFor([&] { return m_proc.state() == QProcess::NotRunning || written(); }, 30000) &&
               written();
    }
    int terminate(int signal = SIGTERM)
    {
        ::kill(static_cast<pid_t>(m_proc.processId()), signal);
        EXPECT_TRUE(m_proc.waitForFinished(10000));
        return m_proc.exitCode();
    }
    // The application log it saved, oldest first.
    QStringList log() const
    {
        AppLog log;
        QStringList out;
        if (log.loadFromFile(m_home + "/sarnivel.alg", nullptr))
            for (const auto& e : log.entries())
                out.prepend(QString::number(e.Level) + ":" + e.Message);
        return out;
    }

private:
    QString m_home;
    QProcess m_proc;
};

class ProgramProcess : public ::testing::Test {
protected:
    QTemporaryDir runtime;
    QTemporaryDir homeA, homeB;
    // The first process is up once its lock file exists and it answered with its debug journal.
    QString lockFile(const QStringList& args) const
    {
        return runtime.path() + '/' + InstanceLock::lockFileName(InstanceMutexName(args));
    }
};

TEST_F(ProgramProcess, SecondStartOfTheSameKindEndsAtOnceAndOthersRun)
{
    // The first of each pair holds its lock for as long as the case needs: an interactive run
    // stays until it is told to close; a scheduled run (which ends by itself once its work is
    // done) is stood in for by this test holding that run's lock.
    struct Case { QStringList first; QStringList second; bool secondRuns; };
    const Case cases[] = {
        {{"/debug"}, {"/debug"}, false},
        {{"/debug"}, {"/getevents", "/debug"}, false},
        {{"/scheduledtask", "12", "/debug"}, {"/scheduledtask", "12 ", "/debug"}, false},
        {{"/scheduledtask", "12", "/debug"}, {"/scheduledtask", "13", "/debug"}, true},
        {{"/scheduledtask", "12", "/debug"}, {"/debug"}, true},
    };
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    for (const Case& c : cases) {
        const std::string label = c.first.join(' ').toStdString() + " / " + c.second.join(' ').toStdString();
        QTemporaryDir h1, h2;
        ProgramRun first(h1.path());
        InstanceLock held;
        const bool firstIsProcess = c.first.first() != "/scheduledtask";
        if (firstIsProcess) {
            first.start(c.first, runtime.path());
            ASSERT_TRUE(first.waitUntilStarted(h1.path() + "/svl.log")) << label;
        } else {
            ASSERT_EQ(held.acquire(InstanceMutexName(c.first)), InstanceLock::Acquired) << label;
        }
        ProgramRun second(h2.path());
        second.start(c.second, runtime.path());
        if (c.secondRuns) {
            // It got past the lock: its journal is open (it may end by itself later).
            EXPECT_TRUE(second.waitUntilRunning(h2.path() + "/svl.log")
                        || QFile::exists(h2.path() + "/svl.log")) << label;
            if (second.process().state() != QProcess::NotRunning)
                second.terminate();
        } else {
            ASSERT_TRUE(second.process().waitForFinished(10000)) << label;
            EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit) << label;
            // An unattended run that did nothing says so by its exit code.
            EXPECT_EQ(second.process().exitCode(), IsTrayRun(c.second) ? 1 : 0) << label;
            // It made no window and no application log.
            EXPECT_FALSE(QFile::exists(h2.path() + "/sarnivel.alg")) << label;
        }
        if (firstIsProcess) {
            EXPECT_EQ(first.terminate(), 1) << label << ": ended by the signal";
        }
    }
    if (hadRuntime)
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
    else
        qunsetenv("XDG_RUNTIME_DIR");
}

// The run is ended by SIGTERM while it waits for its user: on a list with a server, so that no
// first-run offer waits in a dialog of its own, the window closes as a user would close it.
TEST_F(ProgramProcess, DebugRunWritesTheJournalAndKeepsTheApplicationLog)
{
    {
        ProgramRun first(homeA.path()); // makes the database
        first.start({"/csvreport", homeA.filePath("first.csv")}, runtime.path());
        ASSERT_TRUE(first.process().waitForFinished(30000));
        test::SqliteFile db(homeA.filePath("Data/SVLDB"));
        ASSERT_TRUE(db.isOpen()) << db.error().toStdString();
        db.exec(
            "INSERT INTO [svlSrvGroups] ([LstID], [GroupName]) SELECT MIN([LstID]), 'G' FROM [svlSrvLists]");
        db.exec("INSERT INTO [svlServers] ([LstID], [GrpID], [ServerName], [Selected]) "
                "SELECT [LstID], [GrpID], 'GONE-SRV01', 1 FROM [svlSrvGroups]");
    }
    ProgramRun run(homeA.path());
    run.start({"/DeBuG"}, runtime.path());
    ASSERT_TRUE(run.waitUntilStarted(homeA.path() + "/svl.log"));
    EXPECT_EQ(run.terminate(), 1); // ended by the signal

    QFile journal(homeA.path() + "/svl.log");
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(journal.readAll()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines.first().contains("][Start  ] Process \"")) << lines.first().toStdString();
    EXPECT_TRUE(lines.first().contains("/sarnivel\" version \""));
    EXPECT_TRUE(lines.join('\n').contains("][Info   ] General - --- Starting Sarnivel ---"));
    EXPECT_TRUE(lines.join('\n').contains("][Warning] General - Sarnivel was ended by the signal SIGTERM."));
    EXPECT_TRUE(lines.join('\n').contains("][Info   ] General - SVL closed gracefully!"));
    EXPECT_TRUE(lines.last().endsWith("][System ] Process terminated with exit code 1"))
        << lines.last().toStdString();

    AppLog log;
    QString error;
    ASSERT_TRUE(log.loadFromFile(homeA.path() + "/sarnivel.alg", &error)) << error.toStdString();
    ASSERT_GE(log.count(), 3);
    EXPECT_EQ(log.entry(0).Message, QString(52, '-'));
}

// A stop asked for while the program is still starting (its journal is open, its window is not
// made yet) is kept until the window exists, which then closes as a user would close it: the
// journal ends with the exit code, 1 since the signal ended the run, and the application log is
// saved.
TEST_F(ProgramProcess, TerminateDuringStartUpClosesGracefully)
{
    for (int round = 0; round < 3; ++round) {
        QTemporaryDir home;
        ProgramRun run(home.path());
        run.start({"/debug"}, runtime.path());
        const QString journalFile = home.path() + "/svl.log";
        for (int i = 0; i < 5000 && !QFile::exists(journalFile) && run.process().state() != QProcess::NotRunning; ++i)
            QThread::usleep(500);
        ASSERT_TRUE(QFile::exists(journalFile)) << round;
        ::kill(static_cast<pid_t>(run.process().processId()), SIGTERM);
        ASSERT_TRUE(run.process().waitForFinished(30000)) << round;
        EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit) << round;
        EXPECT_EQ(run.process().exitCode(), 1) << round;

        QFile journal(journalFile);
        ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(journal.readAll());
        EXPECT_TRUE(text.contains("][Info   ] General - SVL closed gracefully!")) << round;
        EXPECT_TRUE(text.contains("][Warning] General - Sarnivel was ended by the signal SIGTERM.")) << round;
        EXPECT_TRUE(text.trimmed().endsWith("][System ] Process terminated with exit code 1")) << round;
        EXPECT_TRUE(QFile::exists(home.path() + "/sarnivel.alg")) << round;
    }
}

// A run that waits in a box of its start-up (another program holds the database in exclusive
// mode, so the connection error is shown even in an unattended run) ends at SIGTERM or SIGINT: it
// logs that the signal ended it, saves its application log, lets go of its single-instance lock
// and exits with code 1; the next scheduled run takes the lock and does its work.
TEST_F(ProgramProcess, ASignalEndsARunThatWaitsInAStartUpBox)
{
    QTemporaryDir home;
    const QStringList args = {"/csvreport", home.filePath("report.csv"), "/debug"};
    {
        ProgramRun first(home.path()); // makes the database
        first.start(args, runtime.path());
        ASSERT_TRUE(first.process().waitForFinished(30000));
        ASSERT_EQ(first.process().exitCode(), 0);
    }
    // Each run starts where the one before ended: one that kept the lock would leave the next
    // run nothing to do but end with "another instance is running".
    for (const int signal : {SIGTERM, SIGINT}) {
        const std::string label = signal == SIGTERM ? "SIGTERM" : "SIGINT";
        ProgramRun run(home.path());
        {
            test::SqliteFile holder(home.filePath("Data/SVLDB"));
            ASSERT_TRUE(holder.isOpen()) << holder.error().toStdString();
            holder.exec("PRAGMA locking_mode=EXCLUSIVE");
            holder.exec(QStringLiteral("CREATE TABLE held_%1 (x INTEGER)").arg(signal));

            QFile::remove(home.filePath("svl.log"));
            run.start(args, runtime.path());
            ASSERT_TRUE(run.waitForJournal("Error connecting to database. Reason: ")) << label;
            EXPECT_EQ(run.process().state(), QProcess::Running) << label << ": it waits in the box";
            EXPECT_EQ(run.terminate(signal), 1) << label;
            EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit) << label;
        }
        const QStringList log = run.log();
        ASSERT_GE(log.size(), 2) << label;
        EXPECT_TRUE(log[log.size() - 2].contains(
            QRegularExpression("^1:Error connecting to database\\. Reason: .*locked")))
            << label << "\n"
            << log.join('\n').toStdString();
        EXPECT_EQ(log.last(), "0:Sarnivel was ended by the signal " + QString::fromStdString(label) + ".")
            << label;
        const QString journal = QString::fromUtf8(test::readFile(home.filePath("svl.log")));
        EXPECT_TRUE(journal.trimmed().endsWith("][System ] Process terminated with exit code 1")) << label;
    }
    QFile::remove(home.filePath("report.csv"));
    ProgramRun next(home.path());
    next.start(args, runtime.path());
    ASSERT_TRUE(next.process().waitForFinished(30000));
    EXPECT_EQ(next.process().exitCode(), 0) << "the next run did its work";
    EXPECT_TRUE(QFile::exists(home.filePath("report.csv")));
}

// A network description the program refuses is said at the start: in an interactive run in a box,
// which the run waits in (a signal then ends it there, without the shutdown of a closed window),
// and always in the application log, as an error.
TEST_F(ProgramProcess, AnInteractiveRunShowsARefusedNetworkDescription)
{
    QTemporaryDir home;
    const QString description = home.filePath("network.json");
    test::writeFile(description, R"({"hosts": [{"name": "A", "hardware": {"memoryMB": 1e30}}]})");
    ProgramRun run(home.path());
    run.start({"/debug"}, runtime.path(), {{"SARNIVEL_NETWORK", description}});
    const QString text = "The network description \"" + description +
                         "\" could not be loaded; Sarnivel runs on an empty network. Reason: host A: "
                         "hardware.memoryMB must be a whole number from 0 to 4294967295";
    ASSERT_TRUE(run.waitForJournal("][Error  ] General - " + text));
    EXPECT_EQ(run.process().state(), QProcess::Running);
    EXPECT_EQ(run.terminate(), 1);
    const QStringList log = run.log();
    EXPECT_TRUE(log.contains("1:" + text)) << log.join('\n').toStdString();
    ASSERT_FALSE(log.isEmpty()) << "no application log was saved";
    EXPECT_EQ(log.last(), "0:Sarnivel was ended by the signal SIGTERM.");
    EXPECT_FALSE(log.contains("2:SVL closed gracefully!")) << "it was waiting in the box";
    EXPECT_FALSE(run.process().readAllStandardError().contains("network description"))
        << "an interactive run shows it, it does not write it";
}
