#pragma once
// "Export Log": a quick report of the rows of the current view, in one of the four formats.

#include "DialogService.h"
#include "Task.h"

#include <QComboBox>
#include <QDialog>

class QCheckBox;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace svl {

class CurrentViewSource;

// A combo box whose list is refilled with the "*.htm" files of a folder each time it opens.
class TemplateComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TemplateComboBox(QWidget* parent = nullptr) : QComboBox(parent) {}
    QString folder;
    void refill();
    void showPopup() override;
};

class TfrmExport : public QDialog {
    Q_OBJECT
public:
    explicit TfrmExport(const CurrentViewSource& view, QWidget* parent = nullptr);

    // 1 PDF, 2 HTML, 3 TXT, 4 CSV by the chosen format; 2 when none is chosen.
    int chosenType() const;
    // The save dialog of a report type: title, filter and default extension.
    static FileDialogRequest saveRequest(int reportType);

    // "Export ...": asks for the file and starts the export, which runs on a worker while the
    // dialog shows its progress; at its end the dialog closes (when asked) and opens the file
    // when it was written. Closing the dialog meanwhile cancels the export.
    void exportClicked();
    bool exporting() const { return m_running; }

    QRadioButton* rbPDF;
    QRadioButton* rbHTML;
    QRadioButton* rbTXT;
    QRadioButton* rbCSV;
    TemplateComboBox* cbTemplate;
    QRadioButton* rbAll;
    QRadioButton* rbSelected;
    QCheckBox* chkOpen;
    QCheckBox* chkClose;
    QPushButton* btnExport;
    QPushButton* btnClose;
    QProgressBar* pbExport;

signals:
    // An export ended (written: the file stands).
    void exportEnded(bool written);

private:
    void exportDone(const QString& fileName, bool written);

    const CurrentViewSource& m_view;
    TaskRunner m_runner;
    bool m_running = false;
};

// The main window's "Export Log ..." action: the dialog when the list holds rows, otherwise the
// information "No records in the List".
void ShowExportDialog(const CurrentViewSource& view, QWidget* parent = nullptr);

} // namespace svl
