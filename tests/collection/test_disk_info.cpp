// Disk information: classification, the forecast note, SrvDiskInfo rows by server identifier and
// drive, a retrieval with disk monitoring on, and the server-information run.

#include "DiskInfo.h"
#include "retrieval_support.h"
#include "RetrievalStore.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

using namespace svl;
using namespace svl::test;

namespace {

TThLDriveInf disk(int srvId, const QString& server, const QString& drive, double freeGb, double sizeGb,
                  bool dirty = false)
{
    TThLDriveInf d;
    d.SrvId = srvId;
    d.Server = server;
    d.Drive = drive;
    d.FreeSpace = freeGb;
    d.Size = sizeGb;
    d.FileSystem = "NTFS";
    d.Dirty = dirty;
    return d;
}

TEST(DiskInfo, ClassificationAgainstTheLimits)
{
    const struct {
        double free;
        bool dirty;
        const char* type;
        const char* remarks;
    } cases[] = {
        {8, false, "Error", "The Free Space is below error limit."},
        {15, false, "Warning", "The Free Space is below warning limit."},
        {50, false, "Information", "The drive is OK."},
        {50, true, "Error", "The drive is marked as Dirty."},
        {15, true, "Error", "The Free Space is below warning limit. The drive is marked as Dirty."},
    };
    for (const auto& c : cases) {
        TDriveInfoTable t;
        t.add(disk(1, "SRV1", "D:", c.free, 100, c.dirty), 10, 20);
        ASSERT_EQ(t.rows().size(), 1);
        EXPECT_EQ(t.rows().first().Type, c.type) << c.free;
        EXPECT_EQ(t.rows().first().Remarks, c.remarks) << c.free;
        EXPECT_EQ(t.rows().first().Link, "\\\\SRV1\\D$");
    }
    EXPECT_EQ(BytesTextToGiB("107374182400"), 100.0);
    EXPECT_EQ(BytesTextToGiB("NULL"), 0.0);
    EXPECT_EQ(BytesTextToGiB("1000000"), 0.000931);
}

TEST(DiskInfo, ForecastNote)
{
    const QString warning = " SVL is estimating that in next 24 hours thae Free Space will be below warning limit.";
    const QString error = " SVL is estimating that in next 24 hours thae Free Space will be below error limit.";
    // 100 GB disk, 21 GB free now, 31 GB free 48 hours ago: 5 GB a day.
    EXPECT_EQ(DiskForecastNote(100, 21, 31, 48, 10, 20), warning);
    EXPECT_EQ(DiskForecastNote(100, 12, 40, 48, 10, 20), error);
    EXPECT_EQ(DiskForecastNote(100, 21, 31, 24, 10, 20), QString()); // not more than 24 hours
    EXPECT_EQ(DiskForecastNote(100, 40, 31, 48, 10, 20), QString()); // space grew
    EXPECT_EQ(DiskForecastNote(100, 50, 60, 48, 10, 20), QString()); // stays above both limits
}

class DiskRows : public RetrievalFixture {
protected:
    // SRV1 with three fixed disks (one of no size) and OLD2K with one, each with three events;
    // disk monitoring on.
    void diskNetwork()
    {
        const QString json = R"({"local": {"name": "ADMIN-WS01", "domain": "corp.lan", "user": "CORP\\svladmin"},
      "hosts": [
        {"name": "SRV1", "domain": "corp.lan", "logs": ["Application"],
         "disks": [{"drive": "C:", "sizeGB": 100, "freeGB": 8}, {"drive": "D:", "sizeGB": 500, "freeGB": 300, "dirty": true},
                   {"drive": "E:", "sizeGB": 0, "freeGB": 0}]},
        {"name": "OLD2K", "domain": "corp.lan", "os": {"caption": "Microsoft Windows 2000 Server", "version": "5.0.2195"},
         "logs": ["Application"], "disks": [{"drive": "C:", "sizeGB": 40, "freeGB": 30, "dirty": true}]}]})";
        QString error;
        net = pf::SimulatedNetwork::fromJson(json.toUtf8(), dir.path(), QString(), &error);
        ASSERT_TRUE(net) << error.toStdString();
        pf::installNetwork(net);
        append("SRV1", "Application", 3);
        append("OLD2K", "Application", 3);
        servers.clear();
        for (const char* name : {"SRV1", "OLD2K"})
            servers.append(OnlineServer(int(servers.size()) + 1, name, QString(name).toLower() + ".corp.lan",
                                        "corp.lan"));
        registerServers();
        opts.DiskInfoEnabled = true;
        opts.DiskErrorLimit = 10;
        opts.DiskWarningLimit = 20;
    }
    // Servers of these identifiers in svlServers.
    void serverRows(std::initializer_list<int> ids)
    {
        servers.clear();
        for (const int id : ids) {
            TServerRec s;
            s.Id = id;
            s.Name = QStringLiteral("SRV%1").arg(id);
            servers.append(s);
        }
        registerServers();
    }
};

TEST_F(DiskRows, RowsWaitTheirTurnWhileAnotherProgramWrites)
{
    // Another program holds the file's write lock when the rows are stored: the store waits for
    // it (here the wait itself lets the other program finish) instead of failing at once.
    TDriveInfoTable t;
    t.add(disk(1, "SRV1", "C:", 50, 100), 10, 20);
    t.add(disk(2, "SRV2", "D:", 40, 100), 10, 20);
    serverRows({1, 2});
    LockHolder otherProgram(dbFile);
    ASSERT_TRUE(otherProgram.held()) << otherProgram.error().toStdString();
    QSqlDatabase d = db->db();
    bool waited = false;
    {
        const StoppableBusyWait busy(d, [&] {
            waited = true;
            otherProgram.release();
            return false;
        });
        StoreDriveRows(d, t.rows(), 1, QDateTime(QDate(2026, 3, 1), QTime(12, 0)), 10, 20);
    }
    EXPECT_TRUE(waited);
    EXPECT_EQ(db->count("SrvDiskInfo"), 2);
}

TEST_F(DiskRows, RowsAreKeptPerServerIdentifierAndDrive)
{
    serverRows({1, 2});
    QSqlDatabase d = db->db();
    const QDateTime t0(QDate(2026, 3, 1), QTime(12, 0));
    TDriveInfoTable t;
    // One name in two server lists: two servers, two rows.
    t.add(disk(1, "SRV1", "C:", 50, 100), 10, 20);
    t.add(disk(2, "SRV1", "C:", 40, 100), 10, 20);
    StoreDriveRows(d, t.rows(), 1, t0, 10, 20);
    EXPECT_EQ(db->count("SrvDiskInfo"), 2);
    QSqlQuery q(d);
    ASSERT_TRUE(q.exec("SELECT [LstID], [Type], [DT], [Server], [Drive], [FreeSpace], [Size], [FileSystem], "
                       "[MarkedDirty], [Link], [Remarks], [FirstSeen_DT], [FirstSeen_Size], [AVGSize], [AVGHour] "
                       "FROM [SrvDiskInfo] WHERE [SrvID] = 2"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    EXPECT_EQ(q.value(1).toString(), "Information");
    EXPECT_EQ(q.value(2).toString(), "2026-03-01T12:00:00");
    EXPECT_EQ(q.value(4).toString(), "C:");
    EXPECT_EQ(q.value(5).toDouble(), 40.0);
    EXPECT_EQ(q.value(8).toInt(), 0);
    EXPECT_EQ(q.value(9).toString(), "\\\\SRV1\\C$");
    EXPECT_EQ(q.value(11).toString(), "2026-03-01T12:00:00");
    EXPECT_EQ(q.value(12).toDouble(), 40.0);
    EXPECT_EQ(q.value(13).toDouble(), 0.0);
    EXPECT_EQ(q.value(14).toInt(), 24);
    q.finish();

    // Two days later server 2 has 19 GB free: updated, DT kept, the forecast note added.
    TDriveInfoTable later;
    later.add(disk(2, "SRV1", "C:", 21, 100), 10, 20);
    StoreDriveRows(d, later.rows(), 1, t0.addDays(2), 10, 20);
    EXPECT_EQ(db->count("SrvDiskInfo"), 2);
    EXPECT_EQ(db->value("SELECT [DT] FROM [SrvDiskInfo] WHERE [SrvID] = 2").toString(), "2026-03-01T12:00:00");
    EXPECT_EQ(db->value("SELECT [FreeSpace] FROM [SrvDiskInfo] WHERE [SrvID] = 2").toDouble(), 21.0);
    EXPECT_EQ(db->value("SELECT [Remarks] FROM [SrvDiskInfo] WHERE [SrvID] = 2").toString(),
              "The drive is OK. SVL is estimating that in next 24 hours thae Free Space will be below warning limit.");
    EXPECT_EQ(db->value("SELECT [FreeSpace] FROM [SrvDiskInfo] WHERE [SrvID] = 1").toDouble(), 50.0);
}

TEST_F(DiskRows, RetrievalWithDiskMonitoringStoresTheDisks)
{
    diskNetwork();
    TRetrieval r;
    QSignalSpy drivesDone(&r, &TRetrieval::driveInfoFinished);
    ASSERT_EQ(r.start(request()), TRetrieval::Started);
    ASSERT_TRUE(r.waitForEnd(20000));
    EXPECT_FALSE(r.driveInfoRunning());
    EXPECT_EQ(drivesDone.count(), 1);
    EXPECT_EQ(db->count("SrvDiskInfo"), 3);
    EXPECT_EQ(db->value("SELECT [Type] || '|' || [Remarks] FROM [SrvDiskInfo] WHERE [SrvID] = 1 AND [Drive] = 'C:'")
                  .toString(),
              "Error|The Free Space is below error limit.");
    EXPECT_EQ(db->value("SELECT [Type] || '|' || [Remarks] FROM [SrvDiskInfo] WHERE [SrvID] = 1 AND [Drive] = 'D:'")
                  .toString(),
              "Error|The drive is marked as Dirty.");
    EXPECT_EQ(db->value("SELECT [MarkedDirty] FROM [SrvDiskInfo] WHERE [SrvID] = 2").toInt(), 0);
    EXPECT_EQ(db->count("svlEventLogs"), 6);
}

TEST_F(DiskRows, TheDisksReadAreStoredWithoutTheMainThreadWaitingForTheDatabaseLock)
{
    // From the end of the prepare stage a worker holds DatabaseLock, as an events worker does
    // while another program keeps the file busy. The disk stage ends meanwhile: its rows are
    // stored once the lock is free, and the main thread goes on in the meantime.
    diskNetwork();
    TRetrieval r;
    std::unique_ptr<LockHolder> worker;
    QObject::connect(&r, &TRetrieval::prepareFinished, [&] { worker = std::make_unique<LockHolder>(); });
    int stored = 0;
    QObject::connect(&r, &TRetrieval::driveRowsStored, [&] { ++stored; });
    bool disksEnded = false;
    bool heldThen = false;
    QObject::connect(&appLog(), &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
        for (int i = first; i <= last && i < appLog().count(); ++i)
            if (appLog().entry(i).Message == QLatin1String("Drive info retrieval threads were finished."))
                disksEnded = true;
    });
    ASSERT_EQ(r.start(request()), TRetrieval::Started);
    // The main thread runs its events until the disk stage's end has been handled; had the
    // handling waited for the lock, the holder would have let go by then.
    while (!disksEnded && !(worker && !worker->stillHeld()))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    ASSERT_TRUE(worker);
    heldThen = worker->stillHeld();
    worker->release();
    ASSERT_TRUE(r.waitForEnd(30000));
    EXPECT_TRUE(disksEnded);
    EXPECT_TRUE(heldThen) << "the main thread waited for the lock";
    EXPECT_GE(stored, 1);
    EXPECT_EQ(db->count("SrvDiskInfo"), 3);
    EXPECT_EQ(db->count("svlEventLogs"), 6);
}

TEST_F(DiskRows, NoRowsAreStoredForAServerRemovedBeforeTheyAre)
{
    // The disk rows wait for DatabaseLock (held from the end of the prepare stage, as by a busy
    // writer) after the disk stage has ended. Meanwhile SRV1 leaves the inventory, alone or with
    // its whole list: it gets no rows, so none is left without its server; OLD2K, of another
    // list, gets its own.
    const struct {
        const char* name;
        const char* removal;
    } cases[] = {
        {"Remove Server from List", "DELETE FROM [svlServers] WHERE [SrvID] = 1"},
        {"Clear List", "DELETE FROM [svlSrvGroups] WHERE [LstID] = 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emptyStore();
        db->exec("DELETE FROM [SrvDiskInfo]");
        diskNetwork();
        db->exec(
            "INSERT OR IGNORE INTO [svlSrvGroups] ([LstID], [GrpID], [GroupName]) VALUES (2, 2, 'other')");
        db->exec("UPDATE [svlServers] SET [LstID] = 2, [GrpID] = 2 WHERE [SrvID] = 2");
        TRetrieval r;
        std::unique_ptr<LockHolder> worker;
        QObject::connect(&r, &TRetrieval::prepareFinished, [&] { worker = std::make_unique<LockHolder>(); });
        bool disksEnded = false;
        const QMetaObject::Connection watch = QObject::connect(
            &appLog(), &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
                for (int i = first; i <= last && i < appLog().count(); ++i)
                    if (appLog().entry(i).Message ==
                        QLatin1String("Drive info retrieval threads were finished."))
                        disksEnded = true;
            });
        ASSERT_EQ(r.start(request()), TRetrieval::Started);
        ASSERT_TRUE(QTest::qWaitFor([&] { return disksEnded; }, 30000));
        QObject::disconnect(watch);
        ASSERT_TRUE(worker && worker->stillHeld());
        db->exec(c.removal);
        worker->release();
        ASSERT_TRUE(r.waitForEnd(30000));
        EXPECT_EQ(db->column("SELECT [SrvID] || ':' || [Drive] FROM [SrvDiskInfo]"), QStringList{"2:C:"});
        EXPECT_EQ(db->count("svlServers"), 1);
    }
}

TEST(ServerInfo, ProcessorAndUpTimeTexts)
{
    const QList<QStringList> two{{"CPU0", "Intel(R) Xeon(R) CPU E5620  ", "4", "8"},
                                 {"CPU1", "Intel(R) Xeon(R) CPU E5620", "4", "8"}};
    EXPECT_EQ(ProcessorText(two, true), "2 x Intel Xeon CPU E5620 (4 x Core, 8 x Logical)");
    EXPECT_EQ(ProcessorText({{"CPU0", "Pentium(R) III", "1", "1"}}, true), "Pentium III");
    EXPECT_EQ(ProcessorText({{"CPU0", "Pentium III"}}, false), "Pentium III");
    const QDateTime boot(QDate(2026, 3, 1), QTime(10, 0));
    EXPECT_TRUE(UpTimeText(boot, boot.addSecs(25 * 3600)).startsWith("1 day / 1 hour ("));
    EXPECT_TRUE(UpTimeText(boot, boot.addSecs(3 * 86400 + 5 * 3600)).startsWith("3 days / 5 hours ("));
    EXPECT_TRUE(UpTimeText(boot, boot.addSecs(600)).startsWith("0 hour ("));
}

class ServerInfoRun : public RetrievalFixture {};

TEST_F(ServerInfoRun, OneRecordPerOnlineServerThenDone)
{
    makeNetwork(2);
    TServerInfoRun run;
    QSignalSpy ready(&run, &TServerInfoRun::ready);
    QSignalSpy done(&run, &TServerInfoRun::done);
    servers[1].Status = 1;
    EXPECT_EQ(run.start(servers, 10, false), QStringList{"SRV1"});
    ASSERT_TRUE(done.wait(10000));
    ASSERT_EQ(ready.count(), 1);
    const auto info = ready.first().first().value<TThLServerInf>();
    EXPECT_EQ(info.ComputerName, "SRV1");
    EXPECT_FALSE(info.OSName.isEmpty());
    EXPECT_TRUE(info.OSVersion.contains("(build "));
    EXPECT_FALSE(info.Processor.isEmpty());
    EXPECT_FALSE(run.running());
    EXPECT_TRUE(run.lastRun().isValid());

    // No online server: done at once.
    TServerInfoRun none;
    QSignalSpy noneDone(&none, &TServerInfoRun::done);
    EXPECT_TRUE(none.start({}, 10, false).isEmpty());
    EXPECT_TRUE(noneDone.wait(1000));
}

TEST_F(ServerInfoRun, DestroyedWhileItsWorkersReadNothingArrivesAfterwards)
{
    makeNetwork(6);
    for (const TServerRec& s : servers)
        net->setLatency(s.Name, 30);
    int ready = 0, done = 0;
    {
        TServerInfoRun run;
        QObject::connect(&run, &TServerInfoRun::ready, [&] { ++ready; });
        QObject::connect(&run, &TServerInfoRun::done, [&] { ++done; });
        EXPECT_EQ(run.start(servers, 2, false).size(), 6);
        EXPECT_TRUE(run.running());
        // As the server-information window closes: its run cancels and waits for the workers.
    }
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(ready, 0);
    EXPECT_EQ(done, 0);
}

} // namespace
