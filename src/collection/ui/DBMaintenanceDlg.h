#pragma once
// The "Database Maintenance Wizard": three pages (welcome, tasks, ready) that delete and
// consolidate old events, and in migration mode copy all data to the other engine after the user
// switched engines. The work runs as one task on a worker owned by the window; its texts, bar and
// pauses arrive by queued signals and are shown in order, each pause a timer. Cancel while it runs
// stops the work at the next point where no table is left half copied; closing the window while
// it runs does the same and closes once the work has stopped.

#include "DBMaintenanceTask.h"

#include <QDialog>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace svl {

class TGrayedCombobox;

class TfrmDBMaintenance : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDBMaintenance(QWidget* parent = nullptr);
    ~TfrmDBMaintenance() override;

    // 0 maintenance, 1 migration; toSqlServer gives the migration's direction. Before showing.
    void SetWizardMode(int mode, bool toSqlServer = false);
    int WizardMode() const { return m_mode; }
    // The program's database, which the maintenance works on.
    void SetDatabase(const TDatabaseTarget& database) { m_database = database; }
    // The two ends of the migration (the maintenance tasks then work on the source).
    void SetMigration(const TDatabaseTarget& source, const TDatabaseTarget& destination);
    const TDatabaseTarget& database() const { return m_database; }
    const TDatabaseTarget& migrationSource() const { return m_source; }
    const TDatabaseTarget& migrationDestination() const { return m_destination; }
    // What the work did, once it has ended.
    const TDBMaintenanceOutcome& outcome() const { return m_outcome; }
    // Runs once the tasks have run, before the last page says so (the main window reloads its
    // event view with a recount of the books).
    std::function<void()> TasksDone;

    int currentPage() const;
    bool running() const { return m_task != nullptr; }

    QLabel* lblHeading() const { return m_lblHeading; }
    QLabel* lblSubHeading() const { return m_lblSubHeading; }
    QLabel* lblWelcome() const { return m_lblWelcome; }
    QLabel* lblQuestion() const { return m_lblQuestion; }
    QCheckBox* cbDeleteOld() const { return m_cbDeleteOld; }
    TGrayedCombobox* cmbPeriod() const { return m_cmbPeriod; }
    QCheckBox* cbConsolidate() const { return m_cbConsolidate; }
    QLabel* lblTasks() const { return m_lblTasks; }
    QLabel* lblResult() const { return m_lblResult; }
    QLabel* lblStatus() const { return m_lblStatus; }
    QLabel* lblPageText() const { return m_lblPageText; }
    QLabel* lblClickClose() const { return m_lblClickClose; }
    QProgressBar* progressBar() const { return m_progress; }
    QPushButton* btnBack() const { return m_btnBack; }
    QPushButton* btnNext() const { return m_btnNext; }
    QPushButton* btnCancel() const { return m_btnCancel; }

public slots:
    void btnBackClick();
    void btnNextClick();
    void btnCancelClick();
    void cbTaskClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    struct Step {
        enum Kind { Bar, Status, Result, Pause, End, Finish } kind;
        int value = 0;
        int maximum = 0;
        QString text;
    };
    void showPage(int page);
    void updateNext();
    QString taskListText() const;
    void execute();
    void enqueue(Step step);
    void applySteps();
    void ended(bool ok, const QString& error);
    void finish();
    void leaveRunning();

    int m_mode = 0;
    bool m_toSqlServer = false;
    TDatabaseTarget m_database;
    TDatabaseTarget m_source;
    TDatabaseTarget m_destination;

    QLabel* m_lblHeading = nullptr;
    QLabel* m_lblSubHeading = nullptr;
    QStackedWidget* m_pages = nullptr;
    QLabel* m_lblWelcome = nullptr;
    QLabel* m_lblQuestion = nullptr;
    QCheckBox* m_cbDeleteOld = nullptr;
    TGrayedCombobox* m_cmbPeriod = nullptr;
    QCheckBox* m_cbConsolidate = nullptr;
    QLabel* m_lblTasks = nullptr;
    QLabel* m_lblResult = nullptr;
    QLabel* m_lblStatus = nullptr;
    QLabel* m_lblPageText = nullptr;
    QLabel* m_lblClickClose = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_btnBack = nullptr;
    QPushButton* m_btnNext = nullptr;
    QPushButton* m_btnCancel = nullptr;

    TaskRunner m_tasks;
    TDBMaintenanceTask* m_task = nullptr;
    TDBMaintenanceOutcome m_outcome;
    std::deque<Step> m_steps;
    QTimer m_pause;
    bool m_skipPauses = false;
    bool m_finished = false;
    bool m_closeWhenStopped = false;
};

} // namespace svl
