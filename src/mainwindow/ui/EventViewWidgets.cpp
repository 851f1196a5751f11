/*
 * Builds the event log list, the event table, the detail panel and the view options as widgets
 * around one shared EventViewController. User actions go into the controller, and its signals or
 * its models' signals bring the resulting state back to the widgets. The table shows either the
 * event list or the disk list, and keeps a separate selection for each so that a switch loses
 * neither. Column widths and view settings live mostly in the global options(), so the widgets
 * read them on setup and write them back on change. A widget must have its model set before its
 * selection model is used.
 */
#include "EventViewWidgets.h"

#include "EventView.h"
#include "LinkLabel.h"
#include "ListModePeriod.h"

#include "Options.h"
#include "svlText.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QToolTip>
#include <QToolButton>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace svl {

// Translates an image-list position into an icon of the current application style. A position
// without a case gives a null QIcon, not an error.
static QIcon styleImage(int imageIndex)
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

QIcon EventImage(int imageIndex)
{
    // Painting asks for an icon per visible cell: each is made once.
    static QHash<int, QIcon> cache;
    // A null icon from an unknown position is stored too, so asking for it again costs only the
    // lookup. The cache has no lock, so calls belong on the GUI thread, as icon work does anyway.
    auto it = cache.find(imageIndex);
    if (it == cache.end())
        it = cache.insert(imageIndex, styleImage(imageIndex));
    return it.value();
}

namespace {

// The caption and, behind it, the count in navy (never bold).
class BookDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The base class draws background, selection and caption first; the count is then painted on
    // top, so the order matters. A row with an empty count text gets the standard look only.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        const QString count = index.data(EventBooksModel::CountTextRole).toString();
        if (count.isEmpty())
            return;
        // The option passed in is const and not yet filled from the model. initStyleOption puts
        // the row's text, font and icon into the copy, which the text rectangle and the caption
        // width below depend on.
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QRect textRect =
            opt.widget->style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
        // Measured with the row's own font, which the model may make bold, so the count starts
        // behind the caption as it is really drawn.
        const int captionWidth = QFontMetrics(opt.font).horizontalAdvance(opt.text);
        // Taken from the view's option and not from opt, with bold switched off, so that a bold
        // caption does not pass its weight on to the count.
        QFont plain = option.font;
        plain.setBold(false);
        painter->save();
        painter->setFont(plain);
        // The link colour of the style (navy on the light ones), readable on the selection too.
        painter->setPen(opt.state & QStyle::State_Selected ? opt.palette.color(QPalette::HighlightedText)
                                                           : opt.palette.color(QPalette::Link));
        // The left edge moves by the caption width plus a gap of 6: a caption 80 pixels wide puts
        // the count 86 pixels into the text rectangle.
        painter->drawText(textRect.adjusted(captionWidth + 6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, count);
        painter->restore();
    }
    // Widens the standard size by what paint adds, so both must use the same gap of 6. A count 20
    // pixels wide adds 26; an empty count still adds the 6.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.rwidth() += QFontMetrics(option.font).horizontalAdvance(
                          index.data(EventBooksModel::CountTextRole).toString()) + 6;
        return s;
    }
};

} // namespace

// Ties the view's current row to the controller's selected book in both directions. The view
// reports a new current row through selectBook, and the books model reports its own changes
// through selectedRowChanged.
EventBooksView::EventBooksView(EventViewController* controller, QWidget* parent)
    : QListView(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("lvEventBooks"));
    EventBooksModel* model = controller->books();
    model->setIconProvider([](bool disk, bool) {
        return QApplication::style()->standardIcon(disk ? QStyle::SP_DriveHDIcon : QStyle::SP_FileDialogDetailedView);
    });
    // setModel gives the view a new selection model, so the connections to selectionModel() have
    // to come after it.
    setModel(model);
    setItemDelegate(new BookDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { m_controller->selectBook(current.row()); });
    // Moves the view to the row the model names. The comparison skips a row that is already
    // current, so a change that began in the view does not come round to it again.
    auto sync = [this](int row) {
        const QModelIndex i = m_controller->books()->index(row);
        if (selectionModel()->currentIndex() != i)
            selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
    };
    connect(model, &EventBooksModel::selectedRowChanged, this, sync);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The menu's commands work on the selected book, so the row under the mouse is selected
        // before the menu is filled. A click on empty space keeps the present selection.
        const QModelIndex under = indexAt(at);
        if (under.isValid())
            m_controller->selectBook(under.row());
        QMenu menu(this);
        fillContextMenu(menu);
        menu.exec(viewport()->mapToGlobal(at));
    });
    // A reset clears the view's current row. This connection was made after setModel, so it runs
    // after the view's own reset handling and can put the model's selected row back.
    connect(model, &QAbstractItemModel::modelReset, this, [this, sync] { sync(m_controller->books()->selectedRow()); });
}

// Fills the menu from the state at the moment of opening. The book pointer is null without a
// selection, and then serves as the "disabled" value for the commands that need a book. The
// lambdas do not capture it, as the list may change before they run.
void EventBooksView::fillContextMenu(QMenu& menu)
{
    EventViewController* c = m_controller;
    const TEventBook* b = c->books()->book(c->books()->selectedRow());
    menu.addAction(QStringLiteral("Check All Event Logs"), c, &EventViewController::CheckAllEventLogs);
    menu.addAction(QStringLiteral("Remove Selected"), c, &EventViewController::RemoveSelectedEventLog)->setEnabled(b);
    menu.addAction(QStringLiteral("Clear All Events"), c, &EventViewController::ClearAllEvents)->setEnabled(b);
    // The notice comes after the hiding, and only if the option is on and the owner has supplied
    // customWarning.
    menu.addAction(QStringLiteral("Hide this Event Log"), this, [this, c] {
        c->HideSelectedEventLog();
        if (options().ShowHiddenBooksWarning && customWarning)
            customWarning(2);
    })->setEnabled(b);
    QAction* clearIgnored = menu.addAction(QStringLiteral("Clear Ignored Event Logs"), c,
                                           &EventViewController::ClearIgnoredEventLogs);
    clearIgnored->setObjectName(QStringLiteral("aClearEVBIgnored"));
    clearIgnored->setEnabled(!options().IgnoredEventLogs.isEmpty());
    // Left out for a disk log, but present and disabled when nothing is selected, as the first
    // half of the condition lets the null case in.
    if (!b || !b->IsDiskLog)
        menu.addAction(QStringLiteral("Servers having this Event Log"), this, [this, c] {
            // No value means there is nothing to show and no window opens. A value holding an
            // empty list does open the window, with no servers in it.
            if (const std::optional<QStringList> servers = c->ServersHavingSelectedEventLog())
                ShowServersHavingEventLog(this, c->SelectedEventLog(true), *servers);
        })->setEnabled(b);
    if (b && b->IsDiskLog && folderTreeSizeAction)
        menu.addAction(folderTreeSizeAction);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Refresh Events"), c, &EventViewController::RefreshEventBooks);
}

// Sets up the table in event mode and prepares the second selection model that disk mode will use.
// Later changes arrive as controller signals: a reload, a change of visible columns or a change of
// list mode.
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
    // The header turns its own arrow on a click. Setting the indicator from the controller
    // afterwards makes it show the order really in use, whatever the header chose.
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
        m_controller->headerClicked(column);
        header()->setSortIndicator(m_controller->sortColumn(), m_controller->sortOrder());
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &EventListView::onSelectionChanged);
    // A reload that brings rows selects the first of them, which also sends the selection on to
    // the controller. With 0 rows no current row is set.
    connect(controller, &EventViewController::listReloaded, this, [this](int rows) {
        header()->setSortIndicator(m_controller->sortColumn(), m_controller->sortOrder());
        if (rows > 0)
            selectionModel()->setCurrentIndex(this->model()->index(0, 0),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    });
    // Ignored in disk mode, where the same column numbers hold other data. setListMode applies the
    // current settings when the event list returns.
    connect(controller, &EventViewController::columnsChanged, this, [this](bool consolidated, bool description) {
        if (m_mode == 0)
            applyColumnVisibility(consolidated, description);
    });
    connect(controller, &EventViewController::listModeChanged, this, &EventListView::setListMode);
    // Kept so that setListMode can put this same object back after the disk list has been shown;
    // observers connected to it then need no new connection.
    m_eventSelection = selectionModel();
    controller->diskList()->setIconProvider(&EventImage);
    m_diskSelection = new QItemSelectionModel(controller->diskList(), this);
    connect(m_diskSelection, &QItemSelectionModel::selectionChanged, this, &EventListView::onSelectionChanged);
    // Only disk mode reacts, and only with exactly one selected row, so a double click while
    // several rows are selected activates nothing.
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (m_mode == 1 && index.isValid() && selectionModel()->selectedRows().size() == 1)
            emit diskRowActivated(index.row());
    });
    ApplyColumnLayout();
    // Column 5 never narrower than 60 pixels, column 9 than 22.
    connect(header(), &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        // The resize below raises this signal again, now with the minimum itself as size, so the
        // second pass stops. For example, the user column dragged to 40 is set to 60, and 60 is
        // not less than 60. Disk mode has a minimum of 0 and never corrects.
        const int least = m_mode == 1 ? 0
                          : column == EventListModel::ColUser ? 60
                          : column == EventListModel::ColReviewed ? 22 : 0;
        if (size < least && !isColumnHidden(column))
            header()->resizeSection(column, least);
    });
    applyColumnVisibility(options().ViewConsolidated, controller->showDescriptionLine());

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &EventListView::showContextMenu);
}

void EventListView::showContextMenu(const QPoint& at)
{
    QMenu menu(this);
    fillContextMenu(menu);
    menu.exec(viewport()->mapToGlobal(at));
}

// Builds the menu for the mode shown: disk mode starts with the actions supplied by the owner,
// event mode with the view choices and web lookups. Actions supplied from outside are only added,
// not owned, so they survive the menu.
void EventListView::fillContextMenu(QMenu& menu)
{
    EventViewController* c = m_controller;
    // A lookup needs one definite event, so its entries are enabled only with a single selected
    // row and the controller in list mode 0.
    const bool one = selectionModel()->selectedRows().size() == 1 && c->ListMode == 0;
    if (m_mode == 1) {
        // Disk mode: the drive commands, then what both modes share.
        menu.addActions(diskContextActions);
        menu.addSeparator();
    } else {
        QMenu* view = menu.addMenu(QStringLiteral("View"));
        auto* group = new QActionGroup(view);
        const QStringList modes = ViewModeMenuTexts();
        for (int mode = 0; mode < modes.size(); ++mode) {
            // The owner's chooseViewMode, when set, replaces the direct call to the controller, so
            // it must carry out the change itself. The mode is captured by value because the loop
            // variable is gone when the action fires.
            QAction* a = view->addAction(modes[mode], this, [this, c, mode] {
                if (chooseViewMode)
                    chooseViewMode(mode);
                else
                    c->setViewListMode(mode);
            });
            a->setCheckable(true);
            a->setChecked(options().ViewListMode == mode);
            // The group makes the entries exclusive, so that one check mark at most is shown.
            group->addAction(a);
        }
        view->addSeparator();
        view->addAction(QStringLiteral("Newest First"), c, [c] { c->sortNewestFirst(true); });
        view->addAction(QStringLiteral("Oldest First"), c, [c] { c->sortNewestFirst(false); });
        menu.addAction(QStringLiteral("Look in Microsoft Knowledge Base"), c, [c] { c->openLookup(1); })->setEnabled(one);
        menu.addAction(QStringLiteral("Look in Event ID Database"), c, [c] { c->openLookup(2); })->setEnabled(one);
        menu.addAction(QStringLiteral("Search on Google"), c, [c] { c->openLookup(3); })->setEnabled(one);
        menu.addSeparator();
    }
    menu.addAction(QStringLiteral("Clear All Events"), c, &EventViewController::ClearAllEvents);
    menu.addAction(QStringLiteral("Refresh Events"), c, [c] { c->ReloadEventView(false); });
    if (gridLinesAction)
        menu.addAction(gridLinesAction);
    if (m_mode == 0) {
        QAction* line = menu.addAction(QStringLiteral("Show Description Line"));
        line->setCheckable(true);
        line->setChecked(c->showDescriptionLine());
        // Connected after setChecked, so setting the initial check mark does not count as a change
        // by the user.
        connect(line, &QAction::toggled, c, &EventViewController::setShowDescriptionLine);
        if (!contextActions.isEmpty()) {
            menu.addSeparator();
            menu.addActions(contextActions);
        }
    }
}

// The rows are painted on the viewport, so that is the widget to repaint; drawRow reads the new
// flag then.
void EventListView::setGridLinesShown(bool shown)
{
    m_gridLines = shown;
    viewport()->update();
}

// Draws the grid over the finished row, because the base class would otherwise paint its
// backgrounds across the lines.
void EventListView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QTreeView::drawRow(painter, option, index);
    if (!gridLinesShown())
        return;
    painter->save();
    painter->setPen(palette().color(QPalette::Midlight));
    const QRect r = option.rect;
    painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    const QHeaderView* h = header();
    for (int i = 0; i < h->count(); ++i) {
        if (h->isSectionHidden(i))
            continue;
        // The last pixel column inside the section: one that starts at 100 and is 50 wide gets its
        // line at 149. Using the viewport position keeps the lines in place when the table is
        // scrolled sideways.
        const int x = h->sectionViewportPosition(i) + h->sectionSize(i) - 1;
        painter->drawLine(x, r.top(), x, r.bottom());
    }
    painter->restore();
}

// Gives the cell's full text if it does not fit, and an empty string if it fits, is empty or the
// index is invalid. It rebuilds the options the cell is drawn with, so that the style can tell how
// much room the text has.
QString EventListView::cellToolTip(const QModelIndex& index) const
{
    if (!index.isValid())
        return QString();
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return QString();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    option.text = text;
    // A font supplied by the model, such as a bold one, changes the text width and must be used
    // for measuring; without one the view's font applies.
    option.font = index.data(Qt::FontRole).canConvert<QFont>() ? index.data(Qt::FontRole).value<QFont>() : font();
    option.fontMetrics = QFontMetrics(option.font);
    option.features |= QStyleOptionViewItem::HasDisplay;
    // An icon takes room from the text, so the style has to know about it to return the right
    // rectangle.
    if (!index.data(Qt::DecorationRole).isNull())
        option.features |= QStyleOptionViewItem::HasDecoration;
    const QRect textRect = style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    // The style keeps a margin on both sides of the text. With a margin of 3, a text of 100 pixels
    // needs 106: it gets a tip in a rectangle of 105 and none in one of 106.
    return option.fontMetrics.horizontalAdvance(text) + 2 * margin > textRect.width() ? text : QString();
}

// Answers tooltip requests here and leaves other events to the base class. Returning true ends the
// request, so the usual tooltip handling does not run as well.
bool EventListView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString tip = cellToolTip(index);
        // Hiding is needed when the mouse moves from a cut cell to one that fits, or the old tip
        // could stay. The cell's rectangle given to showText makes the tip vanish once the mouse
        // leaves that cell.
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), PlainTextToolTip(tip), viewport(), visualRect(index));
        return true;
    }
    return QTreeView::viewportEvent(event);
}

// Both Enter keys become enterPressed and do not reach the base class, so its own handling of them
// does not run. Other keys keep their usual meaning.
void EventListView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit enterPressed();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

// The column numbers are those of the event list model, so callers use this only while that model
// is shown.
void EventListView::applyColumnVisibility(bool consolidated, bool showDescription)
{
    setColumnHidden(EventListModel::ColOccurred, !consolidated);
    setColumnHidden(EventListModel::ColDescription, !showDescription);
}

// Applies the widths stored for the current mode. A stored width of 0 or less counts as not set
// and leaves the column as it is.
void EventListView::ApplyColumnLayout()
{
    const auto& widths = m_mode == 1 ? options().DiskColumnWidths : options().EventsColumnWidths;
    for (int c = 0; c < int(widths.size()); ++c)
        if (widths[c] > 0)
            setColumnWidth(c, widths[c]);
    // This column's width is also remembered in the view itself, one value per mode, and is
    // applied last so that it wins over the stored options.
    if (m_lastColumnWidth[m_mode] > 0)
        setColumnWidth(EventListModel::ColReviewed, m_lastColumnWidth[m_mode]);
    header()->setStretchLastSection(false);
}

// The counterpart of ApplyColumnLayout, writing to the storage of the current mode. Hidden columns
// are skipped because they report a width of 0, which would overwrite the width they had when
// visible.
void EventListView::SaveColumnWidths()
{
    auto& widths = m_mode == 1 ? options().DiskColumnWidths : options().EventsColumnWidths;
    for (int c = 0; c < int(widths.size()); ++c)
        if (!isColumnHidden(c))
            widths[c] = columnWidth(c);
    m_lastColumnWidth[m_mode] = columnWidth(EventListModel::ColReviewed);
}

// Swaps model, selection, visible columns and widths between event mode and disk mode (1). A call
// with the present mode returns at once and so keeps the selection and widths untouched.
void EventListView::setListMode(int mode)
{
    if (mode == m_mode)
        return;
    // Must come before m_mode changes, as the mode decides where the widths are stored; afterwards
    // the old table's widths would go into the new mode's storage.
    SaveColumnWidths();
    m_mode = mode;
    // Each mode keeps its own selection model, so what watches the event selection keeps watching it.
    QItemSelectionModel* made = nullptr;
    // The model goes in first, because a view accepts only a selection model that belongs to its
    // current model. setModel creates a selection model of its own, which is noted here and then
    // replaced by the kept one.
    if (mode == 1) {
        setModel(m_controller->diskList());
        made = selectionModel();
        setSelectionModel(m_diskSelection);
        // Column 7 shows the link and 8 the remarks; the tenth has no place in disk mode.
        for (int c = 0; c < DiskListModel::ColHidden; ++c)
            setColumnHidden(c, false);
        setColumnHidden(DiskListModel::ColHidden, true);
    } else {
        setModel(m_controller->list());
        made = selectionModel();
        setSelectionModel(m_eventSelection);
        // Disk mode hides its tenth column, so the event list has to show this one again
        // explicitly.
        setColumnHidden(EventListModel::ColReviewed, false);
        applyColumnVisibility(options().ViewConsolidated, m_controller->showDescriptionLine());
    }
    // Removes the spare selection model made by setModel, which would otherwise pile up with each
    // switch. The comparisons protect the two models that must live as long as the view.
    if (made && made != m_diskSelection && made != m_eventSelection)
        made->deleteLater();
    // Runs after the columns of the new model are in place, since it sets widths on the header's
    // present sections.
    ApplyColumnLayout();
    header()->setSortIndicator(m_controller->sortColumn(), m_controller->sortOrder());
}

// Serves both selection models and passes the topmost selected row to the controller, or -1 for an
// empty selection. A direct call has no sender and is handled like one from the current model.
void EventListView::onSelectionChanged()
{
    if (sender() && sender() != selectionModel())
        return; // the other mode's selection
    // The first selected row is the one highest in the list.
    int first = -1;
    // The ranges come in the order of selection, not of position, so each is compared: ranges 7 to
    // 9 and 3 to 4 give 3.
    for (const QItemSelectionRange& r : selectionModel()->selection())
        if (first < 0 || r.top() < first)
            first = r.top();
    m_controller->setSelectedRow(first);
    emit rowsSelected();
}

// Lays out the caption with its close button, the read-only text and a row of links. The panel
// holds no event: it shows what detailChanged last delivered. The close button only emits
// hideRequested and leaves the hiding to the receiver.
EventDetailPanel::EventDetailPanel(EventViewController* controller, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pnlEventDetail"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    // The caption names the event by texts from its computer: shown as they are, never as markup.
    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("lblEventDetailCaption"));
    m_caption->setTextFormat(Qt::PlainText);
    // Its texts may be of any length: a long one is cut at the panel's edge and never widens the
    // panel (which would take the width from the navigation bar beside it).
    m_caption->setSizePolicy(QSizePolicy::Ignored, m_caption->sizePolicy().verticalPolicy());
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("btnHideDetail"));
    close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    close->setToolTip(QStringLiteral("Hide Detail Info Panel"));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &EventDetailPanel::hideRequested);
    auto* top = new QHBoxLayout;
    top->addWidget(m_caption, 1);
    top->addWidget(close);
    m_text = new QPlainTextEdit(this);
    m_text->setReadOnly(true);
    m_text->setMinimumHeight(24); // the panel fits its designed 113 pixels
    auto* links = new QHBoxLayout;
    links->setSpacing(16);
    const char* const texts[] = {"Look in Microsoft Knowledge Base", "Look in Event ID Database", "Search on Google"};
    // Tags start at 1 and the array at 0, hence the tag - 1. The tag goes to openLookup unchanged,
    // so these numbers must match those in the table's context menu.
    for (int tag = 1; tag <= 3; ++tag) {
        auto* link = new TLinkLabel(QString::fromLatin1(texts[tag - 1]), this);
        link->setObjectName(QStringLiteral("lblLook%1").arg(tag));
        connect(link, &TLinkLabel::clicked, controller, [controller, tag] { controller->openLookup(tag); });
        links->addWidget(link);
    }
    links->addStretch();
    layout->addLayout(top);
    layout->addWidget(m_text, 1);
    layout->addLayout(links);
    connect(controller, &EventViewController::detailChanged, this, [this](const QString& caption, const QString& text) {
        m_caption->setText(caption);
        // setPlainText keeps any markup in an event's message visible as characters instead of
        // formatting it.
        m_text->setPlainText(text);
    });
}

// Creates the option boxes, fills them from the options and only then connects them, so that the
// first filling triggers no reload or write.
EventViewControls::EventViewControls(EventViewController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* viewFilter = new QLabel(QStringLiteral("View filter:"), this);
    viewFilter->setTextFormat(Qt::PlainText);
    m_viewMode = new QComboBox(this);
    m_viewMode->setObjectName(QStringLiteral("cbViewMode"));
    m_viewMode->addItems(ListModeCaptions());
    viewFilter->setBuddy(m_viewMode);
    m_consolidated = new QCheckBox(QStringLiteral("Consolidated View"), this);
    m_consolidated->setObjectName(QStringLiteral("cb3"));
    m_consolidateText = new QCheckBox(QStringLiteral("Include event descriptions"), this);
    m_consolidateText->setObjectName(QStringLiteral("cbConsolidateText"));
    m_rememberLast = new QCheckBox(QStringLiteral("Remember last Update / Get Only New"), this);
    m_rememberLast->setObjectName(QStringLiteral("cb1"));
    layout->addWidget(viewFilter);
    layout->addWidget(m_viewMode);
    layout->addWidget(m_consolidated);
    layout->addWidget(m_consolidateText);
    layout->addWidget(m_rememberLast);
    ApplyViewOptions();
    // The combo box reports -1 when it has no current entry, which is no view mode and is not
    // passed on.
    connect(m_viewMode, &QComboBox::currentIndexChanged, controller, [this](int mode) {
        if (mode >= 0)
            m_controller->setViewListMode(mode);
    });
    // clicked comes from the user and not from setChecked, so filling the boxes from the options
    // does not start a change of view.
    connect(m_consolidated, &QCheckBox::clicked, this, &EventViewControls::consolidatedClick);
    connect(m_consolidateText, &QCheckBox::clicked, this, &EventViewControls::consolidatedClick);
    connect(m_rememberLast, &QCheckBox::toggled, this, [](bool on) { options().RetrieveRememberLast = on; });
}

// Copies the options into the boxes and can be called again at a later time. The blockers hold
// until the method ends, so no handler takes the new values for user input.
void EventViewControls::ApplyViewOptions()
{
    const TOptions& o = options();
    const QSignalBlocker b1(m_viewMode), b2(m_consolidated), b3(m_consolidateText), b4(m_rememberLast);
    // Only 0 to 6 are accepted; a stored 9 or -1 selects entry 2 instead. The stored option itself
    // is not corrected.
    m_viewMode->setCurrentIndex(o.ViewListMode >= 0 && o.ViewListMode <= 6 ? o.ViewListMode : 2);
    m_consolidated->setChecked(o.ViewConsolidated);
    m_consolidateText->setChecked(o.ViewNoTextOnConsolidated);
    m_rememberLast->setChecked(o.RetrieveRememberLast);
    // Called directly, since the change of the consolidated box above raised no signal that could
    // lead to it.
    enableBoxes();
}

// Remembers the lock instead of disabling the boxes directly, so a later enableBoxes, for example
// from ApplyViewOptions, still respects it.
void EventViewControls::setRetrievalLocked(bool locked)
{
    m_retrievalLocked = locked;
    enableBoxes();
}

// The descriptions box needs both an unlocked state and a checked consolidated box. Disabling it
// does not clear its check mark, so the choice returns with it.
void EventViewControls::enableBoxes()
{
    m_consolidated->setEnabled(!m_retrievalLocked);
    m_consolidateText->setEnabled(!m_retrievalLocked && m_consolidated->isChecked());
}

// Serves both boxes and sends their states together, so the controller gets a complete pair. The
// descriptions value is passed even while its box is disabled.
void EventViewControls::consolidatedClick()
{
    enableBoxes();
    m_controller->setConsolidated(m_consolidated->isChecked(), m_consolidateText->isChecked());
}

// Shows the servers in a modal window and returns once it is closed. The dialog is on the stack
// and owns its widgets, so they all go with it.
void ShowServersHavingEventLog(QWidget* parent, const QString& eventLog, const QStringList& servers)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("List of Servers"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(
        QStringLiteral("List of servers having the %1 Event Log").arg(IsolatedText(eventLog)), &dialog);
    label->setTextFormat(Qt::PlainText); // the log's name comes from the servers
    label->setWordWrap(true);
    auto* list = new QListWidget(&dialog);
    list->addItems(servers);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(label);
    layout->addWidget(list);
    layout->addWidget(buttons);
    dialog.exec();
}

// Returns the whole caption, even where the panel's edge cuts it off on screen.
QString EventDetailPanel::captionText() const
{
    return m_caption->text();
}

QString EventDetailPanel::detailText() const
{
    return m_text->toPlainText();
}

} // namespace svl
