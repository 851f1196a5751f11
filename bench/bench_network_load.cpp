// Loading a network description: the time a description of N hosts (three generated logs each, as
// `svl-netsim generate` writes them) takes to load, then to look every host up once by name and
// by address (what `svl-netsim list` and a status scan do), and both per host, for growing N. Work
// that grows with the hosts alone shows a flat time per host.
//
//   bench_network_load [host counts, default 1000 2000 4000 8000 16000]

#include "BenchSupport.h"
#include "SimulatedNetwork.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTextStream>

using namespace svl::platform;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QList<int> counts;
    for (const QString& a : app.arguments().mid(1))
        counts.append(a.toInt());
    if (counts.isEmpty())
        counts = {1000, 2000, 4000, 8000, 16000};
    QTextStream out(stdout);
    out << "hosts     JSON KiB   load s   us/host  lookups s   us/host\n";
    for (const int n : counts) {
        GeneratorParams p;
        p.hosts = n;
        p.recordsPerLog = 1000;
        const QByteArray json = QJsonDocument(SimulatedNetwork::generateDescription(p)).toJson();
        QTemporaryDir dir;
        QString error;
        QElapsedTimer t;
        t.start();
        auto net = SimulatedNetwork::fromJson(json, dir.path(), dir.path() + "/network.json.state", &error);
        const qint64 ns = t.nsecsElapsed();
        if (!net) {
            out << "cannot load: " << error << "\n";
            return 1;
        }
        t.restart();
        int found = 0;
        for (const QString& h : net->hostNames()) {
            const HostSummary s = net->hostSummary(h);
            found += net->isSimulated(s.address) ? 1 : 0;
        }
        const qint64 lookupNs = t.nsecsElapsed();
        if (found != n) {
            out << "only " << found << " of " << n << " hosts found by address\n";
            return 1;
        }
        out << QString::number(n).leftJustified(9) << QString::number(json.size() / 1024).rightJustified(9)
            << QString::number(ns / 1e9, 'f', 2).rightJustified(9)
            << QString::number(ns / 1e3 / n, 'f', 1).rightJustified(10)
            << QString::number(lookupNs / 1e9, 'f', 2).rightJustified(11)
            << QString::number(lookupNs / 1e3 / n, 'f', 1).rightJustified(10) << "\n";
        out.flush();
    }
    out << "peak memory: " << QString::number(svl::bench::peakMemoryMb(), 'f', 0) << " MB\n";
    return 0;
}
