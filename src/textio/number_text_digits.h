// The decimal digits of whole numbers for the number text, as digit values 0 to 9 a byte each,
// the first digit in the lowest byte, as the text is read: a zero digit is a zero byte, so
// leading zeros are the low bytes and trailing zeros the high ones. Pure; inline, as every
// number printed passes here.
#pragma once

#include <cassert>
#include <cstdint>

#include "textio/uint128.h"

namespace powconv {

using DigitWord = std::uint64_t;  // eight digits
using DigitBlock = UInt128;       // sixteen digits

// Two groups of four digits, one in each 32-bit half (each below 10^4), as the eight digits of
// the low group and then the high one: the groups split into pairs, the pairs into digits, each
// by a multiplication that keeps the lanes apart (x * 10486 >> 20 is x / 100 below 10^4,
// x * 103 >> 10 is x / 10 below 100).
inline DigitWord SplitGroups(std::uint64_t groups) {
  assert((groups & 0xFFFFFFFFU) < 10000 && groups >> 32 < 10000);
  const std::uint64_t hundreds = (groups * 10486 >> 20) & 0x0000007F0000007FU;
  const std::uint64_t pairs = hundreds | (groups - hundreds * 100) << 16;
  const std::uint64_t tens = (pairs * 103 >> 10) & 0x000F000F000F000FU;
  return tens | (pairs - tens * 10) << 8;
}

// The eight digits of `value` (below 10^8), leading zeros included.
inline DigitWord EightDigits(std::uint64_t value) {
  assert(value < 100'000'000);
  // value / 10^4, exact below 10^8 (109951163 = ceil(2^40 / 10^4)); written out, as compilers
  // use a real division in code they guess rare.
  const std::uint64_t high = value * 109951163 >> 40;
  return SplitGroups(high | (value - high * 10000) << 32);
}

// The sixteen digits of `value` (below 10^16): the eight digits of each half.
inline DigitBlock SixteenDigits(std::uint64_t value) {
  assert(value < 10'000'000'000'000'000U);
  const std::uint64_t high = value / 100'000'000;
  return EightDigits(high) | DigitBlock{EightDigits(value - high * 100'000'000)} << 64;
}

}  // namespace powconv
