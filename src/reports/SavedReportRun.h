#pragma once
// Running saved report definitions: from the saved-reports menu, from the wizard's "Create the
// Report now", and unattended from "/scheduledtask <id>" (after its retrieval); and the
// "/emailreport <address>" switch.
//
// The report itself is made by CreateReport, which the program installs here.

#include "ReportTask.h"

#include <QString>
#include <functional>

namespace svl {

// CreateReport(open, task) -> true when the report was made or started (a started report ends a
// tray run itself when it ends).
using CreateReportFn = std::function<bool(bool open, const TWizReportTask& task)>;
void setCreateReportFunction(CreateReportFn fn);

// Makes the report of a definition. Without an installed CreateReport, or when it fails, the
// result is false (the failure is logged by CreateReport, or here when none is installed, with its
// reason in *notRun).
bool RunSavedReport(const TWizReportTask& task, bool open, QString* notRun = nullptr);
// The definition with that identifier; an unknown identifier (or a file that cannot be read)
// logs an error entry and makes no report (the reason in *notRun).
bool RunSavedReportById(int id, bool open, QString* notRun = nullptr);
// "/scheduledtask <id>" once its retrieval ended: the report, not opened. A tray run whose report
// cannot even start still ends (closing state, as a finished report would leave it); a report
// that started ends the run when it ends.
bool RunScheduledReport(const QString& idText);
// "/emailreport <address>": the current view mailed to that address, on the program's report
// runner; its end ends the tray run. True: started (or done at once without a runner).
bool RunEmailReportSwitch(const QString& address);

// The e-mail address given after "/emailreport".
extern QString CommandLineRecipient;

} // namespace svl
