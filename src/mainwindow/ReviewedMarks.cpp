#include "ReviewedMarks.h"
#include "svlText.h"

#include "AppContext.h"
#include "AppLog.h"
#include "DBConnection.h"
#include "EventView.h"
#include "svlHostHelpers.h"
#include "SqlScript.h"

#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>

namespace svl {

QString ReviewDetailText(const QDateTime& now, const QString& account)
{
    const QString when = UserDateText(now.date()) + QLatin1Char(' ') + now.time().toString(UserLongTimeFormat());
    return QStringLiteral("at %1 by %2").arg(when, account).left(128);
}

SqlCondition ReviewedRowCondition(const SqlCondition& lastWhere, bool consolidated, const TEventRec& row)
{
    SqlCondition c = lastWhere;
    // A loaded row holds an empty text for NULL: compare the stored value the same way.
    const std::pair<const char*, const QString*> values[] = {{"[Type]", &row.Type},       {"[Source]", &row.Source},
                                                             {"[Category]", &row.Category}, {"[EventID]", &row.EventID},
                                                             {"[User]", &row.User},       {"[Computer]", &row.Computer}};
    for (const auto& [column, value] : values)
        c &= SqlCondition(QStringLiteral("COALESCE(%1, '') = ?").arg(QLatin1String(column)), {*value});
    if (!consolidated)
        c &= RecordNumberEquals(row.RecordNr);
    return c;
}

bool MarkReviewedRows(QSqlDatabase db, const SqlCondition& lastWhere, bool consolidated, const TEventRec& row, bool mark,
                      const QString& detail)
{
    const SqlCondition where = ReviewedRowCondition(lastWhere, consolidated, row);
    const QString sql = "UPDATE [svlEventLogs] SET [Reviewed] = ?, [ReviewDetail] = ?" + where.whereClause();
    const QVariantList values = QVariantList{mark ? -1 : 0, mark ? detail.left(128) : QString(QLatin1String(""))} +
                                where.values();
    QMutexLocker lock(&DatabaseLock());
    QSqlQuery q(db);
    const bool ok = prepareAndExec(q, sql, values);
    if (!ok)
        appLog().LogAppEvent(LevelError, QStringLiteral("MarkReviewedItems SQL Error: ") + q.lastError().text() +
                                             QStringLiteral("\r\nSQL Query: ") + SqlCondition(sql, values).renderForLog());
    return ok;
}

ReviewedActionsVisibility ReviewedActionsVisible(int selectedRows, bool firstRowReviewed, bool eventMode)
{
    if (selectedRows <= 0 || !eventMode)
        return {};
    if (selectedRows == 1)
        return {!firstRowReviewed, firstRowReviewed};
    return {true, true};
}

// ----- the event view's side -----------------------------------------------------------------------

bool EventViewController::MarkReviewedItems(int viewRow, bool mark)
{
    if (!m_lastWhere || !mainDatabase || viewRow < 0 || viewRow >= m_list.rowCount())
        return false;
    const QString account = reviewAccount ? reviewAccount() : GetCurrentUserName();
    return MarkReviewedRows(mainDatabase(), *m_lastWhere, m_lastConsolidated, m_list.record(viewRow), mark,
                            mark ? ReviewDetailText(ctx().now(), account) : QString());
}

void EventViewController::markRowsReviewed(const QList<int>& viewRows, bool mark)
{
    for (int row : viewRows)
        MarkReviewedItems(row, mark); // a failing row is logged; the next is still tried
    ReloadEventView(false);
}

} // namespace svl
