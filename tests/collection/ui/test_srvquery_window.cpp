// The "Querying servers" model and window: rows, counters, the progress bar's cap, the close
// timer, Cancel during a scan and the offer to collect the events of newly added servers.

#include "SrvQuery.h"
#include "SrvQueryModel.h"
#include "TestSupport.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace svl;

namespace {

// Feeds one server's whole report into the model: a progress text, the result text with its code,
// then the same result with the last flag set. The three calls must end as one row and one step of
// the counters, which is what the row and progress checks below rely on.
void serverResult(SrvQueryModel& m, const QString& server, int code)
{
    m.UpdateQueryRow(server, QStringLiteral("Querying server online status ..."), 0, false);
    m.UpdateQueryRow(server, QStringLiteral("Server is: x"), code, false);
    m.UpdateQueryRow(server, QStringLiteral("Server is: x"), code, true);
}

// Wires the model's callbacks to plain fields, so a test sets what the model is told and reads
// back what it did. The lambdas capture this, so an Offer must stay where it was built and not be
// copied or moved.
struct Offer {
    SrvQueryModel model;
    int newServers = 3;
    // Starts at -1 so that a stored count of 0 can be told from no call at all.
    int stored = -1;
    int rebuilt = 0;
    Offer()
    {
        model.RebuildServerIndex = [this] { ++rebuilt; };
        model.CountNewReachableServers = [this] { return newServers; };
        model.SetNewServerCount = [this](int n) { stored = n; };
        model.GetEventsEnabled = [] { return true; };
    }
};

// The 3 in the text comes from the default of newServers, so the two must change together. The
// control characters are compared too.
const QString kQuestion = QStringLiteral(
    "You have added 3 servers (successfully connected)\n\r\rDo you want to get the events from the added computers?");

} // namespace

TEST(SrvQueryWindow, AllOnlineClosesAfterTheDelayAndOffersRetrieval)
{
    test::ScriptedDialogs dialogs;
    // Queued up front because the question comes up while the test is still waiting for the window
    // to close.
    dialogs.answers.enqueue(mrYes);
    Offer o;
    TfrmSrvQuery window;
    window.setModel(&o.model);
    QSignalSpy retrieval(&o.model, &SrvQueryModel::retrievalOfNewServersRequested);
    o.model.Reset();
    o.model.RequestShow();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "Querying servers");
    EXPECT_EQ(window.lblInfo()->text(),
              "Contacting servers ...   Servers online: 0; Servers offline: 0; Servers with connection issues: 0");
    for (const char* s : {"a.corp.lan", "b.corp.lan", "c.corp.lan"})
        serverResult(o.model, QString::fromLatin1(s), 5);
    EXPECT_EQ(window.vst()->model()->rowCount(), 3);
    EXPECT_EQ(window.vst()->model()->index(0, 1).data().toString(), "Server is: x");
    // Nine updates arrived, yet the bar stands at 3: it counts servers, not calls.
    EXPECT_EQ(window.pgb()->value(), 3);
    o.model.ScanFinished();
    EXPECT_EQ(window.lblInfo()->text(),
              "Finished. Servers online: 3; Servers offline: 0; Servers with connection issues: 0");
    EXPECT_EQ(window.btnClose()->text(), "Finish");
    // The end of the scan alone asks nothing; the question belongs to the closing of the window.
    EXPECT_TRUE(dialogs.messages.isEmpty());
    // Without troubled servers the window closes itself after its close delay.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, SrvQueryModel::kCloseDelayMs + 10000));
    EXPECT_EQ(o.rebuilt, 1);
    EXPECT_EQ(o.stored, 3);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages.first().text, kQuestion);
    EXPECT_EQ(retrieval.size(), 1);
}

TEST(SrvQueryWindow, ConnectionIssuesKeepTheWindowOpenUntilFinish)
{
    test::ScriptedDialogs dialogs;
    dialogs.answers.enqueue(mrNo);
    Offer o;
    TfrmSrvQuery window;
    window.setModel(&o.model);
    QSignalSpy retrieval(&o.model, &SrvQueryModel::retrievalOfNewServersRequested);
    o.model.Reset();
    o.model.RequestShow();
    // The codes 5, 3 and 1 each land in a different counter, which gives the 1, 1, 1 in the text
    // below.
    serverResult(o.model, QStringLiteral("a"), 5);
    serverResult(o.model, QStringLiteral("b"), 3);
    serverResult(o.model, QStringLiteral("c"), 1);
    o.model.ScanFinished();
    EXPECT_EQ(o.model.infoText(), "Finished. Servers online: 1; Servers offline: 1; Servers with connection issues: 1");
    // Calls the timer's handler directly instead of waiting for the delay. With troubled servers
    // it must neither hide the window nor ask.
    o.model.tmrCloseTimer();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(dialogs.messages.isEmpty());
    QTest::mouseClick(window.btnClose(), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(retrieval.size(), 0); // answered No

    // The next scan starts from zero counts and no rows.
    o.model.Reset();
    EXPECT_EQ(o.model.rowCount(), 0);
    EXPECT_EQ(o.model.online() + o.model.offline() + o.model.issues(), 0);
    EXPECT_EQ(window.btnClose()->text(), "Cancel");
}

TEST(SrvQueryWindow, CancelHidesAndLaterRowsAreIgnored)
{
    test::ScriptedDialogs dialogs;
    Offer o;
    o.newServers = 0; // nothing new: no question
    TfrmSrvQuery window;
    window.setModel(&o.model);
    o.model.Reset();
    o.model.RequestShow();
    serverResult(o.model, QStringLiteral("a"), 5);
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    // Server b reports after the cancel, so the model must still hold one row and an online count
    // of 1.
    serverResult(o.model, QStringLiteral("b"), 5);
    o.model.ScanFinished();
    EXPECT_EQ(o.model.rowCount(), 1);
    EXPECT_EQ(o.model.online(), 1);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_FALSE(o.model.closeTimer().isActive());
}

TEST(SrvQueryWindow, RowsColoursImagesAndTheBarCap)
{
    SrvQueryModel m;
    m.Reset();
    // There is no window in this test, so the model is told directly that it is shown.
    m.FormShow();
    // Codes repeat as i % 6, so rows 0 to 5 hold codes 0 to 5 and the loop below can use a code as
    // its row number. With no maximum set, 130 servers also run past the bar's cap of 100.
    for (int i = 0; i < 130; ++i)
        serverResult(m, QStringLiteral("srv%1").arg(i), i % 6);
    EXPECT_EQ(m.progress(), 100);
    EXPECT_EQ(m.rowCount(), 130);
    struct Case {
        int code;
        QColor colour;
        int image;
    } cases[] = {{0, QColor(0, 0, 0x80), 4},    {1, QColor(0x80, 0x80, 0x80), 1}, {2, QColor(Qt::red), 3},
                 {3, QColor(Qt::red), 7},       {4, QColor(Qt::red), 6},          {5, QColor(0, 0x80, 0), 2}};
    for (const Case& c : cases) {
        const QModelIndex i = m.index(c.code, 0);
        EXPECT_EQ(i.data(Qt::ForegroundRole).value<QColor>(), c.colour) << c.code;
        EXPECT_EQ(i.data(SrvQueryModel::ImageIndexRole).toInt(), c.image) << c.code;
        // Only the first column carries an image.
        EXPECT_FALSE(m.index(c.code, 1).data(SrvQueryModel::ImageIndexRole).isValid());
    }
    // A server met again takes its first row.
    serverResult(m, QStringLiteral("srv0"), 1);
    EXPECT_EQ(m.rowCount(), 130);
    // srv0 first came in with code 0, so a 1 here shows that its old row was overwritten.
    EXPECT_EQ(m.rows().first().Code, 1);
}

TEST(SrvQueryWindow, TheBarCountsTheServersTheScanWasStartedForAndADeclinedOfferForgetsThem)
{
    test::ScriptedDialogs dialogs;
    Offer o;
    int cleared = 0;
    o.model.ClearNewServerFlags = [&cleared] { ++cleared; };
    TfrmSrvQuery window;
    window.setModel(&o.model);
    // Set before Reset, which must keep it: the bar still has a maximum of 3 afterwards.
    o.model.SetProgressMaximum(3); // three servers added
    o.model.Reset();
    o.model.RequestShow();
    EXPECT_EQ(window.pgb()->maximum(), 3);
    for (const char* s : {"a.corp.lan", "b.corp.lan", "c.corp.lan", "d.corp.lan"})
        serverResult(o.model, QString::fromLatin1(s), 5);
    EXPECT_EQ(o.model.progress(), 3); // full, and stays so
    EXPECT_EQ(window.pgb()->value(), 3);
    o.model.ScanFinished();
    dialogs.answers.enqueue(mrNo);
    window.btnClose()->click();
    ASSERT_EQ(dialogs.messages.size(), 1);
    // Answering No clears the new-server flags once.
    EXPECT_EQ(cleared, 1);
}
