/*
 * Loads message modules by local, drive-share and plain share paths against a simulated network
 * whose hosts are folders of temporary files. The fixture writes those files, installs the network
 * and empties the module cache; the tests then load by path and judge the outcome by the text of
 * message 1, the names in the cache folder and the network's journal. The installed network and
 * the kept modules outlive a single test, so both are reset after each one. The journal is cleared
 * again inside a test where only the later calls should count.
 */
#include "MessageFileCache.h"
#include "SimulatedNetwork.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

using namespace svl;
namespace pf = svl::platform;

using svl::test::writeFile;

namespace {

QByteArray messageFile(const char* text)
{
    // The smallest message file these tests need: one message with Id 1, ended by a line holding a
    // single dot. Its text reads back with a line end, so "local file" is compared as "local
    // file\r\n".
    return QByteArray("MessageId=0x1\n") + text + "\n.\n";
}

QString messageOf(const pf::MessageModule& m)
{
    return m ? m->texts().value(1) : QStringLiteral("<none>");
}

// Two servers hold different files of the same name; the local computer has one of its own.
class DllCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString root = files.path();
        // The two copies of x.dll differ only in their text, which therefore tells which server a
        // module came from.
        writeFile(root + "/srv1/C/Windows/System32/x.dll", messageFile("from srv1"));
        writeFile(root + "/srv2/C/Windows/System32/x.dll", messageFile("from srv2"));
        writeFile(root + "/srv1/msgs/y.dll", messageFile("share file"));
        writeFile(root + "/local/C/Windows/System32/l.dll", messageFile("local file"));
        // OFF and LOCKED share the folder of SRV2, where x.dll does exist. A load that fails on
        // them is thus due to the host being offline or refusing access, not to a missing file.
        const QString json = QStringLiteral(R"({
          "local": {"name": "ADMIN-WS01", "domain": "corp.lan", "user": "CORP\\svladmin", "drives": {"C": "%1/local/C"}},
          "accounts": [{"user": "CORP\\svcread", "password": "Read-1"}],
          "hosts": [
            {"name": "SRV1", "drives": {"C": "%1/srv1/C"}, "shares": {"MSGS": "%1/srv1/msgs"}},
            {"name": "SRV2", "drives": {"C": "%1/srv2/C"}},
            {"name": "OFF", "online": false, "drives": {"C": "%1/srv2/C"}},
            {"name": "LOCKED", "drives": {"C": "%1/srv2/C"},
             "access": {"adminshare": {"CORP\\svcread": "allow", "*": "deny"}}}
          ]})")
                                 .arg(root);
        QString error;
        net = pf::SimulatedNetwork::fromJson(json.toUtf8(), root, QString(), &error);
        // A fatal failure in SetUp keeps the test body from running, so no test works with a null
        // network.
        ASSERT_TRUE(net) << error.toStdString();
        pf::installNetwork(net);
        net->clearJournal();
        ClearMessageModuleCache();
    }
    void TearDown() override
    {
        ClearMessageModuleCache();
        pf::installNetwork(pf::SimulatedNetwork::empty());
    }

    QStringList cacheEntries() const
    {
        // Hidden files are listed too, so a partial copy left under a hidden name would also be
        // noticed.
        return QDir(MessageCacheFolder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QStringList journalWith(const QString& part) const
    {
        return net->journal().filter(part, Qt::CaseInsensitive);
    }

    // Every test gets a new fixture object, and with it a home and a source folder of its own.
    test::TempHome home;
    QTemporaryDir files;
    std::shared_ptr<pf::SimulatedNetwork> net;
};

TEST_F(DllCache, LocalPathLoadsWithoutTheCache)
{
    EXPECT_EQ(messageOf(LoadMessageModule("C:\\Windows\\System32\\l.dll", QString(), QString())),
              "local file\r\n");
    EXPECT_TRUE(cacheEntries().isEmpty());
    EXPECT_TRUE(journalWith("share-").isEmpty());
    // A lone letter and an empty path name no file, and both give a null module.
    EXPECT_FALSE(LoadMessageModule("C", QString(), QString()));
    EXPECT_FALSE(LoadMessageModule("", QString(), QString()));
}

TEST_F(DllCache, FirstRemoteLoadCopiesOnceAndServesEveryServer)
{
    // The whole course of a drive-share load: connect with the given account, copy the file into
    // the cache, then cancel the connection by force so that none stays open.
    const auto first = LoadMessageModule("\\\\SRV1\\C$\\Windows\\System32\\x.dll", "CORP\\svcread", "Read-1");
    EXPECT_EQ(messageOf(first), "from srv1\r\n");
    EXPECT_EQ(cacheEntries(), QStringList{"x.dll"});
    EXPECT_EQ(journalWith("share-connect").join('|'), "share-connect \\\\SRV1\\C$ user=CORP\\svcread -> 0");
    EXPECT_EQ(journalWith("share-cancel").join('|'), "share-cancel \\\\SRV1\\C$ force=1 -> 0");
    EXPECT_TRUE(pf::shares().connections().isEmpty());

    // The name alone is the key: the other server's file of that name is never fetched.
    net->clearJournal();
    EXPECT_EQ(messageOf(LoadMessageModule("\\\\SRV2\\C$\\Windows\\System32\\x.dll", QString(), QString())),
              "from srv1\r\n");
    EXPECT_TRUE(journalWith("SRV2").isEmpty()) << net->journal().join('\n').toStdString();
    for (const QString& line : net->journal())
        EXPECT_FALSE(line.contains("Read-1"));
}

TEST_F(DllCache, UncPathWithoutDriveShareUsesExistingConnections)
{
    // MSGS is not a drive share, so the account passed here is not used to connect: the journal
    // shows no share call at all.
    EXPECT_EQ(messageOf(LoadMessageModule("\\\\SRV1\\MSGS\\y.dll", "CORP\\svcread", "Read-1")),
              "share file\r\n");
    EXPECT_TRUE(journalWith("share-").isEmpty());
    EXPECT_EQ(cacheEntries(), QStringList{"y.dll"});
}

TEST_F(DllCache, FailedCopiesLeaveNothingBehind)
{
    EXPECT_FALSE(LoadMessageModule("\\\\SRV1\\C$\\Windows\\System32\\missing.dll", QString(), QString()));
    EXPECT_FALSE(LoadMessageModule("\\\\OFF\\C$\\Windows\\System32\\x.dll", QString(), QString()));
    net->clearJournal();
    // A refused share connection leaves the copy to the current account, which this host denies.
    EXPECT_FALSE(LoadMessageModule("\\\\LOCKED\\C$\\Windows\\System32\\x.dll", "CORP\\svcread", "wrong"));
    // The connection was refused, so there is none to cancel and the journal must not show an
    // attempt.
    EXPECT_TRUE(journalWith("share-cancel").isEmpty());
    EXPECT_TRUE(cacheEntries().isEmpty()) << cacheEntries().join(',').toStdString();
}

TEST_F(DllCache, HostileNamesNeverWriteOutsideTheCache)
{
    writeFile(files.path() + "/srv1/C/evil.dll", messageFile("evil"));
    // The last parts of these paths are "..", "." and nothing, none of which can name a file in
    // the cache.
    for (const char* path : {"\\\\SRV1\\C$\\Windows\\..", "\\\\SRV1\\C$\\Windows/.", "\\\\SRV1\\C$\\dir\\"})
        EXPECT_FALSE(LoadMessageModule(path, QString(), QString())) << path;
    // A name with forward slashes keeps only its last part, inside the cache folder.
    EXPECT_EQ(messageOf(LoadMessageModule("\\\\SRV1\\C$\\Windows/../evil.dll", QString(), QString())),
              "<none>");
    EXPECT_EQ(messageOf(LoadMessageModule("\\\\SRV1\\C$\\x/evil.dll", QString(), QString())), "<none>");
    EXPECT_EQ(messageOf(LoadMessageModule("\\\\SRV1\\C$/evil.dll", QString(), QString())), "evil\r\n");
    EXPECT_EQ(cacheEntries(), QStringList{"evil.dll"});
    // The home folder itself must hold no file, which shows that no copy was written there beside
    // the cache.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), QStringList());
}

TEST_F(DllCache, ThreadsLoadingOneMissingFileAllGetWholeCopies)
{
    std::vector<std::thread> threads;
    // Sized before the threads start, so each one writes its own element and the vector never
    // reallocates under them.
    std::vector<QString> results(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            results[i] =
                messageOf(LoadMessageModule("\\\\SRV2\\C$\\Windows\\System32\\x.dll", QString(), QString()));
        });
    for (auto& t : threads)
        t.join();
    for (const QString& r : results)
        EXPECT_EQ(r, "from srv2\r\n");
    // One name remains after eight loads at once, so the racing copies left no partial files.
    EXPECT_EQ(cacheEntries(), QStringList{"x.dll"});
}

TEST_F(DllCache, KeptModulesAreParsedOnceAndAJobDoesNotRetryItsFailuresAtOnce)
{
    const QString path = "\\\\SRV1\\C$\\Windows\\System32\\x.dll";
    const auto a = CachedMessageModule(path, QString(), QString());
    const auto b = CachedMessageModule(path, QString(), QString());
    ASSERT_TRUE(a);
    // The same pointer, not just equal text: the second call returned the module that was already
    // parsed.
    EXPECT_EQ(a.get(), b.get());

    const QString late = "\\\\SRV1\\C$\\Windows\\System32\\late.dll";
    // Remembers the paths that failed during one job. It is passed to both calls below, so the
    // second can fail without trying again.
    MessageModuleFailures job;
    EXPECT_FALSE(CachedMessageModule(late, QString(), QString(), &job));
    // The file appears only after the first failure. The next call with the same job still fails
    // and leaves the journal empty, so it answered from the remembered failure without touching
    // the network.
    writeFile(files.path() + "/srv1/C/Windows/System32/late.dll", messageFile("late"));
    net->clearJournal();
    EXPECT_FALSE(CachedMessageModule(late, QString(), QString(), &job));
    EXPECT_TRUE(net->journal().isEmpty());
    // The failure belongs to that job alone: another job finds the file.
    EXPECT_EQ(messageOf(CachedMessageModule(late, QString(), QString())), "late\r\n");
}

} // namespace
