#pragma once
// The server-list dialog (TfrmEditServerList: a list's name and comment) and the list manager
// (TfrmAdvListManage: the credentials of the current list, all server lists, or the saved report
// definitions, in the manage or the pick style).

#include "ServerLists.h"

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace svl {

class ServerTreeModel;

class TfrmEditServerList : public QDialog {
    Q_OBJECT
public:
    explicit TfrmEditServerList(QWidget* parent = nullptr);
    // Modify mode: "Modify Server List Properties".
    void SetModifyMode(bool modify);
    void setValues(const QString& name, const QString& comment);
    QString listName() const;
    QString listComment() const;

    QLineEdit* edName = nullptr;
    QPlainTextEdit* edComment = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
};

// What the saved-reports kind asks of the report windows (installed by the main window).
struct ReportListHooks {
    std::function<bool(QWidget* parent)> newReport;         // the report wizard; true on Finish
    std::function<bool(int id, QWidget* parent)> editReport; // its properties; true on OK
    std::function<void(int id)> runReport;                  // made now and opened
};

class TfrmAdvListManage : public QDialog {
    Q_OBJECT
public:
    TfrmAdvListManage(ServerTreeModel* tree, QWidget* parent = nullptr);

    // Called in this order before the dialog is shown.
    void SetListKind(int kind);
    void SetDialogStyle(int style);
    int ListKind() const { return m_kind; }
    int DialogStyle() const { return m_style; }
    bool EditOnDoubleClick = true;
    ReportListHooks reports;
    // Whether servers may be removed now (the text of the refusal; empty: they may), from the
    // window that opened the manager: a server list is deleted only then.
    std::function<QString()> removalRefusal;

    void FillList();
    void UpdateButtons();
    // The Id of the selected entry, 0 without one.
    int selectedId() const;
    void selectId(int id);
    // "Switch To" closed the dialog: the list to make current (0: none).
    int switchToListId() const { return m_switchTo; }

    void New();
    void Edit();
    void Remove();
    void Fourth();

    QLabel* lblHeader1 = nullptr;
    QLabel* lblHeader2 = nullptr;
    QLabel* lblList = nullptr;
    QListWidget* lst = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnSwitch = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void lstChange();
    bool editServerList(int lstId);
    bool editCredential(int crdId);

    ServerTreeModel* m_tree;
    int m_kind = ListKindServerLists;
    int m_style = ListStyleManage;
    int m_switchTo = 0;
};

} // namespace svl
