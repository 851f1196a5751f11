#include "CustomWarning.h"

#include "DialogService.h"

namespace svl {

QString CustomWarningText(int kind)
{
    switch (kind) {
    case 1:
        return QStringLiteral("By default, retrieval for Information and Audit Success events is disabled. If you "
                              "want to also retrieve these event types, you have to modify the Preferences -> "
                              "Retrieving Options.");
    case 2:
        return QStringLiteral("Events from hidden event logs are ignored during retrieval.\r\n\r\nYou can unhide an "
                              "hidden event log, from Preferences -> Miscellaneous page.");
    case 3:
        return QStringLiteral(
            "The volume of this disk is marked dirty which indicates that the file system may be in an "
            "inconsistent state.\r\n\r\nTo resolve this problem, run the chkdsk /f command, or restart the "
            "computer.\r\n\r\nMore information:\r\nThe dirty bit can be set because the volume is online and has "
            "outstanding changes, because changes were made to the volume and the computer shutdown before the "
            "changes were committed to disk, or because corruption was detected on the volume. If the dirty bit "
            "is set when the computer restarts, chkdsk runs to verify the consistency of the volume.\r\n\r\nEvery "
            "time you start a computer, Autochk.exe is called by the Kernel to scan all volumes to check if the "
            "volume dirty bit is set. If the dirty bit is set, autochk performs an immediate chkdsk /f on that "
            "volume. Chkdsk /f verifies file system integrity and attempts to fix any problems with the volume.");
    default:
        return QString();
    }
}

void ShowCustomWarning(int kind)
{
    const QString text = CustomWarningText(kind);
    if (!text.isEmpty())
        dialogs().messageDlg(text, MsgKind::Warning, mbOk, QStringLiteral("Warning"));
}

} // namespace svl
