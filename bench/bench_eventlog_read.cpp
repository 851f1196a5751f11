// Reading and formatting event records through the event-log reader against a generated network:
// records per second for the plain fields, and with the message and category texts (the first
// pass over a source loads its message files, the rest use the kept tables).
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

    const QString host = net->hostNames().value(0);
    for (const bool withText : {false, true}) {
        ClearMessageModuleCache();
        TNTEventLog reader;
        reader.SetServer(host);
        reader.SetLog("Application");
        reader.SetSource("Application");
        reader.Open();
        if (!reader.Active()) {
            std::printf("cannot open the log of %s\n", qPrintable(host));
            return 1;
        }
        t.restart();
        quint64 n = 0, chars = 0;
        if (reader.First()) {
            std::uint32_t number = reader.Record().RecordNumber();
            do {
                TNTEventLogRecord& rec = reader.Record();
                chars += rec.SourceName().size() + rec.EventTypeName().size() + rec.AccountName().size();
                if (withText)
                    chars += rec.Description().size() + rec.CategoryText().size();
                ++n;
            } while (reader.ReadRecordNumber(--number));
        }
        const double secs = t.elapsed() / 1000.0;
        std::printf("%-28s %10llu records %8.2f s %12.0f records/s (%llu chars)\n",
                    withText ? "fields + message texts:" : "fields only:", static_cast<unsigned long long>(n),
                    secs, secs > 0 ? n / secs : 0.0, static_cast<unsigned long long>(chars));
    }
    return 0;
}
