#pragma once
// The "Server Connection Analyzer" window: runs the nine connection tests of one server on a
// TAnalyzeThread task and shows each row's outcome, details and duration as it completes.

#include "ConnectionAnalyzer.h"
#include "Task.h"

#include <QDialog>
#include <functional>

class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace svl {

class ServerTreeModel;
struct TServerRec;

class TfrmAnalizeSrvConnection : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAnalizeSrvConnection(QWidget* parent = nullptr);
    ~TfrmAnalizeSrvConnection() override;

    // The FQDN that the server list holds for a name (the main window's GetServerFQDN); without
    // it the stored FQDN is empty.
    std::function<QString(const QString& name)> GetServerFQDN;

    QLineEdit* edServer() const { return m_server; }
    QLineEdit* edUser() const { return m_user; }
    QLineEdit* edPassword() const { return m_password; }
    QTreeWidget* lvTasks() const { return m_tasksView; }
    QPlainTextEdit* mmDetails() const { return m_details; }
    QPushButton* btnAnalyze() const { return m_analyze; }
    QPushButton* btnClose() const { return m_close; }

    const QList<TTaskRec>& rows() const { return m_rows; }
    bool analyzing() const { return m_thread != nullptr; }

    // "Analyze" / "Cancel".
    void btnAnalyzeClick();

signals:
    // The button reads "Analyze" again after a run (tests wait for it).
    void analysisEnded();

protected:
    void done(int result) override;

private:
    void OnRow(const TTaskRec& row);
    void OnEnd();
    void showRow(int taskId);
    void showSelectedDetail();

    QLineEdit* m_server = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
    QTreeWidget* m_tasksView = nullptr;
    QPlainTextEdit* m_details = nullptr;
    QPushButton* m_analyze = nullptr;
    QPushButton* m_close = nullptr;
    QList<TTaskRec> m_rows;
    TAnalyzeThread* m_thread = nullptr;
    // Last member: destroyed first, so a run still going is stopped and waited for before
    // anything it reports to is gone.
    TaskRunner m_tasks;
};

// "Analyze Server Connection": the window, modal, with the server's FQDN (its name when it has
// none) and credentials when a server node is given, empty fields otherwise.
void ShowAnalyzeSrvConnection(QWidget* parent, const ServerTreeModel* model, const TServerRec* server);

} // namespace svl
