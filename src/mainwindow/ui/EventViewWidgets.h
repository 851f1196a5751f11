#pragma once
// The widgets of the event view, thin views over EventViewController's models: the event-book
// list, the event list (a uniform-row tree view over the compact-row model) and the detail panel
// under it.

#include <QListView>
#include <QTreeView>
#include <QWidget>

#include <array>
#include <optional>

class QCheckBox;
class QComboBox;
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
    // "Folder Tree Size Scan ...", shown in the menu of the disk-capacity pseudo-log.
    QAction* folderTreeSizeAction = nullptr;

private:
    EventViewController* m_controller;
};

class EventListView : public QTreeView {
    Q_OBJECT
public:
    EventListView(EventViewController* controller, QWidget* parent = nullptr);
    // Column 7 only in the consolidated view, column 8 only with "Show Description Line".
    void applyColumnVisibility(bool consolidated, bool showDescription);
    // The current mode's column widths: the first nine are the settings (events or disks), the
    // tenth lives for the run.
    void ApplyColumnLayout();
    void SaveColumnWidths();
    // Shows the rows of a mode: events (0) or disk rows (1), each with its own columns, widths and
    // selection.
    void setListMode(int mode);
    int listMode() const { return m_mode; }
    // Commands of other windows' areas shown at the end of the context menu (event mode).
    QList<QAction*> contextActions;
    // The drive commands of disk mode ("Explore drive ...", "Folder Tree Size Scan ...").
    QList<QAction*> diskContextActions;

signals:
    // A double click on a disk row (disk mode).
    void diskRowActivated(int viewRow);
    // The selection of the current mode changed.
    void rowsSelected();

private:
    void onSelectionChanged();
    void showContextMenu(const QPoint& at);
    EventViewController* m_controller;
    QItemSelectionModel* m_eventSelection = nullptr;
    QItemSelectionModel* m_diskSelection = nullptr;
    int m_mode = 0;
    std::array<int, 2> m_lastColumnWidth{};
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

// The view controls of the "Event Log Books" panel: view mode, "Consolidated View", "Include
// event descriptions" and "Remember last Update / Get Only New".
class EventViewControls : public QWidget {
    Q_OBJECT
public:
    EventViewControls(EventViewController* controller, QWidget* parent = nullptr);
    // Puts the settings into the controls without running their handlers.
    void ApplyViewOptions();
    QComboBox* cbViewMode() const { return m_viewMode; }
    QCheckBox* cbConsolidated() const { return m_consolidated; }
    QCheckBox* cbConsolidateText() const { return m_consolidateText; }

private:
    void consolidatedClick();
    EventViewController* m_controller;
    QComboBox* m_viewMode;
    QCheckBox* m_consolidated;
    QCheckBox* m_consolidateText;
    QCheckBox* m_rememberLast;
};

// "Servers having this Event Log": the names in a small modal list.
void ShowServersHavingEventLog(QWidget* parent, const QString& eventLog, const QStringList& servers);

} // namespace svl
