// Every place that writes a file, on a disk that refuses the write: the file written before stays
// byte for byte, no empty, cut or temporary file is left beside it, and the failure is said. The
// disk is made to refuse without root: each write runs in a child process whose files may not grow
// past a few hundred bytes (RLIMIT_FSIZE, with SIGXFSZ ignored), so every write past that fails
// with EFBIG, as a full disk fails with ENOSPC.

#include "../platform/SimFixture.h"

#include "AppLog.h"
#include "AppLogExport.h"
#include "AppLogFile.h"
#include "CreateReport.h"
#include "DBMigration.h"
#include "DebugJournal.h"
#include "EventActions.h"
#include "Options.h"
#include "PlatformErrors.h"
#include "ProcessSignals.h"
#include "Renderers.h"
#include "SavedFilters.h"
#include "ServersInfo.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace svl;
using namespace svl::platform;

namespace {

// Runs a table of file writers, each against a file size limit too small for its output, and
// checks that the files on disk are unchanged and that the expected text came back. For each row
// the parent prepares the earlier files, takes a snapshot of two folders, lets a forked child do
// the write, and compares the folders again. The child's memory is a copy, so only the files and
// the text sent through a pipe reach the parent. A second test follows one journal through a
// refused line and the lines after it.
const QDateTime kNow(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// Runs `write` in a child process whose files may not grow past `limit` bytes; gives what the
// child said: the text `write` returns, after whatever it printed on standard error.
QString saidUnderFileSizeLimit(rlim_t limit, const std::function<QString()>& write)
{
    // The pipe is the child's only way to report: it carries the standard error output and then
    // the text that `write` returns.
    int fds[2];
    if (::pipe(fds) != 0)
        return QStringLiteral("(no pipe)");
    // The limit belongs to a process and cannot be relied on to be lifted again, so a child takes
    // it and the parent goes on writing freely. The child leaves through _exit in every branch: a
    // normal return would run the destructors of the copied test objects, and the temporary
    // folders would be deleted before the parent looks at them.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], STDERR_FILENO); // a pipe has no size limit
        // The writes run here as in the program, which ignores the signal of the limit.
        svl::platform::ignoreWriteSignals();
        if (!svl::test::RefuseWritesPast(limit))
            ::_exit(2);
        const QByteArray said = write().toUtf8();
        // Keeps the order of the two parts: what was printed comes before the returned text, which
        // goes straight to the descriptor.
        std::fflush(stderr);
        // A pipe may take only part of the bytes at once, so the loop continues from where the
        // last write stopped.
        for (qsizetype done = 0; done < said.size();) {
            const ssize_t n = ::write(fds[1], said.constData() + done, size_t(said.size() - done));
            if (n <= 0)
                ::_exit(3);
            done += n;
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return QStringLiteral("(no child)");
    }
    QByteArray said;
    char buf[4096];
    // Reads to the end before waiting for the child; the other way round, a child with more text
    // than the pipe holds would block and neither side would go on. The end is seen only once all
    // write ends are closed, which is why the parent closes its own first. An interrupted read is
    // tried again.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;)
        if (n > 0)
            said.append(buf, n);
        else if (errno != EINTR)
            break;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The number added is the raw wait status, not the exit code: on Linux exit code 2, a limit
    // that could not be set, shows as 512, and exit code 3, a failed pipe write, as 768.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        said += "(the child ended with status " + QByteArray::number(status) + ")";
    return QString::fromUtf8(said);
}

// Every file under a folder with its bytes.
QMap<QString, QByteArray> filesUnder(const QString& folder)
{
    // Keyed by relative path, so two maps are equal only if names and bytes both match. Hidden
    // files are included because a temporary file left behind may start with a dot; a new empty
    // folder would not show.
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), svl::test::readFile(path));
    }
    return files;
}

std::string described(const QMap<QString, QByteArray>& files)
{
    // Names and sizes only, for the failure message; the comparison itself uses the full bytes.
    QStringList out;
    for (auto it = files.begin(); it != files.end(); ++it)
        out << QStringLiteral("%1 (%2 bytes)").arg(it.key()).arg(it.value().size());
    return out.join(QStringLiteral(", ")).toStdString();
}

QString yesNo(bool b)
{
    return b ? QStringLiteral("done") : QStringLiteral("failed");
}

ReportData smallReport()
{
    // Four rows make the report outgrow the usual limit of 256 bytes: each message has 61
    // characters and each source 8, so these two columns alone come to 4 × 69 = 276.
    ReportData d;
    for (int i = 0; i < 4; ++i) {
        ReportEventRow r;
        r.EventLog = QStringLiteral("Application");
        r.Type = QStringLiteral("Error");
        r.Source = QStringLiteral("Source %1").arg(i);
        r.EventID = QStringLiteral("100%1").arg(i);
        r.Computer = QStringLiteral("SRV1");
        r.Occurred = 1;
        r.Message =
            QStringLiteral("The service stopped unexpectedly; it has done this %1 time(s).").arg(i + 1);
        d.events << r;
    }
    return d;
}

const ReportTexts kTexts{QStringLiteral("Daily"), QStringLiteral("Application"), QStringLiteral("Error"),
                         QStringLiteral("All Events")};

TAppEventRec entry(int id, const QString& message)
{
    TAppEventRec e;
    e.Id = id;
    e.Level = LevelInformation;
    e.Time = 46082.5;
    e.Category = QStringLiteral("General");
    e.Message = message;
    return e;
}

QVector<TAppEventRec> someEntries(int n)
{
    // Ids run from 1 to n. With a one-digit number each message has 66 characters, so two of them
    // already pass 128 bytes and four pass 256.
    QVector<TAppEventRec> out;
    for (int i = 1; i <= n; ++i)
        out << entry(
            i, QStringLiteral("Entry number %1 of the application log, long enough to fill a line.").arg(i));
    return out;
}

QByteArray logNetwork()
{
    // Three records joined by commas, with none before the first, go into the log "App" of SRV1;
    // its other three logs are empty. The rows below count on these 3 records still being there
    // after a clear that failed.
    QByteArray records;
    for (int i = 0; i < 3; ++i)
        records += QByteArray(i ? "," : "") +
                   R"({"generated": 1700000000, "eventId": 100, "type": 4, "source": "Test",
                   "strings": ["a record whose text is long enough to make a backup larger than the limit"]})";
    return R"({"local": {"name": "WS1"}, "hosts": [{"name": "SRV1", "logs": [)"
           R"({"name": "App", "records": [)" +
           records +
           R"(]}, {"name": "Sys", "records": []},)"
           R"({"name": "Sec", "records": []}, {"name": "Setup", "records": []}]}]})";
}

// One site: `prepare` makes the files as an earlier run left them (in `dir`, which the row's
// checks watch) and anything the write needs; `write`, run under the limit, writes and gives what
// the site said. The row expects `expectedSaid` in it.
struct Site {
    const char* name;
    std::function<void(const QString& dir)> prepare;
    std::function<QString(const QString& dir)> write;
    // May hold %DIR% for the row's folder, which does not exist yet when the table is built; the
    // loop puts the real path in before it compares.
    QString expectedSaid;
    // In bytes, for each file the child writes. A row sets its own where a smaller file must fail
    // too, or where an earlier part of the work must still succeed.
    rlim_t limit = 256;
};

// A renderer's row: the report replaces an earlier one of the same name.
Site reportSite(const char* name, const QString& file,
                bool (*render)(const ReportData&, const ReportTexts&, const QString&, QString*),
                const QString& expectedSaid, rlim_t limit = 256)
{
    // The lambdas outlive this call inside the returned Site, so they hold the file name and the
    // renderer by value; a captured reference to a parameter would dangle by the time the loop
    // runs them.
    return {name,
            [file](const QString& dir) {
                svl::test::writeFile(dir + QLatin1Char('/') + file, "an earlier report");
            },
            [file, render](const QString& dir) {
                QString error;
                return yesNo(render(smallReport(), kTexts, dir + QLatin1Char('/') + file, &error)) +
                       QLatin1Char(' ') + error;
            },
            expectedSaid, limit};
}

class WholeFiles : public ::testing::Test {
protected:
    svl::test::TempHome home;
    svl::test::ScriptedDialogs dialogs;
    // Stops the time at kNow, so the journal lines of the second test can be compared character by
    // character.
    svl::test::FixedClock clock{kNow};
};

TEST_F(WholeFiles, AWriteTheDiskRefusesLeavesTheEarlierFileAsItWasAndIsSaid)
{
    // The system's own text for the error that the limit causes; rows whose message passes on the
    // cause expect it word for word.
    const QString tooLarge = QString::fromLocal8Bit(std::strerror(EFBIG));
    // Declared before the table because its lambdas refer to it; it is filled by a row's `prepare`
    // and emptied at the end of each round. The forked child inherits the installed network with
    // everything in memory.
    std::shared_ptr<SimulatedNetwork> net;
    QTemporaryDir networkState;
    auto installNetwork = [&](const QString& stateDir) {
        net = platform::test::makeNetwork(logNetwork(), QString(), stateDir);
        ASSERT_TRUE(net);
        platform::installNetwork(net);
    };

    // Nothing runs while the table is built. The callbacks are called one row at a time in the
    // loop below, `prepare` in the parent and `write` in the child.
    const std::vector<Site> sites = {
        {"preferences (options save)",
         [&](const QString&) {
             ASSERT_TRUE(EnsurePreferencesFile());
             LoadOptions();
             options().RetrieveMaxEvents = 777;
             ASSERT_TRUE(SaveOptions());
         },
         [](const QString&) {
             // Changes the child's copy only. The saved file must still hold the 777 from
             // `prepare`, which the comparison of the program's folder shows.
             options().RetrieveMaxEvents = 1234;
             QString error;
             const bool saved = SaveOptions(&error);
             return yesNo(saved) + QLatin1Char(' ') +
                    (appLog().entries().isEmpty() ? QString() : appLog().entries().last().Message);
         },
         QStringLiteral("sarnivel: Error saving options: Cannot write the file")},
        {"preferences file made at the first start", [](const QString&) {},
         [](const QString& dir) {
             // No earlier file exists here, so the folder must stay empty. The limit of 16 bytes
             // refuses even a very short file.
             QString error;
             return yesNo(CreatePreferencesFile(dir + QStringLiteral("/new.xml"), &error)) +
                    QLatin1Char(' ') + error;
         },
         QStringLiteral("failed Cannot write the file"), 16},
        {"saved filters export (.slf)",
         [](const QString& dir) {
             svl::test::writeFile(dir + QStringLiteral("/filters.slf"), "an earlier export");
         },
         [](const QString& dir) {
             // Three equal filters, because one would fit: the message has 64 characters and the
             // source 23, so three come to 3 × 87 = 261, just past 256.
             TDBRec f;
             f.fTypeName = QStringLiteral("Error");
             f.fSource = QStringLiteral("Service Control Manager");
             f.fEventID = QStringLiteral("7031");
             f.fMessage = QStringLiteral("The service terminated unexpectedly. It has done this 3 time(s).");
             QString error;
             return yesNo(WriteFilterFile(dir + QStringLiteral("/filters.slf"), {f, f, f}, &error)) +
                    QLatin1Char(' ') + error;
         },
         QStringLiteral("failed Cannot write the file")},
        {"application log at shutdown",
         [](const QString&) {
             QString error;
             ASSERT_TRUE(writeAppLogFile(ctx().appLogFileName(), someEntries(2), &error));
         },
         [](const QString&) {
             // These entries go into the child's log in memory. Their texts alone take 6 × 66 =
             // 396 bytes, so the save cannot fit into 128, and the file with the two earlier
             // entries must remain.
             for (const TAppEventRec& e : someEntries(6))
                 appLog().LogAppEvent(LevelInformation, e.Message);
             QString error;
             return yesNo(appLog().saveAtShutdown(ctx().appLogFileName(), &error)) + QLatin1Char(' ') + error;
         },
         QStringLiteral("sarnivel: The application log could not be saved to"),
         // room for the lock file beside it
         128},
        {"application log export",
         [](const QString& dir) {
             svl::test::writeFile(dir + QStringLiteral("/log.csv"), "an earlier export");
         },
         [](const QString& dir) {
             QString error;
             return yesNo(writeAppLogExport(1, someEntries(6), dir + QStringLiteral("/log.csv"), &error)) +
                    QLatin1Char(' ') + error;
         },
         QStringLiteral("failed Cannot create file \"%1\". ").arg(QStringLiteral("%DIR%/log.csv")) + tooLarge},
        reportSite("CSV report", QStringLiteral("r.csv"), RenderReportCSV,
                   QStringLiteral("failed Cannot create file")),
        reportSite("TXT report", QStringLiteral("r.txt"), RenderReportTXT,
                   QStringLiteral("failed Cannot create file")),
        // the fonts' and the cross-reference table's temporary files may be written
        reportSite("PDF report", QStringLiteral("r.pdf"), RenderReportPDF,
                   QStringLiteral("failed Cannot write file"), 4096),
        {"list of temporary reports",
         [](const QString& dir) {
             QString error;
             ASSERT_TRUE(RememberTemporaryReport(dir, dir + QStringLiteral("/SVL Report - a.csv"), &error));
         },
         [](const QString& dir) {
             // The new name carries 300 letters, more than the 128 bytes that the limit adds to
             // the length of the temporary folder's path. The limit follows that path because the
             // earlier line contains it, and its length differs between machines.
             QString error;
             const bool listed = RememberTemporaryReport(
                 dir, dir + QStringLiteral("/SVL Report - ") + QString(300, 'b'), &error);
             return yesNo(listed) + QLatin1Char(' ') + error;
         },
         QStringLiteral("failed ") + tooLarge,
         // the list's earlier line fits, the next one only in part
         rlim_t(QFileInfo(QDir::tempPath()).absoluteFilePath().size() + 128)},
        {"copy of a data file",
         [](const QString& dir) {
             // The source lies in the watched folder as well, so the row also shows that a failed
             // copy leaves the source as it was.
             svl::test::writeFile(dir + QStringLiteral("/source/data"), QByteArray(5000, 'd'));
             svl::test::writeFile(dir + QStringLiteral("/target"), "an earlier copy");
         },
         [](const QString& dir) {
             QString error;
             return yesNo(CopyReplacing(dir + QStringLiteral("/source/data"), dir + QStringLiteral("/target"),
                                        &error)) +
                    QLatin1Char(' ') + error;
         },
         QStringLiteral("failed The file \"%1\" could not be written: ").arg(QStringLiteral("%DIR%/target")) +
             tooLarge},
        {"server information export",
         [](const QString& dir) {
             svl::test::writeFile(dir + QStringLiteral("/servers.csv"), "an earlier export");
         },
         [](const QString& dir) {
             // The model is filled inside the child, from fixed values for the same two names that
             // BeginRefresh announces; no server is asked.
             ServersInfoModel model;
             model.BeginRefresh({QStringLiteral("SRV1"), QStringLiteral("SRV2")});
             for (const char* name : {"SRV1", "SRV2"}) {
                 TThLServerInf info;
                 info.ComputerName = QString::fromLatin1(name);
                 info.OSName = QStringLiteral("Microsoft Windows Server 2019 Datacenter");
                 info.Processor = QStringLiteral("Intel(R) Xeon(R) Gold 6248R CPU @ 3.00GHz");
                 model.ServerInfoReady(info, true);
             }
             QString error;
             return yesNo(model.writeExport(1, dir + QStringLiteral("/servers.csv"), &error)) +
                    QLatin1Char(' ') + error;
         },
         QStringLiteral("failed Cannot create file")},
        {"record of a migration under way", [](const QString&) {},
         [](const QString& dir) {
             // The 400 letters alone exceed the limit of 256. There was no record before, so none
             // may be found afterwards, not even an empty or cut one.
             QString error;
             return yesNo(WriteMigrationRecord(dir + QStringLiteral("/sarnivel.migration"),
                                               {true, QStringLiteral("SQL Server ") + QString(400, 'S')},
                                               &error)) +
                    QLatin1Char(' ') + error;
         },
         QStringLiteral("failed ") + tooLarge},
        {"debug journal",
         [](const QString& dir) {
             DebugJournal journal;
             ASSERT_TRUE(journal.open(dir + QStringLiteral("/svl.log"), QStringLiteral("/opt/sarnivel"),
                                      QStringLiteral("1.0.0.0"), QStringLiteral("CORP\\me")));
             journal.close(0);
         },
         [](const QString& dir) {
             // Two lines are refused in turn, the one from opening with its 300 letters and the
             // one written after it. As the returned text is the same either way, the comparison
             // of the file is what decides this row.
             DebugJournal journal;
             if (!journal.open(dir + QStringLiteral("/svl.log"), QStringLiteral("/opt/sarnivel"),
                               QStringLiteral("1.0.0.0"), QString(300, 'u')))
                 return QStringLiteral("not opened");
             journal.writeLine(QStringLiteral("Info   "), QString(300, 'x'));
             return QStringLiteral("written");
         },
         // the journal says nothing of itself
         QStringLiteral("written"),
         // its earlier lines fit, the next ones only in part
         400},
        {"scheduled job file",
         [&](const QString& dir) {
             // The network keeps its state in the watched folder, so the saved job is part of the
             // snapshot. A result of 0 means success in both calls.
             installNetwork(dir);
             ScheduledJob job;
             ASSERT_EQ(taskScheduler().newWorkItem(QStringLiteral("Sarnivel [3]"), job), 0u);
             ASSERT_EQ(taskScheduler().save(job), 0u);
         },
         [](const QString&) {
             ScheduledJob job;
             if (taskScheduler().load(QStringLiteral("Sarnivel [3]"), job))
                 return QStringLiteral("not loaded");
             // Makes the job too large for the limit, while the job loaded from the earlier save
             // fitted.
             job.parameters = QStringLiteral("/scheduledtask 3 ") + QString(400, 'p');
             // The limit fails with EFBIG, yet the scheduler is expected to report a full disk:
             // Win32 code 112, hex 70, becomes 80070070 as an HRESULT.
             return QStringLiteral("hresult %1").arg(taskScheduler().save(job), 0, 16);
         },
         QStringLiteral("hresult %1").arg(hresultFromWin32(ERROR_DISK_FULL_CODE), 0, 16)},
        {"simulated network state", [&](const QString& dir) { installNetwork(dir); },
         [&](const QString&) {
             // A log that holds records keeps them when its clear cannot be kept.
             bool cleared = false;
             // `|=` does not cut the evaluation short, so each of the four logs is tried, and
             // "failed" means that none could be cleared. The count and the oldest number then
             // show that the state in memory was kept as well as the file.
             for (const char* log : {"App", "Sys", "Sec", "Setup"})
                 cleared |= net->clearLog(QStringLiteral("SRV1"), QString::fromLatin1(log));
             const EventLogHandle h = eventLog().open(QStringLiteral("SRV1"), QStringLiteral("App"));
             quint32 oldest = 0, count = 0;
             eventLog().oldestRecord(h, oldest);
             eventLog().numberOfRecords(h, count);
             return yesNo(cleared) + QStringLiteral(" records left %1 from %2").arg(count).arg(oldest);
         },
         QStringLiteral("failed records left 3 from 1"), 100},
        {"backup before a log is cleared", [&](const QString&) { installNetwork(networkState.path()); },
         [](const QString& dir) {
             // The network's own state lies in a folder that is not watched, so the only thing
             // that could appear in the row's folder is the backup. The log must keep its records
             // when the backup fails, or they would be lost altogether.
             const EventLogHandle h = eventLog().open(QStringLiteral("SRV1"), QStringLiteral("App"));
             const bool cleared = eventLog().clear(h, dir + QStringLiteral("/app.bak"));
             // Taken directly after the clear, before the next calls can set another code. 112 is
             // the Win32 code for a full disk.
             const quint32 code = lastError();
             quint32 oldest = 0, count = 0;
             eventLog().oldestRecord(h, oldest);
             eventLog().numberOfRecords(h, count);
             return yesNo(cleared) + QStringLiteral(" code %1 records left %2").arg(code).arg(count);
         },
         QStringLiteral("failed code 112 records left 3")},
        {"copy of a message file",
         [&](const QString& dir) {
             svl::test::writeFile(dir + QStringLiteral("/srv/Windows/System32/netevent.dll"),
                                  QByteArray(2000, 'm'));
             svl::test::writeFile(dir + QStringLiteral("/cache/netevent.dll"), "an earlier copy");
             // Drive C of SRV1 is the folder "srv" under the row's folder, so the network path
             // \\SRV1\C$\Windows\System32 leads to the 2000-byte file made above. The cache lies
             // beside it, and both are watched.
             net = platform::test::makeNetwork(
                 R"({"local": {"name": "WS1"}, "hosts": [{"name": "SRV1", "drives": {"C": "srv"}}]})", dir,
                 networkState.path());
             ASSERT_TRUE(net);
             platform::installNetwork(net);
         },
         [](const QString& dir) {
             const bool copied =
                 windowsFiles().copyFile(QStringLiteral("\\\\SRV1\\C$\\Windows\\System32\\netevent.dll"),
                                         dir + QStringLiteral("/cache/netevent.dll"), false);
             return yesNo(copied);
         },
         QStringLiteral("failed")},
    };

    for (const Site& site : sites) {
        SCOPED_TRACE(site.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // The program's folder is watched too: the preferences and the log live there.
        site.prepare(dir.path());
        // An ASSERT inside a lambda leaves only that lambda. Without this check the row would go
        // on with files or a network that were never made.
        if (testing::Test::HasFatalFailure())
            return;
        // Taken after `prepare` and before the child starts, so any difference found later comes
        // from the write under the limit.
        const QMap<QString, QByteArray> before = filesUnder(dir.path());
        const QMap<QString, QByteArray> homeBefore = filesUnder(home.path());

        const QString said = saidUnderFileSizeLimit(site.limit, [&] { return site.write(dir.path()); });

        // Looks for the text anywhere in what was said, since output on standard error may stand
        // before the returned text.
        EXPECT_TRUE(said.contains(QString(site.expectedSaid).replace(QStringLiteral("%DIR%"), dir.path())))
            << "said: " << said.toStdString();
        const QMap<QString, QByteArray> after = filesUnder(dir.path());
        EXPECT_TRUE(after == before) << "the folder is not as it was: " << described(after) << " instead of "
                                     << described(before);
        const QMap<QString, QByteArray> homeAfter = filesUnder(home.path());
        EXPECT_TRUE(homeAfter == homeBefore)
            << "the program's folder is not as it was: " << described(homeAfter) << " instead of "
            << described(homeBefore);
        // Takes the network out of use before its last owner lets go of it, and both before the
        // row's folder, where it may keep its state, is deleted at the end of the round.
        platform::installNetwork(nullptr);
        net.reset();
    }
}

TEST_F(WholeFiles, AJournalLineTheDiskRefusedStillOwesTheEmptyLineBeforeTheRun)
{
    // A run's first line goes after an empty line when the journal holds an earlier run. When the
    // disk refuses that line, the empty line goes with the next line that it takes.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("svl.log"));
    {
        DebugJournal journal;
        ASSERT_TRUE(journal.open(file, QStringLiteral("/opt/sarnivel"), QStringLiteral("1.0.0.0"),
                                 QStringLiteral("CORP\\me")));
        journal.close(0);
    }
    // Read after the first journal is closed, so it holds the whole earlier run, its closing line
    // included.
    const QByteArray earlier = svl::test::readFile(file);

    // With 200 bytes to spare, the opening line with its 300 letters cannot fit, but the next two
    // lines can: 62 bytes, counting the empty line before them, and 68 for the closing line, 130
    // in all.
    const QString said = saidUnderFileSizeLimit(rlim_t(earlier.size() + 200), [&] {
        DebugJournal journal;
        // Too long for the room left: refused.
        if (!journal.open(file, QStringLiteral("/opt/sarnivel"), QStringLiteral("1.0.0.0"), QString(300, 'u')))
            return QStringLiteral("not opened");
        journal.writeLine(QStringLiteral("Info   "), QStringLiteral("General - after the refusal"));
        journal.close(1);
        return QStringLiteral("written");
    });

    EXPECT_EQ(said.toStdString(), "written");
    // The earlier bytes must be followed directly by the empty line, with no piece of the refused
    // line between them and no second empty line before the closing one. The expected stamps read
    // 13:00, an hour later than the 12:00 UTC of kNow.
    EXPECT_EQ(svl::test::readFile(file).toStdString(),
              (earlier + "\r\n[2026-03-01 13:00:00][Info   ] General - after the refusal\r\n"
                         "[2026-03-01 13:00:00][System ] Process terminated with exit code 1\r\n")
                  .toStdString());
}

} // namespace
