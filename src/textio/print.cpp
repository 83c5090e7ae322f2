#include "textio/print.h"

#include <cstring>

#include "textio/number_text.h"

namespace powconv {

namespace {
constexpr std::string_view kLineEnd = "\r\n";

// Sixteen bytes copied as one.
struct Bytes16 {
  std::uint64_t low;
  std::uint64_t high;
};
}  // namespace

void PrintString(PrintTarget& target, std::string_view text) {
  if (!text.empty()) target.PrintItem(text);
}

void LinePrintTarget::PrintComma() {
  Write(kZoneOfBlanks.substr(0, static_cast<std::size_t>(ZoneBlanks(Column()))));
}

namespace {

// Copies `count` bytes, fewer than 32, with at most four loads and stores that overlap where
// the count is not a power of two; a call of memcpy would cost more than the copy.
void CopyShort(char* to, const char* from, std::size_t count) {
  const auto copy = [&](std::size_t at, auto word) {
    std::memcpy(&word, from + at, sizeof word);
    std::memcpy(to + at, &word, sizeof word);
  };
  if (count >= 16) {
    copy(0, Bytes16{});
    copy(count - 16, Bytes16{});
  } else if (count >= 8) {
    copy(0, std::uint64_t{});
    copy(count - 8, std::uint64_t{});
  } else if (count >= 4) {
    copy(0, std::uint32_t{});
    copy(count - 4, std::uint32_t{});
  } else if (count != 0) {
    to[0] = from[0];
    to[count / 2] = from[count / 2];
    to[count - 1] = from[count - 1];
  }
}

}  // namespace

BufferPrintTarget::BufferPrintTarget(std::size_t expected_size)
    : text_(std::make_unique_for_overwrite<char[]>(expected_size + kSlack)),
      size_(expected_size + kSlack) {}

std::string BufferPrintTarget::TakeText() {
  std::string text(Text());
  used_ = 0;
  column_ = 0;
  return text;
}

void BufferPrintTarget::Grow(std::size_t count) {
  const std::size_t size = 2 * size_ + count + kSlack;
  auto grown = std::make_unique_for_overwrite<char[]>(size);
  std::memcpy(grown.get(), text_.get(), used_);
  text_ = std::move(grown);
  size_ = size;
}

void BufferPrintTarget::Write(std::string_view bytes) {
  if (bytes.size() < 32) {
    CopyShort(Room(bytes.size()), bytes.data(), bytes.size());
  } else {
    std::memcpy(Room(bytes.size()), bytes.data(), bytes.size());
  }
  Wrote(bytes.size());
}

void BufferPrintTarget::WriteLineEnd() {
  std::memcpy(Room(kLineEnd.size()), kLineEnd.data(), kLineEnd.size());
  used_ += kLineEnd.size();
  column_ = 0;
}

}  // namespace powconv
