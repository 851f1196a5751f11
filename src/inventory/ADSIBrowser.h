#pragma once
// The logic of the Active Directory browser: the helpers that turn domain names, DNs and stored
// credentials into one another, the walk over one or more domains (forest root, computers,
// sub-domains) that runs on a worker as one TADSIBrowseThread task, and the tree of found domains,
// containers and computers that the window shows (AdsiTreeModel, main thread).
//
// The walk reads the directory through TADSISearch and hands every computer path over by a queued
// signal; the window's TaskRunner cancels and waits for the task when the window goes, so a path
// never reaches a freed window. The sub-domains that a directory names are walked once each per
// scan and no deeper than kMaxDomainDepth, whatever loops the directory's subRefs hold.

#include "ADSISearch.h"
#include "CredentialRules.h"
#include "Task.h"
#include "svlRecords.h"

#include <QAbstractItemModel>
#include <QCollator>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace svl {

class ServerTreeModel;

// ----- helpers ------------------------------------------------------------------------------

// "LDAP://corp.lan/DC=corp,DC=lan": each label an escaped DN value.
QString GetADPathByFQDN(const QString& dnsName);
// "CN=NTDS Settings,...,DC=corp,DC=lan" -> "corp.lan".
QString DNToDottedName(const QString& dn);
// The FQDN when it holds a '.', else the domain part of "DOMAIN\user", else empty.
QString DomainFromCredentials(const QString& userName, const QString& fqdn);

// One stored credential as the walk may use it (password decoded).
struct BrowseCredential {
    QString FQDN;
    QString UserName;
    QString Password;
    std::int32_t CrdID = 0;
};

struct FoundCredential {
    bool Found = false;
    QString UserName;
    QString Password;
    std::int32_t CrdID = 0;
};

// The stored credential whose FQDN is the domain, or one of its parents of two or more labels
// (a single label is never tried), compared without case; the first match in stored order.
FoundCredential FindCredentialsForDomain(const QList<BrowseCredential>& credentials, const QString& domain);

// ADSI_ChecEnvironment: whether the computer is joined to a domain, and the domain's (or, when the
// question cannot be asked, the computer's own) name.
struct JoinState {
    bool Joined = false;
    QString Name;
};
JoinState ADSI_ChecEnvironment();
// The DNS name of the computer's domain; empty when it has none.
QString ADSI_GetFQDNDomainName();

// Every server name of the current list, case-folded for comparison without case.
QSet<QString> LoadManagedServerNames(const ServerTreeModel& tree);

// ----- the walk ---------------------------------------------------------------------------------

inline constexpr int kMaxDomainDepth = 16;

struct AdsiBrowseRequest {
    QStringList Domains;
    QString UserName;
    QString Password;
    std::int32_t CrdID = 0;
    bool Autodetect = false;
    bool ScanForest = false;
    bool ScanSubdomains = false;
    bool ServersOnly = false;
    QList<BrowseCredential> Credentials;
    QString CACertFile; // trust for StartTLS; empty: libldap's configured trust
};

// The domains typed into the window's domain text: separated by ';' or ',' (comma-text rules).
QStringList TypedDomains(const QString& domainText);

// What the window's controls ask of a scan.
struct BrowseChoices {
    int CredentialId = 0; // the selected entry: 0 the current user, -1 autodetect, else a CrdID
    QString DomainText;
    bool ScanForest = false;
    bool ScanSubdomains = false;
    bool ServersOnly = false;
    QString CACertFile;
};
// The request of a scan: the typed domains, else the default domain (the computer's own for the
// current user and for autodetect, else the one the chosen stored credential names); the chosen
// credential's account (none for the current user and for autodetect); a copy of the list's
// credentials for autodetect. Domains is empty when there is nothing to scan. Nothing here can
// fail: the computer's domain is empty when it cannot be learned (that is logged).
AdsiBrowseRequest PrepareBrowseRequest(const BrowseChoices& choices, const QList<CredentialRow>& credentials);

// The recursive walk of one scan. Paths are handed to pathSink as they are found (on the calling
// thread); log lines go to logSink as PostThreadLog lines (level 0 warning .. 3 debug).
class AdsiBrowseWalker {
public:
    using PathSink = std::function<void(const QString& path, std::int32_t crdId)>;
    using LogSink = std::function<void(int level, const QString& text, const QString& domain, const QString& user)>;

    // A cancel ends the search under way at once and the walk after it.
    AdsiBrowseWalker(AdsiBrowseRequest request, PathSink pathSink, LogSink logSink, TADSICancel* cancel = nullptr);

    // Walks every domain in order; the error report (entries "\r\r%s - Error: %s") is Errors().
    void Run();
    const QString& Errors() const { return m_errors; }
    // The domains that were browsed, but whose listing the directory's size or time limit cut
    // short: what was found is listed, and more may exist. No error.
    const QStringList& Incomplete() const { return m_incomplete; }

    bool ADSI_GetForestRoot(const QString& domain, const QString& user, const QString& password, QString& root);
    // *incomplete: a search succeeded with only part of its rows (the directory's limit cut it).
    bool ADSI_ListServersEx(const QString& adsPath, const QString& user, const QString& password, bool serversOnly,
                            QStringList& computers, QStringList& subDomains, QString& error,
                            bool* incomplete = nullptr);
    // True when an error was added to the report.
    bool ADSI_AddDomainTreeToListView(const QString& parentName, const QString& domain, QString user, QString password,
                                      std::int32_t crdId, bool autodetect, bool forest, bool subdomains,
                                      bool serversOnly, int depth = 0);

private:
    bool canceled() const { return m_cancel && m_cancel->isCanceled(); }
    void addError(const QString& name, const QString& text);
    void log(int level, const QString& text, const QString& domain, const QString& user) const;

    AdsiBrowseRequest m_req;
    PathSink m_pathSink;
    LogSink m_logSink;
    TADSICancel* m_cancel;
    QString m_errors;
    QStringList m_incomplete;
    QSet<QString> m_walked; // case-folded DNS names of the domains listed in this scan
};

// The warning after a scan: "One or more domains could not be browsed." with the error report,
// then, for the domains whose listing the directory cut short, that the list is incomplete;
// empty when there is neither.
QString BrowseReportText(const QString& errors, const QStringList& incompleteDomains);

// One scan as a task: run() walks the request's domains; found paths arrive by pathsFound (in
// batches, in the order found), the error report and the domains listed incompletely by
// errorsPublished before ended().
class TADSIBrowseThread : public Task {
    Q_OBJECT
public:
    explicit TADSIBrowseThread(AdsiBrowseRequest request);
    // How log lines leave the worker; by default the program's application log.
    AdsiBrowseWalker::LogSink LogLine;
    QString Errors() const;
    // cancel(), and the search under way stops at once: its connection is shut. Any thread.
    void abort()
    {
        cancel();
        m_abort.cancel();
    }

signals:
    void pathsFound(const QStringList& paths, const QList<int>& crdIds);
    void errorsPublished(const QString& errors, const QStringList& incompleteDomains);

protected:
    bool run() override;

private:
    void flush();
    AdsiBrowseRequest m_req;
    TADSICancel m_abort;
    QStringList m_pendingPaths;
    QList<int> m_pendingCrdIds;
    qint64 m_lastFlushMs = 0;
    mutable QMutex m_errorsLock;
    QString m_errors;
};

// ----- the tree of found objects ------------------------------------------------------------------

class AdsiTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 1, // 0 domain, 1 container, 2 computer
        NotManagedRole,              // 1 for a computer not in the current list
        ImageIndexRole,              // 30 domain, 31 container, 28 computer, 68 computer not managed
        DomainRole,
        CrdIDRole,
    };

    explicit AdsiTreeModel(QObject* parent = nullptr);
    ~AdsiTreeModel() override;

    // The current list's server names (case-folded), which decide NotManaged.
    void setManagedNames(QSet<QString> names) { m_managed = std::move(names); }
    bool NewServersFound() const { return m_newServersFound; }
    // Called with true for the first computer that is not managed yet (the window enables "Add
    // Selected Servers" then).
    std::function<void(bool)> SetNewServersFound;
    // The picture of an image index of the main window's list (the view hands them in).
    std::function<QVariant(int imageIndex)> IconFor;

    // Inserts one path ("CN=PC1,OU=Servers,DC=corp.lan") below parent (invalid: the top level).
    void AddADSIPathToTree(const QModelIndex& parent, const QString& path, const QString& fullPath,
                           std::int32_t crdId);
    void clear();
    // Sorts every level: domains, containers, computers, each by name (case-sensitive).
    void sortTree();

    const TADSITreeRec* record(const QModelIndex& index) const;
    // At least one node with a check box is fully checked.
    bool HasFullyCheckedNode() const;
    // The fully checked computers in tree order.
    QList<TADSITreeRec> CheckedComputers() const;
    int computerCount() const { return m_computers; }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void checkStatesChanged();

private:
    struct Node;
    Node* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOf(const Node* node) const;
    Node* insertPath(Node* parent, const QString& path, const QString& fullPath, std::int32_t crdId);
    Node* addChild(Node* parent, std::unique_ptr<Node> child);
    bool lessThan(const Node* a, const Node* b) const;
    void setSubtreeChecked(Node* node, bool checked, QList<Node*>& changed);
    void adjustCounts(Node* from, int checkedDelta, int leavesDelta);

    std::unique_ptr<Node> m_root;
    QSet<QString> m_managed;
    bool m_newServersFound = false;
    int m_computers = 0;
    QCollator m_collator;
};

} // namespace svl
