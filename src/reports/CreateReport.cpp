/*
 * Makes one report from start to finish: a ReportRun copies its settings when built, work()
 * queries the rows, renders them to a file and may mail it, open() shows the file, and complete()
 * tells of failures, clears up a temporary file and updates the tray. The calls must come in that
 * order, since complete() decides from what the others left in the members. CreateReport makes
 * them in turn on the calling thread; StartReport hands a CreateReportTask to a runner when there
 * is one, and open() is then queued to the task's thread. Opened temporary reports are listed in a
 * file, from which DeleteTemporaryReports removes them later.
 */
#include "CreateReport.h"

#include "DBSchema.h"
#include "DialogService.h"
#include "EmailReport.h"
#include "Mailer.h"
#include "OpenReport.h"
#include "ReportOutput.h"
#include "svlText.h"

#include "AppContext.h"
#include "AppLog.h"
#include "ListModePeriod.h"
#include "Options.h"
#include "Platform.h"
#include "WholeFile.h"
#include "ReportQueries.h"
#include "Renderers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace svl {

namespace {

const QString kTemporaryListName = QStringLiteral(".svl-opened-reports");

void trayHint(const ReportEnvironment& env, const QString& text)
{
    if (env.setTrayHint)
        env.setTrayHint(text);
}

QString withSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

} // namespace

// One instance for the whole process, made on first use; the CreateReport overload without an
// environment takes it. A run copies it, so later changes reach only runs built afterwards.
ReportEnvironment& reportEnvironment()
{
    static ReportEnvironment env;
    return env;
}

// An empty result means the folder is accepted. That includes an empty path, which work() refuses
// with its own error, and a path that does not exist yet; only an existing non-folder is turned
// down.
QString ReportFolderRefusal(const QString& folder)
{
    if (folder.isEmpty())
        return QString();
    // Cleaned, since "file/" does not name the file to the system but still cannot hold a report.
    const QFileInfo place(QDir::cleanPath(folder));
    if (!place.exists() || place.isDir())
        return QString();
    return QStringLiteral("\"%1\" is a file, not a folder.\n\nPlease choose the folder to save the report in.")
        .arg(folder);
}

QString ReportExtension(int reportType)
{
    switch (reportType) {
    case 1: return QStringLiteral("pdf");
    case 2: return QStringLiteral("htm");
    case 3: return QStringLiteral("txt");
    case 4: return QStringLiteral("csv");
    default: return QString();
    }
}

// Keeps the name a single path component: "a/b..c" becomes "a_b_c" and ".x" becomes "_x".
// Replacing control characters also matters to the temporary list, where a line feed inside a name
// would split its entry in two.
QString SafeReportName(const QString& name)
{
    QString safe;
    safe.reserve(name.size());
    for (QChar c : name)
        safe += (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 32 || c.unicode() == 127)
                    ? QLatin1Char('_')
                    : c;
    while (safe.contains(QLatin1String("..")))
        safe.replace(QLatin1String(".."), QLatin1String("_"));
    if (safe.startsWith(QLatin1Char('.')))
        safe[0] = QLatin1Char('_');
    return safe;
}

QString ReportFileName(const QString& folder, const QString& name, int reportType)
{
    return withSlash(folder) + QStringLiteral("SVL Report - ") + SafeReportName(name) + QLatin1Char('.')
           + ReportExtension(reportType);
}

bool RememberTemporaryReport(const QString& tempFolder, const QString& fileName, QString* error)
{
    // One whole line or none: a cut name could name another file of the folder.
    return platform::AppendWholeToFile(withSlash(tempFolder) + kTemporaryListName, fileName.toUtf8() + '\n',
                                       error);
}

// Does nothing when there is no list. Otherwise it removes the listed files that still exist and
// then the list itself, so each entry gets one attempt.
void DeleteTemporaryReports(const QString& tempFolder)
{
    const QString listName = withSlash(tempFolder) + kTemporaryListName;
    QFile list(listName);
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    // Both sides of the comparison below are canonical, so a temporary folder reached through a
    // symbolic link still matches the files in it.
    const QString folder = QFileInfo(tempFolder).canonicalFilePath();
    const QStringList names = QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    list.close();
    for (const QString& n : names) {
        // Only files that lie in the temporary folder itself: the list is a file others could edit.
        const QFileInfo fi(n);
        if (fi.exists() && fi.canonicalPath() == folder)
            QFile::remove(fi.filePath());
    }
    QFile::remove(listName);
}

// What the run needs, copied on the thread that builds it. work() may run on another thread while
// the user changes settings, so it reads these copies instead of options() and ctx().
struct ReportRun::Snapshot {
    bool openAfterCreation = false;
    TWizReportTask task;
    ReportEnvironment env;
    QString protocol;
    QString databaseString;
    QString folder;
    QString templatesFolder;
    REmail mail;
    QDateTime now;
    bool trayRunning = false;
};

ReportRun::ReportRun(bool openAfterCreation, TWizReportTask task, const ReportEnvironment& env)
    : s(std::make_unique<Snapshot>())
{
    const TOptions& opt = options();
    s->openAfterCreation = openAfterCreation;
    s->task = std::move(task);
    s->env = env;
    // No step of a run starts another task, so its copy does not hold on to the runner.
    s->env.runner = nullptr;
    // Only the protocol and the database string are kept, and work() gets its rows from those two.
    // A connection callback takes precedence over env.db, which is taken to be SQLite; with
    // neither, the protocol stays empty and work() refuses to start.
    if (env.connection) {
        std::tie(s->protocol, s->databaseString) = env.connection();
    } else if (env.db.isValid()) {
        s->protocol = QString::fromLatin1(kProtocolSQLite);
        s->databaseString = env.db.databaseName();
    }
    // The same choice is made again in complete(): a report without SaveReport lies in the
    // temporary folder and is cleared up there.
    s->folder = s->task.SaveReport ? s->task.SavePath : opt.TempFolder;
    s->templatesFolder = opt.TemplatesFolder;
    s->mail = opt.MailOptions;
    // One moment serves the whole run, so the query's period and the date in the mail subject
    // agree even if the run passes midnight.
    s->now = ctx().now();
    s->trayRunning = ctx().TrayRunning;
    trayHint(env, QStringLiteral("Creating Report ..."));
}

ReportRun::~ReportRun() = default;

// Returns false with m_error set when no report was made. A mail that fails without an exception
// goes to m_mailError instead and leaves the result true, as the file itself is good. Everything
// that can be checked beforehand is checked before the rows are queried.
bool ReportRun::work(const ReportControl& control, const std::atomic_bool* cancel,
                     const std::function<void(const QString&)>& wrote,
                     const std::function<void(const QString&)>& hint)
{
    const TWizReportTask& task = s->task;
    // The caption is looked up before the range check below has run, so the lookup is guarded here
    // with the same limits, 0 to 6.
    const ReportTexts texts{task.Name, task.EventBooks, SelectedEventTypesText(task),
                            task.ListMode >= 0 && task.ListMode <= 6 ? ListModeCaption(task.ListMode) : QString()};
    if (task.ListMode < 0 || task.ListMode > 6) {
        m_error = QStringLiteral("List index out of bounds (%1)").arg(task.ListMode);
        return false;
    }
    if (s->folder.isEmpty()) {
        m_error = QStringLiteral("No folder is set for the report file.");
        return false;
    }
    if (s->protocol.isEmpty()) {
        m_error = QStringLiteral("No database is open.");
        return false;
    }
    // The filters as the table holds them when the report runs, whatever the window shows; read
    // here, where waiting for a busy database is allowed. A report without them would show what
    // they hide, so it is not made.
    SqlCondition savedFilter;
    if (task.ApplyFilters && s->env.savedFilter) {
        QString reason;
        const std::optional<SqlCondition> read = s->env.savedFilter(s->protocol, s->databaseString, &reason);
        if (!read) {
            m_error = QStringLiteral("The saved filters could not be read: ") + reason;
            return false;
        }
        savedFilter = *read;
    }
    const QString fileName = ReportFileName(s->folder, task.Name, task.ReportType);
    std::unique_ptr<ReportRowSource> rows = ReportRowsOf(s->protocol, s->databaseString, task, s->now, savedFilter);
    bool written = false;
    switch (task.ReportType) {
    case 1:
        written = RenderReportPDF(*rows, texts, fileName, &m_error, control);
        // A PDF failure other than a cancel counts as already logged, and complete() then adds no
        // log entry of its own.
        m_rendererLogged = !written && m_error != ReportCanceledText();
        break;
    case 2:
    {
        const QString templatePath = ReportTemplatePath(s->templatesFolder, task.HTMLTemplate, &m_error);
        // An empty template path means the lookup failed and left its reason in m_error, so
        // nothing is rendered.
        written = !templatePath.isEmpty() && RenderReportHTML(*rows, texts, fileName, templatePath, &m_error, control);
    }
        break;
    case 3: written = RenderReportTXT(*rows, texts, fileName, &m_error, control); break;
    case 4: written = RenderReportCSV(*rows, texts, fileName, &m_error, control); break;
    default:
        m_error = QStringLiteral("Unknown report type %1").arg(task.ReportType);
        break;
    }
    // The row source is released before the mail step, which can take long and needs only the
    // finished file.
    rows.reset();
    if (!written)
        return false;
    // Set only once the file is complete. complete() takes an empty name to mean that there is no
    // temporary file to clear up.
    m_fileName = fileName;
    if (wrote)
        wrote(fileName);
    if (task.EmailReport) {
        if (hint)
            hint(QStringLiteral("Sarnivel - Start sending mail ..."));
        const ReportMailRequest request{task.ReportType, fileName,
                                        QStringLiteral("Sarnivel Report [") + UserDateText(s->now.date()) +
                                            QLatin1Char(']'),
                                        task.EmailRecipients};
        try {
            // The cancel flag reaches only the built-in sender; a sendMail callback runs to its
            // end.
            const bool sent = s->env.sendMail
                                  ? s->env.sendMail(request, &m_mailError)
                                  : SendReportMailQuietly(s->mail, request.reportType, request.fileName,
                                                          request.subject, request.recipients, &m_mailError, cancel);
            if (sent)
                m_mailError.clear();
            else if (m_mailError.isEmpty())
                m_mailError = QStringLiteral("The mail was not sent.");
        } catch (const std::exception& e) {
            // A port that is no number: the report counts as failed, its file stays.
            m_error = QString::fromStdString(e.what());
            m_mailError.clear();
            return false;
        }
    }
    return true;
}

// Leaves one of three states for complete(): opened, opening failed, or neither when no opening
// was asked for. Only the last lets a temporary file be deleted at once.
void ReportRun::open(const QString& file)
{
    if (!s->openAfterCreation)
        return;
    m_opened = OpenCreatedReport(file, s->env.openFile);
    // Nothing on this desktop opened the file and the user was told its path: a temporary report
    // then stays until the program ends, so the path shown leads to it.
    if (!m_opened)
        m_openFailed = true;
}

// Shows messages and touches the tray, so it belongs on the owner's thread, after work() has
// ended. The result is about the report alone: one that was made but not mailed still returns
// true.
bool ReportRun::complete(bool written)
{
    const bool made = written && m_error.isEmpty();
    if (!m_mailError.isEmpty())
        ShowReportMailFailure(m_mailError);
    if (!m_fileName.isEmpty() && !s->task.SaveReport) {
        // A viewer asked to open the file may not have read it yet: it goes at exit or at the
        // next start instead of now.
        QString why;
        // A temporary report made only to be mailed was never opened, and the mail step is over by
        // now, so it takes the other branch and is removed straight away.
        if (m_opened || m_openFailed) {
            if (!RememberTemporaryReport(s->folder, m_fileName, &why))
                LogAppEvent(LevelWarning,
                            QStringLiteral("The temporary report \"%1\" could not be listed for removal at "
                                           "exit; it stays. %2")
                                .arg(m_fileName, why));
        } else
            QFile::remove(m_fileName);
    }
    if (!made) {
        // A cancel is the user's choice and is logged as a warning, not as a report failure.
        if (m_error == ReportCanceledText())
            LogAppEvent(LevelWarning, QStringLiteral("Advanced Report - ") + s->task.Name + QStringLiteral(": ") +
                                          m_error);
        else if (!m_rendererLogged)
            LogReportFailure(QStringLiteral("Advanced Report Error: ") + m_error);
        trayHint(s->env, QStringLiteral("Sarnivel - Scheduled task failed."));
    }
    if (s->trayRunning) {
        // An unattended run learns that its report was not made, or not mailed.
        if (!made)
            TrayWorkFailed(
                QStringLiteral("The report \"%1\" was not made. Reason: %2").arg(s->task.Name, m_error));
        else if (!m_mailError.isEmpty())
            TrayWorkFailed(QStringLiteral("The report \"%1\" was not mailed. Reason: %2")
                               .arg(s->task.Name, m_mailError));
        // The state is set and the timer armed after success as well as failure; only the messages
        // above depend on the outcome.
        ctx().TrayState = 3;
        if (s->env.armTrayTimer)
            s->env.armTrayTimer(2000);
    }
    return made;
}

// The title and m_name copy the task's name in the initializer list, before the body moves the
// task into the run.
CreateReportTask::CreateReportTask(bool openAfterCreation, TWizReportTask task, const ReportEnvironment& env)
    : Task(QStringLiteral("Creating report \"%1\"").arg(task.Name)), m_name(task.Name)
{
    m_run = std::make_unique<ReportRun>(openAfterCreation, std::move(task), env);
    // The tray hint follows the run's steps on the owner's thread.
    if (env.setTrayHint)
        connect(this, &Task::statusChanged, this, [hint = env.setTrayHint](const QString& text) { hint(text); });
}

CreateReportTask::~CreateReportTask() = default;

bool CreateReportTask::run()
{
    ReportControl control;
    control.canceled = [this] { return isCanceled(); };
    control.progress = [this](double percent) { setProgress(percent); };
    return m_run->work(
        control, cancelFlag(),
        [this](const QString& file) {
            // Opened on the owner's thread as soon as it is written, before the mail goes.
            QMetaObject::invokeMethod(this, [this, file] { m_run->open(file); }, Qt::QueuedConnection);
        },
        [this](const QString& text) { setStatus(text); });
}

void CreateReportTask::finished(bool ok)
{
    m_run->complete(ok);
}

// Blocks until the report is done. The empty control and null flag mean that it shows no progress
// and cannot be canceled.
bool CreateReport(bool openAfterCreation, TWizReportTask task, const ReportEnvironment& env)
{
    ReportRun run(openAfterCreation, std::move(task), env);
    const bool written =
        run.work({}, nullptr, [&run](const QString& file) { run.open(file); }, env.setTrayHint);
    return run.complete(written);
}

bool CreateReport(bool openAfterCreation, const TWizReportTask& task)
{
    return CreateReport(openAfterCreation, task, reportEnvironment());
}

// With a runner, true means only that the task was handed over; its outcome comes later through
// finished(). Without one the report is made before the return, the result tells whether it
// succeeded, and *started stays null.
bool StartReport(bool openAfterCreation, const TWizReportTask& task, const ReportEnvironment& env, Task** started)
{
    if (started)
        *started = nullptr;
    if (!env.runner)
        return CreateReport(openAfterCreation, task, env);
    // The runner takes ownership of the task, so the pointer passed to reportStarted and *started
    // is only borrowed and must not be deleted by the caller.
    Task* t = env.runner->start(std::make_unique<CreateReportTask>(openAfterCreation, task, env));
    if (env.reportStarted)
        env.reportStarted(t, task.Name);
    if (started)
        *started = t;
    return true;
}

} // namespace svl
