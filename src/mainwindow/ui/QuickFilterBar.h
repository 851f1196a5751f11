#pragma once
// The quick filter strip above the event list (seven combos rebuilt when opened, "Clear Quick
// Filter", "Hide Quick Filter") and quick find ("Search Toolbar": the find text highlighted in
// the painted cells, "Previous" and "Next").

#include "Task.h"

#include <QComboBox>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>

class QAction;
class QHeaderView;
class QLineEdit;
class QPushButton;
class QToolBar;
class QTreeView;

namespace svl {

class EventViewController;
struct QuickFilterItem;

// A combo whose items are rebuilt each time it opens: the click asks for the values, and the list
// opens when they have been read (on a worker, so the window never waits for the query).
class QuickFilterCombo : public QComboBox {
    Q_OBJECT
public:
    QuickFilterCombo(int tag, QWidget* parent);
    int tag() const { return m_tag; }
    void showPopup() override;
    // Opens the list as it stands.
    void openNow() { QComboBox::showPopup(); }
signals:
    void aboutToOpen(int tag);

private:
    int m_tag;
};

class QuickFilterBar : public QWidget {
    Q_OBJECT
public:
    QuickFilterBar(EventViewController* controller, QWidget* parent = nullptr);

    // fcb1..fcb7 by tag.
    QuickFilterCombo* combo(int tag) const { return m_combos[tag - 1]; }
    // Rebuilds the items of an event-mode combo (what opening it does): the distinct values are
    // read on a worker; the items change, and the list opens when asked, once they are read
    // (comboFilled follows). A newer request for the same combo replaces an older one.
    void rebuildCombo(int tag, bool openWhenFilled = false);
    // "Clear Quick Filter": every combo of the mode back to item 0, then a reload with recount.
    void ClearQuickFilter();
    // Shown or hidden through "Show Quick Filter"; hiding clears and reloads without recount.
    void setShown(bool on);
    // Fits the combos to the columns of the event list's header.
    void LayoutQuickFilter(const QHeaderView* header);
    // The header the combos follow when the strip is resized.
    void setHeader(const QHeaderView* header) { m_header = header; }
    // Event mode (six combos) or disk mode (the disk combo).
    void setDiskMode(bool disk);

    QPushButton* btnClear = nullptr;
    QPushButton* btnHide = nullptr;
    QAction* aShowQuickFilter = nullptr;

signals:
    void comboFilled(int tag);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fill(int tag, const QList<QuickFilterItem>& items, bool open);
    void chosen(int tag);
    // The combo's choice into the controller's quick filter.
    void storeChoice(int tag);
    void updateClearButton();
    EventViewController* m_controller;
    QuickFilterCombo* m_combos[7] = {};
    QWidget* m_area = nullptr;
    bool m_disk = false;
    bool m_rebuilding = false;
    const QHeaderView* m_header = nullptr;
    TaskRunner m_tasks;
    quint64 m_requests[7] = {};
};

// Draws the cells of the event list with the quick-find match red and underlined, and tells quick
// find which rows showed it.
class QuickFindDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    QuickFindDelegate(EventViewController* controller, QObject* parent);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    EventViewController* m_controller;
};

// "Search Toolbar".
class QuickFindBar : public QWidget {
    Q_OBJECT
public:
    QuickFindBar(EventViewController* controller, QTreeView* list, QWidget* parent = nullptr);
    QLineEdit* edQuickFind = nullptr;
    QAction* aMatchCase = nullptr;
    QAction* aPrevious = nullptr;
    QAction* aNext = nullptr;
    void previous();
    void next();

private:
    void renew();
    void select(int row);
    EventViewController* m_controller;
    QTreeView* m_list;
};

} // namespace svl
