/*
 * Resolves typed names and directory computers into server names and FQDNs, and adds them to
 * groups of the server tree. For a typed name, SingleServerAdder starts a ServerAccessTask on the
 * tree's runner; when the task ends, DecideOnAccess turns its status into a log text, a question
 * and two flags, and the answer decides whether AddServerToList is called. Directory computers
 * skip the access test and go in with status 0. OfferRetrievalOfAddedServers comes after the adds,
 * because it counts the new servers that the tree has flagged.
 */
#include "AddServer.h"

#include "AppLog.h"
#include "DialogService.h"
#include "Platform.h"
#include "ServerTreeModel.h"
#include "svlHostHelpers.h"

namespace svl {

namespace pf = svl::platform;

QString ResolveLocalName(const QString& name)
{
    if (name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || name == QLatin1String(".")
        || name == QLatin1String("127.0.0.1"))
        return GetLocalComputerName();
    return name;
}

QString ServerFQDNInGroup(const QString& name, const QString& groupFqdn)
{
    // A group name without a dot, such as "Lab", is no DNS domain, so the server gets an empty
    // FQDN.
    if (!groupFqdn.contains(u'.'))
        return QString();
    const QString lower = name.toLower();
    const QString domain = groupFqdn.toLower();
    // The dot is part of the comparison: in "Corp.local", "SRV1.corp.local" gives
    // "srv1.corp.local", while "xcorp.local" does not count as inside the domain and becomes
    // "xcorp.local.corp.local".
    if (lower.endsWith(u'.' + domain))
        return lower;
    return lower + u'.' + domain;
}

QString DefaultGroupName()
{
    const pf::Services& s = pf::services();
    QString joinName;
    pf::JoinStatus status = pf::JoinStatus::Unknown;
    // The join status is looked at only after the call returned 0; a missing service, a failed
    // call or a workgroup all fall through to the computer name.
    if (s.netApi && s.netApi->getJoinInformation(joinName, status) == 0 && status == pf::JoinStatus::Domain) {
        const QString domain = s.local ? s.local->dnsDomain() : QString();
        if (!domain.isEmpty())
            return domain;
    }
    return GetLocalComputerName();
}

AccessDecision DecideOnAccess(int status, const QString& user)
{
    const QString anyway = QStringLiteral("\n\rDo you want to add it anyway?");
    const QString logonFailure = QStringLiteral("Logon failure: unknown User Name or bad password.") + anyway;
    AccessDecision d;
    switch (status) {
    case StatusOnline:
        d.selected = true;
        d.clearName = true;
        break;
    // Denied WMI access asks nothing: the server is added checked, and only the log tells of the
    // denial.
    case StatusWmiDenied:
        d.logWarning = QStringLiteral("Add single system get \"WMI Access Denied\" using user \"%1\". The server was "
                                      "added anyway.")
                           .arg(user);
        d.selected = true;
        d.clearName = true;
        break;
    case StatusRegistryDenied:
        // Both flags stay false here and in the cases below, so a server added after Yes is
        // unchecked and its name stays in the field.
        d.logWarning =
            QStringLiteral("Add single system logon get \"Registry Access Denied\" using user \"%1\"").arg(user);
        d.question = logonFailure;
        break;
    case StatusAccessDenied:
        d.logWarning = QStringLiteral("Add single system logon failure with error \"Unknown User Name or bad "
                                      "password.\" using user \"%1\"")
                           .arg(user);
        d.question = logonFailure;
        break;
    default: // offline
        d.question = QStringLiteral("The specified computer is not available on the network.") + anyway;
        break;
    }
    return d;
}

QString AddedServersQuestion(int count)
{
    return QStringLiteral("You have added %1 servers (successfully connected)\n\r\rDo you want to get the events from "
                          "the added computers?")
        .arg(count);
}

// ----- the access test ------------------------------------------------------------------------------

ServerAccessTask::ServerAccessTask(const QString& server, const Account& account)
    : Task(QStringLiteral("Testing access to %1").arg(server)), m_server(server), m_account(account),
      m_network(pf::network())
{
}

bool ServerAccessTask::run()
{
    m_status = AnalyzeServerAccess(m_server, m_account.User, m_account.Password);
    // This relies on the numeric order of the status constants: those below StatusAccessDenied
    // count as no answer, so no time is spent asking for the operating system.
    if (m_status >= StatusAccessDenied && !isCanceled())
        m_os = ServerOsInfo(CapitalizeHostName(m_server), m_account);
    // A denied or offline server is still a completed test; the outcome is in status(), not in
    // this result.
    return true;
}

// ----- adding one name ------------------------------------------------------------------------------

SingleServerAdder::SingleServerAdder(ServerTreeModel* tree, QObject* parent) : QObject(parent), m_tree(tree) {}

SingleServerAdder::~SingleServerAdder()
{
    // Disconnecting comes before the cancel, so that the ended() handler cannot run on an adder
    // that is being destroyed. The runner owns the task, so it is not deleted here.
    if (m_test) {
        m_test->disconnect(this);
        m_test->cancel();
    }
}

bool SingleServerAdder::start(const QString& nameField, const GroupChoice& group, std::int32_t crdId)
{
    if (nameField.isEmpty() || m_running)
        return false;
    const QString name = ResolveLocalName(nameField);
    const QString fqdn = ServerFQDNInGroup(name, group.FQDN);
    const Account account = AccountOf(m_tree->credentials(), crdId);
    // The id is copied because the handler below runs after this call has returned, when the
    // caller's group may be gone.
    const std::int32_t grpId = group.GrpID;
    m_running = true;
    Task* task = m_tree->backgroundTasks().start(std::make_unique<ServerAccessTask>(name, account));
    m_test = task;
    auto* test = static_cast<ServerAccessTask*>(task);
    connect(task, &Task::ended, this, [=, this](bool) {
        // Both members are reset before any signal or question, so busy() is already false in the
        // slots of tested() and while the question is open.
        m_running = false;
        m_test = nullptr;
        emit tested(test->status());
        const AccessDecision d = DecideOnAccess(test->status(), account.User);
        if (!d.logWarning.isEmpty())
            LogAppEvent(LevelWarning, d.logWarning);
        std::int32_t srvId = 0;
        QString refused;
        // An empty question short-circuits to true without a dialog; any answer other than Yes
        // leaves srvId at 0.
        const bool add = d.question.isEmpty()
                         || dialogs().messageDlg(d.question, MsgKind::Warning, mbYes | mbNo) == mrYes;
        if (add)
            srvId = m_tree->AddServerToList(name, fqdn, grpId, crdId, d.selected, std::uint8_t(test->status()),
                                            test->os(), &refused);
        emit finished(srvId, add && d.clearName && refused.isEmpty());
    });
    return true;
}

// ----- opening, the directory's adds and the offer afterwards ----------------------------------------

std::int32_t StartingGroup(ServerTreeModel& tree, const QModelIndex& firstSelected, const QString& defaultGroupName,
                           std::int32_t defaultCrdId)
{
    QModelIndex start;
    if (tree.rowCount() > 0) {
        start = firstSelected.isValid() ? firstSelected : tree.index(0, 0);
        // Servers cannot hold other servers, so a selected one stands for the group or folder
        // above it.
        if (start.data(ServerTreeModel::KindRole).toInt() == NodeServer)
            start = start.parent();
    } else {
        start = tree.FindOrAddGroupNode(defaultGroupName, defaultCrdId);
    }
    const TServerRec* rec = tree.record(start);
    return rec ? rec->Id : 0;
}

QList<std::int32_t> AddServersToGroup(ServerTreeModel& tree, const QList<NewServer>& servers, std::int32_t grpId,
                                      std::int32_t crdId)
{
    // No refusal text is requested here, so a failed add does not stop the loop; ids keeps one
    // entry per input server, in the same order.
    QList<std::int32_t> ids;
    for (const NewServer& s : servers)
        ids.append(tree.AddServerToList(s.name, s.fqdn, grpId, crdId, s.selected, s.status));
    return ids;
}

DirectoryAddResult AddDirectoryComputers(ServerTreeModel& tree, const QList<TADSITreeRec>& computers)
{
    DirectoryAddResult result;
    for (const TADSITreeRec& c : computers) {
        const TServerRec* rec = tree.record(tree.FindOrAddGroupNode(c.Domain, c.CrdID));
        if (!rec) { // the group's row was refused
            result.failed = true;
            break;
        }
        QString refused;
        const std::int32_t srvId =
            tree.AddServerToList(c.Name, c.Name + QLatin1Char('.') + c.Domain, rec->Id, c.CrdID, true, 0, &refused);
        // The refusal text, not a zero id, marks a failure: a server already in its group also
        // gives 0 but still counts. With three computers, the second already present, count is 3
        // and added is 2; if the third is refused, count is 2, added is 1 and failed is set.
        if (!refused.isEmpty()) {
            result.failed = true;
            break;
        }
        ++result.count;
        if (srvId > 0)
            ++result.added;
    }
    return result;
}

bool OfferRetrievalOfAddedServers(ServerTreeModel& tree, bool getEventsEnabled)
{
    tree.RebuildServerIndex();
    tree.SetNewServerCount(tree.CountNewReachableServers());
    // Returning here leaves the new-server flags set, so servers added while "Get Events" is
    // disabled are still counted by a later offer.
    if (!getEventsEnabled || tree.NewServerCount() <= 0)
        return false;
    if (dialogs().messageDlg(AddedServersQuestion(tree.NewServerCount()), MsgKind::Information, mbYes | mbNo)
        == mrYes)
        return true;
    // declined: the next offer counts only the servers added after it
    tree.ClearNewServerFlags();
    return false;
}

} // namespace svl
