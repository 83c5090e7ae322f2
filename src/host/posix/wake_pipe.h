// The self-pipe that lets a signal handler wake a poll(): the handler writes a byte, the waiter
// polls the read end beside its other descriptors.
#pragma once

namespace powconv {

// Constant-initialized, so a handler may use one that lives at namespace scope from the start.
class WakePipe {
 public:
  // Opens the pipe on first use (close-on-exec, non-blocking) and drains wakes left from before.
  // When no descriptor is to be had, ReadDescriptor() stays -1 and Wake() does nothing.
  void Open();

  // Async-signal-safe: writes one byte (a full pipe is already awake) and keeps errno.
  void Wake();

  // Reads every pending byte, so the next poll() blocks until the next Wake().
  void Drain();

  // The end to poll; -1 before Open() or when it failed.
  int ReadDescriptor() const { return ends_[0]; }

 private:
  int ends_[2] = {-1, -1};
};

}  // namespace powconv
