#pragma once
// What the event list and the event-book counts read: the view's conditions (time range, types in
// view, quick-filter values, unchecked servers, saved filters) as one structured condition, and
// the statements built on it. Every value is bound; the readable text is for the log only.

#include "EventRows.h"
#include "SqlCondition.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace svl {

struct TOptions;

// The view settings a query is built from: a snapshot, so a worker never reads a setting that the
// window changes meanwhile.
struct EventViewSettings {
    int listId = 1;
    int viewListMode = 2;
    bool viewInformation = true;
    bool viewWarning = true;
    bool viewError = true;
    bool viewAuditSuccess = true;
    bool viewCritical = true;
    bool viewAuditFail = true;
    bool consolidated = false;
    bool includeDescriptions = false; // "Include event descriptions": the message takes part in grouping
    bool filterEnabled = false;
    // The quick filter (empty: nothing chosen).
    std::optional<QDate> quickDay;
    QString quickType;
    QString quickSource;
    QString quickEventID;
    QString quickUser;
    QString quickComputer;
    QList<int> uncheckedServerIds;
    // The saved filters' condition for a log-name pattern ("%" for all logs); empty when none.
    std::function<SqlCondition(const QString& logPattern)> savedFilters;
    QDateTime now;

    // The settings of the options, with the clock's time.
    static EventViewSettings fromOptions(const TOptions& o, const QDateTime& now);
    SqlCondition savedFiltersFor(const QString& pattern) const
    {
        return savedFilters ? savedFilters(pattern) : SqlCondition();
    }
};

// The "View" menu's texts, by mode 0..6 (the view mode combo shows ListModeCaptions()).
QStringList ViewModeMenuTexts();

// [DT] within the day, from 00:00:00 to 23:59:59: a day chosen in the quick filter.
SqlCondition WholeDayCondition(const QDate& day);

// The event-view conditions (time, types, quick-filter values, servers), without list and log.
SqlCondition EventViewConditions(const EventViewSettings& s);

// [LstID] and [EventLog] of the list, the log name bound as it is.
SqlCondition ListAndLogCondition(int listId, const QString& logName);

// The WHERE condition of a log's events query: list, log, view conditions and, when they are
// enabled, the saved filters. The reviewed marks reuse it to reach the rows on screen.
SqlCondition EventsWhere(const EventViewSettings& s, const QString& logName);

// The events query of a log in the view's shape (plain, consolidated with or without messages).
// Saved filters are added when they are enabled.
EventQuery EventsQuery(const EventViewSettings& s, const QString& logName);
// The readable form of a query for the log: SQL with the values in place, TABs and line breaks
// turned into blanks.
QString QueryTextForLog(const QString& sql, const QVariantList& values);

// What the book counts depend on, as one text: the list, the view mode (not the moment: a count
// of "Last Hour" stays that view's count as the clock moves), the types, the consolidation, the
// quick filter and the unchecked servers. Two settings with the same text are the same view. The
// saved-filter switch is not part of it: every count holds the numbers with and without filters.
QString CountedViewKey(const EventViewSettings& s);

// The counting query of the event books: per log name, Total, CountFoff, CountFon.
EventQuery BookCountsQuery(const EventViewSettings& s);

// The description of one event: by list, server, log and record number.
EventQuery DescriptionQuery(int listId, const QString& server, const QString& logName, quint32 recordNr);


} // namespace svl
