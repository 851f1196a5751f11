#pragma once
// "Creating Reports": the reports that run in the background, each with its progress and a Cancel
// button. The window owns the runner the program's reports run on (ReportEnvironment::runner): it
// lives as long as the main window, and destroying it cancels the reports still running and
// waits for them. It shows itself while a report runs, except in a tray run.

#include "Task.h"

#include <QDialog>

#include <functional>

class QVBoxLayout;

namespace svl {

class TfrmReportProgress : public QDialog {
    Q_OBJECT
public:
    explicit TfrmReportProgress(QWidget* parent = nullptr);
    ~TfrmReportProgress() override;

    TaskRunner& runner() { return m_runner; }
    // Shows a row for a report started on the runner, until it ends.
    void track(Task* report, const QString& name);
    // The reports shown (tests).
    int rowCount() const;
    // Whether the window may show itself (not in a tray run); default: always.
    std::function<bool()> mayShow;

private:
    TaskRunner m_runner;
    QVBoxLayout* m_rows = nullptr;
};

} // namespace svl
