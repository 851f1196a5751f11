#pragma once
// Stored event times are local wall-clock times without a zone ("2010-03-04T05:06:07"). Readers
// of many rows keep them as wall-clock seconds since 1970-01-01T00:00:00 and never convert them
// through the local time zone: such a conversion costs a look at the zone database per value,
// which a million rows cannot afford, and a wall-clock time needs none.

#include <QDateTime>
#include <QString>

#include <limits>

namespace svl {

// No time at all (a NULL or unreadable value).
inline constexpr qint64 kNoWallTime = std::numeric_limits<qint64>::min();

// Wall-clock seconds of a date-time text ("2010-03-04T05:06:07", a blank for the 'T', fractions
// ignored, the time may be left out); false when the text is not one.
bool WallSecsFromText(const char* text, qsizetype size, qint64* secs);
bool WallSecsFromText(const QString& text, qint64* secs);
// The wall-clock seconds of a date-time's own date and time fields.
qint64 WallSecs(const QDateTime& wallTime);
// A local date-time with those fields.
QDateTime WallSecsToDateTime(qint64 secs);
// "2024-05-10 15:30:00", or the date alone at exactly midnight; empty for kNoWallTime.
QString WallTimeText(qint64 secs);

} // namespace svl
