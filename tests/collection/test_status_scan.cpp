// Status scans against a small simulated network: every probe outcome, OS details read and
// stored, the skip-WMI form, the local computer, a host that goes offline in the middle of its
// probe, cancelling, and a scan object destroyed while its threads run.

#include "../inventory/InventoryFixture.h"
#include "../inventory/SmallNetwork.h"

#include "OSVersionInfo.h"
#include "SimulatedNetwork.h"
#include "StatusScan.h"

#include <QSignalSpy>
#include <QTest>

#include <map>

using namespace svl;
using namespace svl::test;

namespace {

TServerRec server(int id, const QString& name, const QString& fqdn = QString(), const QString& user = QString(),
                  const QString& password = QString())
{
    TServerRec r;
    r.Id = id;
    r.Name = name;
    r.FQDN = fqdn;
    r.User = user;
    r.Password = password;
    r.Kind = NodeServer;
    return r;
}

// Runs a scan to its end and keeps what it reported.
struct ScanRun {
    std::map<int, TServerRec> results;
    std::map<int, bool> withOs;
    QList<std::pair<int, QString>> logs;
    QStringList doneRows;
    int finished = 0;

    void attach(StatusScan& scan)
    {
        QObject::connect(&scan, &StatusScan::serverStatus, [this](const TServerRec& r, bool os) {
            results[r.Id] = r;
            withOs[r.Id] = os;
        });
        QObject::connect(&scan, &StatusScan::threadLog, [this](int level, const QString& t) { logs.append({level, t}); });
        QObject::connect(&scan, &StatusScan::rowUpdate, [this](const QString& s, const QString& t, int, bool done) {
            if (done)
                doneRows.append(s + u'|' + t);
        });
        QObject::connect(&scan, &StatusScan::finished, [this] { ++finished; });
    }
    bool waitFinished(int ms = 10000)
    {
        return QTest::qWaitFor([this] { return finished != 0; }, ms) && finished == 1;
    }
};

StatusScanSettings settings(int threads, bool skipWmi = false)
{
    StatusScanSettings s;
    s.maxThreads = threads;
    s.skipWmi = skipWmi;
    return s;
}

} // namespace

TEST(StatusScan, ClassifiesEveryOutcomeAndStoresOsDetails)
{
    SmallNetwork net;
    InventoryDb db;
    const int lst = db.list(QStringLiteral("L"));
    const int g = db.group(lst, QStringLiteral("G"));
    QList<TServerRec> servers;
    struct Expect {
        int status;
        bool os;
    };
    std::map<int, Expect> expected;
    auto add = [&](const QString& name, int status, bool os, const QString& user = QString(),
                   const QString& password = QString()) {
        const int id = db.server(lst, g, name);
        servers.append(server(id, name, name.toLower() + QStringLiteral(".corp.lan"), user, password));
        expected[id] = {status, os};
        return id;
    };
    const int online = add(QStringLiteral("ONLINE1"), 5, true);
    add(QStringLiteral("OFFLINE1"), 1, false);
    const int denied = add(QStringLiteral("DENIED1"), 2, false);
    add(QStringLiteral("REGONLY1"), 4, false);
    const int wmiOnly = add(QStringLiteral("WMIONLY1"), 3, true);
    add(QStringLiteral("SVCONLY1"), 5, true, QStringLiteral("CORP\\svc"), QStringLiteral("Svc-Pass-1"));
    // Credentials that IPC$ refuses: the registry is not tried, WMI refuses them too.
    const int refused = add(QStringLiteral("SVCONLY1"), 2, false, QStringLiteral("CORP\\svc"), QStringLiteral("wrong"));
    // A known OS is not read again.
    servers.last().Id = refused;
    TServerRec known = server(db.server(lst, g, QStringLiteral("ONLINE1")), QStringLiteral("ONLINE1"));
    known.OSType = OSServer2008;
    servers.append(known);
    expected[known.Id] = {5, false};

    StatusScanSettings s = settings(3);
    s.dbProtocol = QStringLiteral("sqlite-3");
    s.dbString = db.fileName();
    StatusScan scan(servers, s, ScanServices::current());
    ScanRun run;
    run.attach(scan);
    EXPECT_EQ(scan.start(), 3);
    ASSERT_TRUE(run.waitFinished());
    EXPECT_FALSE(scan.isRunning());
    EXPECT_EQ(scan.done(), int(servers.size()));

    ASSERT_EQ(run.results.size(), expected.size());
    for (const auto& [id, e] : expected) {
        EXPECT_EQ(run.results[id].Status, e.status) << "server " << id;
        EXPECT_EQ(run.withOs[id], e.os) << "server " << id;
    }
    EXPECT_EQ(run.results[online].OSVerBuild, 7601);
    EXPECT_EQ(run.results[online].OSType, OSServer2008R2);
    EXPECT_EQ(run.results[wmiOnly].OSType, OSServer2003);
    EXPECT_EQ(run.results[wmiOnly].OSEditionStr, "Microsoft(R) Windows(R) Server 2003, Standard Edition");
    // The OS columns are stored by the scan's own connection; the others stay empty.
    EXPECT_EQ(db.value(QStringLiteral("SELECT OSVerBuild FROM svlServers WHERE SrvID = %1").arg(online)).toInt(), 7601);
    EXPECT_EQ(db.value(QStringLiteral("SELECT OSEditionStr FROM svlServers WHERE SrvID = %1").arg(wmiOnly)).toString(),
              "Microsoft(R) Windows(R) Server 2003, Standard Edition");
    EXPECT_TRUE(db.value(QStringLiteral("SELECT OSEditionStr FROM svlServers WHERE SrvID = %1").arg(denied)).isNull());
    EXPECT_TRUE(db.value(QStringLiteral("SELECT OSEditionStr FROM svlServers WHERE SrvID = %1").arg(known.Id)).isNull());

    // One finished row per server, and log lines for all but the online ones.
    EXPECT_EQ(run.doneRows.size(), servers.size());
    EXPECT_TRUE(run.doneRows.contains("offline1.corp.lan|Server is: Offline"));
    const QString hint = QStringLiteral(
        " This may indicate that a firewall is up or misconfigured to allow remote registry administration or remote "
        "WMI access.");
    int warnings = 0;
    int infos = 0;
    for (const auto& [level, text] : run.logs) {
        EXPECT_FALSE(text.contains("Svc-Pass-1") || text.contains("wrong")) << "a password in a log line";
        if (level == LevelWarning)
            ++warnings;
        if (level == LevelInformation)
            ++infos;
    }
    EXPECT_EQ(warnings, 4); // DENIED1, REGONLY1, WMIONLY1, the refused credentials
    EXPECT_EQ(infos, 1);    // OFFLINE1
    EXPECT_TRUE(std::any_of(run.logs.begin(), run.logs.end(), [&](const auto& l) {
        return l.second == "GetOnlinestatus received: \"Online with Access Denied\"." + hint
                               + "\r\tServer:\tdenied1.corp.lan\r\tCredential:\tCurrent Logged on User";
    }));
    EXPECT_TRUE(std::any_of(run.logs.begin(), run.logs.end(), [&](const auto& l) {
        return l.second.endsWith("\r\tServer:\tsvconly1.corp.lan\r\tCredential:\tCORP\\svc");
    }));
}

TEST(StatusScan, SkipWmiAndTheLocalComputer)
{
    SmallNetwork net;
    // Skip WMI with the registry reachable: 5, without OS details.
    {
        StatusScanSettings s = settings(2, true);
        s.debugMode = true;
        StatusScan scan({server(1, QStringLiteral("REGONLY1"))}, s, ScanServices::current());
        ScanRun run;
        run.attach(scan);
        scan.start();
        ASSERT_TRUE(run.waitFinished());
        EXPECT_EQ(run.results[1].Status, 5);
        EXPECT_FALSE(run.withOs[1]);
        // In debug mode the timings go out at level 3.
        ASSERT_EQ(run.logs.size(), 1);
        EXPECT_EQ(run.logs.first().first, LevelDebug);
        EXPECT_TRUE(run.logs.first().second.startsWith("GetOnlinestatus debug timing: ")) << run.logs.first().second.toStdString();
    }
    // The local computer by its name in another case: WMI and the OS details through "." without
    // the server's credentials (which the IPC$ share refuses, so the registry is not tried).
    net.net->clearJournal();
    StatusScan scan({server(2, QStringLiteral("admin-ws01"), QStringLiteral("admin-ws01.corp.lan"),
                            QStringLiteral("CORP\\svc"), QStringLiteral("wrong"))},
                    settings(1), ScanServices::current());
    ScanRun run;
    run.attach(scan);
    scan.start();
    ASSERT_TRUE(run.waitFinished());
    EXPECT_EQ(run.results[2].Status, 3);
    EXPECT_TRUE(run.withOs[2]);
    EXPECT_EQ(run.results[2].OSType, OSWindows7);
    const QStringList journal = net.net->journal();
    EXPECT_EQ(journal.filter("wmi . -> 0").size(), 2) << journal.join('\n').toStdString();
    EXPECT_TRUE(journal.filter("wmi admin-ws01").isEmpty()) << journal.join('\n').toStdString();
}

namespace {

// A registry that takes a host off the network when the probe reaches it (after its ping).
class DroppingRegistry : public platform::RegistryService {
public:
    DroppingRegistry(platform::RegistryService* inner, std::shared_ptr<platform::SimulatedNetwork> net, QString host)
        : m_inner(inner), m_net(std::move(net)), m_host(std::move(host))
    {
    }
    std::shared_ptr<platform::RegistryHive> connect(const QString& computer) override
    {
        if (computer.contains(m_host, Qt::CaseInsensitive))
            m_net->setOnline(m_host, false);
        return m_inner->connect(computer);
    }

private:
    platform::RegistryService* m_inner;
    std::shared_ptr<platform::SimulatedNetwork> m_net;
    QString m_host;
};

} // namespace

TEST(StatusScan, AHostThatGoesOfflineMidScan)
{
    SmallNetwork net;
    ScanServices services = ScanServices::current();
    DroppingRegistry registry(services.services.registry, net.net, QStringLiteral("ONLINE1"));
    services.services.registry = &registry;
    const QList<TServerRec> servers = {server(1, QStringLiteral("REGONLY1")), server(2, QStringLiteral("ONLINE1")),
                                       server(3, QStringLiteral("WMIONLY1")), server(4, QStringLiteral("ONLINE1"))};
    StatusScan scan(servers, settings(1), services);
    ScanRun run;
    run.attach(scan);
    scan.start();
    ASSERT_TRUE(run.waitFinished());
    // It answered the ping, then neither registry nor WMI: access denied with the warning; the
    // scan goes on, and the next probe of it finds it offline.
    EXPECT_EQ(run.results[1].Status, 4);
    EXPECT_EQ(run.results[2].Status, 2);
    EXPECT_FALSE(run.withOs[2]);
    EXPECT_EQ(run.results[3].Status, 3);
    EXPECT_EQ(run.results[4].Status, 1);
    EXPECT_EQ(run.doneRows.size(), 4);
}

TEST(StatusScan, CancelAndDestroyWhileRunning)
{
    SmallNetwork net;
    net.net->setLatency(QStringLiteral("ONLINE1"), 40);
    QList<TServerRec> many;
    for (int i = 1; i <= 20; ++i)
        many.append(server(i, QStringLiteral("ONLINE1")));
    {
        StatusScan scan(many, settings(2), ScanServices::current());
        ScanRun run;
        run.attach(scan);
        scan.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !run.results.empty(); }, 10000)); // under way
        scan.cancel();
        ASSERT_TRUE(run.waitFinished());
        EXPECT_LT(scan.done(), 20);
        EXPECT_EQ(int(run.results.size()), scan.done()); // each server in hand was finished
    }
    // Destroyed at once: it waits for its threads, and nothing arrives afterwards.
    ScanRun late;
    {
        auto scan = std::make_unique<StatusScan>(many, settings(4), ScanServices::current());
        late.attach(*scan);
        scan->start();
    }
    // Whatever it had sent before it ended is delivered now; nothing of it may be there.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(late.finished, 0);
    EXPECT_TRUE(late.results.empty());
}

TEST(StatusScan, NoServersStartsNoThread)
{
    SmallNetwork net;
    StatusScan scan({}, settings(5), ScanServices::current());
    EXPECT_EQ(scan.start(), 0);
    EXPECT_FALSE(scan.isRunning());
    StatusScan none({server(1, QStringLiteral("ONLINE1"))}, settings(0), ScanServices::current());
    EXPECT_EQ(none.start(), 0);
}
