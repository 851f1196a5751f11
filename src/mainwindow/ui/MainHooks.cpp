// What the main window plugs into the other parts of the program once it stands: the report
// environment, the saved-report and e-mail runs, the tray texts and the end of unattended runs,
// the preferences dialog's and the report wizard's hooks.

#include "AppContext.h"
#include "CreateReport.h"
#include "DBConnection.h"
#include "DiskCommands.h"
#include "EmailForm.h"
#include "EmailReport.h"
#include "EventView.h"
#include "EventViewWidgets.h"
#include "ExportView.h"
#include "Main.h"
#include "Mailer.h"
#include "Options.h"
#include "PrefForm.h"
#include "ReportStore.h"
#include "SQLServerInfo.h"
#include "SavedReportRun.h"
#include "WizardReport.h"

#include <QCoreApplication>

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

    ReportEnvironment& env = reportEnvironment();
    env.sendMail = [](const ReportMailRequest& r) {
        const REmail& m = options().MailOptions;
        QString error;
        SendReportMail(m.Host, m.Port, m.User, error, r.reportType, r.fileName, r.subject, r.recipients, m.Sender,
                       m.UseSSL, m.Pass);
    };
    env.setTrayHint = [tray](const QString& text) { tray->SetTrayHint(text); };
    env.armTrayTimer = [tray](int intervalMs) { tray->Finish(intervalMs); };

    setCreateReportFunction([](bool open, const TWizReportTask& task) { return CreateReport(open, task); });
    setExportCurrentView([](bool selectedOnly, int type, const QString& file, const QString& templateName) {
        return ExportCurrentView(currentView(), selectedOnly, type, file, templateName);
    });
    setTrayHintFunction([tray](const QString& text) { tray->SetTrayHint(text); });
    setFinishTrayRunFunction([tray] { tray->Finish(2000); });
    setProcessEventsFunction([] { QCoreApplication::processEvents(); });
    setBuildSavedReportsMenu([form] { form->BuildSavedReportsMenu(); });

    tray->work.scheduledReport = [](const QString& idText) { return RunScheduledReport(idText); };
    // The event list loads off the main thread: a report of the current view waits for the load
    // under way, so it holds every row of the view.
    tray->work.emailReport = [form](const QString& address) {
        form->eventView()->waitForIdle();
        RunEmailReportSwitch(address);
        return EmailSendSucceeded;
    };
    tray->work.exportReport = [form](const QString& switchText, const QString& fileName) {
        form->eventView()->waitForIdle();
        return RunReportSwitch(currentView(), switchText, fileName);
    };

    PreferencesHooks& prefs = preferencesHooks();
    prefs.newReport = [form] { return RunReportWizard(form); };
    prefs.editReport = [form](int id) { return ShowReportProperties(id, form); };
    prefs.smtpTest = [](const QString& host, const QString& port, const QString& user, const QString& recipients,
                        const QString& sender, bool useTls, const QString& password) {
        return SendSMTPTest(host, port, user, recipients, sender, useTls, password);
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
    prefs.updateAutoRetrievalTimer = [form] { UpdateAutoRetrievalTimer(*form->tmrAutoRetr(), QString()); };
    prefs.processEvents = [] { QCoreApplication::processEvents(); };

    WizardReportHooks& wizard = wizardReportHooks();
    wizard.database = [form] { return form->database()->database(); };
    wizard.createReport = [](bool open, const TWizReportTask& task) { return CreateReport(open, task); };

    TfrmEmail::setSetupMailServer([] { ShowPreferences(1); });
}

} // namespace svl
