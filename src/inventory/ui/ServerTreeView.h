#pragma once
// The server tree widget (lvServers): a view over the ServerTreeModel with the node pictures,
// the navy "(user)" text behind a name, bold groups, selection on one level only, and the click
// that rebuilds the server index.

#include <QTreeView>

namespace svl {

class ServerTreeModel;

class ServerTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit ServerTreeView(QWidget* parent = nullptr);
    void setServerModel(ServerTreeModel* model);
    ServerTreeModel* serverModel() const { return m_model; }

    // Pictures: group, folder and one per server status code.
    static QIcon GroupIcon();
    static QIcon FolderIcon();
    static QIcon StatusIcon(int status);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void keepOneLevel(const QModelIndex& current);

    ServerTreeModel* m_model = nullptr;
};

} // namespace svl
