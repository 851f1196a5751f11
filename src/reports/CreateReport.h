#pragma once
// Running one saved report definition to the end: select its rows, write the file in its format,
// open it, mail it, and remove it unless the definition keeps reports.
//
// What the run needs from the program comes in a ReportEnvironment: the main window's database
// connection, the saved filters' condition, and the hooks for mail, the viewer and the tray icon,
// so that the report code builds and is tested without the windows or the mail code.

#include "ReportTask.h"
#include "SqlCondition.h"

#include <QSqlDatabase>
#include <QString>
#include <functional>

namespace svl {

// What a report hands to the mail sender.
struct ReportMailRequest {
    int reportType = 0;   // 1 PDF, 2 HTML, 3 TXT, 4 CSV
    QString fileName;
    QString subject;      // "Sarnivel Report [<date>]"
    QString recipients;
};

struct ReportEnvironment {
    QSqlDatabase db;                 // the main window's connection
    SqlCondition savedFilter;        // rows the saved filters let through (empty: no saved filter)
    // Sends the report (SendReportMail with the mail options); a failure is its own to report.
    std::function<void(const ReportMailRequest&)> sendMail;
    // Opens a file in the user's viewer; unset: the platform shell.
    std::function<bool(const QString&)> openFile;
    // The tray icon's hint; unset: none.
    std::function<void(const QString&)> setTrayHint;
    // In a tray run: re-arms the tray timer with this interval and enables it.
    std::function<void(int)> armTrayTimer;
};

// The environment the program sets up once its main window and database stand.
ReportEnvironment& reportEnvironment();

// Runs the definition. True when every step ran; false after an error, which is logged as
// "Advanced Report Error: ..." (a PDF failure as the PDF renderer's own entry). A report that was
// not written is neither opened nor mailed.
bool CreateReport(bool openAfterCreation, TWizReportTask task, const ReportEnvironment& env);
bool CreateReport(bool openAfterCreation, const TWizReportTask& task);

// "pdf", "htm", "txt", "csv" by report type; empty for any other.
QString ReportExtension(int reportType);
// The report name made safe as one file-name part: no path separator, no control character, no
// "..", no leading dot, so a report never writes or deletes outside its folder.
QString SafeReportName(const QString& name);
// <folder>/SVL Report - <safe name>.<ext>
QString ReportFileName(const QString& folder, const QString& name, int reportType);

// Opened temporary reports are kept until the viewer is surely done with them: remembered in a
// list inside the temporary folder and deleted at exit or at the next start.
void RememberTemporaryReport(const QString& tempFolder, const QString& fileName);
void DeleteTemporaryReports(const QString& tempFolder);

} // namespace svl
