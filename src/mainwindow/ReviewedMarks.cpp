#include "ReviewedMarks.h"
#include "svlText.h"

#include "AppContext.h"
#include "AppLog.h"
#include "DBConnection.h"
#include "EventView.h"
#include "svlHostHelpers.h"
#include "SqlScript.h"

#include <QMutexLocker>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace svl {

QString ReviewDetailText(const QDateTime& now, const QString& account)
{
    const QString when = UserDateText(now.date()) + QLatin1Char(' ') + now.time().toString(UserLongTimeFormat());
    return QStringLiteral("at %1 by %2").arg(when, account).left(128);
}

namespace {

const char* const kMarkColumns[] = {"[Type]", "[Source]", "[Category]", "[EventID]", "[User]", "[Computer]"};

QVariantList markValues(const TEventRec& r, bool withRecordNr)
{
    QVariantList v;
    if (withRecordNr)
        v << qint64(r.RecordNr);
    v << r.Type << r.Source << r.Category << r.EventID << r.User << r.Computer;
    return v;
}

QString markHead()
{
    return QStringLiteral("UPDATE [svlEventLogs] SET [Reviewed] = ?, [ReviewDetail] = ?");
}

QVariantList markSet(const ReviewedMarkRequest& r)
{
    return {r.mark ? -1 : 0, r.mark ? r.detail.left(128) : QString(QLatin1String(""))};
}

} // namespace

std::vector<MarkStatement> ReviewedMarkStatements(const ReviewedMarkRequest& request, bool sqlServer)
{
    std::vector<MarkStatement> out;
    SqlCondition base = request.lastWhere;
    if (request.newestEventId >= 0)
        base &= SqlCondition(QStringLiteral("[EvlID] <= ?"), {request.newestEventId});
    if (request.allRows) {
        out.push_back({markHead() + base.whereClause(), markSet(request) + base.values()});
        return out;
    }
    const bool withRecordNr = !request.consolidated;
    // The same row twice needs one place in the list.
    QVector<QVariantList> keys;
    {
        QSet<QString> seen;
        for (const TEventRec& r : request.rows) {
            const QVariantList v = markValues(r, withRecordNr);
            QString key;
            for (const QVariant& x : v)
                key += x.toString() + QChar(0x1F);
            if (!seen.contains(key)) {
                seen.insert(key);
                keys.append(v);
            }
        }
    }
    // SQL Server gets a record number twice: as it is and as its int column keeps it.
    const int perRow = withRecordNr ? (sqlServer ? 8 : 7) : 6;
    // SQL Server binds at most 2100 values per statement; SQLite 32766.
    const int limit = sqlServer ? 2000 : 30000;
    const int slice = std::max(1, int((limit - base.values().size() - 2) / perRow));
    for (qsizetype first = 0; first < keys.size(); first += slice) {
        const qsizetype n = std::min<qsizetype>(slice, keys.size() - first);
        QVariantList values;
        QString rowsSql;
        if (!sqlServer) {
            // A table of the rows' values. In the plain view each row's record number is looked
            // up in its index first, so a slice costs its rows, not the log.
            QStringList tuples;
            for (qsizetype i = first; i < first + n; ++i) {
                tuples << QStringLiteral("(%1)").arg(QStringList(perRow, QStringLiteral("?")).join(QStringLiteral(", ")));
                values += keys[i];
            }
            if (withRecordNr) {
                // A number past 2^31 may be stored as it is or as its two's complement (as SQL
                // Server's int column keeps it, and a migrated database holds it).
                QString match = QStringLiteral("e.[RecordNr] IN (k.column1, k.column1 - 4294967296)");
                for (int c = 0; c < 6; ++c)
                    match += QStringLiteral(" AND COALESCE(e.%1, '') = k.column%2")
                                 .arg(QLatin1String(kMarkColumns[c]))
                                 .arg(c + 2);
                rowsSql = QStringLiteral("[EvlID] IN (SELECT e.[EvlID] FROM (VALUES %1) AS k CROSS JOIN "
                                         "[svlEventLogs] AS e WHERE %2)")
                              .arg(tuples.join(QStringLiteral(", ")), match);
            } else {
                QStringList cols;
                for (const char* c : kMarkColumns)
                    cols << QStringLiteral("COALESCE(%1, '')").arg(QLatin1String(c));
                rowsSql = QStringLiteral("(%1) IN (VALUES %2)")
                              .arg(cols.join(QStringLiteral(", ")), tuples.join(QStringLiteral(", ")));
            }
        } else {
            QStringList alternatives;
            for (qsizetype i = first; i < first + n; ++i) {
                QStringList terms;
                if (withRecordNr) {
                    terms << QStringLiteral("[RecordNr] IN (?, ?)");
                    const qint64 number = keys[i][0].toLongLong();
                    values << number << qint64(qint32(quint32(number)));
                    values += keys[i].mid(1);
                } else {
                    values += keys[i];
                }
                for (const char* c : kMarkColumns)
                    terms << QStringLiteral("COALESCE(%1, '') = ?").arg(QLatin1String(c));
                alternatives << QLatin1Char('(') + terms.join(QStringLiteral(" AND ")) + QLatin1Char(')');
            }
            rowsSql = alternatives.join(QStringLiteral(" OR "));
        }
        // The rows' own test first: the view's condition (the saved filters' test among it) is
        // then evaluated only for the events of the selected rows.
        const SqlCondition where = SqlCondition(rowsSql, values) && base;
        out.push_back({markHead() + where.whereClause(), markSet(request) + where.values()});
    }
    return out;
}

bool MarkReviewedRows(QSqlDatabase db, const ReviewedMarkRequest& request)
{
    const bool sqlServer = db.driverName() != QLatin1String("QSQLITE");
    const std::vector<MarkStatement> statements = ReviewedMarkStatements(request, sqlServer);
    QMutexLocker lock(&DatabaseLock());
    if (!sqlServer) {
        // A mark may rewrite every row of a log: pages stay in memory until the end instead of
        // being written out and read back.
        QSqlQuery(db).exec(QStringLiteral("PRAGMA cache_size = -262144"));
    }
    const bool transaction = db.transaction();
    for (const MarkStatement& st : statements) {
        QSqlQuery q(db);
        if (!prepareAndExec(q, st.sql, st.values)) {
            appLog().LogAppEvent(LevelError, QStringLiteral("MarkReviewedItems SQL Error: ") + q.lastError().text() +
                                                 QStringLiteral("\r\nSQL Query: ") +
                                                 SqlCondition(st.sql, st.values).renderForLog().left(4000));
            if (transaction)
                db.rollback();
            return false;
        }
    }
    if (transaction && !db.commit()) {
        appLog().LogAppEvent(LevelError, QStringLiteral("MarkReviewedItems SQL Error: ") + db.lastError().text());
        db.rollback();
        return false;
    }
    return true;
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

void EventViewController::markRowsReviewed(const QList<int>& viewRows, bool mark)
{
    if (!m_lastWhere || viewRows.isEmpty()) {
        ReloadEventView(false);
        return;
    }
    // One statement for the whole selection (a few for a very large one), on a worker with a
    // connection of its own; the list reloads when it is done.
    ReviewedMarkRequest r;
    r.lastWhere = *m_lastWhere;
    r.consolidated = m_lastConsolidated;
    r.allRows = viewRows.size() >= m_list.rowCount();
    if (!r.allRows) {
        r.rows.reserve(viewRows.size());
        for (int row : viewRows)
            if (row >= 0 && row < m_list.rowCount())
                r.rows.append(m_list.record(row));
    }
    r.newestEventId = m_list.rowSet() ? m_list.rowSet()->newestEventId : -1;
    r.mark = mark;
    if (mark)
        r.detail = ReviewDetailText(ctx().now(), reviewAccount ? reviewAccount() : GetCurrentUserName());
    const QString protocol = dbProtocol();
    const QString database = dbString();
    Task* t = m_marks.start(std::make_unique<FunctionTask>(
        mark ? QStringLiteral("Marking items as reviewed") : QStringLiteral("Removing reviewed marks"),
        [r = std::move(r), protocol, database](FunctionTask& task) {
            WorkerConnection conn(protocol, database);
            if (!conn.isOpen()) {
                appLog().LogAppEvent(LevelError, QStringLiteral("MarkReviewedItems SQL Error: ") + conn.errorText());
                task.setErrorText(conn.errorText());
                return false;
            }
            return MarkReviewedRows(conn.database(), r);
        }));
    emit statusText(2, mark ? QStringLiteral("Marking items as reviewed ...")
                            : QStringLiteral("Removing reviewed marks ..."));
    connect(t, &Task::ended, this, [this] {
        emit statusText(2, QString());
        if (!m_stopped)
            ReloadEventView(false);
    });
}

} // namespace svl
