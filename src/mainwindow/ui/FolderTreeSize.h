#pragma once
// "Folder Tree Size Scanner": a thin window over FolderTreeScanner. The tree of folders with their
// sizes and percentages on the left, the content of the selected folder on the right, three status
// panels below. Closing during a scan cancels it and closes when the last worker has ended.

#include <QDialog>

class QComboBox;
class QFileSystemModel;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace svl {

class FolderTreeScanner;

class TfrmFolderTreeSize : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFolderTreeSize(QWidget* parent = nullptr);
    ~TfrmFolderTreeSize() override;

    // The folder to scan (a local folder or a server's drive share), shown in the edit.
    void SetRootFolder(const QString& path);
    QString rootFolder() const;
    FolderTreeScanner* scanner() const { return m_scanner; }

    // The controls, for tests.
    QPushButton* btnScan() const { return m_scan; }
    QPushButton* btnBrowse() const { return m_browse; }
    QComboBox* cbPriority() const { return m_priority; }
    QLabel* statusText() const { return m_status; }
    QTreeView* vstFolderTree() const { return m_tree; }
    QTreeView* vstBrowse() const { return m_browseView; }
    QString statusPanel(int i) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void scanClicked();
    void browseClicked();
    void EnableOptions(bool enabled);
    void stateChanged(int state);
    void folderSelected();

    FolderTreeScanner* m_scanner;
    QLineEdit* m_root;
    QPushButton* m_browse;
    QPushButton* m_scan;
    QLabel* m_status;
    QGroupBox* m_options;
    QComboBox* m_priority;
    QTreeView* m_tree;
    QTreeView* m_browseView;
    QFileSystemModel* m_files;
    QLabel* m_panels[3];
};

// "Folder Tree Size Scan ...": the tool for one folder, modal.
void ShowFolderTreeSize(QWidget* parent, const QString& rootFolder);

} // namespace svl
