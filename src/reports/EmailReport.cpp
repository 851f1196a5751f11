#include "EmailReport.h"

#include "AppContext.h"
#include "DialogService.h"
#include "Mailer.h"
#include "Options.h"
#include "svlText.h"

#include <QFile>
#include <QFileInfo>
#include <typeinfo>

namespace svl {

QString EmailRecipientAddress;
bool EmailSendSucceeded = false;

namespace {

struct Hooks {
    EmailStatusSink* sink = nullptr;
    ExportCurrentViewFn exportView;
    std::function<void(const QString&)> trayHint;
    std::function<void()> finishTray;
    std::function<void()> processEvents;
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

void processEvents()
{
    if (hooks().processEvents)
        hooks().processEvents();
}

void status(const QString& text, int kind)
{
    if (hooks().sink)
        hooks().sink->AddStatusLine(text, kind);
}

void finishTrayRun()
{
    EndTrayRun(QStringLiteral("Sarnivel - Scheduled task completed."));
}

} // namespace

void EndTrayRun(const QString& hint)
{
    trayHint(hint);
    processEvents();
    ctx().TrayState = 3;
    if (hooks().finishTray)
        hooks().finishTray();
}

void setEmailStatusSink(EmailStatusSink* sink)
{
    hooks().sink = sink;
}
void setExportCurrentView(ExportCurrentViewFn fn)
{
    hooks().exportView = std::move(fn);
}
void setTrayHintFunction(std::function<void(const QString&)> fn)
{
    hooks().trayHint = std::move(fn);
}
void setFinishTrayRunFunction(std::function<void()> fn)
{
    hooks().finishTray = std::move(fn);
}
void setProcessEventsFunction(std::function<void()> fn)
{
    hooks().processEvents = std::move(fn);
}

int EmailCurrentViewReportType()
{
    if (ctx().TrayRunning)
        return 2;
    const int type = options().MailOptions.ReportType;
    return type >= 1 && type <= 4 ? type : 2;
}

QString EmailCurrentViewFileName(int reportType)
{
    static const char* const names[] = {"Report.pdf", "Report.htm", "Report.txt", "Report.csv"};
    return options().TempFolder + QLatin1String(names[reportType >= 1 && reportType <= 4 ? reportType - 1 : 1]);
}

void EmailCurrentView()
{
    EmailSendSucceeded = false;
    EmailStatusSink* sink = hooks().sink;
    if (sink) {
        sink->beginSending();
        status(QStringLiteral("E-mailing current page to: ") + EmailRecipientAddress, lkProgress);
        status(QStringLiteral("Building report ..."), lkProgress);
    }
    trayHint(QStringLiteral("Sarnivel - Start sending mail ..."));
    bool trayFinished = false;
    try {
        processEvents();
        const int type = EmailCurrentViewReportType();
        const QString file = EmailCurrentViewFileName(type);
        const TOptions& o = options();
        // A report left from an earlier run must not go out in place of one that failed now.
        QFile::remove(file);
        bool exported = false;
        if (hooks().exportView)
            exported = hooks().exportView(false, type, file, o.DefaultHTMLTemplate);
        exported = exported && QFileInfo(file).isFile();
        if (!exported) {
            // An empty mail reported as sent helps nobody: say that the report was not made.
            const QString reason = QStringLiteral("The report of the current view could not be made.");
            status(QStringLiteral("Sending mail to: ") + EmailRecipientAddress + QStringLiteral(" was failed.\r\rReason: ") +
                       reason,
                   lkError);
            if (ctx().TrayRunning)
                TrayMessageDlg(QStringLiteral("Failed to send mail. \r\rReason: ") + reason, MsgKind::Error, mbOk);
        } else {
            status(QStringLiteral("Report saved to file: \"%1\"").arg(file), lkProgress);
            const QString subject =
                QStringLiteral("Sarnivel Report [") + UserDateText(ctx().now().date()) +
                QChar(']');
            QString error;
            const REmail& mail = o.MailOptions;
            EmailSendSucceeded = SendReportMail(mail.Host, mail.Port, mail.User, error, type, file, subject,
                                                EmailRecipientAddress, mail.Sender, mail.UseSSL, mail.Pass);
            if (EmailSendSucceeded)
                status(QStringLiteral("Sending mail to : ") + EmailRecipientAddress +
                           QStringLiteral(" completed successfully."),
                       lkSuccess);
            else
                status(QStringLiteral("Sending mail to: ") + EmailRecipientAddress +
                           QStringLiteral(" was failed.\r\rReason: ") + error,
                       lkError);
        }
        if (ctx().TrayRunning) {
            trayFinished = true;
            finishTrayRun();
        }
    } catch (const std::exception& e) {
        const char* cls = dynamic_cast<const EConvertError*>(&e) ? "EConvertError" : "Exception";
        status(QString::fromLatin1(cls) + QStringLiteral(": ") + QString::fromStdString(e.what()), lkError);
        if (ctx().TrayRunning && !trayFinished)
            finishTrayRun();
    }
    if (sink)
        sink->endSending();
}

} // namespace svl
