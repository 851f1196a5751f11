/*
 * Drives a command-line run through the states in ctx().TrayState, with one timer for both the
 * start and the close. Begin sets state 0 and Started state 1; the next tick moves to 2 and starts
 * the work chosen by the first argument. The work reports back through RetrievalEnded, ExportEnded
 * or Finish, which lead to state 3, and the tick after that calls the close hook once. The timer
 * stands still while work is under way, so a path that never reached Finish would leave the
 * process waiting.
 */
#include "TrayRun.h"

#include "AppContext.h"
#include "AppLogStore.h"

#include <exception>

namespace svl {

namespace {
void logInfo(const QString& text)
{
    LogAppEvent(LevelInformation, text);
}
} // namespace

// An empty or unknown argument, "/help" included, falls through to the switch list, so a mistyped
// switch starts no other work.
TrayWork TrayWorkOf(const QString& firstArgument)
{
    const QString a = firstArgument.toLower();
    if (a == QLatin1String("/getevents"))
        return TrayWork::GetEvents;
    if (a == QLatin1String("/scheduledtask"))
        return TrayWork::ScheduledTask;
    if (a == QLatin1String("/emailreport"))
        return TrayWork::EmailReport;
    if (a == QLatin1String("/htmlreport"))
        return TrayWork::HtmlReport;
    if (a == QLatin1String("/csvreport"))
        return TrayWork::CsvReport;
    if (a == QLatin1String("/txtreport"))
        return TrayWork::TxtReport;
    return TrayWork::SwitchList;
}

QString SwitchListText()
{
    return QStringList{
        QStringLiteral("Sarnivel switches:"),
        QStringLiteral("   /getevents  - retrieve events in silent mode"),
        QStringLiteral("   /emailreport [email address]  - email daily events report"),
        QStringLiteral("   /htmlreport [html file]  - create HTML report for daily event"),
        QStringLiteral("   /csvreport [csv file]  - create CSV report for daily event"),
        QStringLiteral("   /txtreport [txt file]  - create TXT for daily event"),
        QStringLiteral("   /help  - this help screen"),
    }
        .join(QStringLiteral("\n\r"));
}

QString TrayStatusText(int state)
{
    switch (state) {
    case 0: return QStringLiteral("Tray Status: starting");
    case 1: return QStringLiteral("Tray Status: started");
    case 2: return QStringLiteral("Tray Status: working");
    case 3: return QStringLiteral("Tray Status: Idle");
    default: return QStringLiteral("Tray Status: nothing");
    }
}

TrayRunner::TrayRunner(QObject* parent) : QObject(parent)
{
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &TrayRunner::TrayTimerTimer);
}

void TrayRunner::SetTrayHint(const QString& text)
{
    m_hint = text;
    if (hintSink)
        hintSink(text);
}

void TrayRunner::ShowTrayBalloon(const QString& text)
{
    // Recorded before the sink is called, so the text stays readable when the sink is absent or
    // throws.
    m_balloons << text;
    try {
        if (balloonSink)
            balloonSink(text);
    } catch (const std::exception& e) {
        LogAppEvent(LevelError,
                    QStringLiteral("Error while trying to show ballon hint. ") + QString::fromUtf8(e.what()));
    }
}

void TrayRunner::Begin()
{
    ctx().TrayState = 0;
    ctx().TrayRunning = true;
}

void TrayRunner::Started()
{
    ctx().TrayState = 1;
    // Back to one second, as an earlier Finish may have left a longer interval.
    m_timer.setInterval(1000);
    m_timer.start();
}

// Zero counts like a negative interval. The timer was stopped when the work began, so it must be
// started again here or the closing tick would not come.
void TrayRunner::Finish(int intervalMs)
{
    ctx().TrayState = 3;
    if (intervalMs > 0)
        m_timer.setInterval(intervalMs);
    m_timer.start();
}

void TrayRunner::WorkFailed(const QString& reason)
{
    // Set before the early return: an empty or repeated reason still marks the run as failed.
    m_failed = true;
    if (reason.isEmpty() || m_saidFailures.contains(reason))
        return;
    m_saidFailures << reason;
    SayOnStandardError(reason);
}

void TrayRunner::RetrievalEnded(const QString& noneCollected, const QString& notStored)
{
    // Accepts an end only from a tray run that is at work: the retrieval of an ordinary session,
    // or a second end arriving after Finish, is ignored.
    if (!ctx().TrayRunning || ctx().TrayState != 2)
        return;
    // Offline computers and refused access are the log's; rows read and lost are a failed run.
    if (!notStored.isEmpty())
        WorkFailed(notStored);
    // A plain retrieval is over here; a scheduled one goes on to its report and stays in state 2.
    if (TrayWorkOf(arguments.value(0)) != TrayWork::ScheduledTask) {
        Finish();
        return;
    }
    if (!noneCollected.isEmpty())
        LogAppEvent(LevelWarning, QStringLiteral("No new events were collected for the scheduled report: ")
                                      + noneCollected
                                      + QStringLiteral(" The report is made of the events already stored."));
    logInfo(QStringLiteral("Tray running - Executing report at Retrieving_OnFinishThread"));
    SetTrayHint(kHintCreatingReport);
    bool made = false;
    QString failure; // said by the report when empty
    try {
        // An absent hook counts as a report not made. Then, as when the hook returns false,
        // failure stays empty and WorkFailed marks the run without printing anything.
        made = work.scheduledReport && work.scheduledReport(arguments.value(1));
    } catch (const std::exception& e) {
        failure = QStringLiteral("Advanced Report Error: ") + QString::fromUtf8(e.what());
        LogAppEvent(LevelError, failure);
    }
    if (!made)
        WorkFailed(failure.isEmpty() ? QString()
                                     : QStringLiteral("The scheduled report %1 was not made. Reason: %2")
                                           .arg(arguments.value(1).trimmed(), failure));
    // The report ends the run itself, when it ends; one that could not even start must end it here.
    if (!made && ctx().TrayState != 3) {
        // In state 3 the end has already been called for, and another Finish would restart the
        // timer with a different interval.
        LogAppEvent(LevelError, QStringLiteral("The scheduled report %1 was not made; the task ends.")
                                    .arg(arguments.value(1).trimmed()));
        Finish(2000);
    }
}

void TrayRunner::ExportEnded(const QString& fileName, bool written, const QString& reason)
{
    if (!written) {
        const QString text = QStringLiteral("The report \"%1\" was not written.").arg(fileName);
        LogAppEvent(LevelError, text);
        WorkFailed(text + QStringLiteral(" Reason: ") +
                   (reason.isEmpty() ? QStringLiteral("see the application log.") : reason));
    }
    // Reached by a written and a failed report alike; the closing tick follows two seconds later.
    Finish(2000);
}

void TrayRunner::TrayTimerTimer()
{
    const int state = ctx().TrayState;
    logInfo(TrayStatusText(state));
    if (state == 1) {
        // The timer stops and state 2 is set before the work starts. Work that ends at once calls
        // Finish inside startWork, and its state 3 and running timer must not be overwritten
        // afterwards; RetrievalEnded also ignores an end that arrives before state 2.
        m_timer.stop();
        ctx().TrayState = 2;
        SetTrayHint(kHintRetrieving);
        // An exception from a hook ends the run as failed instead of leaving it in state 2 with
        // the timer stopped.
        try {
            startWork();
        } catch (const std::exception& e) {
            const QString text =
                QStringLiteral("Error while running the command-line task. ") + QString::fromUtf8(e.what());
            LogAppEvent(LevelError, text);
            WorkFailed(text);
            Finish(2000);
        }
    } else if (state == 3) {
        SetTrayHint(kHintClosing);
        m_timer.stop();
        // A late Finish can start the timer again; the flag keeps that tick from calling the close
        // hook twice.
        if (!m_closed) {
            m_closed = true;
            if (work.closeMain)
                work.closeMain();
        }
    }
}

void TrayRunner::startWork()
{
    const QString first = arguments.value(0);
    const QString second = arguments.value(1);
    switch (TrayWorkOf(first)) {
    case TrayWork::GetEvents:
    case TrayWork::ScheduledTask:
        if (work.startRetrieval)
            work.startRetrieval();
        else
            Finish();
        return;
    case TrayWork::EmailReport:
        SetTrayHint(kHintEmail);
        // Sending ends the run itself when it ends; whatever stopped it from starting must not
        // leave us hanging.
        if (!(work.emailReport && work.emailReport(second))) {
            WorkFailed(QStringLiteral("The current view was not mailed to %1.").arg(second));
            // The mail hook may have finished the run before returning false; the interval it
            // chose then stands.
            if (ctx().TrayState != 3)
                Finish(2000);
        }
        return;
    case TrayWork::HtmlReport:
    case TrayWork::CsvReport:
    case TrayWork::TxtReport: {
        const TrayWork w = TrayWorkOf(first);
        SetTrayHint(w == TrayWork::HtmlReport ? kHintHtml : w == TrayWork::CsvReport ? kHintCsv : kHintTxt);
        if (!work.exportReport) {
            ExportEnded(second, false, QStringLiteral("reports cannot be made in this program."));
            return;
        }
        // The file name is captured by value because done may be called after this method has
        // returned; the runner itself must still exist at that time. The switch is passed in lower
        // case, the file name unchanged.
        work.exportReport(first.toLower(), second, [this, second](bool written, const QString& reason) {
            ExportEnded(second, written, reason);
        });
        return;
    }
    case TrayWork::SwitchList:
        if (work.showSwitchList)
            work.showSwitchList(SwitchListText());
        // Comes after the hook, so one that waits for the user holds back the closing tick.
        Finish();
        return;
    }
}

} // namespace svl
