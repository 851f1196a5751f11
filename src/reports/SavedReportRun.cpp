#include "SavedReportRun.h"

#include "AppContext.h"
#include "AppLog.h"
#include "CreateReport.h"
#include "EmailReport.h"
#include "Renderers.h"
#include "ReportStore.h"

namespace svl {

QString CommandLineRecipient;

namespace {
CreateReportFn& createReport()
{
    static CreateReportFn f;
    return f;
}
} // namespace

void setCreateReportFunction(CreateReportFn fn)
{
    createReport() = std::move(fn);
}

bool RunSavedReport(const TWizReportTask& task, bool open)
{
    if (!createReport()) {
        LogReportFailure(QStringLiteral("Advanced Report Error: reports cannot be made in this program."));
        return false;
    }
    return createReport()(open, task);
}

bool RunSavedReportById(int id, bool open)
{
    TWizReportTask task;
    try {
        task = LoadReportTask(id);
    } catch (const std::exception& e) {
        LogReportFailure(QStringLiteral("Advanced Report Error: the saved report %1 cannot be read: %2")
                             .arg(id)
                             .arg(QString::fromStdString(e.what())));
        return false;
    }
    if (task.ID == 0) {
        LogReportFailure(
            QStringLiteral("Advanced Report Error: there is no saved report with the identifier %1.")
                .arg(id));
        return false;
    }
    return RunSavedReport(task, open);
}

bool RunScheduledReport(const QString& idText)
{
    bool ok = false;
    const int id = idText.trimmed().toInt(&ok);
    bool made = false;
    if (!ok)
        LogReportFailure(
            QStringLiteral("Advanced Report Error: \"%1\" is not a saved report identifier.").arg(idText));
    else
        made = RunSavedReportById(id, false);
    // CreateReport ends a tray run itself; a report that never started must end it too.
    if (!made && ctx().TrayRunning && ctx().TrayState != 3) {
        EndTrayRun(QStringLiteral("Sarnivel - Scheduled task failed."));
    }
    return made;
}

bool RunEmailReportSwitch(const QString& address)
{
    CommandLineRecipient = address;
    EmailRecipientAddress = address;
    StartEmailCurrentView(reportEnvironment().runner);
    return true;
}

} // namespace svl
