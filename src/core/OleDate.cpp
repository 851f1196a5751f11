#include "OleDate.h"

#include <cmath>

namespace svl {

namespace {
const QDate kEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;
}

double dateTimeToOle(const QDateTime& localTime)
{
    const QDateTime t = localTime.toLocalTime();
    const double days = static_cast<double>(kEpoch.daysTo(t.date()));
    const double frac = t.time().msecsSinceStartOfDay() / kMsPerDay;
    // Before the epoch the fraction still counts forwards from midnight, as Windows does.
    return days >= 0 ? days + frac : days - frac;
}

QDateTime oleToDateTime(double oleDate)
{
    if (!std::isfinite(oleDate) || std::fabs(oleDate) > 2958466.0) // beyond 9999-12-31
        return QDateTime();
    const double whole = std::trunc(oleDate);
    double frac = std::fabs(oleDate - whole);
    qint64 ms = std::llround(frac * kMsPerDay);
    qint64 days = static_cast<qint64>(whole);
    if (ms >= 86400000) {
        // A time of day that rounds up to midnight is the start of the next day, also before
        // the epoch, where the day counts down but the time of day still counts forwards.
        ms -= 86400000;
        days += 1;
    }
    const QDate date = kEpoch.addDays(days);
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

} // namespace svl
