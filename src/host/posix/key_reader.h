// Keys read from a file descriptor, for the terminals of posix_terminal.cpp.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "screen/key_decoder.h"

namespace powconv {

// Reads bytes as they come and decodes them by `source`'s rules. A key wait also ends on a stop
// signal (RunStopped, stop_flag.h) and runs `on_terminal_signal` whenever a terminal signal
// (terminal_signals.h) wakes it. From a terminal, an ESC is taken as Esc alone once 50 ms pass
// without a following byte, and each cursor position report that answers a query is taken out.
class KeyReader {
 public:
  KeyReader(int fd, KeySource source, std::function<void()> on_terminal_signal = {});

  // The next key; nullopt once the input has ended (end of file, a hang-up, a read error).
  std::optional<Key> Next();

  // For a cursor position query just sent: waits up to `timeout_ms` for its answer and returns
  // its row, 0-based; keys around it stay typed ahead. An answer that comes later is taken out
  // all the same when it arrives, never delivered as a key.
  std::optional<int> AwaitCursorReport(int timeout_ms);

 private:
  enum class Filled { kBytes, kNothing, kWoken };

  // Takes the first awaited cursor report out of the bytes read so far.
  std::optional<int> CutCursorReport();
  // Waits up to `timeout_ms` (-1: no limit) for bytes; kWoken when a signal came first.
  Filled Fill(int timeout_ms);

  int fd_;
  int escape_wait_ms_;
  KeyDecoder decoder_;
  std::function<void()> on_terminal_signal_;
  std::string pending_;
  int awaited_reports_ = 0;
  bool ended_ = false;
};

}  // namespace powconv
