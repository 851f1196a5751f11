/*
 * Reads disks and system facts of servers through WMI, rates the disks against free-space limits
 * and stores them. For disks the path is ReadServerDrives, TDriveInfoTable::add for the verdict,
 * then StoreDriveRows, which adds a forecast drawn from the first stored row. For server
 * information, TServerInfoRun::start gives the online servers to a ServerInfoTask, whose workers
 * share one queue, call ReadServerInfo for each server and send the result through the run's
 * signals. Both readers choose the computer and the credentials with wmiTarget. A failed query is
 * logged and leaves its values out, so callers must expect gaps.
 */
#include "DiskInfo.h"
#include "RetrievalStore.h"

#include "AppLog.h"
#include "WorkQueue.h"
#include "WorkerLog.h"
#include "OSVersionInfo.h"
#include "Platform.h"
#include "SqlScript.h"
#include "svlHostHelpers.h"
#include "svlText.h"

#include <QHash>
#include <QLocale>
#include <QMetaObject>
#include <QSqlQuery>
#include <QVariant>

#include <cmath>

namespace svl {

namespace pf = svl::platform;

namespace {

// The computer asked and the credentials used: the local computer is "." without credentials.
struct WmiTarget {
    QString computer;
    pf::Credentials credentials;
};

WmiTarget wmiTarget(const TServerRec& s, const WorkerServices& services)
{
    WmiTarget t;
    // WMI refuses explicit credentials for a connection to the local computer, so here they stay
    // empty even when the server has some stored.
    if (s.Name.compare(services.localComputerName, Qt::CaseInsensitive) == 0) {
        t.computer = QStringLiteral(".");
        return t;
    }
    // The full name is preferred because a short one may not resolve from another domain.
    t.computer = s.FQDN.isEmpty() ? s.Name : s.FQDN;
    t.credentials.user = s.User;
    t.credentials.password = s.Password;
    return t;
}

// The system's name of a Windows language number (VerLanguageName) for the languages servers
// commonly run; others give "Language Neutral"-style "Language <n>".
QString LanguageNameOfLcid(quint32 lcid)
{
    static const struct {
        quint32 id;
        const char* name;
    } kNames[] = {{1031, "German (Germany)"},  {1033, "English (United States)"}, {1034, "Spanish (Spain)"},
                  {1036, "French (France)"},   {1040, "Italian (Italy)"},         {1041, "Japanese"},
                  {1043, "Dutch (Netherlands)"}, {1045, "Polish"},                {1049, "Russian"},
                  {1053, "Swedish"},           {2057, "English (United Kingdom)"}, {2052, "Chinese (PRC)"},
                  {3079, "German (Austria)"},  {2055, "German (Switzerland)"}};
    for (const auto& n : kNames)
        if (n.id == lcid)
            return QString::fromLatin1(n.name);
    return QStringLiteral("Language %1").arg(lcid);
}

// WMI results carry a missing value as the text NULL, which must not reach the user or the
// database as if it were a name.
QString nullToEmpty(const QString& v)
{
    return v == QLatin1String("NULL") ? QString() : v;
}

} // namespace

double BytesTextToGiB(const QString& bytes)
{
    bool ok = false;
    // Empty text and the text NULL are no numbers and give 0, so callers need not filter them
    // first.
    const double value = bytes.toDouble(&ok);
    if (!ok)
        return 0;
    // 1073741824 bytes are one GiB, and the factor 1e6 keeps six decimals: 1500000000 bytes become
    // 1.396984.
    return std::round(value / 1073741824.0 * 1e6) / 1e6;
}

QList<TThLDriveInf> ReadServerDrives(const TServerRec& server, quint64 threadId,
                                     const std::function<void(int, const QString&)>& log,
                                     const WorkerServices& services)
{
    QList<TThLDriveInf> result;
    const WmiTarget t = wmiTarget(server, services);
    pf::WmiService& wmi = *services.services.wmi;
    const QString name = server.Name;
    QString query = QStringLiteral("SELECT DeviceID,FileSystem,FreeSpace,Size,SystemName,VolumeDirty\r"
                                   "FROM Win32_LogicalDisk WHERE DriveType=3");
    log(LevelDebug, QStringLiteral("TThrSrv_GetDriveInfo retrieve drive info for server."));
    bool win2000 = false;
    const pf::WmiResult os = wmi.query(t.computer, QStringLiteral("root\\CIMV2"), t.credentials,
                                             QStringLiteral("SELECT BuildNumber FROM Win32_OperatingSystem"));
    // Build 2195 is Windows 2000, whose disk class lacks VolumeDirty, and naming an unknown
    // property makes the whole query fail. If this first query fails, the full disk query is used
    // and reports its own error.
    if (os.code > 0 && os.value(0, QStringLiteral("BuildNumber")).contains(QLatin1String("2195"))) {
        win2000 = true;
        query = QStringLiteral("SELECT DeviceID,FileSystem,FreeSpace,Size,SystemName\r"
                               "FROM Win32_LogicalDisk WHERE DriveType=3");
    }
    const pf::WmiResult disks = wmi.query(t.computer, QStringLiteral("root\\CIMV2"), t.credentials, query);
    // Only a negative code is an error. A server without fixed disks gives no rows and an empty
    // list, without a log entry.
    if (disks.code < 0) {
        log(LevelError, QStringLiteral("TThrSrv_GetDriveInfo(id: %1) quering Win32_OperatingSystem class for server "
                                       "\"%2\" failed with error: %3")
                            .arg(threadId)
                            .arg(name, disks.errorText));
        return result;
    }
    for (int i = 0; i < disks.rows.size(); ++i) {
        TThLDriveInf d;
        d.SrvId = server.Id;
        d.Server = nullToEmpty(disks.value(i, QStringLiteral("SystemName")));
        d.Drive = nullToEmpty(disks.value(i, QStringLiteral("DeviceID")));
        d.FreeSpace = BytesTextToGiB(disks.value(i, QStringLiteral("FreeSpace")));
        d.Size = BytesTextToGiB(disks.value(i, QStringLiteral("Size")));
        d.FileSystem = nullToEmpty(disks.value(i, QStringLiteral("FileSystem")));
        const QString dirty = disks.value(i, QStringLiteral("VolumeDirty"));
        // On Windows 2000 the property was not asked for, so the disk counts as not dirty.
        d.Dirty = !win2000 && dirty.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        d.ThreadId = threadId;
        // A disk with neither size nor free space has told nothing and would be rated as full. A
        // disk that really is full still has its size and is kept.
        if (d.Size != 0 || d.FreeSpace != 0)
            result.append(d);
    }
    return result;
}

void TDriveInfoTable::add(const TThLDriveInf& disk, int errorLimit, int warningLimit)
{
    TDriveInfoRow row;
    row.Server = disk.Server;
    row.Drive = disk.Drive;
    row.Size = disk.Size;
    row.FreeSpace = disk.FreeSpace;
    row.FileSystem = disk.FileSystem;
    row.MarkedDirty = disk.Dirty;
    row.SrvId = disk.SrvId;
    // The drive's administrative share: server SRV1 and drive "C:" give \\SRV1\C$.
    row.Link = QStringLiteral("\\\\") + disk.Server + QLatin1Char('\\') + disk.Drive.left(1) + QLatin1Char('$');
    // The size may be 0, so the division is guarded. Such a disk counts as 0 percent free and
    // falls under any error limit above 0.
    const double percent = disk.Size == 0 ? 0 : disk.FreeSpace * 100.0 / disk.Size;
    // The error limit is tested first, so a disk under both limits is an Error. Both comparisons
    // are strict: with limits 10 and 20, 9 percent is an Error, 10 percent a Warning and 20
    // percent Information.
    if (errorLimit > percent) {
        row.Type = QStringLiteral("Error");
        row.Remarks = QStringLiteral("The Free Space is below error limit.");
    } else if (percent < warningLimit) {
        row.Type = QStringLiteral("Warning");
        row.Remarks = QStringLiteral("The Free Space is below warning limit.");
    } else {
        row.Type = QStringLiteral("Information");
        row.Remarks = QStringLiteral("The drive is OK.");
    }
    // Runs after the limits because it builds on their verdict: the text "The drive is OK." is
    // replaced, while a free-space remark is kept and extended. The type is set to Error last,
    // since the test before it still needs the old value.
    if (disk.Dirty) {
        if (row.Type == QLatin1String("Information"))
            row.Remarks = QStringLiteral("The drive is marked as Dirty.");
        else
            row.Remarks += QStringLiteral(" The drive is marked as Dirty.");
        row.Type = QStringLiteral("Error");
    }
    m_rows.append(row);
}

// The growth is the space used since the disk was first stored: the free space then less the
// free space now (FirstSeen_Size holds the free space of the first row).
QString DiskForecastNote(double size, double freeSpace, double firstSeenFree, qint64 hoursSinceFirstSeen,
                         int errorLimit, int warningLimit)
{
    const double growth = firstSeenFree - freeSpace;
    // Within the first 24 hours there is too little history for a daily rate. This test also keeps
    // zero and negative hours out of the division, and a disk that gained space needs no forecast.
    if (hoursSinceFirstSeen <= 24 || growth <= 0)
        return {};
    // Example with size 100, 12 free now, 32 free at first, 240 hours and limits 10 and 20: growth
    // is 20, the rate 2 a day and the prediction 10. That is 10 percent, and as the disk now has
    // 12 percent, the error note is given.
    const double rate = growth * 24.0 / double(hoursSinceFirstSeen);
    const double predicted = std::max(0.0, freeSpace - rate);
    const double current = size == 0 ? 0 : freeSpace * 100.0 / size;
    const double next = size == 0 ? 0 : predicted * 100.0 / size;
    // The note is only for a limit about to be crossed; a disk already at or under it has its
    // remark from TDriveInfoTable::add. The error limit goes first, so a disk about to pass both
    // gets the more serious note.
    if (next <= errorLimit && current > errorLimit)
        return QStringLiteral(" SVL is estimating that in next 24 hours thae Free Space will be below error limit.");
    if (next <= warningLimit && current > warningLimit)
        return QStringLiteral(" SVL is estimating that in next 24 hours thae Free Space will be below warning limit.");
    return {};
}

void StoreDriveRows(QSqlDatabase& db, const QList<TDriveInfoRow>& rows, std::int32_t listId, const QDateTime& now,
                    int errorLimit, int warningLimit)
{
    // The file's write lock is taken at the start (BEGIN IMMEDIATE on the internal database): a
    // read that had to become a write while another program writes would fail at once instead of
    // waiting its turn, and the disks read would be lost.
    WriteTransaction transaction(db);
    {
        // Rows only for servers still in the inventory, read inside the write transaction: a
        // server removed (or its list cleared) while the disks were read or waited to be stored
        // gets none, so no row is left behind without its server.
        QHash<std::int32_t, bool> exists;
        // Remembers the answer for each server, as the disks of one server come as several rows
        // and would otherwise repeat the same query.
        const auto serverExists = [&](std::int32_t srvId) {
            const auto known = exists.constFind(srvId);
            if (known != exists.constEnd())
                return *known;
            return exists[srvId] = ServerStillListed(db, srvId);
        };
        const QString nowText = DateTimeToIsoText(now);
        // Goes from last to first, so if a server and drive occur twice, the earlier row is
        // written last and its values stay. An empty list starts at -1 and does nothing.
        for (int i = int(rows.size()) - 1; i >= 0; --i) {
            const TDriveInfoRow& r = rows.at(i);
            if (!serverExists(r.SrvId))
                continue;
            // The same two characters, such as "C:", serve the search, the update and the insert.
            // If one of them used the full text, a stored disk might not be found again and would
            // be inserted twice.
            const QString drive = r.Drive.left(2);
            QSqlQuery q(db);
            q.setForwardOnly(true);
            q.prepare(QStringLiteral("SELECT [FirstSeen_DT], [FirstSeen_Size] FROM [SrvDiskInfo] "
                                     "WHERE [SrvID] = ? AND [Drive] = ?"));
            q.addBindValue(r.SrvId);
            q.addBindValue(drive);
            // The exception leaves before commit() is reached, so the rows already handled are not
            // committed.
            if (!q.exec())
                throw SqlError(sqlErrorText(q.lastError()));
            if (q.next()) {
                const QDateTime firstSeen = tryIsoTextToDateTime(q.value(0).toString());
                const double firstFree = q.value(1).toDouble();
                // Ends the read before the same table is written; both values were taken out
                // above.
                q.finish();
                // Whole hours, rounded down: 24 hours and 59 minutes count as 24 and still give no
                // forecast. An unreadable first date counts as 0 hours, which also means no
                // forecast.
                const qint64 hours = firstSeen.isValid() ? firstSeen.secsTo(now) / 3600 : 0;
                const QString remarks =
                    r.Remarks + DiskForecastNote(r.Size, r.FreeSpace, firstFree, hours, errorLimit, warningLimit);
                // DT, FirstSeen_DT and FirstSeen_Size are not touched, so growth is always
                // measured from the first stored row. Setting them here would restart the forecast
                // with every run. The remark is cut to 200 characters after the forecast is added,
                // so a long one loses its end.
                execSql(db,
                        QStringLiteral("UPDATE [SrvDiskInfo] SET [Type] = ?, [Size] = ?, [FreeSpace] = ?, "
                                       "[FileSystem] = ?, [Link] = ?, [Remarks] = ?, [MarkedDirty] = ?, "
                                       "[Server] = ? WHERE [SrvID] = ? AND [Drive] = ?"),
                        {r.Type, r.Size, r.FreeSpace, r.FileSystem.left(30), r.Link.left(40), remarks.left(200),
                         r.MarkedDirty ? 1 : 0, r.Server.left(30), r.SrvId, drive});
            } else {
                q.finish();
                // The first row of a disk: its present free space is also stored as
                // FirstSeen_Size, the base for later forecasts. There is no history yet, so
                // DiskForecastNote is not called.
                execSql(db,
                        QStringLiteral("INSERT INTO [SrvDiskInfo] ([LstID], [SrvID], [Type], [DT], [Server], "
                                       "[Drive], [FreeSpace], [Size], [FileSystem], [MarkedDirty], [Link], "
                                       "[Remarks], [FirstSeen_DT], [FirstSeen_Size], [AVGSize], [AVGHour]) "
                                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 24)"),
                        {listId, r.SrvId, r.Type, nowText, r.Server.left(30), drive, r.FreeSpace, r.Size,
                         r.FileSystem.left(30), r.MarkedDirty ? 1 : 0, r.Link.left(40), r.Remarks.left(200),
                         nowText, r.FreeSpace});
            }
        }
    }
    // The block above has ended, so its queries are closed before the commit.
    transaction.commit();
}

// --- Server information ---------------------------------------------------------------------

QString ProcessorText(const QList<QStringList>& rows, bool withCores)
{
    if (rows.isEmpty())
        return {};
    // Rows hold DeviceID, Name[, NumberOfCores, NumberOfLogicalProcessors].
    const QStringList& first = rows.first();
    // value() gives an empty text when a row is shorter than expected, so a short row does no
    // harm.
    QString text = first.value(1).trimmed();
    text.remove(QStringLiteral("(R)"));
    if (withCores) {
        QString suffix;
        const int cores = first.value(2).toInt();
        const int logical = first.value(3).toInt();
        if (cores > 1)
            suffix += QString::number(cores) + QStringLiteral(" x Core, ");
        if (logical > 1)
            suffix += QString::number(logical) + QStringLiteral(" x Logical ");
        // Two rows "Intel(R) Xeon(R) CPU" with 4 cores and 8 logical processors end as "2 x Intel
        // Xeon CPU (4 x Core, 8 x Logical)". Counts of 1 or 0 are not mentioned, and without any
        // the parentheses are left out.
        if (!suffix.isEmpty())
            text = QStringLiteral("%1 (%2)").arg(text, suffix.trimmed());
    }
    // The number of rows is the number of processors. The first one describes them all, so
    // different models in one server would not show.
    if (rows.size() > 1)
        text = QStringLiteral("%1 x %2").arg(rows.size()).arg(text);
    return text;
}

QString UpTimeText(const QDateTime& lastBoot, const QDateTime& localNow)
{
    if (!lastBoot.isValid())
        return {};
    const qint64 secs = lastBoot.secsTo(localNow);
    // Whole days, then the hours left over: 93784 seconds are 1 day and 26 hours in all, which
    // gives "1 day / 2 hours" followed by the boot time.
    const qint64 d = secs / 86400;
    const qint64 h = (secs / 3600) % 24;
    QString text;
    if (d == 1)
        text = QStringLiteral("1 day / ");
    else if (d > 1)
        text = QString::number(d) + QStringLiteral(" days / ");
    text += QString::number(h) + (h > 1 ? QStringLiteral(" hours") : QStringLiteral(" hour"));
    text += QStringLiteral(" (") + QLocale().toString(lastBoot, QLocale::ShortFormat) + QLatin1Char(')');
    return text;
}

TThLServerInf ReadServerInfo(const TServerRec& server, quint64 threadId,
                             const std::function<void(int, const QString&)>& log, const WorkerServices& services)
{
    TThLServerInf info;
    info.ComputerName = server.Name;
    info.ThreadId = threadId;
    // A first value only: it stays when the Win32_ComputerSystem query brings nothing, and is
    // overwritten by that query's answer otherwise.
    info.Domain = server.Domain.isEmpty() ? GetCurrentUserDomain() : server.Domain;
    const pf::HostLookup found = services.services.resolver->lookup(server.Name.trimmed());
    // A failed lookup only leaves the address empty; the WMI queries are still tried.
    if (found.error == 0 && !found.addresses.isEmpty())
        info.IpAddress = found.addresses.first();
    const WmiTarget t = wmiTarget(server, services);
    log(LevelInformation, QStringLiteral("TThrSrv_GetServerInfo retrieve info for server."));
    // Logs a failure and still returns the result, so each group of values stands alone: when one
    // class cannot be read, its fields stay empty and the next query runs all the same.
    const auto run = [&](const QString& wmiClass, const QString& wql) {
        pf::WmiResult r = services.services.wmi->query(t.computer, QStringLiteral("root\\CIMV2"), t.credentials, wql);
        if (r.code < 0)
            log(LevelError, QStringLiteral("TThrSrv_GetServerInfo(id: %1) quering %2 class for server \"%3\" failed "
                                           "with error: %4")
                                .arg(threadId)
                                .arg(wmiClass, server.Name, r.errorText));
        return r;
    };
    // Tests the code itself, so it can be used on a failed or empty result and then gives an empty
    // text. Only the first row is read.
    const auto v = [](const pf::WmiResult& r, const char* column) {
        return r.code > 0 ? nullToEmpty(r.value(0, QString::fromLatin1(column))) : QString();
    };
    // An empty value stays empty instead of being shown as a size of 0. The factor turns WMI's
    // unit into bytes.
    const auto size = [](const QString& text, qint64 factor) {
        if (text.isEmpty() || text == QLatin1String("NULL"))
            return QString();
        return FormatByteSize(text.toLongLong() * factor);
    };

    const pf::WmiResult os = run(
        QStringLiteral("Win32_OperatingSystem"),
        QStringLiteral("SELECT BootDevice, BuildNumber, Caption, CSDVersion, CurrentTimeZone,Description, "
                       "FreePhysicalMemory, FreeSpaceInPagingFiles, FreeVirtualMemory,InstallDate, LastBootUpTime, "
                       "LocalDateTime, Locale, Manufacturer, Name, OSLanguage,SystemDirectory, SystemDrive, "
                       "TotalVirtualMemorySize, TotalVisibleMemorySize,Version, WindowsDirectory FROM "
                       "Win32_OperatingSystem"));
    if (os.code > 0) {
        info.Description = v(os, "Description");
        info.OSName = v(os, "Caption");
        // Systems without a service pack report nothing here, and the fixed text fills the gap.
        // Version 10.0.17763 then reads "10.0.17763 Service Pack 0 (build 17763)".
        QString sp = v(os, "CSDVersion").trimmed();
        if (sp.isEmpty())
            sp = QStringLiteral("Service Pack 0");
        info.OSVersion = QStringLiteral("%1 %2 (build %3)").arg(v(os, "Version"), sp, v(os, "BuildNumber"));
        info.OSManufacturer = v(os, "Manufacturer");
        const QString lang = v(os, "OSLanguage");
        if (!lang.isEmpty())
            info.OSLanguage = LanguageNameOfLcid(lang.toUInt());
        info.WindowsDirectory = v(os, "WindowsDirectory");
        info.SystemDirectory = v(os, "SystemDirectory");
        info.BootDevice = v(os, "BootDevice");
        info.Locale = v(os, "Locale");
        // These two memory values come in kilobytes, hence 1024. TotalPhysicalMemory further down
        // comes in bytes and takes the factor 1.
        info.AvailablePhysicalMemory = size(v(os, "FreePhysicalMemory"), 1024);
        info.TotalVirtualMemory = size(v(os, "TotalVirtualMemorySize"), 1024);
        const QDateTime install = pf::cimToDateTime(os.value(0, QStringLiteral("InstallDate")));
        if (install.isValid())
            info.InstallDate = QLocale().toString(install, QLocale::ShortFormat);
        const QDateTime boot = pf::cimToDateTime(os.value(0, QStringLiteral("LastBootUpTime")));
        // The present time is taken from the server as well, so a wrong clock on this computer
        // does not distort the up time.
        const QDateTime local = pf::cimToDateTime(os.value(0, QStringLiteral("LocalDateTime")));
        if (boot.isValid() && local.isValid())
            info.UpTime = UpTimeText(boot, local);
    }
    const pf::WmiResult tz = run(QStringLiteral("Win32_TimeZone"), QStringLiteral("SELECT Caption from Win32_TimeZone"));
    info.TimeZone = v(tz, "Caption");
    const pf::WmiResult cs =
        run(QStringLiteral("Win32_ComputerSystem"),
            QStringLiteral("SELECT Domain, Manufacturer, Model, Name, SystemType,TotalPhysicalMemory, UserName from "
                           "Win32_ComputerSystem"));
    if (cs.code > 0) {
        info.Domain = v(cs, "Domain");
        info.SystemManufacturer = v(cs, "Manufacturer");
        info.SystemModel = v(cs, "Model");
        info.SystemType = v(cs, "SystemType");
        info.UserName = v(cs, "UserName");
        info.TotalPhysicalMemory = size(v(cs, "TotalPhysicalMemory"), 1);
    }
    const pf::WmiResult bios =
        run(QStringLiteral("Win32_BIOS"), QStringLiteral("SELECT Manufacturer, Name, ReleaseDate, SMBIOSBIOSVersion, "
                                                         "SMBIOSMajorVersion, SMBIOSMinorVersion FROM Win32_BIOS"));
    if (bios.code > 0) {
        // Without a valid date the text after the slash stays empty, and the maker and version are
        // still shown.
        const QDateTime released = pf::cimToDateTime(bios.value(0, QStringLiteral("ReleaseDate")));
        info.BiosVersion = QStringLiteral("%1 %2 / %3")
                               .arg(v(bios, "Manufacturer"), v(bios, "SMBIOSBIOSVersion"),
                                    released.isValid() ? QLocale().toString(released.date(), QLocale::ShortFormat)
                                                       : QString());
        info.SMBiosVersion = QStringLiteral("%1.%2").arg(v(bios, "SMBIOSMajorVersion"), v(bios, "SMBIOSMinorVersion"));
    }
    // Older systems may lack the core count properties, and asking for them would fail the whole
    // query. This needs the version from the first query, so that query must run before; if it
    // failed, the short form is used. The same flag goes to ProcessorText, which reads the counts
    // by position.
    const bool withCores = os.code > 0 && IsVersionAbove5(v(os, "Version"));
    const pf::WmiResult cpu =
        run(QStringLiteral("Win32_Processor"),
            withCores ? QStringLiteral("SELECT DeviceID, Name, NumberOfCores, NumberOfLogicalProcessors FROM "
                                       "Win32_Processor")
                      : QStringLiteral("SELECT DeviceID, Name FROM Win32_Processor"));
    if (cpu.code > 0)
        info.Processor = ProcessorText(cpu.rows, withCores);
    const pf::WmiResult enc = run(QStringLiteral("Win32_SystemEnclosure"),
                                  QStringLiteral("SELECT SerialNumber, SMBIOSAssetTag , Tag FROM Win32_SystemEnclosure"));
    info.SerialNumber = v(enc, "SerialNumber");
    info.AssetTag = v(enc, "SMBIOSAssetTag");
    const pf::WmiResult page =
        run(QStringLiteral("Win32_PageFileUsage"),
            QStringLiteral("SELECT AllocatedBaseSize, Caption, CurrentUsage, Name from Win32_PageFileUsage"));
    if (page.code > 0) {
        info.PageFileSpace = QStringLiteral("Allocated: %1MB, In use: %2MB")
                                 .arg(v(page, "AllocatedBaseSize"), v(page, "CurrentUsage"));
        info.PageFile = v(page, "Caption");
    }
    const pf::WmiResult hal =
        run(QStringLiteral("Win32_PNPEntity"),
            QStringLiteral("SELECT Caption, Description, DeviceID FROM Win32_PNPEntity where "
                           "ClassGuid='{4D36E966-E325-11CE-BFC1-08002BE10318}'"));
    info.Hal = v(hal, "Description");
    return info;
}

namespace {

// The server-information threads of one run: each takes the next online server and reads it.
class ServerInfoTask : public Task {
public:
    ServerInfoTask(TServerInfoRun* owner, std::deque<TServerRec> servers, int workers, bool debugMode,
                   WorkerServices services)
        : Task(QStringLiteral("Reading server information")), m_owner(owner), m_servers(std::move(servers)),
          m_workers(workers), m_debugMode(debugMode), m_services(std::move(services))
    {
    }

protected:
    bool run() override
    {
        // The workers share one queue instead of fixed portions, so a slow server holds up one
        // worker while the others go on with the rest.
        runParallel(m_workers, [this](int) {
            const quint64 id = WorkerThreadNumber();
            m_servers.drain([this] { return isCanceled(); }, [&](TServerRec& s) {
                const auto log = [&](int level, const QString& text) {
                    if (level == LevelDebug && !m_debugMode)
                        return;
                    // Emitted on a worker thread. The run's own connection has the run as
                    // receiver, so Qt queues the call and LogAppEvent is called on the run's
                    // thread.
                    emit m_owner->threadLog(level, ThreadLogText(text, s.Name, s.User));
                };
                // Sent for failed servers too, then with mostly empty fields, so a listener can
                // tick off each server that was read.
                emit m_owner->ready(ReadServerInfo(s, id, log, m_services));
            });
        });
        return !isCanceled();
    }

private:
    // Not owned. The workers emit through it, so the run must exist as long as its task works.
    TServerInfoRun* m_owner;
    WorkQueue<TServerRec> m_servers;
    int m_workers;
    bool m_debugMode;
    WorkerServices m_services;
};

} // namespace

TServerInfoRun::TServerInfoRun(QObject* parent) : QObject(parent)
{
    // Naming this as receiver is what moves the log calls to this object's thread. With the lambda
    // alone they would run on the workers.
    connect(this, &TServerInfoRun::threadLog, this, [](int level, const QString& text) { LogAppEvent(level, text); });
}

TServerInfoRun::~TServerInfoRun()
{
    // Workers still reading would emit through a run that is going away, so they are canceled
    // first.
    m_tasks.cancelAll();
}

// Returns the names of the servers to expect results for; the results come later through ready,
// and done marks the end.
QStringList TServerInfoRun::start(const QList<TServerRec>& servers, int threadsMax, bool debugMode,
                                  const std::optional<WorkerServices>& services)
{
    QStringList pending;
    // A second start during a run changes nothing and returns an empty list; the running task's
    // done is the only one that comes.
    if (m_running)
        return pending;
    std::deque<TServerRec> online;
    for (const TServerRec& s : servers)
        if (s.Status == StatusOnline) {
            online.push_back(s);
            pending.append(s.Name);
        }
    // No more workers than servers: a maximum of 8 with 3 servers online gives 3.
    const int workers = int(std::min<qint64>(threadsMax, qint64(online.size())));
    if (workers <= 0) {
        m_lastRun = QDateTime::currentDateTime();
        // Queued, so that done reaches the listeners after start has returned, as it does in a
        // real run. A direct emit would come before the caller has the list.
        QMetaObject::invokeMethod(this, [this] { emit done(); }, Qt::QueuedConnection);
        return pending;
    }
    m_running = true;
    LogAppEvent(LevelInformation, QStringLiteral("Retrieving Server Information in progress ..."));
    // The services are settled once at the start and kept by the task, so a later change of the
    // current ones does not affect a run under way.
    Task* task = m_tasks.start(std::make_unique<ServerInfoTask>(this, std::move(online), workers, debugMode,
                                                                services ? *services : WorkerServices::current()));
    connect(task, &Task::ended, this, [this] {
        m_lastRun = QDateTime::currentDateTime();
        // Cleared before done is emitted, so a listener may start the next run from its handler.
        // In the other order that start would be turned away.
        m_running = false;
        emit done();
        LogAppEvent(LevelInformation, QStringLiteral("Server Information threads were finished."));
    });
    return pending;
}

} // namespace svl
