#pragma once
// One saved report definition as it travels through the program: which events of which server
// list a report takes, its format, where it goes and whether a scheduled job makes it. The store
// that keeps definitions in the preferences file works on this record; report generation reads it.

#include <QString>

namespace svl {

struct TWizReportTask {
    int ID = 0;              // 1 to 1000; 0 for a definition not yet saved
    QString Name;
    bool Changed = false;    // not stored: set when the wizard hands the definition over
    int LstID = 0;
    QString EventBooks;      // list text, each blank of a log name replaced by '_'
    bool Information = false;
    bool Critical = false;
    bool Warning = false;
    bool Error = false;
    bool AuditSuccess = false;
    bool AuditFail = false;
    int ListMode = 0;        // 0 last hour .. 6 all events
    bool Consolidated = false;
    bool ApplyFilters = false;
    int ReportType = 0;      // 1 PDF, 2 HTML, 3 TXT, 4 CSV
    QString HTMLTemplate;
    bool SaveReport = false;
    QString SavePath;
    bool EmailReport = false;
    QString EmailRecipients;
    bool Enabled = false;    // a scheduled job makes the report
    int Days = 0;            // day choice 0 to 9
    QString Time;            // time of day
    bool UseCredentials = false;
    QString User;
    QString Pass;            // plain text in memory only

    bool operator==(const TWizReportTask&) const = default;
};

} // namespace svl
