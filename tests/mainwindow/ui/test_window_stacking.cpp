// The windows the program opens by itself, each opened while a real message box waits for its
// answer: every one opens beneath the box, which stays above it and the active window; a window of
// the box's own, and one opened when no box waits, come to the front as before.

#include "DialogService.h"
#include "ReportProgressDlg.h"
#include "RetrievingDlg.h"
#include "SrvQuery.h"
#include "SrvQueryModel.h"
#include "Task.h"
#include "WidgetDialogService.h"
#include "WindowStacking.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <semaphore>

using namespace svl;

namespace {

// The order in which a window system stacks the program's windows, as the program asks for it: a
// window shown or raised goes on top of the others. (The offscreen platform keeps no stacking of
// its own, so the order is followed here from what each window is told.)
class StackingOrder : public QObject {
public:
    StackingOrder() { QCoreApplication::instance()->installEventFilter(this); }
    ~StackingOrder() override { QCoreApplication::instance()->removeEventFilter(this); }
    // Whether `upper` stands above `lower` (both shown).
    bool above(const QWidget* upper, const QWidget* lower) const
    {
        const qsizetype u = indexOf(upper), l = indexOf(lower);
        return u >= 0 && l >= 0 && u > l;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if ((event->type() == QEvent::Show || event->type() == QEvent::ZOrderChange) && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->isWindow()) {
                m_order.removeAll(w);
                m_order.append(w);
            }
        }
        return false;
    }

private:
    qsizetype indexOf(const QWidget* w) const
    {
        for (qsizetype i = 0; i < m_order.size(); ++i)
            if (m_order[i] == w)
                return i;
        return -1;
    }
    QList<QPointer<QWidget>> m_order; // the lowest first
};

// What was seen while the box waited: whether the window was shown, whether the box stood above
// it, and which window was active once the window system's answers to its showing had been
// delivered.
struct Seen {
    bool asked = false;
    bool shown = false;
    bool boxAbove = false;
    bool boxActive = false;
    bool windowActive = false;
    std::string active;
};

// Asks a question through a real box and, while it waits, opens a window as show does; the box
// is then answered.
Seen whileABoxWaits(const std::function<void(QWidget* box)>& show, const std::function<QWidget*()>& window)
{
    Seen seen;
    const StackingOrder stacking;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen.asked = true;
        show(box);
        QWidget* w = window();
        seen.shown = w && QTest::qWaitFor([&] { return w->isVisible(); }, 5000);
        QCoreApplication::processEvents();
        QWidget* active = QApplication::activeWindow();
        seen.boxAbove = w && stacking.above(box, w->window());
        seen.boxActive = active == box && box->isActiveWindow();
        seen.windowActive = w && active == w->window();
        seen.active = active ? active->metaObject()->className() : "none";
        if (w && w->window() != box)
            w->hide(); // its own windows go with the box
        box->button(QMessageBox::No)->click();
    });
    dialogs().messageDlg(QStringLiteral("Do you want do continue?"), MsgKind::Confirmation, mbYes | mbNo);
    return seen;
}

} // namespace

TEST(WindowStacking, AWindowTheProgramOpensWhileABoxWaitsOpensBeneathIt)
{
    WidgetDialogService boxes;
    setDialogService(&boxes);
    QMainWindow main;
    main.resize(800, 600);
    main.show();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));

    TfrmRetrievingDlg details(&main);
    SrvQueryModel scan;
    TfrmSrvQuery query(&main);
    query.setModel(&scan);
    TfrmReportProgress reports(&main);
    std::binary_semaphore gate(0);
    QWidget* ownWindow = nullptr;
    const struct Case {
        const char* what;
        std::function<void(QWidget* box)> show;
        std::function<QWidget*()> window;
        bool comesToFront;
    } cases[] = {
        {"\"Retrieving Details\", armed by a retrieval", [&](QWidget*) { details.Arm(true); },
         [&] { return &details; }, false},
        {"\"Querying servers\", shown by a scan", [&](QWidget*) { scan.RequestShow(); },
         [&] { return &query; }, false},
        {"\"Creating Reports\", shown by a report",
         [&](QWidget*) {
             // A report that runs until the test lets it end.
             auto held = std::make_unique<FunctionTask>(QStringLiteral("held"), [&gate](FunctionTask&) {
                 gate.acquire();
                 return true;
             });
             reports.track(reports.runner().start(std::move(held)), QStringLiteral("Report"));
         },
         [&] { return &reports; }, false},
        {"a window of the box's own",
         [&](QWidget* box) {
             ownWindow = new QWidget(box, Qt::Window);
             ownWindow->resize(200, 100);
             ShowWindowBelowModal(ownWindow, true);
         },
         [&] { return ownWindow; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Seen seen = whileABoxWaits(c.show, c.window);
        ASSERT_TRUE(seen.asked);
        EXPECT_TRUE(seen.shown);
        EXPECT_EQ(seen.boxAbove, !c.comesToFront) << "the question stays above the window opened beneath it";
        EXPECT_EQ(seen.boxActive, !c.comesToFront) << "the active window: " << seen.active;
        EXPECT_EQ(seen.windowActive, c.comesToFront) << "the active window: " << seen.active;
    }
    gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.rowCount() == 0; }, 10000));

    // With no box waiting, a window brought to the front takes the focus as a user's click gives it.
    ShowWindowBelowModal(&details, true);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&details));
    setDialogService(nullptr);
}
