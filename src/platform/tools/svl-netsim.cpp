// svl-netsim: looks into a simulated Windows network from its description alone.
//
//   svl-netsim [--network <file or folder>] list
//   svl-netsim [--network <file or folder>] logs <computer>
//   svl-netsim [--network <file or folder>] records <computer> <log> [count]
//       one line per record, newest first: number, time written, type, event ID, source and the
//       insertion strings joined by "; "
//   svl-netsim generate [--hosts N] [--records N] [--seed N] [--rate N]
//
// Every text printed (names, captions, log names, record fields, reasons) shows line breaks and
// tabs as \r, \n, \t, other control characters as \x and their code (\x1B), and marks of
// bidirectional text as \u and theirs (\u202E).
//
// Without --network the description named by SARNIVEL_NETWORK is used, else the bundled demo.

#include "Platform.h"
#include "PrintableText.h"
#include "SimulatedNetwork.h"
#include "StandardStreams.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QTextStream>

using namespace svl::platform;

namespace {

// What the tool prints goes out with every write checked, so that a write the disk refuses is seen
// with its reason: a description written into a file on a full disk must not end as a success
// with half of it there.
QTextStream& out()
{
    return toolOut();
}

QTextStream& err()
{
    return toolErr();
}

int usage()
{
    err() << "usage: svl-netsim [--network <file or folder>] list\n"
             "       svl-netsim [--network <file or folder>] logs <computer>\n"
             "       svl-netsim [--network <file or folder>] records <computer> <log> [count]\n"
             "       svl-netsim generate [--hosts N] [--records N] [--seed N] [--rate N]\n";
    return 2;
}

QString statusText(int code)
{
    static const char* texts[] = {"UnChecked",
                                  "Offline",
                                  "Online with Access Denied",
                                  "Online with Registry Access Denied",
                                  "Online with WMI Access Denied",
                                  "Online"};
    return code >= 0 && code <= 5 ? QString::fromLatin1(texts[code]) : QString::number(code);
}

QString typeText(quint16 type)
{
    switch (type) {
    case 0:
    case 4:
        return "Information";
    case 1:
        return "Error";
    case 2:
        return "Warning";
    case 8:
        return "Success Audit";
    case 16:
        return "Failure Audit";
    case 32:
        return "Critical";
    default:
        return QStringLiteral("Unknown %1").arg(type);
    }
}

// Every text the tool prints from a description or a command line (names, captions, log names,
// records, reasons) goes out through this: a line break or tab inside it shows as \r, \n or \t, so
// that each line keeps to itself, and no other control character, nor any mark that reorders
// bidirectional text, reaches the terminal.
QString shown(const QString& text)
{
    return printableText(text);
}

// A field of a fixed-width line, shown as above: padded on the right (width < 0) or the left,
// never cut. Lines are put together piece by piece, so that a "%1" in a name or an insertion string
// stays as it is.
QString field(const QString& text, int width)
{
    const QString s = shown(text);
    return width < 0 ? s.leftJustified(-width) : s.rightJustified(width);
}

QString field(qint64 number, int width)
{
    return field(QString::number(number), width);
}

int run(const QStringList& arguments)
{
    QStringList args = arguments;
    QString networkPath;
    if (args.size() >= 2 && args[0] == "--network") {
        networkPath = args[1];
        args = args.mid(2);
    }
    if (args.isEmpty())
        return usage();
    const QString cmd = args.takeFirst();

    if (cmd == "generate") {
        // Each argument is held to what the loader takes, so that the description written loads.
        GeneratorParams p;
        if (args.size() % 2)
            return usage();
        for (int i = 0; i + 1 < args.size(); i += 2) {
            QString error;
            if (!SimulatedNetwork::setGeneratorArgument(p, args[i], args[i + 1], &error)) {
                err() << "svl-netsim: " << shown(error) << "\n";
                return usage();
            }
        }
        out() << QJsonDocument(SimulatedNetwork::generateDescription(p)).toJson();
        return 0;
    }

    QString error;
    auto net =
        SimulatedNetwork::fromFile(networkPath.isEmpty() ? defaultDescriptionPath() : networkPath, &error);
    if (!net) {
        err() << "svl-netsim: " << shown(error) << "\n";
        return 1;
    }

    if (cmd == "list") {
        out() << field("Computer", -16) << ' ' << field("Address", -15) << ' ' << field("Status", -36) << ' '
              << field("Version", -12) << ' ' << "Operating system\n";
        for (const QString& h : net->hostNames()) {
            const HostSummary s = net->hostSummary(h);
            out() << field(s.name, -16) << ' ' << field(s.address, -15) << ' '
                  << field(statusText(s.statusCode), -36) << ' ' << field(s.version, -12) << ' '
                  << shown(s.osCaption) << '\n';
        }
        return 0;
    }
    if (cmd == "logs" && args.size() == 1) {
        if (!net->isSimulated(args[0])) {
            err() << "svl-netsim: " << shown(args[0]) << " is not a computer of the network\n";
            return 1;
        }
        for (const LogSummary& l : net->logSummaries(args[0]))
            out() << field(l.name, -28) << " records " << l.count << ", oldest " << l.oldest
                  << (l.capacity ? ", capacity " + QString::number(l.capacity) : QString()) << '\n';
        return 0;
    }
    if (cmd == "records" && (args.size() == 2 || args.size() == 3)) {
        const int count = args.size() == 3 ? args[2].toInt() : 20;
        if (!net->isSimulated(args[0]) ||
            !net->hostSummary(args[0]).logs.contains(args[1], Qt::CaseInsensitive)) {
            err() << "svl-netsim: no log " << shown(args[1]) << " on " << shown(args[0]) << "\n";
            return 1;
        }
        for (const EventLogRecordData& r : net->newestRecords(args[0], args[1], count)) {
            out() << field(r.recordNumber, 10) << "  "
                  << QDateTime::fromSecsSinceEpoch(r.timeWritten).toString("yyyy-MM-dd HH:mm:ss") << "  "
                  << field(typeText(r.eventType), -13) << "  " << field(r.eventId & 0xFFFF, 5) << "  "
                  << field(r.source, -36) << "  " << shown(r.strings.join("; ")) << '\n';
        }
        return 0;
    }
    return usage();
}

} // namespace

int main(int argc, char** argv)
{
    return runTool(argc, argv, QStringLiteral("svl-netsim"), run);
}
