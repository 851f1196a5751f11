#pragma once
// "Modify Server Credentials" / "Modify Server Group Credentials" (TfrmEditSrvCred): the credential
// of one group or server, with "Use parent domain credentials" for a server. The caller applies the
// chosen CrdID on OK ("Change Credentials").

#include "svlRecords.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace svl {

class ServerTreeModel;

class TfrmEditSrvCred : public QDialog {
    Q_OBJECT
public:
    explicit TfrmEditSrvCred(ServerTreeModel* tree, QWidget* parent = nullptr);

    // The node being changed: captions, its name, its CrdID selected, the box for a server.
    void SetNode(const TServerRec& node);
    // The CrdID of the server's group or folder, selected while the box is ticked.
    void SetParentCrdID(std::int32_t crdId);
    std::int32_t ParentCrdID() const { return m_parentCrdId; }
    std::int32_t SelectedCrdID() const;
    void SelectCrdID(std::int32_t crdId);
    void FillCredentials();
    // The drop-down and the button are usable only while the box is not ticked.
    void UpdateControls();

    QLabel* lblPrompt = nullptr;
    QLabel* lbSrvName = nullptr;
    QComboBox* cbCred = nullptr;
    QCheckBox* cbUseDom = nullptr;
    QToolButton* btnAddCred = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    ServerTreeModel* m_tree;
    std::int32_t m_parentCrdId = 0;
};

} // namespace svl
