#include "errors/stop_flag.h"

#include <atomic>

namespace powconv {

namespace {

// Lock-free, so a handler may set them; read by host calls on any thread (the batch's never
// see the watch on), set by the dialogue's.
std::atomic<int> caught_signal = 0;
std::atomic<bool> watching = false;
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

std::string Numbered(int signal_number) { return "signal " + std::to_string(signal_number); }

SignalNamer signal_namer = Numbered;

}  // namespace

void WatchForStop() {
  caught_signal = 0;
  watching = true;
}

void EndStopWatch() { watching = false; }

void RecordStop(int signal_number) {
  int none = 0;
  caught_signal.compare_exchange_strong(none, signal_number);
}

bool StopWatched() { return watching; }

int StopSignal() { return caught_signal; }

bool StopRequested() { return watching && caught_signal != 0; }

void ThrowIfStopRequested() {
  if (StopRequested()) throw RunStopped(caught_signal);
}

void SetSignalNamer(SignalNamer namer) { signal_namer = namer != nullptr ? namer : Numbered; }

std::string SignalName(int signal_number) { return signal_namer(signal_number); }

}  // namespace powconv
