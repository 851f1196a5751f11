// "Get Events" through the control object on the bundled demo network: real message formatting,
// credentials for the server that refuses the current user, disk rows, and a second retrieval
// that stores only what the clock has added since.

#include "retrieval_support.h"

#include <QSqlQuery>

using namespace svl;
using namespace svl::test;

namespace {

class DemoNetwork : public RetrievalFixture {};

TEST_F(DemoNetwork, GetEventsStoresTheSelectedLogsThenOnlyWhatIsNew)
{
    QDateTime now = QDateTime::currentDateTimeUtc();
    pf::setClock([&now] { return now; });
    QString error;
    net = pf::SimulatedNetwork::fromFile(binDir() + "/demo-network/network.json", &error, dir.filePath("state"));
    ASSERT_TRUE(net) << error.toStdString();
    pf::installNetwork(net);
    servers.clear();
    int reachable = 0;
    for (const QString& name : net->hostNames()) {
        const pf::HostSummary h = net->hostSummary(name);
        TServerRec s;
        s.Id = int(servers.size()) + 1;
        s.Name = h.name;
        s.FQDN = h.fqdn;
        s.Domain = h.domain;
        s.Status = std::uint8_t(h.statusCode);
        if (name == "EXCH01") { // refuses the current user; the service account is let in
            s.User = "CORP\\svc_sarnivel";
            s.Password = "Demo-Service-2026";
            s.Status = 5;
        }
        reachable += s.Status >= 4 ? 1 : 0;
        servers.append(s);
    }
    ASSERT_GT(reachable, 5);
    registerServers();
    opts.RetrieveMaxLimit = true;
    opts.RetrieveMaxEvents = 300;
    opts.RetrievingThreadsMax = 8;
    opts.DiskInfoEnabled = true;
    opts.DiskErrorLimit = 10;
    opts.DiskWarningLimit = 20;

    const TRetrievalTotals first = retrieve();
    ASSERT_EQ(first.kind, TRetrievalTotals::Completed);
    EXPECT_GT(first.eventsStored, 1000);
    EXPECT_EQ(db->value("SELECT COUNT(*) FROM (SELECT 1 FROM [svlEventLogs] GROUP BY [SrvID], [EventLog], "
                        "[RecordNr] HAVING COUNT(*) > 1)")
                  .toInt(),
              0);
    EXPECT_EQ(db->value("SELECT MAX(c) FROM (SELECT COUNT(*) AS c FROM [svlEventLogs] GROUP BY [SrvID], [EventLog])")
                  .toInt(),
              300);
    const int fallback =
        db->value("SELECT COUNT(*) FROM [svlEventLogs] WHERE [Message] LIKE 'The description for Event ID%'").toInt();
    EXPECT_LT(fallback, first.eventsStored / 2);
    const int exch = servers.at(net->hostNames().indexOf("EXCH01")).Id;
    EXPECT_GT(db->value(QString("SELECT COUNT(*) FROM [svlEventLogs] WHERE [SrvID] = %1").arg(exch)).toInt(), 0);
    // The share connection opened for EXCH01 is gone at the end.
    for (const pf::ShareConnection& c : pf::shares().connections())
        EXPECT_NE(c.server, "EXCH01.CORP.LAN");
    EXPECT_GT(db->count("SrvDiskInfo"), 0);

    // An hour later only the records written meanwhile are new.
    const int before = db->count("svlEventLogs");
    now = now.addSecs(3600);
    const TRetrievalTotals second = retrieve();
    EXPECT_GT(second.eventsStored, 0);
    EXPECT_LT(second.eventsStored, first.eventsStored);
    EXPECT_EQ(db->count("svlEventLogs"), before + second.eventsStored);
    EXPECT_EQ(db->value("SELECT COUNT(*) FROM (SELECT 1 FROM [svlEventLogs] GROUP BY [SrvID], [EventLog], "
                        "[RecordNr] HAVING COUNT(*) > 1)")
                  .toInt(),
              0);
    pf::resetClock();
}

} // namespace
