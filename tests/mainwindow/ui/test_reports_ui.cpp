// Reports as the running program makes them: the report environment the main window installs at
// start, used by "Run Now", the saved-reports menu and scheduled runs; a report that cannot be
// written, said where the user looks; and the report wizard as the main window opens it (its
// event logs, its edits in the program's look).

#include "main_window_fixture.h"

#include "../database_holders.h"
#include "AppLogStore.h"

#include "CreateReport.h"
#include "DBConnection.h"
#include "EventBooks.h"
#include "EventView.h"
#include "ExportDlg.h"
#include "ExportView.h"
#include "FilterActions.h"
#include "Main.h"
#include "ModalDriver.h"
#include "Options.h"
#include "ReportStore.h"
#include "SavedFilters.h"
#include "ServerListDlgs.h"
#include "TestEvents.h"
#include "TestSupport.h"
#include "WizardReport.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QStyle>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>

using namespace svl;

namespace {

const QDateTime kNow = test::kWindowNow;

class SavedReportRuns : public test::MainWindowTest {
protected:
    // Events of two logs, and one saved filter on each log hiding some of them.
    static void storeEventsAndFilters(TMainForm& form)
    {
        const QSqlDatabase db = form.database()->database();
        int nr = 0;
        const struct {
            const char* log;
            const char* source;
            int count;
        } rows[] = {{"System", "Disk", 2}, {"System", "Tcp", 3}, {"Application", "App", 2}, {"Application", "Kept", 1}};
        for (const auto& r : rows)
            for (int i = 0; i < r.count; ++i) {
                ++nr;
                test::insertEvent(db, {.list = options().CurrentServerListID,
                                       .log = r.log,
                                       .type = "Error",
                                       .dt = kNow.addSecs(-60 * nr).toString(Qt::ISODate),
                                       .source = r.source,
                                       .recordNr = nr});
            }
        ASSERT_GT(InsertFilter(db, TDBRec{0, "System", "Disk", "", "", "", "", "", ""}), 0);
        ASSERT_GT(InsertFilter(db, TDBRec{0, "Application", "App", "", "", "", "", "", ""}), 0);
    }
    TWizReportTask csvReport(bool applyFilters) const
    {
        TWizReportTask t = test::dailyCsvReport(options().CurrentServerListID, home.file("out"), applyFilters);
        t.ID = 5;
        return t;
    }
    // The sources of the report's event rows, in file order.
    static QStringList reportedSources(const QString& file)
    {
        QStringList sources;
        bool inRows = false;
        for (const QString& line : QString::fromUtf8(test::readFile(file)).split("\r\n")) {
            if (line.startsWith("[EventLog];")) {
                inRows = true;
                continue;
            }
            if (inRows && line.trimmed().isEmpty())
                break; // the line that closes the rows
            if (inRows)
                sources << line.section(';', 3, 3);
        }
        sources.sort();
        return sources;
    }
};

} // namespace

// The saved filters a report applies are those the table holds when it runs: right after a start,
// with the view's filter switch on or off and never toggled, and after the switch was turned.
TEST_F(SavedReportRuns, AReportAppliesTheStoredFiltersFromTheStart)
{
    {
        TMainForm first;
        storeEventsAndFilters(first);
        first.close();
    }
    const QStringList all = {"App", "App", "Disk", "Disk", "Kept", "Tcp", "Tcp", "Tcp"};
    const QStringList filtered = {"Kept", "Tcp", "Tcp", "Tcp"};
    const struct {
        const char* what;
        bool switchOn;    // the view's filter switch as stored
        bool applyFilters;
        bool toggle;      // the switch turned off and on again before the report
        QStringList expected;
    } cases[] = {
        {"switch on, right after the start", true, true, false, filtered},
        {"switch off, right after the start", false, true, false, filtered},
        {"switch on, after it was toggled", true, true, true, filtered},
        {"a report that does not apply filters", true, false, false, all},
    };
    for (const auto& c : cases) {
        storeOptions([&](TOptions& o) { o.FilterEnabled = c.switchOn; });
        TMainForm form;
        if (c.toggle) {
            form.filterCommands()->aFilterOnOff->trigger();
            form.filterCommands()->aFilterOnOff->trigger();
        }
        QDir(home.file("out")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(home.file("out")));
        ASSERT_TRUE(CreateReport(false, csvReport(c.applyFilters))) << c.what;
        EXPECT_EQ(reportedSources(home.file("out/SVL Report - Daily.csv")), c.expected) << c.what;
        form.close();
    }
}

// The filters a report applies are read where the report may wait for the database: with another
// thread holding DatabaseLock past the window's wait, or another program writing, a report made
// at once and one made on the reports' runner (as saved reports, the wizard and scheduled runs
// make them) both leave out what the filters hide.
TEST_F(SavedReportRuns, AReportAppliesTheFiltersWhileTheDatabaseIsHeld)
{
    {
        TMainForm first;
        storeEventsAndFilters(first);
        first.close();
    }
    const QStringList filtered = {"Kept", "Tcp", "Tcp", "Tcp"};
    TMainForm form;
    const QString dbFile = form.database()->DatabaseString();
    const struct {
        const char* holder;
        std::function<std::shared_ptr<void>()> hold;
    } holders[] = {
        {"another thread holds DatabaseLock", [] { return std::make_shared<test::DatabaseLockHolder>(); }},
        {"another connection holds a write transaction",
         [&dbFile] { return std::make_shared<test::WriteTransactionHolder>(dbFile); }},
    };
    const struct {
        const char* how;
        std::function<bool(const TWizReportTask&)> run;
    } runs[] = {
        {"made at once", [](const TWizReportTask& t) { return CreateReport(false, t); }},
        {"on the reports' runner",
         [](const TWizReportTask& t) {
             Task* started = nullptr;
             if (!StartReport(false, t, reportEnvironment(), &started) || !started)
                 return false;
             bool made = false;
             QObject::connect(started, &Task::ended, [&made](bool ok) { made = ok; });
             reportEnvironment().runner->waitForAll();
             reportEnvironment().runner->deliverFinished();
             return made;
         }},
    };
    for (const auto& h : holders)
        for (const auto& r : runs) {
            QDir(home.file("out")).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(home.file("out")));
            {
                const std::shared_ptr<void> held = h.hold();
                ASSERT_TRUE(r.run(csvReport(true))) << h.holder << ", " << r.how;
            }
            EXPECT_EQ(reportedSources(home.file("out/SVL Report - Daily.csv")), filtered) << h.holder << ", " << r.how;
        }
    form.close();
}

// A report that applies the filters and cannot read them is not made: it fails with its error and
// an unattended run fails with it, rather than report the rows the filters hide. A report that
// does not apply them is made as ever.
TEST_F(SavedReportRuns, AReportWhoseFiltersCannotBeReadIsNotMade)
{
    {
        TMainForm first;
        storeEventsAndFilters(first);
        first.close();
    }
    TMainForm form;
    execSql(form.database()->database(), "ALTER TABLE svlFilter RENAME TO svlFilterElsewhere");
    ctx().TrayRunning = true;
    auto reportErrors = [] {
        QStringList out;
        for (const TAppEventRec& e : appLogStore().entries())
            if (e.Message.startsWith("Advanced Report Error: "))
                out << e.Message;
        return out;
    };
    const struct {
        bool applyFilters;
        bool made;
    } cases[] = {{false, true}, {true, false}};
    for (const auto& c : cases) {
        QDir(home.file("out")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(home.file("out")));
        ctx().TrayState = 2;
        const qsizetype errorsBefore = reportErrors().size();
        EXPECT_EQ(CreateReport(false, csvReport(c.applyFilters)), c.made) << c.applyFilters;
        form.tray()->timer().stop(); // the run's end would close the window
        EXPECT_EQ(QFile::exists(home.file("out/SVL Report - Daily.csv")), c.made) << c.applyFilters;
        EXPECT_EQ(form.tray()->failed(), !c.made) << c.applyFilters;
        const QStringList errors = reportErrors();
        EXPECT_EQ(errors.size(), errorsBefore + (c.made ? 0 : 1)) << c.applyFilters;
        if (!c.made) {
            EXPECT_FALSE(errors.filter("svlFilter").isEmpty()) << errors.join('\n').toStdString();
        }
    }
    ctx().TrayRunning = false;
    execSql(form.database()->database(), "ALTER TABLE svlFilterElsewhere RENAME TO svlFilter");
    form.close();
}

// A report made from a window into a folder that does not exist is not written, and the status bar
// says so (there is no message box for it), whichever way it was made: the wizard's "Create the
// Report now" (a PDF, whose renderer logs its own failure), the saved-reports menu, the Reports
// Manager's "Run Now", and "Export Log".
TEST_F(SavedReportRuns, AReportThatIsNotWrittenSaysSoInTheStatusBar)
{
    {
        TMainForm first;
        storeEventsAndFilters(first);
        first.close();
    }
    TMainForm form;
    const QString missing = home.file("no such folder");
    TWizReportTask daily = test::dailyCsvReport(options().CurrentServerListID, missing, false);
    ASSERT_TRUE(SaveReportTask(daily));
    form.BuildSavedReportsMenu();
    showLog(form, "System");
    ASSERT_GT(form.eventView()->list()->rowCount(), 0);
    const struct {
        const char* how;
        std::function<void()> make;
        const char* said;
    } cases[] = {
        {"the wizard's Create the Report now",
         [&] {
             TfrmWizardReport w(&form);
             w.edReportName->setText("Nightly");
             for (int page = 0; page < 3; ++page)
                 w.btnNextClick();
             ASSERT_EQ(w.currentPage(), 3);
             ASSERT_TRUE(w.rbPDF->isChecked());
             w.cbSave->setChecked(true);
             w.edSavePath->setText(missing);
             w.btnNextClick();
             w.cbCreateNow->setChecked(true);
             w.btnNextClick();
             ASSERT_EQ(w.result(), QDialog::Accepted);
         },
         "Advanced Report - Export to PDF failed. "},
        {"the saved-reports menu",
         [&] {
             QAction* item = nullptr;
             for (QAction* a : form.savedReportsMenu()->actions())
                 if (a->data().toInt() == daily.ID)
                     item = a;
             ASSERT_TRUE(item);
             item->trigger();
         },
         "Advanced Report Error: "},
        {"the Reports Manager's Run Now",
         [&] {
             test::whenModal<TfrmAdvListManage>([&](TfrmAdvListManage* d) {
                 d->selectId(daily.ID);
                 ASSERT_EQ(d->btnSwitch->text(), "Run Now");
                 d->btnSwitch->click();
                 d->accept();
             });
             form.findAction("aAdvReports_Manager")->trigger();
         },
         "Advanced Report Error: "},
        {"Export Log",
         [&] {
             dialogs.fileAnswers << missing + "/view.csv";
             test::whenModal<TfrmExport>([](TfrmExport* d) {
                 d->rbCSV->setChecked(true);
                 d->btnExport->click(); // the dialog closes itself when the export has ended
             });
             form.findAction("aExportLog")->trigger();
         },
         "Error on Quick Report. Reason: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        form.statusPanel0()->clear();
        dialogs.messages.clear();
        c.make();
        reportEnvironment().runner->waitForAll();
        reportEnvironment().runner->deliverFinished();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form.statusPanel0()->text().isEmpty(); }, 10000));
        EXPECT_TRUE(form.statusPanel0()->text().startsWith(c.said))
            << form.statusPanel0()->text().toStdString();
        EXPECT_TRUE(messages().contains(form.statusPanel0()->text())) << "the application log has it too";
        EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.first().text.toStdString();
        EXPECT_FALSE(QDir(missing).exists());
    }
    form.close();
}

// The report switches report the current view: a view that could not apply its saved filters
// (another thread held DatabaseLock while it reloaded) is not reported, by any of them, and the
// run fails, each refusal logged as the quick report's error with the reason; reloaded on a free
// database, the view reports without the hidden rows again.
TEST_F(SavedReportRuns, TheReportSwitchesReportNoViewWithoutItsFilters)
{
    storeOptions([](TOptions& o) {
        o.FilterEnabled = true;
        o.ViewConsolidated = false;
    });
    {
        TMainForm first;
        storeEventsAndFilters(first);
        first.close();
    }
    TMainForm form;
    options().TempFolder = home.file("temp") + '/';
    ASSERT_TRUE(QDir().mkpath(home.file("temp")));
    ASSERT_TRUE(QDir().mkpath(home.file("out")));
    options().MailOptions.Host = "127.0.0.1";
    options().MailOptions.Port = "1"; // nothing listens: a mail could not go anywhere
    EventViewController* view = form.eventView();
    showLog(form, "System");
    ASSERT_EQ(view->list()->rowCount(), 3);
    {
        test::DatabaseLockHolder held;
        view->ReloadEventView(true);
        view->waitForIdle();
    }
    QCoreApplication::processEvents();
    auto exportView = [&form](const QString& switchText, const QString& file) {
        std::optional<bool> written;
        form.tray()->work.exportReport(switchText, file,
                                       [&written](bool ok, const QString&) { written = ok; });
        EXPECT_TRUE(QTest::qWaitFor([&written] { return written.has_value(); }, 20000)) << switchText.toStdString();
        return written.value_or(false);
    };
    for (const char* sw : {"/csvreport", "/txtreport", "/htmlreport"}) {
        const QString file = home.file(QStringLiteral("out/view%1.report").arg(QString(sw).mid(1)));
        EXPECT_FALSE(exportView(sw, file)) << sw;
        EXPECT_FALSE(QFile::exists(file)) << sw;
    }
    ASSERT_TRUE(form.tray()->work.emailReport("ops@example.test"));
    EXPECT_TRUE(QTest::qWaitFor([&form] { return form.tray()->failed(); }, 20000));
    form.tray()->timer().stop(); // the run's end would close the window
    EXPECT_FALSE(QFile::exists(home.file("temp/Report.htm")));
    QCoreApplication::processEvents();
    const QStringList refusals =
        messages().filter(QRegularExpression("^" + QRegularExpression::escape(QuickReportErrorText(QString())) + ".*" +
                                             QRegularExpression::escape(DatabaseBusyText())));
    EXPECT_EQ(refusals.size(), 4) << messages().join('\n').toStdString();

    view->ReloadEventView(true);
    view->waitForIdle();
    QCoreApplication::processEvents();
    const QString file = home.file("out/view.csv");
    ASSERT_TRUE(exportView("/csvreport", file));
    const QByteArray csv = test::readFile(file);
    EXPECT_TRUE(csv.contains("Tcp"));
    EXPECT_FALSE(csv.contains("Disk"));
    form.close();
}

// The wizard's event logs are the event-book list's: the hidden logs left out, Application,
// Security, System and Server Disk Capacity first, the others in the list's order.
TEST_F(SavedReportRuns, TheWizardListsTheLogsAsTheEventBooksDo)
{
    storeOptions([](TOptions& o) { o.DiskInfoEnabled = true; });
    {
        TMainForm first;
        for (const char* log : {"Directory Service", "System", "Windows PowerShell", "Application", "DNS Server",
                                "Security", "odiag"})
            execSql(first.database()->database(),
                    "INSERT INTO svlSrvBooks (LstID, SrvID, EventLog) VALUES (?, 1, ?)",
                    {options().CurrentServerListID, QString(log)});
        first.close();
    }
    TMainForm form;
    QStringList books;
    for (const TEventBook& b : form.eventView()->books()->books())
        books << b.Caption;
    ASSERT_EQ(books, (QStringList{"Application", "Security", "System", "Server Disk Capacity", "DNS Server",
                                  "Directory Service"}));
    TfrmWizardReport w(&form);
    w.edReportName->setText("Daily");
    w.btnNextClick();
    ASSERT_EQ(w.currentPage(), 1);
    QStringList logs;
    for (int i = 0; i < w.vstWizard->topLevelItemCount(); ++i)
        logs << w.vstWizard->topLevelItem(i)->text(0);
    EXPECT_EQ(logs, books);
    form.close();
}

// In the program's look the wizard's disabled edits are grayed, unlike an edit that takes input.
TEST_F(SavedReportRuns, TheWizardsDisabledEditsAreGrayed)
{
    TMainForm form;
    TfrmWizardReport w(&form);
    w.show();
    const QColor face = w.style()->standardPalette().color(QPalette::Active, QPalette::Button);
    const struct {
        const char* what;
        QLineEdit* edit;
        std::function<void(bool)> enable;
    } edits[] = {
        {"address", w.edEmail, [&](bool on) { w.cbEmail->setChecked(on); }},
        {"folder", w.edSavePath, [&](bool on) { w.cbSave->setChecked(on); }},
        {"user", w.edUser, [&](bool on) { w.cbSchedule->setChecked(on), w.cbUseCredentials->setChecked(on); }},
        {"password", w.edPass, [&](bool on) { w.cbSchedule->setChecked(on), w.cbUseCredentials->setChecked(on); }},
    };
    for (const auto& e : edits) {
        ASSERT_FALSE(e.edit->isEnabled()) << e.what;
        const QColor disabled = e.edit->palette().color(QPalette::Disabled, QPalette::Base);
        e.enable(true);
        ASSERT_TRUE(e.edit->isEnabled()) << e.what;
        const QColor enabled = e.edit->palette().color(QPalette::Active, QPalette::Base);
        EXPECT_NE(disabled, enabled) << e.what << ": a disabled edit looks like one that takes input";
        EXPECT_EQ(disabled, face) << e.what;
        e.enable(false);
        EXPECT_EQ(e.edit->palette().color(QPalette::Disabled, QPalette::Base), face) << e.what;
    }
    form.close();
}
