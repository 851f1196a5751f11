#pragma once
// The "Active Directory Browser" window: scans the typed domains (or the computer's own) with a
// TADSIBrowseThread task, shows the found domains, containers and computers (those not in the
// current list marked), and adds the checked computers to the current list, one group per domain,
// followed by a status scan with the "Querying servers" window.

#include "ADSIBrowser.h"
#include "Task.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;
class QTreeView;

namespace svl {

class ServerTreePanel;

class TfrmAdsiBrowser : public QDialog {
    Q_OBJECT
public:
    // The window adds to the panel's tree and scans with its scanner.
    explicit TfrmAdsiBrowser(ServerTreePanel* panel, QWidget* parent = nullptr);
    ~TfrmAdsiBrowser() override;

    // Runs the main window's "Server and Credentials Manager"; true when it ran.
    std::function<bool()> ManageCredentials;
    // Trust for StartTLS (empty: libldap's configured trust); tests point it at their directory's.
    QString CACertFile;

    AdsiTreeModel* model() const { return m_model; }
    QTreeView* lvAdsi() const { return m_lvAdsi; }
    QComboBox* edScanDomain() const { return m_edScanDomain; }
    QComboBox* cbCred() const { return m_cbCred; }
    QToolButton* btnNewCrd() const { return m_btnNewCrd; }
    QCheckBox* cbScanForest() const { return m_cbScanForest; }
    QCheckBox* cbScanSubdomains() const { return m_cbScanSubdomains; }
    QCheckBox* cbOnlyServers() const { return m_cbOnlyServers; }
    QPushButton* btnRescan() const { return m_btnRescan; }
    QPushButton* btnAdd() const { return m_btnAdd; }
    QPushButton* btnClose() const { return m_btnClose; }
    QProgressBar* ProgressBar() const { return m_progress; }
    bool scanning() const { return m_scan != nullptr; }

    void StartScan();
    void aAddServersExecute();
    void FillCredentials();
    void UpdateAddButton();
    void UpdateControls();
    int SelectedCredentialId() const;
    void SelectCredential(int id);
    void SetAutodetect(bool autodetect);
    bool IsAutodetect() const;
    void SetNewServersFound(bool found);

signals:
    // A scan has ended and its results are shown (tests wait for it).
    void scanFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void ScanFinished();
    void btnNewCrdClick();

    ServerTreePanel* m_panel;
    AdsiTreeModel* m_model;
    QTreeView* m_lvAdsi = nullptr;
    QComboBox* m_edScanDomain = nullptr;
    QComboBox* m_cbCred = nullptr;
    QToolButton* m_btnNewCrd = nullptr;
    QCheckBox* m_cbScanForest = nullptr;
    QCheckBox* m_cbScanSubdomains = nullptr;
    QCheckBox* m_cbOnlyServers = nullptr;
    QPushButton* m_btnRescan = nullptr;
    QPushButton* m_btnAdd = nullptr;
    QPushButton* m_btnClose = nullptr;
    QProgressBar* m_progress = nullptr;
    QMenu* m_popup = nullptr;
    bool m_newServersFound = false;
    bool m_shown = false;
    QString m_browseErrors;
    QStringList m_incompleteDomains;
    Task* m_scan = nullptr;
    // Last member: destroyed first, so a scan still running is canceled and waited for before
    // anything it reports to is gone.
    TaskRunner m_tasks;
};

// "Add computers from Active Directory": the window, modal, released when it closes.
void ShowADSIBrowser(ServerTreePanel* panel, QWidget* parent, std::function<bool()> manageCredentials);

} // namespace svl
