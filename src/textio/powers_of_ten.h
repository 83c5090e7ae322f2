// Powers of ten and two in extended precision, as the number text and the numeric fields scale
// by them.
#pragma once

#include <cstdint>

#include "textio/extended.h"

namespace powconv {

// log2 10 rounded to 64 significant bits.
Extended Log2Of10();

// 2^t rounded to nearest, ties to even, to 64 significant bits, from an inner computation with
// 192 fraction bits. Valid for finite t with |t| < 2^30; the result may lie outside the range of
// rounded results.
Extended PowerOfTwo(const Extended& t);

// 10^k: exact for 0 <= k <= 18; every other k gives 2^t with t = k x log2 10 rounded to 64 bits
// (PowerOfTwo). For |k| above 4931 the value lies outside the range of rounded results and serves
// only as a factor. Served from a table for |k| <= kPowerTableReach.
Extended PowerOfTen(std::int32_t k);
inline constexpr std::int32_t kPowerTableReach = 350;

// value / 10^k, the same result as Divide(value, PowerOfTen(k)), with the table's prepared
// divisors for |k| <= kPowerTableReach.
WithFault<Extended> DivideByPowerOfTen(const Extended& value, std::int32_t k);

// The same value as PowerOfTen, always computed afresh: the reference its table is checked against.
Extended ComputePowerOfTen(std::int32_t k);

}  // namespace powconv
