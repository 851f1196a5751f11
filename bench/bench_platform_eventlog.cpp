// Generating a benchmark network with a million records and reading them through the classic
// event-log interface, newest first: one record per call (a size probe, then an exactly sized read
// per record) and with a buffer filled with as many records as fit, from 1 and
// from several threads, first as fast as the simulation goes, then with a latency of 1 ms per call
// (a computer across a network), where threads must help as they would against real servers.
//
//   bench_platform_eventlog [hosts] [records per log] [threads] [latency ms]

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

struct Tally {
    std::atomic<quint64> records{0};
    std::atomic<quint64> calls{0};
};

// Reads the newest `limit` records of one log (all when 0), newest first, by record number:
// bufferSize 0 probes each record and reads it with an exactly sized buffer; otherwise each call
// fills a buffer of that size from the next number on.
void readLog(const QString& host, const QString& log, quint32 bufferSize, quint64 limit, Tally& tally)
{
    EventLogService& el = eventLog();
    const EventLogHandle h = el.open(host, log);
    if (!h)
        return;
    quint32 oldest = 0, count = 0;
    el.oldestRecord(h, oldest);
    el.numberOfRecords(h, count);
    const quint64 want = limit ? qMin<quint64>(limit, count) : count;
    const quint32 flags = EVENTLOG_SEEK_READ_FLAG | EVENTLOG_BACKWARDS_READ_FLAG;
    QByteArray buf(qMax<quint32>(bufferSize, 4096), '\0');
    quint64 n = 0, calls = 0;
    quint32 number = oldest + count - 1;
    while (n < want) {
        quint32 got = 0, need = 0;
        if (bufferSize == 0) {
            ++calls;
            if (el.read(h, flags, number, nullptr, 0, got, need) || lastError() != ERROR_INSUFFICIENT_BUFFER_CODE)
                break;
            if (quint32(buf.size()) < need)
                buf.resize(qsizetype(need));
            ++calls;
            if (!el.read(h, flags, number, buf.data(), need, got, need))
                break;
            ++n;
            --number;
            continue;
        }
        ++calls;
        if (!el.read(h, flags, number, buf.data(), quint32(buf.size()), got, need)) {
            if (lastError() != ERROR_INSUFFICIENT_BUFFER_CODE)
                break;
            buf.resize(qsizetype(need));
            continue;
        }
        for (quint32 off = 0; off < got && n < want;
             off += *reinterpret_cast<const quint32*>(buf.constData() + off)) {
            ++n;
            --number;
        }
    }
    el.close(h);
    tally.records += n;
    tally.calls += calls;
}

// Reads the logs of the given hosts from nThreads threads; prints one line; gives records/s.
double run(QTextStream& out, const QString& title, const QStringList& hosts, const QStringList& logs,
         int nThreads, quint32 bufferSize, quint64 limit)
{
    std::atomic<int> next{0};
    Tally tally;
    QElapsedTimer t;
    t.start();
    std::vector<QThread*> workers;
    for (int i = 0; i < nThreads; ++i) {
        workers.push_back(QThread::create([&] {
            for (int j; (j = next++) < hosts.size();)
                for (const QString& l : logs)
                    readLog(hosts[j], l, bufferSize, limit, tally);
        }));
        workers.back()->start();
    }
    for (QThread* w : workers) {
        w->wait();
        delete w;
    }
    const double secs = qMax(t.elapsed(), qint64(1)) / 1000.0;
    const quint64 records = tally.records.load();
    const quint64 calls = qMax<quint64>(tally.calls.load(), 1);
    out << title << ", " << nThreads << " thread(s): " << records << " records in "
        << QString::number(secs, 'f', 2) << " s, " << QString::number(double(records) / double(calls), 'f', 1)
        << " records per call (" << QString::number(records / secs, 'f', 0) << " records/s)\n";
    out.flush();
    return records / secs;
}

void ratio(QTextStream& out, int nThreads, double one, double many)
{
    out << "  " << nThreads << " threads / 1 thread: " << QString::number(many / qMax(one, 1e-9), 'f', 1) << "x\n";
    out.flush();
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
    const int latencyMs = args.size() > 4 ? args[4].toInt() : 1;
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

    const QStringList hosts = net->hostNames();
    out << "\nno latency, every log read whole:\n";
    for (const quint32 bufferSize : {0u, 64u * 1024u}) {
        const char* title = bufferSize ? "64 KiB buffer reads" : "exact per-record reads";
        const double one = run(out, title, hosts, p.logs, 1, bufferSize, 0);
        ratio(out, threads, one, run(out, title, hosts, p.logs, threads, bufferSize, 0));
    }

    // With latency every call costs a round trip: a few hosts, and per-record reads of the newest
    // records only, keep the run short.
    const QStringList some = hosts.mid(0, qMax(16, threads * 2));
    for (const QString& h : some)
        net->setLatency(h, latencyMs);
    out << "\n" << latencyMs << " ms per call, " << some.size() << " hosts:\n";
    const char* exactTitle = "exact per-record reads, newest 25 of each log";
    double one = run(out, exactTitle, some, p.logs, 1, 0, 25);
    ratio(out, threads, one, run(out, exactTitle, some, p.logs, threads, 0, 25));
    const char* bufferTitle = "4 KiB buffer reads, newest 400 of each log";
    one = run(out, bufferTitle, some, p.logs, 1, 4096, 400);
    ratio(out, threads, one, run(out, bufferTitle, some, p.logs, threads, 4096, 400));
    installNetwork(nullptr);
    return 0;
}
