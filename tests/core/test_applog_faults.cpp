// The application log under conditions that once lost it: Ids at the 32-bit limit, a damaged file
// that cannot be kept aside, a save that fails at shutdown, workers racing the main thread.

#include "AppLog.h"
#include "DebugJournal.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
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
