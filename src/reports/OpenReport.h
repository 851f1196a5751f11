#pragma once
// Opening a report that was just made, for every command that offers it (saved reports, the
// export of the current view): the desktop's program for the file is asked to open it, and when
// none can be started the user is told where the file is instead of being left waiting for a
// window that never comes.

#include <QString>

#include <functional>

namespace svl {

// Asks opener (when given) or the platform's shell to open fileName. When nothing opens it, shows
// the warning "No program could be started to open the report " and the path (logged instead in a
// tray run) and gives false. A program that started but cannot open the file (the desktop has no
// application for it) is said the same way when it ends, from the event loop: "The report <path>
// could not be opened: " and the reason. Main thread.
bool OpenCreatedReport(const QString& fileName, const std::function<bool(const QString&)>& opener = nullptr);

} // namespace svl
