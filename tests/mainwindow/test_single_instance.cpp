// What a start leaves behind when it meets a running program: the built program started as real
// processes sharing one folder, its debug journal and its single-instance lock.

#include "MainRoutine.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace svl;

namespace {

class Program {
public:
    ~Program()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }
    // Starts the program with its files in home; runtimeDir empty leaves XDG_RUNTIME_DIR unset.
    void start(const QString& home, const QStringList& args, const QString& runtimeDir,
               const QString& tempDir = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SARNIVEL_HOME", home);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("XDG_RUNTIME_DIR");
        if (!runtimeDir.isEmpty())
            env.insert("XDG_RUNTIME_DIR", runtimeDir);
        if (!tempDir.isEmpty())
            env.insert("TMPDIR", tempDir);
        m_proc.setProcessEnvironment(env);
        m_proc.start(test::binDir() + "/sarnivel", args);
        ASSERT_TRUE(m_proc.waitForStarted(5000));
    }
    QProcess& process() { return m_proc; }
    // Waits until the program has written its application log's first line to the journal.
    bool waitForJournalLine(const QString& journal, const QString& text)
    {
        auto written = [&] {
            QFile f(journal);
            return f.open(QIODevice::ReadOnly) && f.readAll().contains(text.toUtf8());
        };
        return QTest::qWaitFor([&] { return m_proc.state() == QProcess::NotRunning || written(); }, 10000) &&
               written();
    }
    // An interactive start ends with 0; an unattended run, which did nothing, with 1.
    bool endsAtOnce(int exitCode = 0)
    {
        return m_proc.waitForFinished(10000) && m_proc.exitStatus() == QProcess::NormalExit
            && m_proc.exitCode() == exitCode;
    }
    bool keepsRunning() { return !m_proc.waitForFinished(1500); }
    int terminate()
    {
        ::kill(static_cast<pid_t>(m_proc.processId()), SIGTERM);
        EXPECT_TRUE(m_proc.waitForFinished(10000));
        return m_proc.exitCode();
    }

private:
    QProcess m_proc;
};

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

const QString kStarted = "General - --- Starting Sarnivel ---";

} // namespace

TEST(InstanceJournal, AStartThatEndsAtTheLockWritesNothingAnywhere)
{
    QTemporaryDir runtime, home, otherHome;
    Program first;
    first.start(home.path(), {"/debug"}, runtime.path());
    ASSERT_TRUE(first.waitForJournalLine(home.path() + "/svl.log", kStarted));
    // From the same folder: the running program's journal gets no line of it.
    Program second;
    second.start(home.path(), {"/debug"}, runtime.path());
    ASSERT_TRUE(second.endsAtOnce());
    const QString meanwhile = readAll(home.path() + "/svl.log");
    EXPECT_EQ(meanwhile.count("][Start  ]"), 1) << meanwhile.toStdString();
    EXPECT_EQ(meanwhile.count("][System ]"), 0) << meanwhile.toStdString();

    // From another folder: no journal is made there.
    Program third;
    third.start(otherHome.path(), {"/getevents", "/DEBUG"}, runtime.path());
    ASSERT_TRUE(third.endsAtOnce(1));
    EXPECT_FALSE(QFile::exists(otherHome.path() + "/svl.log"));
    EXPECT_TRUE(QDir(otherHome.path()).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(otherHome.path()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();

    EXPECT_EQ(first.terminate(), 1); // ended by the signal
    const QString journal = readAll(home.path() + "/svl.log");
    EXPECT_EQ(journal.count("][Start  ]"), 1) << journal.toStdString();
    EXPECT_EQ(journal.count("][System ]"), 1) << journal.toStdString();
}

// An unattended run that meets a running program ends at once without a window, as an interactive
// start does, but tells whoever started it that it did nothing: exit code 1 and one line.
TEST(InstanceJournal, AnUnattendedRunThatMeetsTheLockFails)
{
    QTemporaryDir runtime, home, otherHome;
    Program first;
    first.start(home.path(), {"/debug"}, runtime.path());
    ASSERT_TRUE(first.waitForJournalLine(home.path() + "/svl.log", kStarted));
    const QString out = otherHome.filePath("report");
    const struct {
        QStringList args;
        int exitCode;
    } cases[] = {
        {{"/htmlreport", out}, 1}, {{"/csvreport", out}, 1}, {{"/txtreport", out}, 1},
        {{"/emailreport", "admin@corp.lan"}, 1}, {{"/getevents"}, 1}, {{}, 0},
    };
    for (const auto& c : cases) {
        const std::string label = c.args.isEmpty() ? "an interactive start" : c.args.join(' ').toStdString();
        Program second;
        second.start(otherHome.path(), c.args, runtime.path());
        ASSERT_TRUE(second.endsAtOnce(c.exitCode)) << label << " ended with " << second.process().exitCode();
        const QString err = QString::fromUtf8(second.process().readAllStandardError());
        if (c.exitCode == 0)
            EXPECT_TRUE(err.isEmpty()) << label << ": " << err.toStdString();
        else
            EXPECT_EQ(err, "sarnivel: another instance is running; this run did nothing.\n") << label;
        EXPECT_TRUE(QDir(otherHome.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
            << label;
    }
    EXPECT_EQ(first.terminate(), 1); // ended by the signal
}

TEST(InstanceJournal, ARunBesideAnotherKeepsOutOfItsJournalAndAnOldJournalBecomesOwnerOnly)
{
    QTemporaryDir runtime, home;
    const QString path = home.path() + "/svl.log";
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("[2026-01-01 00:00:00][Info   ] an earlier run\r\n");
        old.close();
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    }
    Program interactive;
    interactive.start(home.path(), {"/debug"}, runtime.path());
    ASSERT_TRUE(interactive.waitForJournalLine(path, kStarted));
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A scheduled report may run beside it, but the journal is held by the first run.
    Program report;
    report.start(home.path(), {"/scheduledtask", "12", "/debug"}, runtime.path());
    ASSERT_TRUE(report.keepsRunning());
    // It ends as asked; its exit code tells whether saved report 12 (there is none here) was made
    // by then.
    report.terminate();
    EXPECT_EQ(report.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(interactive.terminate(), 1); // ended by the signal

    const QString journal = readAll(path);
    EXPECT_TRUE(journal.startsWith("[2026-01-01 00:00:00][Info   ] an earlier run\r\n\r\n"));
    EXPECT_EQ(journal.count("][Start  ]"), 1) << journal.toStdString();
    EXPECT_EQ(journal.count("][System ]"), 1) << journal.toStdString();
    EXPECT_FALSE(journal.contains("scheduledtask"));
}

// ----- the lock without a private runtime folder ------------------------------------------------

namespace {

// Runs a test with XDG_RUNTIME_DIR unset and the temporary folder pointing at a folder of its own.
class SharedTempFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_runtime = qgetenv("XDG_RUNTIME_DIR");
        m_tmp = qgetenv("TMPDIR");
        m_home = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(userHome.path()));
        qunsetenv("XDG_RUNTIME_DIR");
        ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
        qputenv("TMPDIR", QFile::encodeName(shared.path()));
    }
    void TearDown() override
    {
        if (m_runtime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_runtime);
        qputenv("HOME", m_home);
        if (m_tmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_tmp);
        for (int fd : m_held)
            ::close(fd);
    }
    // What another local account could leave: a file or folder of its own that everybody may use.
    bool giveToAnotherUser(const QString& path)
    {
        return ::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0
            && ::chmod(QFile::encodeName(path).constData(), QFileInfo(path).isDir() ? 0777 : 0666) == 0;
    }
    // Holds an exclusive lock on the file, as the other account's process would.
    void holdLock(const QString& path)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        m_held.append(fd);
    }

    QTemporaryDir shared, userHome;

private:
    QByteArray m_runtime, m_tmp, m_home;
    QList<int> m_held;
};

const QString kInteractive = "Sarnivel_v2.0_Mutex";

} // namespace

TEST_F(SharedTempFolder, TheLockIsThisUsersOwn)
{
    // Two runs of this user still exclude each other.
    {
        InstanceLock a, b;
        EXPECT_EQ(a.acquire(kInteractive), InstanceLock::Acquired);
        EXPECT_EQ(b.acquire(kInteractive), InstanceLock::AlreadyRunning);
    }
    // No lock file of a fixed name lies in the shared folder, where others could take it first.
    for (const QFileInfo& fi : QDir(shared.path()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        EXPECT_FALSE(fi.isFile()) << fi.fileName().toStdString();
    for (const QString& folder : InstanceLock::lockFolders()) {
        const QFileInfo fi(folder);
        EXPECT_EQ(fi.ownerId(), ::geteuid()) << folder.toStdString();
        EXPECT_FALSE(fi.permissions() & (QFile::WriteGroup | QFile::WriteOther)) << folder.toStdString();
    }
}

TEST_F(SharedTempFolder, AnotherUsersLockFileOrFolderDoesNotKeepTheProgramFromStarting)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making files of another account needs root";
    // Every name this program could pick in the shared folder, taken and locked by someone else.
    const QString fixed = shared.path() + '/' + InstanceLock::lockFileName(kInteractive);
    const QString perUser = shared.path() + QStringLiteral("/sarnivel-%1").arg(::geteuid());
    holdLock(fixed);
    ASSERT_TRUE(giveToAnotherUser(fixed));
    ASSERT_TRUE(QDir().mkpath(perUser));
    ASSERT_TRUE(giveToAnotherUser(perUser));
    const QString inside = perUser + '/' + InstanceLock::lockFileName(kInteractive);
    holdLock(inside);
    ASSERT_TRUE(giveToAnotherUser(inside));

    EXPECT_FALSE(InstanceLock::lockFolders().contains(perUser));
    InstanceLock mine, again;
    EXPECT_EQ(mine.acquire(kInteractive), InstanceLock::Acquired);
    EXPECT_EQ(again.acquire(kInteractive), InstanceLock::AlreadyRunning);
}

TEST_F(SharedTempFolder, ARuntimeFolderOthersMayWriteIsNotUsed)
{
    QTemporaryDir open;
    ASSERT_EQ(::chmod(QFile::encodeName(open.path()).constData(), 0777), 0);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(open.path()));
    EXPECT_FALSE(InstanceLock::lockFolders().contains(open.path()));
    InstanceLock a;
    EXPECT_EQ(a.acquire(kInteractive), InstanceLock::Acquired);
    EXPECT_TRUE(QDir(open.path()).entryList(QDir::Files).isEmpty());
}

// A lock file name that is a symbolic link (to a file of this user, or to nothing yet) is not
// followed: the lock is never taken on, nor made as, a file somewhere else, and two runs still
// exclude each other through the next folder.
TEST_F(SharedTempFolder, ALockFileThatIsASymbolicLinkIsNotFollowed)
{
    for (const bool targetExists : {true, false}) {
        SCOPED_TRACE(targetExists ? "a link to a file of this user" : "a dangling link");
        QTemporaryDir runtime;
        ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        ASSERT_TRUE(InstanceLock::lockFolders().contains(runtime.path()));
        const QString target = userHome.path() + (targetExists ? "/kept.txt" : "/made.txt");
        if (targetExists)
            test::writeFile(target, "kept");
        const QString link = runtime.path() + '/' + InstanceLock::lockFileName(kInteractive);
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);

        InstanceLock a, b;
        EXPECT_EQ(a.acquire(kInteractive), InstanceLock::Acquired);
        EXPECT_EQ(b.acquire(kInteractive), InstanceLock::AlreadyRunning);
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        if (targetExists) {
            EXPECT_EQ(test::readFile(target), "kept");
            const int fd = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the link's target is not the lock";
            ::close(fd);
        } else {
            EXPECT_FALSE(QFileInfo::exists(target)) << "no file is made where the link points";
        }
        QFile::remove(target);
    }
}
