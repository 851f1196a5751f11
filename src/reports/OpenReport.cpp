/*
 * Hands a finished report to the given opener or the desktop shell, and turns both an immediate
 * and a later failure into a warning.
 */
#include "OpenReport.h"

#include "DialogService.h"
#include "Platform.h"

namespace svl {

bool OpenCreatedReport(const QString& fileName, const std::function<bool(const QString&)>& opener)
{
    // The name is captured by copy because the shell may call this after the function has
    // returned.
    const auto failed = [fileName](const QString& reason) {
        TrayMessageDlg(QStringLiteral("The report %1 could not be opened: %2").arg(fileName, reason),
                       MsgKind::Warning, mbOk);
    };
    const bool opened = opener ? opener(fileName) : platform::shell().openPath(fileName, failed);
    if (!opened)
        TrayMessageDlg(QStringLiteral("No program could be started to open the report ") + fileName, MsgKind::Warning,
                       mbOk);
    return opened;
}

} // namespace svl
