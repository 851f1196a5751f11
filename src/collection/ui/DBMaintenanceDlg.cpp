/*
 * Walks the user through three pages, then runs the chosen database work as one task and shows its
 * progress. execute gathers the choices into a plan and starts the task, whose signals become
 * steps in m_steps. applySteps takes the steps in order and stops at a pause until m_pause fires.
 * A failed end leads to ended, which allows another run; a successful one leads to finish, which
 * turns the last page into a closing page. The mode and the databases have to be set before
 * execute reads them.
 */
#include "DBMaintenanceDlg.h"

#include "AppContext.h"
#include "DialogService.h"
#include "SmallControls.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace svl {

namespace {

// These are indexes into m_pages, so they must match the order in which the constructor calls
// newPage. Back and Next move through them by one.
constexpr int kPageWelcome = 0;
constexpr int kPageTasks = 1;
constexpr int kPageReady = 2;

// A task line of the last page and a line of the results: on a line of its own, indented.
const QString kLineBreak = QStringLiteral("\n\t");

QFrame* separator(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel* wrappedLabel(QWidget* parent, const QString& name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

} // namespace

TfrmDBMaintenance::TfrmDBMaintenance(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmDBMaintenance"));
    setWindowTitle(QStringLiteral("Database Maintenance Wizard"));
    setModal(true);
    resize(560, 420);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);

    // The heading band.
    auto* band = new QWidget(this);
    band->setObjectName(QStringLiteral("pnlHeading"));
    // Without this a child widget does not paint its Window colour, and the palette change below
    // would not be seen.
    band->setAutoFillBackground(true);
    QPalette bandPalette = band->palette();
    bandPalette.setColor(QPalette::Window, bandPalette.color(QPalette::Base));
    band->setPalette(bandPalette);
    auto* bandLayout = new QVBoxLayout(band);
    bandLayout->setContentsMargins(16, 10, 16, 10);
    m_lblHeading = new QLabel(band);
    m_lblHeading->setObjectName(QStringLiteral("lblHeading"));
    QFont bold = m_lblHeading->font();
    bold.setBold(true);
    m_lblHeading->setFont(bold);
    m_lblSubHeading = new QLabel(band);
    m_lblSubHeading->setObjectName(QStringLiteral("lblSubHeading"));
    m_lblSubHeading->setIndent(16);
    bandLayout->addWidget(m_lblHeading);
    bandLayout->addWidget(m_lblSubHeading);
    layout->addWidget(band);
    layout->addWidget(separator(this));

    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("pgWizard"));
    layout->addWidget(m_pages, 1);

    // The pages, in order.
    auto newPage = [this] {
        auto* page = new QWidget(m_pages);
        auto* pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(24, 16, 24, 8);
        m_pages->addWidget(page);
        return std::pair{page, pageLayout};
    };

    // Welcome.
    auto [welcome, welcomeLayout] = newPage();
    m_lblWelcome = wrappedLabel(welcome, QStringLiteral("lblWelcome"));
    welcomeLayout->addWidget(m_lblWelcome);
    welcomeLayout->addStretch(1);

    // What to do.
    auto [tasks, tasksLayout] = newPage();
    m_lblQuestion = wrappedLabel(tasks, QStringLiteral("lblQuestion"));
    tasksLayout->addWidget(m_lblQuestion);
    tasksLayout->addSpacing(12);
    // Each task on a row of its own, as wide as its text (a click beside it does nothing).
    auto taskRow = [&](const QString& caption, const QString& name, QWidget* beside) {
        auto* box = new QCheckBox(caption, tasks);
        box->setObjectName(name);
        auto* row = new QHBoxLayout;
        row->addWidget(box);
        if (beside)
            row->addWidget(beside);
        row->addStretch(1);
        tasksLayout->addLayout(row);
        // The clicked signal answers the user, not setChecked. Code that ticks a box by setChecked
        // has to call cbTaskClick itself to bring the period list and Next up to date.
        connect(box, &QCheckBox::clicked, this, &TfrmDBMaintenance::cbTaskClick);
        return box;
    };
    m_cmbPeriod = new TGrayedCombobox(tasks);
    m_cmbPeriod->setObjectName(QStringLiteral("cmbPeriod"));
    m_cmbPeriod->addItems(MaintenancePeriodTexts());
    m_cmbPeriod->setCurrentIndex(kDefaultMaintenancePeriod);
    m_cmbPeriod->setEnabled(false);
    m_cbDeleteOld = taskRow(QStringLiteral("Remove records from database older than"), QStringLiteral("cbDeleteOld"),
                            m_cmbPeriod);
    m_cbConsolidate =
        taskRow(QStringLiteral("Consolidate records from database"), QStringLiteral("cbConsolidate"), nullptr);
    tasksLayout->addStretch(1);

    // Ready, running, finished.
    auto [ready, readyLayout] = newPage();
    m_lblPageText = wrappedLabel(ready, QStringLiteral("lblPageText"));
    m_lblTasks = wrappedLabel(ready, QStringLiteral("lblTasks"));
    m_lblResult = wrappedLabel(ready, QStringLiteral("lblResult"));
    m_lblStatus = new QLabel(ready);
    m_lblStatus->setObjectName(QStringLiteral("lblStatus"));
    m_progress = new QProgressBar(ready);
    m_progress->setObjectName(QStringLiteral("pbProgress"));
    m_progress->setTextVisible(false);
    m_progress->hide();
    m_lblClickClose = new QLabel(QStringLiteral("Click Close to close the wizard."), ready);
    m_lblClickClose->setObjectName(QStringLiteral("lblClickClose"));
    m_lblClickClose->hide();
    readyLayout->addWidget(m_lblPageText);
    readyLayout->addWidget(m_lblTasks);
    readyLayout->addWidget(m_lblResult);
    readyLayout->addStretch(1);
    readyLayout->addWidget(m_lblStatus);
    readyLayout->addWidget(m_progress);
    readyLayout->addWidget(m_lblClickClose);

    layout->addWidget(separator(this));
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 0, 12, 0);
    buttons->addStretch(1);
    m_btnBack = new QPushButton(QStringLiteral("<  Back"), this);
    m_btnBack->setObjectName(QStringLiteral("btnBack"));
    m_btnNext = new QPushButton(QStringLiteral("Next  >"), this);
    m_btnNext->setObjectName(QStringLiteral("btnNext"));
    m_btnNext->setDefault(true);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Keeps an arrow over Cancel while execute puts the wait cursor on the dialog, which children
    // without a cursor of their own inherit.
    m_btnCancel->setCursor(Qt::ArrowCursor);
    buttons->addWidget(m_btnBack);
    buttons->addWidget(m_btnNext);
    buttons->addSpacing(8);
    buttons->addWidget(m_btnCancel);
    layout->addLayout(buttons);
    connect(m_btnBack, &QPushButton::clicked, this, &TfrmDBMaintenance::btnBackClick);
    connect(m_btnNext, &QPushButton::clicked, this, &TfrmDBMaintenance::btnNextClick);
    connect(m_btnCancel, &QPushButton::clicked, this, &TfrmDBMaintenance::btnCancelClick);

    m_pause.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, &TfrmDBMaintenance::applySteps);

    // Has to come last: it ends in showPage, which writes to the labels, pages and buttons created
    // above.
    SetWizardMode(0);
}

TfrmDBMaintenance::~TfrmDBMaintenance()
{
    // The runner cancels the work and waits for it; nothing of it reaches this window any more.
    m_tasks.cancelAll();
    m_tasks.waitForAll();
}

// Sets the texts that depend on the mode and returns to the welcome page. A value other than 1
// counts as maintenance, so 2 gives m_mode 0. Ticks and period are left as they are.
void TfrmDBMaintenance::SetWizardMode(int mode, bool toSqlServer)
{
    m_mode = mode == 1 ? 1 : 0;
    m_toSqlServer = toSqlServer;
    if (m_mode == 1) {
        setWindowTitle(QStringLiteral("Database migration wizard"));
        m_lblWelcome->setText(
            QStringLiteral("Welcome to the Database migration wizard\n\n")
            + (toSqlServer
                   ? QStringLiteral("Using this wizard you can move your data from Sarnivel Internal Database to "
                                    "Microsoft SQL Server")
                   : QStringLiteral("Using this wizard you can move your data from Microsoft SQL Server to "
                                    "Sarnivel Internal Database")));
        m_lblQuestion->setText(QStringLiteral(
            "Select actions you like to be executed for database maintenance or leave them as they are. "
            "Maintenance tasks will be executed before database migration."));
    } else {
        setWindowTitle(QStringLiteral("Database Maintenance Wizard"));
        m_lblWelcome->setText(QStringLiteral(
            "Welcome to the Database maintenance wizard\n\nUsing this wizard you can remove old event records "
            "from the database or consolidate repeated ones into one record that counts them."));
        m_lblQuestion->setText(QStringLiteral("Select actions you like to be executed for database maintenance."));
    }
    showPage(kPageWelcome);
}

void TfrmDBMaintenance::SetMigration(const TDatabaseTarget& source, const TDatabaseTarget& destination)
{
    m_source = source;
    m_destination = destination;
}

int TfrmDBMaintenance::currentPage() const
{
    return m_pages->currentIndex();
}

// The page is switched first because updateNext asks currentPage which one is shown. Next is
// enabled for each page, and updateNext may then grey it again on the task page.
void TfrmDBMaintenance::showPage(int page)
{
    m_pages->setCurrentIndex(page);
    const bool migration = m_mode == 1;
    m_btnNext->setText(page == kPageReady ? QStringLiteral("Execute") : QStringLiteral("Next  >"));
    m_btnBack->setEnabled(page >= kPageTasks);
    m_btnNext->setEnabled(true);
    switch (page) {
    case kPageWelcome:
        m_lblHeading->setText(migration ? QStringLiteral("Database migration wizard")
                                        : QStringLiteral("Database maintenance wizard"));
        m_lblSubHeading->setText(migration ? QStringLiteral("Welcome to Database migration wizard.")
                                           : QStringLiteral("Welcome to Database maintenance wizard."));
        break;
    case kPageTasks:
        m_lblHeading->setText(migration ? QStringLiteral("Would you like to perform a database maintenance too?")
                                        : QStringLiteral("What would you like wizard to do?"));
        m_lblSubHeading->setText(
            migration ? QStringLiteral("Additionally you may chose to perform a database maintenance on existing "
                                       "database.")
                      : QStringLiteral("Choose between deleting or consolidation of event records."));
        updateNext();
        break;
    case kPageReady:
        m_lblHeading->setText(migration ? QStringLiteral("Ready for Database Migrtation")
                                        : QStringLiteral("Ready for Database Maintenace"));
        m_lblSubHeading->setText(
            migration ? QStringLiteral("The wizard has sufficient information to perform migration.")
                      : QStringLiteral("The wizard has sufficient information to perform maintenance."));
        m_lblTasks->setText(taskListText());
        break;
    default: break;
    }
}

// Maintenance with both boxes clear would have nothing to do, so Next is greyed. A migration has
// work even then, so in that mode the button is left alone.
void TfrmDBMaintenance::updateNext()
{
    if (currentPage() == kPageTasks && m_mode == 0)
        m_btnNext->setEnabled(m_cbDeleteOld->isChecked() || m_cbConsolidate->isChecked());
}

// Reads the widgets as they stand, in the order delete, consolidate, migrate. With just the delete
// box ticked in mode 0, the result is the heading and one indented line with the chosen period.
// The 3 months of the consolidation line are fixed text and do not follow the period list.
QString TfrmDBMaintenance::taskListText() const
{
    QString text = QStringLiteral("Following tasks will be executed:");
    if (m_cbDeleteOld->isChecked())
        text += kLineBreak + QStringLiteral(" - Records older than ") + m_cmbPeriod->currentText()
                + QStringLiteral(" will be removed from database.");
    if (m_cbConsolidate->isChecked())
        text += kLineBreak + QStringLiteral(" - Records older than 3 months will be consolidated.");
    if (m_mode == 1)
        text += kLineBreak + (m_toSqlServer ? QStringLiteral(" - Database will be migrated from SQLite to SQL Server.")
                                            : QStringLiteral(" - Database will be migrated from SQL Server to SQLite."));
    return text;
}

void TfrmDBMaintenance::cbTaskClick()
{
    m_cmbPeriod->setEnabled(m_cbDeleteOld->isChecked());
    updateNext();
}

void TfrmDBMaintenance::btnBackClick()
{
    if (!running() && currentPage() > kPageWelcome)
        showPage(currentPage() - 1);
}

// On the ready page this starts the work. The slot is public, so it turns calls away itself during
// a run and after finish.
void TfrmDBMaintenance::btnNextClick()
{
    if (running() || m_finished)
        return;
    if (currentPage() < kPageReady)
        showPage(currentPage() + 1);
    else
        execute();
}

// The button has three meanings: after finish it closes as accepted, before a run it closes as
// rejected, and during a run it asks the task to stop and leaves the window open.
void TfrmDBMaintenance::btnCancelClick()
{
    if (m_finished) {
        accept();
        return;
    }
    if (!running()) {
        QDialog::reject();
        return;
    }
    // Stop at the next point where nothing is left half done; the texts still queued are shown
    // without their pauses.
    m_task->cancel();
    m_btnCancel->setEnabled(false);
    m_skipPauses = true;
    // An active pause would hold the queue until its timeout, so the waiting steps are applied at
    // once. m_skipPauses has to be set by now, or the next Pause step would start the timer again.
    if (m_pause.isActive()) {
        m_pause.stop();
        applySteps();
    }
}

// QDialog sends Esc here. During a run the wish to close is only noted, and ended or finish closes
// the window later. A finished wizard closes as accepted.
void TfrmDBMaintenance::reject()
{
    if (running()) {
        m_closeWhenStopped = true;
        btnCancelClick();
        return;
    }
    if (m_finished) {
        accept();
        return;
    }
    QDialog::reject();
}

// The event is refused during a run, since the window has to stay until the task has ended.
// Otherwise QDialog::closeEvent calls reject, so the rules there apply to the title bar button
// too.
void TfrmDBMaintenance::closeEvent(QCloseEvent* event)
{
    if (running()) {
        event->ignore();
        reject();
        return;
    }
    QDialog::closeEvent(event);
}

// Serves the first run and a repeat after a failure, so the bar, the result lines and the pause
// flag are reset here.
void TfrmDBMaintenance::execute()
{
    setCursor(Qt::WaitCursor);
    m_btnNext->setEnabled(false);
    m_btnBack->setEnabled(false);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->show();
    m_lblTasks->setText(taskListText() + QStringLiteral("\n\nRuning tasks"));
    m_lblResult->clear();
    m_skipPauses = false;

    TDBMaintenancePlan plan;
    plan.deleteOld = m_cbDeleteOld->isChecked();
    plan.periodIndex = m_cmbPeriod->currentIndex();
    plan.consolidate = m_cbConsolidate->isChecked();
    plan.migrate = m_mode == 1;
    // A migration run takes m_source here, so m_database plays no part in it.
    plan.database = m_mode == 1 ? m_source : m_database;
    plan.destination = m_destination;
    if (m_mode == 1)
        plan.migrationRecord = MigrationRecordFile();
    plan.now = ctx().now();
    // Ownership goes to the runner; m_task is a plain pointer, and running() is true while it is
    // set. The cast relies on start returning the object just passed in.
    m_task = static_cast<TDBMaintenanceTask*>(m_tasks.start(std::make_unique<TDBMaintenanceTask>(plan)));
    // The signals go through enqueue instead of straight to the widgets; otherwise a text sent
    // after a pause request would appear before the pause was over.
    connect(m_task, &TDBMaintenanceTask::barChanged, this,
            [this](int position, int maximum) { enqueue({Step::Bar, position, maximum, {}}); });
    connect(m_task, &Task::statusChanged, this, [this](const QString& text) { enqueue({Step::Status, 0, 0, text}); });
    connect(m_task, &TDBMaintenanceTask::resultLine, this,
            [this](const QString& line) { enqueue({Step::Result, 0, 0, line}); });
    connect(m_task, &TDBMaintenanceTask::pauseRequested, this, [this](int ms) { enqueue({Step::Pause, ms, 0, {}}); });
    // The outcome and error are copied before the pointer is dropped, because finish and ended
    // need them later. The end is queued too, so texts and pauses sent earlier are handled first.
    connect(m_task, &Task::ended, this, [this](bool ok) {
        m_outcome = m_task->outcome();
        const QString error = m_task->errorText();
        m_task = nullptr;
        enqueue({Step::End, ok ? 1 : 0, 0, error});
    });
}

// While m_pause runs, a step just joins the queue. For a status, a pause of 500 and a second
// status, the first text shows at once and the second waits for the timeout, about 500 ms later.
void TfrmDBMaintenance::enqueue(Step step)
{
    m_steps.push_back(std::move(step));
    if (!m_pause.isActive())
        applySteps();
}

// Works until the queue is empty, a pause starts or the run is over. After a pause the timer calls
// it again, and it goes on with the steps left in the queue.
void TfrmDBMaintenance::applySteps()
{
    while (!m_steps.empty()) {
        // Copied, because pop_front destroys the front element while its text is still needed.
        const Step step = m_steps.front();
        m_steps.pop_front();
        switch (step.kind) {
        case Step::Bar:
            // A maximum of 0 becomes 1, since a QProgressBar with the range 0 to 0 shows a busy
            // indicator instead of a position.
            m_progress->setRange(0, qMax(1, step.maximum));
            m_progress->setValue(step.value);
            break;
        case Step::Status: m_lblStatus->setText(step.text); break;
        case Step::Result: m_lblResult->setText(m_lblResult->text() + kLineBreak + step.text); break;
        case Step::Pause:
            if (!m_skipPauses) {
                m_pause.start(step.value);
                return;
            }
            break;
        case Step::End:
            if (step.value == 0) {
                ended(false, step.text);
                return;
            }
            // The last texts stay readable a moment before the wizard says it has finished.
            m_steps.push_front({Step::Finish, 0, 0, {}});
            // Pushed to the front after Finish, so it comes out before it: one second of pause,
            // then Finish. After a cancel m_skipPauses drops the wait.
            m_steps.push_front({Step::Pause, 1000, 0, {}});
            break;
        case Step::Finish: finish(); return;
        }
    }
}

// Undoes the run state for both kinds of end, including a Cancel button greyed by btnCancelClick.
// Next and Back are left to the callers: ended enables them and finish hides them.
void TfrmDBMaintenance::leaveRunning()
{
    unsetCursor();
    m_progress->hide();
    m_btnCancel->setEnabled(true);
}

void TfrmDBMaintenance::ended(bool ok, const QString& error)
{
    Q_UNUSED(ok);
    // A failed deletion, consolidation or connection: the user is told and the wizard stays on its
    // last page, from where the tasks can be run again or the wizard cancelled.
    leaveRunning();
    m_lblStatus->clear();
    m_btnNext->setEnabled(true);
    m_btnBack->setEnabled(true);
    // A user who asked to close during the run gets no error message; the window just goes.
    if (m_closeWhenStopped) {
        QDialog::reject();
        return;
    }
    dialogs().messageDlg(error, MsgKind::Error, mbOk);
}

// Reached by the Finish step, also for a cancelled run that ended without an error. From here on
// m_finished makes Cancel act as Close and keeps Next from starting another task.
void TfrmDBMaintenance::finish()
{
    leaveRunning();
    m_finished = true;
    m_lblTasks->clear();
    m_lblStatus->clear();
    // Runs after a cancel as well, when part of the work may already have been done.
    if (TasksDone)
        TasksDone();
    m_btnNext->hide();
    m_btnBack->hide();
    m_btnCancel->setText(QStringLiteral("Close"));
    m_btnCancel->setDefault(true);
    m_btnCancel->setFocus();
    m_lblClickClose->show();
    m_lblHeading->setText(QStringLiteral("Finished"));
    const bool migration = m_mode == 1;
    QString text;
    // Cancellation is tested first, so a cancelled migration with failed entries reads as
    // cancelled, not as completed with errors.
    if (m_outcome.canceled)
        text = migration ? QStringLiteral("Database migration was cancelled.")
                         : QStringLiteral("Database maintenance was cancelled.");
    else if (migration && !m_outcome.migration.failed.isEmpty())
        text = QStringLiteral("Database migration is completed with errors.");
    else
        text = migration ? QStringLiteral("Database migration is completed.")
                         : QStringLiteral("Database maintenance is completed.");
    m_lblSubHeading->setText(text);
    m_lblPageText->setText(text);
    // The base class is named because this class's own reject would see m_finished and accept
    // instead.
    if (m_closeWhenStopped)
        QDialog::reject();
}

} // namespace svl
