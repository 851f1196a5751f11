#include "CreateReport.h"
#include "svlText.h"

#include "AppContext.h"
#include "AppLog.h"
#include "ListModePeriod.h"
#include "Options.h"
#include "Platform.h"
#include "ReportQueries.h"
#include "Renderers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCursor>
#include <QGuiApplication>
#include <QTextStream>

namespace svl {

namespace {

const QString kTemporaryListName = QStringLiteral(".svl-opened-reports");

// The hourglass for the length of a run, restored on every path.
class WaitCursor {
public:
    WaitCursor()
    {
        m_set = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
        if (m_set)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~WaitCursor()
    {
        if (m_set)
            QGuiApplication::restoreOverrideCursor();
    }

private:
    bool m_set = false;
};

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

ReportEnvironment& reportEnvironment()
{
    static ReportEnvironment env;
    return env;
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

void RememberTemporaryReport(const QString& tempFolder, const QString& fileName)
{
    QFile list(withSlash(tempFolder) + kTemporaryListName);
    if (list.open(QIODevice::Append | QIODevice::Text))
        list.write(fileName.toUtf8() + '\n');
}

void DeleteTemporaryReports(const QString& tempFolder)
{
    const QString listName = withSlash(tempFolder) + kTemporaryListName;
    QFile list(listName);
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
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

bool CreateReport(bool openAfterCreation, TWizReportTask task, const ReportEnvironment& env)
{
    bool ok = false;
    {
        WaitCursor cursor;
        QString error;
        bool rendererLogged = false;
        const TOptions& opt = options();
        const QString typesText = SelectedEventTypesText(task);
        const QString folder = task.SaveReport ? task.SavePath : opt.TempFolder;
        trayHint(env, QStringLiteral("Creating Report ..."));

        ReportData data;
        QString fileName;
        if (task.ListMode < 0 || task.ListMode > 6) {
            error = QStringLiteral("List index out of bounds (%1)").arg(task.ListMode);
        } else if (folder.isEmpty()) {
            error = QStringLiteral("No folder is set for the report file.");
        } else if (LoadReportData(env.db, task, ctx().now(), env.savedFilter, &data, &error)) {
            const ReportTexts texts{task.Name, task.EventBooks, typesText, ListModeCaption(task.ListMode)};
            fileName = ReportFileName(folder, task.Name, task.ReportType);
            bool written = false;
            switch (task.ReportType) {
            case 1:
                written = RenderReportPDF(data, texts, fileName, &error);
                rendererLogged = !written;
                break;
            case 2:
            {
                const QString templatePath = ReportTemplatePath(opt.TemplatesFolder, task.HTMLTemplate, &error);
                written = !templatePath.isEmpty() && RenderReportHTML(data, texts, fileName, templatePath, &error);
            }
                break;
            case 3: written = RenderReportTXT(data, texts, fileName, &error); break;
            case 4: written = RenderReportCSV(data, texts, fileName, &error); break;
            default:
                error = QStringLiteral("Unknown report type %1").arg(task.ReportType);
                break;
            }
            if (written) {
                bool opened = false;
                if (openAfterCreation) {
                    opened = env.openFile ? env.openFile(fileName) : platform::shell().openPath(fileName);
                }
                if (task.EmailReport) {
                    trayHint(env, QStringLiteral("Sarnivel - Start sending mail ..."));
                    if (env.sendMail) {
                        env.sendMail({task.ReportType, fileName,
                                      QStringLiteral("Sarnivel Report [") + UserDateText(ctx().now().date())
                                          + QLatin1Char(']'),
                                      task.EmailRecipients});
                    } else {
                        LogAppEvent(LevelError, QStringLiteral("Advanced Report Error: e-mail sending is not available."));
                    }
                }
                if (!task.SaveReport) {
                    // A viewer asked to open the file may not have read it yet: it goes at exit
                    // or at the next start instead of now.
                    if (opened)
                        RememberTemporaryReport(folder, fileName);
                    else
                        QFile::remove(fileName);
                }
                ok = true;
            }
        }
        if (!ok) {
            if (!rendererLogged)
                LogAppEvent(LevelError, QStringLiteral("Advanced Report Error: ") + error);
            trayHint(env, QStringLiteral("Sarnivel - Scheduled task failed."));
        }
    }
    if (ctx().TrayRunning) {
        ctx().TrayState = 3;
        if (env.armTrayTimer)
            env.armTrayTimer(2000);
    }
    return ok;
}

bool CreateReport(bool openAfterCreation, const TWizReportTask& task)
{
    return CreateReport(openAfterCreation, task, reportEnvironment());
}

} // namespace svl
