#pragma once
// "Add Server Group" (TfrmAddSrvGroup): the name of a new group or folder and, for a group, its
// credential. The caller stores the row on OK.

#include <QDialog>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace svl {

class ServerTreeModel;

class TfrmAddSrvGroup : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAddSrvGroup(ServerTreeModel* tree, QWidget* parent = nullptr);
    ~TfrmAddSrvGroup() override;

    // A folder takes its group's credential: no credentials are offered.
    void SetFolderMode(bool folder);
    bool FolderMode() const { return m_folderMode; }
    // The chosen credential, shown or not; the list's default unless the user chose another.
    std::int32_t SelectedCrdID() const;
    void FillCredentials();
    QString groupName() const;

    QLineEdit* edSrvGroup = nullptr;
    QCheckBox* cbSpecCredEx = nullptr;
    QWidget* credentialsBox = nullptr;
    QComboBox* cbCred = nullptr;
    QToolButton* btnNewCrd = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    ServerTreeModel* m_tree;
    bool m_folderMode = false;
};

} // namespace svl
