#pragma once
// A simulated Windows network read from a JSON description (format: docs/network-description.md):
// the local computer, hosts with their services, accounts, event logs, sources and message files,
// disks and hardware, SQL Server instances and directory domains. It implements every platform
// service; names it does not know go to the real resolver, ping and port test and have no Windows
// services.
//
// State that the program changes (cleared logs, permanent share connections, scheduled jobs) is
// kept in a state folder (by default "<description>.state" beside the description) so that a
// later run sees it. Faults can be injected from the description and, at run time, through the
// methods below.

#include "Platform.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <memory>

namespace svl::platform {

// Per-service outcomes of an account.
enum class AccessOutcome { Allowed, AccessDenied, LogonFailure };

// A service of a host whose access is ruled per account.
enum class HostService { Ipc, AdminShare, Registry, Wmi, EventLog, NetApi };

struct HostSummary {
    QString name;
    QString fqdn;
    QString address;
    QString domain;
    bool online = false;
    QString osCaption;
    QString version; // "6.1.7601"
    int productType = 1;
    QStringList logs;
    // What a probe under the current user finds: 1 offline, 2 neither registry nor WMI,
    // 3 WMI only, 4 registry only, 5 both.
    int statusCode = 1;
};

struct LogSummary {
    QString name;
    quint32 count = 0;
    quint32 oldest = 0;
    quint32 capacity = 0; // 0: unlimited
};

// Numbers for a generated benchmark network.
struct GeneratorParams {
    int hosts = 200;
    quint64 recordsPerLog = 5000;
    QStringList logs = {"Application", "System", "Security"};
    quint32 seed = 1;
    double ratePerHour = 0; // growth of each log with wall-clock time
    QString domain = "bench.lan";
};

class SimulatedNetwork : public std::enable_shared_from_this<SimulatedNetwork> {
public:
    ~SimulatedNetwork();

    // Loads a description. baseDir resolves relative folders of the description (message files,
    // shares); stateDir keeps the run's changes (empty: none kept). nullptr and the reason on error.
    static std::shared_ptr<SimulatedNetwork> fromJson(const QByteArray& json, const QString& baseDir,
                                                      const QString& stateDir, QString* error);
    // A description file (or a folder holding "network.json"); the state folder is
    // "<file>.state" beside it unless given.
    static std::shared_ptr<SimulatedNetwork> fromFile(const QString& path, QString* error,
                                                      const QString& stateDir = QString());
    // An empty network: only the local computer, every other name is real.
    static std::shared_ptr<SimulatedNetwork> empty();
    // The description of a benchmark network built from a few numbers.
    static QJsonObject generateDescription(const GeneratorParams& params);
    // Sets one number of `params` from a generator argument ("--hosts", "--records", "--seed" or
    // "--rate") and its text, within the limits the loader puts on the description made of them;
    // false with the reason otherwise.
    static bool setGeneratorArgument(GeneratorParams& params, const QString& name, const QString& value,
                                     QString* error);

    const Services& services() const;
    QString descriptionPath() const;
    QString stateFolder() const;

    // --- The network as the command-line tool shows it --------------------------------------
    QStringList hostNames() const; // in description order
    bool isSimulated(const QString& name) const;
    HostSummary hostSummary(const QString& name) const;
    QList<LogSummary> logSummaries(const QString& host) const;
    // The records of a log from the description alone, newest first (at most max).
    QList<EventLogRecordData> newestRecords(const QString& host, const QString& log, int max) const;

    // --- Faults and changes, at run time --------------------------------------------------
    void setOnline(const QString& host, bool online);
    // The host stops answering (offline) after n further event-log reads.
    void setOfflineAfterReads(const QString& host, int reads);
    // The next read(s) of a log fail with the given error (count -1: every read until reset).
    void failReads(const QString& host, const QString& log, quint32 error, int count = 1);
    // The next call(s) asking a log for its record count or its oldest record number fail with the
    // given error (count -1: every call until reset).
    void failCounts(const QString& host, const QString& log, quint32 error, int count = 1);
    // Every call to the host takes that long (milliseconds).
    void setLatency(const QString& host, int ms);
    // How many calls to the host are waiting out its latency now.
    int callsInLatency(const QString& host) const;
    // Overrides what a service of a host answers to every account.
    void setServiceAccess(const QString& host, HostService service, AccessOutcome outcome);
    void resetServiceAccess(const QString& host, HostService service);
    // A WMI class of a host fails with that error text.
    void failWmiClass(const QString& host, const QString& wmiClass, const QString& errorText);
    // Clears a log as if someone else had done it (open handles then read 1503). False when the log
    // is unknown, or when the state folder could not keep the clear (the log then stays as it was).
    bool clearLog(const QString& host, const QString& log);
    // Writes n further records into a log (generated ones, or copies of a given record).
    bool appendRecords(const QString& host, const QString& log, quint64 n);
    bool appendRecord(const QString& host, const QString& log, const EventLogRecordData& rec);
    // Sets the capacity of a log (0: unlimited); a full log overwrites its oldest records.
    bool setCapacity(const QString& host, const QString& log, quint32 capacity);
    // Makes the next record number of a log this one (to reach the 32-bit wrap quickly).
    bool setNextRecordNumber(const QString& host, const QString& log, quint32 number);
    // The task scheduler's steps fail with an HRESULT: "NewWorkItem", "CreateTrigger",
    // "SetTrigger", "SetAccountInformation", "Save" (0 clears).
    void failSchedulerStep(const QString& step, quint32 hresult);

    // Calls on shares, registry, WMI and event logs, one line each ("ipc-connect SRV1 user=CORP\a"),
    // never with a password.
    QStringList journal() const;
    void clearJournal();

    struct Impl;

private:
    SimulatedNetwork();
    std::unique_ptr<Impl> d;
};

} // namespace svl::platform
