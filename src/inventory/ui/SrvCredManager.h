#pragma once
// "Server and Credentials Manager" (TfrmSrvCredManager): every server list with its default
// credential and, for the selected list, its stored credentials. Lists are created, renamed,
// commented, removed and switched to; credentials created, modified, removed and made default.

#include "ServerLists.h"

#include <QDialog>
#include <functional>

#include <optional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace svl {

class ServerTreeModel;

class TfrmSrvCredManager : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSrvCredManager(ServerTreeModel* tree, QWidget* parent = nullptr);

    void FillServerLists();
    void FillCredentials();
    // 1 browsing, 0 editing one list's name and comment.
    void SetEditMode(int mode);
    int EditMode() const { return m_editMode; }
    void SelectList(std::int32_t lstId);
    std::int32_t ListToSelect() const { return m_listToSelect; }
    void UpdateListButtons();
    void UpdateCredentialButtons();
    // The list selected in the server-list view (0: none).
    std::int32_t selectedListId() const;
    // The credential entry selected (-1: none; 0 is "Current Logged on User").
    std::int32_t selectedCrdId() const;
    // "Switch to selected Server List" closed the window: the list to make current (0: none).
    std::int32_t switchToListId() const { return m_switchTo; }

    // Whether servers may be removed now (the text of the refusal; empty: they may), from the
    // window that opened the manager: a server list is deleted only then.
    std::function<QString()> removalRefusal;

    // The buttons' commands.
    void NewList();
    void ModifyOrSave();
    void RemoveOrCancel();
    void SwitchToSelected();
    void NewCredential();
    void ModifyCredential();
    void RemoveCredential();
    void SetAsDefault();

    QTreeWidget* vstSrvList = nullptr;
    QTreeWidget* vstCredentials = nullptr;
    QGroupBox* gbCredentials = nullptr;
    QLabel* lblName = nullptr;
    QLabel* lblComment = nullptr;
    QLineEdit* edName = nullptr;
    QPlainTextEdit* edComment = nullptr;
    QPushButton* btnNew = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnSwitch = nullptr;
    QPushButton* btnCrdAdd = nullptr;
    QPushButton* btnCrdEdit = nullptr;
    QPushButton* btnCrdDelete = nullptr;
    QPushButton* btnCrdDefault = nullptr;
    QPushButton* btnClose = nullptr;

public slots:
    void done(int result) override;

private:
    void listSelected();
    bool editCredential(std::int32_t crdId);
    // The selected list's name as stored; nullopt when it could not be read (the box said why).
    std::optional<QString> selectedListName() const;
    void listsChanged(std::int32_t lstId);

    ServerTreeModel* m_tree;
    int m_editMode = 1;
    std::int32_t m_listToSelect = 0;
    std::int32_t m_editingList = 0; // the row being edited (0: a new list)
    std::int32_t m_switchTo = 0;
};

} // namespace svl
