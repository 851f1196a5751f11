/*
 * Builds the quick filter's conditions and value lists, fits its combo widths to the strip, and
 * keeps the matches quick find steps through. Both QuickFilterValues overloads end in queryValues:
 * one holds DatabaseLock over the given connection, the other opens its own. QuickFindState
 * collects rows through painted() during drawing, and next() and previous() move an index over
 * them, so stepping reaches only rows already painted.
 */
#include "QuickFilter.h"
#include "svlText.h"

#include "AppLog.h"
#include "DBConnection.h"
#include "DBSchema.h"

#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>

#include <numeric>

namespace svl {

// Empty choices are copied too, so setting a combo back to item 0 also clears the condition it
// made before.
void ApplyQuickFilter(const QuickFilterChoice& c, EventViewSettings& s)
{
    s.quickType = c.type;
    s.quickDay = c.day;
    s.quickSource = c.source;
    s.quickEventID = c.eventId;
    s.quickUser = c.user;
    s.quickComputer = c.computer;
}

QString QuickFilterAllText(int tag)
{
    static const char* texts[] = {"All Types", "All Records", "All Sources", "All Event IDs",
                                  "All Users", "All Computers", "All Types"};
    return tag >= 1 && tag <= 7 ? QString::fromLatin1(texts[tag - 1]) : QString();
}

// With a type and a source chosen, tag 3 yields only "[Type] = ?", so the source combo goes on
// offering the other sources. An invalid day adds no condition.
SqlCondition QuickFilterOthersCondition(int tag, const QuickFilterChoice& c)
{
    SqlCondition w;
    if (tag != 1 && !c.type.isEmpty())
        w &= SqlCondition("[Type] = ?", {c.type});
    if (tag != 2 && c.day && c.day->isValid()) {
        w &= WholeDayCondition(*c.day); // the same range of the day as the list's
    }
    const std::tuple<int, const char*, const QString*> values[] = {{3, "[Source] = ?", &c.source},
                                                                   {4, "[EventID] = ?", &c.eventId},
                                                                   {5, "[User] = ?", &c.user},
                                                                   {6, "[Computer] = ?", &c.computer}};
    for (const auto& [t, sql, value] : values)
        if (tag != t && !value->isEmpty())
            w &= SqlCondition(QString::fromLatin1(sql), {*value});
    return w;
}

namespace {

QList<QuickFilterItem> queryValues(QSqlDatabase db, bool sqlServer, int listId, const QString& logName, int tag,
                                   const QuickFilterChoice& choice)
{
    QList<QuickFilterItem> out;
    static const char* columns[] = {"[Type]", "[DT]", "[Source]", "[EventID]", "[User]", "[Computer]"};
    if (tag < 1 || tag > 6 || !db.isValid() || !db.isOpen() || logName.isEmpty())
        return out;
    const SqlCondition where = ListAndLogCondition(listId, logName) && QuickFilterOthersCondition(tag, choice);
    QString column = QString::fromLatin1(columns[tag - 1]);
    if (tag == 2) // one value per day, as ISO text on both engines
        column = sqlServer ? QStringLiteral("CONVERT(varchar(10), [DT], 120)") : QStringLiteral("substr([DT], 1, 10)");
    // The day is selected as year-month-day text, so sorting by the first column also puts the
    // days in time order, before they are formatted for the user.
    const QString sql = "SELECT DISTINCT " + column + " AS [V] FROM [svlEventLogs]" + where.whereClause() +
                        " ORDER BY 1";
    QSqlQuery q(db);
    q.setForwardOnly(true);
    bool ok = q.prepare(sql);
    if (ok) {
        where.bindTo(q);
        ok = q.exec();
    }
    // A failed prepare and a failed exec both end here; the caller gets an empty list and the log
    // gets the statement with its values.
    if (!ok) {
        appLog().LogAppEvent(LevelError, QStringLiteral("Quick filter SQL Error: ") + q.lastError().text() +
                                             QStringLiteral("\r\nSQL Query: ") +
                                             SqlCondition(sql, where.values()).renderForLog());
        return out;
    }
    const QString dateFormat = UserShortDateFormat();
    while (q.next()) {
        const QString v = q.value(0).toString();
        // Text that does not parse as a day, such as that of a NULL date, is dropped; in the other
        // columns a NULL or empty value stays as an item with empty text.
        if (tag == 2) {
            const QDate d = QDate::fromString(v.left(10), Qt::ISODate);
            if (d.isValid())
                out.append({d.toString(dateFormat), d});
        } else {
            out.append({v, v});
        }
    }
    return out;
}

} // namespace

QList<QuickFilterItem> QuickFilterValues(QSqlDatabase db, bool sqlServer, int listId, const QString& logName, int tag,
                                         const QuickFilterChoice& choice)
{
    QMutexLocker lock(&DatabaseLock());
    return queryValues(db, sqlServer, listId, logName, tag, choice);
}

QList<QuickFilterItem> QuickFilterValues(const QString& protocol, const QString& databaseString, int listId,
                                         const QString& logName, int tag, const QuickFilterChoice& choice)
{
    WorkerConnection conn(protocol, databaseString);
    if (!conn.isOpen()) {
        appLog().LogAppEvent(LevelError, QStringLiteral("Quick filter SQL Error: ") + conn.errorText());
        return {};
    }
    // Every protocol other than SQLite gets the SQL Server form of the day expression.
    return queryValues(conn.database(), protocol != QLatin1String(kProtocolSQLite), listId, logName, tag, choice);
}

QList<int> QuickFilterReferenceWidths()
{
    return {104, 118, 127, 107, 82, 108};
}

QList<int> LayoutQuickFilter(const QList<int>& col, int stripWidth, QList<int> w)
{
    if (col.size() < 7 || w.size() < 6)
        return w;
    // Columns 3 and 4 together span the fourth combo, which is why seven columns give six widths.
    const QList<int> byColumns{col[0] - 2, col[1] - 2, col[2] - 2, col[3] + col[4] - 2, col[5] - 2, col[6] - 2};
    const int s = std::accumulate(col.begin(), col.begin() + 7, 0);
    // When the columns leave room, the combos simply line up with them; otherwise the current
    // widths are adjusted a pixel at a time.
    if (s < stripWidth)
        return byColumns;
    const QList<int> ref = QuickFilterReferenceWidths();
    auto total = [&w] { return std::accumulate(w.begin(), w.end(), 0) + 11; };
    // Takes each pixel from the combo that is widest relative to its reference, the leftmost on a
    // tie: at 208 and 118 against references of 104 and 118, the ratios are 2 and 1, so the first
    // shrinks. The loop ends if even that combo has no width left.
    while (total() > stripWidth) {
        int widest = 0;
        for (int i = 1; i < 6; ++i)
            if (double(w[i]) / ref[i] > double(w[widest]) / ref[widest])
                widest = i;
        if (w[widest] <= 0)
            break;
        --w[widest];
    }
    // Spare room goes to the leftmost combo still narrower than its columns until that one is
    // full, then to the next. After shrinking, the total is never below stripWidth, so only one of
    // the two loops changes anything.
    while (total() < stripWidth) {
        int grow = -1;
        for (int i = 0; i < 6 && grow < 0; ++i)
            if (w[i] < byColumns[i])
                grow = i;
        if (grow < 0)
            break;
        ++w[grow];
    }
    return w;
}

void QuickFindState::setText(const QString& text, bool matchCase)
{
    m_text = text;
    m_matchCase = matchCase;
    reset();
}

// The sought text and the case setting survive, so painting after a reload can collect matches
// again.
void QuickFindState::reset()
{
    m_matches.clear();
    m_lastRow = -1;
    m_index = -1;
}

qsizetype QuickFindState::find(const QString& cellText) const
{
    if (m_text.isEmpty())
        return -1;
    if (m_matchCase)
        return cellText.indexOf(m_text, 0, Qt::CaseSensitive);
    return cellText.toLower().indexOf(m_text.toLower());
}

void QuickFindState::painted(int row)
{
    // A row with several matching cells painted in succession is entered once. Only the previous
    // row is compared: 4, 4, 7, 4 is kept as 4, 7, 4.
    if (row != m_lastRow)
        m_matches.push_back(row);
    m_lastRow = row;
}

std::optional<int> QuickFindState::next()
{
    // The size is cast before the subtraction, so an empty list compares -1 with -1 and stops;
    // unsigned, it would wrap to a huge number. At the last match the index stays put, and matches
    // painted later can still be stepped to.
    if (m_index >= int(m_matches.size()) - 1)
        return std::nullopt;
    return m_matches[++m_index];
}

std::optional<int> QuickFindState::previous()
{
    // Stepping back stops at the first match without wrapping, and does nothing before next() has
    // selected one.
    if (m_index <= 0 || m_matches.empty())
        return std::nullopt;
    return m_matches[--m_index];
}

bool QuickFindState::searchedColumn(int column)
{
    return (column >= 2 && column <= 6) || column == 8 || column == 9;
}

} // namespace svl
