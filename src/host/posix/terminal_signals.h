// The signals that the holder of a terminal answers without ending: a resize (SIGWINCH), a stop
// from the keyboard (SIGTSTP, Ctrl+Z) and a continue (SIGCONT). The terminating signals are
// stop_signals.h's; these are their siblings for the one-thread dialogue.
#pragma once

#include <functional>

namespace powconv {

// While it lives, each of the three handlers only records its signal and wakes
// TerminalSignalWakeDescriptor(). They are installed without SA_RESTART, so that a call blocked
// in the host (a slow read) comes back and serves them (ServeTerminalSignals) at once; every
// retry after EINTR knows it. A signal the process was started to ignore (SIGTSTP under a shell
// without job control) stays ignored. Only one may live at a time.
class TerminalSignalCatcher {
 public:
  TerminalSignalCatcher();
  ~TerminalSignalCatcher();
  TerminalSignalCatcher(const TerminalSignalCatcher&) = delete;
  TerminalSignalCatcher& operator=(const TerminalSignalCatcher&) = delete;
};

struct TerminalSignals {
  bool resized = false;
  bool stop_requested = false;
  bool continued = false;

  bool any() const { return resized || stop_requested || continued; }
};

// The terminal signals recorded since the catcher began or the last take, each one flag however
// often it came; none at all when a wake was for signals an earlier take already had. The wake
// descriptor is drained first, so a signal that comes meanwhile is in this take or the next.
TerminalSignals TakeTerminalSignals();

// Readable once a terminal signal arrived, for poll() beside the keys; -1 until a catcher first
// opened it (or when it could not), and still the same descriptor after the catcher ended.
int TerminalSignalWakeDescriptor();

// The holder of the terminal's answer to the terminal signals that came (give the terminal back
// and stop, repaint), for host calls that wait elsewhere than on the keys; null removes it.
void SetTerminalSignalService(std::function<void()> serve);

// Runs the service when one is set; it drains the wake descriptor and returns at once when no
// terminal signal came.
void ServeTerminalSignals();

// TerminalSignalWakeDescriptor() while a service is set, else -1: what a waiting call polls.
int ServedTerminalSignalWakeDescriptor();

// Stops the process by `signal_number` (SIGTSTP, SIGTTOU) with its default action, whatever
// handles it meanwhile, and returns once the process is continued (at once when the kernel
// discards the stop, as for an orphaned process group).
void StopUntilContinued(int signal_number);

}  // namespace powconv
