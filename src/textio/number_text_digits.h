// The decimal digits of whole numbers for the number text, as digit values 0 to 9 a byte each,
// the first digit in the lowest byte, as the text is read: a zero digit is a zero byte, so
// leading zeros are the low bytes and trailing zeros the high ones. Pure; inline, as every
// number printed passes here.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "textio/uint128.h"

namespace powconv {

using DigitWord = std::uint64_t;  // eight digits

// Two groups of four digits, one in each 32-bit half (each below 10^4), as the eight digits of
// the low group and then the high one: the groups split into pairs, the pairs into digits, each
// by a multiplication that keeps the lanes apart (x * 10486 >> 20 is x / 100 below 10^4,
// x * 103 >> 10 is x / 10 below 100).
inline DigitWord SplitGroups(std::uint64_t groups) {
  assert((groups & 0xFFFFFFFFU) < 10000 && groups >> 32 < 10000);
  const std::uint64_t hundreds = (groups * 10486 >> 20) & 0x0000007F0000007FU;
  std::uint64_t hundred = 100;  // hidden from the compiler, which would make it three instructions
  __asm__("" : "+r"(hundred));
  const std::uint64_t pairs = hundreds | (groups - hundreds * hundred) << 16;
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

// The sixteen digits of `value` (below 10^16), from the eight digits of each half.
inline UInt128 PortableSixteenDigits(std::uint64_t value) {
  assert(value < 10'000'000'000'000'000U);
  const std::uint64_t high = value / 100'000'000;
  return EightDigits(high) | UInt128{EightDigits(value - high * 100'000'000)} << 64;
}

#if defined(__SSE2__)
// The same with SSE2, both halves at once: each half into two groups of four digits (in 64-bit
// lanes, as EightDigits), then every group into pairs and every pair into digits in 16-bit
// lanes (x * 5243 >> 19 is x / 100 below 10^4, x * 6554 >> 16 is x / 10 below 100).
inline __m128i VectorSixteenDigits(std::uint64_t value) {
  assert(value < 10'000'000'000'000'000U);
  const std::uint64_t high = value / 100'000'000;
  const __m128i halves = _mm_set_epi64x(static_cast<long long>(value - high * 100'000'000),
                                        static_cast<long long>(high));
  const __m128i fours =
      _mm_srli_epi64(_mm_mul_epu32(halves, _mm_set1_epi64x(109951163)), 40);  // / 10^4
  const __m128i rests = _mm_sub_epi64(halves, _mm_mul_epu32(fours, _mm_set1_epi64x(10000)));
  const __m128i groups = _mm_or_si128(fours, _mm_slli_epi64(rests, 32));
  const __m128i hundreds = _mm_srli_epi16(_mm_mulhi_epu16(groups, _mm_set1_epi32(5243)), 3);
  const __m128i pairs = _mm_or_si128(
      hundreds,
      _mm_slli_epi32(_mm_sub_epi16(groups, _mm_mullo_epi16(hundreds, _mm_set1_epi32(100))), 16));
  // tens | (pairs - 10 tens) << 8, as pairs x 256 - 2559 tens in one multiplication; the factor
  // hidden from the compiler, which would make it shifts and additions, more instructions.
  const __m128i tens = _mm_mulhi_epu16(pairs, _mm_set1_epi16(6554));
  __m128i factor = _mm_set1_epi16(2559);
  __asm__("" : "+x"(factor));
  return _mm_sub_epi16(_mm_slli_epi16(pairs, 8), _mm_mullo_epi16(tens, factor));
}
#endif

// The sixteen digits as the layout keeps them: in a vector register where there is one, so that
// they are stored and their zeros counted without passing through the integer registers.
#if defined(__SSE2__)
using DigitBlock = __m128i;

inline DigitBlock SixteenDigits(std::uint64_t value) { return VectorSixteenDigits(value); }

inline UInt128 AsInteger(DigitBlock digits) {
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(digits)) |
         UInt128{static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_srli_si128(digits, 8)))} << 64;
}

// The digits after the first, a zero digit last.
inline DigitBlock WithoutFirstDigit(DigitBlock digits) { return _mm_srli_si128(digits, 1); }

// The digits from the one at `first` (below 16) on, zero digits after them: the 128-bit shift in
// 64-bit lanes, where a count of 64 or more (a negative one too) gives zero.
inline DigitBlock DigitsFrom(DigitBlock digits, int first) {
  assert(first >= 0 && first < 16);
  const int bits = 8 * first;
  const __m128i high = _mm_srli_si128(digits, 8);
  return _mm_or_si128(_mm_or_si128(_mm_srl_epi64(digits, _mm_cvtsi32_si128(bits)),
                                   _mm_sll_epi64(high, _mm_cvtsi32_si128(64 - bits))),
                      _mm_srl_epi64(high, _mm_cvtsi32_si128(bits - 64)));
}

// The count of digits up to the last one that is not zero, for digits whose first is not zero.
inline int SignificantDigits(DigitBlock digits) {
  const auto zeros =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(digits, _mm_setzero_si128())));
  assert((zeros & 1) == 0);
  return (31 ^ __builtin_clz(~zeros & 0xFFFFU)) + 1;  // bit_width, as the one bsr it is
}
#else
using DigitBlock = UInt128;

inline DigitBlock SixteenDigits(std::uint64_t value) { return PortableSixteenDigits(value); }

inline UInt128 AsInteger(DigitBlock digits) { return digits; }

inline DigitBlock WithoutFirstDigit(DigitBlock digits) { return digits >> 8; }

inline DigitBlock DigitsFrom(DigitBlock digits, int first) {
  assert(first >= 0 && first < 16);
  return digits >> (8 * first);
}

inline int SignificantDigits(DigitBlock digits) {
  assert((digits & 0xFF) != 0);
  return 16 - static_cast<int>(static_cast<unsigned>(CountLeadingZeros(digits)) / 8);
}
#endif

}  // namespace powconv
