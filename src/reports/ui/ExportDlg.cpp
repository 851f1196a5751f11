/*
 * Builds the dialog that exports the rows of a view and carries one export from the click to the
 * finished file. exportClicked turns the radio buttons into a type number, resolves a template for
 * HTML, asks for a file name and hands a task to the runner; stopping at a refused template or an
 * empty file name starts nothing and keeps the dialog open. m_running blocks a second start until
 * the task's ended signal reaches exportDone, which restores the controls and then opens the file
 * or closes the dialog as the check boxes say. The view is held by reference, so it must outlive
 * the dialog.
 */
#include "ExportDlg.h"

#include "ExportView.h"
#include "OpenReport.h"
#include "Options.h"
#include "ReportTemplateList.h"
#include "svlText.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace svl {

void TemplateComboBox::refill()
{
    // Filling a combo box can change its edit text, so what the user typed is kept and put back,
    // even when the folder holds no file of that name.
    const QString text = currentText();
    ListReportTemplates(folder, this);
    setEditText(text);
}

void TemplateComboBox::showPopup()
{
    // The list is filled before the base class opens the popup, so the popup shows the folder as
    // it is now.
    refill();
    QComboBox::showPopup();
}

TfrmExport::TfrmExport(const CurrentViewSource& view, QWidget* parent) : QDialog(parent), m_view(view)
{
    setWindowTitle(QStringLiteral("Export Log"));
    auto* layout = new QVBoxLayout(this);

    auto* header = new QLabel(QStringLiteral("<b>Quick Report Creation</b><br>Create a quick report based on "
                                             "records selected from current wiew"),
                              this);
    layout->addWidget(header);

    auto* formatBox = new QGroupBox(this);
    auto* formatLayout = new QVBoxLayout(formatBox);
    formatLayout->addWidget(
        new QLabel(QStringLiteral("Please specify the report format to be generated and what to do with it."), formatBox));
    rbPDF = new QRadioButton(QStringLiteral("Portable Document Format (PDF)  Report"), formatBox);
    rbHTML = new QRadioButton(QStringLiteral("HTML Report using folowing template:"), formatBox);
    rbTXT = new QRadioButton(QStringLiteral("Text Report document"), formatBox);
    rbCSV = new QRadioButton(QStringLiteral("Comma Separated Values (CSV) Report"), formatBox);
    cbTemplate = new TemplateComboBox(formatBox);
    cbTemplate->setEditable(true);
    cbTemplate->folder = options().TemplatesFolder;
    cbTemplate->setEditText(options().DefaultHTMLTemplate);
    // PDF is the format checked at the start, so the template box begins disabled and follows the
    // HTML button from then on.
    cbTemplate->setEnabled(false);
    formatLayout->addWidget(rbPDF);
    auto* htmlRow = new QHBoxLayout;
    htmlRow->addWidget(rbHTML);
    htmlRow->addWidget(cbTemplate, 1);
    formatLayout->addLayout(htmlRow);
    formatLayout->addWidget(rbTXT);
    formatLayout->addWidget(rbCSV);
    rbPDF->setChecked(true);
    connect(rbHTML, &QRadioButton::toggled, cbTemplate, &QWidget::setEnabled);
    layout->addWidget(formatBox);

    // Radio buttons with the same parent exclude one another. The choice of rows therefore needs a
    // group box of its own; inside the format box, checking "all events" would uncheck the format.
    auto* rowsBox = new QGroupBox(QStringLiteral("What Events should be exported from Current View"), this);
    auto* rowsLayout = new QVBoxLayout(rowsBox);
    rbAll = new QRadioButton(QStringLiteral("Export all events from Current View"), rowsBox);
    rbSelected = new QRadioButton(QStringLiteral("Export only Selected Events"), rowsBox);
    rbAll->setChecked(true);
    rowsLayout->addWidget(rbAll);
    rowsLayout->addWidget(rbSelected);
    layout->addWidget(rowsBox);

    chkOpen = new QCheckBox(QStringLiteral("Open report after creation"), this);
    chkClose = new QCheckBox(QStringLiteral("Close this dialog when export is done"), this);
    chkOpen->setChecked(true);
    chkClose->setChecked(true);
    layout->addWidget(chkOpen);
    layout->addWidget(chkClose);

    pbExport = new QProgressBar(this);
    pbExport->setRange(0, 100);
    pbExport->setVisible(false);
    layout->addWidget(pbExport);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnExport = new QPushButton(QStringLiteral("Export ..."), this);
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    buttons->addWidget(btnExport);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    connect(btnExport, &QPushButton::clicked, this, &TfrmExport::exportClicked);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

// HTML is not tested for but is what remains. The numbers are the same report types that the
// wizard stores in Task.ReportType, so both places must change together.
int TfrmExport::chosenType() const
{
    if (rbPDF->isChecked())
        return 1;
    if (rbTXT->isChecked())
        return 3;
    if (rbCSV->isChecked())
        return 4;
    return 2;
}

// Type 2 has no case of its own: it and any number not listed take the HTML branch, so a type 7
// would also be offered as html.
FileDialogRequest TfrmExport::saveRequest(int reportType)
{
    FileDialogRequest r;
    r.title = QStringLiteral("Export Events Records As ...");
    r.confirmOverwrite = true;
    switch (reportType) {
    case 1:
        r.filter = QStringLiteral("Portable Document Format (*.pdf)|*.pdf");
        r.defaultExtension = QStringLiteral("pdf");
        break;
    case 3:
        r.filter = QStringLiteral("Text files (*.txt)|*.txt");
        r.defaultExtension = QStringLiteral("txt");
        break;
    case 4:
        r.filter = QStringLiteral("CSV (Comma delimited) files (*.csv)|*.csv");
        r.defaultExtension = QStringLiteral("csv");
        break;
    default:
        r.filter = QStringLiteral("HTML files (*.html)|*.html");
        r.defaultExtension = QStringLiteral("html");
        break;
    }
    return r;
}

void TfrmExport::exportClicked()
{
    // One export at a time: a second call while the task runs would start another task and mix two
    // progress values in one bar.
    if (m_running)
        return;
    const int type = chosenType();
    QString templatePath;
    if (type == 2) {
        QString refused;
        // The template is resolved before the save dialog opens, so the user does not pick a file
        // name for a report that would then be refused. An empty path means refusal, and the text
        // to show is then in refused.
        templatePath = ReportTemplatePath(options().TemplatesFolder, cbTemplate->currentText(), &refused);
        if (templatePath.isEmpty()) {
            dialogs().messageDlg(refused, MsgKind::Error, mbOk);
            return; // the dialog stays open
        }
    }
    const QString fileName = dialogs().saveFileName(saveRequest(type));
    if (fileName.isEmpty())
        return; // the dialog stays open
    Task* t = m_runner.start(
        std::make_unique<ExportViewTask>(m_view, rbSelected->isChecked(), type, fileName, templatePath));
    m_running = true;
    btnExport->setEnabled(false);
    pbExport->setValue(0);
    pbExport->setVisible(true);
    // The fraction is cut off, not rounded: 99.7 shows as 99.
    connect(t, &Task::progressChanged, pbExport, [this](double percent) { pbExport->setValue(int(percent)); });
    // The file name is captured by value because exportClicked has long returned when the task
    // ends.
    connect(t, &Task::ended, this, [this, fileName](bool written) { exportDone(fileName, written); });
}

void TfrmExport::exportDone(const QString& fileName, bool written)
{
    m_running = false;
    btnExport->setEnabled(true);
    pbExport->setVisible(false);
    // Hiding first takes the dialog off the screen while the report is opened; accept() below then
    // ends the modal loop.
    if (chkClose->isChecked())
        hide();
    // A file that was not written is not handed to the viewer.
    if (written && chkOpen->isChecked())
        OpenCreatedReport(fileName);
    if (chkClose->isChecked())
        accept();
    // Sent last, so a listener already finds exporting() false and the controls restored.
    emit exportEnded(written);
}

void ShowExportDialog(const CurrentViewSource& view, QWidget* parent)
{
    if (view.isEmpty()) {
        dialogs().messageDlg(QStringLiteral("No records in the List"), MsgKind::Information, mbOk);
        return;
    }
    // The dialog lives on the stack, so it and its runner are gone when this function returns,
    // while the caller's view still exists.
    TfrmExport dlg(view, parent);
    dlg.exec();
}

} // namespace svl
