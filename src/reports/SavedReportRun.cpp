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

namespace {

// A report that does not start: logged, and its reason kept for the caller.
bool notStarted(const QString& reason, QString* notRun)
{
    LogReportFailure(QStringLiteral("Advanced Report Error: ") + reason);
    if (notRun)
        *notRun = reason;
    return false;
}

} // namespace

bool RunSavedReport(const TWizReportTask& task, bool open, QString* notRun)
{
    if (!createReport())
        return notStarted(QStringLiteral("reports cannot be made in this program."), notRun);
    return createReport()(open, task);
}

bool RunSavedReportById(int id, bool open, QString* notRun)
{
    TWizReportTask task;
    try {
        task = LoadReportTask(id);
    } catch (const std::exception& e) {
        return notStarted(QStringLiteral("the saved report %1 cannot be read: %2")
                              .arg(id)
                              .arg(QString::fromStdString(e.what())),
                          notRun);
    }
    if (task.ID == 0)
        return notStarted(QStringLiteral("there is no saved report with the identifier %1.").arg(id), notRun);
    return RunSavedReport(task, open, notRun);
}

bool RunScheduledReport(const QString& idText)
{
    bool ok = false;
    const int id = idText.trimmed().toInt(&ok);
    bool made = false;
    QString notRun; // why the report did not start; a report that started says its own failure
    if (!ok)
        notStarted(QStringLiteral("\"%1\" is not a saved report identifier.").arg(idText), &notRun);
    else
        made = RunSavedReportById(id, false, &notRun);
    if (!made && !notRun.isEmpty())
        TrayWorkFailed(
            QStringLiteral("The scheduled report %1 was not made. Reason: %2").arg(idText.trimmed(), notRun));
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
