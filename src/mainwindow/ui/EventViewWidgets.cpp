#include "EventViewWidgets.h"

#include "EventView.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace svl {

QIcon EventImage(int imageIndex)
{
    QStyle* s = QApplication::style();
    switch (imageIndex) {
    case 9: return s->standardIcon(QStyle::SP_MessageBoxCritical);
    case 10: return s->standardIcon(QStyle::SP_MessageBoxWarning);
    case 11: return s->standardIcon(QStyle::SP_MessageBoxInformation);
    case 12: return s->standardIcon(QStyle::SP_DialogYesButton);
    case 13: return s->standardIcon(QStyle::SP_DialogNoButton);
    case 42: return s->standardIcon(QStyle::SP_BrowserStop);
    case EventListModel::kReviewedImage: return s->standardIcon(QStyle::SP_DialogApplyButton);
    default: return QIcon();
    }
}

namespace {

// The caption and, behind it, the count in navy (never bold).
class BookDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        const QString count = index.data(EventBooksModel::CountTextRole).toString();
        if (count.isEmpty())
            return;
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QRect textRect =
            opt.widget->style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
        const int captionWidth = QFontMetrics(opt.font).horizontalAdvance(opt.text);
        QFont plain = option.font;
        plain.setBold(false);
        painter->save();
        painter->setFont(plain);
        painter->setPen(QColor(0, 0, 128));
        painter->drawText(textRect.adjusted(captionWidth + 6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, count);
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.rwidth() += QFontMetrics(option.font).horizontalAdvance(
                          index.data(EventBooksModel::CountTextRole).toString()) + 6;
        return s;
    }
};

} // namespace

EventBooksView::EventBooksView(EventViewController* controller, QWidget* parent)
    : QListView(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("lvEventBooks"));
    EventBooksModel* model = controller->books();
    model->setIconProvider([](bool disk, bool) {
        return QApplication::style()->standardIcon(disk ? QStyle::SP_DriveHDIcon : QStyle::SP_FileDialogDetailedView);
    });
    setModel(model);
    setItemDelegate(new BookDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { m_controller->selectBook(current.row()); });
    auto sync = [this](int row) {
        const QModelIndex i = m_controller->books()->index(row);
        if (selectionModel()->currentIndex() != i)
            selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
    };
    connect(model, &EventBooksModel::selectedRowChanged, this, sync);
    connect(model, &QAbstractItemModel::modelReset, this, [this, sync] { sync(m_controller->books()->selectedRow()); });
}

EventListView::EventListView(EventViewController* controller, QWidget* parent)
    : QTreeView(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("lvEvents"));
    EventListModel* model = controller->list();
    model->setIconProvider(&EventImage);
    setModel(model);
    setUniformRowHeights(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSortingEnabled(false); // the header click flips the direction itself
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(controller->sortColumn(), controller->sortOrder());
    header()->setMinimumSectionSize(22);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
        m_controller->headerClicked(column);
        header()->setSortIndicator(m_controller->sortColumn(), m_controller->sortOrder());
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &EventListView::onSelectionChanged);
    connect(controller, &EventViewController::listReloaded, this, [this](int rows) {
        header()->setSortIndicator(m_controller->sortColumn(), m_controller->sortOrder());
        if (rows > 0)
            selectionModel()->setCurrentIndex(m_controller->list()->index(0, 0),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    });
    applyColumnVisibility(false, false);
}

void EventListView::applyColumnVisibility(bool consolidated, bool showDescription)
{
    setColumnHidden(EventListModel::ColOccurred, !consolidated);
    setColumnHidden(EventListModel::ColDescription, !showDescription);
}

void EventListView::onSelectionChanged()
{
    // The first selected row is the one highest in the list.
    int first = -1;
    for (const QItemSelectionRange& r : selectionModel()->selection())
        if (first < 0 || r.top() < first)
            first = r.top();
    m_controller->setSelectedRow(first);
}

EventDetailPanel::EventDetailPanel(EventViewController* controller, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pnlEventDetail"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    m_caption = new QLabel(this);
    m_text = new QPlainTextEdit(this);
    m_text->setReadOnly(true);
    auto* links = new QHBoxLayout;
    const char* const texts[] = {"Look in Microsoft Knowledge Base", "Look in Event ID Database", "Search on Google"};
    for (int tag = 1; tag <= 3; ++tag) {
        auto* link = new QLabel(QStringLiteral("<a href=\"%1\" style=\"color:navy\">%2</a>").arg(tag).arg(texts[tag - 1]),
                                this);
        link->setObjectName(QStringLiteral("lblLook%1").arg(tag));
        link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        connect(link, &QLabel::linkActivated, controller, [controller](const QString& t) { controller->openLookup(t.toInt()); });
        links->addWidget(link);
    }
    links->addStretch();
    layout->addWidget(m_caption);
    layout->addWidget(m_text, 1);
    layout->addLayout(links);
    connect(controller, &EventViewController::detailChanged, this, [this](const QString& caption, const QString& text) {
        m_caption->setText(caption);
        m_text->setPlainText(text);
    });
}

QString EventDetailPanel::captionText() const
{
    return m_caption->text();
}

QString EventDetailPanel::detailText() const
{
    return m_text->toPlainText();
}

} // namespace svl
