// Reading and formatting event records through the event-log reader: records per second for the
// plain fields, and with the message and category texts (the first record of a source loads its
// message files, the rest use the kept tables). A generated network gives the volume (its sources
// have no message files, so its texts are the fixed ones); the demo network gives real formatting.
// Then records per call to the log, with and without read-ahead, with and without latency.
//   bench_eventlog_read [records of the generated log, default 50000]
#include "AppContext.h"
#include "MessageFileCache.h"
#include "NTEventLog.h"
#include "SimulatedNetwork.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <cstdio>

using namespace svl;

namespace {

// Reads every record of one log newest first, once with the plain fields and once with the
// message and category texts too.
bool benchLog(const QString& host, const QString& log)
{
    QElapsedTimer t;
    for (const bool withText : {false, true}) {
        ClearMessageModuleCache();
        TNTEventLog reader;
        reader.SetServer(host);
        reader.SetLog(log);
        reader.SetSource(log);
        reader.Open();
        if (!reader.Active()) {
            std::printf("cannot open the log of %s\n", qPrintable(host));
            return false;
        }
        t.restart();
        quint64 n = 0, chars = 0, fallbacks = 0;
        if (reader.First()) {
            std::uint32_t number = reader.Record().RecordNumber();
            do {
                TNTEventLogRecord& rec = reader.Record();
                chars += rec.SourceName().size() + rec.EventTypeName().size() + rec.AccountName().size();
                if (withText) {
                    const QString text = rec.Description();
                    fallbacks += text.startsWith(QLatin1String("The description for Event ID (")) ? 1 : 0;
                    chars += text.size() + rec.CategoryText().size();
                }
                ++n;
            } while (reader.ReadRecordNumber(--number));
        }
        const double secs = t.elapsed() / 1000.0;
        std::printf("%-28s %10llu records %8.2f s %12.0f records/s (%llu chars, %llu fixed texts)\n",
                    withText ? "fields + message texts:" : "fields only:", static_cast<unsigned long long>(n),
                    secs, secs > 0 ? n / secs : 0.0, static_cast<unsigned long long>(chars),
                    static_cast<unsigned long long>(fallbacks));
    }
    return true;
}

// Reads the newest `limit` records of a log by record number, newest first, with the given
// read-ahead; prints records per call to the log and records per second.
void benchReadAhead(const QString& host, const QString& log, std::uint32_t readAhead, quint64 limit,
                    const char* latency)
{
    TNTEventLog reader;
    reader.SetReadAheadBytes(readAhead);
    reader.SetServer(host);
    reader.SetLog(log);
    reader.SetSource(log);
    reader.Open();
    if (!reader.Active())
        return;
    QElapsedTimer t;
    t.start();
    quint64 n = 0;
    if (reader.First()) {
        std::uint32_t number = reader.Record().RecordNumber();
        do
            ++n;
        while (n < limit && reader.ReadRecordNumber(--number));
    }
    const double secs = qMax<qint64>(t.elapsed(), 1) / 1000.0;
    const QString what = readAhead ? QStringLiteral("read-ahead %1 KiB").arg(readAhead / 1024)
                                   : QStringLiteral("one record per call");
    std::printf("%-22s %-10s %8llu records %7llu calls %7.1f records/call %10.0f records/s\n", qPrintable(what),
                latency, static_cast<unsigned long long>(n), static_cast<unsigned long long>(reader.ReadCalls()),
                double(reader.RecordsRead()) / double(qMax<std::uint64_t>(reader.ReadCalls(), 1)), n / secs);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    ctx().ProgramFolder = home.path() + u'/';

    platform::GeneratorParams params;
    params.hosts = 2;
    params.recordsPerLog = argc > 1 ? QByteArray(argv[1]).toULongLong() : 50000;
    params.logs = {"Application"};
    QElapsedTimer t;
    t.start();
    QString error;
    const QByteArray json = QJsonDocument(platform::SimulatedNetwork::generateDescription(params)).toJson();
    auto net = platform::SimulatedNetwork::fromJson(json, home.path(), QString(), &error);
    if (!net) {
        std::printf("cannot build the network: %s\n", qPrintable(error));
        return 1;
    }
    platform::installNetwork(net);
    std::printf("generated %llu records in %.2f s\n", static_cast<unsigned long long>(params.recordsPerLog),
                t.elapsed() / 1000.0);

    if (!benchLog(net->hostNames().value(0), "Application"))
        return 1;

    // Records per call: the reader's read-ahead against one record per call, without latency and
    // with 1 ms per call (the newest 1,000 records then, to keep the run short).
    const QString host = net->hostNames().value(0);
    std::printf("reading by record number, newest first:\n");
    for (const std::uint32_t readAhead : {0u, 8u * 1024u, TNTEventLog::DefaultReadAheadBytes})
        benchReadAhead(host, "Application", readAhead, params.recordsPerLog, "no latency");
    net->setLatency(host, 1);
    for (const std::uint32_t readAhead : {0u, 8u * 1024u, TNTEventLog::DefaultReadAheadBytes})
        benchReadAhead(host, "Application", readAhead, 1000, "1 ms/call");
    net->setLatency(host, 0);

    // The demo network's sources have message files: the texts there come from them.
    QString demo = qEnvironmentVariable("SARNIVEL_NETWORK");
    if (demo.isEmpty())
        demo = QCoreApplication::applicationDirPath() + "/../bin/demo-network/network.json";
    auto demoNet = platform::SimulatedNetwork::fromFile(demo, &error, home.path() + "/demo.state");
    if (!demoNet) {
        std::printf("no demo network (%s)\n", qPrintable(error));
        return 0;
    }
    platform::installNetwork(demoNet);
    std::printf("demo network, DC01 Security:\n");
    benchLog("DC01", "Security");
    std::printf("demo network, APP01 Application:\n");
    benchLog("APP01", "Application");
    return 0;
}
