#pragma once
// The server tree widget (lvServers): a view over the ServerTreeModel with the node pictures,
// the navy "(user)" text behind a name, bold groups, selection on one level only, the click
// that rebuilds the server index, in-place renaming of groups and folders, and dragging folders
// and servers onto groups and folders (the model decides and moves; nothing is removed by the
// view).

#include <QTreeView>

namespace svl {

class ServerTreeModel;

class ServerTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit ServerTreeView(QWidget* parent = nullptr);
    void setServerModel(ServerTreeModel* model);
    ServerTreeModel* serverModel() const { return m_model; }

    // The selected nodes; the first selected one (in selection order) or an invalid index.
    QModelIndexList selectedNodes() const;
    QModelIndex firstSelectedNode() const;

    // Pictures: group, folder and one per server status code.
    static QIcon GroupIcon();
    static QIcon FolderIcon();
    static QIcon StatusIcon(int status);

signals:
    // A right click (after selecting the node under the mouse): the owner shows the tree's menu.
    void menuRequested(const QPoint& globalPos);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void keepOneLevel(const QModelIndex& current);

    ServerTreeModel* m_model = nullptr;
};

} // namespace svl
