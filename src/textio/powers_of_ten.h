// Powers of ten and two in extended precision, as the number text and the numeric fields scale
// by them.
#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "textio/extended.h"
#include "textio/uint128.h"

namespace powconv {

// 10^0 to 10^18, every power of ten a 64-bit integer holds.
inline constexpr std::array<std::uint64_t, 19> kExactPowersOfTen = [] {
  std::array<std::uint64_t, 19> powers{};
  std::uint64_t power = 1;
  for (auto& entry : powers) {
    entry = power;
    power *= 10;
  }
  return powers;
}();

// log2 10 rounded to 64 significant bits.
Extended Log2Of10();

// 2^t rounded to nearest, ties to even, to 64 significant bits, from an inner computation with
// 192 fraction bits. Valid for finite t with |t| < 2^30; the result may lie outside the range of
// rounded results.
Extended PowerOfTwo(const Extended& t);

// 10^k: exact for 0 <= k <= 18; every other k gives 2^t with t = k x log2 10 rounded to 64 bits
// (PowerOfTwo). For |k| above 4931 the value lies outside the range of rounded results and serves
// only as a factor. Served from the table for |k| <= kPowerTableReach.
Extended PowerOfTen(std::int32_t k);

// The same value as PowerOfTen, always computed afresh: the reference the table is checked against.
Extended ComputePowerOfTen(std::int32_t k);

// 10^k for -kPowerTableReach <= k <= kPowerTableReach, prepared for division: constants equal to
// ComputePowerOfTen(k), which a test recomputes.
inline constexpr std::int32_t kPowerTableReach = 350;
extern const std::array<PreparedDivisor, 2 * kPowerTableReach + 1> kPowersOfTen;

inline const PreparedDivisor& TabledPowerOfTen(std::int32_t k) {
  assert(k >= -kPowerTableReach && k <= kPowerTableReach);
  return kPowersOfTen[static_cast<std::size_t>(k + kPowerTableReach)];
}

// 10^-k for the exact powers (1 <= k <= kCeilingReach): the 128-bit ceiling of its significand,
// 10^-k just below (high x 2^64 + low) x 2^(exponent - 127), the top bit of `high` set. A product
// by it overestimates, which the rounding of the negative scales relies on.
struct PowerOfTenCeiling {
  std::uint64_t high;
  std::uint64_t low;
  std::int32_t exponent;
};

inline constexpr auto kCeilingReach = static_cast<std::int32_t>(kExactPowersOfTen.size() - 1);

// The ceilings by their parts, each part of 10^-k at [kCeilingReach - k], so that a scale of -k
// finds it k entries before the end: the three parts one base apart, which one address serves.
struct NegativePowersOfTen {
  std::array<std::uint64_t, kCeilingReach> high;
  std::array<std::uint64_t, kCeilingReach> low;
  std::array<std::int32_t, kCeilingReach> exponent;
};

inline constexpr NegativePowersOfTen kNegativePowersOfTen = [] {
  NegativePowersOfTen powers{};
  for (std::int32_t k = 1; k <= kCeilingReach; ++k) {
    // ceiling(2^(127 + bits) / 10^k) for 10^k of `bits` bits, one quotient bit a step.
    const std::uint64_t divisor = kExactPowersOfTen[static_cast<std::size_t>(k)];
    const int bits = 64 - std::countl_zero(divisor);
    UInt128 quotient = 0;
    UInt128 remainder = 1;
    for (int step = 0; step < 127 + bits; ++step) {
      remainder <<= 1;
      quotient <<= 1;
      if (remainder >= divisor) {
        remainder -= divisor;
        quotient |= 1;
      }
    }
    if (remainder != 0) ++quotient;
    const auto at = static_cast<std::size_t>(kCeilingReach - k);
    powers.high[at] = static_cast<std::uint64_t>(quotient >> 64);
    powers.low[at] = static_cast<std::uint64_t>(quotient);
    powers.exponent[at] = -bits;
  }
  return powers;
}();

// The ceiling of 10^-k, for 1 <= k <= kCeilingReach.
constexpr PowerOfTenCeiling NegativePowerOfTen(std::int32_t k) {
  assert(k >= 1 && k <= kCeilingReach);
  const auto at = static_cast<std::size_t>(kCeilingReach - k);
  return {kNegativePowersOfTen.high[at], kNegativePowersOfTen.low[at],
          kNegativePowersOfTen.exponent[at]};
}

}  // namespace powconv
