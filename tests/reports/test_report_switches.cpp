// The runs of saved reports that the menu and the switches call: by identifier, "/scheduledtask"
// with a known, an unknown and a malformed identifier, and "/emailreport".

#include "AppLog.h"
#include "EmailReport.h"
#include "Options.h"
#include "ReportStore.h"
#include "SavedReportRun.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace svl;

TEST(ReportSwitches, ScheduledTaskMakesThatReportOrEndsTheRunWithAReason)
{
    svl::test::TempHome home;
    svl::test::ScriptedDialogs dialogs;
    options() = defaultOptions();
    appLog().clear();
    ASSERT_TRUE(EnsurePreferencesFile());
    TWizReportTask t;
    t.ID = 12;
    t.Name = "Nightly";
    t.LstID = 1;
    t.ReportType = 4;
    ASSERT_TRUE(SaveReportTask(t));

    QList<QPair<bool, TWizReportTask>> made;
    setCreateReportFunction([&](bool open, const TWizReportTask& task) {
        made.append({open, task});
        ctx().TrayState = 3; // as CreateReport ends a tray run
        return true;
    });
    int finished = 0;
    setFinishTrayRunFunction([&] { ++finished; });
    ctx().TrayRunning = true;
    ctx().TrayState = 2;

    EXPECT_TRUE(RunScheduledReport(" 12 "));
    ASSERT_EQ(made.size(), 1);
    EXPECT_FALSE(made[0].first) << "a scheduled report is not opened";
    EXPECT_EQ(made[0].second, LoadReportTask(12));
    EXPECT_EQ(finished, 0);

    const struct {
        const char* arg;
        const char* log;
    } bad[] = {{"99", "Advanced Report Error: there is no saved report with the identifier 99."},
               {"x1", "Advanced Report Error: \"x1\" is not a saved report identifier."}};
    for (const auto& row : bad) {
        appLog().clear();
        ctx().TrayState = 2;
        EXPECT_FALSE(RunScheduledReport(row.arg));
        EXPECT_EQ(made.size(), 1);
        ASSERT_EQ(appLog().count(), 1);
        EXPECT_EQ(appLog().entry(0).Level, 1);
        EXPECT_EQ(appLog().entry(0).Message, row.log);
        EXPECT_EQ(ctx().TrayState, 3) << "the run still closes";
    }
    EXPECT_EQ(finished, 2);

    // Menu runs open the report.
    ctx().TrayRunning = false;
    EXPECT_TRUE(RunSavedReportById(12, true));
    EXPECT_TRUE(made.last().first);

    // "/emailreport address" mails the current view to that address (without a view installed
    // nothing is made, and the run still ends).
    ctx().TrayRunning = true;
    ctx().TrayState = 2;
    EXPECT_TRUE(RunEmailReportSwitch("ops@corp.lan"));
    EXPECT_EQ(CommandLineRecipient, "ops@corp.lan");
    EXPECT_EQ(EmailRecipientAddress, "ops@corp.lan");
    EXPECT_FALSE(EmailSendSucceeded);
    EXPECT_EQ(ctx().TrayState, 3);
    ctx().TrayRunning = false;

    setFinishTrayRunFunction(nullptr);
    setCreateReportFunction(nullptr);
}
