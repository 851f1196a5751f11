#pragma once
// The widgets of the event view, thin views over EventViewController's models: the event-book
// list, the event list (a uniform-row tree view over the compact-row model) and the detail panel
// under it.

#include <QListView>
#include <QTreeView>
#include <QWidget>

class QLabel;
class QPlainTextEdit;

namespace svl {

class EventViewController;

// The icons of the image-list positions the models name (event types, reviewed mark).
QIcon EventImage(int imageIndex);

class EventBooksView : public QListView {
    Q_OBJECT
public:
    EventBooksView(EventViewController* controller, QWidget* parent = nullptr);

private:
    EventViewController* m_controller;
};

class EventListView : public QTreeView {
    Q_OBJECT
public:
    EventListView(EventViewController* controller, QWidget* parent = nullptr);
    // Column 7 only in the consolidated view, column 8 only with "Show Description Line".
    void applyColumnVisibility(bool consolidated, bool showDescription);

private:
    void onSelectionChanged();
    EventViewController* m_controller;
};

class EventDetailPanel : public QWidget {
    Q_OBJECT
public:
    EventDetailPanel(EventViewController* controller, QWidget* parent = nullptr);
    QString captionText() const;
    QString detailText() const;

private:
    QLabel* m_caption;
    QPlainTextEdit* m_text;
};

} // namespace svl
