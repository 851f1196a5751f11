/*
 * Filters the event list by column values and highlights a find text in its cells. Opening an
 * event combo starts a read on a worker; the answer refills the combo and then opens it, and a
 * user's choice goes into the controller's quickFilter before the list reloads. Quick find shares
 * the controller's quickFind: the bar sets the text and repaints, the delegate marks matches and
 * reports the rows it painted, and Previous and Next select among rows quickFind returns. Index 0
 * of a combo means no condition throughout.
 */
#include "QuickFilterBar.h"

#include "EventView.h"
#include "Options.h"
#include "QuickFilter.h"

#include <memory>

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>

namespace svl {

QuickFilterCombo::QuickFilterCombo(int tag, QWidget* parent) : QComboBox(parent), m_tag(tag)
{
    setObjectName(QStringLiteral("fcb%1").arg(tag));
    addItem(QuickFilterAllText(tag));
    if (tag == 7)
        addItem(QStringLiteral("Errors and Warnings"));
    setCurrentIndex(0);
}

// The base popup is held back for tags 1 to 6: the click just emits aboutToOpen, and the list
// appears when QuickFilterBar::fill calls openNow. Without a handler for the signal the combo
// would not open at all.
void QuickFilterCombo::showPopup()
{
    if (m_tag == 7) {
        QComboBox::showPopup(); // the disk combo's two items are fixed
        return;
    }
    emit aboutToOpen(m_tag);
}

QuickFilterBar::QuickFilterBar(EventViewController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("pnlQuickFilter"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 1, 0, 1);
    m_area = new QWidget(this);
    // The combos are placed by hand inside m_area, not by a layout, so it has no height of its own
    // to ask for. A temporary combo supplies the minimum that keeps the strip from collapsing.
    m_area->setMinimumHeight(QComboBox().sizeHint().height());
    layout->addWidget(m_area, 1);
    for (int tag = 1; tag <= 7; ++tag) {
        auto* c = new QuickFilterCombo(tag, m_area);
        m_combos[tag - 1] = c;
        if (tag <= 6)
            connect(c, &QuickFilterCombo::aboutToOpen, this, [this](int t) { rebuildCombo(t, true); });
        // QComboBox emits activated for a user's choice, not for setCurrentIndex, so refilling or
        // clearing the combos from code starts no reload through chosen.
        connect(c, &QComboBox::activated, this, [this, tag] { chosen(tag); });
    }
    btnClear = new QPushButton(QStringLiteral("Clear Quick Filter"), this);
    btnClear->setEnabled(false);
    connect(btnClear, &QPushButton::clicked, this, &QuickFilterBar::ClearQuickFilter);
    btnHide = new QPushButton(QStringLiteral("Hide Quick Filter"), this);
    layout->addWidget(btnClear);
    layout->addWidget(btnHide);
    aShowQuickFilter = new QAction(QStringLiteral("Show Quick Filter"), this);
    aShowQuickFilter->setObjectName(QStringLiteral("aShowQuickFilter"));
    aShowQuickFilter->setCheckable(true);
    aShowQuickFilter->setChecked(true);
    // Connected after the initial setChecked(true), so construction does not run setShown. The
    // Hide button goes through the action as well, which keeps its check mark in step with the
    // strip.
    connect(aShowQuickFilter, &QAction::toggled, this, &QuickFilterBar::setShown);
    connect(btnHide, &QPushButton::clicked, aShowQuickFilter, [this] { aShowQuickFilter->setChecked(false); });
    // Has to come after the combos and btnClear exist, since it touches them all.
    setDiskMode(false);
}

// A combo is shown when (tag == 7) equals disk: with disk false, tags 1 to 6 match and 7 is
// hidden; with disk true it is the other way round. The choices of the hidden combos stay as they
// are.
void QuickFilterBar::setDiskMode(bool disk)
{
    m_disk = disk;
    for (int tag = 1; tag <= 7; ++tag)
        combo(tag)->setVisible((tag == 7) == disk);
    if (disk) {
        combo(7)->setGeometry(3, 0, 140, m_area->height());
    }
    updateClearButton();
}

void QuickFilterBar::rebuildCombo(int tag, bool openWhenFilled)
{
    // Numbered before the early return below, so that an immediate empty fill also outdates a read
    // still running for this combo.
    const quint64 request = ++m_requests[tag - 1];
    const QString log = m_controller->SelectedEventLog(true);
    if (log.isEmpty() || !m_controller->mainDatabase) {
        fill(tag, {}, openWhenFilled);
        return;
    }
    // Everything the worker needs is copied here, on the calling side. The task's lambda captures
    // these copies and the shared list but no widget or controller, and the shared pointer keeps
    // the list alive until both lambdas are gone.
    const QuickFilterChoice choice = m_controller->quickFilter;
    const int listId = options().CurrentServerListID;
    const QString protocol = m_controller->dbProtocol();
    const QString database = m_controller->dbString();
    auto items = std::make_shared<QList<QuickFilterItem>>();
    Task* t = m_tasks.start(std::make_unique<FunctionTask>(
        QStringLiteral("Reading the quick filter's values"), [=](FunctionTask&) {
            *items = QuickFilterValues(protocol, database, listId, log, tag, choice);
            return true;
        }));
    connect(t, &Task::ended, this, [this, tag, request, items, openWhenFilled, log] {
        // A newer request, or another log meanwhile: this answer is of no use.
        if (request != m_requests[tag - 1] || log != m_controller->SelectedEventLog(true))
            return;
        fill(tag, *items, openWhenFilled);
    });
}

// Rebuilds the combo around its "all" item and tries to keep the choice. comboFilled is emitted
// for an empty list too, and then from inside rebuildCombo when no log is selected, so a listener
// must be connected before it asks.
void QuickFilterBar::fill(int tag, const QList<QuickFilterItem>& items, bool open)
{
    QuickFilterCombo* c = combo(tag);
    const int position = c->currentIndex();
    const QString text = c->currentText();
    // While this is set, chosen ignores the combo, so the refill cannot store a passing index or
    // reload the list.
    m_rebuilding = true;
    c->clear();
    c->addItem(QuickFilterAllText(tag));
    for (const QuickFilterItem& item : items)
        c->addItem(item.text, item.value);
    // The choice is kept if the same text stands at the same index again: with "Error" at index 2
    // before, item 2 must read "Error" now, or the combo falls back to 0.
    const bool kept = position > 0 && position < c->count() && c->itemText(position) == text;
    c->setCurrentIndex(kept ? position : 0);
    m_rebuilding = false;
    if (position > 0 && !kept) {
        // The chosen value is gone: item 0, no condition from this combo from the next reload on.
        storeChoice(tag);
        updateClearButton();
    }
    // The read takes time, and by now the strip may be hidden or in disk mode; a popup must not
    // open for a combo that is out of sight.
    if (open && c->isVisible())
        c->openNow();
    emit comboFilled(tag);
}

// Index 0 stores an empty string, or no date for the day. The day is taken from the item's data,
// because its text is for display; the other fields take the text itself. Tag 7 has no field here
// and falls to the default.
void QuickFilterBar::storeChoice(int tag)
{
    QuickFilterChoice& q = m_controller->quickFilter;
    QuickFilterCombo* c = combo(tag);
    const bool any = c->currentIndex() > 0;
    const QString text = any ? c->currentText() : QString();
    switch (tag) {
    case 1: q.type = text; break;
    case 2: q.day = any ? std::optional<QDate>(c->currentData().toDate()) : std::nullopt; break;
    case 3: q.source = text; break;
    case 4: q.eventId = text; break;
    case 5: q.user = text; break;
    case 6: q.computer = text; break;
    default: break;
    }
}

void QuickFilterBar::chosen(int tag)
{
    if (m_rebuilding)
        return;
    storeChoice(tag);
    updateClearButton();
    m_controller->ReloadEventView(true);
}

void QuickFilterBar::updateClearButton()
{
    bool any = false;
    // Combos of the other mode are skipped: an event choice left behind does not enable the button
    // in disk mode.
    for (int tag = 1; tag <= 7; ++tag)
        if ((tag == 7) == m_disk && combo(tag)->currentIndex() > 0)
            any = true;
    btnClear->setEnabled(any);
}

void QuickFilterBar::ClearQuickFilter()
{
    // Setting the indexes from code does not emit activated, so the whole clear costs the one
    // reload below instead of one for each combo.
    for (int tag = 1; tag <= 7; ++tag)
        if ((tag == 7) == m_disk)
            combo(tag)->setCurrentIndex(0);
    // In disk mode the event filter is left alone, since its combos were not reset either.
    if (!m_disk)
        m_controller->quickFilter = QuickFilterChoice();
    btnClear->setEnabled(false);
    m_controller->ReloadEventView(true);
}

void QuickFilterBar::setShown(bool on)
{
    setVisible(on);
    // Clears first, so that a hidden strip does not go on filtering the list with no sign of it.
    // Showing the strip needs no reload.
    if (!on) {
        ClearQuickFilter();
        m_controller->ReloadEventView(false);
    }
}

void QuickFilterBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // m_header is null until setHeader is called; the layout then works with column widths of 0.
    LayoutQuickFilter(m_header);
}

void QuickFilterBar::LayoutQuickFilter(const QHeaderView* header)
{
    if (m_disk) {
        combo(7)->setGeometry(3, 0, 140, m_area->height());
        return;
    }
    QList<int> columns, widths;
    // Sections are asked for by logical index, so dragging columns about does not change which
    // width goes with which entry. A hidden column counts as 0.
    for (int c = 0; c < 7; ++c)
        columns << (header && !header->isSectionHidden(c) ? header->sectionSize(c) : 0);
    for (int tag = 1; tag <= 6; ++tag)
        widths << combo(tag)->width();
    // The svl:: prefix is needed: inside the class the member of the same name hides the free
    // function that does the fitting.
    const QList<int> fitted = svl::LayoutQuickFilter(columns, m_area->width(), widths);
    int x = 0;
    for (int tag = 1; tag <= 6; ++tag) {
        // Fitted widths of 100 and 80 put the first three combos at x = 0, 102 and 184, with a gap
        // of 2 after each.
        combo(tag)->setGeometry(x, 0, qMax(0, fitted[tag - 1]), m_area->height());
        // Each combo starts at its column (fcb4 spans columns 3 and 4).
        x += fitted[tag - 1] + 2;
        combo(tag)->update();
    }
}

QuickFindDelegate::QuickFindDelegate(EventViewController* controller, QObject* parent)
    : QStyledItemDelegate(parent), m_controller(controller)
{
}

// Cells without a match, outside the searched columns or in another list mode take the standard
// path. The view calls this for cells it has to draw, so rows that have not come into sight are
// not reported to quick find.
void QuickFindDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QuickFindState& find = m_controller->quickFind;
    if (!find.active() || m_controller->ListMode != 0 || !QuickFindState::searchedColumn(index.column())) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    const qsizetype at = find.find(text);
    if (at < 0) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The background and icon as usual, then the text in three pieces.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // With the text emptied the style draws the rest of the cell, selection included, and leaves
    // the text area free for the three pieces.
    opt.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    const QColor normal = (option.state & QStyle::State_Selected) ? option.palette.color(QPalette::HighlightedText)
                                                                 : option.palette.color(QPalette::Text);
    // For "Disk error 7" and the find text "error", at is 5 and the pieces are "Disk ", "error"
    // and " 7". The match is cut from the cell's text, so it keeps the cell's own capitals.
    const QString before = text.left(at);
    const QString match = text.mid(at, find.text().size());
    const QString after = text.mid(at + find.text().size());
    // The view goes on to use this painter for other cells, so clip, pen and font must be restored
    // afterwards.
    painter->save();
    QFont font = option.font;
    QFontMetrics fm(font);
    int x = textRect.left();
    const int y = textRect.top();
    const int h = textRect.height();
    painter->setClipRect(textRect);
    painter->setPen(normal);
    painter->setFont(font);
    painter->drawText(QRect(x, y, textRect.right() - x, h), Qt::AlignVCenter | Qt::AlignLeft, before);
    x += fm.horizontalAdvance(before);
    QFont underlined = font;
    underlined.setUnderline(true);
    painter->setFont(underlined);
    painter->setPen(Qt::red);
    painter->drawText(QRect(x, y, textRect.right() - x, h), Qt::AlignVCenter | Qt::AlignLeft, match);
    x += QFontMetrics(underlined).horizontalAdvance(match);
    painter->setFont(font);
    painter->setPen(normal);
    painter->drawText(QRect(x, y, textRect.right() - x, h), Qt::AlignVCenter | Qt::AlignLeft, after);
    painter->restore();
    // Reports the source row, not the view row; QuickFindBar::select translates it back with
    // viewRowOf.
    find.painted(index.data(EventListModel::SourceRowRole).toInt());
}

QuickFindBar::QuickFindBar(EventViewController* controller, QTreeView* list, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_list(list)
{
    setObjectName(QStringLiteral("SearchToolbar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    aPrevious = new QAction(QStringLiteral("Previous"), this);
    aNext = new QAction(QStringLiteral("Next"), this);
    aMatchCase = new QAction(QStringLiteral("Match Case"), this);
    aMatchCase->setCheckable(true);
    connect(aPrevious, &QAction::triggered, this, &QuickFindBar::previous);
    connect(aNext, &QAction::triggered, this, &QuickFindBar::next);
    connect(aMatchCase, &QAction::toggled, this, &QuickFindBar::renew);
    for (QAction* a : {aPrevious, aNext}) {
        auto* b = new QToolButton(this);
        b->setDefaultAction(a);
        layout->addWidget(b);
    }
    auto* optionsButton = new QToolButton(this);
    optionsButton->setText(QStringLiteral("Options"));
    optionsButton->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(optionsButton);
    menu->addAction(aMatchCase);
    optionsButton->setMenu(menu);
    layout->addWidget(optionsButton);
    layout->addWidget(new QLabel(QStringLiteral("   Find:"), this));
    edQuickFind = new QLineEdit(this);
    edQuickFind->setObjectName(QStringLiteral("edQuickFind"));
    layout->addWidget(edQuickFind);
    connect(edQuickFind, &QLineEdit::textChanged, this, &QuickFindBar::renew);
    // Enter moves the focus to the list; the search itself has already followed the typing through
    // textChanged.
    connect(edQuickFind, &QLineEdit::returnPressed, list, [list] { list->setFocus(); });
    // Every reload renews quick find.
    connect(controller, &EventViewController::listReloaded, this, &QuickFindBar::renew);
}

// Hands over the text and the case setting, then repaints. The viewport is what has to be updated,
// as the cells are drawn there; the repaint runs the delegate, which marks and reports the matches
// afresh.
void QuickFindBar::renew()
{
    m_controller->quickFind.setText(edQuickFind->text(), aMatchCase->isChecked());
    m_list->viewport()->update();
}

// Takes a source row. A row that the list does not currently show gives a negative view row, and
// the selection then stays where it was.
void QuickFindBar::select(int row)
{
    const int viewRow = m_controller->list()->viewRowOf(row);
    if (viewRow < 0)
        return;
    const QModelIndex index = m_controller->list()->index(viewRow, 0);
    m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_list->scrollTo(index);
}

void QuickFindBar::previous()
{
    // The test is on whether there is a result, not on its value, so row 0 is selected like the
    // others; no result leaves the selection alone.
    if (const auto row = m_controller->quickFind.previous())
        select(*row);
}

void QuickFindBar::next()
{
    if (const auto row = m_controller->quickFind.next())
        select(*row);
}

} // namespace svl
