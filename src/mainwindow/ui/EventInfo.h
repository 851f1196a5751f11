#pragma once
// The "Event Details" window: the first selected row of the event list in full, its reviewed
// mark, links to the web lookups and to tools for its server, navigation and copy. Created once at
// start and hidden, not freed; it reads the main window's list and keeps no event of its own.

#include "EventDetails.h"

#include <QDialog>

#include <functional>

class QItemSelectionModel;
class QLabel;
class QTextEdit;

namespace svl {

class EventViewController;
class TLinkLabel;

class TfrmEventInfo : public QDialog {
    Q_OBJECT
public:
    explicit TfrmEventInfo(QWidget* parent = nullptr);

    // The list it follows: the controller and the event list view's selection.
    void setEventList(EventViewController* controller, QItemSelectionModel* selection);

    void ShowSelectedEvent();
    void SetReviewedState(bool reviewed);
    // The first selected row as text on the clipboard.
    void CopyEventAsText();
    // Up (-1) and Down (+1): the row before or after the first selected one.
    void navigate(int delta);
    // The links by tag: 1..3 lookups, 4 remote desktop, 5 event viewer, 6 "Add to filter".
    void runLink(int tag);
    // The reviewed link: tag 1 marks, tag 2 clears.
    void reviewedLinkClicked();

    QString EventServer;

    // What the window asks of its owner (defaults: not joined to a domain; QProcess without a
    // shell; nothing for the main window's actions).
    std::function<bool()> computerInDomain;
    std::function<bool(const OutsideTool&)> startTool;
    std::function<void()> markReviewed;
    std::function<void()> clearReviewed;
    std::function<void()> addToFilter;

    QLabel* lblTypeIcon = nullptr;
    QLabel* lblType = nullptr;
    QLabel* lblTime = nullptr;
    QLabel* lblUser = nullptr;
    QLabel* lblSource = nullptr;
    QLabel* lblCategory = nullptr;
    QLabel* lblComputer = nullptr;
    QLabel* lblEventID = nullptr;
    QLabel* lblOccurredCaption = nullptr;
    QLabel* lblOccurred = nullptr;
    QLabel* lblLog = nullptr;
    QTextEdit* reMessage = nullptr;
    QLabel* imgReviewed = nullptr;
    QLabel* lblReviewDetail = nullptr;
    TLinkLabel* lblRWAction = nullptr;
    // The image-list position shown as the type icon.
    int typeImage() const { return m_typeImage; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    int firstSelectedRow() const;
    EventViewController* m_controller = nullptr;
    QItemSelectionModel* m_selection = nullptr;
    int m_typeImage = 0;
};

} // namespace svl
