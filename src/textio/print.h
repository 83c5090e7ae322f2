// The print operations of every output statement: items, zone commas and line ends, on a channel
// or in a memory buffer (and, with the console, on the screen).
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "textio/extended.h"
#include "textio/number_text.h"

namespace powconv {

inline constexpr int kZoneWidth = 14;

// Where print items go. Each call completes its output before the next starts; a failing call
// raises its code and leaves what earlier calls wrote in place.
class PrintTarget {
 public:
  virtual ~PrintTarget() = default;
  virtual void PrintItem(std::string_view text) = 0;  // a number text or a string, as is
  virtual void PrintComma() = 0;                      // blanks to the next 14-column zone
  virtual void PrintLineEnd() = 0;
  // A number's text, as PrintItem prints it; a target may copy its whole room at once.
  virtual void PrintNumberText(const NumberText& text) { PrintItem(text.view()); }
};

// Prints the NumberText of `value`; raises 6 for a value that is not finite. A template, so
// that a target of a final type takes the text without a virtual call.
template <typename Target>
void PrintNumber(Target& target, const Extended& value) {
  target.PrintNumberText(FormatNumber(value));
}

// Prints `text` exactly as stored; an empty text prints nothing.
void PrintString(PrintTarget& target, std::string_view text);

// 1 to 14: the blanks a comma at `column` writes to reach the next zone.
inline int ZoneBlanks(unsigned column) {
  return kZoneWidth - static_cast<int>(column % kZoneWidth);
}

// kZoneWidth blanks and two more, so that a comma's blanks are one 16-byte copy.
inline constexpr std::string_view kZoneOfBlanks = "                ";

// A target without a line width that counts the bytes since the last line end, as a channel
// does: a comma writes ZoneBlanks(column) blanks, a line end writes CR LF. Subclasses say where
// the bytes go, one Write per item.
class LinePrintTarget : public PrintTarget {
 public:
  void PrintItem(std::string_view text) override { Write(text); }
  void PrintComma() override;
  void PrintLineEnd() override { WriteLineEnd(); }

 protected:
  // Hands `bytes` on in one piece and adds them to the column, or raises and counts nothing.
  virtual void Write(std::string_view bytes) = 0;
  // Hands on CR LF in one piece and sets the column to 0, or raises.
  virtual void WriteLineEnd() = 0;
  virtual std::uint16_t Column() const = 0;
};

// Collects the output in memory, in a buffer grown ahead of the writes so that each item is a
// few word copies.
class BufferPrintTarget final : public LinePrintTarget {
 public:
  explicit BufferPrintTarget(std::size_t expected_size = 0);
  // A copy of all the output; afterwards the target holds nothing.
  std::string TakeText();
  // All the output, while the target lives and is not written to.
  std::string_view Text() const { return {text_.get(), used_}; }

  void PrintNumberText(const NumberText& text) override;
  void PrintComma() override;
  // The items of one output statement and its line end: each of `numbers` followed by a comma,
  // then `text`; the same bytes and column as the calls one by one, with one check for room.
  void PrintZonedLine(std::span<const NumberText> numbers, std::string_view text);

 protected:
  void Write(std::string_view bytes) override;
  void WriteLineEnd() override;
  std::uint16_t Column() const override { return column_; }

 private:
  // Room for `count` more bytes and kSlack beyond them, which later writes overwrite.
  char* Room(std::size_t count);
  // Out of line, so that the writes keep a short path.
  [[gnu::noinline]] void Grow(std::size_t count);
  // Counts `count` bytes written at Room().
  void Wrote(std::size_t count);
  // PrintZonedLine one call at a time.
  [[gnu::noinline]] void PrintZonedLineByItems(std::span<const NumberText> numbers,
                                               std::string_view text);

  static constexpr std::size_t kSlack = 32;
  // Left uninitialized, as zeroing a whole file's room costs more than writing it; its first
  // used_ bytes are the output.
  std::unique_ptr<char[]> text_;
  std::size_t size_ = 0;
  std::size_t used_ = 0;
  std::uint16_t column_ = 0;
};

// The writes of a BufferPrintTarget inline, as a new file's text is one per field.

inline char* BufferPrintTarget::Room(std::size_t count) {
  if (size_ - used_ < count + kSlack) Grow(count);
  return text_.get() + used_;
}

inline void BufferPrintTarget::Wrote(std::size_t count) {
  used_ += count;
  column_ = static_cast<std::uint16_t>(column_ + count);
}

inline void BufferPrintTarget::PrintNumberText(const NumberText& text) {
  static_assert(sizeof text.chars >= kSlack && kSlack >= 25);
  std::memcpy(Room(text.length), text.chars.data(), kSlack);
  Wrote(text.length);
}

inline void BufferPrintTarget::PrintComma() {
  const auto blanks = static_cast<std::size_t>(ZoneBlanks(column_));
  static_assert(kZoneOfBlanks.size() == 16 && kSlack >= 16);
  std::memcpy(Room(blanks), kZoneOfBlanks.data(), 16);
  Wrote(blanks);
}

// Copies `count` bytes, fewer than 32, with at most four loads and stores that overlap where
// the count is not a power of two; a call of memcpy would cost more than the copy.
inline void CopyShort(char* to, const char* from, std::size_t count) {
  const auto copy = [&](std::size_t at, auto word) {
    std::memcpy(&word, from + at, sizeof word);
    std::memcpy(to + at, &word, sizeof word);
  };
  struct Bytes16 {
    std::uint64_t low;
    std::uint64_t high;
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

// From column 0 the line cannot reach the 16-bit column's wrap, and every comma ends at a zone's
// start: an item of 3 to 25 bytes then ends in that zone or the next, and its comma reaches the
// zone after, 14 or 28 bytes on. The column is 0 again after the line end.
inline void BufferPrintTarget::PrintZonedLine(std::span<const NumberText> numbers,
                                              std::string_view text) {
  constexpr std::size_t kTwoZones = 2 * kZoneWidth;
  if (column_ != 0) {
    PrintZonedLineByItems(numbers, text);
    return;
  }
  char* const start = Room(numbers.size() * kTwoZones + text.size() + 2);
  char* out = start;
  // Unrolled, as a line's count of numbers is known where it is written.
#pragma GCC unroll 8
  for (const NumberText& number : numbers) {
    static_assert(sizeof number.chars >= kSlack && kSlack >= kTwoZones && kSlack >= 16);
    const std::size_t length = number.length;
    assert(length < kTwoZones);
    std::memcpy(out, number.chars.data(), kSlack);
    std::memcpy(out + length, kZoneOfBlanks.data(), 16);
    out += length < kZoneWidth ? kZoneWidth : kTwoZones;
  }
  if (text.size() < 32) {
    CopyShort(out, text.data(), text.size());
  } else {
    std::memcpy(out, text.data(), text.size());
  }
  out += text.size();
  std::memcpy(out, "\r\n", 2);
  used_ += static_cast<std::size_t>(out + 2 - start);
}

}  // namespace powconv
