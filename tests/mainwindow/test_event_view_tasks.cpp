// The event view's workers as tasks: a newer sort replaces an older one, a report of the view waits
// for the load under way, a mark under way is finished before the view stops, and a view that goes
// away while it loads stops its workers and waits for them.

#include "event_view_fixture.h"

#include "ReviewedMarks.h"

#include <QSqlQuery>

using namespace svl;
using namespace svl::test;

namespace {

class EventViewTasksTest : public EventViewTest {
protected:
    void SetUp() override
    {
        EventViewTest::SetUp();
        file.db().transaction();
        for (int i = 0; i < kRows; ++i)
            event(QStringLiteral("2024-03-30T%1:%2:00").arg(i / 60 % 24, 2, 10, QChar('0')).arg(i % 60, 2, 10, QChar('0')),
                  QStringLiteral("Source %1").arg(i % 97), i % 3 ? "Information" : "Error", 1, "System", 1,
                  QStringLiteral("message %1").arg(i), i);
        file.db().commit();
    }
    void show(EventViewController& c)
    {
        wireController(c);
        c.RefreshEventBooks();
        c.selectBook(c.FindEventBookNode("System"));
    }
    int reviewed()
    {
        QSqlQuery q(file.db());
        q.exec("SELECT COUNT(*) FROM svlEventLogs WHERE Reviewed <> 0");
        return q.next() ? q.value(0).toInt() : -1;
    }
    static constexpr int kRows = 30000;
};

TEST_F(EventViewTasksTest, AViewThatGoesAwayWhileItLoadsStopsItsWorkers)
{
    auto c = std::make_unique<EventViewController>();
    show(*c);
    ASSERT_FALSE(c->loader()->idle());
    c->headerClicked(EventListModel::ColSource);
    c.reset(); // the load, the counts and the sort are stopped and waited for
    SUCCEED();
}

TEST_F(EventViewTasksTest, TheNewestSortWinsAndAReportWaitsForTheLoad)
{
    EventViewController c;
    show(c);
    // Asked while the list still loads: runs once, when every row is there.
    int rowsSeen = -1;
    int runs = 0;
    c.whenIdle([&] {
        ++runs;
        rowsSeen = c.list()->rowCount();
    });
    c.waitForIdle();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(rowsSeen, kRows);

    c.headerClicked(EventListModel::ColSource);
    c.headerClicked(EventListModel::ColEvent);
    c.headerClicked(EventListModel::ColType);
    c.waitForIdle();
    EXPECT_EQ(c.sortColumn(), int(EventListModel::ColType));
    QStringList types;
    for (int i = 0; i < c.list()->rowCount(); ++i)
        types << c.list()->text(i, EventListModel::ColType);
    const int sign = c.sortOrder() == Qt::AscendingOrder ? 1 : -1;
    bool inOrder = true;
    for (int i = 1; i < types.size(); ++i)
        inOrder = inOrder && sign * QString::localeAwareCompare(types[i - 1], types[i]) <= 0;
    EXPECT_TRUE(inOrder) << "the last click's order, nothing of the earlier ones";
    EXPECT_EQ(types.count("Error"), kRows / 3);
}

// A sort whose order is ready but not yet delivered when a newer request comes (another header
// click, or the list cleared for a reload) is dropped: its order never follows the newer one.
TEST_F(EventViewTasksTest, ASortThatEndedBeforeANewerRequestIsNotDelivered)
{
    EventViewController c;
    show(c);
    c.waitForIdle();
    EventListLoader* loader = c.loader();
    const std::shared_ptr<const EventRowSet> rows = c.list()->sharedRows();
    ASSERT_TRUE(rows);
    struct Case {
        const char* name;
        std::function<quint64()> newer; // the newer request's ticket; 0: none
    };
    const Case cases[] = {
        {"a newer sort", [&] { return loader->sort(rows, {}, EventListModel::ColType, Qt::AscendingOrder); }},
        {"the list cleared for a reload",
         [&] {
             loader->cancel();
             return quint64(0);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        QList<quint64> delivered;
        const QMetaObject::Connection spy = QObject::connect(
            loader, &EventListLoader::sorted, [&](const SortResult& r) { delivered << r.ticket; });
        loader->sort(rows, {}, EventListModel::ColSource, Qt::DescendingOrder);
        loader->waitForWorkers(); // the older order is ready, not yet delivered
        const quint64 newer = k.newer();
        loader->waitForIdle();
        QObject::disconnect(spy);
        EXPECT_EQ(delivered, newer ? QList<quint64>{newer} : QList<quint64>{});
    }
}

TEST_F(EventViewTasksTest, AMarkUnderWayIsFinishedBeforeTheViewStops)
{
    EventViewController c;
    show(c);
    c.waitForIdle();
    QList<int> every;
    for (int i = 0; i < c.list()->rowCount(); ++i)
        every << i;
    c.markRowsReviewed(every, true);
    c.stopWorkers();
    EXPECT_EQ(reviewed(), kRows);
}

} // namespace
