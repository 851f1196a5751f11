// The server tree widget offscreen: expanded after loading, selection kept on one level, and a
// click that rebuilds the server index.

#include "../InventoryFixture.h"

#include "ServerTreeView.h"

#include <QSignalSpy>
#include <QTest>

using namespace svl;
using namespace svl::test;

TEST(ServerTreeView, ExpandsSelectsOnOneLevelAndClicksRebuildTheIndex)
{
    InventoryDb db;
    const int lst = db.list(QStringLiteral("L"));
    const int g1 = db.group(lst, QStringLiteral("G1"));
    const int g2 = db.group(lst, QStringLiteral("G2"));
    db.server(lst, g1, QStringLiteral("s1"));
    db.server(lst, g2, QStringLiteral("s2"));
    options().CurrentServerListID = lst;
    ServerTreeModel model(db.connectionName());
    ServerTreeView view;
    view.setServerModel(&model);
    view.resize(300, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    model.SwitchServerList(lst);
    const QModelIndex group1 = model.index(0, 0);
    const QModelIndex server2 = model.index(0, 0, model.index(1, 0));
    EXPECT_TRUE(view.isExpanded(group1));

    view.selectionModel()->select(group1, QItemSelectionModel::Select);
    view.selectionModel()->setCurrentIndex(server2, QItemSelectionModel::Select);
    const QModelIndexList selected = view.selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first(), server2);

    // A box changed without a click leaves the index; the next click rebuilds it.
    QSignalSpy reload(&model, &ServerTreeModel::eventViewReloadRequested);
    model.setData(server2, Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(model.ServerIndexNames(), QStringList({"s1", "s2"}));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(group1).center());
    EXPECT_EQ(model.ServerIndexNames(), QStringList({"s1"}));
    EXPECT_EQ(reload.size(), 1);
}
