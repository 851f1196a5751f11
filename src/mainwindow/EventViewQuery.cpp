/*
 * Turns a snapshot of the view settings into SQL text with bound values for the event list, the
 * book counts and a single description. EventViewConditions holds the time, type, quick-filter and
 * server limits. The list query and the count query both build on it and on the same group
 * columns, so a book's number and its rows follow the same rules. Placeholders are positional, so
 * each query must hand over its values in the order in which their conditions stand in the text.
 * Nothing here runs a query.
 */
#include "EventViewQuery.h"

#include "EventTypeCondition.h"
#include "ListModePeriod.h"
#include "Options.h"
#include "svlText.h"

namespace svl {

// Fills only what the options hold. The quick-filter choices, the unchecked servers and the saved
// filters' condition keep their defaults until the caller sets them.
EventViewSettings EventViewSettings::fromOptions(const TOptions& o, const QDateTime& now)
{
    EventViewSettings s;
    s.listId = o.CurrentServerListID;
    s.viewListMode = o.ViewListMode;
    s.viewInformation = o.ViewInformation;
    s.viewWarning = o.ViewWarning;
    s.viewError = o.ViewError;
    s.viewAuditSuccess = o.ViewAuditSuccess;
    s.viewCritical = o.ViewCritical;
    s.viewAuditFail = o.ViewAuditFail;
    s.consolidated = o.ViewConsolidated;
    s.includeDescriptions = o.ViewNoTextOnConsolidated;
    s.filterEnabled = o.FilterEnabled;
    s.now = now;
    return s;
}

// The position is the viewListMode number: index 6, "All Records", is the mode for which
// EventViewConditions sets no time limit.
QStringList ViewModeMenuTexts()
{
    return {"Last Hour", "Last 4 Hours", "Current Day", "Last Day", "Last Week", "Last Month", "All Records"};
}

// Both ends are inclusive and the last one is 23:59:59, so the day is covered to the second.
SqlCondition WholeDayCondition(const QDate& day)
{
    // The stored date text, never Qt's own binding of a date-time.
    return SqlCondition("[DT] >= ?", {DateTimeToIsoText(QDateTime(day, QTime(0, 0)))}) &&
           SqlCondition("[DT] <= ?", {DateTimeToIsoText(QDateTime(day, QTime(23, 59, 59)))});
}

SqlCondition EventViewConditions(const EventViewSettings& s)
{
    SqlCondition c;
    // Time: a day chosen in the quick filter overrides the view mode.
    if (s.quickDay && s.quickDay->isValid()) {
        c &= WholeDayCondition(*s.quickDay);
    } else if (s.viewListMode != 6) {
        // Only a lower bound, reckoned from the snapshot's clock. An invalid quick day also ends
        // up here instead of emptying the list.
        c &= SqlCondition("[DT] >= ?", {DateTimeToIsoText(ListModeStart(s.viewListMode, s.now))});
    }
    // Types: a type chosen in the quick filter overrides the toggles.
    if (!s.quickType.isEmpty()) {
        c &= SqlCondition("[Type] = ?", {s.quickType});
    } else {
        // The toggles are passed by position and are all bools, so a swapped pair would still
        // compile and hide the wrong type.
        c &= TypesOffCondition({s.viewInformation, s.viewWarning, s.viewError, s.viewAuditSuccess, s.viewCritical,
                                s.viewAuditFail});
    }
    // Quick-filter values match as they are: a '%' or '_' inside a stored value is no wildcard.
    const std::pair<const char*, const QString*> values[] = {{"[Source]", &s.quickSource},
                                                             {"[EventID]", &s.quickEventID},
                                                             {"[User]", &s.quickUser},
                                                             {"[Computer]", &s.quickComputer}};
    // An empty value means "not chosen", so it adds no condition.
    for (const auto& [column, value] : values)
        if (!value->isEmpty())
            c &= SqlCondition::likeText(QString::fromLatin1(column), *value);
    if (!s.uncheckedServerIds.isEmpty()) {
        QVariantList ids;
        for (int id : s.uncheckedServerIds)
            ids << id;
        c &= SqlCondition::notIn(QStringLiteral("[SrvID]"), ids);
    }
    return c;
}

// Two settings with equal keys count the same view. The clock is left out, so the key of "Last
// Hour" stays the same as time passes. The saved-filter switch is left out too, because
// BookCountsQuery fetches the numbers with and without those filters. Unset parts stay in as empty
// strings, which keeps each part in its place.
QString CountedViewKey(const EventViewSettings& s)
{
    QStringList parts{QString::number(s.listId), QString::number(s.viewListMode)};
    for (bool on : {s.viewInformation, s.viewWarning, s.viewError, s.viewAuditSuccess, s.viewCritical,
                    s.viewAuditFail, s.consolidated, s.includeDescriptions})
        parts << (on ? QStringLiteral("1") : QStringLiteral("0"));
    parts << (s.quickDay ? s.quickDay->toString(Qt::ISODate) : QString()) << s.quickType << s.quickSource
          << s.quickEventID << s.quickUser << s.quickComputer;
    QStringList servers;
    for (int id : s.uncheckedServerIds)
        servers << QString::number(id);
    parts << servers.join(',');
    // A separator no part holds unescaped: the quick-filter values come from the events.
    for (QString& p : parts)
        p.replace('\\', QStringLiteral("\\\\")).replace('\n', QStringLiteral("\\n"));
    // Backslashes were doubled before line breaks were replaced, so a stored backslash followed by
    // "n" (now two backslashes and "n") differs from a real line break (one backslash and "n").
    return parts.join('\n');
}

SqlCondition ListAndLogCondition(int listId, const QString& logName)
{
    return SqlCondition("[LstID] = ?", {listId}) && SqlCondition("[EventLog] = ?", {logName});
}

// These lists must name the columns the consolidated SELECTs return without an aggregate.
// [Reviewed] is among them, so reviewed and unreviewed events never merge into one row.
static const char kGroupColumnsWithMessage[] =
    "[Type], [Source], [Category], [EventID], [User], [Computer], [Message], [Server], [Domain], [Reviewed], "
    "[ReviewDetail]";
static const char kGroupColumnsWithoutMessage[] =
    "[Type], [Source], [Category], [EventID], [User], [Computer], [Server], [Domain], [Reviewed], [ReviewDetail]";

SqlCondition EventsWhere(const EventViewSettings& s, const QString& logName)
{
    SqlCondition where = ListAndLogCondition(s.listId, logName) && EventViewConditions(s);
    if (s.filterEnabled)
        where &= s.savedFiltersFor(logName);
    return where;
}

EventQuery EventsQuery(const EventViewSettings& s, const QString& logName)
{
    const SqlCondition where = EventsWhere(s, logName);
    EventQuery q;
    if (!s.consolidated) {
        q.sql = "SELECT [Type], [DT], [Source], [Category], [EventID], [User], [Computer], [Message], [Server], "
                "[Domain], [RecordNr], [Occurred], [Reviewed], [ReviewDetail] FROM [svlEventLogs]" +
                where.whereClause();
        q.hasMessage = true;
    } else if (s.includeDescriptions) {
        // Three alike events with [Occurred] 1, 1 and 3 become one row with 5, the latest [DT] and
        // the highest [RecordNr].
        q.sql = "SELECT [Type], Max([DT]) AS [DT], [Source], [Category], [EventID], [User], [Computer], [Message], "
                "[Server], [Domain], Max([RecordNr]) AS [RecordNr], Sum([Occurred]) AS [Occurred], [Reviewed], "
                "[ReviewDetail] FROM [svlEventLogs]" +
                where.whereClause() + " GROUP BY " + kGroupColumnsWithMessage;
        q.hasMessage = true;
    } else {
        // Without [Message], events that differ only in their text merge, and the columns after
        // [Computer] move up by one; hasMessage tells the reader which layout it gets.
        q.sql = "SELECT [Type], Max([DT]) AS [DT], [Source], [Category], [EventID], [User], [Computer], "
                "[Server], [Domain], Max([RecordNr]) AS [RecordNr], Sum([Occurred]) AS [Occurred], [Reviewed], "
                "[ReviewDetail] FROM [svlEventLogs]" +
                where.whereClause() + " GROUP BY " + kGroupColumnsWithoutMessage;
        q.hasMessage = false;
    }
    q.values = where.values();
    return q;
}

QString QueryTextForLog(const QString& sql, const QVariantList& values)
{
    return TabsAndBreaksToBlanks(SqlCondition(sql, values).renderForLog());
}

// The rows (or, consolidated, the distinct groups) of each log that satisfy a condition.
static QString countPart(const EventViewSettings& s, const SqlCondition& where)
{
    if (!s.consolidated)
        return "SELECT [EventLog], COUNT(*) AS [Cnt] FROM [svlEventLogs]" + where.whereClause() +
               " GROUP BY [EventLog]";
    // DISTINCT leaves one row per group and log, so the outer count equals the rows EventsQuery's
    // GROUP BY would give.
    return QStringLiteral("SELECT [EventLog], COUNT(*) AS [Cnt] FROM (SELECT DISTINCT [EventLog], ") +
           (s.includeDescriptions ? kGroupColumnsWithMessage : kGroupColumnsWithoutMessage) +
           " FROM [svlEventLogs]" + where.whereClause() + ") G GROUP BY [EventLog]";
}

// One row per log of the list: total, count in the view, count with the saved filters as well, for
// example 100, 40, 25. The left joins keep a log with no matching events, whose count is then
// NULL, not 0. Without saved filters the last column repeats the second count (100, 40, 40), so
// the result has four columns either way.
EventQuery BookCountsQuery(const EventViewSettings& s)
{
    const SqlCondition list("[LstID] = ?", {s.listId});
    const SqlCondition off = list && EventViewConditions(s);
    const SqlCondition filters = s.savedFiltersFor(QStringLiteral("%"));
    EventQuery q;
    q.hasMessage = false;
    q.sql = "SELECT T.[EventLog], T.[Total], A.[Cnt], " + QString(filters.isEmpty() ? "A" : "B") +
            ".[Cnt] FROM (SELECT [EventLog], COUNT(*) AS [Total] FROM [svlEventLogs]" + list.whereClause() +
            " GROUP BY [EventLog]) T LEFT JOIN (" + countPart(s, off) + ") A ON A.[EventLog] = T.[EventLog]";
    // Same order as the subqueries in the text: T, A, then B if it is joined.
    q.values = list.values() + off.values();
    if (!filters.isEmpty()) {
        const SqlCondition on = off && filters;
        q.sql += " LEFT JOIN (" + countPart(s, on) + ") B ON B.[EventLog] = T.[EventLog]";
        q.values += on.values();
    }
    return q;
}

EventQuery DescriptionQuery(int listId, const QString& server, const QString& logName, quint32 recordNr)
{
    const SqlCondition where = ListAndLogCondition(listId, logName) && SqlCondition("[Server] = ?", {server}) &&
                               RecordNumberEquals(recordNr);
    return {"SELECT [Message] FROM [svlEventLogs]" + where.whereClause(), where.values(), true};
}

} // namespace svl
