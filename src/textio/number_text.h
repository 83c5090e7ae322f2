// NumberText: the one text form of a number on the screen and in files.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "textio/byte_words.h"
#include "textio/extended.h"

namespace powconv {

// A sign character (blank or "-"), up to 17 digits with at most one point, an optional exponent
// part "E+ddd", and one trailing blank: 3 to 25 characters, held without allocation. The bytes
// after them are room for writing the text in whole words, and hold nothing to be read. Filled
// by the functions below only.
struct NumberText {
  std::array<char, 40> chars;
  std::uint8_t length;

  std::string_view view() const { return {chars.data(), length}; }
};

// The NumberText of `value`: integers below 2^52 with all their digits, everything else with up
// to 16 significant digits, positional from 0.1 to 10^16, exponent form outside. A value that is
// not finite raises code 6.
NumberText FormatNumber(const Extended& value);

// FormatNumber(Extended::FromSingle(value)), without the widening for a normal value.
NumberText FormatSingle(float value);

namespace number_text_detail {

// FormatInteger's five digits and the trailing blank, the first digit in the lowest byte, as
// the or of two entries: the thousands (below 33) as two digits, and the three digits after
// them with the blank.
inline constexpr std::array<std::uint64_t, 33> kThousandsDigits = [] {
  std::array<std::uint64_t, 33> pairs{};
  for (std::uint64_t thousands = 0; thousands < pairs.size(); ++thousands) {
    pairs[thousands] = ('0' + thousands / 10) | ('0' + thousands % 10) << 8;
  }
  return pairs;
}();
inline constexpr std::array<std::uint64_t, 1000> kLastDigitsAndBlank = [] {
  std::array<std::uint64_t, 1000> ends{};
  for (std::uint64_t rest = 0; rest < ends.size(); ++rest) {
    ends[rest] = ('0' + rest / 100) << 16 | ('0' + rest / 10 % 10) << 24 | ('0' + rest % 10) << 32 |
                 std::uint64_t{' '} << 40;
  }
  return ends;
}();

}  // namespace number_text_detail

// FormatNumber(Extended::FromInt16(value)), without the widening and the tests it needs. Inline,
// as every record line of a new file holds four.
inline NumberText FormatInteger(std::int16_t value) {
  using number_text_detail::kLastDigitsAndBlank;
  using number_text_detail::kThousandsDigits;
  NumberText text;
  text.chars[0] = value < 0 ? '-' : ' ';
  const std::int32_t wide = value;
  const auto magnitude = static_cast<std::uint32_t>(wide < 0 ? -wide : wide);
  const std::uint32_t thousands = magnitude / 1000;
  std::uint64_t digits =
      kThousandsDigits[thousands] | kLastDigitsAndBlank[magnitude - thousands * 1000];
  // The leading zeros go, the last digit stays, and the blank moves with it.
  const int leading_zero_bits =
      __builtin_ctzll((digits ^ kZeroBytes) | std::uint64_t{1} << 32) & ~7;
  StoreLittleEndian(text.chars.data() + 1, digits >> leading_zero_bits);
  text.length = static_cast<std::uint8_t>(7 - (leading_zero_bits >> 3));
  return text;
}

}  // namespace powconv
