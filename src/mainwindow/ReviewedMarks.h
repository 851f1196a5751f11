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
#include <QVector>

#include <vector>

namespace svl {

// The detail a mark stores: "at <short date> <long time> by <account>", cut to the column's 128
// characters.
QString ReviewDetailText(const QDateTime& now, const QString& account);

// A mark of rows of the list (one or many): the last query's condition, the rows (their six
// values and record numbers), or every row of the list. The stored events a row stands for: those
// of the condition with the row's type, source, category, event ID, user and computer and, outside
// the consolidated view, its record number.
struct ReviewedMarkRequest {
    SqlCondition lastWhere;
    bool consolidated = false;
    QVector<TEventRec> rows;
    // Every row of the list is selected: the events are those of the condition itself.
    bool allRows = false;
    // The newest event the list's load could see (its [EvlID]); an event stored after the load is
    // in no row of the list and is never marked. Below 0: unknown.
    qint64 newestEventId = -1;
    bool mark = true;
    QString detail;
};

// The statements of a mark: one when every row is selected; otherwise one per slice of rows, the
// rows' values bound in a table of values (the internal database) or in a list of alternatives
// (SQL Server, which binds at most 2100 values), the plain view's record numbers looked up in
// their index.
struct MarkStatement {
    QString sql;
    QVariantList values;
};
std::vector<MarkStatement> ReviewedMarkStatements(const ReviewedMarkRequest& request, bool sqlServer);

// Sets (Reviewed -1, the detail) or clears (0, empty detail) the mark: runs the statements in one
// transaction under DatabaseLock. A failure is logged ("MarkReviewedItems SQL Error: ...") and
// rolls the whole mark back.
bool MarkReviewedRows(QSqlDatabase db, const ReviewedMarkRequest& request);

// Whether "Mark Items as Reviewed" and "Remove Reviewed Mark from Items" are shown.
struct ReviewedActionsVisibility {
    bool mark = false;
    bool unmark = false;
    bool operator==(const ReviewedActionsVisibility&) const = default;
};
ReviewedActionsVisibility ReviewedActionsVisible(int selectedRows, bool firstRowReviewed, bool eventMode);

} // namespace svl
