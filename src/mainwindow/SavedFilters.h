#pragma once
// Saved filters: the rows of svlFilter, the condition that hides the events they match, the
// filter export files (".slf") and the removal of duplicate filters. No widgets: the filter editor
// and the filter manager are views over these functions.
//
// A filter value's '*' is its only wildcard; '%' and '_' match themselves. A filter's log is the
// caption of its event book, which differs from the log's name for a few logs (the display-name
// table of svlText): such a filter matches the log under either name.

#include "SqlCondition.h"
#include "svlRecords.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

namespace svl {

// One row of svlFilter (the manager's node record).
struct TDBRec {
    int FltID = 0;
    QString fTypeName;
    QString fSource;
    QString fEventID;
    QString fEventLevel;
    QString fUser;
    QString fComputer;
    QString fMessage;
    QString fCategory;
    bool operator==(const TDBRec&) const = default;
};

// The six level names of the editor's list, by index.
QStringList FilterLevelNames();

// The condition that hides the events matched by the filters of the logs matching logPattern
// ("%" for every filter, otherwise a log's name: the filters made on its name or on its caption).
// On the internal database the filters are compiled into a matcher (SavedFilterMatch.h) that the
// condition names, so it works the same for thousands of filters and values of any length; on
// SQL Server the condition joins the filter table once. Built in time proportional to the filters.
// Empty when there is no such filter or the database is not open. nullopt when the filter table
// could not be read (the database stayed busy, or the statement failed): the failure is logged and
// *error holds its reason, and the caller must not go on as if there were no filter.
// The main thread's form: the main connection under MainDatabaseLock, taken once. The condition
// is kept while the database file does not change, so a reload builds it once.
std::optional<SqlCondition> SavedFiltersSQL(QSqlDatabase db, const QString& logPattern, QString* error = nullptr);
// The same, read from the filter table every time.
std::optional<SqlCondition> SavedFiltersOf(QSqlDatabase db, const QString& logPattern, QString* error = nullptr);
// The same for a worker: read on a connection of its own to the database (engine and connection
// text), opened and closed on the calling thread, which waits for the database as workers do (the
// connection's busy timeout, no DatabaseLock). Not logged: nullopt with *error for the caller to
// report.
std::optional<SqlCondition> SavedFiltersFromDatabase(const QString& protocol, const QString& databaseString,
                                                     const QString& logPattern, QString* error);
// The same on a worker's connection that is already open.
std::optional<SqlCondition> SavedFiltersOnConnection(QSqlDatabase db, const QString& logPattern, QString* error);
// The form for SQL Server, which has no such function: NOT EXISTS over the filter table joined
// once to each event, every filter value turned into its LIKE pattern in the statement (valid on
// both engines; the filters are read when the statement runs).
SqlCondition SavedFiltersTableCondition(const QString& logPattern);

// The readable text of the statement that reads the filters of a log-name pattern, for the log
// lines of a failed read.
QString SavedFiltersQueryText(const QString& logPattern);

// The reads of the main thread below wait for the database as MainDatabaseLock does; one that
// gives up (or fails) answers nothing, never an empty table: the caller says why and leaves what it
// shows as it was.
// The rows of svlFilter in table order (by FltID); typeName empty: all, otherwise the rows whose
// fTypeName equals it. nullopt with *error when they could not be read.
std::optional<QList<TDBRec>> ReadFilters(QSqlDatabase db, const QString& typeName = QString(),
                                         QString* error = nullptr);
// The row of a FltID: Found (in *row), Missing (no such row) or Unreadable (*error says why).
enum class FilterLookup { Found, Missing, Unreadable };
FilterLookup ReadFilter(QSqlDatabase db, int fltId, TDBRec* row, QString* error = nullptr);
// The number of filters; nullopt with *error when it could not be read.
std::optional<int> FilterCount(QSqlDatabase db, QString* error = nullptr);
// Inserts a row (fEnabled keeps its default); the new FltID (-1 when the engine does not tell),
// 0 on failure.
int InsertFilter(QSqlDatabase db, const TDBRec& filter, QString* error = nullptr);
// Writes every value but fTypeName of the row of filter.FltID.
bool UpdateFilter(QSqlDatabase db, const TDBRec& filter, QString* error = nullptr);
bool DeleteFilter(QSqlDatabase db, int fltId, QString* error = nullptr);
// Deletes every filter that equals one with a lower FltID in all values and fEnabled (NULL equal
// to NULL); the number of rows deleted, -1 on failure.
int RemoveDuplicateFilters(QSqlDatabase db, QString* error = nullptr);

// The filter made from an event row ("Add to Filter"): every value of the row, the caption as log,
// the level only when the row's type is one of the six level names.
TDBRec FilterFromEvent(const TEventRec& row, const QString& caption);

// Filter export files. The text of the document: root SVLData (AppVersion), EventFilters with
// one EventFilter per filter, its message as CDATA (split where it holds "]]>").
bool WriteFilterFile(const QString& fileName, const QList<TDBRec>& filters, QString* error);
// The filters of a file, in file order; nullopt with *error when it cannot be read or is not a
// filter document. A file without EventFilters or EventFilter elements gives none.
std::optional<QList<TDBRec>> ReadFilterFile(const QString& fileName, QString* error);

// "Import Filters" without its dialog: reads the file, inserts its filters and removes the
// duplicates. On a failure the error is logged, *error set and the duplicates are not removed
// (rows inserted before a failing insert stay; a file that does not read inserts nothing).
bool ImportFilterFile(QSqlDatabase db, const QString& fileName, int* imported, QString* error);

// The texts of the two error boxes.
QString ExportErrorText(const QString& reason);
QString ImportErrorText(const QString& reason);
// What "Enable/Disable Filter" says when it could not count the filters (the switch then stays as
// it was).
QString FilterSwitchFailureText(const QString& reason);
// What the filter editor's OK says when the filter could not be written (the editor then stays
// open with what the user entered).
QString FilterSaveFailureText(const QString& reason);
// How a saved-filter command that the database refused says why: an error in the application log,
// on the status bar and in a box.
void ReportFilterFailure(const QString& text);
// The filter editor's store: `stored` as it is; a filter not stored says why (FilterSaveFailureText
// of `error`, through ReportFilterFailure); a filter stored takes such a failure off the status bar
// (and nothing else that it shows).
bool FilterStoredOrSaid(bool stored, const QString& error);

} // namespace svl
