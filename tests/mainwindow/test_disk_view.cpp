// The disk capacity view on a fixture database: the rows of the current list read off the main
// thread, the texts of free space and size, the "Errors and Warnings" choice and unchecked servers
// (rows and the pseudo-log's count alike), the colours and tooltip, and sorting by numbers.

#include "database_holders.h"
#include "event_view_fixture.h"

#include <QColor>
#include <QFont>
#include <QSqlQuery>

using namespace svl;
using svl::test::EventViewTest;

namespace {

class DiskViewTest : public EventViewTest {
protected:
    void SetUp() override
    {
        EventViewTest::SetUp();
        options().DiskInfoEnabled = true;
        options().DiskErrorLimit = 10;
        options().DiskWarningLimit = 20;
    }
    void disk(int srv, const QString& server, const QString& drive, double freeGb, double sizeGb,
              const QString& type, bool dirty = false, int list = 1, const QString& remarks = "The drive is OK.")
    {
        QSqlQuery q(file.db());
        q.prepare("INSERT INTO SrvDiskInfo (LstID, SrvID, Type, DT, Server, Drive, FreeSpace, Size, FileSystem, "
                  "MarkedDirty, Link, Remarks, FirstSeen_DT, FirstSeen_Size, AVGSize, AVGHour) "
                  "VALUES (?, ?, ?, '2024-03-30T10:00:00', ?, ?, ?, ?, 'NTFS', ?, ?, ?, '2024-03-30T10:00:00', ?, 0, 24)");
        for (const QVariant& v : QVariantList{list, srv, type, server, drive, freeGb, sizeGb, dirty ? 1 : 0,
                                              QStringLiteral("\\\\%1\\%2$").arg(server, drive.left(1)), remarks,
                                              freeGb})
            q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    // Selects the pseudo-log and waits for its rows.
    void showDisks(EventViewController& c)
    {
        c.RefreshEventBooks();
        c.waitForIdle();
        const int book = c.FindEventBookNode("SrvDiskInfo");
        ASSERT_GE(book, 0);
        c.selectBook(book);
        c.waitForIdle();
    }
    QStringList column(EventViewController& c, int col)
    {
        QStringList texts;
        for (int r = 0; r < c.diskList()->rowCount(); ++r)
            texts << c.diskList()->text(r, col);
        return texts;
    }
    QList<int> unchecked;
    void wire(EventViewController& c)
    {
        c.mainDatabase = [this] { return file.db(); };
        c.viewSettings = [this] {
            EventViewSettings s = settings();
            s.uncheckedServerIds = unchecked;
            return s;
        };
    }
};

TEST(DiskViewTexts, FreeSpaceAndSizeKeepTwoDecimalsAndTheUsersSeparators)
{
    struct Case {
        double freeGb, sizeGb;
        const char* freeText;
        const char* sizeText;
    };
    const Case cases[] = {
        {0, 0, "0.00% (0.00 GB)", "0.00 GB"}, // no division by zero
        {100, 2000, "5.00% (100.00 GB)", "2,000.00 GB"},
        {1.005, 3, "33.50% (1.00 GB)", "3.00 GB"},
    };
    for (const Case& c : cases) {
        DiskRowSet set;
        set.append("Information", "S", "C:", c.freeGb, c.sizeGb, "NTFS", false, "", "");
        DiskListModel m;
        m.setRows(std::make_shared<DiskRowSet>(set));
        EXPECT_EQ(m.text(0, DiskListModel::ColFreeSpace), c.freeText);
        EXPECT_EQ(m.text(0, DiskListModel::ColSize), c.sizeText);
        EXPECT_EQ(m.record(0).FreeText, c.freeText);
    }
}

TEST_F(DiskViewTest, ListsTheDrivesOfTheCurrentListWithTheirTexts)
{
    disk(1, "SRV1", "C:", 8, 100, "Error", false, 1, "The Free Space is below error limit.");
    disk(2, "SRV2", "D:", 50, 100, "Information", true);
    disk(3, "OTHER", "C:", 50, 100, "Information", false, 2); // another list
    EventViewController c;
    wire(c);
    showDisks(c);
    EXPECT_EQ(c.ListMode, 1);
    ASSERT_EQ(c.diskList()->rowCount(), 2);
    EXPECT_EQ(column(c, DiskListModel::ColServer), (QStringList{"SRV1", "SRV2"}));
    EXPECT_EQ(column(c, DiskListModel::ColMarkedDirty), (QStringList{"False", "True"}));
    EXPECT_EQ(column(c, DiskListModel::ColLink), (QStringList{"\\\\SRV1\\C$", "\\\\SRV2\\D$"}));
    EXPECT_EQ(test::shownText(c.diskList()->data(c.diskList()->index(0, 0), Qt::ToolTipRole).toString()),
              "Drive C: on SRV1: The Free Space is below error limit.");
    EXPECT_EQ(c.diskList()->data(c.diskList()->index(0, 0), DiskListModel::ImageIndexRole).toInt(), 9);
    const TLDriveInfRec rec = c.diskRecord(1);
    EXPECT_EQ(rec.MarkedDirty, 1);
    EXPECT_DOUBLE_EQ(rec.FreePercent, 50.0);
    EXPECT_TRUE(c.EventsQueryText.contains("FROM [SrvDiskInfo]"));
    EXPECT_TRUE(c.eventsPanelCaption().startsWith("Server Disk Capacity:   Number of records in the database: 2"));
    // The event list stays empty in disk mode, and returns with its rows in event mode.
    EXPECT_EQ(c.list()->rowCount(), 0);
}

TEST_F(DiskViewTest, ErrorsAndWarningsAndUncheckedServersLeaveRowsAndCountsAlike)
{
    disk(1, "SRV1", "C:", 5, 100, "Error");
    disk(1, "SRV1", "D:", 15, 100, "Warning");
    disk(2, "SRV2", "C:", 50, 100, "Information");
    disk(3, "SRV3", "C:", 1, 100, "Error");
    struct Case {
        int filter;
        QList<int> unchecked;
        QStringList drives; // server:drive, in load order
    };
    const Case cases[] = {
        {0, {}, {"SRV1C:", "SRV1D:", "SRV2C:", "SRV3C:"}},
        {1, {}, {"SRV1C:", "SRV1D:", "SRV3C:"}},
        {0, {3}, {"SRV1C:", "SRV1D:", "SRV2C:"}},
        {1, {1, 3}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.filter);
        EventViewController c;
        wire(c);
        unchecked = k.unchecked;
        c.diskFilterIndex = k.filter;
        showDisks(c);
        QStringList got;
        for (int r = 0; r < c.diskList()->rowCount(); ++r)
            got << c.diskList()->text(r, 1) + c.diskList()->text(r, 2);
        got.sort();
        EXPECT_EQ(got, k.drives);
        const TEventBook* book = c.books()->book(c.FindEventBookNode("SrvDiskInfo"));
        EXPECT_EQ(book->CountFoff, k.drives.size());
        EXPECT_EQ(book->Total, 4);
    }
}

TEST_F(DiskViewTest, ChangingTheDiskChoiceReloadsWithARecount)
{
    disk(1, "SRV1", "C:", 5, 100, "Error");
    disk(2, "SRV2", "C:", 50, 100, "Information");
    EventViewController c;
    wire(c);
    showDisks(c);
    ASSERT_EQ(c.diskList()->rowCount(), 2);
    c.setDiskFilterIndex(1);
    c.waitForIdle();
    EXPECT_EQ(c.diskList()->rowCount(), 1);
    EXPECT_EQ(c.books()->book(c.FindEventBookNode("SrvDiskInfo"))->CountFoff, 1);
}

TEST_F(DiskViewTest, ColoursFollowTypeDirtyFlagAndErrorLimit)
{
    struct Case {
        const char* type;
        double freeGb;
        bool dirty;
        bool freeBold, freeRed, dirtyRed;
    };
    const Case cases[] = {
        {"Error", 100, false, true, true, false},      // 5% of 2,000 GB with an error limit of 10
        {"Error", 210, false, true, true, false},      // 10.5%: the whole-number part 10 is at the limit
        {"Error", 600, true, false, false, true},      // dirty with enough space: only the flag is red
        {"Warning", 300, false, true, false, false},   // 15%: bold, not red
        {"Information", 1000, true, false, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.type) + " " + std::to_string(k.freeGb));
        auto set = std::make_shared<DiskRowSet>();
        set->append(k.type, "S", "C:", k.freeGb, 2000, "NTFS", k.dirty, "", "");
        DiskListModel m;
        m.setErrorLimit(10);
        m.setRows(set);
        auto bold = [&](int col) { return m.data(m.index(0, col), Qt::FontRole).value<QFont>().bold(); };
        auto red = [&](int col) { return m.data(m.index(0, col), Qt::ForegroundRole).value<QColor>() == QColor(Qt::red); };
        EXPECT_EQ(bold(DiskListModel::ColFreeSpace), k.freeBold);
        EXPECT_EQ(red(DiskListModel::ColFreeSpace), k.freeRed);
        EXPECT_EQ(red(DiskListModel::ColMarkedDirty), k.dirtyRed);
        EXPECT_EQ(bold(DiskListModel::ColMarkedDirty), k.dirtyRed);
        EXPECT_FALSE(bold(DiskListModel::ColServer));
    }
}

TEST_F(DiskViewTest, SizesAndPercentagesSortByTheirNumbersAndDirtyDrivesComeFirst)
{
    disk(1, "A", "C:", 9, 9.5, "Information");   // 94.7%
    disk(1, "B", "C:", 1, 10, "Error", true);    // 10%
    disk(1, "C", "C:", 20, 100, "Warning");      // 20%
    disk(1, "D", "C:", 90, 1000, "Error", true); // 9%
    EventViewController c;
    wire(c);
    showDisks(c);
    // At start: by server, ascending.
    EXPECT_EQ(column(c, DiskListModel::ColServer), (QStringList{"A", "B", "C", "D"}));
    // A click flips the direction on every click, also when the column changes: descending.
    c.headerClicked(DiskListModel::ColSize);
    EXPECT_EQ(column(c, DiskListModel::ColServer), (QStringList{"D", "C", "B", "A"}));
    c.headerClicked(DiskListModel::ColSize);
    EXPECT_EQ(column(c, DiskListModel::ColSize),
              (QStringList{"9.50 GB", "10.00 GB", "100.00 GB", "1,000.00 GB"}));
    c.headerClicked(DiskListModel::ColFreeSpace);
    EXPECT_EQ(column(c, DiskListModel::ColServer), (QStringList{"A", "C", "B", "D"}));
    c.headerClicked(DiskListModel::ColMarkedDirty); // ascending: dirty first, load order kept
    EXPECT_EQ(column(c, DiskListModel::ColServer), (QStringList{"B", "D", "A", "C"}));
    // The remembered sort is applied to the next load.
    c.ReloadEventView(false);
    c.waitForIdle();
    EXPECT_EQ(column(c, DiskListModel::ColServer), (QStringList{"B", "D", "A", "C"}));
    EXPECT_EQ(c.sortColumn(), int(DiskListModel::ColMarkedDirty));
}

// A refresh keeps the disk rows until the new ones arrive; a header clicked meanwhile sorts the
// kept rows, and the new rows come in that order too.
TEST_F(DiskViewTest, AHeaderClickedWhileTheDisksReloadSortsTheNewRows)
{
    disk(1, "A", "C:", 9, 10, "Information");
    disk(1, "B", "C:", 9, 10, "Information");
    EventViewController c;
    wire(c);
    showDisks(c);
    ASSERT_EQ(column(c, DiskListModel::ColServer), (QStringList{"A", "B"}));
    {
        const test::ExclusiveHolder held(file.db());
        disk(1, "C", "C:", 9, 10, "Information");
        c.ReloadEventView(false);
        EXPECT_EQ(column(c, DiskListModel::ColServer), (QStringList{"A", "B"}))
            << "kept while the new rows load";
        c.headerClicked(DiskListModel::ColServer); // descending
        EXPECT_EQ(column(c, DiskListModel::ColServer), (QStringList{"B", "A"}));
    }
    c.waitForIdle();
    EXPECT_EQ(column(c, DiskListModel::ColServer), (QStringList{"C", "B", "A"}));
}

TEST_F(DiskViewTest, ANewerLoadReplacesAnOlderOneAndEventModeClearsTheDisks)
{
    disk(1, "SRV1", "C:", 5, 100, "Error");
    event("2024-03-31T09:00:00", "src");
    EventViewController c;
    wire(c);
    showDisks(c);
    // Two reloads at once: only the newest result is shown, once.
    c.ReloadEventView(false);
    c.ReloadEventView(false);
    c.waitForIdle();
    EXPECT_EQ(c.diskList()->rowCount(), 1);
    c.selectBook(c.FindEventBookNode("System"));
    c.waitForIdle();
    EXPECT_EQ(c.ListMode, 0);
    EXPECT_EQ(c.diskList()->rowCount(), 0);
    EXPECT_EQ(c.list()->rowCount(), 1);
}

// The warnings of "Explore Drive" quote the server's name and its share's, which come from the
// server: a right-to-left override in them is shown escaped and cannot turn the warning around.
TEST(ExploreDriveWarnings, IsolateTheNamesOfTheServer)
{
    test::ScriptedDialogs dialogs;
    const QString server = QString::fromUtf8("SRV\u202E01");
    const auto shown = [](QString text) { return text.replace(QChar(0x202E), QStringLiteral("\\u202E")); };
    TLDriveInfRec offline;
    offline.Server = server;
    offline.Link = "\\\\" + server + "\\C$";
    TLDriveInfRec noShare; // a link without a share, which maps to nothing
    noShare.Server = "SRV01";
    noShare.Link = "\\\\" + server;
    const struct {
        const char* what;
        TLDriveInfRec row;
        bool reachable;
        QString begins;
    } cases[] = {
        {"offline", offline, false,
         "The server " + shown(server) + " seems to be offline or acces is denied."},
        {"a link that maps to nothing", noShare, true, shown(noShare.Link) + ": "},
    };
    for (const auto& c : cases) {
        dialogs.messages.clear();
        EXPECT_FALSE(ExploreDrive(c.row, c.reachable)) << c.what;
        ASSERT_EQ(dialogs.messages.size(), 1) << c.what;
        EXPECT_TRUE(dialogs.messages[0].text.startsWith(c.begins))
            << c.what << ": " << dialogs.messages[0].text.toStdString();
    }
}

} // namespace
