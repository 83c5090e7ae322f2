/*
 * Rewrites one terminal line with the count of files done, holding it back during the first second
 * and between refreshes. PrintError wipes it before writing, and shown_width_ remembers how many
 * columns there are to blank.
 */
#include "cli/progress_line.h"

#include <algorithm>

namespace powconv {

namespace {

constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kRefresh = std::chrono::milliseconds(100);

}  // namespace

ProgressLine::ProgressLine(int total, bool wanted, MessageStream& errors)
    : total_(total), enabled_(wanted), errors_(errors) {}

void ProgressLine::Update(int done) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  if (now - start_ < kQuietStart || now - last_shown_ < kRefresh) return;
  last_shown_ = now;
  std::string line = "\rpowconv: ";
  line.append(std::to_string(done)).append(" of ").append(std::to_string(total_)).append(" files");
  // The leading carriage return takes no column. A text shorter than the one shown is padded with
  // blanks, or the old tail would stay visible.
  const std::size_t width = line.size() - 1;
  if (width < shown_width_) line.append(shown_width_ - width, ' ');
  shown_width_ = std::max<std::size_t>(shown_width_, width);
  errors_.Write(line);
}

void ProgressLine::PrintError(const std::string& line) {
  Clear();
  WriteLine(errors_, line);
}

void ProgressLine::Clear() {
  errors_.Write(ClearingText());
  shown_width_ = 0;
}

std::string ProgressLine::ClearingText() const {
  const std::size_t width = shown_width_;
  if (width == 0) return {};
  std::string blank(width + 2, ' ');
  blank.front() = '\r';
  blank.back() = '\r';
  return blank;
}

}  // namespace powconv
