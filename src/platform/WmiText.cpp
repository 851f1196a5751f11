/*
 * Reads cells of a query result by column name and converts CIM date-time texts to local QDateTime
 * values and back, to the millisecond.
 */
#include "Wmi.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace svl::platform {

QString WmiResult::value(int row, const QString& column) const
{
    const int c = int(columns.indexOf(column));
    // A row can hold fewer texts than there are columns, so its own length is checked as well.
    if (c < 0 || row < 0 || row >= rows.size() || c >= rows[row].size())
        return {};
    return rows[row][c];
}

QDateTime cimToDateTime(const QString& cim)
{
    static const QRegularExpression re(
        QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})(\\d{2})(\\d{2})(\\d{2})\\.(\\d{6})([+-])(\\d{3})$"));
    const auto m = re.match(cim.trimmed());
    if (!m.hasMatch())
        return {};
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The six fraction digits are cut to milliseconds: 123456 gives 123.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                     m.captured(7).toInt() / 1000);
    if (!date.isValid() || !time.isValid())
        return {};
    const int offsetMin = m.captured(9).toInt() * (m.captured(8) == QLatin1String("-") ? -1 : 1);
    // The text's clock time belongs to its own offset: 10:30 with +060 is 09:30 UTC, which is then
    // turned into local time.
    return QDateTime(date, time, QTimeZone(offsetMin * 60)).toLocalTime();
}

QString dateTimeToCim(const QDateTime& dt)
{
    if (!dt.isValid())
        return QStringLiteral("NULL");
    const int offsetMin = dt.offsetFromUtc() / 60;
    return dt.toString(QStringLiteral("yyyyMMddHHmmss")) +
           QStringLiteral(".%1").arg(dt.time().msec() * 1000, 6, 10, QLatin1Char('0')) +
           (offsetMin < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1").arg(qAbs(offsetMin), 3, 10, QLatin1Char('0'));
}

} // namespace svl::platform
