// The rules that every service of the simulated network applies: who an account is, what a
// computer lets it do, whether a computer answers under a name, where a Windows path lies, and
// what the state folder kept from an earlier run.

#include "SimInternal.h"

namespace svl::platform {

using namespace sim;

// Decides which account a caller acts as and turns that into an error code for one service of one
// computer. check picks the account from the credentials, the current user or an existing share
// connection, then outcome looks up what that account may do. mapLocked uses the same check before
// it turns a network path into a path on the local disk, which walk then resolves part by part.
// loadState refills the connection table, and so affects which account a later call without
// credentials gets. outcome takes the host's mutex itself, so callers must not already hold it.
std::optional<QString> SimulatedNetwork::Impl::authenticate(const SimHost& h, const Credentials& c) const
{
    if (c.isCurrentUser())
        return m->currentUser;
    const UserName u = splitUser(c.user, h.name);
    auto match = [&](const std::vector<std::pair<QString, QString>>& list) -> std::optional<QString> {
        for (const auto& [account, pw] : list) {
            const UserName a = splitUser(account, h.name);
            if (a.name.compare(u.name, Qt::CaseInsensitive) != 0)
                continue;
            // A name given without a domain matches on the user name alone; with one, both must
            // agree.
            if (!u.domain.isEmpty() && !sameDomain(u.domain, a.domain))
                continue;
            // The first account that matches by name settles this list: a wrong password ends the
            // search here rather than trying a later entry of the same name.
            if (!passwordMatches(pw, c.password))
                return std::nullopt;
            return a.domain + "\\" + a.name;
        }
        return std::nullopt;
    };
    // The computer's own accounts come before those of the whole network, so a local account wins
    // when both hold the same name and password. A failure here, even a wrong password, still lets
    // the network's list be tried.
    if (auto a = match(h.accounts))
        return a;
    return match(m->accounts);
}

AccessOutcome SimulatedNetwork::Impl::outcome(const SimHost& h, HostService svc, const QString& account) const
{
    {
        // An override set for the service beats every rule below. The block releases the mutex
        // before the fallbacks call outcome again, which locks the same host.
        std::lock_guard lock(h.mutex);
        auto ov = h.accessOverride.find(int(svc));
        if (ov != h.accessOverride.end())
            return *ov;
    }
    auto rulesIt = h.access.find(int(svc));
    if (rulesIt == h.access.end()) {
        // A service without rules of its own borrows those of another: the event log follows the
        // registry, the network API and drive shares follow IPC$. The borrowed service's override
        // counts too, and if it has no rules either the answer is Allowed.
        if (svc == HostService::EventLog)
            return outcome(h, HostService::Registry, account);
        if (svc == HostService::NetApi || svc == HostService::AdminShare)
            return outcome(h, HostService::Ipc, account);
        return AccessOutcome::Allowed;
    }
    const auto& rules = *rulesIt;
    const QString full = normalizeKey(account);
    // The most specific rule wins: the full account, then the name after its last backslash. For
    // "SRV1\bob" a rule for that account is preferred to one for "bob".
    for (const QString& key : {full, full.section(QLatin1Char('\\'), -1)})
        if (rules.contains(key))
            return rules.value(key);
    if (account.compare(m->currentUser, Qt::CaseInsensitive) == 0 &&
        rules.contains(QStringLiteral("current")))
        return rules.value(QStringLiteral("current"));
    // Next comes "current" for the user of the run, and last "*". A service that has rules but
    // none for this account therefore allows it, unless "*" says otherwise.
    return rules.value(QStringLiteral("*"), AccessOutcome::Allowed);
}

QString SimulatedNetwork::Impl::sessionAccount(const SimHost& h) const
{
    QString found;
    // An IPC$ connection decides at once; otherwise the first connection to the host in table
    // order does. With C$ opened as one user and IPC$ later as another, the IPC$ user is taken. An
    // empty user in the table stands for the current user.
    for (const auto& c : m->connections)
        if (c.server.compare(h.name, Qt::CaseInsensitive) == 0 ||
            c.server.compare(h.fqdn, Qt::CaseInsensitive) == 0) {
            const QString acc = c.user.isEmpty() ? m->currentUser : c.user;
            if (c.share == QLatin1String("IPC$"))
                return acc;
            if (found.isEmpty())
                found = acc;
        }
    return found.isEmpty() ? m->currentUser : found;
}

// A null c means that the caller gave no credentials, so the account of an open connection
// applies; credentials for the current user bypass those connections. accountOut is also filled
// when access is then denied, but stays untouched on a logon failure.
quint32 SimulatedNetwork::Impl::check(const SimHost& h, HostService svc, const Credentials* c,
              QString* accountOut) const
{
    QString account;
    if (c && !c->isCurrentUser()) {
        auto a = authenticate(h, *c);
        if (!a)
            return ERROR_LOGON_FAILURE_CODE;
        account = *a;
    } else if (c) {
        account = m->currentUser;
    } else {
        account = sessionAccount(h);
    }
    if (accountOut)
        *accountOut = account;
    return outcomeCode(outcome(h, svc, account));
}

bool SimulatedNetwork::Impl::reachable(const SimHost& h, const QString& computer) const
{
    if (!h.online)
        return false;
    // A host whose name does not resolve still answers under one of its addresses, and the local
    // computer answers under whatever name led to it.
    if (h.resolvable || &h == m->localHost)
        return true;
    QString n = computer.trimmed();
    while (n.startsWith(QLatin1Char('\\')))
        n.remove(0, 1);
    return h.addresses.contains(n);
}

// Resolves Windows spelling on a file system that may be case-sensitive: each part is tried as
// written, then against the folder's entries without regard to case. A part found neither way is
// kept as written, so the path of a file yet to be created still comes back.
MappedPath SimulatedNetwork::Impl::walk(const QString& root, const QStringList& parts)
{
    MappedPath r;
    QString cur = root;
    for (const QString& p : parts) {
        // Refused rather than resolved, so no part can step up out of root.
        if (p == QLatin1String(".."))
            return {ERROR_PATH_NOT_FOUND_CODE, {}};
        if (p == QLatin1String("."))
            continue;
        QString next = cur + QLatin1Char('/') + p;
        if (!QFileInfo::exists(next)) {
            const QStringList entries = QDir(cur).entryList(QDir::AllEntries | QDir::Hidden |
                                                            QDir::System | QDir::NoDotAndDotDot);
            for (const QString& e : entries)
                if (e.compare(p, Qt::CaseInsensitive) == 0) {
                    next = cur + QLatin1Char('/') + e;
                    break;
                }
        }
        cur = next;
    }
    r.localPath = cur;
    return r;
}

// Parsed tables are cached by path together with the file's modification time, so a changed file
// is parsed again. The mutex is held through reading and parsing, which keeps two threads from
// parsing the same file at once. Failures are not cached: the next call tries again.
MessageModule SimulatedNetwork::Impl::moduleLocked(const QString& localPath, quint32* error)
{
    std::lock_guard lock(moduleMutex);
    const QFileInfo fi(localPath);
    if (!fi.isFile()) {
        *error = ERROR_FILE_NOT_FOUND_CODE;
        return nullptr;
    }
    auto it = moduleCache.find(localPath);
    if (it != moduleCache.end() && it->first == fi.lastModified()) {
        *error = 0;
        return it->second;
    }
    QFile f(localPath);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = ERROR_ACCESS_DENIED_CODE;
        return nullptr;
    }
    std::shared_ptr<const MessageTable> table = parseMessageTable(f.readAll());
    if (!table) {
        *error = 193; // not a valid image
        return nullptr;
    }
    moduleCache.insert(localPath, {fi.lastModified(), table});
    *error = 0;
    return table;
}

// Accepts three forms: a local path starting with "/", which is only tidied; "\\host\share\...";
// and "C:\...". driveHost says whose drives a letter means, the local computer's when null. Other
// forms, such as a bare file name, give path not found.
MappedPath SimulatedNetwork::Impl::mapLocked(const QString& path, const SimHost* driveHost)
{
    QString p = path.trimmed();
    if (p.startsWith(QLatin1Char('/')))
        return {0, QDir::cleanPath(p)};
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (p.startsWith(QLatin1String("\\\\"))) {
        const QStringList parts = p.mid(2).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
        if (parts.size() < 2)
            return {ERROR_BAD_NETPATH_CODE, {}};
        SimHost* h = hostFor(parts[0]);
        if (!h)
            return {ERROR_RPC_S_SERVER_UNAVAILABLE_CODE, {}};
        if (!reachable(*h, parts[0]))
            return {ERROR_BAD_NETPATH_CODE, {}};
        const QString share = parts[1].toUpper();
        QString root;
        HostService svc = HostService::AdminShare;
        // "C$" is a drive share when the host has a drive C, and is checked as an administrative
        // share. Other names are looked up among the host's shares and checked under the IPC$
        // rules.
        if (share.size() == 2 && share.endsWith(QLatin1Char('$')) && h->drives.contains(share.left(1)))
            root = h->drives.value(share.left(1));
        else if (h->shares.contains(share)) {
            root = h->shares.value(share);
            svc = HostService::Ipc;
        } else
            return {ERROR_BAD_NET_NAME_CODE, {}};
        if (!isLocalName(parts[0])) {
            const quint32 code = check(*h, svc, nullptr);
            if (code)
                return {code, {}};
        }
        return walk(root, parts.mid(2));
    }
    if (p.size() >= 2 && p[1] == QLatin1Char(':')) {
        const SimHost* h = driveHost ? driveHost : m->localHost;
        // Empty parts are dropped, so "C:data" and "C:\data" give the same result: both start at
        // the drive's root.
        const QStringList parts = p.mid(2).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
        // The scheduler's job folder lives in the state folder, so that jobs survive a run.
        if (h == m->localHost && parts.size() >= 2) {
            const QStringList win =
                h->windowsDirectory.mid(2).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
            const QStringList head = parts.mid(0, win.size());
            bool same = head.size() == win.size() &&
                        p.left(1).compare(h->windowsDirectory.left(1), Qt::CaseInsensitive) == 0;
            for (int i = 0; same && i < win.size(); ++i)
                same = head[i].compare(win[i], Qt::CaseInsensitive) == 0;
            // With a Windows directory of "C:\Windows", "c:\windows\tasks\a.job" has one matching
            // head part, then "Tasks", so "a.job" is looked up in the state folder. The drive
            // letter must match as well, and another computer's path is never redirected.
            if (same && parts.size() > win.size() &&
                parts[win.size()].compare(QLatin1String("Tasks"), Qt::CaseInsensitive) == 0)
                return walk(tasksFolder(), parts.mid(win.size() + 1));
        }
        const QString drive = p.left(1).toUpper();
        if (!h || !h->drives.contains(drive))
            return {ERROR_PATH_NOT_FOUND_CODE, {}};
        return walk(h->drives.value(drive), parts);
    }
    return {ERROR_PATH_NOT_FOUND_CODE, {}};
}

// A file that cannot be opened leaves everything as it was, and one that is not valid JSON gives
// an empty object, so neither loop runs.
void SimulatedNetwork::Impl::loadState()
{
    QFile f(m->stateDir + QStringLiteral("/state.json"));
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QJsonObject st = QJsonDocument::fromJson(f.readAll()).object();
    const QJsonObject logs = st.value("logs").toObject();
    for (auto it = logs.begin(); it != logs.end(); ++it) {
        // The key is "host|log". The log's name is everything after the first bar, so it may
        // itself contain one.
        SimHost* h = m->findHost(it.key().section(QLatin1Char('|'), 0, 0));
        SimLog* l = h ? h->log(it.key().section(QLatin1Char('|'), 1)) : nullptr;
        if (!l)
            continue;
        const QJsonObject lo = it.value().toObject();
        // Written by an earlier run; an entry with a number no run writes (an edited file) is
        // left out, as one of a log the description no longer has.
        double clearedSeq = 0, firstNumber = 0, clears = 0;
        QString ignored;
        // All three numbers are checked before one is stored, so a bad entry leaves its log
        // untouched instead of half restored. The bound 9007199254740992 is 2 to the power 53, up
        // to which a double holds every whole number exactly.
        if (!numberAt(lo.value("clearedSeq"), QString(), 0, 9007199254740992.0, true, 0, &clearedSeq,
                      &ignored) ||
            !numberAt(lo.value("firstNumber"), QString(), 0, kMaxUInt32, true, 1, &firstNumber, &ignored) ||
            !numberAt(lo.value("clears"), QString(), 0, 9007199254740992.0, true, 0, &clears, &ignored))
            continue;
        // A description edited since to hold fewer records: the log is still empty.
        l->clearedSeq = qMin(quint64(clearedSeq), l->total(nowSecs()));
        l->firstNumber = quint32(firstNumber);
        l->clearGeneration = quint64(clears);
    }
    for (const auto& cv : st.value("connections").toArray()) {
        const QJsonObject co = cv.toObject();
        ShareConnection c;
        c.remoteName = co.value("remote").toString();
        c.server = co.value("server").toString();
        c.share = co.value("share").toString();
        c.user = co.value("user").toString();
        c.temporary = false;
        c.openedUtc = QDateTime::fromString(co.value("opened").toString(), Qt::ISODate);
        m->connections.append(c);
    }
}

} // namespace svl::platform
