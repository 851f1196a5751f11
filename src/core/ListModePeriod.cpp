#include "ListModePeriod.h"

#include <QTimeZone>

namespace svl {

QStringList ListModeCaptions()
{
    return {"Last Hour Events", "Last 4 Hours",      "Current Day",    "Last Day Events",
            "Last Week Events", "Last Month Events", "View All Events"};
}

QString ListModeCaption(int mode)
{
    const QStringList captions = ListModeCaptions();
    return mode >= 0 && mode < captions.size() ? captions.at(mode) : QString();
}

QDateTime ListModeStart(int mode, const QDateTime& now)
{
    // Wall-clock arithmetic, as the stored times are wall-clock texts: "now less 1 hour" is the
    // hour before on the clock face, also across a change of daylight saving time.
    const QDateTime local = now.toLocalTime();
    const QDateTime wall(local.date(), local.time(), QTimeZone::utc());
    QDateTime start;
    switch (mode) {
    case 0: start = wall.addSecs(-3600); break;
    case 1: start = wall.addSecs(-4 * 3600); break;
    case 3: start = wall.addDays(-1); break;
    case 4: start = wall.addDays(-7); break;
    case 5: start = wall.addMonths(-1); break; // a day the month lacks becomes its last day
    case 6: return QDateTime();
    default: start = QDateTime(wall.date(), QTime(0, 0), QTimeZone::utc()); break;
    }
    return QDateTime(start.date(), QTime(start.time().hour(), start.time().minute(), start.time().second()));
}

} // namespace svl
