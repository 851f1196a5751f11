/*
 * Scans Active Directory for computers and holds them in a tree with check boxes.
 * PrepareBrowseRequest turns the user's choices into a request, and TADSIBrowseThread::run hands
 * it to an AdsiBrowseWalker, which lists the computers of each domain, descends into sub-domains
 * and passes every computer on as a path with the id of the account that read it. The task sends
 * these paths out in batches, and AdsiTreeModel::AddADSIPathToTree splits each into domain,
 * container and computer nodes. Check states are not stored but derived from counts of computers,
 * which each change has to carry up to the root.
 */
#include "ADSIBrowser.h"

#include "ADSISearch.h"
#include "AppLogStore.h"
#include "Platform.h"
#include "ServerTreeModel.h"
#include "StatusScan.h"

#include <QElapsedTimer>
#include <QFont>

#include <algorithm>

namespace svl {

namespace {

constexpr auto CI = Qt::CaseInsensitive;

// The parts of a DN-like path, split at the commas that no backslash escapes.
QStringList SplitPath(const QString& path)
{
    // Escapes stay in the parts: "CN=PC1,OU=Sales\, EMEA,DC=corp" gives "CN=PC1", "OU=Sales\,
    // EMEA" and "DC=corp". An empty path gives one empty part, so the result always has at least
    // one.
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path.at(i);
        if (c == QLatin1Char('\\') && i + 1 < path.size()) {
            current += c;
            current += path.at(++i);
        } else if (c == QLatin1Char(',')) {
            parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    parts << current;
    return parts;
}

// A DN value as shown: "Sales\, EMEA" -> "Sales, EMEA" (escaped characters and \xx pairs).
QString UnescapeDNValue(const QString& value)
{
    if (!value.contains(QLatin1Char('\\')))
        return value;
    // Decoding works on UTF-8 bytes, not characters, because one letter may be written as several
    // pairs: "\C3\A9" becomes two bytes that only together form "é".
    QByteArray out;
    const QByteArray in = value.toUtf8();
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in.at(i) == '\\' && i + 1 < in.size()) {
            const QByteArray hex = in.mid(i + 1, 2);
            bool ok = false;
            // Two hex digits after the backslash are a byte. Anything else, such as the ", " in
            // "Sales\, EMEA", fails the conversion, and the next character is taken literally.
            const int byte = hex.size() == 2 ? hex.toInt(&ok, 16) : 0;
            if (ok) {
                out += char(byte);
                i += 2;
            } else {
                out += in.at(++i);
            }
        } else {
            out += in.at(i);
        }
    }
    return QString::fromUtf8(out);
}

QString Folded(const QString& s)
{
    return s.toCaseFolded();
}

} // namespace

// ----- helpers ------------------------------------------------------------------------------

QString GetADPathByFQDN(const QString& dnsName)
{
    try {
        const QStringList labels = dnsName.split(QLatin1Char('.'));
        QString dn = QStringLiteral("DC=") + EscapeDNValue(labels.value(0));
        for (int i = 1; i < labels.size(); ++i)
            dn += QStringLiteral(",DC=") + EscapeDNValue(labels.at(i));
        return QStringLiteral("LDAP://") + dnsName + QLatin1Char('/') + dn;
    } catch (const std::exception& e) {
        LogAppEvent(1, QStringLiteral("Error raised on GetADPathByFQDN. Reason: %1").arg(QString::fromUtf8(e.what())));
        return {};
    }
}

QString DNToDottedName(const QString& dn)
{
    QString s = dn;
    // Whatever stands before the first DC part is dropped, so
    // "CN=Configuration,DC=corp,DC=example" gives "corp.example".
    const qsizetype first = s.indexOf(QLatin1String("DC="));
    if (first > 0)
        s = s.mid(first);
    s.remove(QLatin1String("DC="), CI);
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    return s;
}

QString DomainFromCredentials(const QString& userName, const QString& fqdn)
{
    // A full DNS name wins over the user name. Otherwise "CORP\admin" gives "CORP", and a user
    // name without a backslash gives an empty string, meaning no default domain.
    if (fqdn.contains(QLatin1Char('.')))
        return fqdn;
    const qsizetype slash = userName.indexOf(QLatin1Char('\\'));
    if (slash >= 0)
        return userName.left(slash);
    return {};
}

FoundCredential FindCredentialsForDomain(const QList<BrowseCredential>& credentials, const QString& domain)
{
    // Looks for the domain itself, then for its parents: "eu.corp.example.com",
    // "corp.example.com", "example.com". It stops before a bare "com", so an account is never
    // matched by its top-level label alone. Within one step the first entry of the list wins.
    QString candidate = domain;
    for (;;) {
        for (const BrowseCredential& c : credentials)
            if (c.FQDN.compare(candidate, CI) == 0)
                return {true, c.UserName, c.Password, c.CrdID};
        const qsizetype dot = candidate.indexOf(QLatin1Char('.'));
        if (dot < 0)
            return {};
        candidate = candidate.mid(dot + 1);
        if (!candidate.contains(QLatin1Char('.')))
            return {};
    }
}

JoinState ADSI_ChecEnvironment()
{
    JoinState state;
    try {
        QString name;
        platform::JoinStatus status = platform::JoinStatus::Unknown;
        // A return of 0 is success. Otherwise the computer's own name stands in and Joined keeps
        // its initial value.
        if (platform::netApi().getJoinInformation(name, status) == 0) {
            state.Name = name;
            state.Joined = status == platform::JoinStatus::Domain;
        } else {
            state.Name = platform::localComputer().computerName();
        }
    } catch (const std::exception& e) {
        LogAppEvent(1, QStringLiteral("Error raised on ADSI_ChecEnvironment. Reason: %1").arg(QString::fromUtf8(e.what())));
    }
    return state;
}

QString ADSI_GetFQDNDomainName()
{
    try {
        return platform::localComputer().dnsDomain();
    } catch (const std::exception& e) {
        LogAppEvent(1,
                    QStringLiteral("Error raised on ADSI_GetFQDNDomainName. Reason: %1").arg(QString::fromUtf8(e.what())));
        return {};
    }
}

QSet<QString> LoadManagedServerNames(const ServerTreeModel& tree)
{
    QSet<QString> names;
    for (const QModelIndex& index : tree.nodesInTreeOrder())
        if (const TServerRec* rec = tree.record(index); rec && rec->Kind == 2)
            names.insert(Folded(rec->Name));
    return names;
}

// ----- the request of a scan -----------------------------------------------------------------------

QStringList TypedDomains(const QString& domainText)
{
    QString text = domainText;
    // Both separators are accepted: "a.com;b.com" is split just like "a.com,b.com".
    text.replace(QLatin1Char(';'), QLatin1Char(','));
    return SplitCommaText(text);
}

AdsiBrowseRequest PrepareBrowseRequest(const BrowseChoices& choices, const QList<CredentialRow>& credentials)
{
    AdsiBrowseRequest req;
    const int id = choices.CredentialId;
    QString defaultDomain;
    // Ids below 1 stand for no chosen account: user and password stay empty, and the default
    // domain is the one this computer belongs to. A stored account brings its own default domain
    // instead.
    if (id < 1) {
        defaultDomain = ADSI_GetFQDNDomainName();
    } else {
        const Account account = AccountOf(credentials, id);
        req.UserName = account.User;
        req.Password = account.Password;
        for (const CredentialRow& c : credentials)
            if (c.CrdID == id)
                defaultDomain = DomainFromCredentials(c.UserName, c.FQDN);
    }
    req.Domains = TypedDomains(choices.DomainText);
    // The default is used only when nothing was typed. If there is no default either, Domains
    // stays empty and the walk has nothing to do.
    if (req.Domains.isEmpty() && !defaultDomain.isEmpty())
        req.Domains = {defaultDomain};
    // Both -1 and 0 are carried as account 0; the difference survives only in Autodetect, which -1
    // switches on.
    req.CrdID = id < 0 ? 0 : id;
    req.Autodetect = id == -1;
    req.ScanForest = choices.ScanForest;
    req.ScanSubdomains = choices.ScanSubdomains;
    req.ServersOnly = choices.ServersOnly;
    // The whole list goes along, because the walker looks up an account for each domain as it
    // meets it.
    for (const CredentialRow& c : credentials)
        req.Credentials << BrowseCredential{c.FQDN, c.UserName, c.Password, c.CrdID};
    req.CACertFile = choices.CACertFile;
    return req;
}

// ----- the walk ---------------------------------------------------------------------------------

AdsiBrowseWalker::AdsiBrowseWalker(AdsiBrowseRequest request, PathSink pathSink, LogSink logSink,
                                   TADSICancel* cancel)
    : m_req(std::move(request)), m_pathSink(std::move(pathSink)), m_logSink(std::move(logSink)), m_cancel(cancel)
{
}

void AdsiBrowseWalker::log(int level, const QString& text, const QString& domain, const QString& user) const
{
    // The sink is optional; without one the log lines are dropped.
    if (m_logSink)
        m_logSink(level, text, domain, user);
}

void AdsiBrowseWalker::addError(const QString& name, const QString& text)
{
    // Each entry brings its own leading blank line, so entries can be appended to each other and
    // to the headline in BrowseReportText. Both values go in through a single arg call, which
    // keeps a "%1" inside a name or message from being taken for a placeholder.
    m_errors += QStringLiteral("\r\r%1 - Error: %2").arg(name, text);
}

void AdsiBrowseWalker::Run()
{
    // Results of an earlier run are dropped here. m_walked is then shared by all start domains, so
    // a domain that is typed and also reached through another is listed once.
    m_errors.clear();
    m_incomplete.clear();
    m_walked.clear();
    for (const QString& domain : m_req.Domains) {
        if (canceled())
            return;
        try {
            // The empty parent name marks a start domain; only for those is a forest root looked
            // up.
            ADSI_AddDomainTreeToListView(QString(), domain, m_req.UserName, m_req.Password, m_req.CrdID,
                                         m_req.Autodetect, m_req.ScanForest, m_req.ScanSubdomains, m_req.ServersOnly);
        } catch (const std::exception& e) {
            log(1, QStringLiteral("Error raised on GetSiteTreeEx. Reason: ") + QString::fromUtf8(e.what()), domain,
                m_req.UserName);
            return;
        }
    }
}

bool AdsiBrowseWalker::ADSI_GetForestRoot(const QString& domain, const QString& user, const QString& password,
                                          QString& root)
{
    // Set before the search, so a search that brings no row leaves root equal to domain, which the
    // caller reads as no different root found.
    root = domain;
    try {
        TADSISearch search;
        search.setCancel(m_cancel);
        search.setCACertFile(m_req.CACertFile);
        search.setBasePath(GetADPathByFQDN(domain));
        search.setUserName(user);
        search.setPassword(password);
        search.setMaxRows(0);
        search.setAttributes(QStringLiteral("masteredby"));
        search.setObjectCategory(QStringLiteral("domain"));
        search.ExecuteSearch();
        for (auto row = search.FirstRow(); row; row = search.NextRow()) {
            log(3, row->join(QLatin1Char(' ')), domain, user);
            // Each value overwrites the one before, so the last one decides. The DC parts at the
            // end of such a DN name the forest root domain, since the directory keeps the objects
            // of its domain controllers in the configuration partition of the forest.
            for (const QString& line : *row)
                root = DNToDottedName(line);
        }
        return true;
    } catch (const std::exception& e) {
        log(1,
            QStringLiteral("Error raised on ADSI_GetForestRoot. Reason: %1\r\tDomain: %2\r\tUser: %3")
                .arg(QString::fromUtf8(e.what()), domain, user),
            domain, user);
        return false;
    }
}

// Runs two searches from the same base: first the computers, then the references to other
// directory partitions, of which the sub-domains are kept. The lists are appended to, not cleared,
// and may already hold entries when the call fails.
bool AdsiBrowseWalker::ADSI_ListServersEx(const QString& adsPath, const QString& user, const QString& password,
                                          bool serversOnly, QStringList& computers, QStringList& subDomains,
                                          QString& error, bool* incomplete)
{
    if (incomplete)
        *incomplete = false;
    try {
        TADSISearch search;
        search.setCancel(m_cancel);
        search.setCACertFile(m_req.CACertFile);
        search.setBasePath(adsPath);
        search.setUserName(user);
        search.setPassword(password);
        search.setMaxRows(0);
        search.setAttributes(QStringLiteral("adspath"));
        search.setObjectCategory(QStringLiteral("Computer"));
        if (serversOnly)
            search.setFilter(QStringLiteral("operatingSystem=*Server*"));
        search.ExecuteSearch();
        for (auto row = search.FirstRow(); row; row = search.NextRow())
            for (const QString& line : *row) {
                const qsizetype cn = line.indexOf(QLatin1String("CN="), 0, CI);
                if (cn >= 0)
                    computers << line.mid(cn);
            }
        // The flag is only ever raised after the reset at the top, so a complete second search
        // does not hide that the first one was cut short.
        if (incomplete && search.Incomplete())
            *incomplete = true;
        if (canceled())
            return true;

        search.setAttributes(QStringLiteral("subRefs"));
        search.setObjectCategory(QStringLiteral("domain"));
        // The search object is reused, so the server filter has to be removed; no domain object
        // would match it.
        search.setFilter(QString());
        search.ExecuteSearch();
        for (auto row = search.FirstRow(); row; row = search.NextRow())
            for (const QString& line : *row) {
                // The DNS zones and the configuration are partitions of the directory, not domains
                // with computers, though subRefs names them alongside the real sub-domains.
                if (line.contains(QLatin1String("DC=ForestDnsZones"), CI)
                    || line.contains(QLatin1String("DC=DomainDnsZones"), CI)
                    || line.contains(QLatin1String("CN=Configuration"), CI))
                    continue;
                subDomains << DNToDottedName(line);
            }
        if (incomplete && search.Incomplete())
            *incomplete = true;
        return true;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        if (canceled()) // the user stopped the scan: nothing went wrong
            return false;
        log(1,
            QStringLiteral("Error raised on ADSI_ListServersEx. Reason: %1\r\tADSI Path: %2\r\tUser: %3")
                .arg(error, adsPath, user),
            adsPath, user);
        return false;
    }
}

// Lists one domain and then calls itself for its sub-domains. The result is true when a problem
// was recorded here or further down, false when all went well, the domain was already done or the
// scan was stopped first. The user, password and id parameters are working copies that change with
// the account in use.
bool AdsiBrowseWalker::ADSI_AddDomainTreeToListView(const QString& parentName, const QString& domain, QString user,
                                                    QString password, std::int32_t crdId, bool autodetect,
                                                    bool forest, bool subdomains, bool serversOnly, int depth)
{
    // The sub-domains are walked with what this call received, whatever it chose for itself.
    const QString givenUser = user, givenPassword = password;
    const std::int32_t givenCrdId = crdId;
    QString rootName = domain;
    bool result = false;
    try {
        // Automatic choice prefers a stored account for this domain or one of its parents; without
        // a match the account passed in stays in use.
        if (autodetect)
            if (const FoundCredential f = FindCredentialsForDomain(m_req.Credentials, domain); f.Found) {
                user = f.UserName;
                password = f.Password;
                crdId = f.CrdID;
            }
        QString adsPath = GetADPathByFQDN(domain);
        log(3, QStringLiteral("Enter ADSI_AddDomainTreeToListView, ADPath=%1").arg(adsPath), domain, user);

        if (forest && parentName.isEmpty()) {
            log(3, QStringLiteral("Tying to get forest root domain."), domain, user);
            QString root;
            // The root is asked for with the chosen account first and, in automatic mode, once
            // more with empty credentials, meaning the current user. If both fail, adsPath still
            // points to the domain itself and the scan goes on from there.
            if (ADSI_GetForestRoot(domain, user, password, root)) {
                adsPath = GetADPathByFQDN(root);
                log(0, QStringLiteral("Forest root domain found [1] is: %1; ADPath: %2").arg(root, adsPath), domain, user);
            } else if (autodetect && !user.isEmpty()) {
                log(0, QStringLiteral("Getting forest root domain using current user "), domain, user);
                if (ADSI_GetForestRoot(domain, QString(), QString(), root)) {
                    adsPath = GetADPathByFQDN(root);
                    log(0, QStringLiteral("Forest root domain found [2] is: %1; ADPath: %2").arg(root, adsPath), domain,
                        user);
                }
            }
            // When the domain is itself the root, nothing changes. Otherwise the walk starts from
            // the root instead and reaches the other domains as its sub-domains.
            if (root.compare(domain, CI) != 0 && !root.isEmpty()) {
                rootName = root;
                if (const FoundCredential f = FindCredentialsForDomain(m_req.Credentials, domain); f.Found) {
                    user = f.UserName;
                    password = f.Password;
                    crdId = f.CrdID;
                }
                log(2, QStringLiteral("Doing entire forest! Root domain: %1").arg(root), domain, user);
            }
        }

        // Every domain is listed once per scan, and sub-domains only so deep: the sub-domains come
        // from the directory, which may name a domain again further down.
        const QString key = Folded(rootName);
        if (m_walked.contains(key)) {
            log(3, QStringLiteral("Domain %1 was browsed already in this scan.").arg(rootName), domain, user);
            return false;
        }
        // Marked before its search and before the recursion, so a sub-domain that refers back to
        // this one ends at the test above instead of looping.
        m_walked.insert(key);
        if (depth > kMaxDomainDepth) {
            addError(rootName, QStringLiteral("Sub-domains nested deeper than %1 levels are not browsed.")
                                   .arg(kMaxDomainDepth));
            return true;
        }

        // Builds the domain part of the tree path with whole DNS names: "DC=corp.example.com" at
        // the top and "DC=eu.corp.example.com,DC=corp.example.com" one level down. Sub-domains
        // thereby nest under their parents in the tree.
        const QString suffix = parentName.isEmpty() ? QStringLiteral("DC=%1").arg(rootName)
                                                    : QStringLiteral("DC=%1,%2").arg(rootName, parentName);
        QStringList computers, subDomains;
        QString error;
        bool incomplete = false;
        bool ok = ADSI_ListServersEx(adsPath, user, password, serversOnly, computers, subDomains, error, &incomplete);
        if (!ok && autodetect && !user.isEmpty()) {
            log(3, QStringLiteral("SVL will try to perform a new ADSI search using current credentials"), domain, user);
            // The second attempt starts clean: what the first one listed before failing would
            // otherwise appear twice, and id 0 records that no stored account was used.
            user.clear();
            password.clear();
            crdId = 0;
            computers.clear();
            subDomains.clear();
            error.clear();
            ok = ADSI_ListServersEx(adsPath, user, password, serversOnly, computers, subDomains, error, &incomplete);
        }
        // A stopped scan is no error of the domain, so nothing is added to the report.
        if (!ok && canceled())
            return result;
        if (!ok) {
            addError(rootName, error);
            result = true;
        } else if (incomplete) {
            // The domain was browsed: the computers found are listed, and the user is told that
            // more may exist.
            if (!m_incomplete.contains(rootName, CI))
                m_incomplete << rootName;
            log(0, QStringLiteral("ADSI search of %1: %2").arg(adsPath, QString::fromLatin1(kIncompleteSearchText)),
                domain, user);
        }

        // This also runs after a failure: if the computers were read and only the search for
        // sub-domains failed, they are still delivered.
        for (const QString& computer : computers) {
            if (canceled())
                return result;
            const qsizetype dc = computer.indexOf(QLatin1String(",DC="), 0, CI);
            // The directory's own DC parts give way to the suffix:
            // "CN=PC1,OU=Sales,DC=corp,DC=example,DC=com" becomes
            // "CN=PC1,OU=Sales,DC=corp.example.com". The domain is then a single tree node instead
            // of one per label.
            const QString path = (dc >= 0 ? computer.left(dc) : computer) + QLatin1Char(',') + suffix;
            // The id is that of the account that did the listing, which may differ from the one
            // the request named.
            m_pathSink(path, crdId);
        }

        if (subdomains)
            for (const QString& sub : subDomains) {
                if (canceled())
                    return result;
                // Passing the suffix as parent name keeps the sub-domain from looking for a forest
                // root again, although forest is handed on unchanged.
                if (ADSI_AddDomainTreeToListView(suffix, sub, givenUser, givenPassword, givenCrdId, autodetect, forest,
                                                 subdomains, serversOnly, depth + 1))
                    result = true;
            }
        return result;
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        // The exception ends here as a recorded error, so the caller can go on with the next
        // sub-domain.
        addError(rootName, text);
        log(1, QStringLiteral("Error raised on ADSI_AddDomainTreeToListView. Reason: %1").arg(text), domain, user);
        return true;
    }
}

QString BrowseReportText(const QString& errors, const QStringList& incompleteDomains)
{
    // Failed and incomplete domains form separate paragraphs, joined by a blank line only when
    // both exist. With neither, the text is empty and there is nothing to report.
    QStringList parts;
    if (!errors.isEmpty())
        parts << QStringLiteral("One or more domains could not be browsed.") + errors;
    if (!incompleteDomains.isEmpty())
        parts << QStringLiteral("The list of computers is incomplete: the directory's size or time limit ended the "
                                "search of %1 early.")
                     .arg(incompleteDomains.join(QStringLiteral(", ")));
    return parts.join(QStringLiteral("\r\r"));
}

// ----- the task -----------------------------------------------------------------------------------

TADSIBrowseThread::TADSIBrowseThread(AdsiBrowseRequest request)
    : Task(QStringLiteral("Active Directory scan")), m_req(std::move(request))
{
    // The default sink writes to the application log. run passes LogLine to the walker when it
    // starts, so another sink has to be set before that.
    LogLine = [](int level, const QString& text, const QString& domain, const QString& user) {
        LogAppEvent(level, ThreadLogText(text, QString(), user, domain));
    };
}

QString TADSIBrowseThread::Errors() const
{
    // The text is written on the task's thread and may be read from another. It is filled only
    // once the walk has ended.
    QMutexLocker lock(&m_errorsLock);
    return m_errors;
}

void TADSIBrowseThread::flush()
{
    // The two lists run in parallel: entry i of one belongs to entry i of the other, so they are
    // filled, sent and cleared together. An empty batch sends no signal.
    if (m_pendingPaths.isEmpty())
        return;
    emit pathsFound(m_pendingPaths, m_pendingCrdIds);
    m_pendingPaths.clear();
    m_pendingCrdIds.clear();
}

bool TADSIBrowseThread::run()
{
    // Paths go to the window in small batches: often enough that the tree fills as the directory
    // answers, seldom enough that the window's thread is not flooded with one call per computer.
    QElapsedTimer clock;
    clock.start();
    AdsiBrowseWalker walker(
        m_req,
        [&](const QString& path, std::int32_t crdId) {
            m_pendingPaths << path;
            m_pendingCrdIds << crdId;
            // A batch goes out at 500 paths or once 50 ms have passed since the last one. The time
            // is looked at only when a path arrives, so the rest waits for the flush after the
            // walk.
            if (m_pendingPaths.size() >= 500 || clock.elapsed() - m_lastFlushMs >= 50) {
                flush();
                m_lastFlushMs = clock.elapsed();
            }
            if (isCanceled()) // a plain cancel(): the walk stops after this path
                m_abort.cancel();
        },
        LogLine, &m_abort);
    walker.Run();
    flush();
    {
        QMutexLocker lock(&m_errorsLock);
        // The lock ends with this block, before the signal below, so a directly connected slot can
        // call Errors() without blocking on it.
        m_errors = walker.Errors();
    }
    emit errorsPublished(walker.Errors(), walker.Incomplete());
    // Only a cancelled scan counts as not completed; domains that failed are reported through
    // errorsPublished instead.
    return !isCanceled();
}

// ----- the tree ---------------------------------------------------------------------------------------

struct AdsiTreeModel::Node {
    TADSITreeRec rec;
    Node* parent = nullptr;
    // Has to equal the position in the parent's children, because indexOf builds model indexes
    // from it. addChild sets it and sortTree renumbers it.
    int row = 0;
    std::vector<std::unique_ptr<Node>> children;
    // Points to nodes that children owns. Computers are not entered, so a second path to the same
    // computer adds a second node.
    QHash<QString, Node*> byName; // kind + case-folded name of the domain and container children
    int leaves = 0;               // computers below (or 1 for a computer)
    // Ranges from 0 to leaves: 0 shows as unchecked, equal to leaves as checked, anything between
    // as partially checked.
    int checkedLeaves = 0;
};

AdsiTreeModel::AdsiTreeModel(QObject* parent) : QAbstractItemModel(parent), m_root(std::make_unique<Node>())
{
    m_collator.setCaseSensitivity(Qt::CaseSensitive);
}

AdsiTreeModel::~AdsiTreeModel() = default;

AdsiTreeModel::Node* AdsiTreeModel::nodeOf(const QModelIndex& index) const
{
    // An invalid index stands for the hidden root, and indexOf turns the root back into an invalid
    // index, so the two undo each other.
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : m_root.get();
}

QModelIndex AdsiTreeModel::indexOf(const Node* node) const
{
    if (!node || node == m_root.get())
        return {};
    return createIndex(node->row, 0, const_cast<Node*>(node));
}

void AdsiTreeModel::clear()
{
    beginResetModel();
    // This frees every node, and with them the pointers inside existing indexes; the surrounding
    // reset tells the views to drop those.
    m_root = std::make_unique<Node>();
    m_computers = 0;
    endResetModel();
    emit checkStatesChanged();
}

AdsiTreeModel::Node* AdsiTreeModel::addChild(Node* parent, std::unique_ptr<Node> child)
{
    Node* n = child.get();
    n->parent = parent;
    // The new row is the old child count, and it is announced before the vector changes, as Qt's
    // model protocol requires. Nodes are held by pointer, so their addresses stay valid in
    // existing indexes when the vector grows.
    n->row = int(parent->children.size());
    beginInsertRows(indexOf(parent), n->row, n->row);
    parent->children.push_back(std::move(child));
    endInsertRows();
    return n;
}

void AdsiTreeModel::AddADSIPathToTree(const QModelIndex& parent, const QString& path, const QString& fullPath,
                                      std::int32_t crdId)
{
    Node* p = nodeOf(parent);
    // The new computer already counts itself as one leaf; from its parent up to the root each node
    // now gains one as well.
    if (Node* n = insertPath(p, path, fullPath, crdId); n && n->rec.Kind == AdsiComputer)
        adjustCounts(n->parent, 0, 1);
}

// Walks the path from its end, going into nodes that exist and creating those that do not.
// "CN=PC1,OU=Sales,DC=corp.example.com" creates the domain, Sales and PC1; a following
// "CN=PC2,OU=Sales,DC=corp.example.com" adds only PC2. The leaf counts of the ancestors are left
// to the caller.
AdsiTreeModel::Node* AdsiTreeModel::insertPath(Node* parent, const QString& path, const QString& fullPath,
                                               std::int32_t crdId)
{
    Node* at = parent;
    Node* last = nullptr;
    QStringList parts = SplitPath(path);
    // The domain is the first "dc=" value of the full path.
    QString domain;
    {
        const qsizetype dc = fullPath.indexOf(QLatin1String("dc="), 0, CI);
        if (dc >= 0) {
            // For a sub-domain path the innermost domain stands first, so
            // "DC=eu.corp.example.com,DC=corp.example.com" gives "eu.corp.example.com".
            domain = fullPath.mid(dc + 3);
            const qsizetype comma = domain.indexOf(QLatin1Char(','));
            if (comma >= 0)
                domain = domain.left(comma);
        }
    }
    // From the last part (the top) down to the first (the computer).
    while (!parts.isEmpty()) {
        const QString part = parts.takeLast();
        // The first part of the path (the only one of a path without ',') is the computer; above
        // it a part with "dc=" is a domain, any other a container.
        const std::uint8_t kind = parts.isEmpty()                                ? AdsiComputer
                                : part.contains(QLatin1String("dc="), CI) ? AdsiDomainComponent
                                                                          : AdsiContainer;
        // Drops the three characters of a prefix such as "CN=", "OU=" or "DC=". Unescaping comes
        // after splitting, or a comma inside a name would have cut it in two.
        const QString name = UnescapeDNValue(part.mid(3));
        if (kind != AdsiComputer) {
            // The kind is part of the key, so a container and a domain of the same name under one
            // parent stay separate nodes, while spellings that differ only in case share one.
            const QString key = QString::number(kind) + Folded(name);
            if (Node* existing = at->byName.value(key)) {
                at = existing;
                continue;
            }
        }
        auto node = std::make_unique<Node>();
        node->rec.Kind = kind;
        node->rec.Name = name;
        node->rec.Domain = domain;
        node->rec.CrdID = crdId;
        node->rec.NotManaged = m_managed.contains(Folded(name)) ? 0 : 1;
        if (kind == AdsiComputer) {
            node->leaves = 1;
            ++m_computers;
        }
        // Read now, because node is empty once it has been moved into the tree.
        const bool notManaged = node->rec.NotManaged;
        Node* added = addChild(at, std::move(node));
        if (kind != AdsiComputer)
            at->byName.insert(QString::number(kind) + Folded(name), added);
        // Called for the first unmanaged computer only; the flag suppresses the call for those
        // that follow.
        if (notManaged && kind == AdsiComputer && !m_newServersFound) {
            m_newServersFound = true;
            if (SetNewServersFound)
                SetNewServersFound(true);
        }
        at = added;
        last = added;
    }
    return last && last->rec.Kind == AdsiComputer ? last : nullptr;
}

void AdsiTreeModel::adjustCounts(Node* from, int checkedDelta, int leavesDelta)
{
    for (Node* n = from; n; n = n->parent) {
        n->checkedLeaves += checkedDelta;
        n->leaves += leavesDelta;
    }
}

bool AdsiTreeModel::lessThan(const Node* a, const Node* b) const
{
    // Siblings are grouped by kind first, and only within a kind ordered by name.
    if (a->rec.Kind != b->rec.Kind)
        return a->rec.Kind < b->rec.Kind;
    return m_collator.compare(a->rec.Name, b->rec.Name) < 0;
}

void AdsiTreeModel::sortTree()
{
    emit layoutAboutToBeChanged();
    // Taken after the signal above, since views may create persistent indexes in answer to it. The
    // nodes are remembered by pointer, which sorting leaves unchanged while the rows move.
    const QModelIndexList before = persistentIndexList();
    QList<Node*> nodes;
    for (const QModelIndex& i : before)
        nodes << nodeOf(i);
    std::vector<Node*> stack{m_root.get()};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        std::stable_sort(n->children.begin(), n->children.end(),
                         [this](const auto& a, const auto& b) { return lessThan(a.get(), b.get()); });
        for (size_t i = 0; i < n->children.size(); ++i) {
            // Without the new numbers, indexOf would build indexes with the old positions, here
            // below and in later calls.
            n->children[i]->row = int(i);
            stack.push_back(n->children[i].get());
        }
    }
    QModelIndexList after;
    for (Node* n : nodes)
        after << indexOf(n);
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

const TADSITreeRec* AdsiTreeModel::record(const QModelIndex& index) const
{
    return index.isValid() ? &nodeOf(index)->rec : nullptr;
}

bool AdsiTreeModel::HasFullyCheckedNode() const
{
    // A checked computer is itself a fully checked node, so one checked leaf anywhere is enough,
    // and the root's count shows it without a walk.
    return m_root->checkedLeaves > 0;
}

QList<TADSITreeRec> AdsiTreeModel::CheckedComputers() const
{
    QList<TADSITreeRec> out;
    std::function<void(const Node*)> visit = [&](const Node* n) {
        for (const auto& c : n->children) {
            // A count of 0 rules out the whole branch, so only branches with a checked computer
            // are entered.
            if (c->checkedLeaves == 0)
                continue;
            if (c->rec.Kind == AdsiComputer)
                out << c->rec;
            else
                visit(c.get());
        }
    };
    visit(m_root.get());
    return out;
}

QModelIndex AdsiTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    const Node* p = nodeOf(parent);
    if (column != 0 || row < 0 || row >= int(p->children.size()))
        return {};
    return createIndex(row, 0, p->children[size_t(row)].get());
}

QModelIndex AdsiTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    // For a top-level node the parent is the hidden root, which indexOf returns as an invalid
    // index, as Qt expects.
    return indexOf(nodeOf(child)->parent);
}

int AdsiTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(nodeOf(parent)->children.size());
}

int AdsiTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant AdsiTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const Node* n = nodeOf(index);
    const TADSITreeRec& r = n->rec;
    switch (role) {
    case Qt::DisplayRole: return r.Name;
    case Qt::CheckStateRole:
        if (r.Kind == AdsiDomainComponent)
            return {};
        // Tested before the comparison below, because a container without computers has 0 of 0
        // checked and would otherwise show as checked.
        if (n->checkedLeaves == 0)
            return Qt::Unchecked;
        return n->checkedLeaves == n->leaves ? Qt::Checked : Qt::PartiallyChecked;
    case Qt::FontRole:
        if (r.Kind == AdsiDomainComponent) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    case Qt::DecorationRole:
        return IconFor ? IconFor(data(index, ImageIndexRole).toInt()) : QVariant();
    case KindRole: return int(r.Kind);
    case NotManagedRole: return int(r.NotManaged);
    case ImageIndexRole:
        switch (r.Kind) {
        case AdsiDomainComponent: return 30;
        case AdsiContainer: return 31;
        default: return r.NotManaged ? 68 : 28;
        }
    case DomainRole: return r.Domain;
    case CrdIDRole: return r.CrdID;
    default: return {};
    }
}

// Sets the computers below node and rebuilds each container's count from its children on the way
// back up. Nodes with children are collected instead of signalled at once, so views are told only
// when all counts agree.
void AdsiTreeModel::setSubtreeChecked(Node* node, bool checked, QList<Node*>& changed)
{
    if (node->rec.Kind == AdsiComputer) {
        node->checkedLeaves = checked ? 1 : 0;
        return;
    }
    int sum = 0;
    for (auto& c : node->children) {
        setSubtreeChecked(c.get(), checked, changed);
        sum += c->checkedLeaves;
    }
    node->checkedLeaves = sum;
    if (!node->children.empty())
        changed << node;
}

bool AdsiTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole)
        return false;
    Node* n = nodeOf(index);
    if (n->rec.Kind == AdsiDomainComponent)
        return false;
    // Any value other than unchecked, partially checked included, checks the whole subtree.
    const bool checked = value.toInt() != Qt::Unchecked;
    const int before = n->checkedLeaves;
    QList<Node*> changed;
    setSubtreeChecked(n, checked, changed);
    // With 2 of 5 computers checked, checking the container gives a difference of 3, which is
    // added to every ancestor. Their other branches need not be visited.
    const int delta = n->checkedLeaves - before;
    adjustCounts(n->parent, delta, 0);
    // One signal covers all children of a node, from the first to the last.
    for (Node* c : changed)
        emit dataChanged(indexOf(c->children.front().get()), indexOf(c->children.back().get()),
                         {Qt::CheckStateRole});
    // The node itself and its ancestors follow, since a container above may have changed between
    // checked, partial and unchecked.
    for (Node* a = n; a && a != m_root.get(); a = a->parent)
        emit dataChanged(indexOf(a), indexOf(a), {Qt::CheckStateRole});
    emit checkStatesChanged();
    return true;
}

Qt::ItemFlags AdsiTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Domains get no check box, in line with data, which returns no check state for them, and
    // setData, which refuses to change one.
    if (nodeOf(index)->rec.Kind != AdsiDomainComponent)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

} // namespace svl
