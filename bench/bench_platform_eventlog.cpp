// Generating a benchmark network with a million records and reading them all through the classic
// event-log interface, newest first, the way a retrieval reads them (a size probe, then an exactly
// sized read per record) and with a large buffer.
//
//   bench_platform_eventlog [hosts] [records per log] [threads]

#include "Platform.h"
#include "SimulatedNetwork.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QThread>
#include <QTextStream>
#include <atomic>
#include <cstdio>
#include <vector>

using namespace svl::platform;

namespace {

// Reads every record of one log newest first; returns the number read.
quint64 readLog(const QString& host, const QString& log, bool exact)
{
    EventLogService& el = eventLog();
    const EventLogHandle h = el.open(host, log);
    if (!h)
        return 0;
    quint32 oldest = 0, count = 0;
    el.oldestRecord(h, oldest);
    el.numberOfRecords(h, count);
    QByteArray buf(exact ? 0 : 256 * 1024, '\0');
    quint64 n = 0;
    if (exact) {
        for (qint64 pos = qint64(count) - 1; pos >= 0; --pos) {
            quint32 got = 0, need = 0;
            const quint32 number = oldest + quint32(pos);
            if (!el.read(h, EVENTLOG_SEEK_READ_FLAG | EVENTLOG_BACKWARDS_READ_FLAG, number, nullptr, 0, got,
                         need) &&
                lastError() == ERROR_INSUFFICIENT_BUFFER_CODE) {
                if (quint32(buf.size()) < need)
                    buf.resize(int(need));
                if (el.read(h, EVENTLOG_SEEK_READ_FLAG | EVENTLOG_BACKWARDS_READ_FLAG, number, buf.data(),
                            need, got, need))
                    ++n;
            }
        }
    } else {
        quint32 got = 0, need = 0;
        while (el.read(h, EVENTLOG_SEQUENTIAL_READ_FLAG | EVENTLOG_BACKWARDS_READ_FLAG, 0, buf.data(),
                       quint32(buf.size()), got, need)) {
            for (quint32 off = 0; off < got; off += *reinterpret_cast<const quint32*>(buf.constData() + off))
                ++n;
        }
    }
    el.close(h);
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    GeneratorParams p;
    p.hosts = args.size() > 1 ? args[1].toInt() : 200;
    p.recordsPerLog = args.size() > 2 ? args[2].toULongLong() : 1700;
    const int threads = args.size() > 3 ? args[3].toInt() : 8;
    QTextStream out(stdout);

    QElapsedTimer t;
    t.start();
    const QJsonObject description = SimulatedNetwork::generateDescription(p);
    const QByteArray json = QJsonDocument(description).toJson(QJsonDocument::Compact);
    QString error;
    auto net = SimulatedNetwork::fromJson(json, QString(), QString(), &error);
    if (!net) {
        out << "cannot load: " << error << "\n";
        return 1;
    }
    installNetwork(net);
    const double loadSecs = t.elapsed() / 1000.0;
    const quint64 total = quint64(p.hosts) * quint64(p.logs.size()) * p.recordsPerLog;
    out << "network: " << p.hosts << " hosts, " << p.logs.size() << " logs each, " << total << " records\n";
    out << "description built and loaded: " << QString::number(loadSecs, 'f', 2) << " s ("
        << json.size() / 1024 << " KiB of JSON)\n";

    // Materialise every record once (what generating them costs), without the event-log API.
    t.restart();
    quint64 made = 0;
    for (const QString& h : net->hostNames())
        for (const QString& l : p.logs)
            made += quint64(net->newestRecords(h, l, int(p.recordsPerLog)).size());
    const double genSecs = t.elapsed() / 1000.0;
    out << "generated " << made << " records: " << QString::number(genSecs, 'f', 2) << " s ("
        << QString::number(made / genSecs, 'f', 0) << " records/s)\n";
    out.flush();

    for (bool exact : {true, false}) {
        for (int nThreads : {1, threads}) {
            std::atomic<int> next{0};
            std::atomic<quint64> read{0};
            const QStringList hosts = net->hostNames();
            t.restart();
            std::vector<QThread*> workers;
            for (int i = 0; i < nThreads; ++i) {
                workers.push_back(QThread::create([&] {
                    for (int j; (j = next++) < hosts.size();)
                        for (const QString& l : p.logs)
                            read += readLog(hosts[j], l, exact);
                }));
                workers.back()->start();
            }
            for (QThread* w : workers) {
                w->wait();
                delete w;
            }
            const double secs = t.elapsed() / 1000.0;
            out << (exact ? "exact per-record reads" : "sequential 256 KiB reads") << ", " << nThreads
                << " thread(s): " << read.load() << " records in " << QString::number(secs, 'f', 2) << " s ("
                << QString::number(read.load() / secs, 'f', 0) << " records/s)\n";
            out.flush();
        }
    }
    installNetwork(nullptr);
    return 0;
}
