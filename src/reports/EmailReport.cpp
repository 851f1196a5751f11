/*
 * Mails the current view as a report file, in three phases of one task. The constructor copies
 * options, recipient, date, template path and rows on the starting thread, so the worker does not
 * read the window or the global options for them; run() writes the file, mails it and records the
 * outcome; finished() publishes that outcome, shows failures and closes a tray run. The installed
 * hooks are the way out to the window and the tray.
 */
#include "EmailReport.h"

#include "AppContext.h"
#include "AppLog.h"
#include "DialogService.h"
#include "ExportView.h"
#include "Mailer.h"
#include "Options.h"
#include "Renderers.h"
#include "ReportOutput.h"
#include "svlText.h"

#include <QFile>
#include <QFileInfo>
#include <typeinfo>

namespace svl {

QString EmailRecipientAddress;
bool EmailSendSucceeded = false;

namespace {

// Each of these may be unset and is tested before use. Without a view the task has no rows, and
// run() treats that as a report that could not be made.
struct Hooks {
    EmailStatusSink* sink = nullptr;
    std::function<const CurrentViewSource*()> view;
    std::function<void(const QString&)> trayHint;
    std::function<void()> finishTray;
    std::function<void(const QString&)> trayWorkFailed;
};

Hooks& hooks()
{
    static Hooks h;
    return h;
}

void trayHint(const QString& text)
{
    if (hooks().trayHint)
        hooks().trayHint(text);
}

void status(const QString& text, int kind)
{
    if (hooks().sink)
        hooks().sink->AddStatusLine(text, kind);
}

const QString kNotMadeText = QStringLiteral("The report of the current view could not be made.");

void finishTrayRun()
{
    EndTrayRun(QStringLiteral("Sarnivel - Scheduled task completed."));
}

} // namespace

// The state is set before the installed step runs, so that step already finds TrayState at 3.
void EndTrayRun(const QString& hint)
{
    trayHint(hint);
    ctx().TrayState = 3;
    if (hooks().finishTray)
        hooks().finishTray();
}

void setEmailStatusSink(EmailStatusSink* sink)
{
    hooks().sink = sink;
}
void setCurrentViewForMail(std::function<const CurrentViewSource*()> view)
{
    hooks().view = std::move(view);
}
void setTrayHintFunction(std::function<void(const QString&)> fn)
{
    hooks().trayHint = std::move(fn);
}
void setFinishTrayRunFunction(std::function<void()> fn)
{
    hooks().finishTray = std::move(fn);
}
void setTrayWorkFailedFunction(std::function<void(const QString&)> fn)
{
    hooks().trayWorkFailed = std::move(fn);
}
void TrayWorkFailed(const QString& reason)
{
    if (hooks().trayWorkFailed)
        hooks().trayWorkFailed(reason);
}

int EmailCurrentViewReportType()
{
    // A tray run ignores the saved type. Otherwise 4 stays 4, while 0 or 7 becomes 2.
    if (ctx().TrayRunning)
        return 2;
    const int type = options().MailOptions.ReportType;
    return type >= 1 && type <= 4 ? type : 2;
}

QString EmailCurrentViewFileName(int reportType)
{
    static const char* const names[] = {"Report.pdf", "Report.htm", "Report.txt", "Report.csv"};
    // Types 1 to 4 map to indexes 0 to 3, others to index 1: 3 gives "Report.txt", 9 gives
    // "Report.htm". No separator is added, so TempFolder must end with one. The name repeats from
    // run to run, which is why run() first removes the old file.
    return options().TempFolder + QLatin1String(names[reportType >= 1 && reportType <= 4 ? reportType - 1 : 1]);
}

// The constructor fills the inputs and run() the outcome on the worker; finished() reads it after
// run() has returned, so the fields carry no lock.
struct EmailViewTask::Snapshot {
    EmailStatusSink* sink = nullptr;
    bool trayRunning = false;
    int type = 2;
    QString file;
    QString templatePath;
    REmail mail;
    QString recipient;
    QDate today;
    std::unique_ptr<ReportRowSource> rows;
    QString logName;
    // The outcome, for the end.
    bool exported = false;
    QString notMade; // why the report was not written
    QString mailError;
    QString exception;
};

EmailViewTask::EmailViewTask() : Task(QStringLiteral("E-mailing the current view")), s(std::make_unique<Snapshot>())
{
    EmailSendSucceeded = false;
    s->sink = hooks().sink;
    s->trayRunning = ctx().TrayRunning;
    s->recipient = EmailRecipientAddress;
    if (s->sink) {
        s->sink->beginSending();
        status(QStringLiteral("E-mailing current page to: ") + s->recipient, lkProgress);
        status(QStringLiteral("Building report ..."), lkProgress);
        // Later rows come from the worker, queued to the window.
        connect(this, &EmailViewTask::statusLine, this, [sink = s->sink](const QString& text, int kind) {
            // A queued row can arrive after the window closed or another took its place, so the
            // stored pointer is compared before it is followed.
            if (hooks().sink == sink)
                sink->AddStatusLine(text, kind);
        });
    }
    trayHint(QStringLiteral("Sarnivel - Start sending mail ..."));
    const TOptions& o = options();
    s->type = EmailCurrentViewReportType();
    s->file = EmailCurrentViewFileName(s->type);
    if (s->type == 2) {
        QString refused;
        s->templatePath = ReportTemplatePath(o.TemplatesFolder, o.DefaultHTMLTemplate, &refused);
        // A refused template does not end the task here. The path stays empty, and
        // WriteCurrentViewReport later turns that into a failed export.
        if (s->templatePath.isEmpty())
            LogReportFailure(QuickReportErrorText(refused));
    }
    s->mail = o.MailOptions;
    s->today = ctx().now().date();
    if (const CurrentViewSource* view = hooks().view ? hooks().view() : nullptr) {
        s->rows = view->reportRows(false);
        s->logName = view->selectedEventLog();
    }
}

// Defined here because Snapshot is incomplete in the header, and unique_ptr needs the whole type
// to delete it.
EmailViewTask::~EmailViewTask() = default;

bool EmailViewTask::run()
{
    try {
        // A report left from an earlier run must not go out in place of one that failed now. The
        // new one holds the view's events and is its owner's only, as the database is: it is
        // written over an owner-only file, whose permissions it keeps.
        QFile::remove(s->file);
        CreateOwnerOnlyFile(s->file);
        ReportControl control;
        control.canceled = [this] { return isCanceled(); };
        // The null test comes first, so missing rows are not dereferenced; notMade then stays
        // empty.
        s->exported = s->rows && WriteCurrentViewReport(*s->rows, s->logName, s->type, s->file,
                                                        s->templatePath, control, &s->notMade);
        s->rows.reset();
        s->exported = s->exported && QFileInfo(s->file).isFile();
        if (!s->exported) {
            QFile::remove(s->file);
            // An empty mail reported as sent helps nobody: say that the report was not made.
            emit statusLine(QStringLiteral("Sending mail to: ") + s->recipient +
                                QStringLiteral(" was failed.\r\rReason: ") + kNotMadeText,
                            lkError);
            return false;
        }
        emit statusLine(QStringLiteral("Report saved to file: \"%1\"").arg(s->file), lkProgress);
        const QString subject =
            QStringLiteral("Sarnivel Report [") + UserDateText(s->today) + QChar(']');
        // The error is kept in mailError rather than shown from the worker; finished() shows it on
        // the starting thread.
        m_sent = SendReportMailQuietly(s->mail, s->type, s->file, subject, s->recipient, &s->mailError, cancelFlag());
        if (m_sent)
            emit statusLine(QStringLiteral("Sending mail to : ") + s->recipient +
                                QStringLiteral(" completed successfully."),
                            lkSuccess);
        else
            emit statusLine(QStringLiteral("Sending mail to: ") + s->recipient +
                                QStringLiteral(" was failed.\r\rReason: ") + s->mailError,
                            lkError);
    } catch (const std::exception& e) {
        const char* cls = dynamic_cast<const EConvertError*>(&e) ? "EConvertError" : "Exception";
        s->exception = QString::fromLatin1(cls) + QStringLiteral(": ") + QString::fromStdString(e.what());
        emit statusLine(s->exception, lkError);
        return false;
    }
    return m_sent;
}

void EmailViewTask::finished(bool ok)
{
    Q_UNUSED(ok);
    EmailSendSucceeded = m_sent;
    // Outside a tray run the status row from run() tells this. An exception is left to the reason
    // given below.
    if (!s->exported && s->exception.isEmpty() && s->trayRunning)
        TrayMessageDlg(QStringLiteral("Failed to send mail. \r\rReason: ") + kNotMadeText, MsgKind::Error, mbOk);
    if (!s->mailError.isEmpty())
        ShowReportMailFailure(s->mailError);
    if (s->trayRunning) {
        // The first reason found wins: the exception, the mail error, then why the report was not
        // written, which follows kNotMadeText after a space. Both texts go into one arg() call, so
        // a "%2" inside the recipient is not replaced.
        if (!m_sent)
            TrayWorkFailed(QStringLiteral("The current view was not mailed to %1. Reason: %2")
                               .arg(s->recipient, !s->exception.isEmpty()   ? s->exception
                                                  : !s->mailError.isEmpty() ? s->mailError
                                                  : !s->notMade.isEmpty()
                                                      ? kNotMadeText + QLatin1Char(' ') + s->notMade
                                                      : kNotMadeText));
        finishTrayRun();
    }
    // A window opened during the run got no beginSending() from this task, so it gets no
    // endSending() either.
    if (s->sink && hooks().sink == s->sink)
        s->sink->endSending();
}

// Without a runner the task is local and destroyed on return, so null comes back and the result is
// read from EmailSendSucceeded.
Task* StartEmailCurrentView(TaskRunner* runner)
{
    auto task = std::make_unique<EmailViewTask>();
    if (runner)
        return runner->start(std::move(task));
    // At once: the same steps on this thread (the status rows reach the window directly).
    task->runHere();
    return nullptr;
}

void EmailCurrentView()
{
    StartEmailCurrentView(nullptr);
}

} // namespace svl
