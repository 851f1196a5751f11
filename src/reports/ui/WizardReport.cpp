/*
 * Edits one saved report definition, either as a five-page wizard for a new report or as a tabbed
 * properties dialog for a stored one. The definition travels in Task: TaskToControls spreads it
 * over the pages, ControlsToTask collects it again, and finish saves it, schedules its job,
 * rebuilds the menu and may run the report, in that order. m_properties selects the mode and
 * changes what the page handlers do with the buttons. showPage and pageChanged drive navigation,
 * and m_filledForList remembers which server list the event log tree was filled for. The lists
 * come from the hooks when these are set, otherwise from the database.
 */
#include "WizardReport.h"

#include "AppLog.h"
#include "CreateReport.h"
#include "DBConnection.h"
#include "DatabaseCall.h"
#include "DialogService.h"
#include "Options.h"
#include "PrefSchema.h"
#include "ReportStore.h"
#include "SavedReportRun.h"
#include "ScheduledJobs.h"
#include "ReportTemplateList.h"
#include "svlText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace svl {

namespace {

// The captions also carry state: btnNextClick compares the button's text with them to tell a step
// forward from the end of the dialog.
const char* const kNext = "Next  >";
const char* const kFinish = "Finish";
const char* const kOk = "OK";

// The main connection's reads, under the lock its statements take; nullopt with *error when the
// database could not be read (never an empty answer in place of one).
bool readMain(QSqlQuery& q, QString* error)
{
    // The lock is held for the length of this call. When it cannot be had, the query is not run
    // and the caller gets the busy text as its error.
    const MainDatabaseLock lock(MainDatabaseLock::Report);
    if (!lock.held()) {
        *error = DatabaseBusyText();
        return false;
    }
    if (q.exec())
        return true;
    *error = q.lastError().text();
    return false;
}

std::optional<QList<QPair<int, QString>>> serverListsFromDatabase(QString* error)
{
    QList<QPair<int, QString>> out;
    // Without a database hook the answer is an empty list, which is not an error: the wizard opens
    // with no server list to choose. A failed read gives nullopt instead, which the constructor
    // reports.
    if (!wizardReportHooks().database)
        return out;
    QSqlQuery q(wizardReportHooks().database());
    q.prepare(QStringLiteral("SELECT [LstID],[ListName] FROM [svlSrvLists]"));
    if (!readMain(q, error))
        return std::nullopt;
    while (q.next())
        out.append({q.value(0).toInt(), q.value(1).toString()});
    return out;
}

std::optional<QStringList> eventLogsFromDatabase(int lstId, QString* error)
{
    QStringList out;
    if (wizardReportHooks().database) {
        QSqlQuery q(wizardReportHooks().database());
        // One book can stand in the table once for each server of the list, so DISTINCT reduces it
        // to a single row in the tree.
        q.prepare(QStringLiteral("SELECT DISTINCT [EventLog] FROM [svlSrvBooks] WHERE [LstID] = ? ORDER BY [EventLog]"));
        q.addBindValue(lstId);
        if (!readMain(q, error))
            return std::nullopt;
        while (q.next())
            out << q.value(0).toString();
    }
    // This entry does not come from the table. It is added after the sorted names, so it comes
    // last and is offered even when the query finds nothing or there is no database hook. A failed
    // read returns earlier and does not offer it.
    out << QStringLiteral("SrvDiskInfo");
    return out;
}

// A list the wizard could not read: logged and shown; the wizard offers what it had.
void readFailed(const QString& text)
{
    LogAppEvent(LevelError, text);
    dialogs().messageDlg(text, MsgKind::Error, mbOk);
}

QLabel* wrapped(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    return l;
}

} // namespace

WizardReportHooks& wizardReportHooks()
{
    // A local static exists from the first call on, so the hooks can be set at any point before a
    // wizard is opened. The reference lets the program assign them; an unset hook is tested for
    // before use and replaced by the built-in way.
    static WizardReportHooks h;
    return h;
}

TfrmWizardReport::TfrmWizardReport(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Report Wizard"));
    auto* outer = new QVBoxLayout(this);
    header = new QWidget(this);
    auto* hl = new QVBoxLayout(header);
    lblHeader = new QLabel(header);
    QFont f = lblHeader->font();
    f.setBold(true);
    lblHeader->setFont(f);
    lblSubHeader = new QLabel(header);
    hl->addWidget(lblHeader);
    hl->addWidget(lblSubHeader);
    outer->addWidget(header);
    tabs = new QTabBar(this);
    // The tabs have no entry for the welcome page, so tab i stands for page i + 1: "Report Type"
    // is tab 2 and page 3. The handler below, showPage and SetPropertiesMode depend on this shift.
    for (const char* t : {"Event Logs", "Event Record Types", "Report Type", "Scheduled Task"})
        tabs->addTab(QString::fromLatin1(t));
    tabs->hide();
    outer->addWidget(tabs);
    pages = new QStackedWidget(this);
    // The order of these calls fixes the page numbers 0 to 4 that are used as plain numbers in the
    // checks, in pageChanged and in finish. Inserting a page means changing all of them and the
    // tab shift.
    pages->addWidget(buildWelcomePage());
    pages->addWidget(buildEventLogsPage());
    pages->addWidget(buildTypesPage());
    pages->addWidget(buildFormatPage());
    pages->addWidget(buildSchedulePage());
    outer->addWidget(pages, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // The buttons must exist before the lists are filled below: the first item added to cbSrvList
    // changes its current index from -1 to 0, which runs checkPage0, and that touches btnNext.
    btnBack = new QPushButton(QStringLiteral("<  Back"), this);
    btnNext = new QPushButton(QString::fromLatin1(kNext), this);
    btnNext->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(btnBack);
    buttons->addWidget(btnNext);
    buttons->addWidget(btnCancel);
    outer->addLayout(buttons);
    connect(btnBack, &QPushButton::clicked, this, &TfrmWizardReport::btnBackClick);
    connect(btnNext, &QPushButton::clicked, this, &TfrmWizardReport::btnNextClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmWizardReport::reject);
    connect(tabs, &QTabBar::currentChanged, this, [this](int i) {
        if (!m_properties)
            return;
        // Leaving "Report Type" for another tab: a location that cannot take a report keeps the
        // user on it.
        if (currentPage() == 3 && i + 1 != 3 && !saveLocationAccepted()) {
            // The tab bar has already moved when this runs, so it is put back. The blocker keeps
            // that step from entering this handler again.
            const QSignalBlocker block(tabs);
            tabs->setCurrentIndex(2);
            return;
        }
        showPage(i + 1);
    });

    // Creation: the server lists, the templates and the defaults of a new definition.
    QString error;
    // A hook takes the place of the database read and follows the same contract: nullopt with the
    // error text on failure.
    const auto read =
        wizardReportHooks().serverLists ? wizardReportHooks().serverLists(&error) : serverListsFromDatabase(&error);
    if (!read)
        readFailed(QStringLiteral("Error reading the server lists: ") + error);
    // After a failed read the wizard still opens, with an empty list; Next then stays disabled on
    // the first page because no server list is chosen.
    const QList<QPair<int, QString>> lists = read.value_or(QList<QPair<int, QString>>());
    for (const auto& [id, name] : lists)
        cbSrvList->addItem(name, id);
    if (lists.size() == 1) {
        cbSrvList->setEnabled(false);
        lblSrvList->setEnabled(false);
    }
    // The templates must be listed before SetNewReportDefaults, which takes the first one from
    // cbTpl, and the defaults must stand before TaskToControls shows them.
    ListReportTemplates(options().TemplatesFolder, cbTpl);
    cbTpl->setCurrentIndex(cbTpl->count() > 0 ? 0 : -1);
    SetNewReportDefaults();
    TaskToControls();
    showPage(0);
}

QWidget* TfrmWizardReport::buildWelcomePage()
{
    auto* w = new QWidget(this);
    auto* l = new QVBoxLayout(w);
    m_page0Layout = l;
    l->addWidget(wrapped(QStringLiteral("Welcome to Advanced Report Creation Wizard!"), w));
    l->addWidget(wrapped(QStringLiteral("This wizard helps you to create an advanced report about events retrieved from "
                                        "your servers, but also you can configure that this kind of report to be "
                                        "created based on a scheduled plan, and receive this report by mail."),
                         w));
    l->addWidget(wrapped(QStringLiteral("Click Next to continue!"), w));
    // The label and the list share one row widget so that SetPropertiesMode can move both to the
    // event logs page in a single step.
    srvListRow = new QWidget(w);
    auto* sl = new QVBoxLayout(srvListRow);
    sl->setContentsMargins(0, 0, 0, 0);
    lblSrvList = new QLabel(QStringLiteral("Please specify for which Server List to create this report:"), srvListRow);
    cbSrvList = new QComboBox(srvListRow);
    sl->addWidget(lblSrvList);
    sl->addWidget(cbSrvList);
    l->addWidget(srvListRow);
    l->addWidget(new QLabel(QStringLiteral("Specify a name for this report to be saved:"), w));
    edReportName = new QLineEdit(w);
    l->addWidget(edReportName);
    l->addStretch();
    connect(cbSrvList, &QComboBox::currentIndexChanged, this, &TfrmWizardReport::checkPage0);
    connect(edReportName, &QLineEdit::textChanged, this, &TfrmWizardReport::checkPage0);
    return w;
}

QWidget* TfrmWizardReport::buildEventLogsPage()
{
    auto* w = new QWidget(this);
    auto* l = new QVBoxLayout(w);
    m_page1Layout = l;
    lblEventLogsText = wrapped(QStringLiteral("Here you can select one to many event books to be included in your "
                                              "report."),
                               w);
    l->addWidget(lblEventLogsText);
    l->addWidget(wrapped(QStringLiteral("So, please specify which event books will be included in your report."), w));
    vstWizard = new QTreeWidget(w);
    vstWizard->setColumnCount(1);
    vstWizard->setHeaderLabels({QStringLiteral("Available Event Logs")});
    vstWizard->setRootIsDecorated(false);
    l->addWidget(vstWizard);
    // itemChanged also fires for changes made by code, which is why fillEventLogs blocks the
    // tree's signals while it builds the rows.
    connect(vstWizard, &QTreeWidget::itemChanged, this, &TfrmWizardReport::checkPage1);
    return w;
}

QWidget* TfrmWizardReport::buildTypesPage()
{
    auto* w = new QWidget(this);
    auto* l = new QVBoxLayout(w);
    l->addWidget(wrapped(QStringLiteral("Please specify which event records type to be included in your report!"), w));
    l->addWidget(wrapped(QStringLiteral("Please note, that many applications may raise many informational events, "
                                        "that are unnecessary  and  also  Audit Success  events,  are raise quite "
                                        "often by a domain controller, so you may skip those event types from your "
                                        "report."),
                         w));
    auto* grid = new QGridLayout;
    cbInformation = new QCheckBox(QStringLiteral("Information"), w);
    cbWarning = new QCheckBox(QStringLiteral("Warning"), w);
    cbError = new QCheckBox(QStringLiteral("Error"), w);
    cbCritical = new QCheckBox(QStringLiteral("Critical"), w);
    cbAuditSuccess = new QCheckBox(QStringLiteral("Audit Success"), w);
    cbAuditFailure = new QCheckBox(QStringLiteral("Audit Failure"), w);
    grid->addWidget(cbInformation, 0, 0);
    grid->addWidget(cbWarning, 1, 0);
    grid->addWidget(cbError, 2, 0);
    grid->addWidget(cbCritical, 0, 1);
    grid->addWidget(cbAuditSuccess, 1, 1);
    grid->addWidget(cbAuditFailure, 2, 1);
    l->addLayout(grid);
    l->addWidget(new QLabel(QStringLiteral("Event log to include in this report:"), w));
    cbPeriod = new QComboBox(w);
    // The position in this list is the value stored in Task.ListMode, from 0 for the last hour to
    // 6 for all events. Reordering the texts would change the meaning of saved reports, and an
    // added one needs a wider range check in TaskToControls.
    cbPeriod->addItems({QStringLiteral("Last Hour Events"), QStringLiteral("Last 4 Hours"), QStringLiteral("Current Day"),
                        QStringLiteral("Last Day Events"), QStringLiteral("Last Week Events"),
                        QStringLiteral("Last Month Events"), QStringLiteral("View All Events")});
    l->addWidget(cbPeriod);
    l->addWidget(new QLabel(QStringLiteral("Advanced reporting options:"), w));
    cbConsolidate = new QCheckBox(QStringLiteral("Consolidate Events"), w);
    cbApplyFilters = new QCheckBox(QStringLiteral("Apply Filters to Report"), w);
    l->addWidget(cbConsolidate);
    l->addWidget(cbApplyFilters);
    l->addStretch();
    for (QCheckBox* c : {cbInformation, cbWarning, cbError, cbCritical, cbAuditSuccess, cbAuditFailure})
        connect(c, &QCheckBox::toggled, this, &TfrmWizardReport::checkPage2);
    return w;
}

QWidget* TfrmWizardReport::buildFormatPage()
{
    auto* w = new QWidget(this);
    auto* l = new QGridLayout(w);
    l->addWidget(wrapped(QStringLiteral("Please specify the report format to be generated and what to do with it."), w), 0,
                 0, 1, 3);
    rbPDF = new QRadioButton(QStringLiteral("Portable Document Format (PDF)  Report"), w);
    rbHTML = new QRadioButton(QStringLiteral("HTML Report using folowing template:"), w);
    cbTpl = new QComboBox(w);
    rbTXT = new QRadioButton(QStringLiteral("Text Report document"), w);
    rbCSV = new QRadioButton(QStringLiteral("Comma Separated Values (CSV) Report"), w);
    l->addWidget(rbPDF, 1, 0, 1, 3);
    l->addWidget(rbHTML, 2, 0);
    l->addWidget(cbTpl, 2, 1, 1, 2);
    l->addWidget(rbTXT, 3, 0, 1, 3);
    l->addWidget(rbCSV, 4, 0, 1, 3);
    cbEmail = new QCheckBox(QStringLiteral("E-mail report to following address"), w);
    edEmail = new TGrayedEdit(w);
    l->addWidget(cbEmail, 5, 0, 1, 3);
    l->addWidget(edEmail, 6, 0, 1, 3);
    cbSave = new QCheckBox(QStringLiteral("Save a report to following location"), w);
    edSavePath = new TGrayedEdit(w);
    btnBrowse = new QPushButton(QStringLiteral("..."), w);
    l->addWidget(cbSave, 7, 0, 1, 3);
    l->addWidget(edSavePath, 8, 0, 1, 2);
    l->addWidget(btnBrowse, 8, 2);
    l->setRowStretch(9, 1);
    for (QRadioButton* rb : {rbPDF, rbHTML, rbTXT, rbCSV})
        connect(rb, &QRadioButton::toggled, this, &TfrmWizardReport::page3Handler);
    connect(cbEmail, &QCheckBox::toggled, this, &TfrmWizardReport::page3Handler);
    connect(cbSave, &QCheckBox::toggled, this, &TfrmWizardReport::page3Handler);
    // An empty answer from the folder dialog leaves the path that was already entered.
    connect(btnBrowse, &QPushButton::clicked, this, [this] {
        const QString folder = BrowseForFolder(QStringLiteral("Select Folder"));
        if (!folder.isEmpty())
            edSavePath->setText(folder);
    });
    return w;
}

QWidget* TfrmWizardReport::buildSchedulePage()
{
    auto* w = new QWidget(this);
    auto* l = new QVBoxLayout(w);
    l->addWidget(wrapped(QStringLiteral("You can create the report now, but also you may configure Sarnivel to "
                                        "periodically create this report based on a scheduled plan."),
                         w));
    cbCreateNow = new QCheckBox(QStringLiteral("Create the Report now"), w);
    cbOpenAfter = new QCheckBox(QStringLiteral("Open report after creation"), w);
    l->addWidget(cbCreateNow);
    l->addWidget(cbOpenAfter);
    gbSchedule = new QGroupBox(w);
    auto* g = new QGridLayout(gbSchedule);
    cbSchedule = new QCheckBox(QStringLiteral("Setup a scheduled job"), gbSchedule);
    g->addWidget(cbSchedule, 0, 0, 1, 2);
    auto* text = wrapped(QStringLiteral("Please chose days and pick a time to run the scheduled job"), gbSchedule);
    g->addWidget(text, 1, 0, 1, 2);
    cbDays = new QComboBox(gbSchedule);
    cbDays->setPlaceholderText(QStringLiteral("Please chose days ..."));
    // The position is stored as Task.Days, so the ten entries 0 to 9 must keep their order and
    // agree with the range check in TaskToControls.
    for (int d = 0; d <= 9; ++d)
        cbDays->addItem(ScheduleDaysName(d));
    teTime = new QTimeEdit(gbSchedule);
    teTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    g->addWidget(cbDays, 2, 0);
    g->addWidget(teTime, 2, 1);
    cbUseCredentials = new QCheckBox(QStringLiteral("Run the scheduled job with following credentials"), gbSchedule);
    g->addWidget(cbUseCredentials, 3, 0, 1, 2);
    lblUser = new QLabel(QStringLiteral("User Name:"), gbSchedule);
    edUser = new TGrayedEdit(gbSchedule);
    lblPass = new QLabel(QStringLiteral("Password:"), gbSchedule);
    edPass = new TGrayedEdit(gbSchedule);
    edPass->setEchoMode(QLineEdit::Password);
    g->addWidget(lblUser, 4, 0);
    g->addWidget(edUser, 4, 1);
    g->addWidget(lblPass, 5, 0);
    g->addWidget(edPass, 5, 1);
    auto* note = new QLabel(QStringLiteral("(required to allow job to run whether user is logged on or not)"), gbSchedule);
    g->addWidget(note, 6, 0, 1, 2);
    // These two labels are kept in a list only so that page4Handler can grey them together with
    // the schedule controls.
    scheduleTexts << text << note;
    l->addWidget(gbSchedule);
    l->addStretch();
    connect(cbSchedule, &QCheckBox::toggled, this, &TfrmWizardReport::page4Handler);
    connect(cbUseCredentials, &QCheckBox::toggled, this, &TfrmWizardReport::page4Handler);
    connect(cbCreateNow, &QCheckBox::toggled, this, &TfrmWizardReport::page4Handler);
    return w;
}

// Starts from a value-initialized definition, so whatever is not set here has the type's own
// default. ControlsToTask treats an ID of 0 as a report that has no identifier yet.
void TfrmWizardReport::SetNewReportDefaults()
{
    Task = TWizReportTask{};
    Task.LstID = options().CurrentServerListID;
    Task.EventBooks = QStringLiteral("Application,Security,System");
    Task.Critical = Task.Warning = Task.Error = Task.AuditFail = true;
    // Index 3 in cbPeriod is "Last Day Events".
    Task.ListMode = 3;
    Task.Consolidated = Task.ApplyFilters = true;
    // Type 1 is PDF; the template below matters only if the user switches to HTML.
    Task.ReportType = 1;
    // The first template is chosen, so an HTML report made without looking at the list has one.
    Task.HTMLTemplate = cbTpl->count() > 0 ? cbTpl->itemText(0) : QString();
    Task.Time = QStringLiteral("08:00:00");
}

// Writes the definition into the controls of all pages, whichever page is shown. Many of these
// calls fire the change handlers on the way; those leave btnNext alone unless their own page is
// the current one. Values outside a list's range become "nothing chosen" instead of a wrong entry.
void TfrmWizardReport::TaskToControls()
{
    edReportName->setText(Task.Name);
    // findData gives -1 when the stored server list no longer exists. The box then shows no
    // choice, and ControlsToTask refuses to save until one is made.
    cbSrvList->setCurrentIndex(cbSrvList->findData(Task.LstID));
    cbInformation->setChecked(Task.Information);
    cbWarning->setChecked(Task.Warning);
    cbError->setChecked(Task.Error);
    cbCritical->setChecked(Task.Critical);
    cbAuditSuccess->setChecked(Task.AuditSuccess);
    cbAuditFailure->setChecked(Task.AuditFail);
    cbConsolidate->setChecked(Task.Consolidated);
    cbApplyFilters->setChecked(Task.ApplyFilters);
    switch (Task.ReportType) {
    case 1: rbPDF->setChecked(true); break;
    case 2: rbHTML->setChecked(true); break;
    case 3: rbTXT->setChecked(true); break;
    case 4: rbCSV->setChecked(true); break;
    // An unknown type leaves the radio buttons as they were.
    default: break;
    }
    // The seven periods are 0 to 6; a stored 9, for example, selects nothing.
    cbPeriod->setCurrentIndex(Task.ListMode >= 0 && Task.ListMode <= 6 ? Task.ListMode : -1);
    cbTpl->setCurrentIndex(cbTpl->findText(Task.HTMLTemplate));
    cbSave->setChecked(Task.SaveReport);
    edSavePath->setText(Task.SavePath);
    cbEmail->setChecked(Task.EmailReport);
    edEmail->setText(Task.EmailRecipients);
    cbSchedule->setChecked(Task.Enabled);
    cbDays->setCurrentIndex(Task.Days >= 0 && Task.Days <= 9 ? Task.Days : -1);
    bool ok = false;
    const QTime t = prefTextToTime(Task.Time, &ok);
    // A time text that cannot be read becomes 08:00, the same time a new report starts with.
    teTime->setTime(ok ? t : QTime(8, 0));
    cbUseCredentials->setChecked(Task.UseCredentials);
    edUser->setText(Task.User);
    edPass->setText(Task.Pass);
    m_filledForList = -1; // the event logs follow the definition again
    // Called directly because toggled fires only on a change: a check box that already had the
    // right state would leave its dependent fields as they were.
    page3Handler();
    page4Handler();
    if (!m_properties) {
        checkPage0();
        edReportName->setFocus();
    } else {
        pageChanged();
    }
}

// Gives the LstID stored with the chosen entry, not its position. The -1 for no choice equals the
// "not filled" value of m_filledForList, so pageChanged tests for a choice before it compares the
// two.
int TfrmWizardReport::chosenListId() const
{
    return cbSrvList->currentIndex() >= 0 ? cbSrvList->currentData().toInt() : -1;
}

// Collects all pages into Task, the reverse of TaskToControls. It returns false only when no
// server list is chosen, and that is tested first, so a refusal leaves Task untouched. The books
// are taken from the checked rows of the tree, so the event logs page must have been filled
// before.
bool TfrmWizardReport::ControlsToTask()
{
    if (cbSrvList->currentIndex() < 0) {
        dialogs().messageDlg(QStringLiteral("The server list of this report does not exist any more.\n\nPlease choose "
                                            "a server list for this report."),
                             MsgKind::Warning, mbOk);
        return false;
    }
    // Only a new definition gets an identifier here; a stored one keeps its own, so saving it
    // again goes to the same report.
    if (Task.ID == 0) {
        // A file that cannot be read leaves the identifier to the save, which gives one or says
        // why it cannot.
        int id = 0;
        DatabaseCall(QStringLiteral("Error reading the saved reports"), [&] { id = NextFreeReportID(); });
        Task.ID = id;
    }
    Task.Changed = true;
    Task.Name = edReportName->text();
    Task.LstID = chosenListId();
    QStringList books;
    // The keys are converted here and converted back by UnderscoresToSpaces in pageChanged. The
    // two must stay a matching pair, or the books of a saved report would not be found in the tree
    // again.
    for (const QString& key : checkedEventLogKeys())
        books << SpacesToUnderscores(key);
    Task.EventBooks = books.join(QChar(','));
    Task.Information = cbInformation->isChecked();
    Task.Warning = cbWarning->isChecked();
    Task.Error = cbError->isChecked();
    Task.Critical = cbCritical->isChecked();
    Task.AuditSuccess = cbAuditSuccess->isChecked();
    Task.AuditFail = cbAuditFailure->isChecked();
    Task.ListMode = cbPeriod->currentIndex();
    Task.Consolidated = cbConsolidate->isChecked();
    Task.ApplyFilters = cbApplyFilters->isChecked();
    // With no button checked, as after an unknown stored type, the old ReportType is kept.
    if (rbPDF->isChecked())
        Task.ReportType = 1;
    else if (rbHTML->isChecked())
        Task.ReportType = 2;
    else if (rbTXT->isChecked())
        Task.ReportType = 3;
    else if (rbCSV->isChecked())
        Task.ReportType = 4;
    Task.HTMLTemplate = cbTpl->currentIndex() >= 0 ? cbTpl->currentText() : QString();
    Task.SaveReport = cbSave->isChecked();
    Task.SavePath = edSavePath->text();
    Task.EmailReport = cbEmail->isChecked();
    Task.EmailRecipients = edEmail->text();
    Task.Enabled = cbSchedule->isChecked();
    // Saving without a choice of days stores 0, the first entry, not the -1 of an empty box.
    Task.Days = cbDays->currentIndex() >= 0 ? cbDays->currentIndex() : 0;
    Task.Time = timeToPrefText(teTime->time());
    Task.UseCredentials = cbUseCredentials->isChecked();
    Task.User = edUser->text();
    Task.Pass = edPass->text();
    return true;
}

// Turns a freshly built wizard into the properties dialog. Task must hold the stored definition
// before the call, because the title and all controls are filled from it. Switching off only
// clears the flag and does not bring the wizard's layout back.
void TfrmWizardReport::SetPropertiesMode(bool on)
{
    m_properties = on;
    if (!on)
        return;
    setWindowTitle(Task.Name + QStringLiteral(" - Report Properties"));
    resize(412, 400);
    header->hide();
    tabs->show();
    btnBack->hide();
    btnNext->setText(QString::fromLatin1(kOk));
    // The constructor left this button disabled because a new report has no name. The page checks
    // do not touch it in this mode, so it has to be enabled here once.
    btnNext->setEnabled(true);
    lblSrvList->setText(QStringLiteral("Select Servers List for this report:"));
    lblEventLogsText->setText(QStringLiteral("Select Event Books to be included in this report:"));
    // The welcome page has no tab and cannot be reached in this mode, so its server list row moves
    // to the top of the event logs page; the layout gives the row its new parent. The name field
    // stays behind, so the name is saved unchanged.
    m_page1Layout->insertWidget(0, srvListRow);
    cbCreateNow->hide();
    cbOpenAfter->hide();
    TaskToControls();
    tabs->setCurrentIndex(0);
    // Tab 0 is already current, so setting it sends no signal and would not change the page; the
    // page is therefore shown explicitly.
    showPage(1);
}

int TfrmWizardReport::currentPage() const
{
    return pages->currentIndex();
}

void TfrmWizardReport::showPage(int page)
{
    // A page number outside the stack is ignored, so callers can add or subtract one without
    // testing the ends.
    if (page < 0 || page >= pages->count())
        return;
    pages->setCurrentIndex(page);
    // The page is switched before the tab. The tab's signal comes back to showPage, but by then
    // page and tab agree, so it stops there and does not test the save location a second time.
    if (m_properties && page >= 1 && tabs->currentIndex() != page - 1)
        tabs->setCurrentIndex(page - 1);
    pageChanged();
}

// Brings the header, the buttons and the page's own controls into line with the current page. Next
// is enabled first and the page's check then takes that back when something is missing; the order
// matters, since the other way round would undo the check. The schedule page requires nothing, so
// Finish stays enabled there.
void TfrmWizardReport::pageChanged()
{
    const int page = currentPage();
    const bool last = page == pages->count() - 1;
    if (!m_properties) {
        btnBack->setEnabled(page > 0);
        btnNext->setText(QString::fromLatin1(last ? kFinish : kNext));
        btnNext->setEnabled(true);
    }
    switch (page) {
    case 0:
        lblHeader->setText(QStringLiteral("Advanced Report Creation Wizard"));
        lblSubHeader->setText(QStringLiteral("Welcome to Advanced Report Creation Wizard."));
        checkPage0();
        break;
    case 1:
        lblHeader->setText(QStringLiteral("Chose event logs for your report"));
        lblSubHeader->setText(QStringLiteral("What event logs should be included in your report?"));
        // Refilled only for another server list, so checks made here survive Back and Next. In
        // properties mode the list stays as the definition has it.
        if (cbSrvList->currentIndex() >= 0 && m_filledForList != chosenListId() &&
            !(m_properties && m_filledForList != -1)) {
            QStringList keys;
            // The first fill takes the checks from the definition. A later one, after another
            // server list was chosen, carries over what is checked now. With list 3 filled and
            // list 5 chosen, "System" stays checked if list 5 has it too.
            if (m_filledForList == -1) {
                for (const QString& b : prefTextToList(Task.EventBooks))
                    keys << UnderscoresToSpaces(b);
            } else {
                keys = checkedEventLogKeys();
            }
            fillEventLogs(keys);
        }
        // The check runs after the fill because the fill blocks the tree's signals and so does not
        // update Next itself.
        checkPage1();
        break;
    case 2:
        lblHeader->setText(QStringLiteral("Chose event types for your report"));
        lblSubHeader->setText(QStringLiteral("What event record types should be included in your report?"));
        checkPage2();
        break;
    case 3:
        lblHeader->setText(QStringLiteral("Chose the report format"));
        lblSubHeader->setText(QStringLiteral("Chose the report type and what to do with it"));
        page3Handler();
        break;
    case 4:
        lblHeader->setText(QStringLiteral("Create report"));
        lblSubHeader->setText(QStringLiteral("When should create the report?"));
        page4Handler();
        break;
    default: break;
    }
}

void TfrmWizardReport::fillEventLogs(const QStringList& checkedKeys)
{
    // The list is read once and remembered at the end, so m_filledForList names exactly the list
    // whose books were put into the tree.
    const int list = chosenListId();
    QString error;
    const std::optional<QStringList> read = wizardReportHooks().eventLogsForList
                                                ? wizardReportHooks().eventLogsForList(list, &error)
                                                : eventLogsFromDatabase(list, &error);
    if (!read) {
        // The page keeps what it shows, and is filled again the next time it is shown.
        readFailed(QStringLiteral("Error reading the event books: ") + error);
        return;
    }
    const QStringList& logs = *read;
    // Without the blocker, each key and check state set below would run checkPage1 on a half-built
    // tree.
    QSignalBlocker block(vstWizard);
    vstWizard->clear();
    for (const QString& key : logs) {
        auto* item = new QTreeWidgetItem(vstWizard, QStringList{EventLogDisplayName(key)});
        // The row shows a display name, which may differ from the key; the key is kept with the
        // item because checks are matched and saved by it.
        item->setData(0, Qt::UserRole, key);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        bool checked = false;
        // Upper and lower case are not told apart, so "system" in a definition checks "System". A
        // key the list does not have gets no row and is dropped.
        for (const QString& k : checkedKeys)
            if (k.compare(key, Qt::CaseInsensitive) == 0)
                checked = true;
        item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    }
    // Set only after a complete fill, so a failed read leaves the old value and pageChanged tries
    // again.
    m_filledForList = list;
}

// Returns the keys in the order of the rows, not in the order they were checked, so the same
// choice is always saved as the same text.
QStringList TfrmWizardReport::checkedEventLogKeys() const
{
    QStringList keys;
    for (int i = 0; i < vstWizard->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = vstWizard->topLevelItem(i);
        if (item->checkState(0) == Qt::Checked)
            keys << item->data(0, Qt::UserRole).toString();
    }
    return keys;
}

// This and the following checks act only while their own page is shown. TaskToControls changes
// controls on all pages, and without that guard a type check box set there could enable Next on
// the first page although the name is still empty.
void TfrmWizardReport::checkPage0()
{
    if (!m_properties && currentPage() == 0)
        btnNext->setEnabled(cbSrvList->currentIndex() >= 0 && !edReportName->text().isEmpty());
}

void TfrmWizardReport::checkPage1()
{
    if (!m_properties && currentPage() == 1)
        btnNext->setEnabled(!checkedEventLogKeys().isEmpty());
}

// A report without any record type could contain no events, so one of the six boxes is needed to
// go on.
void TfrmWizardReport::checkPage2()
{
    if (!m_properties && currentPage() == 2)
        btnNext->setEnabled(cbInformation->isChecked() || cbWarning->isChecked() || cbError->isChecked() ||
                            cbCritical->isChecked() || cbAuditSuccess->isChecked() || cbAuditFailure->isChecked());
}

// Greys the fields that depend on a check box and decides about Next. A report that is neither
// mailed nor saved would go nowhere, so one of the two is needed. Disabled fields keep their text,
// and ControlsToTask still stores it.
void TfrmWizardReport::page3Handler()
{
    edEmail->setEnabled(cbEmail->isChecked());
    edSavePath->setEnabled(cbSave->isChecked());
    btnBrowse->setEnabled(cbSave->isChecked());
    cbTpl->setEnabled(rbHTML->isChecked());
    if (!m_properties && currentPage() == 3)
        btnNext->setEnabled(cbEmail->isChecked() || cbSave->isChecked());
}

void TfrmWizardReport::page4Handler()
{
    const bool scheduled = cbSchedule->isChecked();
    cbDays->setEnabled(scheduled);
    teTime->setEnabled(scheduled);
    cbUseCredentials->setEnabled(scheduled);
    for (QWidget* t : scheduleTexts)
        t->setEnabled(scheduled);
    // The credentials need both boxes. With the schedule off and the credentials box checked, the
    // fields are disabled but the check is kept and returns with the schedule.
    const bool creds = scheduled && cbUseCredentials->isChecked();
    for (QWidget* c : {static_cast<QWidget*>(lblUser), static_cast<QWidget*>(edUser), static_cast<QWidget*>(lblPass),
                       static_cast<QWidget*>(edPass)})
        c->setEnabled(creds);
    cbOpenAfter->setEnabled(cbCreateNow->isChecked());
    // Disabling alone would leave the check standing, and finish reads it without looking at
    // whether it is enabled.
    if (!cbCreateNow->isChecked())
        cbOpenAfter->setChecked(false);
}

void TfrmWizardReport::btnBackClick()
{
    if (currentPage() > 0)
        showPage(currentPage() - 1);
}

void TfrmWizardReport::btnNextClick()
{
    const QString caption = btnNext->text();
    // Any other caption means Next. The save location is tested only when the format page is left
    // forwards; Back lets the user go without it.
    if (caption != QLatin1String(kFinish) && caption != QLatin1String(kOk)) {
        if (currentPage() == 3 && !saveLocationAccepted())
            return;
        showPage(currentPage() + 1);
        return;
    }
    finish();
}

// Accepts at once when the report is not to be saved, so an old path in the disabled field does no
// harm. Otherwise an empty refusal text means the folder can be used, and any other text is shown
// to the user. Leaving the page and finishing both ask here.
bool TfrmWizardReport::saveLocationAccepted()
{
    if (!cbSave->isChecked())
        return true;
    const QString refusal = ReportFolderRefusal(edSavePath->text());
    if (refusal.isEmpty())
        return true;
    dialogs().messageDlg(refusal, MsgKind::Warning, mbOk);
    return false;
}

// Checks, collects, stores, then acts, and returns true only once the definition is stored and the
// dialog accepted. Each early return leaves the dialog open with its entries.
bool TfrmWizardReport::finish()
{
    if (!m_properties && rbHTML->isChecked() && cbTpl->currentIndex() < 0) {
        // Saved without a template, the report could never be made.
        dialogs().messageDlg(QStringLiteral("Please choose an HTML template for this report."), MsgKind::Warning,
                             mbOk);
        return false;
    }
    // The location may have become a file since its page was left (or, in properties mode, OK
    // was pressed on another tab): the user is taken back to it.
    if (!saveLocationAccepted()) {
        // In the wizard this also turns Finish back into Next, so the user passes the location
        // check again on the way to the last page.
        showPage(3);
        edSavePath->setFocus();
        return false;
    }
    if (!ControlsToTask())
        return false;
    // A refused or failed save (a name in use, every identifier taken, a disk that refuses the
    // file) is said by the save and keeps the dialog open with everything the user entered: no
    // job, no menu, no report for a definition that is not stored. A later Finish saves it then.
    if (!SaveReportTask(Task))
        return false;
    // The job is set up only after the save and gets the saved Task; the menu is rebuilt last so
    // that it can include the new or renamed report.
    ScheduleReportJob(Task);
    BuildSavedReportsMenu();
    // Properties mode only changes the definition. The box is hidden there, so its state is not
    // asked.
    const bool createNow = !m_properties && cbCreateNow->isChecked();
    const bool open = cbOpenAfter->isChecked();
    // Set before accept(), so a close that follows from it does not ask whether to cancel the
    // wizard.
    m_finishing = true;
    accept();
    // The report is started after accept() has hidden the dialog, from the definition just stored.
    // A hook takes over the run when one is set.
    if (createNow) {
        if (wizardReportHooks().createReport)
            wizardReportHooks().createReport(open, Task);
        else
            RunSavedReport(Task, open);
    }
    return true;
}

// Asks only where entries could be lost by mistake: in the wizard before its last page.
// Properties, the schedule page and a finish under way close without a question. Any answer but
// Yes keeps the dialog open.
bool TfrmWizardReport::canClose()
{
    if (m_properties || m_finishing || currentPage() == pages->count() - 1)
        return true;
    return dialogs().messageDlg(QStringLiteral("Do you want to cancel the wizard?"), MsgKind::Information,
                                mbYes | mbNo) == mrYes;
}

// QDialog sends Escape and the window's close button through reject() as well as Cancel, so the
// question covers all three.
void TfrmWizardReport::reject()
{
    if (canClose())
        QDialog::reject();
}

bool RunReportWizard(QWidget* parent)
{
    TfrmWizardReport wizard(parent);
    // True only after a finish that stored the report; cancelling gives false.
    return wizard.exec() == QDialog::Accepted;
}

bool ShowReportProperties(int id, QWidget* parent)
{
    TWizReportTask task;
    QString reason;
    // The definition is read before the dialog is built, so a failed read or a deleted report ends
    // with a message and no empty window.
    if (!DatabaseCall(QStringLiteral("Error reading the saved report"), [&] { task = LoadReportTask(id); },
                      &reason)) {
        dialogs().messageDlg(QStringLiteral("The saved report cannot be read.\r\rReason: ") + reason, MsgKind::Error,
                             mbOk);
        return false;
    }
    // Here an ID of 0 means that no report was found. Going on with it would make ControlsToTask
    // give it a new identifier and save it as another report.
    if (task.ID == 0) {
        dialogs().messageDlg(QStringLiteral("This saved report does not exist any more."), MsgKind::Warning, mbOk);
        return false;
    }
    TfrmWizardReport properties(parent);
    // The constructor has filled the dialog with the defaults of a new report. The stored
    // definition replaces them first, and SetPropertiesMode then fills the controls again from it.
    properties.Task = task;
    properties.SetPropertiesMode(true);
    return properties.exec() == QDialog::Accepted;
}

} // namespace svl
