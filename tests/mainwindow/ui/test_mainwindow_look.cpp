// How the main window looks offscreen, in every style: disabled commands look disabled, links and
// counts are readable, the layout saved is the layout applied, the texts fit the designed widths
// (or show themselves whole as a tip), and a remote text's directional controls act within it in
// every line of the program's own that shows it.

#include "main_window_fixture.h"

#include "AppContext.h"
#include "AppLog.h"
#include "ConnectionAnalyzer.h"
#include "DBConnection.h"
#include "DiskView.h"
#include "EventDetails.h"
#include "EventListModel.h"
#include "EventView.h"
#include "EventViewWidgets.h"
#include "Main.h"
#include "ModalDriver.h"
#include "Options.h"
#include "PrintableText.h"
#include "RetrievalRows.h"
#include "ServerTreeModel.h"
#include "ServerTreePanel.h"
#include "ServersInfo.h"
#include "SrvCredManager.h"
#include "TestEvents.h"
#include "TestSupport.h"
#include "WindowRules.h"
#include "svlHostHelpers.h"
#include "svlText.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTextLayout>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cmath>

using namespace svl;

namespace {

double luminance(const QColor& c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The contrast ratio of two colours (1 to 21).
double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

int distance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The colour a widget draws its text in: of its pixels, the one farthest from its background
// (its top-left pixel).
QColor ink(QWidget* w)
{
    const QImage image = w->grab().toImage();
    const QColor background = image.pixelColor(0, 0);
    QColor farthest = background;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (distance(c, background) > distance(farthest, background))
                farthest = c;
        }
    return farthest;
}

class MainWindowLook : public test::MainWindowTest {};

QString withoutDirectionalControls(const QString& text)
{
    QString out;
    for (const QChar c : text)
        if (!platform::isBidiControl(c.unicode()))
            out += c;
    return out;
}

// A line of the program's own with a remote text in each "%R" of its pattern, as it is shown: the
// program's own text stands as it is, each remote part is one isolate (U+2068 up to the U+2069
// that closes it) holding the remote text's visible characters, and the program's own text reads
// left to right when the line is laid out.
::testing::AssertionResult ownTextStandsAroundIsolated(const QString& line, const QString& pattern,
                                                       const QString& remote)
{
    const QStringList own = pattern.split(QStringLiteral("%R"));
    QList<std::pair<qsizetype, qsizetype>> ownSpans;
    qsizetype at = 0;
    for (qsizetype i = 0; i < own.size(); ++i) {
        if (!QStringView(line).mid(at).startsWith(own[i]))
            return ::testing::AssertionFailure()
                   << "the program's own text \"" << own[i].toStdString()
                   << "\" is not where it belongs in \"" << line.toStdString() << "\"";
        ownSpans.append({at, own[i].size()});
        at += own[i].size();
        if (i + 1 == own.size())
            break;
        if (at >= line.size() || line[at] != QChar(0x2068))
            return ::testing::AssertionFailure()
                   << "remote part " << i + 1 << " is not isolated in \"" << line.toStdString() << "\"";
        int depth = 0;
        qsizetype end = at;
        for (; end < line.size(); ++end) {
            const char16_t c = line[end].unicode();
            if (c >= 0x2066 && c <= 0x2068)
                ++depth;
            else if (c == 0x2069 && --depth == 0)
                break;
        }
        if (end == line.size())
            return ::testing::AssertionFailure()
                   << "the isolate of remote part " << i + 1 << " is never closed";
        if (withoutDirectionalControls(line.mid(at, end + 1 - at)) != withoutDirectionalControls(remote))
            return ::testing::AssertionFailure()
                   << "remote part " << i + 1 << " does not show the remote text";
        at = end + 1;
    }
    if (at != line.size())
        return ::testing::AssertionFailure() << "the line goes on after the program's own text";
    QTextLayout layout(line, QApplication::font());
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine shown = layout.createLine();
    shown.setLineWidth(1e6);
    layout.endLayout();
    for (const auto& [from, size] : ownSpans)
        for (qsizetype i = from + 1; i < from + size; ++i)
            if (shown.cursorToX(int(i)) <= shown.cursorToX(int(i - 1)))
                return ::testing::AssertionFailure()
                       << "the program's own text does not read left to right at " << i << " in \""
                       << line.toStdString() << "\"";
    return ::testing::AssertionSuccess();
}

} // namespace

TEST_F(MainWindowLook, DisabledCommandsLookDisabledInEveryStyle)
{
    TMainForm form;
    form.resize(1200, 800);
    form.show();
    QAction* refresh = form.findAction("aAddSingleServer");
    auto* link = form.navigationBar()->findChild<QPushButton*>("lnk_aAddSingleServer");
    ASSERT_TRUE(link);
    QToolBar* filters = form.findChild<QToolBar*>("FilterToolbar");
    QAction* manage = form.findAction("aFiltersManage");
    auto* button = qobject_cast<QToolButton*>(filters->widgetForAction(manage));
    ASSERT_TRUE(button);
    form.navigationBar()->setCurrentIndex(1);
    for (const TUIStyle& s : UIStyles()) {
        form.ApplyUIStyle(s.index);
        const QPalette pal = QApplication::palette();
        // A disabled text lies well on the way from the enabled text to its background.
        const std::pair<QPalette::ColorRole, QPalette::ColorRole> roles[] = {
            {QPalette::WindowText, QPalette::Window}, {QPalette::ButtonText, QPalette::Button},
            {QPalette::Text, QPalette::Base}};
        for (const auto& [role, background] : roles) {
            const QColor active = pal.color(QPalette::Active, role);
            EXPECT_GE(distance(active, pal.color(QPalette::Disabled, role)),
                      0.4 * distance(active, pal.color(QPalette::Active, background)))
                << s.caption << " role " << int(role);
        }
        // Drawn: a disabled link and a disabled tool bar button in another colour than enabled.
        for (QWidget* w : {static_cast<QWidget*>(link), static_cast<QWidget*>(button)}) {
            QAction* action = w == link ? refresh : manage;
            action->setEnabled(true);
            const QColor enabled = ink(w);
            action->setEnabled(false);
            const QColor disabled = ink(w);
            EXPECT_GT(distance(enabled, disabled), 120) << s.caption << " " << w->objectName().toStdString();
            // Still legible on its own background.
            EXPECT_GT(contrast(disabled, w->grab().toImage().pixelColor(0, 0)), 1.5) << s.caption;
        }
    }
    form.close();
}

TEST_F(MainWindowLook, LinksAndCountsAreReadableInEveryStyle)
{
    TMainForm form;
    form.resize(1200, 800);
    form.show();
    auto* look = form.findChild<QLabel*>("lblLook1");
    ASSERT_TRUE(look);
    for (const TUIStyle& s : UIStyles()) {
        form.ApplyUIStyle(s.index);
        const QPalette pal = QApplication::palette();
        // The book counts are drawn on the list's base, the links on the window.
        EXPECT_GE(contrast(pal.color(QPalette::Link), pal.color(QPalette::Base)), 4.5) << s.caption;
        EXPECT_GE(contrast(pal.color(QPalette::Link), pal.color(QPalette::Window)), 4.5) << s.caption;
        const QImage image = look->grab().toImage();
        EXPECT_GE(contrast(ink(look), image.pixelColor(0, 0)), 3.0)
            << s.caption << " " << ink(look).name().toStdString() << " on "
            << image.pixelColor(0, 0).name().toStdString() << " " << look->text().toStdString() << " "
            << look->isVisible();
    }
    form.close();
}

TEST_F(MainWindowLook, TheEventBookListKeepsTheHeightItWasGivenAcrossRestarts)
{
    storeOptions([](TOptions& o) { o.LayoutEventBooksHeight = 200; });
    for (int run = 0; run < 3; ++run) {
        {
            TMainForm form;
            form.resize(1000, 700);
            form.show();
            QCoreApplication::processEvents();
            form.resize(1600, 1000); // maximised after it first showed
            QCoreApplication::processEvents();
            auto* split = form.findChild<QSplitter*>("pnlBooksSplit");
            ASSERT_TRUE(split);
            EXPECT_EQ(split->sizes().value(1), 200) << "run " << run;
            QWidget* quick = split->widget(0);
            EXPECT_GE(quick->height(), quick->minimumSizeHint().height()) << "run " << run;
            form.close();
        }
        LoadOptions();
        EXPECT_EQ(options().LayoutEventBooksHeight, 200) << "run " << run;
    }
}

TEST_F(MainWindowLook, TextsFitTheDesignedWidths)
{
    for (const int navWidth : {228, 240}) {
        storeOptions([navWidth](TOptions& o) {
            o.LayoutLeftWidth = navWidth;
            o.ViewListMode = 6;
            o.ViewInformation = true;
        });
        TMainForm form;
        form.resize(992, 660); // the smallest the window gets
        form.show();
        QCoreApplication::processEvents();
        // The navigation bar shows its boxes whole, without a sideways scroll bar.
        auto* remember = form.findChild<QCheckBox*>("cb1");
        EXPECT_GE(remember->width(), remember->sizeHint().width()) << navWidth;
        for (auto* area : form.navigationBar()->findChildren<QScrollArea*>())
            EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << navWidth;
        // Every tool bar shows all of its commands (none behind the extension button).
        for (QToolBar* tb : form.findChildren<QToolBar*>()) {
            auto* more = tb->findChild<QToolButton*>("qt_toolbar_ext_button");
            EXPECT_TRUE(!more || !more->isVisible()) << tb->objectName().toStdString();
        }
        form.close();
    }

    // The widest time of the day fits the designed 120 pixels of "Date and Time"; a text cut to
    // its column shows itself whole as the cell's tip.
    TMainForm form;
    form.resize(1200, 800);
    form.show();
    const QSqlDatabase db = form.database()->database();
    test::insertEvent(db, {.list = options().CurrentServerListID,
                           .dt = "2024-12-28T22:58:58",
                           .source = "Microsoft-Windows-Security-SPP-UX-Notifications-ErrorReporting"});
    showLog(form, "System");
    EventListView* list = form.eventListView();
    ASSERT_EQ(list->model()->rowCount(), 1);
    EXPECT_EQ(list->header()->sectionSize(EventListModel::ColDateTime), 120);
    const QModelIndex date = list->model()->index(0, EventListModel::ColDateTime);
    EXPECT_TRUE(date.data().toString().contains("10:58:58")) << date.data().toString().toStdString();
    EXPECT_EQ(list->cellToolTip(date), QString());
    const QModelIndex source = list->model()->index(0, EventListModel::ColSource);
    EXPECT_EQ(list->cellToolTip(source), "Microsoft-Windows-Security-SPP-UX-Notifications-ErrorReporting");
    form.close();
}

TEST_F(MainWindowLook, ACutCellsTipShowsTheTextAsItIs)
{
    // A source, user or description comes from another computer: the tip shows its characters,
    // never a picture or a link its markup would make.
    storeOptions([](TOptions& o) {
        o.ViewListMode = 6;
        o.ViewInformation = true;
    });
    TMainForm form;
    form.resize(1200, 800);
    form.show();
    const QString picture = QStringLiteral("<img src=/usr/share/pixmaps/debian-logo.png width=600>");
    test::insertEvent(form.database()->database(),
                      {.list = options().CurrentServerListID, .dt = "2024-12-28T22:58:58", .source = picture});
    showLog(form, "System");
    EventListView* list = form.eventListView();
    ASSERT_EQ(list->model()->rowCount(), 1);
    const QModelIndex source = list->model()->index(0, EventListModel::ColSource);
    ASSERT_EQ(list->cellToolTip(source), picture); // cut to its column
    const QRect cell = list->visualRect(source);
    QHelpEvent help(QEvent::ToolTip, cell.center(), list->viewport()->mapToGlobal(cell.center()));
    QCoreApplication::sendEvent(list->viewport(), &help);
    const QLabel* tip = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!tip && w->objectName() == QLatin1String("qtooltip_label"))
            tip = qobject_cast<QLabel*>(w);
    ASSERT_TRUE(tip);
    EXPECT_EQ(test::shownText(tip->text()), picture) << tip->text().toStdString();
    form.close();
}

// Texts from another computer may be of any length: in the detail panel each stays within the
// panel's own space (cut or wrapped there), and the navigation bar keeps its width and its
// captions ("Get Events" and the view boxes) whatever row is selected.
TEST_F(MainWindowLook, ALongTextInTheDetailPanelLeavesTheNavigationBarItsWidth)
{
    storeOptions([](TOptions& o) {
        o.ViewListMode = 6;
        o.ViewInformation = true;
    });
    const QString word(5000, QChar('S'));
    QString words;
    for (int i = 0; i < 500; ++i)
        words += QStringLiteral("Source%1 ").arg(i);
    const struct Case {
        const char* what;
        test::TestEvent event;
    } cases[] = {
        {"a source of one word", {.source = word}},
        {"a source of many words", {.source = words}},
        {"an event ID", {.eventId = word}},
        {"a description of one word", {.message = word}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TMainForm form;
        form.resize(1600, 1000);
        form.show();
        QCoreApplication::processEvents();
        QToolBox* nav = form.navigationBar();
        auto* getEvents = form.findChild<QPushButton*>("btnGetEvents");
        auto* consolidated = form.findChild<QCheckBox*>("cb3");
        ASSERT_TRUE(getEvents && consolidated);
        const int navWidth = nav->width();
        ASSERT_GE(navWidth, 200);
        test::TestEvent e = c.event;
        e.list = options().CurrentServerListID;
        e.dt = "2024-05-10T11:00:00";
        execSql(form.database()->database(), "DELETE FROM svlEventLogs");
        test::insertEvent(form.database()->database(), e);
        showLog(form, "System");
        auto* detail = form.findChild<EventDetailPanel*>("pnlEventDetail");
        ASSERT_EQ(form.eventListView()->model()->rowCount(), 1);
        ASSERT_TRUE(detail->captionText().contains(e.source) && detail->captionText().contains(e.eventId));
        // The layout follows the new texts at once, and again when the window is resized.
        for (const int width : {1600, 1500}) {
            form.resize(width, 1000);
            QCoreApplication::processEvents();
            EXPECT_EQ(nav->width(), navWidth) << width;
            EXPECT_GE(getEvents->width(), getEvents->sizeHint().width()) << width;
            EXPECT_GE(consolidated->width(), consolidated->sizeHint().width()) << width;
            // The panel and its caption stay inside the events panel.
            EXPECT_LE(detail->caption()->geometry().right(), detail->width()) << width;
            EXPECT_LE(detail->x() + detail->width(), detail->parentWidget()->width()) << width;
        }
        form.close();
    }
}

// A name, source or other text read from another computer (or the shared database) may hold
// directional controls: an override left open, or an isolate closed that it never opened, which
// would end the isolate around it. In every caption, label, title, tip and row of the program's
// own that embeds such a text, the text is isolated and the program's own words around it are
// left as they are and read as they should.
TEST_F(MainWindowLook, ARemoteTextsDirectionalControlsActWithinItInEveryLineThatShowsIt)
{
    storeOptions([](TOptions& o) {
        o.ViewListMode = 6;
        o.ViewInformation = true;
        o.FilterEnabled = false;
        o.ViewConsolidated = false;
    });
    TMainForm form;
    form.resize(1600, 1000);
    form.show();
    const QSqlDatabase db = form.database()->database();
    const int list = options().CurrentServerListID;
    execSql(db, "INSERT INTO svlSrvBooks (LstID, SrvID, EventLog) VALUES (?, 1, 'System')", {list});
    ServerTreeModel* tree = form.serverTreePanel()->model();
    auto nameTheList = [&](const QString& name) {
        execSql(db, "UPDATE svlSrvLists SET ListName = ? WHERE LstID = ?", {name, list});
        tree->RefreshServerLists();
        tree->RefreshNavigationCaption();
    };
    const QString local = GetLocalComputerName();
    const QString address = HostNameToAddress(local).Address;
    const QString detected = AddressToHostName(address);
    const struct {
        const char* where;
        QString pattern;
        std::function<QString(const QString& remote)> shown;
    } lines[] = {
        {"the caption above the event list (a log's name)",
         "%R:   Number of records in the database: 1 / Number of records in current view: 1",
         [&](const QString& r) {
             execSql(db, "INSERT INTO svlSrvBooks (LstID, SrvID, EventLog) VALUES (?, 1, ?)", {list, r});
             test::insertEvent(db, {.list = list, .log = r, .dt = "2024-05-10T11:00:00"});
             showLog(form, r);
             return form.eventView()->eventsPanelCaption();
         }},
        {"the detail panel's caption (event ID and source)",
         "Event Information [Event ID: %R, Source: %R, Type: Error]",
         [&](const QString& r) {
             execSql(db, "DELETE FROM svlEventLogs WHERE EventLog = 'System'");
             test::insertEvent(
                 db, {.list = list, .type = "Error", .dt = "2024-05-10T11:00:00", .source = r, .eventId = r});
             showLog(form, "System");
             QItemSelectionModel* selection = form.eventListView()->selectionModel();
             selection->clear();
             selection->setCurrentIndex(form.eventListView()->model()->index(0, 0),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
             return form.findChild<EventDetailPanel*>("pnlEventDetail")->captionText();
         }},
        {"the Event Details window's computer", "%R.%R",
         [](const QString& r) {
             TEventRec row;
             row.Computer = r;
             row.Domain = r;
             return EventComputerText(row, true);
         }},
        {"the navigation bar's server list", "Server List: %R",
         [&](const QString& r) {
             nameTheList(r);
             return form.serverTreePanel()->listNameLabel()->text();
         }},
        {"the credential manager's credentials box", " %R Credentials ",
         [&](const QString& r) {
             nameTheList(r);
             TfrmSrvCredManager manager(tree);
             return manager.gbCredentials->title();
         }},
        {"the credential manager's current list", "%R (active)",
         [&](const QString& r) {
             nameTheList(r);
             TfrmSrvCredManager manager(tree);
             return manager.vstSrvList->selectedItems().value(0)->text(0);
         }},
        {"the list of servers having a log", "List of servers having the %R Event Log",
         [&](const QString& r) {
             QString label;
             test::whenModal<QDialog>([&label](QDialog* d) {
                 label = d->findChild<QLabel*>()->text();
                 d->accept();
             });
             ShowServersHavingEventLog(&form, r, {});
             return label;
         }},
        {"a row of the Retrieving Details window", "%R / %R",
         [](const QString& r) {
             return TRetrievalRows::cellText(TThrLog{r, r, {}, false, 0}, 0);
         }},
        {"a disk's tip in the disk list", "Drive %R on %R: %R",
         [](const QString& r) {
             auto disks = std::make_shared<DiskRowSet>();
             disks->append("Warning", r, r, 1.0, 10.0, "NTFS", false, QString(), r);
             DiskListModel model;
             model.setRows(disks);
             return model.toolTip(0);
         }},
        {"a group's account in the server tree", "(%R)",
         [&](const QString& r) {
             execSql(db, "INSERT INTO svlCredentials (LstID, UserName, Password) VALUES (?, ?, '')",
                     {list, r});
             execSql(db,
                     "INSERT INTO svlSrvGroups (LstID, CrdID, GroupName) "
                     "VALUES (?, (SELECT MAX(CrdID) FROM svlCredentials), ?)",
                     {list, QStringLiteral("Group of ") + r});
             tree->LoadServerTree();
             for (const QModelIndex& i : tree->nodesInTreeOrder())
                 if (i.data().toString() == QStringLiteral("Group of ") + r)
                     return i.data(ServerTreeModel::SecondTextRole).toString();
             return QString();
         }},
        {"the server information window's status", "Getting information... %R",
         [](const QString& r) {
             ServersInfoModel model;
             model.BeginRefresh({r});
             return model.status();
         }},
        {"the connection analyzer's name check (the stored FQDN)",
         "Test returned IP Address: " + address + ", FQDN: " + detected +
             "  Warning: The FQDN stored in SVL (%R) is different than currently detected (" + detected +
             "). This may indicate some DNS issues.",
         [&](const QString& r) {
             AnalyzeContext context;
             const TTaskRec row = RunAnalyzeTest(0, {local, QString(), QString(), r}, context);
             return DisplayLineBreaks(row.Detail).replace(QLatin1Char('\n'), QLatin1Char(' '));
         }},
    };
    const QString remotes[] = {
        QStringLiteral("Sec") + QChar(0x202E) + QStringLiteral("ytiru"), // an override left open
        QStringLiteral("Fin") + QChar(0x2069) + QChar(0x202E) +
            QStringLiteral("ance"),                            // an isolate closed first
        QChar(0x2067) + QStringLiteral("Tel"),                 // an isolate left open
        QStringLiteral("Ops") + QChar(0x202C) + QChar(0x2066), // a pop and an isolate
    };
    ASSERT_FALSE(address.isEmpty()) << local.toStdString();
    for (const auto& l : lines)
        for (const QString& r : remotes) {
            SCOPED_TRACE(std::string(l.where) + ", remote text " + platform::printableText(r).toStdString());
            EXPECT_TRUE(ownTextStandsAroundIsolated(l.shown(r), l.pattern, r));
        }
    form.close();
}
