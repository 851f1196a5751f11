// The "Retrieving Details" window offscreen, driven by a real retrieval on the simulated network.

#include "RetrievingDlg.h"
#include "../retrieval_support.h"

#include <QLabel>
#include <QPushButton>
#include <QTreeView>

using namespace svl;
using namespace svl::test;

namespace {

// The pattern may match anywhere in the text unless it is anchored with ^ or $. Searching the
// whole list spares the tests from relying on the order of the rows.
bool anyMatches(const QStringList& texts, const QRegularExpression& re)
{
    for (const QString& t : texts)
        if (re.match(t).hasMatch())
            return true;
    return false;
}

// Connects the window to a retrieval and records what it tells its owner through the two
// callbacks. The window and the spy are declared after the retrieval they refer to, so they are
// destroyed before it.
class RetrievingDlg : public RetrievalFixture {
protected:
    void SetUp() override
    {
        RetrievalFixture::SetUp();
        dlg.attach(&retrieval);
        // Keeps the history and not just the last value, so a test can check both the order and
        // the number of calls.
        dlg.SetRetrievalControlsEnabled = [this](bool enabled) { controls.append(enabled); };
        dlg.ShowDetailLabel = [this](bool visible) { label = visible; };
    }
    // Reads the rows through the view's model, as the user sees them, with the two columns joined
    // by " | ". A row with an empty second column therefore ends in " | ".
    QStringList viewTexts() const
    {
        QStringList texts;
        QAbstractItemModel* m = dlg.vst()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            texts.append(m->index(r, 0).data().toString() + " | " + m->index(r, 1).data().toString());
        return texts;
    }

    // Waits (running the event loop) for the retrieval's end.
    bool waitEnded() { return ended.count() > 0 || ended.wait(20000); }

    TRetrieval retrieval;
    // QSignalSpy::wait() waits for a new signal, so waitEnded() looks at the count first;
    // otherwise an end that has already been signalled would be waited for until the timeout.
    QSignalSpy ended{&retrieval, &TRetrieval::finished};
    TfrmRetrievingDlg dlg;
    QList<bool> controls;
    bool label = false;
};

// Follows the window from the start over the end of the retrieval to its closing step, which also
// gives the controls back to the owner.
TEST_F(RetrievingDlg, ShowsEveryRowAndClosesItselfAfterTheEnd)
{
    makeNetwork(2, {"Application", "System"});
    append("SRV1", "Application", 30);
    append("SRV2", "System", 10);
    ASSERT_EQ(retrieval.start(request()), TRetrieval::Started);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.InUse());
    EXPECT_EQ(controls, QList<bool>{false});
    EXPECT_EQ(dlg.btnCancel()->text(), "Cancel");
    ASSERT_TRUE(waitEnded());

    const QStringList rows = viewTexts();
    // Two computers with two logs each make four logs, but only two of them hold events. Their
    // rows stay, and the row with the total makes three.
    ASSERT_EQ(rows.size(), 3) << rows.join("\n").toStdString();
    EXPECT_TRUE(anyMatches(rows, QRegularExpression(
        "^srv1\\.corp\\.lan / Application \\| Retrieving completed! Running Time: \\d+\\.\\d\\d sec$")));
    EXPECT_TRUE(anyMatches(rows, QRegularExpression("^srv2\\.corp\\.lan / System \\| Retrieving completed!")));
    EXPECT_TRUE(rows.last().startsWith("Retrieving Completed. Total Running Time: "));
    // The label repeats the first column of the total row, so the part before the separator is
    // compared.
    EXPECT_EQ(dlg.lbRunThr()->text(), rows.last().section(" | ", 0, 0));
    EXPECT_EQ(dlg.vst()->model()->headerData(0, Qt::Horizontal).toString(), "Computer Name / Event Log");
    EXPECT_EQ(dlg.vst()->model()->headerData(1, Qt::Horizontal).toString(), "Retrieving Information");
    EXPECT_EQ(dlg.vst()->model()->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::darkGreen));

    // The end: Close, and the close timer of 1.5 seconds runs.
    EXPECT_EQ(dlg.btnCancel()->text(), "Close");
    EXPECT_TRUE(dlg.tmrClose()->isActive());
    EXPECT_EQ(dlg.tmrClose()->interval(), 1500);
    dlg.tmrCloseTimer(); // as the timer fires
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.InUse());
    // Switched off at the start and on again once, so the owner's controls are usable when the
    // window is out of use.
    EXPECT_EQ(controls, (QList<bool>{false, true}));
    EXPECT_EQ(dlg.vst()->model()->rowCount(), 0);
    EXPECT_FALSE(label);
}

// Cancels in the middle of the work from inside a status change, the way a user would while rows
// are being updated.
TEST_F(RetrievingDlg, CancelStopsTheRetrievalAndThenReadsClose)
{
    makeNetwork(2, {"Application"});
    append("SRV1", "Application", 3000);
    append("SRV2", "Application", 3000);
    net->setLatency("SRV1", 1);
    net->setLatency("SRV2", 1);
    // With a single thread the retrieval works through the logs one after another, which leaves
    // plenty to abort when the button is pressed.
    opts.RetrievingThreadsMax = 1;
    // Has to be connected before the start, or the status waited for could pass unseen. With dlg
    // as the context object the lambda runs in the window's thread, where a button may be clicked.
    QObject::connect(retrieval.rows(), &QAbstractItemModel::dataChanged, &dlg, [this](const QModelIndex& i) {
        // At 2% of 3000 events about 60 have been read, so the cancel comes after the first events
        // and long before the end.
        if (retrieval.rows()->rows().value(i.row()).Status.startsWith("Retrieving Events ... [ 2% ]")) {
            dlg.btnCancel()->click();
            dlg.btnCancel()->click(); // a second press only sets the flag again
        }
    });
    ASSERT_EQ(retrieval.start(request()), TRetrieval::Started);
    ASSERT_TRUE(waitEnded());
    const QStringList rows = viewTexts();
    EXPECT_TRUE(rows.last().startsWith("Aborted by user. Total Running Time: ")) << rows.join("\n").toStdString();
    // State 2 marks an aborted row, here the one with the total.
    EXPECT_EQ(retrieval.rows()->rows().last().State, 2);
    EXPECT_TRUE(anyMatches(rows, QRegularExpression("Application \\| Aborted by user! Running Time: ")));
    // Both logs together hold 6000 events. Fewer were stored, but not none: the events saved
    // before the cancel are kept.
    EXPECT_LT(db->count("svlEventLogs"), 6000);
    EXPECT_GT(db->count("svlEventLogs"), 0);
    // After the end the button closes the window at once; the timer still runs its steps.
    EXPECT_EQ(dlg.btnCancel()->text(), "Close");
    // This click just hides the window. The closing step that ends its use is still left to the
    // timer, called by hand below.
    dlg.btnCancel()->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(dlg.tmrClose()->isActive());
    dlg.tmrCloseTimer();
    EXPECT_FALSE(dlg.InUse());
}

// No events are appended, so the retrieval ends with a single row. The detail window is switched
// off, so the label stands in for it.
TEST_F(RetrievingDlg, NothingNewAndHiddenDetail)
{
    makeNetwork(1, {"Application"});
    opts.RetrievingDialogShowDetail = false;
    ASSERT_EQ(retrieval.start(request()), TRetrieval::Started);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(label); // "Show Retrieving Detail dialog"
    ASSERT_TRUE(waitEnded());
    EXPECT_EQ(viewTexts(), QStringList{"There are no new events to retrieve! | "});
    EXPECT_EQ(retrieval.rows()->rows().first().ServerRow, true);
    EXPECT_EQ(TRetrievalRows::imageIndex(retrieval.rows()->rows().first()), 3);
    EXPECT_TRUE(dlg.tmrClose()->isActive());
    // Showing the window (the label or the progress bar) hides the label.
    dlg.show();
    EXPECT_FALSE(label);
    // Hiding the window brings the label back as the way to reopen it, until the closing step
    // removes it for good.
    dlg.btnHide()->click();
    EXPECT_TRUE(label);
    dlg.tmrCloseTimer();
    EXPECT_FALSE(label);
}

// Drives the row model by hand, without a network. The number after the status is the state and
// the last argument allows a finished row to go; a row is removed when the state is 1 and the
// argument is true.
TEST(RetrievalRows, ServerRowsBecomeLogRowsAndFinishedRowsMayGo)
{
    TRetrievalRows rows;
    rows.prepareRow("srv1", "Preparing Event Retrieval ...", 0, false);
    rows.prepareRow("srv2", "Preparing Event Retrieval ...", 0, false);
    rows.prepareRow("srv2", "Ready for Event Retrieval!", 1, true); // nothing to retrieve: gone
    ASSERT_EQ(rows.rows().size(), 1);
    // The first log of a server takes over the row that stood for the server, so the count stays
    // at one. The second log finds no such row and gets a new one.
    rows.eventsRow("srv1", "System", "initializing ...", 0, true);
    EXPECT_EQ(rows.rows().first().Log, "System");
    EXPECT_FALSE(rows.rows().first().ServerRow);
    rows.eventsRow("srv1", "Application", "initializing ...", 0, true);
    ASSERT_EQ(rows.rows().size(), 2);
    EXPECT_EQ(TRetrievalRows::cellText(rows.rows().at(1), 0), "srv1 / Application");
    EXPECT_EQ(TRetrievalRows::imageIndex(rows.rows().at(1)), 0);
    // Finished and allowed to go, so this row disappears and the Application row moves up to the
    // first place. The "initializing" rows above had the same last argument but state 0, and
    // stayed.
    rows.eventsRow("srv1", "System", "Retrieving completed! Running Time: 0.01 sec", 1, true);
    ASSERT_EQ(rows.rows().size(), 1);
    EXPECT_EQ(rows.rows().first().Log, "Application");
}

} // namespace
