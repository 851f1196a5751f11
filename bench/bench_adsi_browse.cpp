// Browsing a large Active Directory domain: a directory of N computers in M containers on a
// loopback slapd (made for this run), walked the way the browser does it (StartTLS, a bind,
// paged searches, the paths handed to the main thread and put into the tree), against ldapsearch
// paging the same entries in the same run; and the longest the main thread was kept from its
// events while the tree filled (measured by a 5 ms heartbeat timer).
//   bench_adsi_browse [computers, default 20000] [containers, default 200] [page size, default 100]
#include "ADSIBrowser.h"
#include "ADSISearch.h"
#include "Platform.h"
#include "SimulatedNetwork.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

using namespace svl;

namespace {

// SARNIVEL_SOURCE_DIR must be defined as a quoted string, because the compiler joins it to the
// path that follows as adjacent literals.
const QString kScript = QStringLiteral(SARNIVEL_SOURCE_DIR "/scripts/directory/directory.py");
// browse() and ldapsearch() both bind as this account, so the two timings cover the same login.
const QString kUser = QStringLiteral("CN=svc-scan,CN=Users,DC=corp,DC=lan");
const QString kPassword = QStringLiteral("Passw0rd!");

// True only when the script ended within ten minutes with exit code 0; a Python that cannot be
// started also gives false. The script's error output goes straight to the console.
bool runPython(const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{kScript} + args);
    return p.waitForFinished(600000) && p.exitCode() == 0;
}

// wallMs runs from just before the task starts until the final sort is done, so it includes
// sortMs. paths counts what the scan handed over, computersInTree what the model holds afterwards.
struct BrowseFigures {
    qint64 wallMs = 0;
    int paths = 0;
    int computersInTree = 0;
    qint64 longestStallMs = 0;
    qint64 longestBatchMs = 0;
    qint64 sortMs = 0;
};

// Runs one scan to its end with its own model, runner and task, so that no round starts with a
// filled tree. The nested event loop keeps the main thread serving the heartbeat and the batches
// until the task has ended.
BrowseFigures browse(const QString& cert)
{
    AdsiBrowseRequest req;
    req.Domains = {QStringLiteral("corp.lan")};
    req.UserName = kUser;
    req.Password = kPassword;
    req.CACertFile = cert;
    AdsiTreeModel model;
    TaskRunner runner;
    auto task = std::make_unique<TADSIBrowseThread>(req);
    task->LogLine = [](int, const QString&, const QString&, const QString&) {};
    BrowseFigures f;
    QElapsedTimer beat;
    QTimer heartbeat;
    heartbeat.setInterval(5);
    // Only the delay beyond the 5 ms interval counts: a tick that comes 47 ms after the last one
    // is a stall of 42 ms, a punctual one is 0.
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        f.longestStallMs = std::max(f.longestStallMs, beat.restart() - 5);
    });
    // With the model as context object, a batch emitted on another thread is queued to the model's
    // thread, here the main one. Filling the tree therefore blocks the heartbeat, which is the
    // cost being measured.
    QObject::connect(task.get(), &TADSIBrowseThread::pathsFound, &model,
                     [&](const QStringList& paths, const QList<int>& ids) {
                         QElapsedTimer t;
                         t.start();
                         for (int i = 0; i < paths.size(); ++i)
                             model.AddADSIPathToTree({}, paths.at(i), paths.at(i), ids.value(i));
                         f.paths += int(paths.size());
                         f.longestBatchMs = std::max(f.longestBatchMs, t.elapsed());
                     });
    QEventLoop loop;
    QElapsedTimer wall;
    wall.start();
    beat.start();
    heartbeat.start();
    // The move leaves task empty, so everything above had to be connected through it first; from
    // here on the task is reached through t.
    Task* t = runner.start(std::move(task));
    QObject::connect(t, &Task::ended, &loop, [&] {
        QElapsedTimer s;
        s.start();
        model.sortTree(); // what the window does when the scan ends
        f.sortMs = s.elapsed();
        f.wallMs = wall.elapsed();
        loop.quit();
    });
    loop.exec();
    // The sort runs in the handler that also quits the loop, so no later tick is sure to see it;
    // its time is added by hand.
    f.longestStallMs = std::max(f.longestStallMs, f.sortMs);
    f.computersInTree = model.computerCount();
    return f;
}

// Times the whole ldapsearch process, its start and StartTLS included. The attribute list "1.1"
// asks for no attributes, so little more than the names is sent. Entries are counted by the line
// breaks before "dn: ", plus one for the first entry, which has none before it.
qint64 ldapsearch(const QString& dir, int port, int pageSize, int* entries)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Lets ldapsearch accept the certificate made for this run; -ZZ gives up when StartTLS fails.
    env.insert(QStringLiteral("LDAPTLS_CACERT"), dir + QStringLiteral("/server.crt"));
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("ldapsearch"),
            {"-ZZ", "-x", "-LLL", "-H", QStringLiteral("ldap://127.0.0.1:%1").arg(port), "-D", kUser, "-w", kPassword,
             "-E", QStringLiteral("pr=%1/noprompt").arg(pageSize), "-b", "DC=corp,DC=lan",
             "(&(objectClass=*)(objectCategory=Computer))", "1.1"});
    p.waitForFinished(600000);
    const qint64 ms = t.elapsed();
    *entries = int(p.readAllStandardOutput().count("\ndn: ") + 1);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int computers = argc > 1 ? atoi(argv[1]) : 20000;
    const int containers = argc > 2 ? atoi(argv[2]) : 200;
    const int pageSize = argc > 3 ? atoi(argv[3]) : 100;
    (void)pageSize; // the component's default page size is what the browser uses

    QTemporaryDir dir;
    QElapsedTimer prep;
    prep.start();
    // The data must be prepared before the server starts; when the first step fails, the second is
    // not tried.
    if (!runPython({"prepare", dir.path(), "--data", "bench", "--computers", QString::number(computers),
                    "--containers", QString::number(containers)})
        || !runPython({"start", dir.path()})) {
        fprintf(stderr, "the directory did not start\n");
        return 1;
    }
    QFile portFile(dir.filePath(QStringLiteral("port")));
    portFile.open(QIODevice::ReadOnly);
    const int port = portFile.readAll().trimmed().toInt();
    printf("directory: %d computers in %d containers, made and started in %.1f s (port %d)\n", computers, containers,
           prep.elapsed() / 1000.0, port);

    // Maps the domain that browse() asks for to the loopback server. It has to be installed before
    // the first round.
    QJsonObject net{{"format", 1},
                    {"local", QJsonObject{{"name", "BENCH"}, {"domain", "corp.lan"}}},
                    {"directory", QJsonObject{{"corp.lan", QStringLiteral("ldap://127.0.0.1:%1").arg(port)}}}};
    QString error;
    platform::installNetwork(
        platform::SimulatedNetwork::fromJson(QJsonDocument(net).toJson(), dir.path(), QString(), &error));

    const QString cert = dir.filePath(QStringLiteral("server.crt"));
    // Each round is printed by itself, so a slower first pass stays visible beside the second.
    for (int round = 1; round <= 2; ++round) {
        const BrowseFigures b = browse(cert);
        int entries = 0;
        const qint64 ls = ldapsearch(dir.path(), port, 100, &entries);
        // A ratio of 1.50 means that the browser took half as long again as ldapsearch.
        printf("round %d: browse %lld ms (%d paths, %d computers in the tree); ldapsearch -E pr=100 %lld ms (%d "
               "entries); ratio %.2f\n",
               round, (long long)b.wallMs, b.paths, b.computersInTree, (long long)ls, entries,
               ls > 0 ? double(b.wallMs) / double(ls) : 0.0);
        printf("         main thread: longest stall %lld ms, longest batch of paths %lld ms, final sort %lld ms\n",
               (long long)b.longestStallMs, (long long)b.longestBatchMs, (long long)b.sortMs);
    }
    // Stopped while the temporary directory still exists; that is removed when main returns.
    runPython({"stop", dir.path()});
    return 0;
}
