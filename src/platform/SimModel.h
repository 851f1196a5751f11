#pragma once
// Inner model of the simulated network: hosts, accounts, registries, WMI classes and event logs.
// Used by the Sim*.cpp files only. What loading fixes (names, registries, WMI rows, sources, the
// generator's inputs) is read without a lock; what changes at run time is guarded as marked.

#include "EventLogApi.h"
#include "LocalComputer.h"
#include "SimulatedNetwork.h"

#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace svl::platform::sim {

// One token of an insertion-string pattern: literal text or a "{kind:argument}" token.
struct PatternToken {
    enum Kind { Text, Pick, Int, User, Domain, Host, Computer, Ip, Guid, Hex } kind = Text;
    QString text;
    QStringList items;
    qint64 lo = 0, hi = 0;
};

// One possible event of a source, with its weight in generated logs.
struct EventTemplate {
    quint32 eventId = 0;
    quint16 type = EVENTLOG_INFORMATION_TYPE;
    quint16 category = 0;
    int weight = 1;
    QStringList strings;                           // insertion-string patterns
    std::vector<std::vector<PatternToken>> parsed; // the patterns, parsed once
    QString sid;                                   // a SID, "{user}" for a random network user, or empty
};

struct SourceDef {
    QString name;
    QString messageFile; // as the registry holds it (REG_EXPAND_SZ)
    QString parameterFile;
    QString categoryFile;
    int categoryCount = 0;
    QString providerGuid;
    bool newApiOnly = false; // registered only as a publisher of the newer API
    bool manifest = false;   // the classic key names only the provider; the publisher key has the files
    QMap<QString, QJsonValue> extraValues; // further values of the source key
    std::vector<EventTemplate> events;
};

struct RegKeyNode {
    QString name;
    std::vector<std::unique_ptr<RegKeyNode>> children; // enumeration order
    std::vector<std::pair<QString, RegValue>> values;
    RegKeyNode* child(const QString& n, bool create);
    void setValue(const QString& n, const RegValue& v);
};

// A run of the log's records: explicit records, or records made by the generator.
struct Segment {
    bool generated = false;
    std::vector<EventLogRecordData> records; // explicit
    quint64 streamStart = 0;                 // generated: index of the first record in the stream
    quint64 fixedCount = 0;                  // generated: records present regardless of the clock
    double ratePerHour = 0;                  // generated: growth with the clock after baseTime
    qint64 spanStart = 0;                    // generated: fixed records are spread over
    qint64 spanEnd = 0;                      //   [spanStart, spanEnd] (Unix seconds)
    // generated: once later records are written after it, the segment keeps the records it had
    // then, each with the time and content it was read with.
    quint64 closedAt = ~quint64(0);
    quint64 size(qint64 now) const;
};

struct GenChoice {
    const SourceDef* source;
    const EventTemplate* event;
    quint64 weight;
};

// Where a record of a log comes from: a copy of an explicit record, or the generator's inputs.
struct RecordSpot {
    bool generated = false;
    EventLogRecordData record; // explicit
    quint64 stream = 0;
    quint64 k = 0;
    quint64 fixedCount = 0;
    qint64 spanStart = 0, spanEnd = 0;
    double rate = 0;
    quint32 number = 0;
};

// The state of a log after loading is guarded by the lock of its host.
struct SimLog {
    QString name;
    // Fixed once the description is loaded: the weighted events and the generator's seed.
    std::vector<GenChoice> choices;
    quint64 totalWeight = 0;
    quint64 seedBase = 0;
    QStringList sources;
    std::vector<Segment> segments;
    quint32 generatorSeed = 1;
    quint64 streamNext = 0;  // next unused index of the generator stream
    quint64 clearedSeq = 0;  // sequence index of the first record after the last clear
    quint32 firstNumber = 1; // record number of clearedSeq
    quint32 capacity = 0;
    quint64 clearGeneration = 0;
    bool clearDenied = false;
    // injected read faults
    quint32 failError = 0;
    int failCount = 0;
    // injected faults of the record count and oldest record calls
    quint32 countFailError = 0;
    int countFailCount = 0;
    std::vector<std::weak_ptr<ChangeEvent>> watchers;

    quint64 total(qint64 now) const;
    quint64 oldestSeq(qint64 now) const;
};

struct WmiRow {
    QStringList names;              // property names as written
    QHash<QString, QString> values; // lower-case name -> text ("" for NULL)
    void set(const QString& n, const QString& v);
};

struct Model;

using WmiClasses = QMap<QString, std::vector<WmiRow>>; // lower-case class -> rows

struct SimHost {
    // Guards what changes at run time: accessOverride, wmiFailures, offlineAfterReads and the
    // state of the host's logs (and of the handles open on them). Taken after Model::mutex when
    // both are needed, never the other way round.
    mutable std::mutex mutex;
    QString name; // upper case NetBIOS name
    QString fqdn;
    QStringList addresses;
    QString domain; // DNS domain
    bool resolvable = true;
    std::atomic<bool> online{true};
    quint32 pingStatus = 0;
    quint32 pingMs = 1;
    std::atomic<int> callLatencyMs{0};
    // Calls now waiting out that latency.
    mutable std::atomic<int> callsInLatency{0};
    QList<quint16> ports;
    QString osCaption;
    QString version = "6.1.7601";
    QString servicePack;
    int productType = 3;
    QString windowsDirectory = "C:\\Windows";
    bool sqlServer = false;
    QStringList sqlInstances;
    QHash<QString, QString> drives;                    // drive letter (upper) -> real folder
    QHash<QString, QString> shares;                    // share name (upper) -> real folder
    QHash<QString, QString> env;                       // lower-case name -> value
    std::vector<std::pair<QString, QString>> accounts; // account "DOM\user" -> password (plain or "sha256:<hex>")
    QHash<int, QHash<QString, AccessOutcome>> access;  // service -> account key -> outcome
    QHash<int, AccessOutcome> accessOverride;
    QStringList missingSources;
    std::vector<std::unique_ptr<SimLog>> logs;
    RegKeyNode registry;
    // The host's WMI classes, made from its description on the first query that reaches it: most
    // hosts of a large network are never asked, and a run that only lists them (or loads a network
    // of thousands) would otherwise make and hold some two hundred texts per host for nothing.
    const WmiClasses& wmiClasses(const Model& m) const;
    // What the classes are made from: the host's "os", "hardware", "disks" and "wmi" (shared with
    // the parsed description, emptied once the classes are made).
    mutable QJsonObject wmiSource;
    QHash<QString, QString> wmiFailures;    // lower-case class -> error text
    int offlineAfterReads = -1;
    quint32 major() const { return version.section('.', 0, 0).toUInt(); }
    quint32 minor() const { return version.section('.', 1, 1).toUInt(); }
    SimLog* log(const QString& name);

private:
    mutable std::once_flag wmiMade;
    mutable WmiClasses wmi;
};

struct NetworkUser {
    QString sid;
    QString account; // DOMAIN\name
};

struct Model {
    // The network-wide lock: share connections, the journal, the scheduler's faults, the newer
    // API's sessions and the state folder. Never held while sleeping for a host's latency.
    mutable QMutex mutex{};
    QString descriptionPath;
    QString baseDir;
    QString stateDir;
    std::unique_ptr<QTemporaryDir> tempState;
    qint64 anchor = 0; // Unix seconds: generated records of a description end here
    quint32 seed = 1;

    // the local computer
    QString localName;
    QString localDnsDomain;
    QString localNetbiosDomain;
    bool joined = false;
    QString currentUser;
    OsVersionRecord osVersion;
    bool newApi = true;
    QHash<QString, QString> localDrives;
    QHash<QString, QString> localEnv;
    QStringList localSqlInstances;
    QHash<QString, AccountName> sidNames;
    SimHost* localHost = nullptr;
    std::unique_ptr<SimHost> syntheticLocal; // when the local computer is not one of the hosts

    std::vector<std::pair<QString, QString>> accounts; // network-wide accounts
    std::vector<NetworkUser> users;
    QHash<QString, QString> directory; // lower-case domain -> ldap url
    QHash<QString, SourceDef> sources; // lower-case name -> definition
    std::vector<std::unique_ptr<SimHost>> hosts;
    // Where each host is found, built once the hosts are loaded (they never change afterwards), so
    // that a lookup costs the same for ten hosts or twenty thousand: a name or full name (case
    // folded) and an address to the position of the first host that has it.
    QHash<QString, qsizetype> hostNameIndex;
    QHash<QString, qsizetype> hostAddressIndex;

    QList<ShareConnection> connections;
    QHash<QString, quint32> schedulerFaults;
    QStringList journal;

    // The first host (in description order) with that name, full name or address.
    SimHost* findHost(const QString& nameOrAddress) const;
    // The first host with that address (as written); nullptr when none.
    SimHost* findHostByAddress(const QString& address) const;
    void indexHosts();
    const SourceDef* source(const QString& name) const;
    void log(const QString& line);
    // Writes the state folder, whole or not at all (false when the disk refused it); called with
    // the mutex held (takes each host's lock in turn).
    bool persist();
    // Clears the log and keeps the clear in the state folder; when the folder cannot keep it, the
    // log stays as it was and false is given (a clear not kept would come back at the next run).
    // Called with the mutex held and the log's host locked by hostLock, which is held again on return.
    bool clearKept(SimLog& l, std::unique_lock<std::mutex>& hostLock);
};

// Builds the model from a description; false and a reason on error.
bool loadModel(Model& m, const QJsonObject& root, QString* error);

// Limits of the description's numbers that the generator's arguments keep to as well.
constexpr double kMaxUInt32 = 4294967295.0;
// A thousand records a second.
constexpr double kMaxRatePerHour = 3600000;

// One number of the description, checked for its type and range before anything converts it:
// absent (or null) gives `def`; anything else must be a number from lo to hi, a whole one where
// `whole` is set. False with "<name> must be a ..." in *error otherwise.
bool numberAt(const QJsonValue& v, const QString& name, double lo, double hi, bool whole, double def,
              double* out, QString* error);

// The record at a sequence index of a log (its number filled in).
EventLogRecordData recordAt(const Model& m, const SimHost& h, const SimLog& log, quint64 seq, qint64 now);
// The same in two steps: locate needs the model's lock; materialize reads only what loading fixed,
// so that records are made outside the lock.
RecordSpot locate(const SimLog& log, quint64 seq, qint64 now);
EventLogRecordData materialize(const Model& m, const SimHost& h, const SimLog& log, const RecordSpot& spot);

// Expands the host's environment variables in a Windows path.
QString expandFor(const Model& m, const SimHost* h, const QString& text);

QString normalizeKey(const QString& s);

// QJsonDocument::fromJson, except that a U+FEFF starting a string stays in it (the plain parser
// drops it there as if it were a byte-order mark); a mark before the document is skipped.
QJsonDocument parseJson(QByteArray json, QJsonParseError* error = nullptr);

} // namespace svl::platform::sim
