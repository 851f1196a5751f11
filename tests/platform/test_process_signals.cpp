// The signals a write raises: the program ignores them, so a write past the file size limit or
// into a closed pipe fails with its reason; every program it starts gets their default actions
// back, as an ignored signal would otherwise stay ignored across exec.

#include "ProcessSignals.h"
#include "RealNetwork.h"
#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using namespace svl::platform;

namespace {

// The signals a process ignores, from the "SigIgn:" line it wrote into `file`; nullopt until the
// line is there.
std::optional<quint64> ignoredMask(const QString& file)
{
    const QByteArray text = svl::test::readFile(file).trimmed();
    if (!text.startsWith("SigIgn:"))
        return std::nullopt;
    bool ok = false;
    const quint64 mask = text.mid(7).trimmed().toULongLong(&ok, 16);
    return ok ? std::optional<quint64>(mask) : std::nullopt;
}

bool ignores(quint64 mask, int signal)
{
    return (mask >> (signal - 1)) & 1;
}

// Restores the test process's own actions when it ends.
struct IgnoredWhileAlive {
    IgnoredWhileAlive()
    {
        sigaction(SIGPIPE, nullptr, &pipe);
        sigaction(SIGXFSZ, nullptr, &fsize);
        ignoreWriteSignals();
    }
    ~IgnoredWhileAlive()
    {
        sigaction(SIGPIPE, &pipe, nullptr);
        sigaction(SIGXFSZ, &fsize, nullptr);
    }
    struct sigaction pipe = {};
    struct sigaction fsize = {};
};

} // namespace

// Each way the program starts a program of this computer (the outside tools and the desktop's
// opener, the system's ping), started while the process ignores the signals as the program does:
// the started program sees their default actions. A child started without restoring them (the
// control row) would inherit them ignored.
TEST(ProcessSignals, StartedProgramsGetTheDefaultActionsBack)
{
    const IgnoredWhileAlive ignored;
    QTemporaryDir dir;
    // A program that writes the signals it ignores into the file named first, whatever arguments
    // follow (ping's among them).
    const QString script = dir.filePath("sigign.sh");
    svl::test::writeFile(script, "#!/bin/sh\ngrep SigIgn /proc/self/status > \"$SIGIGN_FILE\"\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const struct {
        const char* what;
        std::function<void(const QString& file)> start;
        bool restored;
    } starts[] = {
        {"a watched program (outside tools, the desktop's opener)",
         [&](const QString& file) {
             qputenv("SIGIGN_FILE", file.toLocal8Bit());
             QString error;
             ASSERT_TRUE(startWatchedProgram(script, {}, nullptr, &error)) << error.toStdString();
         },
         true},
        {"the system's ping",
         [&](const QString& file) {
             qputenv("SIGIGN_FILE", file.toLocal8Bit());
             systemPingEcho(QStringLiteral("127.0.0.1"), 1000, script);
         },
         true},
        {"a plain QProcess (control)",
         [&](const QString& file) {
             qputenv("SIGIGN_FILE", file.toLocal8Bit());
             QProcess p;
             p.start(script, {});
             ASSERT_TRUE(p.waitForFinished(10000));
         },
         false},
    };
    int n = 0;
    for (const auto& s : starts) {
        const QString file = dir.filePath(QStringLiteral("mask%1").arg(++n));
        s.start(file);
        std::optional<quint64> mask;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (mask = ignoredMask(file)).has_value(); }, 10000)) << s.what;
        if (!mask)
            continue;
        EXPECT_EQ(ignores(*mask, SIGXFSZ), !s.restored) << s.what;
        if (s.restored) {
            EXPECT_FALSE(ignores(*mask, SIGPIPE)) << s.what;
        }
    }
    qunsetenv("SIGIGN_FILE");
}
