#pragma once
// Date-times as Windows stores them in files and the preferences: a 64-bit float of days since
// 1899-12-30 (local time), the fraction being the time of day.

#include <QDateTime>

namespace svl {

double dateTimeToOle(const QDateTime& localTime);
QDateTime oleToDateTime(double oleDate);

} // namespace svl
