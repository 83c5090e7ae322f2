// NumberText: the one text form of a number on the screen and in files.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "textio/extended.h"

namespace powconv {

// A sign character (blank or "-"), up to 17 digits with at most one point, an optional exponent
// part "E+ddd", and one trailing blank: 3 to 25 characters, held without allocation. The bytes
// after them are room for writing the text in whole words, and hold nothing to be read. Filled
// by FormatNumber only.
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

// FormatNumber(Extended::FromInt16(value)), without the widening and the tests it needs.
NumberText FormatInteger(std::int16_t value);

}  // namespace powconv
