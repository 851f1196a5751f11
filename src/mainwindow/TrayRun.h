#pragma once
// Unattended runs from the command line: the tray state machine that starts the requested work
// once start-up is over and closes the program when that work reports its end, the tray icon's
// texts, and the list of switches.
//
// The state lives in ctx().TrayState (0 starting, 1 started, 2 working, 3 idle/closing); the work
// itself and the closing of the window are hooks the main window installs, so the machine runs
// and is tested without windows. Every way out of the working state ends in state 3: a hidden
// process must never stay behind holding the single-instance lock.

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>

namespace svl {

// What the first argument (lower-cased) asks for.
enum class TrayWork { GetEvents, ScheduledTask, EmailReport, HtmlReport, CsvReport, TxtReport, SwitchList };
TrayWork TrayWorkOf(const QString& firstArgument);

// "Sarnivel switches:" and the six lines under it, separated by a line feed and a carriage return.
QString SwitchListText();
// "Tray Status: starting" ... "Tray Status: nothing".
QString TrayStatusText(int state);

inline const QString kHintRetrieving = QStringLiteral("Retrieving latest available events ...");
inline const QString kHintCreatingReport = QStringLiteral("Creating report ...");
inline const QString kHintEmail = QStringLiteral("Sending report thru email ...");
inline const QString kHintHtml = QStringLiteral("Creating HTML report ...");
inline const QString kHintCsv = QStringLiteral("Creating CSV report ...");
inline const QString kHintTxt = QStringLiteral("Creating TXT report ...");
inline const QString kHintClosing =
    QStringLiteral("Scheduled task completed.\n\rApplication is closing down.");
inline const QString kBalloonInitializing = QStringLiteral("Sarnivel is initializing ...");

class TrayRunner : public QObject {
    Q_OBJECT
public:
    struct Work {
        // "/getevents" and "/scheduledtask": the retrieval of all checked servers, no details
        // window. Its end comes back through RetrievalEnded().
        std::function<void()> startRetrieval;
        // "/scheduledtask": the saved report with that identifier, made at the retrieval's end.
        // True when the report was made or started; the report ends the run itself when it ends
        // (state 3, 2 seconds).
        std::function<bool(const QString& idText)> scheduledReport;
        // "/emailreport": the current view mailed to the address. True when the mail was sent or
        // started; it ends the run itself when it ends.
        std::function<bool(const QString& address)> emailReport;
        // "/htmlreport", "/csvreport", "/txtreport": all rows of the current view into the file;
        // done(written, reason) is called when the file is written or has failed (at once or
        // later), with the reason it was not written.
        std::function<void(const QString& switchText, const QString& fileName,
                           std::function<void(bool written, const QString& reason)> done)>
            exportReport;
        // The list of switches, shown and waited for even in a tray run.
        std::function<void(const QString& text)> showSwitchList;
        // Closes the main window (the shutdown), which ends the program.
        std::function<void()> closeMain;
    };

    explicit TrayRunner(QObject* parent = nullptr);

    Work work;
    // The program's arguments (without the program itself).
    QStringList arguments;

    // Tray texts, kept here so they can be read without a tray icon; the sinks reach the icon.
    QString hint() const { return m_hint; }
    QStringList balloons() const { return m_balloons; }
    std::function<void(const QString&)> hintSink;
    std::function<void(const QString&)> balloonSink;
    void SetTrayHint(const QString& text);
    void ShowTrayBalloon(const QString& text);

    QTimer& timer() { return m_timer; }

    // Start-up decided on a tray run: state 0.
    void Begin();
    // The end of start-up: state 1 with the one-second timer running.
    void Started();
    // The work ended: state 3 with the timer enabled; a negative interval keeps the current one.
    void Finish(int intervalMs = -1);
    // The end of a "/getevents" or "/scheduledtask" retrieval, however it ended: with or without
    // new events, refused, or without a server to prepare (noneCollected: why nothing new was
    // collected). A scheduled run makes its report of what is stored all the same, and says why
    // it holds nothing new. notStored: why rows the retrieval read could not be stored (a database
    // error), empty when every row read was stored; the run then fails, whatever else it does.
    void RetrievalEnded(const QString& noneCollected = QString(), const QString& notStored = QString());
    // The end of an export switch's report; reason: why it was not written.
    void ExportEnded(const QString& fileName, bool written, const QString& reason = QString());
    bool closed() const { return m_closed; }
    // The run's work did not do what was asked (a report not written or not mailed, a scheduled
    // report not made, rows read but not stored, work that could not start): the process then
    // ends with a failure exit code, so whoever started it unattended can tell, and the reason is
    // said on standard error at once, one line each (a reason already said is not said again; an
    // empty one was said where it arose).
    void WorkFailed(const QString& reason);
    bool failed() const { return m_failed; }

public slots:
    // The tray timer's tick.
    void TrayTimerTimer();

private:
    void startWork();

    QTimer m_timer;
    QString m_hint;
    QStringList m_balloons;
    bool m_closed = false;
    bool m_failed = false;
    QStringList m_saidFailures;
};

} // namespace svl
