// The export of the current view: rows and widths, selected rows, disk mode, the report switches
// and the "Export Log" dialog offscreen.

#include "ExportDlg.h"
#include "ExportView.h"
#include "OleDate.h"
#include "Options.h"
#include "Platform.h"
#include "RecordingShell.h"
#include "TestSupport.h"
#include "../report_fixture.h"

#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QProgressBar>
#include <QRadioButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace svl;
using namespace svl::test;

namespace {

using svl::test::RecordingShell;

// Takes the rows of a list view through the export: as report data, as files of four formats,
// through the report switches and through the dialog. The fixture supplies three events, a
// temporary folder and a recording shell in place of the desktop, so requests to open a file can
// be checked. Dialog tests queue the answer for the save dialog first, then click, then wait for
// exportEnded, because writing runs on a worker. Options and shell are shared by the whole
// process, so they are put back after each test.
TEventRec event(const QString& source, const QString& type = "Error")
{
    TEventRec e;
    e.Type = type;
    e.Source = source;
    e.Category = "None";
    e.EventID = "7";
    e.User = "N/A";
    e.Computer = "SRV1";
    e.Domain = "CORP";
    e.Message = "msg of " + source;
    e.Occurred = 2;
    e.RecordNr = 9;
    e.DT = dateTimeToOle(QDateTime(QDate(2024, 5, 10), QTime(9, 0)));
    return e;
}

class ExportViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A full copy is kept because the lines below change the shared options; TearDown writes
        // it back so that later tests do not inherit these folders.
        savedOptions = options();
        options().TemplatesFolder = sourceDir() + "/data/Templates/";
        options().DefaultHTMLTemplate = "Default.htm";
        view.logName = "Application";
        // The middle source has 40 characters, more than a report row keeps, and the third event
        // differs in type. The tests tell rows apart by these sources.
        view.events = {event("First"), event(QString(40, 'S')), event("Third", "Warning")};
        shell = std::make_shared<RecordingShell>();
        platform::installShell(shell);
    }
    void TearDown() override
    {
        // The shell is uninstalled here so that later tests do not record into this one.
        platform::installShell(nullptr);
        options() = savedOptions;
    }

    TempHome home;
    FixedClock clock{QDateTime(QDate(2024, 5, 11), QTime(8, 0))};
    TOptions savedOptions;
    ListViewSource view;
    std::shared_ptr<RecordingShell> shell;
};

TEST_F(ExportViewTest, RowsWidthsAndSelection)
{
    // The second argument chooses the rows: false takes the whole list, true just the selected
    // ones.
    ReportData d = CurrentViewReportData(view, false);
    ASSERT_EQ(d.events.size(), 3);
    // The source is cut to 30 characters on the way into the report row; the event in the view
    // keeps its 40.
    EXPECT_EQ(d.events[1].Source, QString(30, 'S'));
    EXPECT_EQ(d.events[0].EventLog, "Application");
    // The event holds its time as an OLE date and the report row holds wall-clock seconds, so the
    // expected value is built from the same local date and time.
    EXPECT_EQ(d.events[0].DT, WallSecs(QDateTime(QDate(2024, 5, 10), QTime(9, 0))));
    EXPECT_TRUE(d.disks.isEmpty());

    // An empty selection gives no rows; it does not fall back to the whole list.
    EXPECT_TRUE(CurrentViewReportData(view, true).events.isEmpty()) << "nothing selected";
    // Rows follow the order of the selection, not that of the list: index 2 comes first, so
    // "Third" leads.
    view.selected = {2, 0};
    d = CurrentViewReportData(view, true);
    ASSERT_EQ(d.events.size(), 2);
    EXPECT_EQ(d.events[0].Source, "Third");
}

TEST_F(ExportViewTest, EachFormatAndTheQuickReportTexts)
{
    // These numbers select the format throughout the export, in the dialog as well.
    const std::pair<int, const char*> formats[] = {{1, "pdf"}, {2, "html"}, {3, "txt"}, {4, "csv"}};
    for (const auto& [type, ext] : formats) {
        const QString f = home.file(QStringLiteral("view.%1").arg(ext));
        ASSERT_TRUE(ExportCurrentView(view, false, type, f, options().TemplatesFolder + "Default.htm")) << ext;
        EXPECT_TRUE(QFile::exists(f)) << ext;
    }
    const QByteArray csv = readFile(home.file("view.csv"));
    EXPECT_TRUE(csv.startsWith("Sarnivel CSV Report - Current View\r\nSelected Event Logs: Application\r\n"
                               "Selected Event Types: Not Avail\r\nEvents included: N/A\r\n"));
    // The separators on both sides make the match exact: a source left at 40 characters would not
    // fit between them.
    EXPECT_TRUE(csv.contains(";" + QByteArray(30, 'S') + ";"));
    // An unknown type number is refused before a file appears.
    EXPECT_FALSE(ExportCurrentView(view, false, 7, home.file("view.x"), QString()));
    EXPECT_FALSE(QFile::exists(home.file("view.x")));
}

TEST_F(ExportViewTest, DiskModeWritesOnlyTheDiskSection)
{
    // The fixture's three events stay in the view, so their absence below comes from this flag and
    // not from an empty list.
    view.disks = true;
    TLDriveInfRec d;
    d.Type = "Critical";
    d.Server = "SRV9";
    d.Drive = "D:";
    d.FreeSpace = 1.25;
    d.Size = 10;
    d.MarkedDirty = 1;
    view.diskList = {d};
    const ReportData data = CurrentViewReportData(view, false);
    EXPECT_TRUE(data.events.isEmpty());
    ASSERT_EQ(data.disks.size(), 1);
    ASSERT_TRUE(ExportCurrentView(view, false, 3, home.file("d.txt"), QString()));
    const QByteArray txt = readFile(home.file("d.txt"));
    EXPECT_FALSE(txt.contains("EventLog:\tApplication"));
    EXPECT_TRUE(txt.contains("Server:\t\tSRV9\r\n"));
    // The number 1 in MarkedDirty is written as the word True.
    EXPECT_TRUE(txt.contains("Dirty:\t\tTrue\r\n"));
}

TEST_F(ExportViewTest, FailureIsLoggedAndReturnsFalse)
{
    // The highest log id so far marks the starting point, so that just the entries added by the
    // next call are examined.
    const int before = lastLogId();
    // The folder no/dir does not exist and the export does not create it, so opening the file
    // fails. CSV and PDF report this with different texts, hence the two checks.
    EXPECT_FALSE(ExportCurrentView(view, false, 4, home.file("no/dir/x.csv"), QString()));
    EXPECT_TRUE(logMessages(before).last().startsWith("Error on Quick Report. Reason: "));
    const int mid = lastLogId();
    EXPECT_FALSE(ExportCurrentView(view, false, 1, home.file("no/dir/x.pdf"), QString()));
    EXPECT_TRUE(logMessages(mid).last().startsWith("Advanced Report - Export to PDF failed. "));
}

TEST_F(ExportViewTest, ReportSwitches)
{
    struct C {
        const char* sw;
        const char* file;
        const char* head;
    };
    // One switch is written in capitals because upper and lower case must both be accepted.
    const C table[] = {{"/csvreport", "s.csv", "Sarnivel CSV Report - Current View"},
                       {"/TXTREPORT", "s.txt", "Sarnivel TXT Report - Current View"},
                       {"/htmlreport", "s.html", "<!DOCTYPE html>"}};
    for (const C& c : table) {
        ASSERT_TRUE(RunReportSwitch(view, c.sw, home.file(c.file))) << c.sw;
        EXPECT_TRUE(readFile(home.file(c.file)).startsWith(c.head)) << c.sw;
    }
    EXPECT_FALSE(RunReportSwitch(view, "/pdfreport", home.file("s.pdf")));
    // Zero means that the switch names no format.
    EXPECT_EQ(ReportSwitchType("/emailreport"), 0);
}

TEST_F(ExportViewTest, DialogDefaultsFormatsAndExport)
{
    ScriptedDialogs dialogs;
    TfrmExport dlg(view);
    EXPECT_EQ(dlg.windowTitle(), "Export Log");
    EXPECT_TRUE(dlg.rbPDF->isChecked());
    EXPECT_TRUE(dlg.rbAll->isChecked());
    EXPECT_TRUE(dlg.chkOpen->isChecked());
    EXPECT_TRUE(dlg.chkClose->isChecked());
    EXPECT_FALSE(dlg.cbTemplate->isEnabled());
    EXPECT_EQ(dlg.cbTemplate->currentText(), "Default.htm");
    dlg.rbHTML->setChecked(true);
    EXPECT_TRUE(dlg.cbTemplate->isEnabled());
    // Refilling brings in the templates found in the folder and must keep the current choice,
    // which the next two checks confirm.
    dlg.cbTemplate->refill();
    EXPECT_GE(dlg.cbTemplate->findText("Plain.htm"), 0);
    EXPECT_EQ(dlg.cbTemplate->currentText(), "Default.htm");

    const std::tuple<int, const char*, const char*> formats[] = {
        {1, "Portable Document Format (*.pdf)|*.pdf", "pdf"},
        {2, "HTML files (*.html)|*.html", "html"},
        {3, "Text files (*.txt)|*.txt", "txt"},
        {4, "CSV (Comma delimited) files (*.csv)|*.csv", "csv"}};
    for (const auto& [type, filter, ext] : formats) {
        const FileDialogRequest r = TfrmExport::saveRequest(type);
        EXPECT_EQ(r.title, "Export Events Records As ...");
        EXPECT_EQ(r.filter, filter);
        EXPECT_EQ(r.defaultExtension, ext);
        EXPECT_TRUE(r.confirmOverwrite);
    }
    // Qt does not let the checked button of an exclusive group be unchecked, so exclusiveness is
    // switched off to reach the state without a choice. HTML, type 2, is then the fallback.
    dlg.rbHTML->setAutoExclusive(false);
    dlg.rbHTML->setChecked(false);
    EXPECT_EQ(dlg.chosenType(), 2) << "no format chosen";

    // Cancelling the save dialog leaves the dialog open and writes nothing.
    dlg.rbCSV->setChecked(true);
    dlg.show();
    // No answer is queued, which the scripted save dialog treats as a cancel.
    dlg.exportClicked();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(shell->paths.isEmpty());

    // Selected rows only, written on the dialog's worker, opened after writing, dialog closed.
    view.selected = {1};
    dlg.rbSelected->setChecked(true);
    dialogs.fileAnswers.enqueue(home.file("sel.csv"));
    // The spy is attached before the click so that the signal cannot be missed; wait then runs the
    // event loop until the worker has ended.
    QSignalSpy ended(&dlg, &TfrmExport::exportEnded);
    dlg.exportClicked();
    ASSERT_TRUE(ended.wait(30000));
    EXPECT_EQ(ended.last().value(0).toBool(), true);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // The file is opened and the dialog closed because both check boxes are on by default.
    EXPECT_EQ(shell->paths, QStringList({home.file("sel.csv")}));
    const QByteArray csv = readFile(home.file("sel.csv"));
    EXPECT_TRUE(csv.contains(QByteArray(30, 'S')));
    EXPECT_FALSE(csv.contains("First"));
}

// The dialog's template name goes through the one resolution of template names: a name that
// leads out of the templates folder is refused before any file is asked for or written.
TEST_F(ExportViewTest, DialogRefusesATemplateOutsideTheTemplatesFolder)
{
    writeFile(home.file("secret.txt"), "TOP-SECRET\n");
    ScriptedDialogs dialogs;
    TfrmExport dlg(view);
    dlg.rbHTML->setChecked(true);
    // The parent steps climb from the templates folder towards the root, and the absolute path of
    // the file is appended to them.
    dlg.cbTemplate->setEditText("../../../../../../../.." + home.file("secret.txt"));
    dlg.show();
    dialogs.fileAnswers.enqueue(home.file("out.html"));
    dlg.exportClicked();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.contains("is not in the templates folder")) << dialogs.messages[0].text.toStdString();
    // The queued answer is still there, so the refusal came before the save dialog and not after
    // it.
    EXPECT_EQ(dialogs.fileAnswers.size(), 1) << "no file was asked for";
    EXPECT_FALSE(QFile::exists(home.file("out.html")));
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(ExportViewTest, FailedExportIsNotOpened)
{
    ScriptedDialogs dialogs;
    TfrmExport dlg(view);
    dlg.rbTXT->setChecked(true);
    dialogs.fileAnswers.enqueue(home.file("no/dir/x.txt"));
    dlg.show();
    QSignalSpy ended(&dlg, &TfrmExport::exportEnded);
    dlg.exportClicked();
    ASSERT_TRUE(ended.wait(30000));
    EXPECT_EQ(ended.last().value(0).toBool(), false);
    // Opening is on by default, so the empty list shows that a failed export skips it.
    EXPECT_TRUE(shell->paths.isEmpty());
}

// "Open report after creation" on a desktop where no program opens the file: the user is told
// where the report is, as after "Run Now"; with the option off nothing is opened or said.
TEST_F(ExportViewTest, AnExportNoProgramCanOpenIsNamedWithItsPath)
{
    shell->refuse = true;
    // Dialogs and export window are new in each pass, but the recording shell is shared, so its
    // paths are cleared by hand.
    for (const bool open : {true, false}) {
        ScriptedDialogs dialogs;
        shell->paths.clear();
        TfrmExport dlg(view);
        dlg.rbCSV->setChecked(true);
        dlg.chkOpen->setChecked(open);
        const QString file = home.file(open ? "opened.csv" : "kept.csv");
        dialogs.fileAnswers.enqueue(file);
        dlg.show();
        QSignalSpy ended(&dlg, &TfrmExport::exportEnded);
        dlg.exportClicked();
        ASSERT_TRUE(ended.wait(30000)) << open;
        EXPECT_TRUE(QFile::exists(file)) << open;
        // With opening switched off the shell is not asked at all, so its refusal cannot lead to a
        // message.
        if (!open) {
            EXPECT_TRUE(shell->paths.isEmpty());
            EXPECT_TRUE(dialogs.messages.isEmpty());
            continue;
        }
        // The shell records the path even when it refuses, so the attempt and the warning can both
        // be checked.
        EXPECT_EQ(shell->paths, QStringList({file}));
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].text, "No program could be started to open the report " + file);
        EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Warning);
    }
}

// A view whose rows never end: only a cancel can stop its export.
class EndlessView : public ListViewSource {
public:
    class Rows : public ReportRowSource {
    public:
        // Each call replaces the batch with max new rows and reports success. It never returns an
        // empty batch, so a reader that waits for one does not finish.
        bool nextEvents(QVector<ReportEventRow>& rows, int max, QString*) override
        {
            rows.clear();
            for (int i = 0; i < max; ++i) {
                ReportEventRow r;
                r.EventLog = "System";
                // The counter lives in the object, so numbering runs on across batches: with max =
                // 100 the second batch starts at "Row 101".
                r.Source = QStringLiteral("Row %1").arg(++m_n);
                rows.append(r);
            }
            return true;
        }
        // An empty batch with a true result means no disks, as opposed to an error.
        bool nextDisks(QVector<ReportDiskRow>& rows, int, QString*) override
        {
            rows.clear();
            return true;
        }

    private:
        qint64 m_n = 0;
    };
    // The caller owns the source it gets, and each one counts from 1 again. The selection flag is
    // ignored.
    std::unique_ptr<ReportRowSource> reportRows(bool) const override { return std::make_unique<Rows>(); }
};

// The dialog shows the export's progress, and closing it stops the export and leaves no file.
TEST_F(ExportViewTest, ClosingTheDialogDuringAnExportStopsIt)
{
    ScriptedDialogs dialogs;
    EndlessView endless;
    endless.logName = "System";
    endless.events = view.events;
    // Created on the heap so that the test can destroy it in the middle of an export.
    auto* dlg = new TfrmExport(endless);
    dlg->rbPDF->setChecked(true);
    dialogs.fileAnswers.enqueue(home.file("big.pdf"));
    dlg->show();
    dlg->exportClicked();
    // The rows never run out, so the export cannot have ended by itself before these checks.
    ASSERT_TRUE(dlg->exporting());
    EXPECT_FALSE(dlg->btnExport->isEnabled());
    EXPECT_TRUE(dlg->pbExport->isVisible());
    // The destructor has to stop the worker and wait for it: the rows come from a view local to
    // this test, and the file is checked straight afterwards.
    delete dlg;
    EXPECT_FALSE(QFile::exists(home.file("big.pdf")));
    EXPECT_TRUE(shell->paths.isEmpty());
}

TEST_F(ExportViewTest, EmptyListShowsTheMessageInstead)
{
    ScriptedDialogs dialogs;
    ListViewSource empty;
    // With an empty list the call returns after the message, so no export dialog has to be
    // answered here.
    ShowExportDialog(empty);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, "No records in the List");
    EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Information);
    EXPECT_EQ(dialogs.messages[0].buttons, MsgButtons(mbOk));
}

} // namespace
