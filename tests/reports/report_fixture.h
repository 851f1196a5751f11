#pragma once
// A small report fixture shared by the report tests: two logs, a message with CR LF and a tab, a
// value holding ';', and two disk rows.

#include "../collection/test_db_support.h"
#include "AppLog.h"
#include "DBSchema.h"
#include "ReportData.h"
#include "ReportTask.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <memory>

namespace svl::test {

// The internal database of a report test: the program's tables in a new file.
inline std::unique_ptr<SqliteFile> reportDatabase(const QString& fileName)
{
    auto file = std::make_unique<SqliteFile>(fileName);
    if (file->isOpen())
        file->script(SQLiteCreateScript());
    return file;
}

inline ReportData smallReport()
{
    ReportData d;
    ReportEventRow a;
    a.EventLog = "System";
    a.Type = "Error";
    a.DT = WallSecs(QDateTime(QDate(2024, 5, 10), QTime(14, 3, 9)));
    a.Source = "Disk";
    a.Category = "None";
    a.EventID = "7";
    a.User = "N/A";
    a.Computer = "SRV1";
    a.Domain = "CORP";
    a.RecordNr = 4711;
    a.Occurred = 1;
    a.Message = "The device has a bad block.\r\nSecond\tline";
    ReportEventRow b;
    b.EventLog = "Application";
    b.Type = "Warning";
    b.DT = WallSecs(QDateTime(QDate(2024, 5, 10), QTime(0, 0, 0)));
    b.Source = "App;One";
    b.Category = "(2)";
    b.EventID = "1000";
    b.User = "CORP\\joe";
    b.Computer = "SRV2";
    b.Domain = "CORP";
    b.RecordNr = 12;
    b.Occurred = 3;
    b.Message = "Said \"hello\"";
    d.events = {a, b};
    ReportDiskRow c;
    c.Type = "Critical";
    c.Server = "SRV1";
    c.Drive = "C:";
    c.FreeSpace = 1234.5;
    c.Size = 2048;
    c.FileSystem = "NTFS";
    c.MarkedDirty = true;
    c.Link = "\\\\SRV1\\C$";
    c.Remarks = "Low";
    d.disks = {c};
    return d;
}

// A saved report "Daily" of list 1 over every event type, saved into `savePath`.
inline TWizReportTask dailyReportTask(int type, const QString& books, int listMode, const QString& savePath)
{
    TWizReportTask t;
    t.ID = 1;
    t.Name = "Daily";
    t.LstID = 1;
    t.EventBooks = books;
    t.Information = t.Critical = t.Warning = t.Error = t.AuditSuccess = t.AuditFail = true;
    t.ListMode = listMode;
    t.ReportType = type;
    t.HTMLTemplate = "Default.htm";
    t.SaveReport = true;
    t.SavePath = savePath;
    return t;
}

inline ReportTexts smallTexts()
{
    return {"Daily", "Application,System", "Warning,Error", "Last Day Events"};
}

// The highest Id of the application log so far.
inline int lastLogId()
{
    int id = 0;
    for (const TAppEventRec& e : appLog().entries())
        id = std::max(id, int(e.Id));
    return id;
}

// Messages of the application log entries made after the entry `afterId`, oldest first.
inline QStringList logMessages(int afterId)
{
    QVector<TAppEventRec> rows;
    for (const TAppEventRec& e : appLog().entries())
        if (e.Id > afterId)
            rows.append(e);
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.Id < b.Id; });
    QStringList out;
    for (const TAppEventRec& e : rows)
        out << e.Message;
    return out;
}

} // namespace svl::test
