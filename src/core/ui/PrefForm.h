#pragma once
// The "Preferences" dialog: eight pages of settings chosen from a list at the left, with the
// validations of their values, the mail and SQL Server tests, the saved reports of the Scheduler
// page and the question to switch the database engine at once.
//
// The dialog works on its controls; OK copies them into options(), saves them and re-arms the
// automatic-retrieval timer. Two things change at once whatever the result: the "Hide the
// retrieving dialog for automatic retrieval" setting, and saved reports (each wizard run or
// removal writes the preferences file).
//
// What the dialog opens or tests belongs to windows and services built elsewhere (the report
// wizard, the main window's event books and database connection, the mail sender): they are
// reached through PreferencesHooks, which the program installs.

#include "SqlInstanceList.h"
#include "Task.h"

#include <QDialog>
#include <QStringList>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QStackedWidget;
class QStandardItemModel;

namespace svl {

struct PreferencesHooks {
    // "New": runs the report wizard; true when it ended with OK.
    std::function<bool()> newReport;
    // "Edit" / double click: the definition in the wizard's properties mode; true on OK.
    std::function<bool(int id)> editReport;
    // Display names of the main window's event books (for "Add ..." of the hidden logs).
    std::function<QStringList()> eventBookNames;
    // The "List of Available Event Logs" choice: the entries picked from the names; empty on
    // Cancel. Without one, the dialog's own list window is shown.
    std::function<QStringList(const QStringList& names)> chooseEventLogs;
    // The SMTP test (host, port, user, recipients, sender, useTls, password) as a task that runs
    // on the dialog's worker: it succeeds when the test message went out, else its error text
    // says why.
    std::function<std::unique_ptr<Task>(const QString&, const QString&, const QString&, const QString&,
                                        const QString&, bool, const QString&)>
        smtpTest;
    // The SQL Server instances to offer, one per line (ListSqlServerInstances when not set); runs
    // on a worker.
    std::function<QString()> listSqlServers;
    // Connects to the server of a connection string and makes sure the program's database
    // exists (not silent); true on success.
    std::function<bool(const QString& connectionString)> checkSqlServer;
    // TMainForm.ConnectDatabase(StartUp false): true when the new engine is connected.
    std::function<bool()> reconnectDatabase;
    // Re-arms the main window's automatic-retrieval timer (UpdateAutoRetrievalTimer).
    std::function<void()> updateAutoRetrievalTimer;
    // Lets pending window messages run.
    std::function<void()> processEvents;
};
PreferencesHooks& preferencesHooks();

class TfrmPreferences : public QDialog {
    Q_OBJECT
public:
    // Page: 0 "General", 1 "Mail Connection", 2 "Retrieving Options", 3 "Scheduler"; any other
    // value "General".
    explicit TfrmPreferences(int page = 0, QWidget* parent = nullptr);

    static int pageListRowFor(int page);
    // The page list's rows: Name and Caption of each page.
    static QStringList pageNames();
    static QStringList pageCaptions();

    void ShowOptions();
    void StoreOptions();
    // DatabaseProtocol as it was when the dialog was made.
    QString rememberedProtocol() const { return m_protocolAtCreation; }

    // Handlers (public so that the tests drive them as the controls do).
    void Button1Click(); // OK
    void PrefPageChange(int row);
    void cbAutoRetrClick(bool userClick);
    void cbClearSrvEvlClick();
    void edRMaxValueValidate();
    void edMaxThrValueValidate();
    void DiskCheckValueValidate(QLineEdit* edit);
    void DBEngineChange();
    // Starts the SMTP test on the dialog's worker; its result comes as a message when it ends
    // (mailTestEnded follows). The button stays disabled meanwhile.
    void btnEmlTestClick();
    void btnCheckSQLClick();
    void btnAddClick();
    void btnEditClick();
    void btnDeleteClick();
    void btnHEAddClick();
    void btnHEDelClick();
    void btnHEClearClick();
    void updateHiddenLogButtons();
    void updateReportButtons();
    void fillSqlServerList();
    void refillTemplates(QComboBox* box);
    void browseFolder(QLineEdit* edit);

    // Folders as the edits show them: relative to the program's folder when inside it; and the
    // folder an edit's text names: an absolute text as typed, a relative one joined to the
    // program's folder (as the options load reads stored folders).
    static QString folderToEditText(const QString& folder);
    static QString folderFromEditText(const QString& text);

    // The controls.
    QListWidget* lvPref = nullptr;
    QLabel* lblPref = nullptr;
    QStackedWidget* pages = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    // page 0
    QLineEdit* edDBPath = nullptr;
    QLineEdit* edTplPath = nullptr;
    QLineEdit* edTmpPath = nullptr;
    QComboBox* cbDefTemplate = nullptr;
    // page 1
    QCheckBox* cbRInfo = nullptr;
    QCheckBox* cbRWarn = nullptr;
    QCheckBox* cbRErr = nullptr;
    QCheckBox* cbRAS = nullptr;
    QCheckBox* cbRAF = nullptr;
    QCheckBox* cbRCrit = nullptr;
    QRadioButton* rbR0 = nullptr;
    QRadioButton* rbR1 = nullptr;
    QLineEdit* edRMax = nullptr;
    QSlider* Range = nullptr;
    QCheckBox* cbLastOnNew = nullptr;
    QCheckBox* cbRConsolidated = nullptr;
    QCheckBox* cbRemember = nullptr;
    QCheckBox* cbShowDetail = nullptr;
    QCheckBox* cbClearOnFinish = nullptr;
    QCheckBox* cbClearSrvEvl = nullptr;
    // page 2
    QCheckBox* cbVInfo = nullptr;
    QCheckBox* cbVWarn = nullptr;
    QCheckBox* cbVErr = nullptr;
    QCheckBox* cbVAS = nullptr;
    QCheckBox* cbVAF = nullptr;
    QCheckBox* cbVCrit = nullptr;
    QCheckBox* cbVConsolidated = nullptr;
    QComboBox* cbViewFilter = nullptr;
    // page 3
    QLineEdit* edSmtpHost = nullptr;
    QLineEdit* edSmtpPort = nullptr;
    QLineEdit* edSmtpUser = nullptr;
    QLineEdit* edSmtpPass = nullptr;
    QCheckBox* cbSSL = nullptr;
    QPushButton* btnEmlTest = nullptr;
    QLineEdit* edMailTo = nullptr;
    QLineEdit* edMailFrom = nullptr;
    QRadioButton* rbPDF = nullptr;
    QRadioButton* rbHTM = nullptr;
    QRadioButton* rbTXT = nullptr;
    QRadioButton* rbCSV = nullptr;
    QComboBox* cbEmlTemplate = nullptr;
    QCheckBox* cbAttach = nullptr;
    // page 4
    QCheckBox* cbAutoRetr = nullptr;
    QLabel* lblAutoFreq = nullptr;
    QComboBox* cbAutoFreq = nullptr;
    QCheckBox* cbAutoHide = nullptr;
    QListView* lstReports = nullptr;
    QStandardItemModel* reports = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnDelete = nullptr;
    // page 5
    QComboBox* cbPriority = nullptr;
    QLineEdit* edMaxThr = nullptr;
    QCheckBox* cbMaintenance = nullptr;
    QComboBox* cbMaintPeriod = nullptr;
    QListWidget* lbEVBIgnored = nullptr;
    QPushButton* btnHEAdd = nullptr;
    QPushButton* btnHEDel = nullptr;
    QPushButton* btnHEClear = nullptr;
    // page 6
    QCheckBox* cbDI = nullptr;
    QLineEdit* edDiskErr = nullptr;
    QLineEdit* edDiskWarn = nullptr;
    QList<QLabel*> diskLabels;
    // page 7
    QRadioButton* rbEmbedded = nullptr;
    QRadioButton* rbSQL = nullptr;
    QComboBox* cbSQLSrvInst = nullptr;
    // Fills cbSQLSrvInst on a worker the first time it drops down.
    SqlInstanceFiller* sqlInstances = nullptr;
    QComboBox* cbSQLAuth = nullptr;
    QLineEdit* edSQLUser = nullptr;
    QLineEdit* edSQLPass = nullptr;
    QLabel* lblSQLUser = nullptr;
    QLabel* lblSQLPass = nullptr;
    QPushButton* btnCheckSQL = nullptr;

signals:
    void mailTestEnded(bool ok);

protected:
    void showEvent(QShowEvent* e) override;

private:
    QWidget* buildGeneralPage();
    QWidget* buildRetrievingPage();
    QWidget* buildDisplayPage();
    QWidget* buildMailPage();
    QWidget* buildSchedulerPage();
    QWidget* buildMiscPage();
    QWidget* buildDiskPage();
    QWidget* buildDatabasePage();
    void fillSavedReports();
    void EmailFormatChange();
    void updateMailTestButton();

    bool m_filling = false;
    QString m_protocolAtCreation;
    TaskRunner m_tasks;
};

// Opens the dialog modally on a page; afterwards, when the database engine was changed, asks
// whether to switch to it now. Returns the dialog's result.
int ShowPreferences(int page);
// The same around a given dialog and a way to run it (tests run it without a modal loop).
int RunPreferences(TfrmPreferences& dialog, const std::function<int()>& exec);

} // namespace svl
