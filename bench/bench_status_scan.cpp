// A status scan of many servers on a generated network where every call to a host takes a fixed
// time: the scan's wall time against servers x per-server time / threads, the per-server time
// measured by a one-thread scan of a sample of the same servers.
//   bench_status_scan [servers, default 400] [latency ms per call, default 20] [threads, default 50]
#include "SimulatedNetwork.h"
#include "StatusScan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <cstdio>

using namespace svl;

namespace {

// Runs one scan to its end; the wall time in milliseconds.
qint64 runScan(const QList<TServerRec>& servers, int threads, int* statusCounts)
{
    StatusScanSettings s;
    s.maxThreads = threads;
    s.priority = 3;
    StatusScan scan(servers, s, ScanServices::current());
    QEventLoop loop;
    QObject::connect(&scan, &StatusScan::finished, &loop, &QEventLoop::quit);
    QObject::connect(&scan, &StatusScan::serverStatus, [statusCounts](const TServerRec& r, bool) {
        if (statusCounts && r.Status < 6)
            ++statusCounts[r.Status];
    });
    QElapsedTimer t;
    t.start();
    if (scan.start() > 0)
        loop.exec();
    return t.elapsed();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int servers = argc > 1 ? std::max(1, atoi(argv[1])) : 400;
    const int latency = argc > 2 ? std::max(0, atoi(argv[2])) : 20;
    const int threads = argc > 3 ? std::max(1, atoi(argv[3])) : 50;

    QTemporaryDir dir;
    platform::GeneratorParams p;
    p.hosts = servers;
    p.recordsPerLog = 10;
    QString error;
    auto net = platform::SimulatedNetwork::fromJson(
        QJsonDocument(platform::SimulatedNetwork::generateDescription(p)).toJson(), dir.path(),
        dir.filePath(QStringLiteral("state")), &error);
    if (!net) {
        std::printf("cannot build the network: %s\n", qPrintable(error));
        return 1;
    }
    platform::installNetwork(net);
    QList<TServerRec> list;
    int id = 0;
    for (const QString& host : net->hostNames()) {
        net->setLatency(host, latency);
        TServerRec r;
        r.Id = ++id;
        r.Name = host;
        r.FQDN = net->hostSummary(host).fqdn;
        r.Kind = NodeServer;
        list.append(r);
    }

    // The per-server time: one thread over a sample.
    const int sample = std::min<int>(int(list.size()), 40);
    const qint64 sampleMs = runScan(list.mid(0, sample), 1, nullptr);
    const double perServer = double(sampleMs) / sample;

    int counts[6] = {};
    const qint64 wall = runScan(list, threads, counts);
    const int used = std::min<int>(threads, int(list.size()));
    const double expected = list.size() * perServer / used;
    std::printf("status scan: %lld servers, %d ms per call, %d threads\n", static_cast<long long>(list.size()),
                latency, used);
    std::printf("  per-server time (1 thread, %d servers): %.1f ms\n", sample, perServer);
    std::printf("  scan wall time: %lld ms; servers x per-server / threads = %.0f ms; ratio %.2f\n",
                static_cast<long long>(wall), expected, expected > 0 ? wall / expected : 0.0);
    std::printf("  statuses: offline %d, denied %d, registry denied %d, WMI denied %d, online %d\n", counts[1],
                counts[2], counts[3], counts[4], counts[5]);
    platform::installNetwork(nullptr);
    return 0;
}
