// Powers of ten and two in extended precision, as the number text and the numeric fields scale
// by them.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "textio/extended.h"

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

}  // namespace powconv
