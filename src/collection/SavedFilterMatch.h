#pragma once
// The saved filters as one matcher, so that a view, a count or a report with thousands of filters
// costs about what it costs without them. The filters are compiled once into hash tables (a filter
// without wildcards is a lookup by its values) and a list per log for those with wildcards; the
// internal database calls the matcher through the SQL function
//     svl_saved_filters(set, [EventLog], [Source], [EventID], [Type], [User], [Computer], [Message],
//                       [Category])
// which gives 1 for an event that some filter of the set matches. A condition names its set by a
// number bound as a value; no filter value ever becomes SQL text, and no statement grows with the
// number of filters or the length of their values.
//
// A value matches as LIKE does for the pattern the filter means: '*' is the only wildcard, ASCII
// letters match either case, every other character only itself, and a NULL column matches no
// value.

#include "SqlCondition.h"

#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <string_view>
#include <vector>

namespace svl {

enum FilterColumn : int { FcSource = 0, FcEventID, FcType, FcUser, FcComputer, FcMessage, FcCategory, FcCount };
// "[Source]", "[EventID]", ... by FilterColumn.
const char* FilterColumnName(int column);

// One saved filter: the log names it serves and one value per column (empty: no condition).
struct FilterPattern {
    QStringList logs;
    std::array<QString, FcCount> values;
};

class SavedFilterSet {
public:
    explicit SavedFilterSet(const std::vector<FilterPattern>& filters);
    ~SavedFilterSet();

    // One event's values as UTF-8 (a null data pointer is a NULL column).
    struct Values {
        std::string_view log;
        bool logNull = false;
        std::array<std::string_view, FcCount> columns;
        std::array<bool, FcCount> null{};
    };
    bool matches(const Values& v) const;
    // Whether some filter has a value in the column (the others need not be read).
    bool uses(int column) const { return (m_usedColumns >> column) & 1; }

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    unsigned m_usedColumns = 0;
};

// Keeps a compiled set for the program's life and gives its number; the same filters give the
// same number. Any thread.
qint64 RegisterSavedFilterSet(const std::vector<FilterPattern>& filters);
std::shared_ptr<const SavedFilterSet> SavedFilterSetByNumber(qint64 number);

// The rows that no filter of the set matches, for a statement on [svlEventLogs].
SqlCondition SavedFilterSetCondition(qint64 number);

} // namespace svl
