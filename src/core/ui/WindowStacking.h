#pragma once
// How the program shows a window of its own. Some windows open by themselves (a retrieval's
// details, a scan's progress, the reports' progress), and may do so while a modal box or dialog
// waits for the user's answer; such a window opens beneath the waiting modal windows, which stay
// above it with the topmost one keeping the focus, so a question is never hidden behind it.

class QWidget;

namespace svl {

// Shows window; with bringToFront it is also raised and activated, as a user's click would. While
// a modal window waits that window is no part of, window is shown without taking the focus, and
// the waiting modal windows are raised back above it, the topmost active again.
void ShowWindowBelowModal(QWidget* window, bool bringToFront = false);

} // namespace svl
