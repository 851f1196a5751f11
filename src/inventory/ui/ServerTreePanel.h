#pragma once
// The server panel of the main window: the server tree over its model, the status scans with
// their "Querying servers" model and the 60-second online-status timer.

#include <QTimer>
#include <QWidget>

class QLabel;
class QToolButton;

namespace svl {

class ServerStatusScanner;
class ServerTreeModel;
class ServerTreeView;
class SrvQueryModel;

class ServerTreePanel : public QWidget {
    Q_OBJECT
public:
    // The panel works on the named database connection (the main window's).
    explicit ServerTreePanel(const QString& connectionName, QWidget* parent = nullptr);
    ~ServerTreePanel() override;

    ServerTreeModel* model() const { return m_model; }
    ServerTreeView* view() const { return m_view; }
    SrvQueryModel* queryModel() const { return m_query; }
    ServerStatusScanner* scanner() const { return m_scanner; }
    QLabel* listNameLabel() const { return m_listName; }
    // Beside the list name: a drop-down of the server-list commands (the main window fills it).
    QToolButton* listMenuButton() const { return m_listMenu; }
    QTimer& onlineStatusTimer() { return m_tmrOnline; }

private:
    ServerTreeModel* m_model = nullptr;
    ServerTreeView* m_view = nullptr;
    SrvQueryModel* m_query = nullptr;
    ServerStatusScanner* m_scanner = nullptr;
    QLabel* m_listName = nullptr;
    QToolButton* m_listMenu = nullptr;
    QTimer m_tmrOnline;
};

} // namespace svl
