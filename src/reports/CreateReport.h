#pragma once
// Running one saved report definition to the end: select its rows, write the file in its format,
// open it, mail it, and remove it unless the definition keeps reports.
//
// A report runs as a task (Task.h): its rows are read on the task's worker thread, on a
// connection of its own, a slice at a time, straight into the file; the mail goes out from the
// same worker. Opening the file, removing it and the end of an unattended run happen on the
// thread that started the report. What the run needs from the program comes in a
// ReportEnvironment, so the report code builds and is tested without the windows or the mail code.

#include "ReportTask.h"
#include "SqlCondition.h"
#include "Task.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace svl {

struct ReportControl;

// What a report hands to the mail sender.
struct ReportMailRequest {
    int reportType = 0;   // 1 PDF, 2 HTML, 3 TXT, 4 CSV
    QString fileName;
    QString subject;      // "Sarnivel Report [<date>]"
    QString recipients;
};

struct ReportEnvironment {
    // The database the reports read: each report opens a connection of its own to it, with the
    // engine and connection text that connection() gives; unset, those of db (an internal
    // database file).
    QSqlDatabase db;
    std::function<std::pair<QString, QString>()> connection;
    // The rows the saved filters let through (every log's filters; empty: none), read from the
    // filter table on the report's worker when a report that applies them runs, with the engine
    // and connection text the report reads: a worker may wait for the database. nullopt with
    // *error when the table could not be read, and the report then fails. Unset: no saved filter.
    std::function<std::optional<SqlCondition>(const QString& protocol, const QString& databaseString, QString* error)>
        savedFilter;
    // Sends the report on the report's worker thread; false with *error, which the report shows
    // afterwards on its owner's thread. Unset: the mail options of the moment the report started.
    std::function<bool(const ReportMailRequest&, QString* error)> sendMail;
    // Opens a file in the user's viewer; unset: the platform shell.
    std::function<bool(const QString&)> openFile;
    // The tray icon's hint; unset: none.
    std::function<void(const QString&)> setTrayHint;
    // In a tray run: re-arms the tray timer with this interval and enables it.
    std::function<void(int)> armTrayTimer;
    // Where the program's reports run (the main window's runner); unset: StartReport runs a report
    // at once on the calling thread.
    TaskRunner* runner = nullptr;
    // Told of every report started on the runner (the window that shows their progress).
    std::function<void(Task* report, const QString& name)> reportStarted;
};

// The environment the program sets up once its main window and database stand.
ReportEnvironment& reportEnvironment();

// One run of a definition, in its two halves: work() on a worker (rows, file, mail), complete() on
// the thread that made the run (open, remove, failure entry, tray). Made on that thread: it keeps
// copies of what it needs (the options it reads, the clock's time, the connection).
class ReportRun {
public:
    ReportRun(bool openAfterCreation, TWizReportTask task, const ReportEnvironment& env);
    ~ReportRun();
    // Writes the report and mails it; wrote(file) is called as soon as the file stands (before
    // the mail), hint(text) with the tray hint of the mail step. False when the report was not
    // written.
    bool work(const ReportControl& control, const std::atomic_bool* cancel,
              const std::function<void(const QString& file)>& wrote = {},
              const std::function<void(const QString& text)>& hint = {});
    // Opens a written file (the open-after-creation flag).
    void open(const QString& file);
    // The end: failure entry and hint, the mail failure's message, removing a file that is not
    // kept, and in a tray run the closing state. True when the report was made.
    bool complete(bool written);
    const QString& fileName() const { return m_fileName; }

private:
    struct Snapshot;
    std::unique_ptr<Snapshot> s;
    QString m_fileName;
    QString m_error;
    QString m_mailError;
    bool m_rendererLogged = false;
    bool m_opened = false;
    bool m_openFailed = false;
};

// A report as a task: progress as the rows are written, cancel between slices of rows and during
// the mail. Its end (ended(ok)) comes after complete(); ok when the report was made.
class CreateReportTask : public Task {
    Q_OBJECT
public:
    CreateReportTask(bool openAfterCreation, TWizReportTask task, const ReportEnvironment& env);
    ~CreateReportTask() override;
    const QString& reportName() const { return m_name; }

protected:
    bool run() override;
    void finished(bool ok) override;

private:
    std::unique_ptr<ReportRun> m_run;
    QString m_name;
};

// Runs the definition at once on the calling thread. True when every step ran; false after an
// error, which is logged as "Advanced Report Error: ..." (a PDF failure as the PDF renderer's own
// entry). A report that was not written is neither opened nor mailed.
bool CreateReport(bool openAfterCreation, TWizReportTask task, const ReportEnvironment& env);
bool CreateReport(bool openAfterCreation, const TWizReportTask& task);
// Starts the definition on the environment's runner (the task, or null when the report ran at
// once for want of a runner). True when it started (or, at once, was made).
bool StartReport(bool openAfterCreation, const TWizReportTask& task,
                 const ReportEnvironment& env = reportEnvironment(), Task** started = nullptr);

// "pdf", "htm", "txt", "csv" by report type; empty for any other.
QString ReportExtension(int reportType);
// The report name made safe as one file-name part: no path separator, no control character, no
// "..", no leading dot, so a report never writes or deletes outside its folder.
QString SafeReportName(const QString& name);
// <folder>/SVL Report - <safe name>.<ext>
QString ReportFileName(const QString& folder, const QString& name, int reportType);
// Why a report cannot be saved into `folder`: it names a file (trailing separators or not), into
// which no report can ever be written. Empty when it may be taken: a folder, a place that does
// not exist yet (it may by the time the report is made) and an empty text (said by the report).
QString ReportFolderRefusal(const QString& folder);

// Opened temporary reports are kept until the viewer is surely done with them: remembered in a
// list inside the temporary folder and deleted at exit or at the next start. False with *error
// when the list could not take the name (it then holds no part of it).
bool RememberTemporaryReport(const QString& tempFolder, const QString& fileName, QString* error = nullptr);
void DeleteTemporaryReports(const QString& tempFolder);

} // namespace svl
