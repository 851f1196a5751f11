// The tray state machine of unattended runs: every switch with the work it starts, its hint texts
// and the way it ends; the tick log lines; runs that must end although their work failed.

#include "AppContext.h"
#include "AppLog.h"
#include "TestSupport.h"
#include "TrayRun.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace svl;

namespace {

struct Recorder {
    QStringList calls;
    QStringList hints;
    bool reportMade = true;
    bool reportEndsRun = true;
    bool exportOk = true;
};

class TrayRunTest : public ::testing::Test {
protected:
    test::TempHome home;
    TrayRunner tray;
    Recorder rec;
    int closes = 0;

    void SetUp() override
    {
        appLog().clear();
        tray.hintSink = [this](const QString& h) { rec.hints << h; };
        tray.work.startRetrieval = [this] { rec.calls << "retrieval"; };
        tray.work.scheduledReport = [this](const QString& id) {
            rec.calls << "report " + id;
            if (rec.reportEndsRun)
                tray.Finish(2000);
            return rec.reportMade;
        };
        tray.work.emailReport = [this](const QString& a) {
            rec.calls << "email " + a;
            tray.Finish(2000); // as the mail step does in a tray run
            return true;
        };
        tray.work.exportReport = [this](const QString& sw, const QString& f,
                                        std::function<void(bool, const QString&)> done) {
            rec.calls << "export " + sw + " " + f;
            done(rec.exportOk, rec.exportOk ? QString() : QStringLiteral("No space left on device"));
        };
        tray.work.showSwitchList = [this](const QString& text) { rec.calls << "switches " + text; };
        tray.work.closeMain = [this] { ++closes; };
    }
    // Start-up decided on a tray run and ended: state 1, timer running.
    void startUp(const QStringList& args)
    {
        tray.arguments = args;
        tray.Begin();
        EXPECT_EQ(ctx().TrayState, 0);
        EXPECT_TRUE(ctx().TrayRunning);
        tray.Started();
        EXPECT_EQ(ctx().TrayState, 1);
        EXPECT_TRUE(tray.timer().isActive());
        EXPECT_EQ(tray.timer().interval(), 1000);
    }
    QStringList logTexts() const
    {
        QStringList out;
        for (const auto& e : appLog().entries())
            out.prepend(e.Message);
        return out;
    }
};

} // namespace

TEST_F(TrayRunTest, EverySwitchStartsItsWorkWithItsHintAndEnds)
{
    struct Case {
        QStringList args;
        QStringList calls;
        QString workingHint; // the hint while the work runs
        bool endsAtOnce;     // state 3 right after the tick of state 1
        int interval;        // the timer's interval in state 3
    };
    const QString list = SwitchListText();
    const Case cases[] = {
        {{"/getevents"}, {"retrieval"}, kHintRetrieving, false, 1000},
        {{"/GETEVENTS"}, {"retrieval"}, kHintRetrieving, false, 1000},
        {{"/scheduledtask", "7"}, {"retrieval"}, kHintRetrieving, false, 2000},
        {{"/emailreport", "a@b.c"}, {"email a@b.c"}, kHintEmail, true, 2000},
        {{"/htmlreport", "r.html"}, {"export /htmlreport r.html"}, kHintHtml, true, 2000},
        {{"/CSVReport", "r.csv"}, {"export /csvreport r.csv"}, kHintCsv, true, 2000},
        {{"/txtreport", "r.txt"}, {"export /txtreport r.txt"}, kHintTxt, true, 2000},
        {{"/help"}, {"switches " + list}, kHintRetrieving, true, 1000},
        {{"xyz"}, {"switches " + list}, kHintRetrieving, true, 1000},
    };
    for (const Case& c : cases) {
        const std::string label = c.args.join(' ').toStdString();
        rec = Recorder();
        closes = 0;
        TrayRunner fresh;
        std::swap(fresh.work, tray.work);
        fresh.hintSink = tray.hintSink;
        // Run the case on a fresh machine with the same hooks.
        TrayRunner& t = fresh;
        t.work.scheduledReport = [&](const QString& id) {
            rec.calls << "report " + id;
            t.Finish(2000);
            return true;
        };
        t.work.emailReport = [&](const QString& a) {
            rec.calls << "email " + a;
            t.Finish(2000);
            return true;
        };
        t.arguments = c.args;
        t.Begin();
        t.Started();
        t.TrayTimerTimer();
        EXPECT_EQ(rec.calls, c.calls) << label;
        EXPECT_EQ(t.hint(), c.workingHint) << label;
        EXPECT_EQ(rec.hints.value(0), kHintRetrieving) << label; // always the first hint
        if (c.endsAtOnce) {
            EXPECT_EQ(ctx().TrayState, 3) << label;
            EXPECT_TRUE(t.timer().isActive()) << label;
        } else {
            // Working: the timer is off until the retrieval reports its end.
            EXPECT_EQ(ctx().TrayState, 2) << label;
            EXPECT_FALSE(t.timer().isActive()) << label;
            t.RetrievalEnded();
            EXPECT_EQ(ctx().TrayState, 3) << label;
            if (c.args.first() == "/scheduledtask") {
                EXPECT_EQ(rec.calls.last(), "report 7") << label;
                EXPECT_TRUE(rec.hints.contains(kHintCreatingReport)) << label;
                EXPECT_TRUE(logTexts().contains("Tray running - Executing report at Retrieving_OnFinishThread"))
                    << label;
            }
        }
        EXPECT_EQ(t.timer().interval(), c.interval) << label;
        // The closing tick closes the window once, with the two-line hint.
        t.TrayTimerTimer();
        EXPECT_EQ(t.hint(), "Scheduled task completed.\n\rApplication is closing down.") << label;
        EXPECT_FALSE(t.timer().isActive()) << label;
        std::swap(fresh.work, tray.work);
    }
    ctx().TrayState = 0;
}

TEST_F(TrayRunTest, TicksLogTheirStateAndOnlyStatesOneAndThreeAct)
{
    startUp({"/getevents"});
    for (int state : {0, 2, 7}) {
        ctx().TrayState = state;
        tray.TrayTimerTimer();
    }
    EXPECT_TRUE(rec.calls.isEmpty());
    EXPECT_EQ(closes, 0);
    ctx().TrayState = 1;
    tray.TrayTimerTimer();
    ctx().TrayState = 3;
    tray.TrayTimerTimer();
    tray.TrayTimerTimer(); // a late tick never closes twice
    EXPECT_EQ(closes, 1);
    const QStringList expected = {"Tray Status: starting", "Tray Status: working", "Tray Status: nothing",
                                  "Tray Status: started", "Tray Status: Idle", "Tray Status: Idle"};
    EXPECT_EQ(logTexts(), expected);
}

TEST_F(TrayRunTest, TheListOfSwitches)
{
    EXPECT_EQ(SwitchListText(),
              "Sarnivel switches:\n\r"
              "   /getevents  - retrieve events in silent mode\n\r"
              "   /emailreport [email address]  - email daily events report\n\r"
              "   /htmlreport [html file]  - create HTML report for daily event\n\r"
              "   /csvreport [csv file]  - create CSV report for daily event\n\r"
              "   /txtreport [txt file]  - create TXT for daily event\n\r"
              "   /help  - this help screen");
}

TEST_F(TrayRunTest, RunsWhoseWorkFailsStillEnd)
{
    // A scheduled report that cannot even start (unknown identifier): the run ends with an entry.
    startUp({"/scheduledtask", "abc"});
    rec.reportMade = false;
    rec.reportEndsRun = false;
    tray.TrayTimerTimer();
    tray.RetrievalEnded();
    EXPECT_EQ(ctx().TrayState, 3);
    EXPECT_EQ(tray.timer().interval(), 2000);
    EXPECT_TRUE(logTexts().last().contains("abc"));

    // Work that throws while it starts.
    ctx().TrayState = 0;
    tray.work.startRetrieval = [] { throw std::runtime_error("no database"); };
    startUp({"/getevents"});
    tray.TrayTimerTimer();
    EXPECT_EQ(ctx().TrayState, 3);
    EXPECT_TRUE(logTexts().last().endsWith("no database"));

    // An export that failed.
    ctx().TrayState = 0;
    rec.exportOk = false;
    startUp({"/csvreport", "/nonexistent/x.csv"});
    tray.TrayTimerTimer();
    EXPECT_EQ(ctx().TrayState, 3);
    EXPECT_TRUE(logTexts().last().contains("/nonexistent/x.csv"));
    ctx().TrayState = 0;
}

// Whoever started the run unattended learns from the exit code whether its report was made. (A
// report or mail that starts and fails later says so through WorkFailed itself.)
TEST_F(TrayRunTest, ARunWhoseReportWasNotMadeIsMarkedFailed)
{
    const struct {
        QStringList args;
        bool workOk; // the export written, the mail started, the scheduled report made
        bool failed;
    } cases[] = {
        {{"/htmlreport", "r.html"}, true, false},  {{"/htmlreport", "r.html"}, false, true},
        {{"/txtreport", "r.txt"}, false, true},    {{"/emailreport", "a@b.c"}, true, false},
        {{"/emailreport", "a@b.c"}, false, true},  {{"/scheduledtask", "7"}, true, false},
        {{"/scheduledtask", "7"}, false, true},    {{"/getevents"}, true, false},
    };
    for (const auto& c : cases) {
        const std::string label = c.args.join(' ').toStdString() + (c.workOk ? " (ok)" : " (failing)");
        TrayRunner t;
        t.work = tray.work;
        t.work.scheduledReport = [&](const QString&) {
            t.Finish(2000);
            return c.workOk;
        };
        t.work.emailReport = [&](const QString&) {
            if (c.workOk)
                t.Finish(2000);
            return c.workOk;
        };
        rec.exportOk = c.workOk;
        t.arguments = c.args;
        t.Begin();
        t.Started();
        t.TrayTimerTimer();
        if (ctx().TrayState == 2)
            t.RetrievalEnded();
        EXPECT_EQ(ctx().TrayState, 3) << label;
        EXPECT_EQ(t.failed(), c.failed) << label;
    }
    ctx().TrayState = 0;
}

TEST_F(TrayRunTest, BalloonsAreKeptAndAFailingIconIsLogged)
{
    tray.balloonSink = [](const QString&) { throw std::runtime_error("no tray"); };
    tray.ShowTrayBalloon(kBalloonInitializing);
    EXPECT_EQ(tray.balloons(), QStringList{kBalloonInitializing});
    EXPECT_EQ(logTexts().last(), "Error while trying to show ballon hint. no tray");
}
