#include "ReportStore.h"

#include "AppContext.h"
#include "AppLog.h"
#include "DialogService.h"
#include "Options.h"
#include "PasswordEncoders.h"
#include "PrefSchema.h"
#include "ScheduledJobs.h"
#include "svlXMLPreferences.h"

#include <QStandardItemModel>

namespace svl {

namespace {

// A character outside the scrambler's alphabet: UnscrambleText skips it, so any reader of the
// scrambled form still reads the value, while this program tells it from a plain old password.
const QChar kScrambledMarker = QChar('~');

std::function<void()>& menuRebuilder()
{
    static std::function<void()> f;
    return f;
}

// The Report children of Reports, in document order. Other elements under Reports are not
// definitions and are left alone.
QList<TXMLNode> reportElements(const IXMLSVLDataType& root)
{
    return root.child(QStringLiteral("Reports")).childElements(QStringLiteral("Report"));
}

// A definition's identifier, or 0 when it has none that reads as a number: such a definition is
// damaged, can never be asked for by its ID, and is passed over by every walk.
int definitionId(const TXMLNode& report)
{
    bool ok = false;
    const int id = prefTextToInt(report.attributeText(QStringLiteral("ID")), &ok);
    return ok ? id : 0;
}

// A time of day as the schedule keeps it: "HH:mm:ss" when the text reads as a time, else as it
// stands.
QString normalisedTime(const QString& text)
{
    bool ok = false;
    const QTime t = prefTextToTime(text, &ok);
    return ok ? timeToPrefText(t) : text;
}

TWizReportTask readTask(const TXMLNode& report)
{
    TWizReportTask t;
    t.ID = report.getInt(QStringLiteral("ID"));
    t.Name = report.getString(QStringLiteral("Name"));
    const TXMLNode data = report.child(QStringLiteral("ReportData"));
    t.LstID = data.getInt(QStringLiteral("LstID"));
    t.EventBooks = data.getString(QStringLiteral("EventBooks"));
    t.Information = data.getBool(QStringLiteral("Information"));
    t.Critical = data.getBool(QStringLiteral("Critical"));
    t.Warning = data.getBool(QStringLiteral("Warning"));
    t.Error = data.getBool(QStringLiteral("Error"));
    t.AuditSuccess = data.getBool(QStringLiteral("AuditSuccess"));
    t.AuditFail = data.getBool(QStringLiteral("AuditFail"));
    t.ListMode = data.getInt(QStringLiteral("ListMode"));
    t.Consolidated = data.getBool(QStringLiteral("Consolidated"));
    t.ApplyFilters = data.getBool(QStringLiteral("ApplyFilters"));
    const TXMLNode file = report.child(QStringLiteral("FileReport"));
    t.ReportType = file.getInt(QStringLiteral("ReportType"));
    t.HTMLTemplate = file.getString(QStringLiteral("HTMLTemplate"));
    t.SaveReport = file.getBool(QStringLiteral("SaveReport"));
    t.SavePath = file.getString(QStringLiteral("SavePath"));
    t.EmailReport = file.getBool(QStringLiteral("EmailReport"));
    t.EmailRecipients = file.getString(QStringLiteral("EmailRecipients"));
    const TXMLNode schedule = report.child(QStringLiteral("Schedule"));
    t.Enabled = schedule.getBool(QStringLiteral("Enabled"));
    t.Days = schedule.getInt(QStringLiteral("Days"));
    t.Time = normalisedTime(schedule.getString(QStringLiteral("Time")));
    t.UseCredentials = schedule.getBool(QStringLiteral("UseCredentials"));
    t.User = schedule.getString(QStringLiteral("User"));
    t.Pass = scheduleAccountPasswordFromStored(schedule.attributeText(QStringLiteral("Pass")));
    return t;
}

void writeTask(const TXMLNode& report, const TWizReportTask& t)
{
    report.setInt(QStringLiteral("ID"), t.ID);
    report.setString(QStringLiteral("Name"), t.Name);
    const TXMLNode data = report.child(QStringLiteral("ReportData"));
    data.setInt(QStringLiteral("LstID"), t.LstID);
    data.setString(QStringLiteral("EventBooks"), t.EventBooks);
    data.setBool(QStringLiteral("Information"), t.Information);
    data.setBool(QStringLiteral("Critical"), t.Critical);
    data.setBool(QStringLiteral("Warning"), t.Warning);
    data.setBool(QStringLiteral("Error"), t.Error);
    data.setBool(QStringLiteral("AuditSuccess"), t.AuditSuccess);
    data.setBool(QStringLiteral("AuditFail"), t.AuditFail);
    data.setInt(QStringLiteral("ListMode"), t.ListMode);
    data.setBool(QStringLiteral("Consolidated"), t.Consolidated);
    data.setBool(QStringLiteral("ApplyFilters"), t.ApplyFilters);
    const TXMLNode file = report.child(QStringLiteral("FileReport"));
    file.setInt(QStringLiteral("ReportType"), t.ReportType);
    file.setString(QStringLiteral("HTMLTemplate"), t.HTMLTemplate);
    file.setBool(QStringLiteral("SaveReport"), t.SaveReport);
    file.setString(QStringLiteral("SavePath"), t.SavePath);
    file.setBool(QStringLiteral("EmailReport"), t.EmailReport);
    file.setString(QStringLiteral("EmailRecipients"), t.EmailRecipients);
    const TXMLNode schedule = report.child(QStringLiteral("Schedule"));
    schedule.setBool(QStringLiteral("Enabled"), t.Enabled);
    schedule.setInt(QStringLiteral("Days"), t.Days);
    schedule.setString(QStringLiteral("Time"), normalisedTime(t.Time));
    schedule.setBool(QStringLiteral("UseCredentials"), t.UseCredentials);
    schedule.setString(QStringLiteral("User"), t.User);
    // A password that did not change keeps its stored text, so saving an unchanged definition does
    // not rewrite it with new filler.
    const QString stored = schedule.attributeText(QStringLiteral("Pass"));
    if (!(stored.startsWith(kScrambledMarker) && scheduleAccountPasswordFromStored(stored) == t.Pass))
        schedule.setString(QStringLiteral("Pass"), scheduleAccountPasswordToStored(t.Pass));
}

int nextFreeId(const QList<TXMLNode>& reports)
{
    QList<int> used;
    for (const TXMLNode& r : reports)
        used.append(definitionId(r));
    for (int n = 1; n <= kMaxReportID; ++n)
        if (!used.contains(n))
            return n;
    return 0;
}

QString exceptionText(const std::exception& e)
{
    return QString::fromStdString(e.what());
}

} // namespace

QString scheduleAccountPasswordToStored(const QString& plain)
{
    if (plain.isEmpty())
        return QString();
    return kScrambledMarker + ScramblePreferencePassword(plain);
}

QString scheduleAccountPasswordFromStored(const QString& stored)
{
    if (!stored.startsWith(kScrambledMarker))
        return stored;
    const QString body = stored.mid(1);
    if (body.isEmpty())
        return QString();
    return UnscrambleText(body, options().PasswordScrambleKey);
}

TWizReportTask LoadReportTask(int id)
{
    const IXMLSVLDataType root = LoadSVLData(ctx().preferencesFileName());
    for (const TXMLNode& r : reportElements(root))
        if (id != 0 && definitionId(r) == id)
            return readTask(r);
    return TWizReportTask{};
}

int NextFreeReportID()
{
    const IXMLSVLDataType root = LoadSVLData(ctx().preferencesFileName());
    return nextFreeId(reportElements(root));
}

bool SaveReportTask(TWizReportTask& task, QString* error)
{
    auto refuse = [&](const QString& text) {
        if (error)
            *error = text;
        TrayMessageDlg(text, MsgKind::Warning, mbOk);
        return false;
    };
    try {
        EnsurePreferencesFile();
        IXMLSVLDataType root = OpenSVLDataForWriting(ctx().preferencesFileName());
        const QList<TXMLNode> reports = reportElements(root);
        TXMLNode target;
        if (task.ID != 0) {
            for (const TXMLNode& r : reports)
                if (definitionId(r) == task.ID) {
                    target = r;
                    break;
                }
        }
        for (const TXMLNode& r : reports) {
            if (r.getString(QStringLiteral("Name")) != task.Name)
                continue;
            if (!target.isNull() && r.xml() == target.xml())
                continue;
            root.ownerDocument()->setAutoSave(false);
            return refuse(QStringLiteral("A saved report named \"%1\" already exists.\n\nPlease choose another "
                                         "name for this report.")
                              .arg(task.Name));
        }
        if (target.isNull()) {
            if (task.ID == 0 || task.ID > kMaxReportID || task.ID < 0) {
                const int id = nextFreeId(reports);
                if (id == 0) {
                    root.ownerDocument()->setAutoSave(false);
                    return refuse(QStringLiteral("There are already %1 saved reports; remove one before "
                                                 "saving a new report.")
                                      .arg(kMaxReportID));
                }
                task.ID = id;
            }
            target = root.child(QStringLiteral("Reports")).addChild(QStringLiteral("Report"));
        }
        writeTask(target, task);
        root.ownerDocument()->release();
        return true;
    } catch (const std::exception& e) {
        const QString reason = exceptionText(e);
        if (error)
            *error = reason;
        // Said where the user waits for the save (the wizard's Finish, the properties' OK), as
        // a refusal is; an unattended run has nobody to answer the box and keeps the entry only.
        LogAppEvent(LevelError, QStringLiteral("Error saving report options: ") + reason, QStringLiteral("General"),
                    true);
        return false;
    }
}

QList<TDBRecord> SavedReportsList()
{
    const IXMLSVLDataType root = LoadSVLData(ctx().preferencesFileName());
    QList<TDBRecord> out;
    for (const TXMLNode& r : reportElements(root)) {
        // One damaged definition costs only itself: it is logged and left out of every list.
        const QString name = r.attributeText(QStringLiteral("Name"));
        try {
            TDBRecord rec;
            rec.Id = r.getInt(QStringLiteral("ID"));
            rec.Name = r.getString(QStringLiteral("Name"));
            rec.ImageIndex =
                r.child(QStringLiteral("FileReport")).getInt(QStringLiteral("ReportType")) + kReportImageBase;
            if (rec.Id <= 0)
                throw EConvertError(QStringLiteral("its identifier %1 is not one of 1 to %2").arg(rec.Id).arg(kMaxReportID));
            out.append(rec);
        } catch (const EConvertError& e) {
            LogAppEvent(LevelWarning, QStringLiteral("The saved report \"%1\" cannot be read and is left out: %2")
                                          .arg(name, e.text()));
        }
    }
    return out;
}

bool FillSavedReportsList(QStandardItemModel* list, QString* error)
{
    list->removeRows(0, list->rowCount());
    QList<TDBRecord> rows;
    try {
        rows = SavedReportsList();
    } catch (const std::exception& e) {
        const QString reason = exceptionText(e);
        LogAppEvent(LevelError, QStringLiteral("Error reading the saved reports: ") + reason);
        if (error)
            *error = reason;
        return false;
    }
    for (const TDBRecord& rec : rows) {
        auto* item = new QStandardItem(rec.Name);
        item->setData(rec.Id, kReportIdRole);
        item->setData(rec.ImageIndex, kReportImageIndexRole);
        item->setEditable(false);
        list->appendRow(item);
    }
    return true;
}

void RemoveReportTask(int id)
{
    try {
        IXMLSVLDataType root = OpenSVLDataForWriting(ctx().preferencesFileName());
        bool removed = false;
        for (TXMLNode r : reportElements(root)) {
            if (id == 0 || definitionId(r) != id)
                continue;
            r.remove();
            root.ownerDocument()->setModified(true);
            removed = true;
            break;
        }
        root.ownerDocument()->release();
        // The job goes only once the file no longer holds its definition: a removal the disk
        // refuses keeps both, never a definition whose schedule is silently gone.
        if (removed && DeleteScheduledJobFile(id))
            TrayMessageDlg(ScheduledJobName(id) + QStringLiteral(" job was removed from Windows Task Scheduler."),
                           MsgKind::Information, mbOk);
    } catch (const std::exception& e) {
        // Said where the user waits for the removal (the list manager's and the preferences'
        // Remove): the definition is still listed, and the box says why.
        LogAppEvent(LevelError, QStringLiteral("Error removing report options: ") + exceptionText(e),
                    QStringLiteral("General"), true);
    }
    BuildSavedReportsMenu();
}

void setBuildSavedReportsMenu(std::function<void()> rebuild)
{
    menuRebuilder() = std::move(rebuild);
}

void BuildSavedReportsMenu()
{
    if (menuRebuilder())
        menuRebuilder()();
}

} // namespace svl
