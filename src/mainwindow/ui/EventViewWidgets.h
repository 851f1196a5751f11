#pragma once
// The widgets of the event view, thin views over EventViewController's models: the event-book
// list, the event list (a uniform-row tree view over the compact-row model) and the detail panel
// under it.

#include <QListView>
#include <QTreeView>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QMenu;
class QPlainTextEdit;

namespace svl {

class EventViewController;

// The icons of the image-list positions the models name (event types, reviewed mark).
QIcon EventImage(int imageIndex);

class EventBooksView : public QListView {
    Q_OBJECT
public:
    EventBooksView(EventViewController* controller, QWidget* parent = nullptr);
    // The warning after "Hide this Event Log" (kind 2), while its option is on.
    std::function<void(int kind)> customWarning;
    // "Folder Tree Size Scan ...", shown in the menu of the disk-capacity pseudo-log.
    QAction* folderTreeSizeAction = nullptr;
    // The list's context menu, as it would open now.
    void fillContextMenu(QMenu& menu);

private:
    EventViewController* m_controller;
};

class EventListView : public QTreeView {
    Q_OBJECT
public:
    EventListView(EventViewController* controller, QWidget* parent = nullptr);
    // The horizontal and vertical lines between the cells (the main window's "Show Grid Lines").
    void setGridLinesShown(bool shown);
    bool gridLinesShown() const { return m_gridLines; }
    // The command that switches them, shown in the context menu (the main window's).
    QAction* gridLinesAction = nullptr;
    // A view-mode item of the "View" submenu (default: straight to the controller; the main
    // window puts it into its view-mode combo, which does the rest).
    std::function<void(int mode)> chooseViewMode;
    // The list's context menu, as it would open now.
    void fillContextMenu(QMenu& menu);
    // A cell whose text is cut to its column shows the whole text as its tip: that text, or
    // empty when the text fits.
    QString cellToolTip(const QModelIndex& index) const;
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
    // Enter in the list.
    void enterPressed();

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void onSelectionChanged();
    void showContextMenu(const QPoint& at);
    EventViewController* m_controller;
    QItemSelectionModel* m_eventSelection = nullptr;
    QItemSelectionModel* m_diskSelection = nullptr;
    int m_mode = 0;
    bool m_gridLines = true;
    std::array<int, 2> m_lastColumnWidth{};
};

class EventDetailPanel : public QWidget {
    Q_OBJECT
public:
    EventDetailPanel(EventViewController* controller, QWidget* parent = nullptr);
    QString captionText() const;
    QString detailText() const;
    QLabel* caption() const { return m_caption; }

signals:
    // The panel's close button, "Hide Detail Info Panel".
    void hideRequested();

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
    // A retrieval locks "Consolidated View" and "Include event descriptions" from its prepare stage
    // until the "Retrieving Details" window closes itself; unlocked, the descriptions box is
    // enabled only while "Consolidated View" is checked.
    void setRetrievalLocked(bool locked);

private:
    void consolidatedClick();
    void enableBoxes();
    bool m_retrievalLocked = false;
    EventViewController* m_controller;
    QComboBox* m_viewMode;
    QCheckBox* m_consolidated;
    QCheckBox* m_consolidateText;
    QCheckBox* m_rememberLast;
};

// "Servers having this Event Log": the names in a small modal list.
void ShowServersHavingEventLog(QWidget* parent, const QString& eventLog, const QStringList& servers);

} // namespace svl
