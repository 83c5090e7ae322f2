// The decimal digits of whole numbers for the number text, as digit values 0 to 9 a byte each,
// the first digit in the lowest byte, as the text is read: a zero digit is a zero byte, so
// leading zeros are the low bytes and trailing zeros the high ones. Pure; inline, as every
// number printed passes here.
#pragma once

#include <cassert>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The four groups of four digits of `value` (below 10^16), first group first, from independent
// divisions, which keeps the chain of multiplications short.
struct DigitGroups {
  std::uint64_t group[4];
};

inline DigitGroups GroupsOfFour(std::uint64_t value) {
  assert(value < 10'000'000'000'000'000U);
  const std::uint64_t by_10to4 = value / 10000;
  const std::uint64_t by_10to8 = value / 100'000'000;
  const std::uint64_t by_10to12 = value / 1'000'000'000'000;
  return {{by_10to12, by_10to8 - by_10to12 * 10000, by_10to4 - by_10to8 * 10000,
           value - by_10to4 * 10000}};
}

// The sixteen digits of `value` (below 10^16), leading zeros included, in 64-bit words.
inline DigitBlock PortableSixteenDigits(std::uint64_t value) {
  const DigitGroups groups = GroupsOfFour(value);
  return SplitGroups(groups.group[0] | groups.group[1] << 32) |
         DigitBlock{SplitGroups(groups.group[2] | groups.group[3] << 32)} << 64;
}

#if defined(__SSE2__)
// The same with SSE2: each group four times in 16-bit lanes, as 4g (below 2^16), so that two
// high-half products give g / 1000, g / 100, g / 10 and g (8389 / 2^23, 5243 / 2^19 and
// 13108 / 2^19 are exact there), and lane minus ten times the lane before gives each digit.
inline DigitBlock VectorSixteenDigits(std::uint64_t value) {
  const DigitGroups groups = GroupsOfFour(value);
  const auto lanes = [&groups](int first) {
    constexpr std::uint64_t kFourTimesInEachLane = 0x0004000400040004U;
    return _mm_set_epi64x(static_cast<long long>(groups.group[first + 1] * kFourTimesInEachLane),
                          static_cast<long long>(groups.group[first] * kFourTimesInEachLane));
  };
  const __m128i factors = _mm_set_epi16(-32768, 13108, 5243, 8389, -32768, 13108, 5243, 8389);
  const __m128i shifts = _mm_set_epi16(-32768, 8192, 2048, 128, -32768, 8192, 2048, 128);
  const auto digits = [&](__m128i quotients) {
    quotients = _mm_mulhi_epu16(_mm_mulhi_epu16(quotients, factors), shifts);
    return _mm_sub_epi16(quotients,
                         _mm_slli_epi64(_mm_mullo_epi16(quotients, _mm_set1_epi16(10)), 16));
  };
  const __m128i block = _mm_packus_epi16(digits(lanes(0)), digits(lanes(2)));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(block)) |
         DigitBlock{static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(block, block)))}
             << 64;
}
#endif

// The sixteen digits of `value` (below 10^16): the vector form where there is one.
inline DigitBlock SixteenDigits(std::uint64_t value) {
#if defined(__SSE2__)
  return VectorSixteenDigits(value);
#else
  return PortableSixteenDigits(value);
#endif
}

}  // namespace powconv
