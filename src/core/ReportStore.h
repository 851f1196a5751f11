#pragma once
// The store of saved report definitions: one Report element per definition under Reports in the
// preferences file. Every operation opens the file, works on it and releases it; nothing stays
// open between calls. Main thread only.
//
// A definition is found by its ID; only a definition that has none yet is matched by name, and a
// name is unique in the file: saving a definition under a name that another one has is refused,
// so no save can take over another definition's element (and orphan its scheduled job).

#include "ReportTask.h"
#include "svlRecords.h"

#include <QList>
#include <qnamespace.h>
#include <QString>
#include <functional>

class QStandardItemModel;

namespace svl {

inline constexpr int kMaxReportID = 1000;
// ImageIndex of a saved-report row: the report type + 37 (38 PDF .. 41 CSV).
inline constexpr int kReportImageBase = 37;
// Roles of the rows FillSavedReportsList puts into a model (the text is the Name).
inline constexpr int kReportIdRole = Qt::UserRole + 1;
inline constexpr int kReportImageIndexRole = Qt::UserRole + 2;

// The first definition with that ID, or the empty definition. A file that cannot be read or a
// definition whose ID does not read throws (EXMLError, EConvertError) to the caller.
TWizReportTask LoadReportTask(int id);

// Writes the definition. A definition with ID 0 is given the next free ID (task.ID is updated).
// Refused, with a message and nothing written, when another definition has the same name or every
// ID is in use. Other failures (a disk that refuses the file, a file that does not read) record the
// error entry "Error saving report options: " and the reason, shown in a box. True when the
// definition was written.
bool SaveReportTask(TWizReportTask& task, QString* error = nullptr);

// The first of 1..1000 that no definition uses; 0 when all are in use (a new definition is then
// refused). Throws as LoadReportTask.
int NextFreeReportID();

// Every definition as a saved-report row (Id, Name, ImageIndex), in file order. Throws as
// LoadReportTask.
QList<TDBRecord> SavedReportsList();
// Refills a model with SavedReportsList(): one row per definition, its text the name, the ID and
// the image index under kReportIdRole and kReportImageIndexRole. A file that cannot be read leaves
// the model empty and gives false, the reason in *error and logged as an error entry "Error
// reading the saved reports: " and the reason.
bool FillSavedReportsList(QStandardItemModel* list, QString* error = nullptr);

// Removes the definition and its scheduled job file; shows "Sarnivel [n] job was removed from
// Windows Task Scheduler." when a job file existed. An unknown ID changes nothing. Failures record
// the error entry "Error removing report options: " and the reason, shown in a box. The
// saved-reports menu is rebuilt in every case.
void RemoveReportTask(int id);

// The main window's saved-reports menu rebuild (TMainForm.BuildSavedReportsMenu), installed by
// the main window; without one it does nothing.
void setBuildSavedReportsMenu(std::function<void()> rebuild);
void BuildSavedReportsMenu();

// A schedule password as stored: a marker the scrambler ignores, then the scrambled text (empty
// for an empty password); and back. A stored value without the marker is a password that an
// earlier version kept as entered, and is taken as it stands.
QString scheduleAccountPasswordToStored(const QString& plain);
QString scheduleAccountPasswordFromStored(const QString& stored);

} // namespace svl
