/*
 * Maps a warning's number to its text, shows it with an opt-out box and, when that is ticked,
 * turns the kind's option off so that callers testing it stop asking.
 */
#include "CustomWarning.h"

#include "DialogService.h"
#include "DiskView.h"
#include "Options.h"
#include "SmallDialogs.h"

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
        return DriveDirtyWarningText();
    default:
        return QString();
    }
}

// An unknown kind, such as 0 or 4, has no text and returns before any box is shown or option
// changed. The kind's option is not tested here, so a call with a known kind shows the warning
// even after it was turned off.
void ShowCustomWarning(int kind)
{
    const QString text = CustomWarningText(kind);
    if (text.isEmpty())
        return;
    // OK, Escape or the window's close button: a ticked box turns the warning off either way.
    if (dialogs().warningWithOptOut(text, QStringLiteral("Warning"), CustomWarningSize(kind)))
        TurnOffWarning(options(), kind);
}

} // namespace svl
