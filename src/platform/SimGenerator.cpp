// A benchmark network built from a few numbers: many servers, each log generated from a seed.

#include "SimModel.h"
#include "SimulatedNetwork.h"

#include <QJsonArray>

namespace svl::platform {

namespace {

// Builds one event template with the keys that loadModel reads back from a source's events. The id
// is a double because values such as 0xC0001B77 (3221232503) do not fit a signed int, while a
// double holds them exactly.
QJsonObject event(double id, int type, int weight, QStringList strings, const QString& sid = QString())
{
    QJsonObject o{
        {"id", id}, {"type", type}, {"weight", weight}, {"strings", QJsonArray::fromStringList(strings)}};
    // An empty sid leaves the key out, and loadModel then reads the template's sid as an empty
    // text.
    if (!sid.isEmpty())
        o.insert("sid", sid);
    return o;
}

// Hosts get the made-up addresses 10.100.0.1 onwards, which stay addresses up to 10.255.x.x.
constexpr double kMaxGeneratedHosts = 10000000;

} // namespace

// Sets one field of p from a name and a value. The name picks the range, numberAt checks the value
// against it, and the field is written after that check, so a refused value leaves p as it was and
// the reason in error.
bool SimulatedNetwork::setGeneratorArgument(GeneratorParams& p, const QString& name, const QString& value,
                                            QString* error)
{
    // The text as a number (a text that is none is refused by the range check below).
    bool isNumber = false;
    const double number = value.toDouble(&isNumber);
    // A text that is no number goes on as a JSON string. numberAt turns it into NaN, which lies in
    // no range, so "abc" gets the same message as a number out of range.
    const QJsonValue v = isNumber ? QJsonValue(number) : QJsonValue(value);
    double d = 0;
    if (name == QLatin1String("--hosts")) {
        if (!sim::numberAt(v, name, 0, kMaxGeneratedHosts, true, 0, &d, error))
            return false;
        p.hosts = int(d);
    } else if (name == QLatin1String("--records")) {
        if (!sim::numberAt(v, name, 0, sim::kMaxUInt32, true, 0, &d, error))
            return false;
        // The cap is the largest 32-bit value because loadLog reads the count back into a quint32
        // and would refuse more.
        p.recordsPerLog = quint64(d);
    } else if (name == QLatin1String("--seed")) {
        if (!sim::numberAt(v, name, 0, sim::kMaxUInt32, true, 0, &d, error))
            return false;
        p.seed = quint32(d);
    } else if (name == QLatin1String("--rate")) {
        // Unlike the other arguments, the rate may have a fraction: 0.5 adds a record every two
        // hours after the anchor time.
        if (!sim::numberAt(v, name, 0, sim::kMaxRatePerHour, false, 0, &d, error))
            return false;
        p.ratePerHour = d;
    } else {
        *error = QStringLiteral("unknown argument %1").arg(name);
        return false;
    }
    return true;
}

QJsonObject SimulatedNetwork::generateDescription(const GeneratorParams& p)
{
    // The ids hold a severity in the top bits and the event code in the low 16 bits, so 0x40001B7C
    // is event 7036. Weights set how often a template is drawn within a log: those of the System
    // log's three sources add up to 40, so the first one, with weight 30, makes about three
    // quarters of its records.
    QJsonObject sources{
        {"Service Control Manager",
         QJsonObject{
             {"messageFile", "%SystemRoot%\\system32\\services.exe"},
             {"events",
              QJsonArray{
                  event(0x40001B7C, 4, 30,
                        {"{pick:Windows Update|Print Spooler|BITS|WinHTTP Web Proxy Auto-Discovery Service}",
                         "{pick:running|stopped}"}),
                  event(0xC0001B77, 1, 2,
                        {"{pick:Print Spooler|SQL Server Agent}", "{int:1-3}", "60000", "1",
                         "Restart the service"})}}}},
        {"EventLog",
         QJsonObject{{"messageFile", "%SystemRoot%\\System32\\netevent.dll"},
                     {"events", QJsonArray{event(0x80001775, 4, 3, {}), event(0x80001776, 4, 3, {}),
                                           event(0x80001778, 1, 1,
                                                 {"{int:1-23}:{int:10-59}:{int:10-59}",
                                                  "{int:1-12}/{int:1-28}/2026"})}}}},
        {"Microsoft-Windows-Kernel-Power",
         QJsonObject{
             {"messageFile", "%SystemRoot%\\system32\\microsoft-windows-kernel-power-events.dll"},
             {"events", QJsonArray{event(41, 32, 1, {"{pick:0|80|159}", "0x0", "0x0", "0x0", "0x0"})}}}},
        {"Application Error",
         QJsonObject{
             {"messageFile", "%SystemRoot%\\System32\\wer.dll"},
             {"events", QJsonArray{event(1000, 1, 4,
                                         {"{pick:w3wp.exe|sqlservr.exe|explorer.exe}", "7.5.7601.17514",
                                          "{hex:8}", "{pick:ntdll.dll|kernelbase.dll}", "6.1.7601.17725",
                                          "{hex:8}", "c0000005"})}}}},
        {"MsiInstaller",
         QJsonObject{
             {"messageFile", "%SystemRoot%\\system32\\msimsg.dll"},
             {"events",
              QJsonArray{
                  event(11707, 4, 5,
                        {"{pick:Microsoft Visual C++ 2010  x64 Redistributable|7-Zip 9.20|Adobe Reader X}"}),
                  event(11708, 2, 1, {"{pick:Java 6 Update 31|Silverlight}"})}}}},
        {"Microsoft-Windows-Security-Auditing",
         QJsonObject{
             {"messageFile", "%SystemRoot%\\system32\\adtschema.dll"},
             {"parameterFile", "%SystemRoot%\\system32\\msobjs.dll"},
             {"events",
              QJsonArray{event(4624, 8, 40,
                               {"S-1-5-18", "{computer}$", "{domain}", "0x3e7",
                                "S-1-5-21-1004336348-1177238915-682003330-1013", "{user}", "{domain}",
                                "0x{hex:6}", "{pick:2|3|10}"}),
                         event(4634, 8, 20,
                               {"S-1-5-21-1004336348-1177238915-682003330-1013", "{user}", "{domain}",
                                "0x{hex:6}", "3"}),
                         event(4625, 16, 3, {"{user}", "{domain}", "%%2313", "0xc000006d", "{ip}"}),
                         event(4672, 8, 10,
                               {"S-1-5-18", "SYSTEM", "NT AUTHORITY", "0x3e7", "SeBackupPrivilege"})}}}},
    };
    // loadModel gives these lists to logs that name no sources of their own, matching the log name
    // exactly. A name in p.logs that is missing here gets an empty list, and its records fall back
    // to the plain EventLog ones in materialize.
    QJsonObject logSources{
        {"System", QJsonArray{"Service Control Manager", "EventLog", "Microsoft-Windows-Kernel-Power"}},
        {"Application", QJsonArray{"Application Error", "MsiInstaller"}},
        {"Security", QJsonArray{"Microsoft-Windows-Security-Auditing"}},
    };
    QJsonArray hosts;
    // Host i takes the seed p.seed + i in 32-bit arithmetic, so the sum wraps instead of leaving
    // the range that loadLog accepts: seed 4294967295 gives the second host seed 0. loadLog also
    // mixes in the host and log names, which keeps the logs of one host apart.
    for (int i = 0; i < p.hosts; ++i) {
        QJsonArray logs;
        for (const QString& l : p.logs)
            logs.append(QJsonObject{{"name", l},
                                    {"generate", QJsonObject{{"count", double(p.recordsPerLog)},
                                                             {"seed", double(p.seed + quint32(i))},
                                                             {"days", 30},
                                                             {"ratePerHour", p.ratePerHour}}}});
        hosts.append(QJsonObject{
            {"name", QStringLiteral("SRV%1").arg(i + 1, 4, 10, QLatin1Char('0'))},
            {"address", QStringLiteral("10.%1.%2.%3")
                            .arg(100 + (i + 1) / 65536)
                            .arg(((i + 1) / 256) % 256)
                            .arg((i + 1) % 256)},
            {"os", QJsonObject{{"caption", "Microsoft Windows Server 2008 R2 Standard "},
                               {"version", "6.1.7601"},
                               {"servicePack", "Service Pack 1"},
                               {"productType", 3}}},
            {"disks", QJsonArray{QJsonObject{{"drive", "C:"}, {"sizeGB", 80}, {"freeGB", 10 + i % 60}}}},
            {"logs", logs}});
    }
    // The result has no users list, so {user} in the templates expands to Administrator. It names
    // no anchor time either, which leaves the model's own anchor as the end of the 30 days.
    return QJsonObject{
        {"format", 1},
        {"seed", double(p.seed)},
        {"local", QJsonObject{{"name", "BENCH-WS"}, {"domain", p.domain}, {"user", "BENCH\\admin"}}},
        {"sources", sources},
        {"logSources", logSources},
        {"hosts", hosts}};
}

} // namespace svl::platform
