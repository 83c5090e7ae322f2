// The signals that end a run, and how the run hears of them. The rule for every one of them is
// the same, whichever mode runs: whatever was being written is discarded, never committed; the
// terminal is given back; one line "powconv: stopped by SIGTERM" goes to standard error; then the
// process ends by that same signal, so the shell sees what ended it.
//
// The terminating signals are the catchable ones whose default action ends the process: SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL,
// SIGPWR, SIGSTKFLT and the real-time signals. Two are ignored instead, since a failed call
// says more: SIGPIPE (the write fails, "write error") and SIGXFSZ (the write fails, disk full).
// The synchronous faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP) only give
// the terminal back (SetFaultAction). A signal the process was started to ignore (as under
// nohup) stays ignored.
#pragma once

#include <string>

#include "errors/stop_flag.h"

namespace powconv {

// The signal's name as messages show it (the SignalNamer of this host), real-time ones as bash's
// kill -l names them: "SIGTERM", "SIGRTMIN+2" (up to SIGRTMIN+15), "SIGRTMAX-14" (from there on),
// "SIGRTMAX"; "signal N" for one without a name.
std::string PosixSignalName(int signal_number);

// Ends the process by `signal_number` as if it had never been caught: its default action is put
// back, it is unblocked in this thread and raised. Should it not end the process, _exit(128+N).
[[noreturn]] void DieBySignal(int signal_number);

// --- One thread (the dialogue) ---

// While it lives, every terminating signal only records itself in the stop flag (stop_flag.h;
// the first one is kept) and wakes StopWakeDescriptor(). The handlers are installed without
// SA_RESTART, so a call blocked in the host (opening a FIFO with no other end) returns EINTR; every
// host call of the file system looks at StopRequested() before it starts and when it is
// interrupted. Only one may live at a time.
class StopSignalCatcher {
 public:
  StopSignalCatcher();
  ~StopSignalCatcher();
  StopSignalCatcher(const StopSignalCatcher&) = delete;
  StopSignalCatcher& operator=(const StopSignalCatcher&) = delete;
};

// StopWakeDescriptor() while a catcher lives, else -1: what a host call that may block polls.
int LiveStopWakeDescriptor();

// Readable once a stop signal arrived, for poll() beside the keys; -1 when no catcher was ever
// installed.
int StopWakeDescriptor();

// --- Several threads (the batch) ---

// What runs on the signal thread when a terminating signal arrives, before the process dies by
// it. It may lock, unlink and write; it must not return to work that other threads still do.
using StopAction = void (*)(int signal_number);

// Blocks every terminating signal in the calling thread, so that threads started later inherit
// the block, and starts the thread that waits for one: `on_stop(signal)` runs there, then the
// process dies by that signal. Call once, before any other thread starts. Throws
// std::system_error, with the signals unblocked again, when the thread cannot be had.
void StartStopSignalThread(StopAction on_stop);

// --- Every mode ---

// SIGPIPE is ignored: a write to a closed pipe fails with EPIPE, which the writer reports.
void IgnoreBrokenPipe();

// A synchronous fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP) runs `give_back`,
// which must be async-signal-safe (a tcsetattr), and then takes its default action. Null removes
// it.
using FaultAction = void (*)();
void SetFaultAction(FaultAction give_back);

}  // namespace powconv
