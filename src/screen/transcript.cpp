/*
 * Gathers terminal output as text and hands it to the writer in larger pieces. Text passes through
 * Append, which flushes before the held bytes would exceed 4096 and tracks the current line so
 * that it can be repeated. An erasure goes out as control characters and is taken off the tracked
 * line separately. Once a write has failed, held text is dropped instead of written.
 */
#include "screen/transcript.h"

#include <cstdint>
#include <utility>

#include "errors/stop_flag.h"
#include "screen/ansi_frame.h"
#include "screen/terminal.h"

namespace powconv {

namespace {

constexpr std::size_t kFlushLength = 4096;

}  // namespace

Transcript::Transcript(Writer write) : write_(std::move(write)) { held_.reserve(kFlushLength); }

void Transcript::Text(std::string_view text) {
  for (const char c : text) Append(Cp437Glyph(static_cast<std::uint8_t>(c)));
}

void Transcript::Erase() {
  if (!line_.empty()) line_.pop_back();  // ReadLine erases only typed characters, one byte each
  Append("\b \b", false);
}

void Transcript::Clear() {
  EndLine();
  Append("\f\n");
}

void Transcript::EndLine() {
  if (!at_line_start_) Append("\n");
}

void Transcript::RepeatLine() {
  if (at_line_start_) return;
  // A copy, since the line feed appended next clears line_ before its text is appended again.
  const std::string line = line_;
  Append("\n");
  Append(line);
}

void Transcript::Flush() {
  if (std::string words = WriteHeld(); !words.empty()) {
    ThrowIfStopRequested();
    throw ScreenWriteFailed(std::move(words));
  }
}

void Transcript::Append(std::string_view text, bool kept_in_line) {
  if (text.empty()) return;
  if (held_.size() + text.size() > kFlushLength) Flush();
  held_ += text;
  at_line_start_ = text.back() == '\n';
  if (!kept_in_line) return;
  const std::size_t line_end = text.rfind('\n');
  if (line_end != std::string_view::npos) line_.clear();
  line_ += text.substr(line_end == std::string_view::npos ? 0 : line_end + 1);
}

std::string Transcript::WriteHeld() {
  std::string words;
  if (!held_.empty() && !lost_) {
    words = write_(held_);
    lost_ = !words.empty();
  }
  // Emptied after a failure too; with lost_ set, later calls return "", so Flush reports a failure
  // once.
  held_.clear();
  return words;
}

}  // namespace powconv
