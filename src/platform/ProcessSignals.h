#pragma once
// The signals a write raises instead of failing, and the programs this process starts.
//
// SIGPIPE (a pipe whose reader has gone) and SIGXFSZ (a write past the file size limit, ulimit -f)
// end a process by default. The program and its tools ignore both, so such a write fails with its
// reason (EPIPE, EFBIG) as a write to a full disk does, and is said and counted as every failed
// write is, with the file it was for left as it was. An ignored signal stays ignored across exec:
// every program this process starts gets the default actions back in the child.

#include <functional>

class QProcess;

namespace svl::platform {

// The signals a write raises: SIGPIPE and SIGXFSZ.
void ignoreWriteSignals();

// In a child between fork and exec (async-signal-safe): the signals ignoreWriteSignals ignores
// are back at their default action.
void restoreWriteSignals() noexcept;

// Every start of `process` runs restoreWriteSignals in the child, then `more` (when given; it runs
// in the child as well, so it must be async-signal-safe too). Every program the process starts
// goes through this.
void setDefaultSignalsInChild(QProcess& process, std::function<void()> more = {});

} // namespace svl::platform
