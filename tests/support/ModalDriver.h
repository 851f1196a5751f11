#pragma once
// Drives a modal dialog from a test: once a dialog of the type is the active modal window, the
// action runs on it (inside the dialog's own event loop).

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace svl::test {

template <class Dialog>
void whenModal(std::function<void(Dialog*)> act, int triesLeft = 500)
{
    QTimer::singleShot(triesLeft == 500 ? 0 : 10, [act = std::move(act), triesLeft]() mutable {
        if (auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            act(d);
            return;
        }
        if (triesLeft <= 0) {
            ADD_FAILURE() << "no " << Dialog::staticMetaObject.className() << " was shown";
            return;
        }
        whenModal<Dialog>(std::move(act), triesLeft - 1);
    });
}

} // namespace svl::test
