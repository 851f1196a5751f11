#include "WindowStacking.h"

#include <QApplication>
#include <QList>
#include <QVariant>
#include <QWidget>
#include <QWindow>

namespace svl {

namespace {

// Whether widget is window or lies within it, across windows (a box of a dialog lies within it).
bool liesWithin(const QWidget* widget, const QWidget* window)
{
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w == window)
            return true;
    return false;
}

} // namespace

void ShowWindowBelowModal(QWidget* window, bool bringToFront)
{
    QWidget* modal = QApplication::activeModalWidget();
    // A window of the modal's own (its own dialogs, or the modal itself) goes on top as usual.
    if (!modal || liesWithin(window, modal)) {
        window->show();
        if (bringToFront) {
            window->raise();
            window->activateWindow();
        }
        return;
    }
    const bool quietAlready = window->testAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->show();
    if (!quietAlready) {
        // Only this showing goes without the focus; later ones take it as before.
        window->setAttribute(Qt::WA_ShowWithoutActivating, false);
        if (QWindow* handle = window->windowHandle())
            handle->setProperty("_q_showWithoutActivating", QVariant());
    }
    // The waiting modal windows (a box over the dialog that asked it, and so on), outermost
    // first, so the one that waits for the answer ends on top.
    QList<QWidget*> waiting;
    for (QWidget* w = modal; w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr)
        if (w->isVisible() && w->windowModality() != Qt::NonModal)
            waiting.prepend(w);
    for (QWidget* w : waiting)
        w->raise();
    modal->activateWindow();
}

} // namespace svl
