/*
 * Runs the disk view's commands on the one selected drive and wires the list, the server tree and
 * two combo boxes to the view. Each drive command asks selectedDiskRow for its row and does
 * nothing on -1. installDiskCommands finds actions and widgets by name, so it must run after the
 * main window has created them.
 */
#include "DiskCommands.h"

#include "CustomWarning.h"
#include "DialogService.h"
#include "DiskView.h"
#include "EventView.h"
#include "EventViewWidgets.h"
#include "FolderTreeSize.h"
#include "Main.h"
#include "Options.h"
#include "QuickFilterBar.h"
#include "ServerTreeModel.h"
#include "ServerTreePanel.h"
#include "ServersInfoDlg.h"

#include <QAction>
#include <QComboBox>

namespace svl {

namespace {
// Gives the view row only in list mode 1 with exactly one row selected; no list, no selection
// model, no row or several rows all give -1. The callers pass the row straight to diskRecord.
int selectedDiskRow(const TMainForm* form)
{
    const EventListView* list = form->eventListView();
    if (!list || form->eventView()->ListMode != 1 || !list->selectionModel())
        return -1;
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    return rows.size() == 1 ? rows.first().row() : -1;
}
} // namespace

bool OneDiskRowSelected(const TMainForm* form)
{
    return selectedDiskRow(form) >= 0;
}

void ExploreSelectedDrive(TMainForm* form)
{
    const int row = selectedDiskRow(form);
    if (row < 0)
        return;
    const TLDriveInfRec rec = form->eventView()->diskRecord(row);
    ExploreDrive(rec, form->serverTreePanel()->model()->IsServerReachable(rec.Server));
}

void FolderTreeSizeScan(TMainForm* form)
{
    const int row = selectedDiskRow(form);
    if (row < 0)
        return;
    ShowFolderTreeSize(form, form->eventView()->diskRecord(row).Link);
}

// The warning comes first and exploring follows whatever the user answers. ExploreSelectedDrive
// reads the selection again instead of taking this row.
void DiskRowActivated(TMainForm* form)
{
    const int row = selectedDiskRow(form);
    if (row < 0)
        return;
    if (form->eventView()->diskRecord(row).MarkedDirty && options().ShowDriveDirtyWarning)
        ShowCustomWarning(3);
    ExploreSelectedDrive(form);
}

// The servers are passed as a function, not as a finished list, so the tree is read when the
// function is called.
void ServerInformation(TMainForm* form)
{
    ServerTreeModel* tree = form->serverTreePanel()->model();
    ShowServersInfo(form, [tree] { return tree->ServersForScan(true, true); });
}

void installDiskCommands(TMainForm* form)
{
    EventListView* list = form->eventListView();
    list->diskContextActions = {form->findAction(QStringLiteral("aExploreSelectedDrive")),
                                form->findAction(QStringLiteral("aFolderTreeSize"))};
    if (auto* books = form->findChild<EventBooksView*>(QStringLiteral("lvEventBooks")))
        books->folderTreeSizeAction = form->findAction(QStringLiteral("aFolderTreeSize"));
    // What OneDiskRowSelected returns changes with the selection and with a reload, so both
    // refresh the actions.
    QObject::connect(list, &EventListView::diskRowActivated, form, [form] { DiskRowActivated(form); });
    QObject::connect(list, &EventListView::rowsSelected, form, [form] { form->updateActions(); });
    QObject::connect(form->eventView(), &EventViewController::listReloaded, form, [form] { form->updateActions(); });
    // The servers unchecked in the tree leave the event and disk rows and their counts.
    ServerTreeModel* tree = form->serverTreePanel()->model();
    // A function set earlier is kept. This one walks the tree at each call, so it gives the
    // current check marks: with server 4 checked and 7 unchecked it returns only 7. Nodes that are
    // not servers are skipped.
    if (!form->eventView()->uncheckedServerIds)
        form->eventView()->uncheckedServerIds = [tree] {
            QList<int> ids;
            for (const QModelIndex& i : tree->nodesInTreeOrder()) {
                const TServerRec* r = tree->record(i);
                if (r && r->Kind == NodeServer && !r->Selected)
                    ids << r->Id;
            }
            return ids;
        };
    // The disk combo of the quick filter chooses the rows; the layout keeps its choice.
    auto* quick = form->findChild<QComboBox*>(QStringLiteral("fcb7"));
    auto* kept = form->findChild<QComboBox*>(QStringLiteral("cbDiskFilter"));
    EventViewController* view = form->eventView();
    if (quick) {
        // The two combos mirror each other, and the comparison ends the echo: choosing 2 here sets
        // the other to 2, whose handler finds this one at 2 already. An index of -1, a combo
        // without a choice, is stored as 0.
        QObject::connect(quick, &QComboBox::currentIndexChanged, form, [view, kept](int index) {
            if (kept && kept->currentIndex() != index)
                kept->setCurrentIndex(index);
            // The quick filter reloads with a recount after a choice; the view only keeps it.
            view->diskFilterIndex = std::max(index, 0);
        });
    }
    if (kept) {
        QObject::connect(kept, &QComboBox::currentIndexChanged, form, [quick, view](int index) {
            if (quick && quick->currentIndex() != index)
                quick->setCurrentIndex(index);
            view->diskFilterIndex = std::max(index, 0);
        });
        // At the start the layout's combo wins: its index goes to the view and then to the quick
        // filter.
        view->diskFilterIndex = std::max(kept->currentIndex(), 0);
        if (quick)
            quick->setCurrentIndex(view->diskFilterIndex);
    }
}

} // namespace svl
