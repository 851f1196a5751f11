#pragma once
// "Add Server" (TfrmAddSingleSystem): adds computers to the current list one name at a time, each
// tested for access on a worker thread (SingleServerAdder) and added with the status it gave.
// ShowAddServer is the whole command, with the offer to collect the added servers' events.

#include "AddServer.h"
#include "ServerTreeModel.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace svl {

class TfrmAddSingleSystem : public QDialog {
    Q_OBJECT
public:
    // Opening: the credentials, then the starting group (the default group is made when the list
    // has none), its CrdID selected, "Use parent domain credentials" ticked and hidden with the box.
    TfrmAddSingleSystem(ServerTreeModel* tree, const QModelIndex& firstSelected, const QString& defaultGroupName,
                        QWidget* parent = nullptr);

    void FillCredentials();
    std::int32_t SelectedCrdID() const;
    void SelectCrdID(std::int32_t crdId);
    // The chosen group or folder (GrpID 0 when the list has none).
    GroupChoice chosenGroup() const;
    void chooseGroup(std::int32_t grpId);
    // "Add Server" (and Enter in the name field): starts the test of the typed name.
    void btnAddClick();
    SingleServerAdder* adder() const { return m_adder; }

    QLineEdit* edSrvName = nullptr;
    QComboBox* lcbSrvGroups = nullptr;
    QPushButton* btnAddSG = nullptr;
    QCheckBox* cbSpecCredEx = nullptr;
    QWidget* credentialsBox = nullptr;
    QCheckBox* cbUseDom = nullptr;
    QComboBox* cbCred = nullptr;
    QToolButton* btnAddCred = nullptr;
    QLabel* lblState = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void reject() override;

private:
    void fillGroups(std::int32_t select);
    void updateControls();
    void addFinished(std::int32_t srvId, bool clearName);

    ServerTreeModel* m_tree;
    SingleServerAdder* m_adder;
    QList<GroupChoice> m_groups;
};

// "Add computers by Name": the dialog, then the server index and the count of added servers that
// answered well, and the question whether to collect their events; startRetrieval runs on Yes.
void ShowAddServer(ServerTreeModel* tree, QWidget* parent, const QModelIndex& firstSelected,
                   const QString& defaultGroupName, const std::function<bool()>& getEventsEnabled,
                   const std::function<void()>& startRetrieval);

} // namespace svl
