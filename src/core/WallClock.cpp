/*
 * Converts between date-time texts, QDateTime fields and a plain count of seconds, by day
 * arithmetic alone. A Julian day number less 2440588 gives days since 1970-01-01; times 86400 plus
 * the time of day gives the seconds. The way back splits the count again.
 */
#include "WallClock.h"

#include <QDate>
#include <QTime>

namespace svl {

// Reads exactly n ASCII digits; *value is written only when all of them are digits.
static bool digits(const char* p, int n, int* value)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        v = v * 10 + (p[i] - '0');
    }
    *value = v;
    return true;
}

bool WallSecsFromText(const char* p, qsizetype size, qint64* secs)
{
    // yyyy-MM-ddTHH:mm:ss, also without seconds or with a date alone.
    int y, mo, d, h = 0, mi = 0, s = 0;
    if (size < 10 || !digits(p, 4, &y) || p[4] != '-' || !digits(p + 5, 2, &mo) || p[7] != '-' ||
        !digits(p + 8, 2, &d))
        return false;
    // From 16 characters on, hour and minute are required; from 19 on, seconds too, and what
    // follows is ignored.
    if (size >= 16) {
        if ((p[10] != 'T' && p[10] != ' ') || !digits(p + 11, 2, &h) || p[13] != ':' || !digits(p + 14, 2, &mi))
            return false;
        if (size >= 19 && (p[16] != ':' || !digits(p + 17, 2, &s)))
            return false;
    }
    const QDate date(y, mo, d);
    if (!date.isValid() || h > 23 || mi > 59 || s > 59)
        return false;
    *secs = (date.toJulianDay() - 2440588) * 86400 + h * 3600 + mi * 60 + s;
    return true;
}

qint64 WallSecs(const QDateTime& t)
{
    const QTime time = t.time();
    return (t.date().toJulianDay() - 2440588) * 86400 + time.hour() * 3600 + time.minute() * 60 + time.second();
}

QDateTime WallSecsToDateTime(qint64 secs)
{
    qint64 days = secs / 86400;
    qint64 rest = secs % 86400;
    // Division rounds toward zero, so times before 1970 need a day borrowed: -1 gives day 0, rest
    // -1, then day -1, rest 86399, which is 1969-12-31 23:59:59.
    if (rest < 0)
        rest += 86400, --days;
    return QDateTime(QDate::fromJulianDay(days + 2440588), QTime(0, 0).addSecs(int(rest)));
}


bool WallSecsFromText(const QString& text, qint64* secs)
{
    // Latin-1 keeps one byte per character, so the fixed positions still hold.
    const QByteArray latin = text.toLatin1();
    return WallSecsFromText(latin.constData(), latin.size(), secs);
}

QString WallTimeText(qint64 secs)
{
    if (secs == kNoWallTime)
        return QString();
    qint64 days = secs / 86400;
    qint64 rest = secs % 86400;
    if (rest < 0)
        rest += 86400, --days;
    int y, m, d;
    QDate::fromJulianDay(days + 2440588).getDate(&y, &m, &d);
    // Digits by hand: a million rows of a report each need one.
    char buf[20] = "0000-00-00 00:00:00";
    auto two = [&buf](int at, int v) {
        buf[at] = char('0' + v / 10 % 10);
        buf[at + 1] = char('0' + v % 10);
    };
    // The year goes in as two pairs: 2024 gives 20 and 24.
    two(0, y / 100);
    two(2, y % 100);
    two(5, m);
    two(8, d);
    if (rest == 0)
        return QString::fromLatin1(buf, 10);
    two(11, int(rest / 3600));
    two(14, int(rest / 60 % 60));
    two(17, int(rest % 60));
    return QString::fromLatin1(buf, 19);
}

} // namespace svl
