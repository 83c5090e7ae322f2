// The flag a terminating signal sets and the run reads. The host's signal catcher sets it; the
// run looks at it before and after each host call and at each key wait, and throws RunStopped.
#pragma once

#include <exception>
#include <string>

namespace powconv {

// Thrown where the one-thread run notices a stop signal (a key wait, a host call the signal
// interrupted, a commit about to happen): the run unwinds to its end, which applies the rule.
class RunStopped : public std::exception {
 public:
  explicit RunStopped(int signal_number) : signal_number_(signal_number) {}
  int signal_number() const { return signal_number_; }
  const char* what() const noexcept override { return "stopped by a signal"; }

 private:
  int signal_number_;
};

// What a run returns when a terminating signal stopped it; the process then ends by that
// signal (StopSignal()).
inline constexpr int kStoppedBySignal = -1;

// For the catcher: starts watching (no signal recorded yet) and stops watching. The signal
// recorded stays readable by StopSignal() after the watch.
void WatchForStop();
void EndStopWatch();

// For the catcher's handler, async-signal-safe: records `signal_number` unless one came first.
void RecordStop(int signal_number);

// True while a catcher watches.
bool StopWatched();

// The signal that asked the run to stop; 0 while none did.
int StopSignal();

// True while a catcher watches and a stop signal has arrived: a host call of the run must not
// start, or go on, then.
bool StopRequested();

// Throws RunStopped when StopRequested().
void ThrowIfStopRequested();

// The host's name of a signal, for messages ("SIGTERM").
using SignalNamer = std::string (*)(int signal_number);

// Installs the host's naming (null: "signal N" for every number); set once at start.
void SetSignalNamer(SignalNamer namer);

// The signal's name by the installed naming.
std::string SignalName(int signal_number);

}  // namespace powconv
