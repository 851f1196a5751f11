#include "ReportData.h"

#include <QLocale>

namespace svl {

QString ReportDateText(const QDate& date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QString ReportDateTimeText(const QDateTime& time)
{
    const QTime t = time.time();
    if (t.hour() == 0 && t.minute() == 0 && t.second() == 0 && t.msec() == 0)
        return ReportDateText(time.date());
    return ReportDateText(time.date()) + QLatin1Char(' ') + t.toString(QStringLiteral("HH:mm:ss"));
}

QString ReportFieldText(const QDateTime& time)
{
    return time.isValid() ? ReportDateTimeText(time) : QString();
}

QString ReportFieldText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

QString ReportGigabytesText(double value)
{
    QLocale loc;
    loc.setNumberOptions(loc.numberOptions() & ~QLocale::OmitGroupSeparator);
    return loc.toString(value, 'f', 2) + QStringLiteral(" GB");
}

QString ReportEventColor(const QString& type, bool diskRow)
{
    if (type == QLatin1String("Warning"))
        return QStringLiteral("orange");
    if (type == QLatin1String("Error") || type == QLatin1String("Critical"))
        return QStringLiteral("red");
    if (!diskRow && type == QLatin1String("Failure Audit"))
        return QStringLiteral("darkorange");
    return QStringLiteral("black");
}

} // namespace svl
