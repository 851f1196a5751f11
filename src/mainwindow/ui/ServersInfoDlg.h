#pragma once
// "Server Information": one row of hardware and system details per online server of the current
// list, as the server-information run delivers them, with CSV and HTML exports. The window owns
// its run: closing it while the workers read stops the run and waits for it, so no result reaches
// a freed window.

#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QTableView;

namespace svl {

class ServersInfoModel;
class TServerInfoRun;
struct TServerRec;
struct TThLServerInf;

class TfrmServersInfo : public QDialog {
    Q_OBJECT
public:
    // servers: the server nodes of the current list (those of status 5 are read).
    TfrmServersInfo(std::function<QList<TServerRec>()> servers, QWidget* parent = nullptr);
    ~TfrmServersInfo() override;

    // Starts a run for this window (StartServerInfo): the pending names, BeginRefresh.
    void StartServerInfo();
    ServersInfoModel* model() const { return m_model; }
    TServerInfoRun* run() const { return m_run.get(); }
    QTableView* lvSrvInfo() const { return m_grid; }
    QPushButton* btnRefresh() const { return m_refresh; }
    QPushButton* btnExportCsv() const { return m_exportCsv; }
    QPushButton* btnExportHtml() const { return m_exportHtml; }
    QString statusText() const;

    void WMSrvInfoReady(const TThLServerInf& info);
    void WMSrvInfoDone();
    // "Export to CSV" (tag 1) and "Export to HTML" (tag 2).
    void exportGrid(int tag);

protected:
    void done(int result) override;

private:
    void setBusy(bool busy);
    void saveLayout();

    std::function<QList<TServerRec>()> m_servers;
    std::unique_ptr<TServerInfoRun> m_run;
    ServersInfoModel* m_model;
    QTableView* m_grid;
    QLabel* m_status;
    QPushButton* m_refresh;
    QPushButton* m_exportCsv;
    QPushButton* m_exportHtml;
    QPushButton* m_close;
    bool m_busy = false;
    bool m_layoutSaved = false;
};

// "Server Information": the window for the current list, modal.
void ShowServersInfo(QWidget* parent, std::function<QList<TServerRec>()> servers);

} // namespace svl
