// svl-evtread: reads event logs the way a retrieval does and prints them.
//
//   svl-evtread [--network FILE] --status
//       each computer of the network with its status code, status text and operating system
//   svl-evtread [--network FILE] [--user DOMAIN\user] [--count N] COMPUTER LOG
//       the newest N records (default 10) of the log, newest first, with the message text
//       (control characters of the records' texts are printed escaped: \t, \x1B, ...)
//
// The password for --user is read from the environment variable SVL_EVTREAD_PASSWORD, never
// from the command line. Output that cannot be written (a full disk, a closed pipe) prints one
// line "svl-evtread: cannot write the output: <reason>" and exits with 1.
#include "AppContext.h"
#include "NTEventLog.h"
#include "OSVersionInfo.h"
#include "OleDate.h"
#include "Platform.h"
#include "PrintableText.h"
#include "SimulatedNetwork.h"
#include "StandardStreams.h"
#include "svlHostHelpers.h"

#include <QCoreApplication>
#include <QTextStream>

using namespace svl;

namespace {

// Every line goes out through the checked streams: a listing that cannot be written is a failure.
QTextStream& out()
{
    return platform::toolOut();
}

QTextStream& err()
{
    return platform::toolErr();
}

int usage()
{
    err() << "usage: svl-evtread [--network FILE] --status\n"
             "       svl-evtread [--network FILE] [--user DOMAIN\\user] [--count N] COMPUTER LOG\n"
             "The password for --user comes from the environment variable SVL_EVTREAD_PASSWORD.\n";
    return 2;
}

// A field of a record line: on one line, without a tab of its own (the fields are separated by
// tabs) and without a control character that the terminal would act on.
QString field(const QString& text)
{
    return platform::printableText(text);
}

// The message below its record, every line of it indented by a tab, whatever its line breaks,
// so that only the record lines start at the margin; other control characters are escaped.
QString indented(const QString& message)
{
    QString text = platform::printableText(message, platform::LayoutCharacters::Keep);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.replace(QLatin1Char('\n'), QLatin1String("\n\t"));
}

// OS details the way the status scan finds them: WMI first, the network query otherwise.
OsInfo osOf(const QString& computer, const QString& user, const QString& password)
{
    OsInfo info = GetOsInfoByWmi(computer, user, password);
    if (info.ok)
        return info;
    return GetOsInfoByNetApi(computer);
}

int printStatus(const QString& user, const QString& password)
{
    const auto net = platform::network();
    const QStringList hosts = net ? net->hostNames() : QStringList();
    for (const QString& host : hosts) {
        const int status = AnalyzeServerAccess(host, user, password);
        QString os;
        if (status > StatusOffline) {
            const OsInfo info = osOf(host, user, password);
            if (info.ok)
                os = QStringLiteral("%1 (%2.%3, type %4: %5)")
                         .arg(info.EditionText)
                         .arg(info.Major)
                         .arg(info.Minor)
                         .arg(info.OSType)
                         .arg(OSTypeText(info.OSType));
        }
        out() << field(host) << "\t" << status << "\t" << ServerStatusText(status) << "\t" << field(os) << "\n";
    }
    out() << "Local system: " << OSDescription().replace(u'\n', u' ') << "\n";
    return 0;
}

int printRecords(const QString& computer, const QString& log, int count, const QString& user,
                 const QString& password)
{
    if (!user.isEmpty())
        ConnectIpcShare(computer, user, password);
    const OsInfo os = osOf(computer, user, password);

    LoadWevtApi();
    TNTEventLog reader;
    reader.SetServer(computer);
    reader.SetLog(log);
    reader.SetSource(log);
    reader.SetReadMode(rmBackward);
    reader.UserName = user;
    reader.Domain = user.contains(u'\\') ? user.section(u'\\', 0, 0) : QString();
    reader.Password = password;
    reader.UseNewEventLogAPI = IsVistaOrLater() && IsVistaOrLaterType(os.OSType);
    reader.Open();
    if (!reader.Active()) {
        err() << "Cannot open " << field(log) << " on " << field(computer) << ": "
              << platform::SysErrorMessage(reader.LastReadError()) << "\n";
        if (!user.isEmpty())
            DisconnectIpcShare(computer, true);
        return 1;
    }
    out() << field(computer) << " / " << field(log) << ": " << reader.RecordCount() << " records\n";
    if (reader.First()) {
        // The job reads by record number, newest first.
        std::uint32_t number = reader.Record().RecordNumber();
        for (int i = 0; i < count; ++i, --number) {
            if (i > 0 && !reader.ReadRecordNumber(number))
                break;
            TNTEventLogRecord& rec = reader.Record();
            const QString message = rec.Description();
            const QString category = rec.CategoryText();
            out() << "#" << rec.RecordNumber() << "\t" << rec.EventTypeName() << "\t"
                  << rec.TimeWritten().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << "\t"
                  << field(rec.SourceName()) << "\t" << field(category) << "\t" << (rec.EventId() & 0xFFFF)
                  << "\t" << field(rec.AccountName()) << "\t" << field(rec.ComputerName()) << "\n\t"
                  << indented(message) << "\n";
        }
    } else if (reader.LastReadError() != 0 && reader.RecordCount() > 0) {
        out() << "Read failed: " << platform::SysErrorMessage(reader.LastReadError()) << "\n";
    }
    reader.Close();
    if (!user.isEmpty())
        DisconnectIpcShare(computer, true);
    return 0;
}

int run(const QStringList& args)
{
    QString user, networkFile;
    int count = 10;
    bool status = false;
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == u"--status")
            status = true;
        else if (a == u"--user" && i + 1 < args.size())
            user = args.at(++i);
        else if (a == u"--network" && i + 1 < args.size())
            networkFile = args.at(++i);
        else if (a == u"--count" && i + 1 < args.size())
            count = args.at(++i).toInt();
        else if (a.startsWith(u"--"))
            return usage();
        else
            positional.append(a);
    }
    const QString password = user.isEmpty() ? QString() : qEnvironmentVariable("SVL_EVTREAD_PASSWORD");

    // The network is loaded here rather than on the first platform call, so a description that
    // cannot be read is reported instead of giving an empty network.
    if (networkFile.isEmpty())
        networkFile = platform::defaultDescriptionPath();
    {
        QString error;
        auto net = platform::SimulatedNetwork::fromFile(networkFile, &error);
        if (!net) {
            err() << "Cannot load " << field(networkFile) << ": " << field(error) << "\n";
            return 1;
        }
        platform::installNetwork(net);
    }
    if (status)
        return printStatus(user, password);
    if (positional.size() != 2 || count < 1)
        return usage();
    return printRecords(positional.at(0), positional.at(1), count, user, password);
}

} // namespace

int main(int argc, char** argv)
{
    return platform::runTool(argc, argv, QStringLiteral("svl-evtread"), [](const QStringList& arguments) {
        ctx().initFromExecutable(QCoreApplication::applicationFilePath());
        return run(arguments);
    });
}
