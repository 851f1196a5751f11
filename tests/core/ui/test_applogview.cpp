// The application-log panel as a real widget offscreen.

#include "AppLog.h"
#include "AppLogView.h"
#include "TestSupport.h"

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace svl;

TEST(AppLogView, ColumnsHeaderClicksAndDetailsPane)
{
    test::TempHome home;
    AppLog log;
    log.LogAppEvent(LevelInformation, "first\r\nsecond line", "General");
    log.LogAppEvent(LevelError, "newest", "Event Retrieval");
    AppLogView view(&log);
    view.resize(800, 400);
    view.show();

    QTreeView* tree = view.vstAppEventLog();
    const int widths[] = {106, 120, 128, 363};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(tree->columnWidth(c), widths[c]);
    EXPECT_EQ(tree->selectionMode(), QAbstractItemView::ExtendedSelection);

    // Newest first; selecting the older row shows its whole message.
    EXPECT_EQ(tree->model()->index(0, AppLog::ColMessage).data().toString(), "newest");
    tree->setCurrentIndex(tree->model()->index(1, 0));
    EXPECT_EQ(view.logDetails()->toPlainText(), "first\nsecond line");
    EXPECT_EQ(tree->model()->index(1, AppLog::ColMessage).data().toString(), "first  second line");

    // A header click sorts by that column and reverses the direction.
    emit tree->header()->sectionClicked(AppLog::ColSource);
    EXPECT_EQ(log.sortColumn(), AppLog::ColSource);
    EXPECT_EQ(log.sortOrder(), Qt::AscendingOrder);
    EXPECT_EQ(tree->model()->index(0, AppLog::ColSource).data().toString(), "Event Retrieval");
    EXPECT_EQ(tree->header()->sortIndicatorSection(), AppLog::ColSource);

    // The selection and the details stay with the chosen entry through a re-sort.
    tree->selectionModel()->clearSelection();
    const QModelIndex older = tree->model()->index(1, 0);
    ASSERT_EQ(older.siblingAtColumn(AppLog::ColSource).data().toString(), "General");
    tree->selectionModel()->setCurrentIndex(older,
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    emit tree->header()->sectionClicked(AppLog::ColSource); // now descending: "General" first
    EXPECT_EQ(tree->model()->index(0, AppLog::ColSource).data().toString(), "General");
    EXPECT_EQ(tree->currentIndex().siblingAtColumn(AppLog::ColSource).data().toString(), "General");
    const QModelIndexList selected = tree->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].siblingAtColumn(AppLog::ColSource).data().toString(), "General");
    EXPECT_EQ(view.logDetails()->toPlainText(), "first\nsecond line");

    // Emptying the list empties the details.
    log.clear();
    EXPECT_TRUE(view.logDetails()->toPlainText().isEmpty());
}
