/*
 * Shows the server tree and turns mouse and selection events into calls on the model or a menu
 * signal. The delegate takes a node's kind, status and second text from the model's roles and
 * paints them as an icon and an extra navy text. Selection changes pass through keepOneLevel,
 * which drops nodes at another depth than the current one. setServerModel has to run before
 * selection works, since it supplies the selection model these handlers use.
 */
#include "ServerTreeView.h"

#include "ServerTreeModel.h"
#include "StatusDisc.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>

namespace svl {

namespace {

// Counts the valid parents: a top-level node gives 0, a node inside a child of a top-level node
// gives 2.
int depthOf(QModelIndex i)
{
    int d = 0;
    while (i.parent().isValid()) {
        i = i.parent();
        ++d;
    }
    return d;
}

// Draws the node picture and, behind the name, the credential text in navy (not bold).
class ServerTreeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The base class sets HasDecoration only when the model supplies a decoration. It is forced
    // here because the icon comes from the delegate, and without the flag the style would neither
    // draw it nor leave room for it. Kinds other than group and folder get a status disc.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->features |= QStyleOptionViewItem::HasDecoration;
        switch (index.data(ServerTreeModel::KindRole).toInt()) {
        case NodeGroup: option->icon = ServerTreeView::GroupIcon(); break;
        case NodeFolder: option->icon = ServerTreeView::FolderIcon(); break;
        default: option->icon = ServerTreeView::StatusIcon(index.data(ServerTreeModel::StatusRole).toInt()); break;
        }
    }

    // The base class paints the whole row first and the second text goes on top, so an empty
    // second text needs nothing more.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        const QString second = index.data(ServerTreeModel::SecondTextRole).toString();
        if (second.isEmpty())
            return;
        // The option passed in has no text, icon or font of this node yet. It is filled again on a
        // copy so that the text rectangle and the name width match what the base class has just
        // painted.
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget* w = opt.widget;
        QStyle* style = w ? w->style() : QApplication::style();
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, w);
        const int nameWidth = opt.fontMetrics.horizontalAdvance(opt.text);
        QFont plain = opt.font;
        plain.setBold(false);
        painter->save();
        painter->setFont(plain);
        painter->setPen(QColor(0x00, 0x00, 0x80));
        // Starts 8 pixels behind the name: with a text rectangle beginning at 30 and a name 50
        // wide, the second text begins at 88.
        const QRect r = textRect.adjusted(nameWidth + 8, 0, 0, 0);
        painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, second);
        painter->restore();
    }

    // The rename editor takes no more than the name column holds.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setMaxLength(128);
        return editor;
    }

    // Adds the width of the second text and the same 8-pixel gap that paint uses; the two have to
    // change together. A second text 60 wide makes the hint 68 wider.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        const QString second = index.data(ServerTreeModel::SecondTextRole).toString();
        if (!second.isEmpty())
            s.rwidth() += option.fontMetrics.horizontalAdvance(second) + 8;
        return s;
    }
};

} // namespace

QIcon ServerTreeView::GroupIcon()
{
    return QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon);
}

QIcon ServerTreeView::FolderIcon()
{
    return QApplication::style()->standardIcon(QStyle::SP_DirIcon);
}

// Any code outside 1 to 5 gives the pale disc, including the 0 that a missing status value
// converts to.
QIcon ServerTreeView::StatusIcon(int status)
{
    switch (status) {
    case 1: return StatusDiscIcon(QColor(0x80, 0x80, 0x80));
    case 2: return StatusDiscIcon(QColor(0xE0, 0x00, 0x00));
    case 3: return StatusDiscIcon(QColor(0xE0, 0x60, 0x00));
    case 4: return StatusDiscIcon(QColor(0xE0, 0xA0, 0x00));
    case 5: return StatusDiscIcon(QColor(0x00, 0xA0, 0x00));
    default: return StatusDiscIcon(QColor(0xC8, 0xC8, 0xD8));
    }
}

ServerTreeView::ServerTreeView(QWidget* parent) : QTreeView(parent)
{
    setObjectName(QStringLiteral("lvServers"));
    setItemDelegate(new ServerTreeDelegate(this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformRowHeights(true);
    // Renaming starts from its command (or F2), not from a click.
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Without a default action, a view in DragDrop mode starts a plain drag as a copy when the
    // model supports copying.
    setDefaultDropAction(Qt::MoveAction);
    header()->setStretchLastSection(true);
}

// Expects one call per view, since it adds connections without removing earlier ones. setModel
// comes first because it creates the selection model connected below.
void ServerTreeView::setServerModel(ServerTreeModel* model)
{
    m_model = model;
    setModel(model);
    // A reset makes the view forget which nodes were open. The view's own reset handler was
    // connected earlier, in setModel, so it has finished before expandAll runs.
    connect(model, &QAbstractItemModel::modelReset, this, &QTreeView::expandAll);
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex& parent, int, int) {
                // Rows added at the top level have an invalid parent, and there is nothing to
                // expand for them.
                if (parent.isValid())
                    expand(parent);
            });
    // A drop shows the moved nodes in their new place.
    connect(model, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int, int, const QModelIndex& destination, int) {
                if (destination.isValid())
                    expand(destination);
            });
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) { keepOneLevel(current); });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { keepOneLevel(currentIndex()); });
    expandAll();
}

// Deselects the nodes whose depth differs from that of the current one: with the current node at
// depth 1, a selected node at depth 2 is dropped. The deselection raises selectionChanged and so
// calls this again, but that pass finds nothing to drop and ends. Without a current node the
// selection stays as it is.
void ServerTreeView::keepOneLevel(const QModelIndex& current)
{
    if (!current.isValid())
        return;
    const int level = depthOf(current);
    QItemSelection drop;
    for (const QModelIndex& i : selectionModel()->selectedIndexes())
        if (depthOf(i) != level)
            drop.select(i, i);
    if (!drop.isEmpty())
        selectionModel()->select(drop, QItemSelectionModel::Deselect);
}

void ServerTreeView::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class finishes the click first, so TreeClicked runs after the view has handled it.
    // It is called for a release on empty space too.
    QTreeView::mouseReleaseEvent(event);
    if (m_model)
        m_model->TreeClicked();
}

void ServerTreeView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex i = indexAt(event->pos());
    // A right click on a node that is already selected keeps a multiple selection for the menu; on
    // empty space this handler leaves the selection alone.
    if (i.isValid() && !selectionModel()->isSelected(i))
        selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
    emit menuRequested(event->globalPos());
    event->accept();
}

// Before a model is set there may be no selection model, which counts as nothing selected.
QModelIndexList ServerTreeView::selectedNodes() const
{
    return selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
}

QModelIndex ServerTreeView::firstSelectedNode() const
{
    const QModelIndexList nodes = selectedNodes();
    return nodes.isEmpty() ? QModelIndex() : nodes.first();
}

} // namespace svl
