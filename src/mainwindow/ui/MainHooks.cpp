// What the main window plugs into the other parts of the program once it stands: the report
// environment, the saved-report and e-mail runs, the tray texts and the end of unattended runs,
// the preferences dialog's and the report wizard's hooks.

#include "AppContext.h"
#include "CreateReport.h"
#include "AppLog.h"
#include "DBConnection.h"
#include "DiskCommands.h"
#include "EmailForm.h"
#include "EmailReport.h"
#include "EventBooks.h"
#include "EventListReport.h"
#include "EventView.h"
#include "EventViewWidgets.h"
#include "ExportView.h"
#include "Main.h"
#include "Mailer.h"
#include "Options.h"
#include "PrefForm.h"
#include "ReportProgressDlg.h"
#include "ReportStore.h"
#include "SQLServerInfo.h"
#include "SavedFilters.h"
#include "SavedReportRun.h"
#include "WizardReport.h"

#include <QCoreApplication>

#include <numeric>

namespace svl {

namespace {
// The rows the event list shows, in list order, for the exports and the report switches.
class EventViewSource : public CurrentViewSource {
public:
    EventViewController* view = nullptr;
    EventListView* list = nullptr;
    QString selectedEventLog() const override { return view ? view->SelectedEventLog(true) : QString(); }
    bool diskMode() const override { return view && view->ListMode == 1; }
    QVector<TEventRec> eventRows(bool selectedOnly) const override
    {
        if (!view)
            return {};
        return rowsOf<TEventRec>(view->list(), selectedOnly);
    }
    QVector<TLDriveInfRec> diskRows(bool selectedOnly) const override
    {
        if (!view || view->ListMode != 1)
            return {};
        return rowsOf<TLDriveInfRec>(view->diskList(), selectedOnly);
    }
    bool isEmpty() const override
    {
        if (!view)
            return true;
        return diskMode() ? view->diskList()->rowCount() == 0 : view->list()->rowCount() == 0;
    }
    // The loaded events themselves, shared with the worker (no copy of a million rows).
    std::unique_ptr<ReportRowSource> reportRows(bool selectedOnly) const override
    {
        if (!view || diskMode())
            return CurrentViewSource::reportRows(selectedOnly);
        std::vector<int> rows;
        const EventListModel* model = view->list();
        if (selectedOnly && list && list->selectionModel()) {
            for (const QModelIndex& i : list->selectionModel()->selectedRows())
                rows.push_back(i.row());
            std::sort(rows.begin(), rows.end());
        } else {
            rows.resize(size_t(model->rowCount()));
            std::iota(rows.begin(), rows.end(), 0);
        }
        return EventListReportRows(*model, rows, selectedEventLog());
    }

private:
    // The records of the list's rows in list order: all, or the selected ones.
    template <typename Rec, typename Model>
    QVector<Rec> rowsOf(const Model* model, bool selectedOnly) const
    {
        QVector<Rec> rows;
        if (selectedOnly && list && list->selectionModel()) {
            QList<int> selected;
            for (const QModelIndex& i : list->selectionModel()->selectedRows())
                selected << i.row();
            std::sort(selected.begin(), selected.end());
            for (int r : selected)
                rows << model->record(r);
            return rows;
        }
        rows.reserve(model->rowCount());
        for (int r = 0; r < model->rowCount(); ++r)
            rows << model->record(r);
        return rows;
    }
};
EventViewSource g_source;
} // namespace

const CurrentViewSource& currentViewSource()
{
    return g_source;
}

namespace {
const CurrentViewSource& currentView()
{
    return g_source;
}
} // namespace

void installMainHooks(TMainForm* form)
{
    TrayRunner* tray = form->tray();
    g_source.view = form->eventView();
    g_source.list = form->eventListView();
    installDiskCommands(form);

    // The reports run in the background on the runner of their progress window, which lives as
    // long as the main window.
    auto* progress = new TfrmReportProgress(form);
    progress->mayShow = [] { return !ctx().TrayRunning; };
    ReportEnvironment& env = reportEnvironment();
    env.connection = [form] {
        return std::make_pair(form->database()->Protocol(), form->database()->DatabaseString());
    };
    // Read on the report's worker when it runs: the filters the table holds then, whether or not
    // the window's switch shows them (a report applies them by its own choice).
    env.savedFilter = [](const QString& protocol, const QString& databaseString, QString* error) {
        return SavedFiltersFromDatabase(protocol, databaseString, QStringLiteral("%"), error);
    };
    env.setTrayHint = [tray](const QString& text) { tray->SetTrayHint(text); };
    env.armTrayTimer = [tray](int intervalMs) { tray->Finish(intervalMs); };
    env.runner = &progress->runner();
    env.reportStarted = [progress](Task* report, const QString& name) { progress->track(report, name); };

    setCreateReportFunction([](bool open, const TWizReportTask& task) { return StartReport(open, task); });
    setCurrentViewForMail([] { return &currentView(); });
    setTrayHintFunction([tray](const QString& text) { tray->SetTrayHint(text); });
    setFinishTrayRunFunction([tray] { tray->Finish(2000); });
    setTrayWorkFailedFunction([tray](const QString& reason) { tray->WorkFailed(reason); });
    setBuildSavedReportsMenu([form] { form->BuildSavedReportsMenu(); });

    tray->work.scheduledReport = [](const QString& idText) { return RunScheduledReport(idText); };
    // The event list loads off the main thread: a report of the current view starts once the load
    // under way has ended, so it holds every row of the view. A view that could not apply its
    // saved filters holds no rows of its own: it is not reported, and the run fails.
    // Why the view cannot be reported (logged), empty when it can.
    auto viewNotReportable = [form] {
        const QString failure = form->eventView()->savedFiltersFailure();
        if (failure.isEmpty())
            return QString();
        const QString reason = QStringLiteral("The saved filters could not be applied: ") + failure;
        LogAppEvent(LevelError, QuickReportErrorText(reason));
        return reason;
    };
    tray->work.emailReport = [form, tray, viewNotReportable](const QString& address) {
        form->eventView()->whenIdle([tray, viewNotReportable, address] {
            const QString notReportable = viewNotReportable();
            if (notReportable.isEmpty()) {
                RunEmailReportSwitch(address);
                return;
            }
            tray->WorkFailed(QStringLiteral("The current view was not mailed to %1. Reason: %2")
                                 .arg(address, notReportable));
            tray->Finish(2000);
        });
        return true;
    };
    tray->work.exportReport = [form, progress,
                               viewNotReportable](const QString& switchText, const QString& fileName,
                                                  std::function<void(bool, const QString&)> done) {
        form->eventView()->whenIdle([progress, viewNotReportable, switchText, fileName, done] {
            QString reason = viewNotReportable();
            if (!reason.isEmpty() ||
                !StartReportSwitch(progress->runner(), currentView(), switchText, fileName, done, &reason))
                done(false, reason);
        });
    };

    PreferencesHooks& prefs = preferencesHooks();
    prefs.newReport = [form] { return RunReportWizard(form); };
    prefs.editReport = [form](int id) { return ShowReportProperties(id, form); };
    prefs.smtpTest = [](const QString& host, const QString& port, const QString& user, const QString& recipients,
                        const QString& sender, bool useTls, const QString& password) -> std::unique_ptr<Task> {
        return std::make_unique<FunctionTask>(QStringLiteral("SMTP server connection test"),
                                              [=](FunctionTask& task) {
                                                  QString error;
                                                  const bool ok =
                                                      SendSMTPTestQuietly(host, port, user, recipients, sender,
                                                                          useTls, password, &error, task.cancelFlag());
                                                  task.setErrorText(error);
                                                  return ok;
                                              });
    };
    prefs.reconnectDatabase = [form] {
        const bool ok = form->database()->ConnectDatabase(false);
        reportEnvironment().db = form->database()->database();
        return ok;
    };
    prefs.checkSqlServer = [form](const QString& connectionString) {
        return form->database()->CheckSQLServerDatabase(connectionString, false);
    };
    prefs.eventBookNames = [form] {
        QStringList names;
        EventBooksModel* books = form->eventView()->books();
        for (int r = 0; r < books->rowCount(); ++r)
            names << books->index(r, 0).data().toString();
        return names;
    };
    // Whoever opened the dialog (the main window, the e-mail window), its OK re-arms the timer and
    // writes the status bar's automatic-retrieval text.
    prefs.updateAutoRetrievalTimer = [form] { form->RearmAutoRetrieval(); };
    prefs.processEvents = [] { QCoreApplication::processEvents(); };

    WizardReportHooks& wizard = wizardReportHooks();
    wizard.database = [form] { return form->database()->database(); };
    // The wizard offers the logs as the event-book list shows them (hidden ones left out, in its
    // order).
    wizard.eventLogsForList = [form](int listId, QString* error) -> std::optional<QStringList> {
        const TOptions& o = options();
        // The main connection's statements run under the lock the retrieval's writers share.
        const MainDatabaseLock lock(MainDatabaseLock::Report);
        if (!lock.held()) {
            *error = DatabaseBusyText();
            return std::nullopt;
        }
        const std::optional<QList<TEventBook>> books = EventBooksOf(
            form->database()->database(), listId, true, o.DiskInfoEnabled, o.IgnoredEventLogs, QString(), error);
        if (!books)
            return std::nullopt;
        QStringList names;
        for (const TEventBook& b : *books)
            names << b.EventLog;
        return names;
    };
    wizard.createReport = [](bool open, const TWizReportTask& task) { return StartReport(open, task); };

    TfrmEmail::setSetupMailServer([] { ShowPreferences(1); });
}

} // namespace svl
