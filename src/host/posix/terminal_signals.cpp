/*
 * Turns resize, stop and continue signals into flags that ordinary code takes up outside the
 * handler. While a TerminalSignalCatcher lives, the handler sets a flag and wakes a pipe, whose
 * descriptor can be polled; TakeTerminalSignals then collects and clears the flags.
 * ServeTerminalSignals runs whatever service is set, and StopUntilContinued carries out the stop
 * that catching SIGTSTP held back.
 */
#include "host/posix/terminal_signals.h"

#include <signal.h>

#include <array>
#include <atomic>
#include <utility>

#include "host/posix/wake_pipe.h"

namespace powconv {

namespace {

constexpr std::array<int, 3> kTerminalSignals = {SIGWINCH, SIGTSTP, SIGCONT};

// Lock-free, so the handler may set them; each is taken by one exchange, so a signal that comes
// while the others are taken is kept for the next take.
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool> resized{false};
std::atomic<bool> stop_requested{false};
std::atomic<bool> continued{false};
WakePipe terminal_wake;

extern "C" void RecordTerminalSignal(int signal_number) {
  if (signal_number == SIGWINCH) resized = true;
  if (signal_number == SIGTSTP) stop_requested = true;
  if (signal_number == SIGCONT) continued = true;
  terminal_wake.Wake();
}

void ClearRecorded() {
  resized = false;
  stop_requested = false;
  continued = false;
}

std::array<struct sigaction, kTerminalSignals.size()> previous{};
std::array<bool, kTerminalSignals.size()> installed{};

struct sigaction RecordingAction() {
  struct sigaction action {};
  action.sa_handler = RecordTerminalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked call comes back to serve the signal
  return action;
}

}  // namespace

TerminalSignalCatcher::TerminalSignalCatcher() {
  // Before the handlers go in, so that nothing recorded under an earlier catcher is served now.
  ClearRecorded();
  terminal_wake.Open();
  const struct sigaction action = RecordingAction();
  for (std::size_t i = 0; i < kTerminalSignals.size(); ++i) {
    sigaction(kTerminalSignals[i], nullptr, &previous[i]);
    // A signal ignored at the start stays ignored, and its false entry keeps the destructor from
    // touching it.
    installed[i] =
        previous[i].sa_handler != SIG_IGN && sigaction(kTerminalSignals[i], &action, nullptr) == 0;
  }
}

TerminalSignalCatcher::~TerminalSignalCatcher() {
  for (std::size_t i = 0; i < kTerminalSignals.size(); ++i) {
    if (installed[i]) sigaction(kTerminalSignals[i], &previous[i], nullptr);
    installed[i] = false;
  }
}

TerminalSignals TakeTerminalSignals() {
  // Drained before the flags are taken: a signal arriving in between leaves the pipe readable, at
  // worst for one empty take. Drained afterwards, its flag could stay set with nothing left to
  // wake the poll.
  terminal_wake.Drain();
  TerminalSignals taken;
  taken.resized = resized.exchange(false);
  taken.stop_requested = stop_requested.exchange(false);
  taken.continued = continued.exchange(false);
  return taken;
}

int TerminalSignalWakeDescriptor() { return terminal_wake.ReadDescriptor(); }

namespace {
std::function<void()> service;
}  // namespace

void SetTerminalSignalService(std::function<void()> serve) { service = std::move(serve); }

void ServeTerminalSignals() {
  if (service) service();
}

// poll skips a negative descriptor, so without a service these signals do not wake the caller.
int ServedTerminalSignalWakeDescriptor() { return service ? terminal_wake.ReadDescriptor() : -1; }

void StopUntilContinued(int signal_number) {
  struct sigaction stop_by_default {};
  stop_by_default.sa_handler = SIG_DFL;
  struct sigaction before {};
  sigaction(signal_number, &stop_by_default, &before);
  sigset_t only;
  sigset_t mask_before;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  // Were the signal blocked, raise would only leave it pending and return without stopping.
  pthread_sigmask(SIG_UNBLOCK, &only, &mask_before);
  raise(signal_number);  // the process stops here until SIGCONT
  pthread_sigmask(SIG_SETMASK, &mask_before, nullptr);
  sigaction(signal_number, &before, nullptr);
}

}  // namespace powconv
