#include "OpenReport.h"

#include "DialogService.h"
#include "Platform.h"

namespace svl {

bool OpenCreatedReport(const QString& fileName, const std::function<bool(const QString&)>& opener)
{
    const bool opened = opener ? opener(fileName) : platform::shell().openPath(fileName);
    if (!opened)
        TrayMessageDlg(QStringLiteral("No program could be started to open the report ") + fileName, MsgKind::Warning,
                       mbOk);
    return opened;
}

} // namespace svl
