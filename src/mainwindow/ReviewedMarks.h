#pragma once
// Reviewed marks: which stored events a row of the event list stands for, and the mark itself.
// The rows reached are those of the last events query's own structured condition (list, log, view,
// quick filter, servers, saved filters) with the row's values, every value bound; nothing is cut
// out of a query's text.

#include "SqlCondition.h"
#include "svlRecords.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

namespace svl {

// The detail a mark stores: "at <short date> <long time> by <account>", cut to the column's 128
// characters.
QString ReviewDetailText(const QDateTime& now, const QString& account);

// The stored events a row stands for: the last query's condition, the row's type, source,
// category, event ID, user and computer and, outside the consolidated view, its record number.
SqlCondition ReviewedRowCondition(const SqlCondition& lastWhere, bool consolidated, const TEventRec& row);

// Sets (Reviewed -1, the detail) or clears (0, empty detail) the mark of those events. A failure
// is logged ("MarkReviewedItems SQL Error: ...") and gives false.
bool MarkReviewedRows(QSqlDatabase db, const SqlCondition& lastWhere, bool consolidated, const TEventRec& row,
                      bool mark, const QString& detail);

// Whether "Mark Items as Reviewed" and "Remove Reviewed Mark from Items" are shown.
struct ReviewedActionsVisibility {
    bool mark = false;
    bool unmark = false;
    bool operator==(const ReviewedActionsVisibility&) const = default;
};
ReviewedActionsVisibility ReviewedActionsVisible(int selectedRows, bool firstRowReviewed, bool eventMode);

} // namespace svl
