#include "host/posix/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <thread>

#include "host/posix/wake_pipe.h"

namespace powconv {

namespace {

constexpr std::array<int, 13> kNamedTerminatingSignals = {
    SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,   SIGALRM,
    SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGPWR,  SIGSTKFLT,
};

constexpr std::array<int, 7> kSynchronousFaults = {SIGSEGV, SIGBUS, SIGFPE, SIGILL,
                                                   SIGABRT, SIGSYS, SIGTRAP};

// Calls `action(signal)` for every terminating signal, the real-time ones included (their
// numbers are known only at run time). Allocates nothing, so it serves where memory is short.
template <typename Action>
void ForEachTerminatingSignal(Action&& action) {
  for (const int signal_number : kNamedTerminatingSignals) action(signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    action(signal_number);
  }
}

bool IgnoredAtStart(int signal_number) {
  struct sigaction current {};
  sigaction(signal_number, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

// --- The one-thread catcher ---

WakePipe stop_wake;

extern "C" void RecordStopSignal(int signal_number) {
  RecordStop(signal_number);
  stop_wake.Wake();
}

struct InstalledHandler {
  int signal_number;
  struct sigaction previous;
};
// Room for every signal there is: installing never asks for memory.
std::array<InstalledHandler, NSIG> installed_handlers{};
std::size_t installed_count = 0;

// --- Synchronous faults ---

volatile FaultAction fault_action = nullptr;
std::array<struct sigaction, kSynchronousFaults.size()> fault_previous{};
bool fault_handlers_installed = false;

extern "C" void GiveBackAndFault(int signal_number) {
  const FaultAction give_back = fault_action;
  if (give_back != nullptr) give_back();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal_number, &fallback, nullptr);
  // Blocked until the handler returns; a fault of an instruction faults again by itself.
  raise(signal_number);
}

}  // namespace

std::string PosixSignalName(int signal_number) {
  if (signal_number >= SIGRTMIN && signal_number <= SIGRTMAX) {
    // The lower half counts up from SIGRTMIN, the upper half down from SIGRTMAX, as bash does.
    const int above_min = signal_number - SIGRTMIN;
    const int below_max = SIGRTMAX - signal_number;
    if (above_min <= (SIGRTMAX - SIGRTMIN) / 2) {
      return above_min == 0 ? "SIGRTMIN" : "SIGRTMIN+" + std::to_string(above_min);
    }
    return below_max == 0 ? "SIGRTMAX" : "SIGRTMAX-" + std::to_string(below_max);
  }
  if (const char* abbreviation = sigabbrev_np(signal_number)) {
    return std::string("SIG") + abbreviation;
  }
  return "signal " + std::to_string(signal_number);
}

void DieBySignal(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigaction(signal_number, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

StopSignalCatcher::StopSignalCatcher() {
  WatchForStop();
  stop_wake.Open();
  installed_count = 0;
  ForEachTerminatingSignal([](int signal_number) {
    if (IgnoredAtStart(signal_number)) return;
    struct sigaction action {};
    action.sa_handler = RecordStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked call comes back with EINTR
    InstalledHandler& handler = installed_handlers[installed_count];
    handler.signal_number = signal_number;
    if (sigaction(signal_number, &action, &handler.previous) == 0) ++installed_count;
  });
}

StopSignalCatcher::~StopSignalCatcher() {
  for (std::size_t i = 0; i < installed_count; ++i) {
    sigaction(installed_handlers[i].signal_number, &installed_handlers[i].previous, nullptr);
  }
  installed_count = 0;
  EndStopWatch();
}

int LiveStopWakeDescriptor() { return StopWatched() ? stop_wake.ReadDescriptor() : -1; }

int StopWakeDescriptor() { return stop_wake.ReadDescriptor(); }

void StartStopSignalThread(StopAction on_stop) {
  sigset_t signals;
  sigemptyset(&signals);
  ForEachTerminatingSignal([&](int signal_number) {
    if (!IgnoredAtStart(signal_number)) sigaddset(&signals, signal_number);
  });
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    std::thread([signals, on_stop] {
      int signal_number = 0;
      while (sigwait(&signals, &signal_number) != 0) {
      }
      on_stop(signal_number);
      DieBySignal(signal_number);
    }).detach();
  } catch (...) {
    // Without the thread, blocked signals would never end the run.
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    throw;
  }
}

void IgnoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

void SetFaultAction(FaultAction give_back) {
  fault_action = give_back;
  if (give_back != nullptr && !fault_handlers_installed) {
    for (std::size_t i = 0; i < kSynchronousFaults.size(); ++i) {
      struct sigaction action {};
      action.sa_handler = GiveBackAndFault;
      sigemptyset(&action.sa_mask);
      sigaction(kSynchronousFaults[i], &action, &fault_previous[i]);
    }
    fault_handlers_installed = true;
  } else if (give_back == nullptr && fault_handlers_installed) {
    // Whatever handled faults before (a sanitizer's reporter) takes over again.
    for (std::size_t i = 0; i < kSynchronousFaults.size(); ++i) {
      sigaction(kSynchronousFaults[i], &fault_previous[i], nullptr);
    }
    fault_handlers_installed = false;
  }
}

}  // namespace powconv
