/*
 * Turns report values into display text and colors, and serves a report held in memory as a row
 * source. Events and disks are handed out in slices, each list with its own cursor, and the share
 * read is worked out from both cursors together.
 */
#include "ReportData.h"
#include "Renderers.h"

#include "AppLogStore.h"

#include <QLocale>

namespace svl {

QString ReportDateText(const QDate& date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QString ReportDateTimeText(const QDateTime& time)
{
    // Exactly midnight gives the date alone; half a second past it still prints 00:00:00, because
    // milliseconds count in the test.
    const QTime t = time.time();
    if (t.hour() == 0 && t.minute() == 0 && t.second() == 0 && t.msec() == 0)
        return ReportDateText(time.date());
    return ReportDateText(time.date()) + QLatin1Char(' ') + t.toString(QStringLiteral("HH:mm:ss"));
}

QString ReportFieldText(qint64 wallTime)
{
    return WallTimeText(wallTime);
}

QString ReportFieldText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

QString ReportGigabytesText(double value)
{
    QLocale loc;
    // Clears the omit flag so thousands are grouped: 1234.5 reads 1,234.50 GB under a US English
    // locale.
    loc.setNumberOptions(loc.numberOptions() & ~QLocale::OmitGroupSeparator);
    return loc.toString(value, 'f', 2) + QStringLiteral(" GB");
}

ReportDataRows::ReportDataRows(ReportData data) : m_own(std::move(data)), m_data(&m_own) {}

// Borrows the data without copying it, so the caller must keep it alive while rows are read.
ReportDataRows::ReportDataRows(const ReportData* data) : m_data(data) {}

namespace {

template <typename Row>
void slice(const QVector<Row>& all, qsizetype& next, QVector<Row>& rows, int max)
{
    // With 250 rows and max 100 the calls give 100, 100, 50, then an empty slice, which marks the
    // end.
    const qsizetype n = std::min<qsizetype>(max, all.size() - next);
    rows = n > 0 ? all.mid(next, n) : QVector<Row>();
    next += std::max<qsizetype>(n, 0);
}

} // namespace

bool ReportDataRows::nextEvents(QVector<ReportEventRow>& rows, int max, QString*)
{
    slice(m_data->events, m_event, rows, max);
    return true;
}

bool ReportDataRows::nextDisks(QVector<ReportDiskRow>& rows, int max, QString*)
{
    slice(m_data->disks, m_disk, rows, max);
    return true;
}

double ReportDataRows::fractionRead() const
{
    const qsizetype total = m_data->events.size() + m_data->disks.size();
    // A report without rows gives 0 instead of dividing by zero.
    return total > 0 ? double(m_event + m_disk) / double(total) : 0;
}

QString ReportCanceledText()
{
    return QStringLiteral("The report was canceled.");
}

QString ReportEventColor(const QString& type, bool diskRow)
{
    if (type == QLatin1String("Warning"))
        return QStringLiteral("orange");
    if (type == QLatin1String("Error") || type == QLatin1String("Critical"))
        return QStringLiteral("red");
    // Disk rows skip this case and fall through to black.
    if (!diskRow && type == QLatin1String("Failure Audit"))
        return QStringLiteral("darkorange");
    return QStringLiteral("black");
}

void LogReportFailure(const QString& text)
{
    LogAppEvent(LevelError, text, QStringLiteral("General"), false, true);
}

} // namespace svl
