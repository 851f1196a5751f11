#pragma once
// E-mailing the current view: export what the event list shows to a temporary report file and
// mail it, from the "E-mail Log" window or unattended from "/emailreport <address>".
//
// The export itself (ExportCurrentView), the tray hint and the tray run's closing step belong to
// other parts of the program; they are installed here as functions, so this builds and tests on
// its own.

#include "Task.h"

#include <QString>
#include <functional>
#include <memory>

namespace svl {

// The address list EmailCurrentView mails to (the dialog's Send, or the "/emailreport" switch).
extern QString EmailRecipientAddress;
// The result of the last EmailCurrentView.
extern bool EmailSendSucceeded;

// Rows of the e-mail window's status list: 0 progress, 1 error, 2 success.
enum TLogKind : int { lkProgress = 0, lkError = 1, lkSuccess = 2 };

// What the e-mail window offers EmailCurrentView while it is shown.
class EmailStatusSink {
public:
    virtual ~EmailStatusSink() = default;
    // Close reads "Cancel", the list is emptied, Send disabled.
    virtual void beginSending() = 0;
    virtual void AddStatusLine(const QString& text, int kind) = 0;
    // Send enabled again, Close reads "Close".
    virtual void endSending() = 0;
};
// The shown e-mail window (null while none is shown).
void setEmailStatusSink(EmailStatusSink* sink);

class CurrentViewSource;
class ReportRowSource;
// The view EmailCurrentView exports (the event list; the program installs it).
void setCurrentViewForMail(std::function<const CurrentViewSource*()> view);
// The tray icon's hint text.
void setTrayHintFunction(std::function<void(const QString&)> fn);
// A tray run's last step: the closing state with its timer re-armed to 2000 ms.
void setFinishTrayRunFunction(std::function<void()> fn);
// Ends a tray run's work: the tray hint, then the closing state (3) with the installed finishing
// step (its timer re-armed to 2000 ms).
void EndTrayRun(const QString& hint);
// A tray run's report was not made or not mailed: the installed step marks the run failed, so the
// process ends with a failure exit code, and says the reason (one line: what was not done and why)
// on standard error.
void setTrayWorkFailedFunction(std::function<void(const QString& reason)> fn);
void TrayWorkFailed(const QString& reason);

// The report type EmailCurrentView makes: HTML in a tray run, otherwise the mail options' type,
// where 0 (a file that never saved one) and any unknown value count as HTML.
int EmailCurrentViewReportType();
// TempFolder + "Report.pdf" / ".htm" / ".txt" / ".csv".
QString EmailCurrentViewFileName(int reportType);

// Exports the whole current view and mails it to EmailRecipientAddress; sets EmailSendSucceeded.
// The rows are taken when it starts; exporting and sending run on the task's worker, the status
// rows reach the shown e-mail window as they happen, and the end (EmailSendSucceeded, the failure
// message, the end of a tray run) comes on the starting thread.
class EmailViewTask : public Task {
    Q_OBJECT
public:
    EmailViewTask();
    ~EmailViewTask() override;
    bool sent() const { return m_sent; }

signals:
    // A row of the e-mail window's status list (0 progress, 1 error, 2 success).
    void statusLine(const QString& text, int kind);

protected:
    bool run() override;
    void finished(bool ok) override;

private:
    struct Snapshot;
    std::unique_ptr<Snapshot> s;
    bool m_sent = false;
};
// Starts it on runner; without a runner it runs at once on the calling thread. The task, or null
// when it ran at once.
Task* StartEmailCurrentView(TaskRunner* runner);
void EmailCurrentView();

} // namespace svl
