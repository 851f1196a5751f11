// A file is put in place only when its data is known to be on the disk: a sync that fails keeps
// the earlier file and says why. A real disk that refuses the sync (a network or quota file system
// that allocates late, a disk with a write error) cannot be had in a test, so this program stands
// in for the C library's fdatasync: the libraries are linked statically into it, so the writer
// calls the one below, which answers with the error the case gives or hands the call on to the
// system.

#include "TestSupport.h"
#include "WholeFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<int> syncRefusal{0}; // the errno the syncs fail with; 0: the system's answer

} // namespace

extern "C" int fdatasync(int fd)
{
    if (const int refusal = syncRefusal.load()) {
        errno = refusal;
        return -1;
    }
    return int(::syscall(SYS_fdatasync, fd));
}

namespace {

using svl::platform::WholeFileWriter;

struct SyncRefused {
    explicit SyncRefused(int code) { syncRefusal = code; }
    ~SyncRefused() { syncRefusal = 0; }
};

TEST(WholeFileSync, AFileIsPutInPlaceOnlyWhenItsSyncSucceedsOrCannotBeHad)
{
    struct Case {
        int refusal;
        bool earlier; // a file to replace
        bool replaced;
    };
    const Case cases[] = {
        // The disk refused the data: the earlier file stays (or none is made), and the reason is
        // said.
        {EIO, true, false},
        {ENOSPC, true, false},
        {EDQUOT, true, false},
        {EIO, false, false},
        // A file or file system that cannot be synced (a special file, a read-only mount) is
        // written as it can be.
        {EINVAL, true, true},
        {EROFS, true, true},
        {ENOTSUP, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(std::strerror(c.refusal)) + (c.earlier ? ", replacing a file" : ", a new file"));
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString target = dir.filePath(QStringLiteral("report.csv"));
        if (c.earlier)
            svl::test::writeFile(target, "the earlier report");

        WholeFileWriter out(target);
        ASSERT_TRUE(out.open());
        ASSERT_TRUE(out.write(QByteArray("the new report")));
        QString error;
        bool committed;
        {
            const SyncRefused refused(c.refusal);
            committed = out.commit(&error);
        }
        EXPECT_EQ(committed, c.replaced);
        EXPECT_EQ(error, c.replaced ? QString() : QString::fromLocal8Bit(std::strerror(c.refusal)));
        if (c.replaced || c.earlier) {
            EXPECT_EQ(svl::test::readFile(target), c.replaced ? QByteArray("the new report")
                                                               : QByteArray("the earlier report"));
        }
        // No temporary file is left beside it.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  c.replaced || c.earlier ? QStringList({"report.csv"}) : QStringList());
    }
}

} // namespace
