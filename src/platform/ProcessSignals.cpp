/*
 * Switches the actions of the write signals, in this process or in the children it starts, from
 * one shared list, so whatever is ignored is also restored.
 */
#include "ProcessSignals.h"

#include <QProcess>

#include <csignal>

namespace svl::platform {

namespace {

constexpr int kWriteSignals[] = {SIGPIPE, SIGXFSZ};

void setAction(void (*action)(int)) noexcept
{
    struct sigaction sa = {};
    sa.sa_handler = action;
    sigemptyset(&sa.sa_mask);
    for (const int signal : kWriteSignals)
        sigaction(signal, &sa, nullptr);
}

} // namespace

void ignoreWriteSignals()
{
    setAction(SIG_IGN);
}

void restoreWriteSignals() noexcept
{
    setAction(SIG_DFL);
}

void setDefaultSignalsInChild(QProcess& process, std::function<void()> more)
{
    process.setChildProcessModifier([more = std::move(more)] {
        // Runs first, so the defaults are back even before the caller's own step.
        restoreWriteSignals();
        if (more)
            more();
    });
}

} // namespace svl::platform
