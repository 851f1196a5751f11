// Saved reports as tasks: the "Creating Reports" window follows a running report with its
// progress, its Cancel stops it (no file, a warning entry, the tray run still ends), and a window
// that goes away while a report runs stops it and waits for it.

#include "CreateReport.h"
#include "DBSchema.h"
#include "Options.h"
#include "ReportProgressDlg.h"
#include "TestEvents.h"
#include "TestSupport.h"
#include "../report_fixture.h"
#include "svlText.h"

#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace svl;
using namespace svl::test;

namespace {

const QDateTime kNow(QDate(2024, 5, 10), QTime(15, 30, 0));

class ReportTasksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedOptions = options();
        file = reportDatabase(home.file("SVLDB"));
        ASSERT_TRUE(file->isOpen());
        // Enough rows that a PDF of them takes seconds: a cancel always finds it running.
        file->db().transaction();
        for (int i = 0; i < 20000; ++i)
            insertEvent(file->db(), {.log = "Application",
                                     .type = "Error",
                                     .dt = DateTimeToIsoText(kNow.addSecs(-i)),
                                     .source = QStringLiteral("Source %1").arg(i % 40),
                                     .message = QStringLiteral("Event %1 with a message of some length.").arg(i),
                                     .recordNr = i});
        file->db().commit();
        QDir().mkpath(home.file("Saved"));
        options().TemplatesFolder = sourceDir() + "/data/Templates/";
        env.db = file->db();
        env.runner = &window.runner();
        env.reportStarted = [this](Task* t, const QString& name) { window.track(t, name); };
        env.setTrayHint = [this](const QString& h) { hints << h; };
        env.armTrayTimer = [this](int ms) { trayIntervals << ms; };
    }
    void TearDown() override
    {
        ctx().TrayRunning = false;
        options() = savedOptions;
    }
    TWizReportTask task(int type) const { return dailyReportTask(type, "Application", 6, home.file("Saved")); }
    QString out(int type) const { return ReportFileName(home.file("Saved"), "Daily", type); }

    TempHome home;
    FixedClock clock{kNow};
    TOptions savedOptions;
    std::unique_ptr<SqliteFile> file;
    TfrmReportProgress window;
    ReportEnvironment env;
    QStringList hints;
    QList<int> trayIntervals;
};

TEST_F(ReportTasksTest, TheWindowFollowsAReportToItsEnd)
{
    Task* t = nullptr;
    ASSERT_TRUE(StartReport(false, task(4), env, &t));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(window.rowCount(), 1);
    EXPECT_TRUE(window.isVisible());
    QSignalSpy progress(t, &Task::progressChanged);
    QSignalSpy ended(t, &Task::ended);
    ASSERT_TRUE(ended.wait(60000));
    EXPECT_TRUE(ended.first().value(0).toBool());
    EXPECT_FALSE(progress.isEmpty());
    const QByteArray csv = readFile(out(4));
    EXPECT_EQ(csv.count("\r\nApplication;Error;"), 20000);
    EXPECT_EQ(hints.first(), "Creating Report ...");
    EXPECT_EQ(window.rowCount(), 0);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(ReportTasksTest, CancelStopsTheReportLeavesNoFileAndStillEndsATrayRun)
{
    ctx().TrayRunning = true;
    ctx().TrayState = 2;
    Task* t = nullptr;
    ASSERT_TRUE(StartReport(false, task(1), env, &t));
    QSignalSpy ended(t, &Task::ended);
    // The row's Cancel button, as the user clicks it.
    QPushButton* cancel = window.findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    const int before = lastLogId();
    cancel->click();
    EXPECT_FALSE(cancel->isEnabled());
    ASSERT_TRUE(ended.wait(60000));
    EXPECT_FALSE(ended.first().value(0).toBool());
    EXPECT_FALSE(QFile::exists(out(1)));
    const QStringList log = logMessages(before);
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.last().endsWith("The report was canceled.")) << log.last().toStdString();
    EXPECT_TRUE(log.filter("Export to PDF failed").isEmpty());
    EXPECT_EQ(ctx().TrayState, 3);
    EXPECT_EQ(trayIntervals, QList<int>{2000});
}

TEST_F(ReportTasksTest, AWindowThatGoesAwayStopsItsReport)
{
    {
        TfrmReportProgress gone;
        ReportEnvironment e = env;
        e.runner = &gone.runner();
        e.reportStarted = [&gone](Task* t, const QString& name) { gone.track(t, name); };
        ctx().TrayRunning = true;
        ctx().TrayState = 2;
        ASSERT_TRUE(StartReport(false, task(1), e));
        EXPECT_EQ(gone.rowCount(), 1);
    } // the window and its runner go while the report runs: it is stopped and waited for
    EXPECT_FALSE(QFile::exists(out(1)));
    EXPECT_EQ(ctx().TrayState, 2) << "a report whose window went away does not end anything";
    EXPECT_TRUE(trayIntervals.isEmpty());
}

} // namespace
