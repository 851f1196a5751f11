#pragma once
// Disk and server information read through WMI: the fixed disks of the prepared servers during a
// retrieval (classified against the free-space limits into an in-memory table and stored in
// SrvDiskInfo with a 24-hour forecast), and the system details of every online server for the
// server-information window.

#include "Options.h"
#include "Task.h"
#include "WorkerServices.h"
#include "svlRecords.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <optional>

namespace svl {

// One disk as a disk thread reads it.
struct TThLDriveInf {
    std::int32_t SrvId = 0;
    QString Server;     // SystemName
    QString Drive;      // "C:"
    double FreeSpace = 0; // GiB, 6 decimals
    double Size = 0;
    QString FileSystem;
    bool Dirty = false;
    quint64 ThreadId = 0;
};

// One row of the in-memory disk table.
struct TDriveInfoRow {
    QString Server;
    QString Drive;
    double Size = 0;
    double FreeSpace = 0;
    QString FileSystem;
    bool MarkedDirty = false;
    std::int32_t SrvId = 0;
    QString Link;
    QString Type;    // "Error", "Warning" or "Information"
    QString Remarks;
};

// Bytes as GiB rounded to 6 decimals; 0 for "NULL" or a text that is not a number.
double BytesTextToGiB(const QString& bytes);

// Reads the fixed disks of one server (the worker's part of a disk thread). Log lines go to log
// (level, text). Disks whose size and free space are both 0 are dropped.
QList<TThLDriveInf> ReadServerDrives(const TServerRec& server, quint64 threadId,
                                     const std::function<void(int, const QString&)>& log,
                                     const WorkerServices& services);

// The main thread's disk table (DriveInfoData).
class TDriveInfoTable {
public:
    // AddDriveRecord: classifies the disk against the limits and adds a row.
    void add(const TThLDriveInf& disk, int errorLimit, int warningLimit);
    const QList<TDriveInfoRow>& rows() const { return m_rows; }
    bool isEmpty() const { return m_rows.isEmpty(); }
    void clear() { m_rows.clear(); }

private:
    QList<TDriveInfoRow> m_rows;
};

// The forecast note of a disk already stored: empty, or the warning or error estimate.
QString DiskForecastNote(double size, double freeSpace, double firstSeenFree, qint64 hoursSinceFirstSeen,
                         int errorLimit, int warningLimit);

// SaveDriveInfo's statements: every row, from the last to the first, updates the SrvDiskInfo row
// of its server identifier and drive or inserts a new one, in one transaction; a row whose server
// is no longer in svlServers (checked in that transaction) is left out. Throws SqlError.
void StoreDriveRows(QSqlDatabase& db, const QList<TDriveInfoRow>& rows, std::int32_t listId,
                    const QDateTime& now, int errorLimit, int warningLimit);

// The details of one server for the server-information window.
struct TThLServerInf {
    QString ComputerName, Domain, IpAddress, Description, SerialNumber, AssetTag, OSName, OSVersion,
        OSManufacturer, OSLanguage, SystemManufacturer, SystemModel, SystemType, Processor, BiosVersion,
        SMBiosVersion, WindowsDirectory, SystemDirectory, BootDevice, Locale, Hal, UserName, TimeZone,
        TotalPhysicalMemory, AvailablePhysicalMemory, TotalVirtualMemory, PageFileSpace, PageFile,
        InstallDate, UpTime;
    quint64 ThreadId = 0;
};

// Reads one server's details (the worker's part of a server-information thread).
TThLServerInf ReadServerInfo(const TServerRec& server, quint64 threadId,
                             const std::function<void(int, const QString&)>& log, const WorkerServices& services);
// The processor text of the rows of Win32_Processor (Name, NumberOfCores, NumberOfLogicalProcessors).
QString ProcessorText(const QList<QStringList>& rows, bool withCores);
// "1 day / 1 hour (boot time)".
QString UpTimeText(const QDateTime& lastBoot, const QDateTime& localNow);

// One server-information run (StartServerInfo): one task whose up to threadsMax workers read the
// online servers; ready per server (WM_SRVINFO_READY) and done once (WM_SRVINFO_DONE), both
// arriving on the thread that owns the run. Destroying the run cancels it (the servers in hand are
// finished) and waits for its workers.
class TServerInfoRun : public QObject {
    Q_OBJECT
public:
    explicit TServerInfoRun(QObject* parent = nullptr);
    ~TServerInfoRun() override;
    // Servers of status 5 are read; returns the names pending. With nothing to read, done is
    // emitted at once (queued). The workers use the given platform services (the program's
    // when none are given).
    QStringList start(const QList<TServerRec>& servers, int threadsMax, bool debugMode,
                      const std::optional<WorkerServices>& services = std::nullopt);
    bool running() const { return m_running; }
    QDateTime lastRun() const { return m_lastRun; }

signals:
    void ready(const svl::TThLServerInf& info);
    void done();
    // A worker's log line (level, text), written to the application log.
    void threadLog(int level, const QString& text);

private:
    bool m_running = false;
    QDateTime m_lastRun;
    TaskRunner m_tasks;
};

} // namespace svl
