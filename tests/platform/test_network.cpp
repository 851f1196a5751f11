// The network description as a whole: generated logs, their growth with the clock, imported real
// records, WMI and registry content, the state folder and the bundled demo.

#include "SimFixture.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <latch>
#include <thread>

using namespace svl::platform;
using namespace svl::platform::test;

namespace {

// Gives the JSON of a generated network of two hosts with 300 records in a log. The anchor time is
// fixed here so that networks loaded at different moments end their logs at the same second;
// without it two loads of one seed could differ in their times. A rate of 0 keeps the logs from
// growing.
QByteArray generated(quint32 seed, double rate = 0)
{
    GeneratorParams p;
    p.hosts = 2;
    p.recordsPerLog = 300;
    p.seed = seed;
    p.ratePerHour = rate;
    QJsonObject o = SimulatedNetwork::generateDescription(p);
    o.insert("anchorTime", "2026-02-01T00:00:00Z");
    return QJsonDocument(o).toJson();
}

// Turns the 300 newest Security records of SRV0002 into one text each, so that two networks can be
// compared as lists and a mismatch shows the record. The event type is not part of it. Source and
// strings go into one arg call, which fills both places in a single pass, so a "%5" inside a
// source would not be taken for a placeholder.
QStringList fingerprint(const SimulatedNetwork& net)
{
    QStringList out;
    for (const auto& r : net.newestRecords("SRV0002", "Security", 300))
        out.append(QStringLiteral("%1 %2 %3 %4 %5")
                       .arg(r.recordNumber)
                       .arg(r.timeWritten)
                       .arg(r.eventId)
                       .arg(r.source, r.strings.join('|')));
    return out;
}

} // namespace

// The network under test is made active because the event log calls further down reach their
// network through global accessors. The two others are read directly and compared by fingerprint,
// one with the same seed and one with another.
TEST(SimNetwork, AGeneratedNetworkGivesTheSameRecordsForTheSameSeed)
{
    ActiveNetwork a(makeNetwork(generated(7)));
    ASSERT_TRUE(a.net);
    auto b = makeNetwork(generated(7));
    auto c = makeNetwork(generated(8));
    ASSERT_TRUE(b && c);
    const QStringList fa = fingerprint(*a.net);
    // The size is asserted first: two empty lists would also be equal, and the comparison of equal
    // seeds would then prove nothing.
    ASSERT_EQ(fa.size(), 300);
    EXPECT_EQ(fa, fingerprint(*b));
    EXPECT_NE(fa, fingerprint(*c));

    // Repeats for consolidation, several types, and records read through the API equal the tool's.
    QSet<quint32> ids;
    for (const auto& r : a.net->newestRecords("SRV0002", "Security", 300))
        ids.insert(r.eventId);
    // 300 records must share more than one and fewer than ten event ids, so ids are bound to
    // repeat, which grouping equal events relies on.
    EXPECT_GT(ids.size(), 1);
    EXPECT_LT(ids.size(), 10);
    QSet<quint16> types;
    // The types are collected over three logs and then compared as a set, so a missing type and an
    // unexpected one both fail. Success and failure audits are what Windows writes to the Security
    // log.
    for (const char* log : {"Application", "System", "Security"})
        for (const auto& r : a.net->newestRecords("SRV0002", log, 300))
            types.insert(r.eventType);
    EXPECT_EQ(types, (QSet<quint16>{EVENTLOG_ERROR_TYPE, EVENTLOG_WARNING_TYPE, EVENTLOG_INFORMATION_TYPE,
                                    EVENTLOG_AUDIT_SUCCESS_TYPE, EVENTLOG_AUDIT_FAILURE_TYPE,
                                    EVENTLOG_CRITICAL_TYPE}))
        << "all six event types";
    const EventLogHandle h = eventLog().open("SRV0002", "Security");
    QByteArray buf(4096, '\0');
    quint32 got = 0, need = 0;
    // A seek read starts at the given record number. The log holds 300 records, so number 300
    // reading backwards begins at the newest one, the same that newestRecords returns first.
    ASSERT_TRUE(eventLog().read(h, EVENTLOG_SEEK_READ_FLAG | EVENTLOG_BACKWARDS_READ_FLAG, 300, buf.data(),
                                4096, got, need));
    // The buffer may hold several records after the read. Decoding from its start gives the first,
    // the one sought, and got bounds how far the decoder may look.
    EXPECT_EQ(decodeEventLogRecord(buf.constData(), got)->strings,
              a.net->newestRecords("SRV0002", "Security", 1).value(0).strings);
}

TEST(SimNetwork, GeneratedLogsGrowWithTheClock)
{
    // The clock starts exactly at the anchor time set by generated, so no growth has happened yet
    // and the count begins at 300. With a later start the rate of 60 an hour would already have
    // added records.
    ActiveNetwork a(makeNetwork(generated(1, 60)), QDateTime(QDate(2026, 2, 1), QTime(0, 0), Qt::UTC));
    ASSERT_TRUE(a.net);
    const EventLogHandle h = eventLog().open("SRV0001", "System");
    quint32 before = 0, after = 0;
    ASSERT_TRUE(eventLog().numberOfRecords(h, before));
    EXPECT_EQ(before, 300u);
    a.advanceSecs(3600);
    ASSERT_TRUE(eventLog().numberOfRecords(h, after));
    // One hour at 60 records an hour adds 60 to the first 300. The handle opened before the clock
    // moved sees them without being opened again.
    EXPECT_EQ(after, 360u);
    // The new records carry the times at which they were written.
    EXPECT_GT(a.net->newestRecords("SRV0001", "System", 1).value(0).timeWritten,
              quint32(QDateTime(QDate(2026, 2, 1), QTime(0, 59), Qt::UTC).toSecsSinceEpoch()));
}

TEST(SimNetwork, ImportsRealRecords)
{
    // The records are looked for outside the description, and a machine without them skips the
    // test instead of failing it.
    const QString file = svl::test::realDataFile();
    if (!QFile::exists(file))
        GTEST_SKIP() << "no real records here";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject first = QJsonDocument::fromJson(f.readLine()).object();
    // The file's first line supplies the log and computer names that the import selects by, so at
    // least that line is sure to match. The three values are filled in by one arg call, so a
    // percent sign in the path cannot be mistaken for a later placeholder.
    const QString json = QStringLiteral(R"({"local": {"name": "WS1"}, "hosts": [{"name": "LAB1", "logs": [
        {"name": "%1", "import": {"file": "%2", "computer": "%3", "limit": 20}}]}]})")
                             .arg(first.value("log").toString(), file, first.value("computer").toString());
    ActiveNetwork a(makeNetwork(json.toUtf8()));
    ASSERT_TRUE(a.net);
    const auto records = a.net->newestRecords("LAB1", first.value("log").toString(), 100);
    // 100 records are asked for and 20 come back, so the import's limit is what ends the list.
    ASSERT_EQ(records.size(), 20);
    // newestRecords lists the newest first, so the last entry is the oldest. It must equal the
    // file's first line, which shows that the limited import begins at the start of the file.
    const EventLogRecordData& oldest = records.last();
    // JSON numbers are read as doubles, which hold any 32-bit value exactly, so the conversion
    // loses nothing.
    EXPECT_EQ(oldest.eventId, quint32(first.value("event_id").toDouble()));
    EXPECT_EQ(oldest.source, first.value("source").toString());
    EXPECT_EQ(oldest.timeWritten, quint32(first.value("written").toDouble()));
    EXPECT_EQ(oldest.strings.size(), first.value("strings").toArray().size());
}

// A result's code is its number of rows, or -1 when the query is refused; 0 is a valid answer
// without rows. The three hosts stand for an old system, a newer one and one without disks.
TEST(SimNetwork, WmiQueriesOfTheStandardClasses)
{
    ActiveNetwork a(makeNetwork(R"({"local": {"name": "WS1"}, "hosts": [
      {"name": "W2K", "os": {"caption": "Microsoft Windows 2000 Server", "version": "5.0.2195", "productType": 3},
       "disks": [{"drive": "C:", "sizeGB": 10, "freeGB": 1}]},
      {"name": "NEW", "os": {"version": "6.1.7601"},
       "hardware": {"processors": [{"name": "Intel(R) Xeon(R) CPU", "cores": 4, "logical": 8},
                                   {"name": "Intel(R) Xeon(R) CPU", "cores": 4, "logical": 8}]},
       "disks": [{"drive": "C:", "sizeGB": 100, "freeGB": 8, "dirty": true}, {"drive": "D:", "sizeGB": 50}]},
      {"name": "NODISK"}]})"));
    ASSERT_TRUE(a.net);
    const Credentials me;
    // The query separates its last column from FROM by a bare carriage return. The parser has to
    // treat that as white space, or the column would be read as part of the next word.
    WmiResult r = wmi().query("NEW", "root\\CIMV2", me,
                              "SELECT DeviceID,FileSystem,FreeSpace,Size,SystemName,VolumeDirty\rFROM "
                              "Win32_LogicalDisk WHERE DriveType=3");
    ASSERT_EQ(r.code, 2);
    EXPECT_EQ(r.columns,
              (QStringList{"DeviceID", "FileSystem", "FreeSpace", "Size", "SystemName", "VolumeDirty"}));
    // Sizes are given in GB and answered in bytes: 8 x 1073741824 is 8589934592 and 100 x
    // 1073741824 is 107374182400. Values come back as texts, with the Boolean spelled "True".
    EXPECT_EQ(r.rows[0], (QStringList{"C:", "NTFS", "8589934592", "107374182400", "NEW", "True"}));
    // Drive D: has no freeGB in the description. The missing value reads as the text NULL and not
    // as 0, which would look like a full disk.
    EXPECT_EQ(r.value(1, "FreeSpace"), "NULL");

    r = wmi().query("NEW", "root\\CIMV2", me,
                    "SELECT DeviceID, Name, NumberOfCores, NumberOfLogicalProcessors FROM Win32_Processor");
    // Two processors are listed, so there are two rows; the counts are those of one processor, not
    // their sum.
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.value(1, "NumberOfLogicalProcessors"), "8");
    // Properties that an older system does not have make the query invalid, as WMI does.
    EXPECT_EQ(
        wmi()
            .query("W2K", "root\\CIMV2", me, "SELECT DeviceID, Name, NumberOfCores FROM Win32_Processor")
            .code,
        -1);
    // VolumeDirty is asked of the Windows 2000 host. One unknown property refuses the whole query,
    // even though DeviceID alone would be answered.
    EXPECT_EQ(
        wmi().query("W2K", "root\\CIMV2", me, "SELECT DeviceID,VolumeDirty FROM Win32_LogicalDisk").code, -1);
    // The build number is not in the description by itself; it is the last part of the version, so
    // "5.0.2195" gives "2195".
    EXPECT_EQ(wmi()
                  .query("W2K", "root\\CIMV2", me, "SELECT BuildNumber FROM Win32_OperatingSystem")
                  .value(0, "BuildNumber"),
              "2195");
    // An unknown class is an error with code -1, to be told apart from the known class without
    // rows checked next.
    EXPECT_EQ(wmi().query("NEW", "root\\CIMV2", me, "SELECT Foo FROM Win32_NoSuchClass").code, -1);
    // A computer without fixed disks in the description still has the class: no rows, no error.
    r = wmi().query("NODISK", "root\\CIMV2", me, "SELECT DeviceID,Size FROM Win32_LogicalDisk WHERE DriveType=3");
    EXPECT_EQ(r.code, 0) << r.errorText.toStdString();
    // Makes one class of one host fail with a given text. The text has to arrive unchanged,
    // including the space at its end.
    a.net->failWmiClass("NEW", "Win32_BIOS", "Generic failure ");
    r = wmi().query("NEW", "root\\CIMV2", me, "SELECT Manufacturer FROM Win32_BIOS");
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.errorText, "Generic failure ");
    // A null text takes the failure back. This has to happen before the loop below, which queries
    // Win32_BIOS on the same host and expects an answer.
    a.net->failWmiClass("NEW", "Win32_BIOS", QString());
    // The queries that the program issues for server information all find their properties.
    const char* queries[] = {
        "SELECT BootDevice, BuildNumber, Caption, CSDVersion, CurrentTimeZone,Description, "
        "FreePhysicalMemory, "
        "FreeSpaceInPagingFiles, FreeVirtualMemory,InstallDate, LastBootUpTime, LocalDateTime, Locale, "
        "Manufacturer, "
        "Name, OSLanguage,SystemDirectory, SystemDrive, TotalVirtualMemorySize, "
        "TotalVisibleMemorySize,Version, "
        "WindowsDirectory FROM Win32_OperatingSystem",
        "SELECT Caption from Win32_TimeZone",
        "SELECT Domain, Manufacturer, Model, Name, SystemType,TotalPhysicalMemory, UserName from "
        "Win32_ComputerSystem",
        "SELECT Manufacturer, Name, ReleaseDate, SMBIOSBIOSVersion, SMBIOSMajorVersion, SMBIOSMinorVersion "
        "FROM Win32_BIOS",
        "SELECT SerialNumber, SMBIOSAssetTag , Tag FROM Win32_SystemEnclosure",
        "SELECT AllocatedBaseSize, Caption, CurrentUsage, Name from Win32_PageFileUsage",
        "SELECT Caption, Description, DeviceID FROM Win32_PNPEntity where "
        "ClassGuid='{4D36E966-E325-11CE-BFC1-08002BE10318}'",
        "SELECT BuildNumber, Caption, ProductType, Version FROM Win32_OperatingSystem",
    };
    // Each of these queries must give exactly one row, so a refused property (-1) and a missing
    // instance (0) both fail. The uneven spaces and the lower-case "from" and "where" belong to
    // the test: the parser has to accept them.
    for (const char* q : queries)
        EXPECT_EQ(wmi().query("NEW", "root\\CIMV2", me, q).code, 1) << q;
    EXPECT_TRUE(
        cimToDateTime(wmi()
                          .query("NEW", "root\\CIMV2", me, "SELECT LastBootUpTime FROM Win32_OperatingSystem")
                          .value(0, "LastBootUpTime"))
            .isValid());
    // The computer's clock runs with the layer's, so that its uptime grows.
    auto clockOf = [&] {
        // Both times are read by one query, so that they describe the same moment of the simulated
        // clock.
        const WmiResult os = wmi().query("NEW", "root\\CIMV2", me,
                                         "SELECT LastBootUpTime, LocalDateTime FROM Win32_OperatingSystem");
        return std::make_pair(cimToDateTime(os.value(0, "LastBootUpTime")),
                              cimToDateTime(os.value(0, "LocalDateTime")));
    };
    const auto before = clockOf();
    a.advanceSecs(86400);
    const auto after = clockOf();
    // After a day of 86400 seconds the boot time stands still while the local time has moved by
    // exactly that day. An uptime computed as their difference therefore grows with the clock.
    EXPECT_EQ(before.first, after.first);
    EXPECT_EQ(before.second.secsTo(after.second), 86400);
}

// Classes can be written out under the host's "wmi" key, beside the standard ones made from its
// system and hardware settings. This test covers both kinds, and the local computer, which has no
// entry among the hosts.
TEST(SimNetwork, WmiClassesGivenByTheDescriptionAndOfTheLocalComputer)
{
    ActiveNetwork a(makeNetwork(R"({"local": {"name": "WS1"}, "hosts": [
      {"name": "APP", "os": {"caption": "Microsoft Windows Server 2012 Standard", "version": "6.2.9200"},
       "hardware": {"memoryMB": 2048, "bios": {"version": "9.9"}},
       "wmi": {"Win32_Service": [{"Name": "Spooler", "State": "Running"}, {"Name": "W32Time", "State": "Stopped"}],
               "Win32_BIOS": [{"Manufacturer": "Own BIOS", "Name": "Replaced", "Year": 2012}]}}]})"));
    const Credentials me;
    // The WHERE text compares without regard to case, so 'w32time' finds W32Time. The memory of
    // 2048 MB is answered in KB by one class (2048 x 1024 = 2097152) and in bytes by the other
    // (2147483648). A number in a listed class, as the year 2012, comes back as text.
    const struct {
        const char* computer;
        const char* query;
        QList<QStringList> rows;
    } cases[] = {
        {"APP", "SELECT Name, State FROM Win32_Service", {{"Spooler", "Running"}, {"W32Time", "Stopped"}}},
        {"APP", "SELECT State FROM Win32_Service WHERE Name='w32time'", {{"Stopped"}}},
        // A class of the description replaces the standard one whole.
        {"APP", "SELECT Manufacturer, Name, Year FROM Win32_BIOS", {{"Own BIOS", "Replaced", "2012"}}},
        {"APP", "SELECT Caption, BuildNumber, TotalVisibleMemorySize FROM Win32_OperatingSystem",
         {{"Microsoft Windows Server 2012 Standard", "9200", "2097152"}}},
        {"APP", "SELECT Name, TotalPhysicalMemory FROM Win32_ComputerSystem", {{"APP", "2147483648"}}},
        // The local computer answers for itself though the description does not list it.
        {".", "SELECT Caption, BuildNumber FROM Win32_OperatingSystem",
         {{"Microsoft Windows 7 Professional ", "7601"}}},
        {"WS1", "SELECT Name FROM Win32_ComputerSystem", {{"WS1"}}},
    };
    for (const auto& c : cases) {
        const WmiResult r = wmi().query(c.computer, "root\\CIMV2", me, c.query);
        // The code is the row count, so comparing it with the expected rows also catches a refused
        // query before the rows are looked at.
        EXPECT_EQ(r.code, c.rows.size()) << c.query << " " << r.errorText.toStdString();
        EXPECT_EQ(r.rows, c.rows) << c.query;
    }
    // The host's hardware gives a BIOS version of 9.9, but its listed Win32_BIOS has no such
    // property. The query is refused because the two sources are not merged.
    EXPECT_EQ(wmi().query("APP", "root\\CIMV2", me, "SELECT SMBIOSBIOSVersion FROM Win32_BIOS").code, -1);
}

// Many threads send the first queries to hosts whose classes have not been asked for yet. Any of
// them may be the one that finds the classes not built, and none may see a half-built set.
TEST(SimNetwork, FirstWmiQueriesOfAHostFromManyThreadsAtOnceAllFindItsClasses)
{
    ActiveNetwork a(makeNetwork(R"({"local": {"name": "WS1"}, "hosts": [
      {"name": "H1", "disks": [{"drive": "C:", "sizeGB": 100, "freeGB": 8}, {"drive": "D:", "sizeGB": 50}]},
      {"name": "H2", "disks": [{"drive": "E:", "sizeGB": 20, "freeGB": 2}]}]})"));
    const QStringList queries = {"SELECT DeviceID, Size FROM Win32_LogicalDisk",
                                 "SELECT Name FROM Win32_ComputerSystem",
                                 "SELECT Caption, Version FROM Win32_OperatingSystem",
                                 "SELECT DeviceID, Name FROM Win32_Processor"};
    const QStringList hosts = {"H1", "H2"};
    constexpr int kThreads = 16;
    // The results are sized before the threads start, and each thread writes its own element only.
    // The vector is not resized afterwards, so the threads need no lock for it.
    std::vector<WmiResult> results(kThreads);
    // The latch holds the threads until all 16 have arrived. Without it the first could finish
    // before the last was created, and the queries would not meet.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // The low bit of i chooses the host and the rest the query, which makes eight pairs,
            // each run by two threads. Thread 3, for example, asks H2 (3 % 2 = 1) for its computer
            // name (3 / 2 = 1), as thread 11 does.
            results[size_t(i)] = wmi().query(hosts[i % 2], "root\\CIMV2", Credentials{}, queries[(i / 2) % 4]);
        });
    // All threads are joined before a result is read, as the threads use the test's local
    // variables by reference and write the results without a lock.
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i) {
        // The same query again, now that the classes stand, gives what the first one gave.
        const WmiResult again = wmi().query(hosts[i % 2], "root\\CIMV2", Credentials{}, queries[(i / 2) % 4]);
        // A count above 0 is required beside the comparison below: if both the first and the
        // repeated query failed, their empty rows would be equal.
        EXPECT_GT(results[size_t(i)].code, 0) << i << " " << results[size_t(i)].errorText.toStdString();
        EXPECT_EQ(results[size_t(i)].rows, again.rows) << i;
    }
    // Fixed values for some threads catch a mix-up of hosts that repeats itself and so passes the
    // comparison above. 50 GB is 53687091200 bytes and 20 GB is 21474836480.
    EXPECT_EQ(results[0].rows, (QList<QStringList>{{"C:", "107374182400"}, {"D:", "53687091200"}}));
    EXPECT_EQ(results[1].rows, (QList<QStringList>{{"E:", "21474836480"}}));
    EXPECT_EQ(results[3].rows, (QList<QStringList>{{"H2"}}));
}

// The registry of a host is made from its description: its logs become keys below EventLog and the
// sources of a log become keys below that log. A source named in missingSources may still be used
// by a log but gets no key.
TEST(SimNetwork, RegistryOfAHostListsItsLogsAndSources)
{
    ActiveNetwork a(makeNetwork(R"({"local": {"name": "WS1"},
      "sources": {"Service Control Manager": {"messageFile": "%SystemRoot%\\system32\\services.exe"},
                  "PowerShell": {"messageFile": "%SystemRoot%\\system32\\pwrshmsg.dll",
                                 "registryValues": {"MessageFilePath": "C:\\x.dll"}}},
      "hosts": [{"name": "SRV1", "os": {"windowsDirectory": "D:\\WINNT"}, "missingSources": ["Gone"],
                 "logs": [{"name": "System", "sources": ["Service Control Manager", "Gone"]},
                          {"name": "Windows PowerShell", "sources": ["PowerShell"]}]}]})"));
    auto hive = registry().connect("SRV1");
    ASSERT_TRUE(hive);
    // Key paths are matched without regard to case: this one begins with "System", the next with
    // "SYSTEM".
    EXPECT_EQ(hive->openKey("System\\CurrentControlSet\\Services\\EventLog")->subKeyNames(),
              (QStringList{"System", "Windows PowerShell"}));
    EXPECT_EQ(hive->openKey("SYSTEM\\CurrentControlSet\\Services\\EventLog\\System")->subKeyNames(),
              QStringList{"Service Control Manager"});
    auto src = hive->openKey("SYSTEM\\CurrentControlSet\\Services\\EventLog\\Windows PowerShell\\PowerShell");
    ASSERT_TRUE(src);
    // The message file is stored with its %SystemRoot% unexpanded, and its type says so; whoever
    // reads the value has to expand it.
    EXPECT_EQ(src->value("EventMessageFile")->type, RegType::ExpandSz);
    // registryValues adds further values to the source's key beside those made from its
    // messageFile. A name that nobody gave has no value, as the next line checks.
    EXPECT_EQ(src->value("MessageFilePath")->text, "C:\\x.dll");
    EXPECT_FALSE(src->value("MessageFileName"));
    // A backslash at the start of the path is accepted. SystemRoot follows the host's
    // windowsDirectory, which message paths with %SystemRoot% depend on.
    EXPECT_EQ(hive->openKey("\\Software\\Microsoft\\Windows NT\\CurrentVersion")->value("SystemRoot")->text,
              "D:\\WINNT");
    EXPECT_FALSE(hive->openKey("SYSTEM\\NoSuchKey"));
    // The last error is read straight after the failed openKey, before another call can replace
    // it.
    EXPECT_EQ(lastError(), ERROR_FILE_NOT_FOUND_CODE);
}

// Two networks are made one after the other from the same description and the same state folder,
// as two runs of the program would be. What the first one changed has to show in the second.
TEST(SimNetwork, TheStateFolderKeepsClearedLogsAndPermanentConnections)
{
    QTemporaryDir dir;
    const QByteArray json =
        R"({"local": {"name": "WS1"}, "accounts": [{"user": "CORP\\a", "password": "Pw-123"}],
      "hosts": [{"name": "SRV1", "drives": {"C": "."}, "logs": [{"name": "App", "generate": {"count": 20}}]}]})";
    {
        // The inner block ends the life of the first network before the second one opens the
        // folder, so the two do not work on one state at the same time.
        auto net = makeNetwork(json, dir.path(), dir.filePath("state"));
        ASSERT_TRUE(net);
        ASSERT_TRUE(net->clearLog("SRV1", "App"));
        ASSERT_EQ(net->services().shares->addConnection("\\\\SRV1\\C$", {"CORP\\a", "Pw-123"}, false), 0u);
        // The last argument marks a connection as temporary. Of the two made here only the one to
        // C$, passed with false, is to come back in the next run.
        ASSERT_EQ(net->services().shares->addConnection("\\\\SRV1\\ipc$", {"CORP\\a", "Pw-123"}, true), 0u);
    }
    auto again = makeNetwork(json, dir.path(), dir.filePath("state"));
    ASSERT_TRUE(again);
    const QList<LogSummary> logs = again->logSummaries("SRV1");
    ASSERT_EQ(logs.size(), 1);
    // The description still asks for 20 generated records, so a count of 0 can come only from the
    // clear that was kept.
    EXPECT_EQ(logs[0].count, 0u);
    const auto conns = again->services().shares->connections();
    ASSERT_EQ(conns.size(), 1) << "temporary connections end with the run";
    EXPECT_EQ(conns[0].share, "C$");
    QFile state(dir.filePath("state/state.json"));
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    // The state file remembers the connection but must not hold its password in plain text.
    EXPECT_FALSE(state.readAll().contains("Pw-123"));
}

TEST(SimNetwork, AClearedLogStaysEmptyWhenItsDescriptionNowHoldsFewerRecords)
{
    QTemporaryDir dir;
    // Builds the description with a chosen number of listed records, numbering the event ids from
    // 1000, so that the same log can be loaded once long and once short.
    auto description = [](int records) {
        QJsonArray list;
        for (int i = 0; i < records; ++i)
            list.append(QJsonObject{{"eventId", 1000 + i}, {"source", "Test"}});
        return QJsonDocument(QJsonObject{{"local", QJsonObject{{"name", "WS1"}}},
                                         {"hosts", QJsonArray{QJsonObject{
                                                       {"name", "SRV1"},
                                                       {"logs", QJsonArray{QJsonObject{{"name", "App"},
                                                                                       {"records", list}}}}}}}})
            .toJson();
    };
    {
        // The log is cleared while it holds five records, and the block then ends this network so
        // that the next one starts from the stored state.
        auto before = makeNetwork(description(5), dir.path(), dir.filePath("state"));
        ASSERT_TRUE(before);
        ASSERT_TRUE(before->clearLog("SRV1", "App"));
    }
    // An administrator shortens the description; the state folder still remembers the clear.
    ActiveNetwork a(makeNetwork(description(3), dir.path(), dir.filePath("state")));
    ASSERT_TRUE(a.net);
    const QList<LogSummary> logs = a.net->logSummaries("SRV1");
    ASSERT_EQ(logs.size(), 1);
    // The clear covered five records and the description now lists three. Taking 5 from 3 in
    // unsigned numbers would give a huge count; the log has to be empty instead.
    EXPECT_EQ(logs[0].count, 0u);
    const EventLogHandle h = eventLog().open("SRV1", "App");
    // The start value of 99 shows that the call really writes the count: a variable that began at
    // 0 would pass even if it were left untouched.
    quint32 count = 99;
    ASSERT_TRUE(eventLog().numberOfRecords(h, count));
    EXPECT_EQ(count, 0u);
    ASSERT_TRUE(a.net->appendRecord("SRV1", "App", EventLogRecordData{}));
    quint32 oldest = 0;
    ASSERT_TRUE(eventLog().oldestRecord(h, oldest));
    ASSERT_TRUE(eventLog().numberOfRecords(h, count));
    // Numbering starts again at 1 after a clear. The appended record is therefore both the oldest
    // and the only one, whatever numbers the log held before.
    EXPECT_EQ(oldest, 1u);
    EXPECT_EQ(count, 1u);
}

// The state folder is the program's own, but a file edited by hand may hold numbers no run
// writes: they count as not kept, never as whatever their conversion would make of them.
TEST(SimNetwork, NumbersOfAnEditedStateFileThatNoRunWritesCountAsNotKept)
{
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    // The clock stands still while the networks load, so the time they take as "now" can be
    // compared to the second.
    svl::test::FixedClock clock(now);
    const QByteArray json = R"({"local": {"name": "WS1"}, "hosts": [{"name": "SRV1", "logs": [
        {"name": "App", "generate": {"count": 20}}, {"name": "Sys", "generate": {"count": 20}}]}]})";
    // The values go into the JSON as they stand and so are numbers there, not texts. They are too
    // large, negative, one past the 32-bit range (4294967296) or not whole.
    for (const char* anchor : {"1e300", "-1e300", "-5", "4294967296", "1.5"}) {
        SCOPED_TRACE(anchor);
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath("state"));
        // One number of each log's entry is bad and the other good. For Sys the clearedSeq of 20
        // would by itself empty the log of 20 records, so finding a record there shows that the
        // bad firstNumber discards the entry as a whole.
        svl::test::writeFile(dir.filePath("state/state.json"),
                             QByteArray(R"({"anchor": )") + anchor + R"(, "logs": {
            "SRV1|App": {"clearedSeq": 1e300, "firstNumber": 5, "clears": 1},
            "SRV1|Sys": {"clearedSeq": 20, "firstNumber": -1, "clears": 1}}})");
        auto net = makeNetwork(json, dir.path(), dir.filePath("state"));
        ASSERT_TRUE(net);
        for (const char* log : {"App", "Sys"}) {
            const QList<EventLogRecordData> newest = net->newestRecords("SRV1", log, 1);
            ASSERT_EQ(newest.size(), 1) << log << ": not taken as cleared";
            // With the stored entry ignored, the 20 generated records keep their numbers from 1 to
            // 20, and the newest is number 20.
            EXPECT_EQ(newest[0].recordNumber, 20u) << log;
            // An anchor that is not accepted counts as missing, so the log ends at the fixed
            // clock's time.
            EXPECT_EQ(qint64(newest[0].timeWritten), now.toSecsSinceEpoch()) << log << ": the anchor is now";
        }
    }
}

TEST(SimNetwork, BadDescriptionsAreRefusedWithAReason)
{
    // The reason is only a part of the message, found with contains, so a case can name just the
    // piece that matters. A refused description gives no network at all, not one with the bad
    // parts left out.
    struct Case {
        const char* json;
        const char* reason;
    } cases[] = {
        {"{", "offset"},
        {"[]", "not a JSON object"},
        {R"({"hosts": [{"logs": []}]})", "without a name"},
        // No registry key's name holds a backslash, so no event log's does.
        {R"({"hosts": [{"name": "A", "logs": ["Left\\Right"]}]})",
         R"(host A, log Left\Right: name must not hold "\")"},
        {R"({"hosts": [{"name": "A", "logs": [{"name": "L", "sources": ["S"]}, {"name": "\\Tail"}]}]})",
         R"(host A, log \Tail: name must not hold "\")"},
        {R"({"hosts": [{"name": "A", "access": {"telnet": "allowed"}}]})", "unknown service"},
        {R"({"hosts": [{"name": "A", "access": {"wmi": "maybe"}}]})", "bad outcome"},
        // Numbers the model keeps as integers: out of range, they would overflow its arithmetic.
        {R"({"hosts": [{"name": "A", "logs": [{"name": "L", "generate": {"days": 9007199254740993}}]}]})",
         "host A, log L: generate.days must be a whole number from 0 to 36500"},
        {R"({"hosts": [{"name": "A", "logs": [{"name": "L", "generate": {"days": -1}}]}]})", "generate.days"},
        {R"({"hosts": [{"name": "A", "logs": [{"name": "L", "generate": {"count": 1e30}}]}]})",
         "generate.count must be a whole number from 0 to 4294967295"},
        {R"({"hosts": [{"name": "A", "logs": [{"name": "L", "generate": {"count": -5}}]}]})",
         "generate.count"},
        {R"({"hosts": [{"name": "A", "logs": [{"name": "L", "generate": {"count": 2.5}}]}]})",
         "generate.count"},
        {R"({"hosts": [{"name": "A", "logs": [{"name": "L", "generate": {"seed": 4294967296}}]}]})",
         "generate.seed"},
        {R"({"hosts": [{"name": "A", "logs": [{"name": "L", "generate": {"ratePerHour": 1e300}}]}]})",
         "generate.ratePerHour"},
        {R"({"hosts": [{"name": "A", "logs": [{"name": "L", "seed": -1}]}]})", "host A, log L: seed"},
        {R"({"seed": 1e20})", "seed must be a whole number from 0 to 4294967295"},
        // Without an anchor time the records end now: a hundred years back lies before 1970.
        {R"({"hosts": [{"name": "A", "logs": [{"name": "L", "generate": {"days": 36500}}]}]})",
         "host A, log L: generate.days must be at most "},
    };
    for (const Case& c : cases) {
        QString error;
        // The error text is made anew for each case, so a reason left from the case before cannot
        // satisfy the check.
        EXPECT_FALSE(SimulatedNetwork::fromJson(c.json, QString(), QString(), &error)) << c.json;
        EXPECT_TRUE(error.contains(c.reason)) << c.json << " -> " << error.toStdString();
    } // The ends of the ranges still load (a hundred years of records end late enough).
    QString error;
    // These 36500 days are accepted, while the last refused case has the same number. They are
    // 3153600000 seconds, which fit before the anchor of 4294967295 but reach back beyond 1970
    // when counted from now. The rate of 0.5 shows that it, unlike the counts, may be a fraction.
    EXPECT_TRUE(SimulatedNetwork::fromJson(
        R"({"seed": 4294967295, "anchorTime": 4294967295, "hosts": [{"name": "A", "logs": [{"name": "L", "seed": 0,
            "generate": {"count": 4294967295, "days": 36500, "seed": 4294967295, "ratePerHour": 0.5}}]}]})",
        QString(), QString(), &error))
        << error.toStdString();
}

namespace {

// A description of one host "A" with the given keys, and one of a log "L" on it.
QByteArray hostWith(const char* keys)
{
    // The argument is raw JSON without its outer braces. The text "pingMs": 1e300 becomes
    // {"hosts": [{"name": "A", "pingMs": 1e300}]}, so a number reaches the loader exactly as
    // written.
    return QByteArray(R"({"hosts": [{"name": "A", )") + keys + "}]}";
}
QByteArray logWith(const char* keys)
{
    // The log is itself passed as a key of the host. The pointer from constData stays valid
    // because the temporary array lives until the full expression, and with it the call of
    // hostWith, has ended.
    return hostWith((QByteArray(R"("logs": [{"name": "L", )") + keys + "}]").constData());
}

} // namespace

// Every number of a description is checked for its type and range before it is converted: one
// that is not a number, or that its conversion or the times computed from it could not hold, is
// refused with the load error naming where it stands, never read as 0 or as whatever the
// conversion makes of it.
TEST(SimNetwork, EveryNumberOfADescriptionIsCheckedBeforeItIsUsed)
{
    // A record holds its times as unsigned 32-bit seconds, and the largest of them, 4294967295, is
    // 2106-02-07T06:28:15Z. The same rule covers numbers and date texts.
    const char* kTime =
        "must be a time from 1970-01-01T00:00:00Z to 2106-02-07T06:28:15Z (ISO date-time or Unix "
        "seconds from 0 to 4294967295)";
    const char* kU32 = "must be a whole number from 0 to 4294967295";
    const char* kU16 = "must be a whole number from 0 to 65535";
    const char* kInt = "must be a whole number from 0 to 2147483647";
    // The bound is 2 to the power of 53. Up to there a double, which is how JSON numbers are read,
    // holds every whole number exactly; beyond it a number might already have changed when it is
    // read.
    const char* kText = "must be a text or a whole number from -9007199254740992 to 9007199254740992";
    // Here the reason is the whole message, compared for equality, unlike the partial reasons of
    // the test of bad descriptions. A change to the wording of a rule therefore means a change to
    // the constants above.
    struct Case {
        QByteArray json;
        QString reason;
    };
    // Joins the place of a value and its rule with one space, which is the form the loader's
    // messages take.
    const auto reason = [](const char* where, const char* rule) {
        return QString::fromUtf8(where) + ' ' + rule;
    };
    // Each case holds one bad value, and its reason gives the path to it. List positions count
    // from 0, so events[1] is the second event, whose valid neighbour at position 0 must not be
    // blamed. Lines of an imported file count from 1 instead.
    const QVector<Case> cases = {
        // The time generated logs end at.
        {R"({"anchorTime": 1e300})", reason("anchorTime", kTime)},
        {R"({"anchorTime": -1e300})", reason("anchorTime", kTime)},
        {R"({"anchorTime": -1})", reason("anchorTime", kTime)},
        {R"({"anchorTime": 4294967296})", reason("anchorTime", kTime)},
        {R"({"anchorTime": 1.5})", reason("anchorTime", kTime)},
        {R"({"anchorTime": "9999-12-31T00:00:00Z"})", reason("anchorTime", kTime)},
        {R"({"anchorTime": "yesterday"})", reason("anchorTime", kTime)},
        {R"({"anchorTime": true})", reason("anchorTime", kTime)},
        // The local computer's version record.
        {R"({"local": {"os": {"major": -1}}})", reason("local.os.major", kU32)},
        {R"({"local": {"os": {"build": 1e300}}})", reason("local.os.build", kU32)},
        {R"({"local": {"os": {"productInfo": 1e300}}})", reason("local.os.productInfo", kU32)},
        {R"({"local": {"os": {"suiteMask": "abc"}}})", reason("local.os.suiteMask", kU32)},
        {R"({"local": {"os": {"platformId": true}}})", reason("local.os.platformId", kInt)},
        {R"({"local": {"os": {"productType": 2147483648}}})", reason("local.os.productType", kInt)},
        // Sources and the events generated from them.
        {R"({"sources": {"S": {"categoryCount": "abc"}}})", reason("sources.S.categoryCount", kInt)},
        {R"({"sources": {"S": {"events": [{"id": 1}, {"id": 1e300}]}}})",
         reason("sources.S.events[1].id", kU32)},
        {R"({"sources": {"S": {"events": [{"type": 65536}]}}})", reason("sources.S.events[0].type", kU16)},
        {R"({"sources": {"S": {"events": [{"category": -1}]}}})",
         reason("sources.S.events[0].category", kU16)},
        {R"({"sources": {"S": {"events": [{"weight": "abc"}]}}})",
         reason("sources.S.events[0].weight", kInt)},
        {R"({"sources": {"S": {"registryValues": {"N": 4294967296}}}})",
         reason("sources.S.registryValues.N", kU32)},
        // A host and what its WMI classes are made from.
        {hostWith(R"("pingStatus": -1)"), reason("host A: pingStatus", kU32)},
        {hostWith(R"("pingMs": 1e300)"), reason("host A: pingMs", kU32)},
        {hostWith(R"("latencyMs": "abc")"), reason("host A: latencyMs", kInt)},
        {hostWith(R"("latencyMs": -1)"), reason("host A: latencyMs", kInt)},
        {hostWith(R"("ports": [135, 65536])"), reason("host A: ports[1]", kU16)},
        {hostWith(R"("os": {"productType": "3"})"), reason("host A: os.productType", kInt)},
        {hostWith(R"("os": {"lastBoot": 1e300})"), reason("host A: os.lastBoot", kTime)},
        {hostWith(R"("os": {"installDate": "long ago"})"), reason("host A: os.installDate", kTime)},
        {hostWith(R"("os": {"currentTimeZone": 1e300})"), reason("host A: os.currentTimeZone", kText)},
        {hostWith(R"("os": {"locale": 1.5})"), reason("host A: os.locale", kText)},
        {hostWith(R"("hardware": {"memoryMB": 1e300})"), reason("host A: hardware.memoryMB", kU32)},
        {hostWith(R"("hardware": {"memoryMB": 4294967296})"), reason("host A: hardware.memoryMB", kU32)},
        {hostWith(R"("hardware": {"memoryMB": -1})"), reason("host A: hardware.memoryMB", kU32)},
        {hostWith(R"("hardware": {"memoryMB": "abc"})"), reason("host A: hardware.memoryMB", kU32)},
        {hostWith(R"("hardware": {"freeMemoryMB": 1e300})"), reason("host A: hardware.freeMemoryMB", kU32)},
        {hostWith(R"("hardware": {"model": 1e300})"), reason("host A: hardware.model", kText)},
        {hostWith(R"("hardware": {"bios": {"smbiosMajor": -1e300}})"),
         reason("host A: hardware.bios.smbiosMajor", kText)},
        {hostWith(R"("hardware": {"processors": [{"cores": 4}, {"logical": -1}]})"),
         reason("host A: hardware.processors[1].logical", kInt)},
        {hostWith(R"("disks": [{"sizeGB": 1e300}])"),
         reason("host A: disks[0].sizeGB", "must be a number from 0 to 4294967295")},
        {hostWith(R"("disks": [{"freeGB": "abc"}])"),
         reason("host A: disks[0].freeGB", "must be a number from 0 to 4294967295")},
        {hostWith(R"("disks": [{"driveType": 1e300}])"), reason("host A: disks[0].driveType", kInt)},
        {hostWith(R"("registry": {"SOFTWARE\\X": {"N": -1}})"),
         reason("host A: registry.SOFTWARE\\X.N", kU32)},
        {hostWith(R"("faults": {"offlineAfterReads": -2})"),
         reason("host A: faults.offlineAfterReads", "must be a whole number from -1 to 2147483647")},
        {hostWith(R"("logs": ["L"], "faults": {"failReads": [{"log": "L", "error": 1e300}]})"),
         reason("host A: faults.failReads[0].error", kU32)},
        {hostWith(R"("logs": ["L"], "faults": {"failReads": [{"log": "L", "error": 5, "count": "abc"}]})"),
         reason("host A: faults.failReads[0].count", "must be a whole number from -1 to 2147483647")},
        // A log, its listed and imported records and its generator.
        {logWith(R"("capacity": -1)"), reason("host A, log L: capacity", kU32)},
        {logWith(R"("capacity": "abc")"), reason("host A, log L: capacity", kU32)},
        {logWith(R"("firstRecordNumber": 4294967296)"), reason("host A, log L: firstRecordNumber", kU32)},
        {logWith(R"("records": [{"number": 1e300}])"), reason("host A, log L: records[0].number", kU32)},
        {logWith(R"("records": [{}, {"eventId": 4294967296}])"),
         reason("host A, log L: records[1].eventId", kU32)},
        {logWith(R"("records": [{"type": 65536}])"), reason("host A, log L: records[0].type", kU16)},
        {logWith(R"("records": [{"category": true}])"), reason("host A, log L: records[0].category", kU16)},
        {logWith(R"("records": [{"written": 1e300}])"), reason("host A, log L: records[0].written", kTime)},
        {logWith(R"("records": [{"generated": "garbage"}])"),
         reason("host A, log L: records[0].generated", kTime)},
        {logWith(R"("import": {"file": "records.jsonl", "limit": "abc"})"),
         reason("host A, log L: import.limit", kInt)},
        {logWith(R"("import": {"file": "records.jsonl", "log": "Bad"})"),
         reason("host A, log L: records.jsonl line 3: event_id", kU32)},
        {logWith(R"("import": {"file": "records.jsonl", "log": "BadNumber"})"),
         reason("host A, log L: records.jsonl line 4: record", kU32)},
        {logWith(R"("generate": {"ratePerHour": "abc"})"),
         reason("host A, log L: generate.ratePerHour", "must be a number from 0 to 3600000")},
        {logWith(R"("generate": {"ratePerHour": true})"),
         reason("host A, log L: generate.ratePerHour", "must be a number from 0 to 3600000")},
        {logWith(R"("generate": {"ratePerHour": -0.5})"),
         reason("host A, log L: generate.ratePerHour", "must be a number from 0 to 3600000")},
        // Generated records begin days before the anchor time, which must not lie before 1970
        // (1980-01-01 is day 3652).
        {R"({"anchorTime": "1980-01-01T00:00:00Z", "hosts": [{"name": "A", "logs": [{"name": "L",
             "generate": {"count": 10, "days": 3653}}]}]})",
         "host A, log L: generate.days must be at most 3652: more days before the anchor time "
         "1980-01-01T00:00:00Z begin before 1970-01-01T00:00:00Z"},
        {R"({"anchorTime": 0, "hosts": [{"name": "A", "logs": [{"name": "L", "generate": {"days": 1}}]}]})",
         "host A, log L: generate.days must be at most 0: more days before the anchor time "
         "1970-01-01T00:00:00Z begin before 1970-01-01T00:00:00Z"},
    };
    QTemporaryDir dir;
    svl::test::writeFile(dir.path() + "/records.jsonl", R"({"log": "L", "record": 7, "event_id": 1, "written": 1468001571}
{"log": "L", "record": 8, "event_id": 2, "written": 1468001572}
{"log": "Bad", "record": 1, "event_id": -1}
{"log": "BadNumber", "record": 1e300, "event_id": 1}
)");
    for (const Case& c : cases) {
        QString error;
        // The folder is passed as the base for relative paths, so that the import cases find
        // records.jsonl in it. The other cases do not depend on it.
        EXPECT_FALSE(SimulatedNetwork::fromJson(c.json, dir.path(), QString(), &error))
            << c.json.toStdString();
        EXPECT_EQ(error, c.reason) << c.json.toStdString();
    }
}

// The ends of every range load, and what is made of them is exact: memory sizes of the largest
// computer, times of records at the last second a record can hold, ranges of generated numbers
// as wide as 64 bits.
TEST(SimNetwork, TheEndsOfTheRangesLoadAndGiveExactValues)
{
    QTemporaryDir dir;
    // A single imported record has its number, event id and time at the largest 32-bit value. It
    // shows that the check admits the limit itself and that none of the three turns negative on
    // the way.
    svl::test::writeFile(dir.path() + "/records.jsonl",
                         R"({"log": "L", "record": 4294967295, "event_id": 4294967295, "written": 4294967295})");
    // One host carries the largest values, the other a memory size of 0. The first {int:...} range
    // spans 2 to the power of 63 values, one more than a signed 64-bit number can count, and the
    // second is given backwards.
    ActiveNetwork a(makeNetwork(R"({"anchorTime": 4294967295, "local": {"name": "WS1"},
      "sources": {"S": {"events": [{"id": 4294967295, "type": 65535, "category": 65535,
                                    "strings": ["{int:0-9223372036854775807}", "{int:5-3}"]}]}},
      "hosts": [
        {"name": "BIG", "hardware": {"memoryMB": 4294967295, "freeMemoryMB": 4294967295,
                                     "processors": [{"cores": 2147483647, "logical": 2147483647}]},
         "os": {"currentTimeZone": -9007199254740992, "lastBoot": 0, "installDate": "2106-02-07T06:28:15Z"},
         "disks": [{"drive": "C:", "sizeGB": 4294967295, "freeGB": 0.5}],
         "logs": [{"name": "Gen", "sources": ["S"], "generate": {"count": 3, "ratePerHour": 3600000}},
                  {"name": "L", "import": {"file": "records.jsonl"}}]},
        {"name": "ZERO", "hardware": {"memoryMB": 0}}]})",
                                dir.path()));
    ASSERT_TRUE(a.net);
    const Credentials me;
    WmiResult os =
        wmi().query("BIG", "root\\CIMV2", me,
                    "SELECT TotalVisibleMemorySize, FreePhysicalMemory, CurrentTimeZone, InstallDate "
                    "FROM Win32_OperatingSystem");
    ASSERT_EQ(os.code, 1) << os.errorText.toStdString();
    // 4294967295 MB x 1024 is 4398046510080 KB. The product needs more than 32 bits, so a
    // multiplication in that width would wrap.
    EXPECT_EQ(os.value(0, "TotalVisibleMemorySize"), "4398046510080");
    EXPECT_EQ(os.value(0, "FreePhysicalMemory"), "4398046510080");
    // The lowest whole number allowed for a text value comes back digit for digit, not in exponent
    // form.
    EXPECT_EQ(os.value(0, "CurrentTimeZone"), "-9007199254740992");
    EXPECT_EQ(cimToDateTime(os.value(0, "InstallDate")).toSecsSinceEpoch(), 4294967295);
    EXPECT_EQ(wmi()
                  .query("BIG", "root\\CIMV2", me, "SELECT TotalPhysicalMemory FROM Win32_ComputerSystem")
                  .value(0, "TotalPhysicalMemory"),
              "4503599626321920");
    // The largest signed 32-bit number is kept as it is; one more would be refused at load.
    EXPECT_EQ(wmi()
                  .query("BIG", "root\\CIMV2", me, "SELECT NumberOfCores FROM Win32_Processor")
                  .value(0, "NumberOfCores"),
              "2147483647");
    // 4294967295 GB are 2 to the power of 62 less 2 to the power of 30 bytes, which still fits a
    // signed 64-bit number. The value is exact because its 32 significant bits also fit a double.
    EXPECT_EQ(wmi().query("BIG", "root\\CIMV2", me, "SELECT Size FROM Win32_LogicalDisk").value(0, "Size"),
              "4611686017353646080");
    // A memory size of 0 that the description gives is answered as 0, so it is not confused with a
    // size that was left out.
    EXPECT_EQ(
        wmi()
            .query("ZERO", "root\\CIMV2", me, "SELECT TotalVisibleMemorySize FROM Win32_OperatingSystem")
            .value(0, "TotalVisibleMemorySize"),
        "0");

    const QList<EventLogRecordData> generated = a.net->newestRecords("BIG", "Gen", 10);
    // Ten records are asked for and three exist. The check comes before the loop, which would
    // otherwise pass on an empty list.
    ASSERT_EQ(generated.size(), 3);
    for (const EventLogRecordData& r : generated) {
        EXPECT_EQ(r.eventId, 4294967295u);
        ASSERT_EQ(r.strings.size(), 2);
        bool ok = false;
        // toLongLong gives 0 for a text it cannot read, and 0 would pass this comparison. The flag
        // it sets is therefore checked on the next line.
        EXPECT_GE(r.strings[0].toLongLong(&ok), 0);
        EXPECT_TRUE(ok) << r.strings[0].toStdString();
        EXPECT_EQ(r.strings[1], "5") << "a range given backwards holds its lower end";
    }
    // The newest generated record carries the anchor time itself, here the last second a record
    // can hold; rounding up by a second would wrap it to 0.
    EXPECT_EQ(generated.first().timeWritten, 4294967295u);
    const QList<EventLogRecordData> imported = a.net->newestRecords("BIG", "L", 10);
    ASSERT_EQ(imported.size(), 1);
    // The imported record keeps its own number instead of being counted from 1.
    EXPECT_EQ(imported[0].recordNumber, 4294967295u);
    EXPECT_EQ(imported[0].eventId, 4294967295u);
    EXPECT_EQ(imported[0].timeWritten, 4294967295u);
}

// Generated records spread over every day back to the first second of 1970 keep their times
// there: none wraps to the far end of the 32-bit range.
TEST(SimNetwork, GeneratedRecordsBackTo1970KeepTheirTimes)
{
    // From 1970 to the end of 1979 there are ten years with two leap days: 10 x 365 + 2 = 3652
    // days, or 315532800 seconds. The description's 3652 days therefore reach back to second 0
    // exactly.
    const qint64 anchor = QDateTime(QDate(1980, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    ActiveNetwork a(
        makeNetwork(R"({"anchorTime": "1980-01-01T00:00:00Z", "sources": {"S": {"events": [{"id": 1}]}},
        "hosts": [{"name": "A", "logs": [{"name": "L", "sources": ["S"],
                                         "generate": {"count": 500, "days": 3652}}]}]})"));
    ASSERT_TRUE(a.net);
    const QList<EventLogRecordData> records = a.net->newestRecords("A", "L", 500);
    ASSERT_EQ(records.size(), 500);
    for (const EventLogRecordData& r : records) {
        // A time before 1970 would wrap to a number close to 4294967295, far above the anchor. One
        // upper bound thus catches both a wrapped time and one after the end of the log.
        EXPECT_LE(r.timeGenerated, quint32(anchor));
        EXPECT_LE(r.timeWritten, quint32(anchor));
    }
    // The list runs from newest to oldest. Half the anchor is 157766400, the start of 1975, and
    // the oldest record has to lie before it; this shows that the records are spread out rather
    // than gathered near the end.
    EXPECT_LT(records.last().timeGenerated, quint32(anchor / 2)) << "the oldest records lie in the 1970s";
}

namespace {

// The bundled demo network, its changes kept in state; null (with the reason reported) when it
// does not load.
std::shared_ptr<SimulatedNetwork> demoNetwork(const QTemporaryDir& state)
{
    // The failure is reported with ADD_FAILURE because the ASSERT macros return without a value
    // and cannot be used in a function that returns one. The null result still has to be checked
    // by the caller.
    QString error;
    auto net = SimulatedNetwork::fromFile(svl::test::sourceDir() + "/data/demo-network", &error, state.path());
    if (!net)
        ADD_FAILURE() << error.toStdString();
    return net;
}

} // namespace

TEST(DemoNetwork, HasEveryProbeOutcomeAndMessagesForItsRecords)
{
    // The folder is declared before the network and so is destroyed after it. Reversed, it would
    // be removed while the network still kept its state there.
    QTemporaryDir state;
    auto net = demoNetwork(state);
    ASSERT_TRUE(net);
    ActiveNetwork a(net);
    QSet<int> statuses;
    quint64 records = 0;
    for (const QString& h : net->hostNames()) {
        statuses.insert(net->hostSummary(h).statusCode);
        for (const LogSummary& l : net->logSummaries(h))
            records += l.count;
    }
    // Compared as a set: each of the five status codes must occur on some host, and a code outside
    // them fails as well.
    EXPECT_EQ(statuses, (QSet<int>{1, 2, 3, 4, 5}));
    EXPECT_GT(records, 20000u);

    // Every source of every log has a message file that loads and holds each of its event ids,
    // found the way the program finds it: the server's registry, then its administrative share.
    Credentials service{"CORP\\svc_sarnivel", "Demo-Service-2026"};
    for (const char* name : {"DC01", "DC02", "SQL01", "WEB01", "OLDNT01"}) {
        const QString host = name;
        // The session belongs to the newer event log API and is used only for records whose source
        // has no message file in the registry.
        const EvtSessionHandle session =
            newEventLog().openSession({host, "svc_sarnivel", "CORP", "Demo-Service-2026"});
        // The registry and message file calls below take no account of their own, so the
        // connection to the host has to stand before them.
        ASSERT_EQ(shares().addConnection("\\\\" + host + "\\ipc$", service, true), 0u) << host.toStdString();
        auto hive = registry().connect(host);
        ASSERT_TRUE(hive) << host.toStdString();
        const QString systemRoot =
            hive->openKey("Software\\Microsoft\\Windows NT\\CurrentVersion")->value("SystemRoot")->text;
        for (const LogSummary& l : net->logSummaries(host)) {
            for (const EventLogRecordData& r : net->newestRecords(host, l.name, 40)) {
                // The key is looked up under the record's own log and source. It may be missing,
                // so the value is read only when there is one, and both cases end in an empty
                // file.
                auto key = hive->openKey("SYSTEM\\CurrentControlSet\\Services\\EventLog\\" + l.name + "\\" +
                                         r.source);
                auto file = key ? key->value("EventMessageFile") : std::nullopt;
                if (!file) { // a provider known to the newer API only
                    // With nothing in the registry, the newer API has to name the same provider
                    // for the record and produce a text for it. After that the record is done, as
                    // there is no file to look into.
                    EXPECT_EQ(newEventLog().queryRecordProvider(session, l.name, r.recordNumber).value_or(""),
                              r.source);
                    EXPECT_TRUE(newEventLog().formatEventMessage(session, r.source, l.name, r.recordNumber))
                        << host.toStdString() << " " << r.source.toStdString();
                    continue;
                }
                bool found = false;
                // The value may list several files separated by semicolons, and it is enough that
                // one of them holds the event id. The path is copied because the next lines
                // rewrite it.
                for (QString path : file->text.split(';')) {
                    // SystemRoot must be the remote host's, as read from its registry, since its
                    // Windows folder need not be the one of the local computer.
                    path.replace("%SystemRoot%", systemRoot, Qt::CaseInsensitive);
                    // Turns a path of the host into one on its administrative share: left(1) is
                    // the drive letter and mid(2) drops the letter and colon, so C:\Windows\a.dll
                    // on DC01 becomes \\DC01\C$\Windows\a.dll.
                    path = "\\\\" + host + "\\" + path.left(1) + "$" + path.mid(2);
                    if (MessageModule m = messageFiles().load(path)) {
                        const std::optional<QString> text = formatMessage(m.get(), r.eventId, r.strings);
                        found |= text.has_value();
                        // A hexadecimal number has one prefix: the message's or the string's.
                        EXPECT_FALSE(text.value_or("").contains("0x0x")) << text.value_or("").toStdString();
                    }
                }
                EXPECT_TRUE(found) << host.toStdString() << " " << r.source.toStdString() << " " << r.eventId;
            }
        }
        // The connection and the session are given up before the next host, so that each host is
        // reached with what was opened for it.
        shares().cancelConnection("\\\\" + host + "\\ipc$", true);
        newEventLog().closeSession(session);
    }
}

// "Application Error" 1000 reads as Windows writes it: both time stamps, the exception code and
// the fault offset behind one "0x", each with all eight digits.
TEST(DemoNetwork, ApplicationErrorsShowTheirNumbersAsWindowsWritesThem)
{
    QTemporaryDir state;
    auto net = demoNetwork(state);
    ASSERT_TRUE(net);
    ActiveNetwork a(net, QDateTime::currentDateTimeUtc());
    QString error;
    // The table is read straight from the demo's folder, without share or registry, and used for
    // the records of all hosts. The file has the ending of a library but holds the text layout
    // that parseMessageTable reads.
    const auto wer = parseMessageTable(
        svl::test::readFile(svl::test::sourceDir() + "/data/demo-network/system-c/Windows/System32/wer.dll"),
        &error);
    ASSERT_TRUE(wer) << error.toStdString();
    // The pattern is anchored at both ends and asks for exactly eight lower-case digits after one
    // "0x". A doubled prefix, lost leading zeros or a line too many all fail. Names and versions
    // may be anything without a comma.
    const QRegularExpression shape(
        "^Faulting application name: [^,]+, version: [^,]+, time stamp: 0x[0-9a-f]{8}\r\n"
        "Faulting module name: [^,]+, version: [^,]+, time stamp: 0x[0-9a-f]{8}\r\n"
        "Exception code: 0x[0-9a-f]{8}\r\n"
        "Fault offset: 0x[0-9a-f]{8}\r\n$");
    // Counts the records that were checked. The expectation after the loops needs it: if no record
    // passed the filter, the shape would not be tested and the test would still pass.
    int seen = 0;
    for (const QString& host : net->hostNames())
        for (const LogSummary& l : net->logSummaries(host)) {
            if (l.name != "Application")
                continue;
            for (const EventLogRecordData& r : net->newestRecords(host, l.name, 400)) {
                if (r.source != "Application Error" || r.eventId != 1000)
                    continue;
                ++seen;
                const QString text = formatMessage(wer.get(), r.eventId, r.strings).value_or("<none>");
                EXPECT_TRUE(shape.match(text).hasMatch()) << host.toStdString() << ": " << text.toStdString();
            }
        }
    EXPECT_GT(seen, 10);
}

TEST(DemoNetwork, HoldsTheHarderCasesToTryByHand)
{
    QTemporaryDir state;
    auto net = demoNetwork(state);
    ASSERT_TRUE(net);
    // The demo's generated logs end at the time of their first load and grow from there.
    ActiveNetwork a(net, QDateTime::currentDateTimeUtc());
    // Finds a log's summary as it stands at the time of the call, so calling it again after the
    // clock has moved shows the growth. If the log is missing, the failure is noted and an empty
    // summary returned, which lets the test go on.
    auto logOf = [&](const QString& host, const QString& log) {
        for (const LogSummary& l : net->logSummaries(host))
            if (l.name == log)
                return l;
        ADD_FAILURE() << "no log " << log.toStdString() << " on " << host.toStdString();
        return LogSummary{};
    };

    // A source registered without message files, and one whose registration is missing.
    auto hive = registry().connect("APP02");
    ASSERT_TRUE(hive);
    const QString sources = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";
    auto agent = hive->openKey(sources + "LabAgent");
    ASSERT_TRUE(agent);
    // LabAgent has a key without a message file, while VSS has no key at all. A reader of messages
    // has to handle the two separately, as the key exists in one case only.
    EXPECT_FALSE(agent->value("EventMessageFile"));
    EXPECT_FALSE(hive->openKey(sources + "VSS"));
    // Both sources must also occur among the newest records; a registration gap for a source
    // without records would show nothing to someone trying the demo.
    bool agentRecords = false, vssRecords = false;
    for (const auto& r : net->newestRecords("APP02", "Application", 200)) {
        agentRecords |= r.source == "LabAgent";
        vssRecords |= r.source == "VSS";
    }
    EXPECT_TRUE(agentRecords);
    EXPECT_TRUE(vssRecords);

    // Numbers about to wrap, and a small log that overwrites its oldest records.
    const LogSummary nearWrap = logOf("APP02", "System");
    EXPECT_GT(nearWrap.oldest, 0xFFFFF000u);
    // The oldest number plus the count is the number the next record gets. The sum is widened to
    // 64 bits because it may reach 0x100000000, which would be 0 in 32 bits. At most that value
    // means that no number has wrapped yet.
    EXPECT_GT(quint64(nearWrap.oldest) + nearWrap.count, quint64(0xFFFFFF00u));
    EXPECT_LE(quint64(nearWrap.oldest) + nearWrap.count, quint64(0xFFFFFFFFu) + 1);
    const LogSummary small = logOf("APP02", "Windows PowerShell");
    // The count equals the capacity, so the log is full and a new record has to push out the
    // oldest. That is why its oldest number rises after the hour below.
    EXPECT_EQ(small.capacity, small.count);
    a.advanceSecs(3600);
    EXPECT_GT(logOf("APP02", "Windows PowerShell").oldest, small.oldest);
    // This sum is not widened, unlike the one above. Once the numbers pass 0xFFFFFFFF it begins
    // again near 0 and so falls below the old start.
    EXPECT_LT(logOf("APP02", "System").oldest + logOf("APP02", "System").count, nearWrap.oldest)
        << "an hour later the numbers have wrapped";

    // A computer that goes away after a few reads.
    const EventLogHandle h = eventLog().open("FLAKY01", "System");
    ASSERT_TRUE(h);
    quint32 oldest = 0;
    // The number of the oldest record is where the loop starts; a fixed 1 might no longer exist in
    // the log.
    ASSERT_TRUE(eventLog().oldestRecord(h, oldest));
    QByteArray buf(4096, '\0');
    int reads = 0;
    // Each turn seeks one record further and counts the successful calls. A call may return
    // several records, but it is the calls that the host's limit counts. The bound of 100 ends the
    // loop if the host does not go away.
    for (quint32 got = 0, need = 0; reads < 100 && eventLog().read(h, EVENTLOG_SEEK_READ_FLAG | EVENTLOG_FORWARDS_READ_FLAG,
                                                                   oldest + quint32(reads), buf.data(), 4096, got, need);)
        ++reads;
    EXPECT_EQ(reads, 8);
    // Read before the handle is closed, as a further call could replace the error left by the
    // failed read.
    EXPECT_EQ(lastError(), quint32(ERROR_RPC_S_SERVER_UNAVAILABLE_CODE));
    eventLog().close(h);

    // One log large enough for the event list at size.
    EXPECT_GE(logOf("BIGLOG01", "Security").count, 300000u);
}

// A network without a state folder of its own works in a temporary one. One kept to the end of
// the process (as a worker left running at shutdown keeps its network) still takes that folder
// with it: the process is this test program again, run with a folder of its own for temporary
// files, which must be empty when it has ended.
TEST(SimNetwork, ATemporaryStateFolderGoesWithTheProcess)
{
    // The variable tells the two roles apart. The child process finds it set, does its part here
    // and returns, so it does not start a child of its own.
    if (qEnvironmentVariableIsSet("SVL_TEST_KEEP_NETWORK")) {
        // The shared pointer itself is put on the heap and not deleted, so the network's
        // destructor does not run when the test returns. Removing the folder is then left to the
        // end of the process.
        auto* kept = new std::shared_ptr<SimulatedNetwork>(SimulatedNetwork::empty());
        // The folder has to exist at this point; otherwise the parent would find nothing left over
        // simply because nothing was made.
        ASSERT_TRUE(QFileInfo((*kept)->stateFolder()).isDir());
        return; // never freed, as a network a worker holds at the end of the process
    }
    QTemporaryDir tmp;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Qt takes its folder for temporary files from TMPDIR on Unix, so what the child creates lies
    // in a folder where nothing else does.
    env.insert("TMPDIR", tmp.path());
    env.insert("SVL_TEST_KEEP_NETWORK", "1");
    child.setProcessEnvironment(env);
    // The filter limits the child to this one test. If the test is renamed, the filter has to
    // follow: a filter that matches nothing runs no test, and the parent's last check would pass
    // without proof.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=SimNetwork.ATemporaryStateFolderGoesWithTheProcess"});
    ASSERT_TRUE(child.waitForFinished(60000));
    // A failed assertion in the child makes its exit code nonzero, so its check of the folder is
    // reported here together with its output.
    ASSERT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    // The child has ended by now, so whatever it removes on exit is gone. An entry still listed is
    // a state folder left behind.
    EXPECT_EQ(QDir(tmp.path()).entryList({"Sarnivel-*"}, QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}
