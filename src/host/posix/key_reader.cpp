/*
 * Turns the bytes of a descriptor into keys by way of the buffer pending_. Fill appends what it
 * reads, Next decodes and erases from the front, and AwaitCursorReport can cut a report out from
 * behind keys still waiting. The count awaited_reports_ ties the two callers together: a query
 * left unanswered in time makes Next drop its late report.
 */
#include "host/posix/key_reader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <utility>

#include "errors/stop_flag.h"
#include "host/posix/stop_signals.h"
#include "host/posix/terminal_signals.h"

namespace powconv {

namespace {
constexpr int kEscapeWaitMs = 50;
}  // namespace

KeyReader::KeyReader(int fd, KeySource source, std::function<void()> on_terminal_signal)
    : fd_(fd),
      escape_wait_ms_(source == KeySource::kTerminal ? kEscapeWaitMs : 0),
      decoder_(source),
      on_terminal_signal_(std::move(on_terminal_signal)) {
  pending_.reserve(512);
}

std::optional<Key> KeyReader::Next() {
  for (;;) {
    ThrowIfStopRequested();
    if (pending_.empty()) {
      // Tested only with an empty buffer, so keys read before the end of the input are still
      // delivered.
      if (ended_) return std::nullopt;
      Fill(-1);
      continue;
    }
    DecodedKey decoded = decoder_.Decode(pending_, !ended_);
    if (decoded.length == 0) {
      // Length 0 means the bytes may be the start of a longer sequence. If the wait brings
      // nothing, they are decoded again as final; bytes or a wake-up restart the loop, which also
      // looks for a stop signal.
      const Filled filled = Fill(escape_wait_ms_);
      if (filled != Filled::kNothing) continue;
      decoded = decoder_.Decode(pending_, false);
    }
    pending_.erase(0, decoded.length);
    if (decoded.cursor_report_row && awaited_reports_ > 0) {
      --awaited_reports_;
      continue;
    }
    if (decoded.key) return decoded.key;
  }
}

std::optional<int> KeyReader::AwaitCursorReport(int timeout_ms) {
  // Stays raised when the wait gives up, which is how Next knows to swallow the late answer.
  ++awaited_reports_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (const std::optional<int> row = CutCursorReport()) return row;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ended_ || StopSignal() != 0) return std::nullopt;
    Fill(static_cast<int>(left.count()));
  }
}

std::optional<int> KeyReader::CutCursorReport() {
  KeyDecoder scanner = decoder_;  // the keys before the report are decoded again later
  for (std::size_t start = 0; start < pending_.size();) {
    // Told that more may follow, the decoder returns length 0 for an unfinished tail, and the scan
    // stops there with those bytes kept.
    const DecodedKey decoded = scanner.Decode(std::string_view(pending_).substr(start), true);
    if (decoded.length == 0) break;
    if (decoded.cursor_report_row) {
      pending_.erase(start, decoded.length);
      --awaited_reports_;
      return decoded.cursor_report_row;
    }
    start += decoded.length;
  }
  return std::nullopt;
}

KeyReader::Filled KeyReader::Fill(int timeout_ms) {
  std::array<pollfd, 3> waits = {pollfd{fd_, POLLIN, 0}, pollfd{StopWakeDescriptor(), POLLIN, 0},
                                 pollfd{TerminalSignalWakeDescriptor(), POLLIN, 0}};
  // poll skips a negative descriptor and sets its revents to 0, so the empty function is never
  // called below.
  if (!on_terminal_signal_) waits[2].fd = -1;
  const int ready = poll(waits.data(), waits.size(), timeout_ms);
  if (ready < 0) return Filled::kWoken;  // interrupted by a signal
  if (ready == 0) return Filled::kNothing;
  if (waits[2].revents != 0) {
    on_terminal_signal_();
    return Filled::kWoken;
  }
  if (waits[1].revents != 0) return Filled::kWoken;
  // A hang-up or an error goes on to read, whose result decides whether the input has ended.
  if ((waits[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) return Filled::kNothing;
  std::array<char, 256> bytes{};
  const ssize_t count = read(fd_, bytes.data(), bytes.size());
  if (count > 0) {
    pending_.append(bytes.data(), static_cast<std::size_t>(count));
    return Filled::kBytes;
  }
  // EINTR and EAGAIN are passing conditions; end of file or another error ends the input for good.
  if (count == 0 || (errno != EINTR && errno != EAGAIN)) ended_ = true;
  return Filled::kWoken;
}

}  // namespace powconv
