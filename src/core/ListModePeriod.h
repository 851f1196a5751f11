#pragma once
// The periods of the list modes, shared by the event list and the reports: 0 last hour, 1 last 4
// hours, 2 current day, 3 last day, 4 last week, 5 last month, 6 all events.

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace svl {

// "Last Hour Events" .. "View All Events", by mode 0..6: the view-mode list's captions and the
// reports' period line.
QStringList ListModeCaptions();
// The caption of one mode; empty for a mode outside 0..6.
QString ListModeCaption(int mode);

// Where the mode's period starts, as a local wall-clock time to whole seconds; invalid for mode 6
// (no limit). Any value outside 0..6 is "Current Day".
QDateTime ListModeStart(int mode, const QDateTime& now);

} // namespace svl
