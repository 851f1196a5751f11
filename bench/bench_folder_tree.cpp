// The folder tree size scan on a generated tree (by default 200,000 files in 20,000 folders):
// its wall time against "du -s" of the same tree in the same run (each twice, alternating, after a
// first pass that fills the page cache), the most workers listing at once, the distinct threads
// that listed, the process's peak thread count and peak resident memory, and the totals checked
// against the sizes the tree was made with.
//   bench_folder_tree [files, default 200000] [folders, default 20000] [folder to build in]
#include "FolderTreeScan.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace svl;

namespace {

long statusField(const char* name)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::string key = std::string(name) + ":";
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    return -1;
}

// Folders: a first level of about one in two hundred, the rest spread below them; files spread
// over all folders. Sparse files, so the tree costs inodes, not disk space.
qint64 makeTree(const QString& root, int files, int folders)
{
    const int top = std::max(1, folders / 200);
    QStringList dirs;
    for (int i = 0; i < top; ++i)
        dirs << root + QStringLiteral("/d%1").arg(i);
    for (int i = top; i < folders; ++i)
        dirs << dirs[i % top] + QStringLiteral("/s%1").arg(i);
    for (const QString& d : dirs)
        QDir().mkpath(d);
    qint64 total = 0;
    for (int i = 0; i < files; ++i) {
        const qint64 size = (qint64(i) * 7919) % 65536;
        const QByteArray path = QFile::encodeName(dirs[i % dirs.size()] + QStringLiteral("/f%1.dat").arg(i));
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0 || ::ftruncate(fd, size) != 0)
            std::fprintf(stderr, "cannot make %s\n", path.constData());
        if (fd >= 0)
            ::close(fd);
        total += size;
    }
    return total;
}

struct ScanFigures {
    qint64 ms = 0;
    qint64 bytes = 0;
    int files = 0;
    int folders = 0;
    int peakListing = 0;
    size_t listerThreads = 0;
    long peakThreads = 0;
};

ScanFigures scanOnce(const QString& root)
{
    std::atomic<bool> sampling{true};
    std::atomic<long> peakThreads{0};
    std::thread sampler([&] {
        while (sampling.load()) {
            const long t = statusField("Threads") - 1; // less the sampler itself
            if (t > peakThreads.load())
                peakThreads.store(t);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    FolderTreeScanner scanner;
    QElapsedTimer timer;
    timer.start();
    scanner.scan(root, 3);
    scanner.waitForIdle();
    ScanFigures f;
    f.ms = timer.elapsed();
    sampling.store(false);
    sampler.join();
    const FolderInfo* top = scanner.model()->folder(scanner.model()->index(0, 0));
    f.bytes = top ? top->bytes.load() : -1;
    f.files = top ? top->files.load() : -1;
    f.folders = top ? top->folders.load() : -1;
    f.peakListing = scanner.data()->peakListing.load();
    f.listerThreads = scanner.data()->listerThreads.size();
    f.peakThreads = peakThreads.load();
    return f;
}

qint64 duOnce(const QString& root, QString* output)
{
    QElapsedTimer timer;
    timer.start();
    QProcess du;
    du.start(QStringLiteral("du"), {QStringLiteral("-s"), root});
    du.waitForFinished(-1);
    const qint64 ms = timer.elapsed();
    if (output)
        *output = QString::fromLocal8Bit(du.readAllStandardOutput()).trimmed();
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 200000;
    const int folders = argc > 2 ? std::atoi(argv[2]) : 20000;
    QTemporaryDir temp(argc > 3 ? QString::fromLocal8Bit(argv[3]) + QStringLiteral("/svl-bench-XXXXXX")
                                : QDir::tempPath() + QStringLiteral("/svl-bench-XXXXXX"));
    const QString root = temp.path() + QStringLiteral("/tree");
    QElapsedTimer make;
    make.start();
    const qint64 expected = makeTree(root, files, folders);
    std::printf("tree: %d files in %d folders (%lld bytes), made in %lld ms\n", files, folders,
                static_cast<long long>(expected), static_cast<long long>(make.elapsed()));

    // A first pass of each fills the page cache; the timed passes alternate.
    QString duText;
    duOnce(root, &duText);
    scanOnce(root);
    for (int pass = 1; pass <= 2; ++pass) {
        const qint64 duMs = duOnce(root, &duText);
        const ScanFigures f = scanOnce(root);
        std::printf("pass %d: folder scan %lld ms, du -s %lld ms (ratio %.2f)\n", pass, static_cast<long long>(f.ms),
                    static_cast<long long>(duMs), duMs > 0 ? double(f.ms) / double(duMs) : 0.0);
        std::printf("        totals: %lld bytes (%s), %d files, %d folders\n", static_cast<long long>(f.bytes),
                    f.bytes == expected ? "equal to the sizes made" : "DIFFERENT from the sizes made", f.files,
                    f.folders);
        std::printf("        workers listing at once at most: %d, distinct listing threads: %zu, "
                    "peak process threads: %ld (main thread, the task's thread, the workers, Qt's own)\n",
                    f.peakListing, f.listerThreads, f.peakThreads);
    }
    std::printf("du -s: %s\n", qPrintable(duText));
    std::printf("peak resident memory: %ld kB\n", statusField("VmHWM"));
    return 0;
}
