// The Active Directory browser window offscreen on the demo network, whose corp.lan domain (with
// emea.corp.lan) is a real directory started for these tests: it finds the demo's computers, marks
// the managed ones, adds the checked ones into one group per domain and a status scan follows; its
// controls follow the domain text and the forest box; its messages; closing it during a scan.

#include "../AdsiFixture.h"
#include "../FakeLdapPeer.h"
#include "../InventoryFixture.h"
#include "ModalDriver.h"

#include "AdsiBrowser.h"
#include "Main.h"
#include "Retrieval.h"
#include "SrvQueryModel.h"
#include "ServerStatusScanner.h"
#include "ServerTreePanel.h"
#include "SimulatedNetwork.h"
#include "TestSupport.h"

#include "../../platform/SimFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

using namespace svl;
using namespace svl::test;

namespace {

// The demo network's directory, made and started for this program, stopped by its pid at the end.
class DemoDirectory {
public:
    DemoDirectory()
    {
        const QString script = sourceDir() + QStringLiteral("/scripts/directory/directory.py");
        for (const QStringList& args : {QStringList{script, "prepare", dir.path(), "--data", "demo"},
                                        QStringList{script, "start", dir.path()}}) {
            QProcess p;
            p.start(QStringLiteral("/usr/bin/python3"), args);
            EXPECT_TRUE(p.waitForFinished(120000));
            EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        }
        QFile portFile(dir.filePath(QStringLiteral("port")));
        if (portFile.open(QIODevice::ReadOnly))
            port = portFile.readAll().trimmed().toInt();
        // The trust as the README sets it up: libldap's configuration names the directory's
        // certificate (before this program's first directory call, when libldap reads it).
        qputenv("LDAPTLS_CACERT", dir.filePath(QStringLiteral("server.crt")).toLocal8Bit());
    }
    ~DemoDirectory()
    {
        QProcess::execute(QStringLiteral("/usr/bin/python3"),
                          {sourceDir() + QStringLiteral("/scripts/directory/directory.py"), "stop", dir.path()});
    }
    QTemporaryDir dir;
    int port = 0;
};

DemoDirectory& demoDirectory()
{
    static DemoDirectory d;
    return d;
}

class AdsiBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(demoDirectory().port, 0);
        appLog(); // the model that shows the entries that ask for a box, as in the program
        installDemoNetwork();

        lst = db.list(QStringLiteral("Demo"));
        const int g = db.group(lst, QStringLiteral("corp.lan"));
        db.server(lst, g, QStringLiteral("SQL01"), 0, true, QStringLiteral("sql01.corp.lan"));
        options().CurrentServerListID = lst;
        options().ADSIScanDomains.clear();
        options().ADSIScanEntireForest = false;
        options().ADSIScanSubDomains = true;
        options().ADSIShowServersOnly = false;
        options().ADSIAutoDetectCredentials = false;
        options().ADSIBrowserFormLayout.clear();
        panel = std::make_unique<ServerTreePanel>(db.connectionName());
        panel->scanner()->DatabaseTarget = [this] {
            return std::make_pair(QStringLiteral("sqlite-3"), db.fileName());
        };
        panel->model()->SwitchServerList(lst);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !panel->scanner()->ScanRunning(); }, 20000));
    }
    void TearDown() override
    {
        panel.reset();
        active.reset();
    }
    // The demo network with the demo directory as corp.lan's (unless another is given), bad.lan's at
    // a closed port, and more.
    void installDemoNetwork(const QJsonObject& moreDomains = {})
    {
        const QString demoDir = sourceDir() + QStringLiteral("/data/demo-network");
        QFile f(demoDir + QStringLiteral("/network.json"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
        QJsonObject directory = moreDomains;
        if (!directory.contains(QStringLiteral("corp.lan")))
            directory.insert(QStringLiteral("corp.lan"),
                             QStringLiteral("ldap://127.0.0.1:%1").arg(demoDirectory().port));
        directory.insert(QStringLiteral("bad.lan"), QStringLiteral("ldap://127.0.0.1:1"));
        root.insert(QStringLiteral("directory"), directory);
        QString error;
        auto net = platform::SimulatedNetwork::fromJson(QJsonDocument(root).toJson(), demoDir, state.path(), &error);
        ASSERT_TRUE(net) << error.toStdString();
        active.reset();
        active = std::make_unique<platform::test::ActiveNetwork>(net);
    }
    QModelIndex node(const AdsiTreeModel& m, const QString& name, const QModelIndex& parent = {}) const
    {
        for (int r = 0; r < m.rowCount(parent); ++r) {
            const QModelIndex i = m.index(r, 0, parent);
            if (i.data().toString() == name)
                return i;
            if (const QModelIndex below = node(m, name, i); below.isValid())
                return below;
        }
        return {};
    }
    const TServerRec* server(const QString& name) const
    {
        for (const QModelIndex& i : panel->model()->nodesInTreeOrder())
            if (i.data().toString() == name)
                return panel->model()->record(i);
        return nullptr;
    }

    QTemporaryDir state;
    std::unique_ptr<platform::test::ActiveNetwork> active;
    InventoryDb db;
    int lst = 0;
    std::unique_ptr<ServerTreePanel> panel;
};

} // namespace

TEST_F(AdsiBrowserTest, FindsTheDemoDomainsComputersAndAddsTheCheckedOnesBeforeAScan)
{
    ScriptedDialogs dialogs;
    TfrmAdsiBrowser dlg(panel.get());
    QSignalSpy finished(&dlg, &TfrmAdsiBrowser::scanFinished);
    dlg.show();
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_TRUE(dlg.btnRescan()->isEnabled());
    EXPECT_FALSE(dlg.ProgressBar()->isVisible());
    AdsiTreeModel& m = *dlg.model();

    // the computer's own domain, its containers, and the child domain below it
    const QModelIndex corp = node(m, "corp.lan");
    ASSERT_TRUE(corp.isValid());
    EXPECT_TRUE(dlg.lvAdsi()->isExpanded(corp));
    QStringList top;
    for (int r = 0; r < m.rowCount(corp); ++r)
        top << m.index(r, 0, corp).data().toString();
    EXPECT_EQ(top, (QStringList{"emea.corp.lan", "Domain Controllers", "Servers", "Workstations"}));
    EXPECT_EQ(m.computerCount(), 20);
    EXPECT_EQ(node(m, "SQL01").data(AdsiTreeModel::ImageIndexRole).toInt(), 28); // managed already
    EXPECT_EQ(node(m, "SQL02").data(AdsiTreeModel::ImageIndexRole).toInt(), 68);
    EXPECT_TRUE(dlg.btnAdd()->isEnabled()); // new computers were found

    ASSERT_TRUE(m.setData(node(m, "SQL01"), Qt::Checked, Qt::CheckStateRole));
    ASSERT_TRUE(m.setData(node(m, "SQL02"), Qt::Checked, Qt::CheckStateRole));
    ASSERT_TRUE(m.setData(node(m, "EMEA-FS01"), Qt::Checked, Qt::CheckStateRole));
    QSignalSpy scanStarted(panel->scanner(), &ServerStatusScanner::scanStarted);
    QSignalSpy scanEnded(panel->scanner(), &ServerStatusScanner::scanFinished);
    QTest::mouseClick(dlg.btnAdd(), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
    ASSERT_EQ(scanStarted.size(), 1);
    EXPECT_EQ(scanStarted.at(0).at(0).toInt(), 2); // the two new servers, still of status 0
    ASSERT_TRUE(scanEnded.wait(30000));

    // added names are capitalised as every added server's is
    EXPECT_EQ(treeText(*panel->model()),
              (QStringList{"corp.lan", "  SQL01", "  Sql02", "emea.corp.lan", "  Emea-Fs01"}));
    const TServerRec* sql02 = server("Sql02");
    ASSERT_TRUE(sql02);
    EXPECT_EQ(sql02->FQDN, QStringLiteral("SQL02.corp.lan"));
    EXPECT_EQ(sql02->Status, 5); // as the demo network answers
    EXPECT_EQ(server("Emea-Fs01")->FQDN, QStringLiteral("EMEA-FS01.emea.corp.lan"));
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM svlServers WHERE ServerName = 'SQL01'").toInt(), 1);
    EXPECT_TRUE(options().ADSIScanSubDomains);
    EXPECT_EQ(options().ADSIBrowserFormLayout.size(), 4);
}

TEST_F(AdsiBrowserTest, AddingWhileTheDatabaseIsBusyShowsTheErrorAndScansNothing)
{
    struct Case {
        const char* what;
        QStringList checked;
        QString box; // how the one error box begins
    };
    const Case cases[] = {
        {"servers of a group in the list", {"SQL02", "WEB01"}, QStringLiteral("Error adding server \"Sql02\". ")},
        {"a server of a domain without a group yet", {"EMEA-FS01"},
         QStringLiteral("Error adding Group node \"emea.corp.lan\". ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDialogs dialogs;
        TfrmAdsiBrowser dlg(panel.get());
        QSignalSpy finished(&dlg, &TfrmAdsiBrowser::scanFinished);
        dlg.show();
        ASSERT_TRUE(finished.wait(30000));
        AdsiTreeModel& m = *dlg.model();
        for (const QString& name : c.checked)
            ASSERT_TRUE(m.setData(node(m, name), Qt::Checked, Qt::CheckStateRole)) << name.toStdString();
        const QStringList before = treeText(*panel->model());
        QSignalSpy scanStarted(panel->scanner(), &ServerStatusScanner::scanStarted);
        {
            LockHolder worker; // a worker of this program holds the database lock
            ASSERT_TRUE(worker.held());
            QTest::mouseClick(dlg.btnAdd(), Qt::LeftButton);
            EXPECT_TRUE(worker.stillHeld()) << "the add waited for the holder";
        }
        QCoreApplication::processEvents(); // the application log shows its boxes from its own queue
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_TRUE(dialogs.messages[0].text.startsWith(c.box)) << dialogs.messages[0].text.toStdString();
        EXPECT_TRUE(dialogs.messages[0].text.contains(DatabaseBusyText())) << dialogs.messages[0].text.toStdString();
        // nothing was added, so nothing is scanned, and the window stays for another try
        EXPECT_TRUE(scanStarted.isEmpty());
        EXPECT_FALSE(panel->scanner()->ScanRunning());
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(treeText(*panel->model()), before);

        // with the database free again the same click adds them and the scan follows
        dialogs.messages.clear();
        QSignalSpy scanEnded(panel->scanner(), &ServerStatusScanner::scanFinished);
        QTest::mouseClick(dlg.btnAdd(), Qt::LeftButton);
        EXPECT_TRUE(dialogs.messages.isEmpty());
        EXPECT_FALSE(dlg.isVisible());
        ASSERT_EQ(scanStarted.size(), 1);
        EXPECT_EQ(scanStarted.at(0).at(0).toInt(), int(c.checked.size()));
        ASSERT_TRUE(scanEnded.wait(30000));
    }
    EXPECT_EQ(treeText(*panel->model()),
              (QStringList{"corp.lan", "  SQL01", "  Sql02", "  Web01", "emea.corp.lan", "  Emea-Fs01"}));
}

TEST_F(AdsiBrowserTest, ReportsDomainsThatCannotBeBrowsedAndAnEmptySelection)
{
    ScriptedDialogs dialogs;
    options().ADSIScanDomains = QStringLiteral("bad.lan;corp.lan");
    options().ADSIShowServersOnly = true;
    TfrmAdsiBrowser dlg(panel.get());
    EXPECT_TRUE(dlg.IsAutodetect()); // more than one domain
    QSignalSpy finished(&dlg, &TfrmAdsiBrowser::scanFinished);
    dlg.show();
    ASSERT_TRUE(finished.wait(30000));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages.at(0).text,
              QStringLiteral("One or more domains could not be browsed.\r\rbad.lan - Error: Can't contact LDAP server"));
    EXPECT_EQ(dialogs.messages.at(0).kind, MsgKind::Warning);
    // only servers: no workstation is listed
    EXPECT_FALSE(node(*dlg.model(), "WS-W10-01").isValid());
    EXPECT_TRUE(node(*dlg.model(), "SQL02").isValid());

    dlg.aAddServersExecute();
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_EQ(dialogs.messages.at(1).text, QStringLiteral("There is no server selected!"));
    EXPECT_TRUE(dlg.isVisible());
    dlg.reject(); // the window's own close keeps the options
    EXPECT_EQ(options().ADSIScanDomains, QStringLiteral("bad.lan;corp.lan"));
    EXPECT_TRUE(options().ADSIBrowserFormLayout.isEmpty());
}

TEST_F(AdsiBrowserTest, ASearchTheDirectoryCutShortIsReportedAsAnIncompleteList)
{
    // The tests' own directory as corp.lan: it sends svc-limited at most 60 entries of any search.
    const LdapFixture fixture = ldapFixture();
    installDemoNetwork(QJsonObject{{"corp.lan", fixture.url()}});
    const int limited = db.insert(QStringLiteral("INSERT INTO svlCredentials (LstID, UserName, Password, Domain, FQDN) "
                                                 "VALUES (?, ?, ?, ?, ?)"),
                                  {lst, QStringLiteral("CN=svc-limited,CN=Users,DC=corp,DC=lan"),
                                   ShiftEncode(QString::fromLatin1(kScanPassword)), QStringLiteral("CORP"),
                                   QStringLiteral("corp.lan")});
    panel->model()->RefreshServerLists();
    options().ADSIScanSubDomains = false;
    const QString incomplete = QStringLiteral("The list of computers is incomplete: the directory's size or time "
                                              "limit ended the search of corp.lan early.");
    struct Case {
        const char* domains;
        QString text; // of the one warning
    };
    const Case cases[] = {
        {"corp.lan", incomplete},
        // autodetect: corp.lan is read with its stored credential, bad.lan cannot be reached
        {"bad.lan;corp.lan",
         QStringLiteral("One or more domains could not be browsed.\r\rbad.lan - Error: Can't contact LDAP server\r\r")
             + incomplete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.domains);
        options().ADSIScanDomains = QString::fromLatin1(c.domains);
        ScriptedDialogs dialogs;
        TfrmAdsiBrowser dlg(panel.get());
        dlg.CACertFile = fixture.cert();
        if (!dlg.IsAutodetect())
            dlg.SelectCredential(limited);
        QSignalSpy finished(&dlg, &TfrmAdsiBrowser::scanFinished);
        dlg.show();
        ASSERT_TRUE(finished.wait(30000));
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].text, c.text);
        EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Warning);
        // what the directory sent is listed and may be added
        EXPECT_EQ(dlg.model()->computerCount(), 60);
        EXPECT_TRUE(dlg.btnAdd()->isEnabled());
    }
}

TEST_F(AdsiBrowserTest, ControlsFollowTheDomainTextAndTheForestBox)
{
    struct Case {
        const char* what;
        const char* domains;
        bool forest;
        bool autodetect;
        bool credentialsEnabled;
        bool subdomainsEnabled;
    } cases[] = {
        {"one domain", "corp.lan", false, false, true, true},
        {"forest and one domain", "corp.lan", true, true, false, false},
        {"two domains", "corp.lan;emea.corp.lan", false, true, true, true},
        {"forest and two domains", "a.lan;b.lan", true, true, true, false},
    };
    for (const Case& c : cases) {
        TfrmAdsiBrowser dlg(panel.get());
        dlg.cbScanSubdomains()->setChecked(false);
        dlg.edScanDomain()->setEditText(QString::fromUtf8(c.domains));
        if (c.forest)
            QTest::mouseClick(dlg.cbScanForest(), Qt::LeftButton, {}, QPoint(5, dlg.cbScanForest()->height() / 2));
        EXPECT_EQ(dlg.cbScanForest()->isChecked(), c.forest) << c.what;
        EXPECT_EQ(dlg.IsAutodetect(), c.autodetect) << c.what;
        EXPECT_EQ(dlg.cbCred()->isEnabled(), c.credentialsEnabled) << c.what;
        EXPECT_EQ(dlg.cbScanSubdomains()->isEnabled(), c.subdomainsEnabled) << c.what;
        if (c.forest) {
            EXPECT_TRUE(dlg.cbScanSubdomains()->isChecked()) << c.what;
        }
    }
    // the credentials box: current user, the list's credentials, autodetect last
    db.credential(lst, QStringLiteral("CORP\\svladmin"), QStringLiteral("pw"));
    panel->model()->RefreshServerLists();
    TfrmAdsiBrowser dlg(panel.get());
    QStringList entries;
    for (int i = 0; i < dlg.cbCred()->count(); ++i)
        entries << dlg.cbCred()->itemText(i);
    EXPECT_EQ(entries, (QStringList{"Current Logged on User (default)", "CORP\\svladmin",
                                    "Autodetect credentials (for multiple domains)"}));
    EXPECT_EQ(dlg.SelectedCredentialId(), 0);
}

TEST_F(AdsiBrowserTest, ClosingTheWindowDuringAScanReachesNoFreedWindow)
{
    // corp.lan answers; quiet.lan's directory accepts the connection and never answers (it hangs
    // up by itself only after its bound). A scan of both is thus still under way, with corp.lan's
    // computers found and on their way to the window, when the window goes.
    FakeLdapPeer silent(FakeLdapPeer::Mode::Silent, 15);
    installDemoNetwork(QJsonObject{{"quiet.lan", silent.url()}});
    options().ADSIScanDomains = QStringLiteral("corp.lan;quiet.lan");
    ScriptedDialogs dialogs;
    const QStringList tree = treeText(*panel->model());
    struct Moment {
        const char* what;
        bool silentDomainReached;
    } moments[] = {
        {"as the scan starts", false},
        {"while quiet.lan keeps silent", true},
    };
    for (const Moment& at : moments) {
        SCOPED_TRACE(at.what);
        const int connected = silent.connections();
        auto dlg = std::make_unique<TfrmAdsiBrowser>(panel.get());
        QSignalSpy ended(dlg.get(), &TfrmAdsiBrowser::scanFinished);
        dlg->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->scanning(); }));
        if (at.silentDomainReached) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return silent.connections() > connected; }, 20000));
        }
        dlg.reset(); // the scan is stopped and waited for before the window goes
        // Witness: a call queued now is delivered after everything the scan queued before its end.
        bool drained = false;
        QMetaObject::invokeMethod(qApp, [&] { drained = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(QTest::qWaitFor([&] { return drained; }));
        EXPECT_TRUE(ended.isEmpty()) << "the end of a scan reached a window that was gone";
        EXPECT_TRUE(dialogs.messages.isEmpty());
        EXPECT_EQ(treeText(*panel->model()), tree);
        if (at.silentDomainReached) {
            // the scan ended with its window rather than when the directory gave up
            ASSERT_TRUE(QTest::qWaitFor([&] { return silent.connectionEnded(); }, 30000));
            EXPECT_TRUE(silent.clientHungUpFirst());
        }
    }
}

TEST_F(AdsiBrowserTest, ClosingTheWindowWhileADirectoryIsSilentStopsTheScanAtOnce)
{
    // quiet.lan's directory accepts the connection and never answers; it hangs up by itself only
    // after its bound, long before the component's own timeout.
    FakeLdapPeer silent(FakeLdapPeer::Mode::Silent, 15);
    installDemoNetwork(QJsonObject{{"quiet.lan", silent.url()}});
    options().ADSIScanDomains = QStringLiteral("quiet.lan");
    ScriptedDialogs dialogs;
    LogSince log;
    TfrmAdsiBrowser dlg(panel.get());
    QSignalSpy ended(&dlg, &TfrmAdsiBrowser::scanFinished);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.connections() == 1; }, 20000));
    QTest::mouseClick(dlg.btnClose(), Qt::LeftButton); // the scan's connection is shut
    EXPECT_FALSE(dlg.isVisible());
    // Witness: the window's own end of the scan, after all the stopped scan had to report.
    ASSERT_TRUE(ended.wait(30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.connectionEnded(); }, 30000));
    EXPECT_TRUE(silent.clientHungUpFirst()) << "the scan went on until the directory gave up";
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text.toStdString();
    EXPECT_FALSE(dlg.scanning());
    // a stop the user asked for is no error of the directory's
    EXPECT_TRUE(log.messages().filter(QStringLiteral("Error raised")).isEmpty()) << log.messages().join('\n').toStdString();
}

// The main window: computers added from the directory are scanned with the "Querying servers"
// model, whose bar counts them, and the end step offers to collect their events; the next offer
// counts only what was added after it.
TEST(AdsiBrowserInTheMainWindow, AddedComputersAreOfferedForRetrievalAndTheNextOfferCountsAnew)
{
    ASSERT_NE(demoDirectory().port, 0);
    TempHome home;
    ScriptedDialogs dialogs;
    QTemporaryDir state;
    const TOptions saved = options();
    options() = defaultOptions();
    const QString demoDir = sourceDir() + QStringLiteral("/data/demo-network");
    QFile f(demoDir + QStringLiteral("/network.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
    root.insert(QStringLiteral("directory"),
                QJsonObject{{"corp.lan", QStringLiteral("ldap://127.0.0.1:%1").arg(demoDirectory().port)}});
    QString error;
    auto net = platform::SimulatedNetwork::fromJson(QJsonDocument(root).toJson(), demoDir, state.path(), &error);
    ASSERT_TRUE(net) << error.toStdString();
    platform::test::ActiveNetwork active(net);
    EnsurePreferencesFile();
    LoadOptions();
    options().RetrieveMaxLimit = true; // short runs
    options().RetrieveMaxEvents = 50;
    options().ADSIScanDomains = QStringLiteral("corp.lan");
    options().ADSIShowServersOnly = true;
    options().ADSIScanSubDomains = false;
    SaveOptions();
    {
        TMainForm form;
        form.show();
        ServerTreeModel* model = form.serverTreePanel()->model();
        SrvQueryModel* query = form.serverTreePanel()->queryModel();

        whenModal<TfrmAdsiBrowser>([&](TfrmAdsiBrowser* d) {
            ASSERT_TRUE(QTest::qWaitFor([d] { return !d->scanning() && d->model()->computerCount() > 0; }, 30000));
            for (const char* name : {"SQL02", "WEB01"}) {
                QModelIndex found;
                std::function<void(const QModelIndex&)> look = [&](const QModelIndex& parent) {
                    for (int r = 0; r < d->model()->rowCount(parent); ++r) {
                        const QModelIndex i = d->model()->index(r, 0, parent);
                        if (i.data().toString() == QLatin1String(name))
                            found = i;
                        look(i);
                    }
                };
                look({});
                ASSERT_TRUE(found.isValid()) << name;
                d->model()->setData(found, Qt::Checked, Qt::CheckStateRole);
            }
            d->btnAdd()->click();
        });
        QSignalSpy retrieved(form.retrieval(), &TRetrieval::finished);
        dialogs.answers.enqueue(mrYes);
        QAction* fromDirectory = form.findAction(QStringLiteral("aAddFromADSI"));
        ASSERT_TRUE(fromDirectory);
        fromDirectory->trigger();
        EXPECT_EQ(query->progressMaximum(), 2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.messages.isEmpty(); }, 60000));
        EXPECT_EQ(dialogs.messages.first().text, QStringLiteral("You have added 2 servers (successfully connected)\n\r\r"
                                                                "Do you want to get the events from the added computers?"));
        EXPECT_EQ(query->progress(), 2);
        // Yes: the added servers' events are collected
        ASSERT_TRUE(retrieved.wait(120000));
        EXPECT_EQ(model->CountNewReachableServers(), 0);

        // A second scan from the directory, answered No: the offer after it counts its server
        // alone, and so does the one after that.
        for (const char* name : {"APP01", "APP02"}) {
            const int before = int(dialogs.messages.size());
            whenModal<TfrmAdsiBrowser>([&](TfrmAdsiBrowser* d) {
                ASSERT_TRUE(QTest::qWaitFor([d] { return !d->scanning() && d->model()->computerCount() > 0; }, 30000));
                std::function<QModelIndex(const QModelIndex&)> look = [&](const QModelIndex& parent) -> QModelIndex {
                    for (int r = 0; r < d->model()->rowCount(parent); ++r) {
                        const QModelIndex i = d->model()->index(r, 0, parent);
                        if (i.data().toString() == QLatin1String(name))
                            return i;
                        if (const QModelIndex below = look(i); below.isValid())
                            return below;
                    }
                    return {};
                };
                const QModelIndex i = look({});
                ASSERT_TRUE(i.isValid()) << name;
                d->model()->setData(i, Qt::Checked, Qt::CheckStateRole);
                d->btnAdd()->click();
            });
            dialogs.answers.enqueue(mrNo);
            fromDirectory->trigger();
            EXPECT_EQ(query->progressMaximum(), 1);
            ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.messages.size() > before; }, 60000));
            EXPECT_EQ(dialogs.messages.last().text, QStringLiteral("You have added 1 servers (successfully connected)"
                                                                   "\n\r\rDo you want to get the events from the "
                                                                   "added computers?"))
                << name;
        }
        form.close();
    }
    options() = saved;
}
