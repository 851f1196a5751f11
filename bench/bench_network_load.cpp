// Loading a network description of N hosts (three generated logs each, as `svl-netsim generate`
// writes them), for growing N. Work that grows with the hosts alone shows flat figures per host.
//
// First whole runs of `svl-netsim --network <description> list` (load, list, exit), each as its
// own process: its wall time and peak memory, in total and per host. Then, in this process, the
// time the description takes to load and to look every host up once by name and by address (what
// `svl-netsim list` and a status scan do), both in total and per host.
//
//   bench_network_load [host counts, default 1000 2000 4000 8000 16000]

#include "BenchSupport.h"
#include "SimulatedNetwork.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTextStream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace svl::platform;

namespace {

struct RunFigures {
    bool ok = false;
    double seconds = 0;
    double peakMb = 0;
};

// Runs the tool with its output going to outFile; its wall time and the peak memory of that
// process alone. The bench makes no large data of its own before its last run, since a child
// process starts with the peak memory of its parent as its own.
RunFigures runTool(const QString& tool, const QStringList& args, const QString& outFile)
{
    QList<QByteArray> parts{QFile::encodeName(tool)};
    for (const QString& a : args)
        parts.append(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : parts)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const QByteArray out = QFile::encodeName(outFile);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    RunFigures r;
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return r;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return r;
    r.seconds = t.nsecsElapsed() / 1e9;
    r.peakMb = usage.ru_maxrss / 1024.0;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QList<int> counts;
    for (const QString& a : app.arguments().mid(1))
        counts.append(a.toInt());
    if (counts.isEmpty())
        counts = {1000, 2000, 4000, 8000, 16000};
    QTextStream out(stdout);
    // Whole runs first, while this process is still small (see runTool).
    const QString tool = QCoreApplication::applicationDirPath() + "/../bin/svl-netsim";
    out << "whole runs of svl-netsim list (" << tool << ")\n";
    out << "hosts      run s   ms/host  peak MB   KB/host\n";
    for (const int n : counts) {
        QTemporaryDir dir;
        const QString file = dir.filePath("network.json");
        if (!runTool(tool, {"generate", "--hosts", QString::number(n), "--records", "1000"}, file).ok) {
            out << "cannot write " << file << "\n";
            return 1;
        }
        const RunFigures r = runTool(tool, {"--network", file, "list"}, "/dev/null");
        if (!r.ok) {
            out << "svl-netsim list failed at " << n << " hosts\n";
            return 1;
        }
        out << QString::number(n).leftJustified(9) << QString::number(r.seconds, 'f', 2).rightJustified(7)
            << QString::number(r.seconds * 1e3 / n, 'f', 3).rightJustified(10)
            << QString::number(r.peakMb, 'f', 0).rightJustified(9)
            << QString::number(r.peakMb * 1024 / n, 'f', 1).rightJustified(10) << "\n";
        out.flush();
    }

    out << "\nin this process: load, then every host looked up\n";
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
    out << "peak memory of this process: " << QString::number(svl::bench::peakMemoryMb(), 'f', 0) << " MB\n";
    return 0;
}
