// The progress line of a long run: shown on standard error when it is a terminal and the work
// has taken more than about a second, rewritten in place, and cleared at the end. Every other
// line for standard error passes through it, so that it never mixes with them.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "cli/message_stream.h"

namespace powconv {

class ProgressLine {
 public:
  // `total` files to do, the line on `errors`; `wanted` false (-q, or standard error no
  // terminal) keeps the line away.
  ProgressLine(int total, bool wanted, MessageStream& errors);
  ~ProgressLine() { Clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Shows that `done` files are done, at most about ten times a second.
  void Update(int done);

  // Writes `line` and a line end on standard error, on a line of its own.
  void PrintError(const std::string& line);

  // Removes the progress line, if it is shown.
  void Clear();

  // What removes the progress line as it stands, for another thread (a stop signal's) that
  // writes a last line; empty when none is shown.
  std::string ClearingText() const;

 private:
  using Clock = std::chrono::steady_clock;

  const int total_;
  const bool enabled_;
  MessageStream& errors_;
  const Clock::time_point start_ = Clock::now();
  Clock::time_point last_shown_{};
  std::atomic<std::size_t> shown_width_ = 0;
};

}  // namespace powconv
