/*
 * Keeps printed items, zone blanks and line ends in a growing byte buffer. A write asks Room for
 * space first, which may call Grow and move the buffer, then copies, then advances the counts. The
 * column restarts at a line end, and the blanks of a comma depend on it.
 */
#include "textio/print.h"

#include <cstring>

#include "textio/number_text.h"

namespace powconv {

namespace {
constexpr std::string_view kLineEnd = "\r\n";
}  // namespace

void PrintString(PrintTarget& target, std::string_view text) {
  if (!text.empty()) target.PrintItem(text);
}

void LinePrintTarget::PrintComma() {
  // At column 17, 17 % 14 is 3, so 11 blanks follow; at column 14 it is a full 14.
  Write(kZoneOfBlanks.substr(0, static_cast<std::size_t>(ZoneBlanks(Column()))));
}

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
  // Doubling keeps repeated appends cheap; adding the count and the slack makes one call enough
  // even from a small buffer.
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

void BufferPrintTarget::PrintZonedLineByItems(std::span<const NumberText> numbers,
                                              std::string_view text) {
  for (const NumberText& number : numbers) {
    PrintNumberText(number);
    PrintComma();
  }
  PrintString(*this, text);
  WriteLineEnd();
}

void BufferPrintTarget::WriteLineEnd() {
  std::memcpy(Room(kLineEnd.size()), kLineEnd.data(), kLineEnd.size());
  used_ += kLineEnd.size();
  column_ = 0;
}

}  // namespace powconv
