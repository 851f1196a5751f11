#pragma once
// "Report Wizard": one dialog over a stack of five pages that edits one saved report definition,
// either as a wizard that creates a new definition (Back / Next / Finish) or, in properties mode,
// as tabbed "Report Properties" of an existing one (OK). Finishing saves the definition, adds,
// updates or removes its scheduled job, rebuilds the saved-reports menu and, in the wizard, can
// make the report at once.
//
// The data it lists (server lists, the event logs of a list) and the report run belong to other
// parts of the program; they are reached through WizardReportHooks, installed by the program.

#include "ReportTask.h"
#include "SmallControls.h"

#include <QDialog>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTabBar;
class QTimeEdit;
class QTreeWidget;
class QVBoxLayout;

namespace svl {

struct WizardReportHooks {
    // The main database connection (server lists and event logs are read through it when the
    // two calls below are not installed).
    std::function<QSqlDatabase()> database;
    // (LstID, ListName) of every server list; nullopt with *error when they could not be read.
    std::function<std::optional<QList<QPair<int, QString>>>(QString* error)> serverLists;
    // The event logs of a server list as key names (blanks, not underscores), as the event-book
    // list has them: the hidden logs left out, the disk pseudo-log "SrvDiskInfo" while disk
    // monitoring is on, Application, Security, System and the pseudo-log first. The program
    // installs the event-book list's own; without it every log of the list is offered. nullopt
    // with *error when they could not be read: the wizard then says so and offers what it had.
    std::function<std::optional<QStringList>(int lstId, QString* error)> eventLogsForList;
    // CreateReport(open, task): makes the report of a definition now (RunSavedReport when not set).
    std::function<bool(bool open, const TWizReportTask& task)> createReport;
};
WizardReportHooks& wizardReportHooks();

class TfrmWizardReport : public QDialog {
    Q_OBJECT
public:
    explicit TfrmWizardReport(QWidget* parent = nullptr);

    // The definition being edited; properties-mode callers load it before showing.
    TWizReportTask Task;

    void SetNewReportDefaults();
    void TaskToControls();
    // False (with a message) when the controls cannot make a definition: no server list chosen.
    bool ControlsToTask();
    void SetPropertiesMode(bool on);
    bool propertiesMode() const { return m_properties; }

    void btnNextClick();
    void btnBackClick();
    // Shows a page (0..4) and runs its page handler.
    void showPage(int page);
    int currentPage() const;
    // Whether closing is allowed now (asks "Do you want to cancel the wizard?" where it must).
    bool canClose();
    void reject() override;

    // The controls.
    QLabel* lblHeader = nullptr;
    QLabel* lblSubHeader = nullptr;
    QWidget* header = nullptr;
    QTabBar* tabs = nullptr;
    QStackedWidget* pages = nullptr;
    QPushButton* btnBack = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnCancel = nullptr;
    // page 0
    QWidget* srvListRow = nullptr;
    QLabel* lblSrvList = nullptr;
    QComboBox* cbSrvList = nullptr;
    QLineEdit* edReportName = nullptr;
    // page 1
    QLabel* lblEventLogsText = nullptr;
    QTreeWidget* vstWizard = nullptr;
    // page 2
    QCheckBox* cbInformation = nullptr;
    QCheckBox* cbWarning = nullptr;
    QCheckBox* cbError = nullptr;
    QCheckBox* cbCritical = nullptr;
    QCheckBox* cbAuditSuccess = nullptr;
    QCheckBox* cbAuditFailure = nullptr;
    QComboBox* cbPeriod = nullptr;
    QCheckBox* cbConsolidate = nullptr;
    QCheckBox* cbApplyFilters = nullptr;
    // page 3
    QRadioButton* rbPDF = nullptr;
    QRadioButton* rbHTML = nullptr;
    QRadioButton* rbTXT = nullptr;
    QRadioButton* rbCSV = nullptr;
    QComboBox* cbTpl = nullptr;
    QCheckBox* cbEmail = nullptr;
    TGrayedEdit* edEmail = nullptr;
    QCheckBox* cbSave = nullptr;
    TGrayedEdit* edSavePath = nullptr;
    QPushButton* btnBrowse = nullptr;
    // page 4
    QCheckBox* cbCreateNow = nullptr;
    QCheckBox* cbOpenAfter = nullptr;
    QGroupBox* gbSchedule = nullptr;
    QCheckBox* cbSchedule = nullptr;
    QComboBox* cbDays = nullptr;
    QTimeEdit* teTime = nullptr;
    QCheckBox* cbUseCredentials = nullptr;
    QLabel* lblUser = nullptr;
    TGrayedEdit* edUser = nullptr;
    QLabel* lblPass = nullptr;
    TGrayedEdit* edPass = nullptr;
    QList<QWidget*> scheduleTexts;

private:
    QWidget* buildWelcomePage();
    QWidget* buildEventLogsPage();
    QWidget* buildTypesPage();
    QWidget* buildFormatPage();
    QWidget* buildSchedulePage();
    void pageChanged();
    void checkPage0();
    void checkPage1();
    void checkPage2();
    void page3Handler();
    void page4Handler();
    // Whether "Report Type" may be left with what "Save a report to following location" holds:
    // not when saving is chosen and the location names a file (said in a box).
    bool saveLocationAccepted();
    void fillEventLogs(const QStringList& checkedKeys);
    QStringList checkedEventLogKeys() const;
    int chosenListId() const;
    bool finish();

    bool m_properties = false;
    bool m_finishing = false;
    int m_filledForList = -1; // the server list the event-log list was filled for
    QVBoxLayout* m_page1Layout = nullptr;
    QVBoxLayout* m_page0Layout = nullptr;
};

// "Create a New Report": the wizard, modally; true when it ended with Finish.
bool RunReportWizard(QWidget* parent = nullptr);
// "Edit" of a saved report: its properties, modally; true when they ended with OK. A definition
// that cannot be read or no longer exists gives a message instead.
bool ShowReportProperties(int id, QWidget* parent = nullptr);

} // namespace svl
