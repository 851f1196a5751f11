// The folder tree size scan on real fixture trees: totals equal to the sum of the files' sizes
// with a symbolic-link loop in the tree, totals that include everything below a folder, at most
// ten workers however many folders, cancel and close during a scan, folders that vanish before
// they are listed, a server's drive share through the simulated network, and the tree's sort.

#include "../platform/SimFixture.h"
#include "TestSupport.h"

#include "FolderTreeScan.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace svl;

namespace {

void makeFile(const QString& path, int bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(bytes, 'x'));
}

// A gate the workers wait at until the test opens it; it counts who arrived.
struct Gate {
    std::mutex lock;
    std::condition_variable cv;
    int waiting = 0;
    bool open = false;
    void pass()
    {
        std::unique_lock l(lock);
        ++waiting;
        cv.notify_all();
        cv.wait(l, [this] { return open; });
    }
    // Waits until n workers stand at the gate (bounded, so a fault fails instead of hanging).
    bool awaitWaiting(int n)
    {
        std::unique_lock l(lock);
        return cv.wait_for(l, std::chrono::seconds(30), [&] { return waiting >= n; });
    }
    void release()
    {
        std::lock_guard l(lock);
        open = true;
        cv.notify_all();
    }
};

FolderInfo* child(FolderInfo* f, const QString& name)
{
    for (FolderInfo* c : f->children)
        if (c->name == name)
            return c;
    return nullptr;
}

QStringList childNames(const FolderTreeModel& m, const QModelIndex& parent = QModelIndex())
{
    QStringList names;
    for (int r = 0; r < m.rowCount(parent); ++r)
        names << m.index(r, 0, parent).data().toString();
    return names;
}

TEST(FolderTreeScan, TotalsAreTheSumOfTheFilesBelowEachFolderAndLinksAreNotFollowed)
{
    svl::test::TempHome home;
    const QString root = home.path() + "/tree";
    makeFile(root + "/a.bin", 1000);
    makeFile(root + "/sub/b.bin", 2000);
    makeFile(root + "/sub/deep/c.bin", 3000);
    makeFile(root + "/sub/deep/d.bin", 4);
    makeFile(root + "/other/e.bin", 500);
    QDir().mkpath(root + "/empty");
    // A loop back to the root and a link to a file: neither is followed nor counted.
    ASSERT_EQ(symlink(root.toLocal8Bit().constData(), (root + "/sub/deep/loop").toLocal8Bit().constData()), 0);
    ASSERT_EQ(symlink((root + "/a.bin").toLocal8Bit().constData(), (root + "/sub/alias.bin").toLocal8Bit().constData()), 0);

    FolderTreeScanner scanner;
    QSignalSpy states(&scanner, &FolderTreeScanner::stateChanged);
    scanner.scan(root, 2);
    EXPECT_EQ(scanner.state(), FolderTreeScanner::Scanning);
    EXPECT_EQ(scanner.buttonText(), "Stop");
    EXPECT_EQ(scanner.status(), "Folder scanning in progress! Please wait ...");
    scanner.waitForIdle();
    EXPECT_EQ(scanner.state(), FolderTreeScanner::Idle);
    EXPECT_EQ(scanner.buttonText(), "Scan");
    EXPECT_EQ(scanner.status(), "Folder scanning completed. Select a folder from the tree to see details.");

    FolderTreeModel* m = scanner.model();
    ASSERT_EQ(m->rowCount(), 1);
    FolderInfo* top = m->folder(m->index(0, 0));
    EXPECT_EQ(top->name, "tree");
    EXPECT_EQ(top->bytes.load(), 1000 + 2000 + 3000 + 4 + 500);
    EXPECT_EQ(top->files.load(), 5);
    EXPECT_EQ(top->folders.load(), 4); // sub, deep, other, empty
    FolderInfo* sub = child(top, "sub");
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->bytes.load(), 5004);
    EXPECT_EQ(sub->files.load(), 3);
    EXPECT_EQ(sub->folders.load(), 1);
    EXPECT_EQ(child(sub, "deep")->bytes.load(), 3004);
    EXPECT_EQ(child(top, "empty")->bytes.load(), 0);
    EXPECT_EQ(m->index(0, FolderTreeModel::ColPercent).data().toString(), "100.00 %");
    EXPECT_EQ(m->index(0, FolderTreeModel::ColSize).data().toString(), "6.35 KB");
    EXPECT_EQ(m->index(0, FolderTreeModel::ColName).data().toString(), "tree");
    EXPECT_EQ(scanner.data()->displayPath(child(sub, "deep")), root + "/sub/deep");
    // No node for the links.
    EXPECT_FALSE(child(child(sub, "deep"), "loop"));
    EXPECT_EQ(scanner.data()->skipped.load(), 0);
}

TEST(FolderTreeScan, AnEmptyRootGivesOneNodeOfSizeZeroAndNoPercent)
{
    svl::test::TempHome home;
    QDir().mkpath(home.path() + "/empty");
    FolderTreeScanner scanner;
    scanner.scan(home.path() + "/empty", 3);
    scanner.waitForIdle();
    FolderTreeModel* m = scanner.model();
    ASSERT_EQ(m->rowCount(), 1);
    EXPECT_EQ(m->rowCount(m->index(0, 0)), 0);
    EXPECT_EQ(m->index(0, FolderTreeModel::ColSize).data().toString(), "0.00 KB");
    EXPECT_EQ(m->index(0, FolderTreeModel::ColPercent).data().toString(), "");
}

TEST(FolderTreeScan, ManyFoldersAreListedByAtMostTenWorkers)
{
    svl::test::TempHome home;
    const QString root = home.path() + "/wide";
    for (int i = 0; i < 50; ++i)
        makeFile(root + QStringLiteral("/f%1/x.bin").arg(i), i + 1);
    Gate gate;
    FolderTreeScanner scanner;
    // The root passes; every subfolder waits at the gate until ten workers stand there.
    scanner.beforeListing = [&](const FolderInfo& f) {
        if (f.parent)
            gate.pass();
    };
    scanner.scan(root, 3);
    ASSERT_TRUE(gate.awaitWaiting(FolderScanTask::kWorkers));
    EXPECT_EQ(scanner.data()->listing.load(), FolderScanTask::kWorkers);
    gate.release();
    scanner.waitForIdle();
    EXPECT_EQ(scanner.data()->peakListing.load(), FolderScanTask::kWorkers);
    EXPECT_LE(scanner.data()->listerThreads.size(), size_t(FolderScanTask::kWorkers));
    EXPECT_EQ(scanner.model()->folder(scanner.model()->index(0, 0))->bytes.load(), 50 * 51 / 2);
    EXPECT_EQ(scanner.model()->rowCount(scanner.model()->index(0, 0)), 50);
}

TEST(FolderTreeScan, StopEndsTheScanCanceledAndKeepsThePartialTree)
{
    svl::test::TempHome home;
    const QString root = home.path() + "/t";
    for (int i = 0; i < 30; ++i)
        makeFile(root + QStringLiteral("/f%1/g/x.bin").arg(i), 10);
    Gate gate;
    FolderTreeScanner scanner;
    scanner.beforeListing = [&](const FolderInfo& f) {
        if (f.parent)
            gate.pass();
    };
    QSignalSpy status(&scanner, &FolderTreeScanner::statusChanged);
    scanner.scan(root, 0);
    // Every worker at the gate: the root's listing is over, so all 30 folders were found.
    ASSERT_TRUE(gate.awaitWaiting(FolderScanTask::kWorkers));
    scanner.stop();
    EXPECT_EQ(scanner.state(), FolderTreeScanner::Cancelling);
    EXPECT_EQ(scanner.buttonText(), "Canceling ...");
    gate.release();
    scanner.waitForIdle();
    EXPECT_EQ(scanner.state(), FolderTreeScanner::Idle);
    EXPECT_EQ(scanner.status(), "Folder scanning was canceled.");
    // The root and the folders found before the stop stay; not every subfolder was listed.
    FolderTreeModel* m = scanner.model();
    ASSERT_EQ(m->rowCount(), 1);
    EXPECT_EQ(m->rowCount(m->index(0, 0)), 30);
    EXPECT_LT(m->folder(m->index(0, 0))->files.load(), 30);
}

TEST(FolderTreeScan, CloseDuringAScanCancelsAndIsGrantedAfterTheLastWorker)
{
    svl::test::TempHome home;
    const QString root = home.path() + "/t";
    for (int i = 0; i < 20; ++i)
        makeFile(root + QStringLiteral("/f%1/x.bin").arg(i), 10);
    Gate gate;
    FolderTreeScanner scanner;
    scanner.beforeListing = [&](const FolderInfo& f) {
        if (f.parent)
            gate.pass();
    };
    QSignalSpy granted(&scanner, &FolderTreeScanner::closeGranted);
    scanner.scan(root, 2);
    ASSERT_TRUE(gate.awaitWaiting(1));
    EXPECT_FALSE(scanner.requestClose());
    EXPECT_EQ(scanner.state(), FolderTreeScanner::Cancelling);
    EXPECT_EQ(granted.count(), 0);
    gate.release();
    scanner.waitForIdle();
    EXPECT_EQ(granted.count(), 1);
    EXPECT_TRUE(scanner.requestClose()); // idle: closes at once
}

TEST(FolderTreeScan, AFolderThatCannotBeListedIsSkippedNotFatal)
{
    svl::test::TempHome home;
    const QString root = home.path() + "/t";
    makeFile(root + "/keep/a.bin", 100);
    makeFile(root + "/gone/b.bin", 200);
    FolderTreeScanner scanner;
    // The folder disappears between its parent's listing and its own.
    scanner.beforeListing = [&](const FolderInfo& f) {
        if (f.name == "gone")
            QDir(QString::fromLocal8Bit(f.localPath)).removeRecursively();
    };
    scanner.scan(root, 2);
    scanner.waitForIdle();
    FolderTreeModel* m = scanner.model();
    EXPECT_EQ(m->folder(m->index(0, 0))->bytes.load(), 100);
    EXPECT_EQ(scanner.data()->skipped.load(), 1);
    EXPECT_EQ(scanner.status(),
              "Folder scanning completed. Select a folder from the tree to see details. 1 folder could not be read.");

    // A root that does not exist: one empty node, the scan ends normally.
    scanner.beforeListing = nullptr;
    scanner.scan(home.path() + "/missing", 2);
    scanner.waitForIdle();
    EXPECT_EQ(m->rowCount(), 1);
    EXPECT_EQ(m->rowCount(m->index(0, 0)), 0);
    EXPECT_TRUE(scanner.status().startsWith("Folder scanning completed."));
}

TEST(FolderTreeScan, AServersDriveShareIsScannedThroughTheNetwork)
{
    svl::test::TempHome home;
    makeFile(home.path() + "/srv-c/Windows/a.bin", 700);
    makeFile(home.path() + "/srv-c/Data/b.bin", 300);
    const QByteArray json = R"({"format": 1, "local": {"name": "ADMIN"},
        "hosts": [{"name": "SRV01", "drives": {"C": "srv-c"}},
                  {"name": "DOWN01", "online": false, "drives": {"C": "srv-c"}}]})";
    platform::test::ActiveNetwork net(platform::test::makeNetwork(json, home.path()));
    FolderTreeScanner scanner;
    scanner.scan("\\\\SRV01\\C$", 2);
    scanner.waitForIdle();
    FolderTreeModel* m = scanner.model();
    ASSERT_EQ(m->rowCount(), 1);
    FolderInfo* top = m->folder(m->index(0, 0));
    EXPECT_EQ(top->name, "C$");
    EXPECT_EQ(top->bytes.load(), 1000);
    EXPECT_EQ(scanner.data()->displayPath(child(top, "Windows")), "\\\\SRV01\\C$\\Windows");
    QString error;
    EXPECT_TRUE(FolderScanLocalRoot("\\\\DOWN01\\C$", &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    scanner.scan("\\\\DOWN01\\C$", 2);
    scanner.waitForIdle();
    EXPECT_EQ(m->folder(m->index(0, 0))->bytes.load(), 0);
    EXPECT_EQ(scanner.data()->skipped.load(), 1);
}

TEST(FolderTreeScan, TheTreeSortsStrictlyAndStably)
{
    svl::test::TempHome home;
    const QString root = home.path() + "/t";
    makeFile(root + "/b/x", 300);
    makeFile(root + "/a/x", 100);
    makeFile(root + "/c/x", 100);
    makeFile(root + "/D/x", 200);
    FolderTreeScanner scanner;
    scanner.scan(root, 2);
    scanner.waitForIdle();
    FolderTreeModel* m = scanner.model();
    const QModelIndex top = m->index(0, 0);
    // At start: "Size", descending, that is the smallest first; equal folders keep their order.
    EXPECT_EQ(m->sortColumn(), int(FolderTreeModel::ColSize));
    QStringList start = childNames(*m, top);
    EXPECT_EQ(start.mid(2), (QStringList{"D", "b"}));
    // The first click on "Size" sorts ascending: the largest first.
    m->headerClicked(FolderTreeModel::ColSize);
    EXPECT_EQ(m->sortOrder(), Qt::AscendingOrder);
    QStringList largest = childNames(*m, top);
    EXPECT_EQ(largest.mid(0, 2), (QStringList{"b", "D"}));
    EXPECT_EQ(largest.mid(2), start.mid(0, 2)); // the equal pair in the same order
    m->headerClicked(FolderTreeModel::ColName); // flips again: descending by name
    EXPECT_EQ(childNames(*m, top).size(), 4);
    m->headerClicked(FolderTreeModel::ColName);
    const QStringList byName = childNames(*m, top);
    EXPECT_EQ(byName.indexOf("a") < byName.indexOf("b"), true);

    // A thousand folders of one size sort without fault and keep their order.
    const QString flat = home.path() + "/flat";
    for (int i = 0; i < 1000; ++i)
        makeFile(flat + QStringLiteral("/f%1/x").arg(i), 64);
    scanner.scan(flat, 3);
    scanner.waitForIdle();
    const QStringList before = childNames(*m, m->index(0, 0));
    m->headerClicked(FolderTreeModel::ColPercent);
    m->headerClicked(FolderTreeModel::ColPercent);
    EXPECT_EQ(childNames(*m, m->index(0, 0)), before);
}

} // namespace
