// The application log under conditions that once lost it: Ids at the 32-bit limit, a damaged file
// that cannot be kept aside, a save that fails at shutdown, workers racing the main thread.

#include "AppLog.h"
#include "DebugJournal.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

using namespace svl;

namespace {

constexpr std::int32_t kMaxId = std::numeric_limits<std::int32_t>::max();
const QDateTime kT0(QDate(2026, 3, 4), QTime(5, 6, 7));

TAppEventRec rec(std::int32_t id, const QString& msg)
{
    TAppEventRec e;
    e.Id = id;
    e.Level = LevelInformation;
    e.Time = 46085.25;
    e.Category = QStringLiteral("General");
    e.Message = msg;
    return e;
}

QStringList messagesInDisplayOrder(const AppLog& log)
{
    QStringList out;
    for (const TAppEventRec& e : log.entries())
        out << e.Message;
    return out;
}

} // namespace

TEST(AppLogIds, KeepRisingPastTheLargest32BitIdThroughSaveTrimAndReload)
{
    test::TempHome home;
    test::ScriptedDialogs dialogs;
    test::FixedClock clock(kT0);
    // A stored log whose newest entry carries the largest 32-bit Id.
    QVector<TAppEventRec> stored;
    for (int i = 0; i < 1200; ++i)
        stored.append(rec(kMaxId - 1199 + i, QStringLiteral("old %1").arg(i)));
    const QString file = home.file("sarnivel.alg");
    QString error;
    ASSERT_TRUE(writeAppLogFile(file, stored, &error)) << error.toStdString();

    AppLog log;
    ASSERT_TRUE(log.loadFromFile(file, &error)) << error.toStdString();
    EXPECT_EQ(log.NextAppLogId, kMaxId);
    for (int i = 0; i < 10; ++i)
        log.LogAppEvent(LevelInformation, QStringLiteral("new %1").arg(i));

    // Newest first, and every new entry is newer than every stored one.
    auto expectNewestFirst = [](const AppLog& l, int newCount, int oldFrom, int oldTo) {
        QStringList expected;
        for (int i = newCount - 1; i >= 0; --i)
            expected << QStringLiteral("new %1").arg(i);
        for (int i = oldTo; i >= oldFrom; --i)
            expected << QStringLiteral("old %1").arg(i);
        EXPECT_EQ(messagesInDisplayOrder(l), expected);
        QSet<std::int32_t> ids;
        for (const TAppEventRec& e : l.entries()) {
            EXPECT_GT(e.Id, 0);
            ids.insert(e.Id);
        }
        EXPECT_EQ(ids.size(), l.count()) << "Ids stay unique";
        EXPECT_EQ(l.NextAppLogId, l.entry(0).Id);
    };
    expectNewestFirst(log, 10, 0, 1199);

    // The shutdown keeps the thousand newest: the ten new ones among them.
    ASSERT_TRUE(log.saveAtShutdown(file, &error)) << error.toStdString();
    expectNewestFirst(log, 10, 210, 1199);

    AppLog reloaded;
    ASSERT_TRUE(reloaded.loadFromFile(file, &error)) << error.toStdString();
    expectNewestFirst(reloaded, 10, 210, 1199);
    reloaded.LogAppEvent(LevelInformation, "new 10");
    expectNewestFirst(reloaded, 11, 210, 1199);
    ASSERT_TRUE(reloaded.saveAtShutdown(file, &error));
    AppLog again;
    ASSERT_TRUE(again.loadFromFile(file, &error));
    expectNewestFirst(again, 11, 211, 1199);
}

TEST(AppLogStart, ADamagedFileIsKeptAsideUnderANameOfItsOwn)
{
    test::TempHome home;
    test::FixedClock clock(kT0);
    const QString file = ctx().appLogFileName();
    const QByteArray damaged = QByteArray::fromHex("452056005400030020004620000000000000");
    const QString first = file + ".damaged-20260304-050607";
    for (const QString& expectedAside : {first, first + "-2"}) {
        test::writeFile(file, damaged);
        AppLog log;
        const QString fault = log.loadAtStart(file);
        EXPECT_TRUE(fault.endsWith(QStringLiteral("The damaged file was kept as \"%1\".").arg(expectedAside)))
            << fault.toStdString();
        EXPECT_EQ(test::readFile(expectedAside), damaged) << "an earlier copy is never replaced";
        EXPECT_FALSE(QFile::exists(file));
    }
    AppLog log;
    EXPECT_TRUE(log.loadAtStart(file).isEmpty()) << "no file: nothing to report";
}

TEST(AppLogStart, AFileThatCannotBeKeptAsideIsNotClaimedAsKept)
{
    test::TempHome home;
    test::FixedClock clock(kT0);
    // A program name so long that the name of the copy is past the file-name limit.
    ctx().ExecutablePath = home.file(QString(240, 'x'));
    const QString file = ctx().appLogFileName();
    const QByteArray damaged = QByteArray::fromHex("452056005400030020004620000000000000");
    test::writeFile(file, damaged);
    AppLog log;
    const QString fault = log.loadAtStart(file);
    EXPECT_FALSE(fault.contains("was kept as")) << fault.toStdString();
    EXPECT_TRUE(fault.contains("could not be kept aside")) << fault.toStdString();
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_EQ(test::readFile(file), damaged);
}

TEST(AppLogShutdown, AFailedSaveLeavesALineInTheDebugJournal)
{
    test::TempHome home;
    test::FixedClock clock(kT0);
    ctx().DebugMode = true;
    const QString journalFile = home.file("svl.log");
    ASSERT_TRUE(debugJournal().open(journalFile, "/x/sarnivel", "1.2.3.4", "HOST\\me"));
    AppLog log;
    log.LogAppEvent(LevelInformation, "closing");
    // A folder where the log file should be: the file cannot be replaced.
    const QString file = home.file("sarnivel.alg");
    ASSERT_TRUE(QDir().mkpath(file + "/inside"));
    QString error;
    EXPECT_FALSE(log.saveAtShutdown(file, &error));
    EXPECT_FALSE(error.isEmpty());
    debugJournal().close(0);
    const QString journal = QString::fromUtf8(test::readFile(journalFile));
    EXPECT_TRUE(journal.contains(QStringLiteral("][Error  ] General - The application log could not be saved to \"%1\": ")
                                     .arg(file)))
        << journal.toStdString();
}

TEST(AppLogThreads, TheListEndsEqualToTheStoreWhileWorkersRaceClearAndTrim)
{
    test::TempHome home;
    test::ScriptedDialogs dialogs;
    AppLog log;
    std::atomic<int> running{4};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&log, &running, w] {
            for (int i = 0; i < 5000; ++i)
                log.LogAppEvent(LevelInformation, QStringLiteral("w%1 #%2").arg(w).arg(i), "Event Retrieval",
                                false, i % 7 == 0);
            --running;
        });
    for (int round = 0; running > 0; ++round) {
        QCoreApplication::processEvents();
        if (round % 101 == 50)
            log.clear();
        else if (round % 37 == 5)
            log.TrimAppLog();
    }
    for (auto& t : workers)
        t.join();
    QCoreApplication::processEvents();
    QVector<std::int32_t> shown, stored;
    for (const TAppEventRec& e : log.entries())
        shown.append(e.Id);
    for (const TAppEventRec& e : log.store().entries())
        stored.append(e.Id);
    std::sort(shown.begin(), shown.end());
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(shown, stored);
    EXPECT_EQ(QSet<std::int32_t>(shown.begin(), shown.end()).size(), shown.size());
}

namespace {

// One step of several processes sharing one ".alg" file; each process is a log of its own.
struct LogStep {
    enum Kind { Load, Log, Save, Clear, Damage } kind;
    int process = 0;
    const char* message = "";
};

struct SharedFileCase {
    const char* name;
    QStringList before; // the file's entries when the processes start (none: no file)
    QVector<LogStep> steps;
    QStringList after; // the file's messages, oldest first
    bool keptAside = false;
};

// "old 0" .. "old <n-1>": a file filled to the shutdown's limit.
QStringList numbered(int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QStringLiteral("old %1").arg(i);
    return out;
}

} // namespace

TEST(AppLogProcesses, ASaveKeepsWhatOtherProcessesAppendedSinceItReadTheFile)
{
    using S = LogStep;
    const QVector<SharedFileCase> cases = {
        {"a scheduled task beside the window",
         {"old"},
         {{S::Load, 0}, {S::Load, 1}, {S::Log, 1, "Tray Status 1"}, {S::Log, 1, "Tray Status 2"}, {S::Save, 1},
          {S::Log, 0, "window"}, {S::Save, 0}},
         {"old", "Tray Status 1", "Tray Status 2", "window"}},
        {"two runs without a file",
         {},
         {{S::Load, 0}, {S::Load, 1}, {S::Log, 0, "a"}, {S::Log, 1, "b"}, {S::Save, 0}, {S::Save, 1}},
         {"a", "b"}},
        {"three runs, saved in another order than started",
         {"old"},
         {{S::Load, 0}, {S::Load, 1}, {S::Log, 0, "a"}, {S::Load, 2}, {S::Log, 1, "b"}, {S::Log, 2, "c"},
          {S::Save, 2}, {S::Save, 0}, {S::Save, 1}},
         {"old", "a", "b", "c"}},
        {"a log saved twice repeats nothing",
         {},
         {{S::Load, 0}, {S::Log, 0, "a"}, {S::Save, 0}, {S::Load, 1}, {S::Log, 1, "t"}, {S::Save, 1},
          {S::Log, 0, "b"}, {S::Save, 0}},
         {"a", "t", "b"}},
        {"a cleared list drops only what it had read",
         {"old"},
         {{S::Load, 0}, {S::Load, 1}, {S::Log, 1, "t"}, {S::Save, 1}, {S::Clear, 0}, {S::Log, 0, "w"}, {S::Save, 0}},
         {"t", "w"}},
        {"a file damaged meanwhile is kept aside",
         {"old"},
         {{S::Load, 0}, {S::Log, 0, "w"}, {S::Damage, 0}, {S::Save, 0}},
         {"old", "w"},
         true},
        // The window's list is cut to the limit before its save, and the merge with the task's
        // entry runs over it once more: the oldest go, never the newest.
        {"a full file keeps its newest entries when a merge runs over the limit",
         numbered(1000),
         {{S::Load, 0}, {S::Load, 1}, {S::Log, 1, "t"}, {S::Save, 1}, {S::Log, 0, "w"}, {S::Save, 0}},
         numbered(1000).mid(2) << "t" << "w"},
    };
    for (const SharedFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        test::FixedClock clock(kT0);
        const QString file = home.file("sarnivel.alg");
        if (!c.before.isEmpty()) {
            QVector<TAppEventRec> stored;
            for (const QString& m : c.before)
                stored.append(rec(static_cast<std::int32_t>(stored.size() + 1), m));
            ASSERT_TRUE(writeAppLogFile(file, stored, nullptr));
        }
        std::vector<std::unique_ptr<AppLog>> logs;
        for (int i = 0; i < 3; ++i)
            logs.push_back(std::make_unique<AppLog>());
        for (const LogStep& s : c.steps) {
            AppLog& log = *logs[s.process];
            QString error;
            switch (s.kind) {
            case S::Load:
                EXPECT_TRUE(log.loadAtStart(file).isEmpty());
                break;
            case S::Log:
                clock.advanceSecs(1);
                log.LogAppEvent(LevelInformation, s.message);
                break;
            case S::Save:
                EXPECT_TRUE(log.saveAtShutdown(file, &error)) << error.toStdString();
                break;
            case S::Clear:
                log.clear();
                break;
            case S::Damage:
                test::writeFile(file, QByteArray::fromHex("452056005400030020004620000000000000"));
                break;
            }
        }
        QVector<TAppEventRec> read;
        QString error;
        ASSERT_TRUE(readAppLogFile(file, &read, &error)) << error.toStdString();
        std::sort(read.begin(), read.end(), [](const TAppEventRec& a, const TAppEventRec& b) { return a.Id < b.Id; });
        QStringList messages;
        QSet<std::int32_t> ids;
        for (const TAppEventRec& e : read) {
            messages << e.Message;
            ids.insert(e.Id);
        }
        EXPECT_EQ(messages, c.after) << "oldest first, by Id";
        EXPECT_EQ(ids.size(), read.size()) << "Ids stay unique";
        EXPECT_EQ(QFile(file).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                  QFile::Permissions());
        const QStringList others = QDir(home.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        EXPECT_EQ(others.size(), c.keptAside ? 2 : 1) << others.join(", ").toStdString() << ": no lock file is left";

        // The next run goes on above every Id of the file.
        AppLog next;
        EXPECT_TRUE(next.loadAtStart(file).isEmpty());
        next.LogAppEvent(LevelInformation, "next");
        for (const TAppEventRec& e : read)
            EXPECT_GT(next.NextAppLogId, e.Id);
    }
}

// A save that cannot have the folder's lock (another process holds it far longer than any save
// takes) writes nothing, so the entries that process wrote meanwhile stay, and says why; once the
// lock is free the next save keeps both processes' entries.
TEST(AppLogProcesses, ASaveWithoutTheLockLeavesTheFileAsItIs)
{
    test::TempHome home;
    test::FixedClock clock(kT0);
    const QString file = home.file("sarnivel.alg");
    ASSERT_TRUE(writeAppLogFile(file, {rec(1, "old")}, nullptr));
    AppLog log;
    ASSERT_TRUE(log.loadAtStart(file).isEmpty());
    log.LogAppEvent(LevelInformation, "mine");
    // The lock file names a live process (this one), so it is never taken over as stale.
    QLockFile other(file + ".lock");
    ASSERT_TRUE(other.lock());
    ASSERT_TRUE(writeAppLogFile(file, {rec(1, "old"), rec(2, "theirs")}, nullptr));
    const QByteArray theirs = test::readFile(file);
    QString error;
    EXPECT_FALSE(log.saveAtShutdown(file, &error));
    EXPECT_TRUE(error.contains(file + ".lock")) << error.toStdString();
    EXPECT_EQ(test::readFile(file), theirs);
    other.unlock();
    ASSERT_TRUE(log.saveAtShutdown(file, &error)) << error.toStdString();
    QVector<TAppEventRec> read;
    ASSERT_TRUE(readAppLogFile(file, &read, &error)) << error.toStdString();
    QStringList messages;
    for (const TAppEventRec& e : read)
        messages << e.Message;
    messages.sort();
    EXPECT_EQ(messages, (QStringList{"mine", "old", "theirs"}));
}

// Ten processes of one folder, each started from the same file, each saving its own entries: all
// of them are in the file at the end, whatever order the saves come in. The processes are this
// test program again, running the child case below.
TEST(AppLogProcesses, TenProcessesSavingAtOnceKeepEveryEntry)
{
    test::TempHome home;
    const QString file = home.file("sarnivel.alg");
    ASSERT_TRUE(writeAppLogFile(file, {rec(1, "old")}, nullptr));
    constexpr int kProcesses = 10;
    constexpr int kEach = 3;
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < kProcesses; ++i) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SVL_ALG_CHILD_FILE", file);
        env.insert("SVL_ALG_CHILD_NAME", QString::number(i));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=AppLogProcesses.ChildRun"});
        ASSERT_TRUE(p->waitForStarted(10000));
        children.push_back(std::move(p));
    }
    // Every child has read the file before any of them saves.
    auto loaded = [&] {
        for (int i = 0; i < kProcesses; ++i)
            if (!QFile::exists(file + QStringLiteral(".loaded-%1").arg(i)))
                return false;
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor(loaded, 60000));
    test::writeFile(file + ".go", "go");
    for (auto& p : children) {
        ASSERT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardOutput().toStdString();
    }
    QVector<TAppEventRec> read;
    QString error;
    ASSERT_TRUE(readAppLogFile(file, &read, &error)) << error.toStdString();
    QStringList messages;
    QSet<std::int32_t> ids;
    for (const TAppEventRec& e : read) {
        messages << e.Message;
        ids.insert(e.Id);
    }
    EXPECT_EQ(messages.count("old"), 1);
    for (int i = 0; i < kProcesses; ++i)
        for (int n = 0; n < kEach; ++n)
            EXPECT_EQ(messages.count(QStringLiteral("process %1 entry %2").arg(i).arg(n)), 1) << i << " " << n;
    EXPECT_EQ(read.size(), 1 + kProcesses * kEach);
    EXPECT_EQ(ids.size(), read.size());
    EXPECT_FALSE(QFile::exists(file + ".lock"));
}

// One process of the test above: reads the file, records its entries, waits for the others to
// have read it too, then saves.
TEST(AppLogProcesses, ChildRun)
{
    const QString file = qEnvironmentVariable("SVL_ALG_CHILD_FILE");
    if (file.isEmpty())
        GTEST_SKIP() << "a process of TenProcessesSavingAtOnceKeepEveryEntry";
    const QString name = qEnvironmentVariable("SVL_ALG_CHILD_NAME");
    AppLog log;
    ASSERT_TRUE(log.loadAtStart(file).isEmpty());
    for (int n = 0; n < 3; ++n)
        log.LogAppEvent(LevelInformation, QStringLiteral("process %1 entry %2").arg(name).arg(n));
    test::writeFile(file + ".loaded-" + name, "loaded");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(file + ".go"); }, 60000));
    QString error;
    EXPECT_TRUE(log.saveAtShutdown(file, &error)) << error.toStdString();
}
