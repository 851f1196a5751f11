#pragma once
// The quick filter's values and layout, and quick find's state, without widgets. The strip of
// combos and the find bar are views over these.

#include "EventViewQuery.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

namespace svl {

// The choices of the six event-mode combos (empty / no day: item 0, no condition).
struct QuickFilterChoice {
    QString type;
    std::optional<QDate> day;
    QString source;
    QString eventId;
    QString user;
    QString computer;
    bool any() const
    {
        return !type.isEmpty() || day.has_value() || !source.isEmpty() || !eventId.isEmpty() || !user.isEmpty() ||
               !computer.isEmpty();
    }
    bool operator==(const QuickFilterChoice&) const = default;
};

// Puts the choices into the view settings (the list's conditions).
void ApplyQuickFilter(const QuickFilterChoice& choice, EventViewSettings& s);

// Item 0 of combo tag 1..7.
QString QuickFilterAllText(int tag);

struct QuickFilterItem {
    QString text;   // as shown
    QVariant value; // the column's value; for the date combo the day (QDate)
    bool operator==(const QuickFilterItem&) const = default;
};

// The condition the other combos' choices make for combo tag (1 type, 2 day, 3 source, 4 event ID,
// 5 user, 6 computer): that combo's own choice is left out.
SqlCondition QuickFilterOthersCondition(int tag, const QuickFilterChoice& choice);

// The values combo tag offers (without item 0): the distinct values of its column among the
// list's events of the log under the other combos' choices, in order; the date combo one item per
// day, computed in SQL. The view's time range, types, servers and saved filters do not restrict
// them. Empty on failure (logged).
QList<QuickFilterItem> QuickFilterValues(QSqlDatabase db, bool sqlServer, int listId, const QString& logName, int tag,
                                         const QuickFilterChoice& choice);
// The same on a connection of its own (a worker's; no DatabaseLock, the read takes a snapshot).
QList<QuickFilterItem> QuickFilterValues(const QString& protocol, const QString& databaseString, int listId,
                                         const QString& logName, int tag, const QuickFilterChoice& choice);

// The widths of fcb1..fcb6 for the event list's column widths 0..6, the strip's combo area width and
// the combos' current widths.
QList<int> LayoutQuickFilter(const QList<int>& columnWidths, int stripWidth, QList<int> widths);
// The reference widths the shrinking compares against.
QList<int> QuickFilterReferenceWidths();

// Quick find: the text sought in the painted cells, the rows found as they are painted, and the
// position the "Previous" and "Next" buttons stepped to. Rows are rows of the loaded set (stable
// across sorting).
class QuickFindState {
public:
    // A new text or "Match Case": the matches are forgotten.
    void setText(const QString& text, bool matchCase);
    // A reload of the list forgets the matches too.
    void reset();
    bool active() const { return !m_text.isEmpty(); }
    const QString& text() const { return m_text; }
    bool matchCase() const { return m_matchCase; }
    // The position of the text in a cell's text, -1 when absent (or when inactive).
    qsizetype find(const QString& cellText) const;
    // A painted cell of row showed the text.
    void painted(int row);
    // The row to select, or nullopt when the button does nothing.
    std::optional<int> next();
    std::optional<int> previous();
    const std::vector<int>& matches() const { return m_matches; }
    int index() const { return m_index; }
    // The columns whose cells are searched.
    static bool searchedColumn(int column);

private:
    QString m_text;
    bool m_matchCase = false;
    std::vector<int> m_matches;
    int m_lastRow = -1;
    int m_index = -1;
};

} // namespace svl
