#pragma once
// The server panel of the main window: the server tree over its model, the status scans with
// their "Querying servers" model and the 60-second online-status timer.

#include <QTimer>
#include <QWidget>

class QLabel;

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
    QTimer& onlineStatusTimer() { return m_tmrOnline; }

private:
    ServerTreeModel* m_model = nullptr;
    ServerTreeView* m_view = nullptr;
    SrvQueryModel* m_query = nullptr;
    ServerStatusScanner* m_scanner = nullptr;
    QLabel* m_listName = nullptr;
    QTimer m_tmrOnline;
};

} // namespace svl
