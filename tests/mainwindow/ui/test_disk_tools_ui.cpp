// The disk capacity view in the main window and its two tools offscreen: the list in disk mode
// with its drive commands and exports, exploring a drive through the simulated network, the
// server information window (rows, hostile values in the exports, layout), and the folder tree
// size window (scan, close during a scan).

#include "../../platform/SimFixture.h"
#include "RecordingShell.h"
#include "TestSupport.h"

#include "DBConnection.h"
#include "DiskCommands.h"
#include "DiskInfo.h"
#include "EventView.h"
#include "EventViewWidgets.h"
#include "ExportView.h"
#include "FolderTreeScan.h"
#include "FolderTreeSize.h"
#include "Main.h"
#include "Options.h"
#include "ServerTreeModel.h"
#include "ServerTreePanel.h"
#include "ServersInfo.h"
#include "ServersInfoDlg.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QTreeView>

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

using namespace svl;
namespace pf = svl::platform;

namespace svl {
// The declaration has to stand outside the unnamed namespace below; inside it, it would name a
// different function, local to this test.
const CurrentViewSource& currentViewSource(); // the main window's view, as the exports read it
}

namespace {

// The simulated network and the pinned clock both take this time, so they agree on what now is.
const QDateTime kNow(QDate(2026, 3, 1), QTime(12, 0));

using svl::test::RecordingShell;

// Three hosts share one local folder, srv-c, as their drive C. SRV01 carries semicolons, quotes
// and markup in its texts to try the exports, SRV02 is the plain one beside it, and DOWN01 is
// offline.
QByteArray networkJson()
{
    // In a raw string the backslashes before the quotes reach the JSON parser, which needs them. A
    // closing bracket directly followed by a quote would end the literal early.
    return R"({"format": 1, "local": {"name": "ADMIN-WS01", "domain": "corp.lan"},
      "hosts": [
        {"name": "SRV01", "address": "10.0.0.11", "drives": {"C": "srv-c"},
         "os": {"caption": "Microsoft Windows Server 2008 R2", "version": "6.1.7601",
                "description": "Web;front \"A\" <script>alert(1)</script>"},
         "hardware": {"manufacturer": "ACME;Corp", "model": "<b>X1</b>"},
         "disks": [{"drive": "C:", "sizeGB": 100, "freeGB": 5}]},
        {"name": "SRV02", "address": "10.0.0.12", "drives": {"C": "srv-c"},
         "os": {"caption": "Microsoft Windows Server 2003", "version": "5.2.3790", "description": "plain"}},
        {"name": "DOWN01", "online": false, "drives": {"C": "srv-c"}}]})";
}

// Gives each test a temporary folder that serves as the servers' drive C, holding one folder,
// Windows, with one file of 1500 bytes. The network is made active in SetUp after that folder
// exists, and is taken down in TearDown before the options are put back.
class DiskToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = options();
        QDir().mkpath(home.path() + "/srv-c/Windows");
        writeFile(home.path() + "/srv-c/Windows/a.bin", QByteArray(1500, 'x'));
        net = std::make_unique<pf::test::ActiveNetwork>(pf::test::makeNetwork(networkJson(), home.path()), kNow);
    }
    void TearDown() override
    {
        // The network goes first, while the folder it maps to and the clock still exist.
        net.reset();
        options() = saved;
    }
    // A fatal assertion needs a function that returns void, and it leaves this function, not the
    // test that called it. The file is closed when f goes out of scope.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Builds a tree record by hand. The tests pass status 5 for a server that is to be read and 2
    // for one that is to be left out.
    TServerRec server(const QString& name, int status)
    {
        TServerRec s;
        s.Kind = NodeServer;
        s.Name = name;
        s.Status = std::uint8_t(status);
        return s;
    }

    // Members are destroyed in reverse order, so the temporary folder, declared first, outlives
    // the others.
    test::TempHome home;
    test::ScriptedDialogs dialogs;
    test::FixedClock clock{kNow};
    TOptions saved;
    std::unique_ptr<pf::test::ActiveNetwork> net;
};

// Stores one disk row directly, so a test chooses the type and the dirty mark itself instead of
// having them worked out from the free space.
void insertDisk(QSqlDatabase db, int list, int srv, const QString& server, const QString& drive, double freeGb,
                double sizeGb, const QString& type, bool dirty)
{
    QSqlQuery q(db);
    q.prepare("INSERT INTO SrvDiskInfo (LstID, SrvID, Type, DT, Server, Drive, FreeSpace, Size, FileSystem, MarkedDirty, "
              "Link, Remarks, FirstSeen_DT, FirstSeen_Size, AVGSize, AVGHour) VALUES (?, ?, ?, '2026-03-01T10:00:00', ?, "
              "?, ?, ?, 'NTFS', ?, ?, 'r', '2026-03-01T10:00:00', 0, 0, 24)");
    // The order must follow the question marks, not the parameters: the type comes before the
    // server. The link is built from the server and the drive letter without its colon, so "SRV01"
    // and "C:" give \\SRV01\C$.
    for (const QVariant& v : QVariantList{list, srv, type, server, drive, freeGb, sizeGb, dirty ? 1 : 0,
                                          QStringLiteral("\\\\%1\\%2$").arg(server, drive.left(1))})
        q.addBindValue(v);
    ASSERT_TRUE(q.exec());
}

TEST_F(DiskToolsTest, TheMainWindowShowsDisksAndExploresAndExportsThem)
{
    auto shell = std::make_shared<RecordingShell>();
    pf::installShell(shell);
    {
        // The inner block destroys the window before the shell it uses is removed.
        TMainForm form;
        // Set once the window exists, because the window loads the stored settings itself and
        // could replace values set earlier.
        options().DiskInfoEnabled = true;
        options().DiskErrorLimit = 10;
        options().ShowDriveDirtyWarning = true;
        QSqlDatabase db = form.database()->database();
        const int list = options().CurrentServerListID;
        // SRV01 gets 5 free of 100 and the dirty mark for the warnings further down; DOWN01 has
        // half its space free and no mark.
        insertDisk(db, list, 1, "SRV01", "C:", 5, 100, "Error", true);
        insertDisk(db, list, 2, "DOWN01", "C:", 50, 100, "Information", false);
        EventViewController* view = form.eventView();
        // The books are refilled first, since the node is looked up among them. The load is then
        // waited for, and processEvents delivers what is still queued before the list is read.
        view->RefreshEventBooks();
        view->selectBook(view->FindEventBookNode("SrvDiskInfo"));
        view->waitForIdle();
        QCoreApplication::processEvents();
        auto* listView = form.eventListView();
        // These are ASSERTs because the steps below index into the rows of this list.
        ASSERT_EQ(listView->listMode(), 1);
        ASSERT_EQ(listView->model(), view->diskList());
        ASSERT_EQ(listView->model()->rowCount(), 2);
        EXPECT_EQ(listView->model()->headerData(3, Qt::Horizontal).toString(), "Free Space");
        EXPECT_TRUE(listView->isColumnHidden(DiskListModel::ColHidden));
        EXPECT_FALSE(listView->isColumnHidden(DiskListModel::ColRemarks));
        EXPECT_EQ(listView->diskContextActions.size(), 2);
        // The tool's caption in the three menus that hold it: Servers, the disk list's and the
        // pseudo-log's.
        {
            QStringList servers, diskList, books;
            for (QAction* m : form.menuBar()->actions())
                if (m->text() == "Servers")
                    for (QAction* a : m->menu()->actions())
                        servers << a->text();
            for (QAction* a : listView->diskContextActions)
                diskList << a->text();
            QMenu bookMenu;
            // This menu is filled on request, so the test asks for it with an empty menu of its
            // own.
            form.findChild<EventBooksView*>()->fillContextMenu(bookMenu);
            for (QAction* a : bookMenu.actions())
                books << a->text();
            for (const QStringList& menu : {servers, diskList, books})
                EXPECT_TRUE(menu.contains("Folder Tree Size Scan ...")) << menu.join(", ").toStdString();
        }

        // The first row (SRV01, sorted by server: DOWN01 first) and the drive commands.
        QAction* explore = form.findAction("aExploreSelectedDrive");
        QAction* scan = form.findAction("aFolderTreeSize");
        // Selecting through the selection model stands for a click on the row; the drive commands
        // depend on it.
        listView->selectionModel()->select(listView->model()->index(1, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        EXPECT_TRUE(explore->isEnabled());
        EXPECT_TRUE(scan->isEnabled());
        EXPECT_EQ(view->diskRecord(1).Server, "SRV01");

        // The server tree does not know SRV01 as reachable: the offline warning, nothing opened.
        explore->trigger();
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].text, "The server SRV01 seems to be offline or acces is denied.");
        EXPECT_TRUE(shell->paths.isEmpty());
        // Reachable: the share opens as the folder the network maps it to.
        TLDriveInfRec rec = view->diskRecord(1);
        // The second argument says that the server is reachable. Calling the function directly
        // gets past the tree's answer, which stopped the command just before.
        EXPECT_TRUE(ExploreDrive(rec, true));
        ASSERT_EQ(shell->paths.size(), 1);
        // Canonical paths resolve links, so a temporary folder reached through a symbolic link
        // still compares equal.
        EXPECT_EQ(QDir(shell->paths[0]).canonicalPath(), QDir(home.path() + "/srv-c").canonicalPath());
        // A desktop with no file manager: the user is told where the drive is, not left wondering.
        dialogs.messages.clear();
        shell->refuse = true;
        // A refused start is known at once, so the result is false and the message is already
        // there.
        EXPECT_FALSE(ExploreDrive(rec, true));
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_TRUE(dialogs.messages[0].text.contains("no file manager could be started to open "))
            << dialogs.messages[0].text.toStdString();
        shell->refuse = false;
        // A file manager that starts but cannot open the folder: said once it has ended.
        dialogs.messages.clear();
        shell->failLater = "\"xdg-open\" ended with exit code 4: no such folder";
        // The start succeeded, so the result is true although the folder does not open. The
        // failure follows through the event loop, hence the wait.
        EXPECT_TRUE(ExploreDrive(rec, true));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialogs.messages.isEmpty(); }, 5000));
        ASSERT_EQ(dialogs.messages.size(), 1);
        // The message names the drive twice, by its share and by the local path that was tried,
        // followed by the reason from the shell.
        EXPECT_EQ(dialogs.messages[0].text, rec.Link + ": " + shell->paths.last() + " could not be opened: " +
                                                "\"xdg-open\" ended with exit code 4: no such folder");
        EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Warning);
        shell->failLater.clear();
        // A double click on the dirty drive warns first (then explores, here refused as offline).
        dialogs.messages.clear();
        DiskRowActivated(&form);
        ASSERT_EQ(dialogs.messages.size(), 2);
        EXPECT_TRUE(dialogs.messages[0].text.startsWith("The volume of this disk is marked dirty"));

        // The export of the current view holds one disk record per row.
        const QString csv = home.file("disks.csv");
        // The false exports all rows; the true in the second export limits it to the selection.
        ASSERT_TRUE(ExportCurrentView(currentViewSource(), false, 4, csv, QString()));
        const QString text = QString::fromUtf8(test::readFile(csv));
        EXPECT_TRUE(text.contains("SRV01")) << text.toStdString();
        EXPECT_TRUE(text.contains("DOWN01"));
        // Only the selected row.
        ASSERT_TRUE(ExportCurrentView(currentViewSource(), true, 4, csv, QString()));
        const QString one = QString::fromUtf8(test::readFile(csv));
        EXPECT_TRUE(one.contains("SRV01"));
        EXPECT_FALSE(one.contains("DOWN01"));

        // A server unchecked in the tree: its drives leave the list and the count.
        QSqlQuery q(db);
        // The group comes first because its new id goes into the server's row. That row takes
        // SrvID 2, the id DOWN01's disk was stored with, and Selected 0 leaves it unchecked.
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO svlSrvGroups (LstID, GroupName) VALUES (%1, 'G')").arg(list)));
        const int group = q.lastInsertId().toInt();
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO svlServers (SrvID, LstID, GrpID, ServerName, Selected) "
                                          "VALUES (2, %1, %2, 'DOWN01', 0)").arg(list).arg(group)));
        // The tree is reloaded before the view, so that the view filters by the new check marks.
        form.serverTreePanel()->model()->LoadServerTree();
        view->ReloadEventView(true);
        view->waitForIdle();
        ASSERT_EQ(listView->model()->rowCount(), 1);
        // With DOWN01 gone, SRV01 moves up from row 1 to row 0.
        EXPECT_EQ(view->diskRecord(0).Server, "SRV01");
        EXPECT_EQ(view->books()->book(view->FindEventBookNode("SrvDiskInfo"))->CountFoff, 1);

        // Back in event mode the event columns and selection return.
        view->selectBook(view->FindEventBookNode("System"));
        view->waitForIdle();
        EXPECT_EQ(listView->listMode(), 0);
        EXPECT_EQ(listView->model(), view->list());
        // The drive commands do not stay enabled from the disk selection once events are shown.
        EXPECT_FALSE(explore->isEnabled());
        form.close();
    }
    pf::installShell(nullptr);
}

TEST_F(DiskToolsTest, ServerInformationFillsFromOnlineServersAndExportsHostileValuesSafely)
{
    // An empty layout makes the window start with its default places and widths, whatever was
    // stored before.
    options().SrvInfoFormLayout.clear();
    const QList<TServerRec> servers{server("SRV01", 5), server("SRV02", 5), server("DOWN01", 2)};
    // The window takes a function that supplies the servers, not a list. It refers to the local
    // list, which is declared first and so outlives the window.
    TfrmServersInfo window([&] { return servers; });
    window.show();
    // The spy is connected before the start, so that the end of a quick run is not missed.
    QSignalSpy done(window.run(), &TServerInfoRun::done);
    window.StartServerInfo();
    // The start returns while the servers are still being read: the first name is shown, and both
    // refresh and export are held back until the run ends.
    EXPECT_EQ(window.statusText(), "Getting information... SRV01");
    EXPECT_FALSE(window.btnRefresh()->isEnabled());
    EXPECT_FALSE(window.btnExportCsv()->isEnabled());
    ASSERT_TRUE(done.wait(30000));
    QCoreApplication::processEvents();
    ServersInfoModel* m = window.model();
    // Of the three servers, DOWN01 with status 2 gets no row.
    ASSERT_EQ(m->rowCount(), 2);
    EXPECT_EQ(m->columnCount(), 28);
    EXPECT_TRUE(window.statusText().startsWith("Last retrieved: "));
    EXPECT_TRUE(window.btnExportCsv()->isEnabled());
    EXPECT_TRUE(window.btnRefresh()->isEnabled());
    EXPECT_EQ(options().ServersInfoLastRun, window.run()->lastRun());
    // The order in which the servers answer is not fixed, so SRV01's row is looked up by name.
    int srv01 = m->rows()[0][0] == "SRV01" ? 0 : 1;
    EXPECT_EQ(m->rows()[srv01][1], "Web;front \"A\" <script>alert(1)</script>");

    // CSV: the hostile value stays one field; HTML: no markup from a remote computer.
    const QString csv = QDir(QDir::tempPath()).filePath("svl-srvinfo-test.csv");
    const QString html = QDir(QDir::tempPath()).filePath("svl-srvinfo-test.html");
    // The scripted answers are used in order: the first export gets the CSV path, the second the
    // HTML path.
    dialogs.fileAnswers << csv << html;
    window.exportGrid(1);
    window.exportGrid(2);
    ASSERT_EQ(dialogs.fileRequests.size(), 2);
    EXPECT_EQ(dialogs.fileRequests[0].title, "Export Server Information");
    EXPECT_EQ(dialogs.fileRequests[0].defaultExtension, "csv");
    EXPECT_EQ(dialogs.fileRequests[1].filter, "HTML files (*.html)|*.html");
    const QStringList lines = QString::fromUtf8(test::readFile(csv)).split("\r\n");
    // Lines end in CR LF, so the header, two servers and the empty piece after the last line break
    // make 4.
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith("Computer Name;Computer Description;Ip Address;"));
    const QString row = lines[1 + srv01];
    // A field with a semicolon or a quote is put in quotes, and the quotes inside it are doubled.
    EXPECT_TRUE(row.startsWith("SRV01;\"Web;front \"\"A\"\" <script>alert(1)</script>\";")) << row.toStdString();
    // Read back as a CSV reader would: 28 fields, the remote texts unchanged.
    QStringList fields;
    QString field;
    bool quoted = false;
    for (int i = 0; i < row.size(); ++i) {
        const QChar ch = row[i];
        // Inside quotes, two quotes in a row are one character of the text, and the second is
        // skipped. This has to be tested before the single quote, which opens or closes a field.
        // So ""A"" is read as "A", and the semicolon in "Web;front" does not split the field.
        if (quoted && ch == '"' && i + 1 < row.size() && row[i + 1] == '"') {
            field += '"';
            ++i;
        } else if (ch == '"') {
            quoted = !quoted;
        } else if (ch == ';' && !quoted) {
            fields << field;
            field.clear();
        } else {
            field += ch;
        }
    }
    // No semicolon follows the last field, so it is added after the loop.
    fields << field;
    ASSERT_EQ(fields.size(), 28) << row.toStdString();
    EXPECT_EQ(fields[1], "Web;front \"A\" <script>alert(1)</script>");
    EXPECT_EQ(fields[8], "ACME;Corp");
    const QString page = QString::fromUtf8(test::readFile(html));
    EXPECT_TRUE(page.contains("<caption>Servers Information</caption>"));
    // The escaped text must be there and the raw tag must not, so a page that merely dropped the
    // value would fail too.
    EXPECT_FALSE(page.contains("<script>"));
    EXPECT_TRUE(page.contains("&lt;script&gt;alert(1)&lt;/script&gt;"));
    EXPECT_FALSE(page.contains("<b>X1</b>"));
    QFile::remove(csv);
    QFile::remove(html);

    // Closing stores the layout: top, left, width, height and the 28 widths.
    window.lvSrvInfo()->setColumnWidth(2, 150);
    window.accept();
    // The list holds 4 + 28 = 32 items, so the width of column 2 is item 6.
    ASSERT_EQ(options().SrvInfoFormLayout.size(), 4 + 28);
    EXPECT_EQ(options().SrvInfoFormLayout[4 + 2], "150");
}

TEST_F(DiskToolsTest, ServerInformationWithoutOnlineServersEndsAtOnce)
{
    const QList<TServerRec> servers{server("DOWN01", 2)};
    TfrmServersInfo window([&] { return servers; });
    QSignalSpy done(window.run(), &TServerInfoRun::done);
    window.StartServerInfo();
    // The spy's wait counts a signal that comes after it is called. So even with nothing to read,
    // the end has to be reported through the event loop and not from within StartServerInfo.
    ASSERT_TRUE(done.wait(5000));
    EXPECT_EQ(window.model()->rowCount(), 0);
    EXPECT_FALSE(window.btnExportCsv()->isEnabled());
    EXPECT_FALSE(window.btnExportHtml()->isEnabled());
    EXPECT_TRUE(window.btnRefresh()->isEnabled());
    EXPECT_TRUE(window.statusText().startsWith("Last retrieved: "));
    // A record that arrives after the run has ended adds no row.
    TThLServerInf late;
    late.ComputerName = "LATE";
    window.WMSrvInfoReady(late);
    EXPECT_EQ(window.model()->rowCount(), 0);
}

TEST_F(DiskToolsTest, ServerInformationClosedWhileReadingNeverReachesTheFreedWindow)
{
    // The delay keeps both reads under way while the window is destroyed; without it they could be
    // over before.
    net->net->setLatency("SRV01", 300);
    net->net->setLatency("SRV02", 300);
    const QList<TServerRec> servers{server("SRV01", 5), server("SRV02", 5)};
    {
        auto window = std::make_unique<TfrmServersInfo>([&] { return servers; });
        window->StartServerInfo();
        EXPECT_TRUE(window->run()->running());
    } // destroyed while the workers read
    // Gives events still posted by the workers a chance to arrive after the window has gone.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    // There is no value to compare: the test passes by getting here without a crash.
    SUCCEED();
}

// The stored items are top, left, width, height and then the column widths, and reading stops at
// the first one that is not a number. What was read before it is kept, the rest takes the
// defaults.
TEST(ServersInfoLayout, RestoresUntilTheFirstItemThatIsNotANumber)
{
    const QSize screen(2000, 1000);
    struct Case {
        QStringList stored;
        QRect geometry;
        QVector<int> firstWidths; // the first three columns
    };
    // Without stored items a screen of 2000 x 1000 gives a centred window of 1800 x 900 and widths
    // of 100. In the third row "x" stands for the width, so the default size is used and the valid
    // 600 and 150 after it are ignored. In the last row "wide" likewise discards the 170 behind
    // it.
    const Case cases[] = {
        {{}, QRect(100, 50, 1800, 900), {100, 100, 100}},
        {{"10", "20", "800", "600", "150", "160"}, QRect(20, 10, 800, 600), {150, 160, 100}},
        {{"10", "20", "x", "600", "150"}, QRect(20, 10, 1800, 900), {100, 100, 100}},
        {{"10", "20", "800", "600", "150", "wide", "170"}, QRect(20, 10, 800, 600), {150, 100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.join(',').toStdString());
        const ServersInfoLayout l = RestoreServersInfoLayout(c.stored, screen, 28);
        EXPECT_EQ(l.geometry, c.geometry);
        EXPECT_EQ(l.columnWidths.mid(0, 3), c.firstWidths);
        // However few widths were stored, there is one for each of the 28 columns.
        EXPECT_EQ(l.columnWidths.size(), 28);
    }
    // Storing is the reverse of restoring: the rectangle's y, 10, comes before its x, 20.
    EXPECT_EQ(StoreServersInfoLayout(QRect(20, 10, 800, 600), {150, 160}),
              (QStringList{"10", "20", "800", "600", "150", "160"}));
}

// The status line shows the first server still awaited. Each record that arrives takes its name
// off, so after A the line moves on to B, and after B no name is left.
TEST(ServersInfoRows, PendingNamesDriveTheStatusLine)
{
    ServersInfoModel m;
    m.BeginRefresh({"A", "B"});
    EXPECT_EQ(m.status(), "Getting information... A");
    TThLServerInf a;
    a.ComputerName = "A";
    m.ServerInfoReady(a, true);
    EXPECT_EQ(m.status(), "Getting information... B");
    TThLServerInf b;
    b.ComputerName = "B";
    b.SerialNumber = "hidden";
    m.ServerInfoReady(b, true);
    EXPECT_EQ(m.status(), "Getting information...");
    EXPECT_EQ(m.rowCount(), 2);
    EXPECT_FALSE(m.rows()[1].contains("hidden")); // serial number and asset tag are not shown
}

// A gate the scan's workers wait at until the test opens it.
struct Gate {
    std::mutex lock;
    std::condition_variable cv;
    bool open = false;
    int waiting = 0;
    // The worker counts itself and wakes the test before it sleeps. Waiting frees the lock, so
    // release can take it. Once the gate is open, later workers pass without stopping.
    void pass()
    {
        std::unique_lock l(lock);
        ++waiting;
        cv.notify_all();
        cv.wait(l, [this] { return open; });
    }
    // The count does not go down again, so a worker that arrived before this call is seen too.
    // False means that none came within 30 seconds.
    bool awaitWaiting()
    {
        std::unique_lock l(lock);
        return cv.wait_for(l, std::chrono::seconds(30), [this] { return waiting > 0; });
    }
    void release()
    {
        std::lock_guard l(lock);
        // Set under the lock, so a worker between its check and its sleep cannot miss the change.
        // All are woken because workers and test share one condition variable.
        open = true;
        cv.notify_all();
    }
};

TEST_F(DiskToolsTest, TheFolderToolScansAServersShareAndClosesOnlyAfterItsWorkers)
{
    TfrmFolderTreeSize window;
    // The text is the share \\SRV01\C$, which the simulated network maps to the srv-c folder.
    window.SetRootFolder("\\\\SRV01\\C$");
    window.show();
    EXPECT_EQ(window.windowTitle(), "Folder Tree Size Scanner");
    EXPECT_EQ(window.cbPriority()->currentText(), "Lower Priority");
    window.btnScan()->click();
    // The workers end first, then processEvents lets the window take in their results, so the
    // button and the status text are up to date.
    window.scanner()->waitForIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.btnScan()->text(), "Scan");
    EXPECT_TRUE(window.cbPriority()->isEnabled());
    EXPECT_EQ(window.statusText()->text(), "Folder scanning completed. Select a folder from the tree to see details.");
    QTreeView* tree = window.vstFolderTree();
    ASSERT_EQ(tree->model()->rowCount(), 1);
    tree->setCurrentIndex(tree->model()->index(0, 0));
    // The one file lies in the Windows folder, not in the root, so the numbers cover everything
    // below the selected folder. The root is the whole, hence its 100 percent.
    EXPECT_EQ(window.statusPanel(0), "1 Files");
    EXPECT_EQ(window.statusPanel(1), "1 Folders");
    EXPECT_EQ(window.statusPanel(2), "\\\\SRV01\\C$");
    EXPECT_EQ(tree->model()->index(0, FolderTreeModel::ColPercent).data().toString(), "100.00 %");

    // Closing during a scan cancels it; the window closes when the last worker has ended.
    Gate gate;
    // The hook runs in the scan's workers. The root has no parent and is listed freely; the worker
    // stops at the Windows folder below it. The gate is held by reference, so it has to exist
    // until the scan has ended.
    window.scanner()->beforeListing = [&](const FolderInfo& f) {
        if (f.parent)
            gate.pass();
    };
    QSignalSpy finished(&window, &QDialog::finished);
    window.btnScan()->click();
    // From here on a worker is certain to be held, so the scan cannot finish before the window is
    // closed.
    ASSERT_TRUE(gate.awaitWaiting());
    EXPECT_EQ(window.btnScan()->text(), "Stop");
    EXPECT_FALSE(window.cbPriority()->isEnabled());
    // The close is put off, not forgotten: the window stays visible and cancels the scan, and the
    // button is disabled while it does.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.btnScan()->text(), "Canceling ...");
    EXPECT_FALSE(window.btnScan()->isEnabled());
    gate.release();
    // No second close is asked for. Once the gate lets the worker end, the window finishes by
    // itself.
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.statusText()->text(), "Folder scanning was canceled.");
}

TEST_F(DiskToolsTest, TheFolderToolDestroyedMidScanWaitsForItsWorkers)
{
    // 2000 folders with one subfolder each give 4000 to list, work enough for the scan to be still
    // under way when the window is destroyed.
    for (int i = 0; i < 2000; ++i)
        QDir().mkpath(home.path() + QStringLiteral("/wide/f%1/g").arg(i));
    auto window = std::make_unique<TfrmFolderTreeSize>();
    window->SetRootFolder(home.path() + "/wide");
    window->btnScan()->click();
    // The click switches the state before it returns, so no wait is needed here.
    EXPECT_EQ(window->scanner()->state(), FolderTreeScanner::Scanning);
    // Destroyed with its workers under way: they are cancelled and waited for first.
    window.reset();
    // Handles what the workers left in the event queue, now that the window no longer exists.
    QCoreApplication::processEvents();
    SUCCEED();
}

} // namespace
