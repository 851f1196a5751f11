#pragma once
// Adding servers to the current list: the names and FQDNs they are stored under, the access test
// that decides their status (on a worker thread), the questions a failed test asks, and the offer
// to collect the events of the servers just added. The "Add Server" dialog is a thin view over
// SingleServerAdder; the directory browser adds its computers through AddDirectoryComputers.

#include "CredentialRules.h"
#include "OSVersionInfo.h"
#include "Task.h"
#include "svlRecords.h"

#include <QModelIndex>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

namespace svl {

class ServerTreeModel;
struct GroupChoice;

// "localhost" (any case), "." and "127.0.0.1" mean the computer the program runs on: its NetBIOS
// name. Any other text comes back unchanged (not trimmed).
QString ResolveLocalName(const QString& name);

// The FQDN of a server added to a group: the lower-case name, a dot and the group's FQDN when that
// is a dotted name, else nothing. A name that already ends with the group's domain does not get it
// a second time (it would name a computer that does not exist and look offline to every scan).
QString ServerFQDNInGroup(const QString& name, const QString& groupFqdn);

// The group a list without groups starts with: the DNS domain of the computer's Active Directory
// domain when it is joined to one, else (or when that name is unknown) the computer's name.
QString DefaultGroupName();

// What adding does with the status an access test gave.
struct AccessDecision {
    QString logWarning;     // logged first ("General"); empty: nothing
    QString question;       // asked (warning, Yes and No) before adding; empty: added at once
    bool selected = false;  // the added server's check box
    bool clearName = false; // the name field is emptied for the next name
};
AccessDecision DecideOnAccess(int status, const QString& user);

// "You have added N servers (successfully connected)" ... "Do you want to get the events from the
// added computers?"
QString AddedServersQuestion(int count);

// The access test of one computer under an account, and its operating system when it answered,
// run on a worker thread; the results are read after ended().
class ServerAccessTask : public Task {
    Q_OBJECT
public:
    ServerAccessTask(const QString& server, const Account& account);
    int status() const { return m_status; }
    const OsInfo& os() const { return m_os; }

protected:
    bool run() override;

private:
    QString m_server;
    Account m_account;
    std::shared_ptr<void> m_network; // the network the test runs against stays while it runs
    int m_status = 0;
    OsInfo m_os;
};

// Adds one typed name at a time to a group or folder with a credential: the local alias, the FQDN,
// the access test on a worker, the question a failed test asks, and the add with the status the
// test gave. A second name waits until the first is done.
class SingleServerAdder : public QObject {
    Q_OBJECT
public:
    explicit SingleServerAdder(ServerTreeModel* tree, QObject* parent = nullptr);
    ~SingleServerAdder() override;

    // Starts adding the name; false when it is empty or a test still runs.
    bool start(const QString& nameField, const GroupChoice& group, std::int32_t crdId);
    bool busy() const { return m_running; }

signals:
    // The access test has answered (a question may follow).
    void tested(int status);
    // The name was dealt with: the new SrvID (0 when nothing was added: No, the group already had
    // that name, or the database refused the row, which was shown) and whether the name field is
    // emptied (never after a refusal, so that the same name can be tried again).
    void finished(std::int32_t srvId, bool clearName);

private:
    ServerTreeModel* m_tree;
    // The test under way: it runs on the tree's runner, so that closing the dialog does not wait
    // for it; the adder's end cancels it and its result goes nowhere.
    Task* m_test = nullptr;
    bool m_running = false;
};

// The group the add-server dialog starts with: with groups in the list, the group or folder of
// the first selected node (the first node when none is selected); without any, the group of the
// default name, found or made with the credential. 0 when there is none.
std::int32_t StartingGroup(ServerTreeModel& tree, const QModelIndex& firstSelected, const QString& defaultGroupName,
                           std::int32_t defaultCrdId);

// One server for AddServersToGroup.
struct NewServer {
    QString name;
    QString fqdn;
    std::uint8_t status = 0; // 0: not tested (a scan follows)
    bool selected = true;
};
// Adds servers, in order, to one group or folder with one credential; the new SrvID of each (0
// where the group already had that name). The caller rebuilds the server index or starts a scan.
QList<std::int32_t> AddServersToGroup(ServerTreeModel& tree, const QList<NewServer>& servers, std::int32_t grpId,
                                      std::int32_t crdId);

// What adding the checked computers of the directory did.
struct DirectoryAddResult {
    int count = 0;       // computers dealt with: added, or in their group already
    int added = 0;       // of them, the ones added now
    bool failed = false; // the database refused a group or a server (logged and shown)
};
// Adds the directory's computers in order, each to the group of its domain (found, or made with
// the computer's credential) as name.domain, checked, with status 0 for the scan that follows.
// Stops at the first refusal: the computers after it are not tried, so a busy database costs one
// wait and one error box, and the user may try again.
DirectoryAddResult AddDirectoryComputers(ServerTreeModel& tree, const QList<TADSITreeRec>& computers);

// After the add-server dialog closed: the index is rebuilt and the number of added servers that
// answered well is kept; when there are any and "Get Events" is enabled, asks whether to collect
// their events. True for Yes; No forgets which servers were newly added, so that the next offer
// counts only the servers added after it.
bool OfferRetrievalOfAddedServers(ServerTreeModel& tree, bool getEventsEnabled);

} // namespace svl
