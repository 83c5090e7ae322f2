// The 128-bit unsigned integer of g++ and clang, for exact products and quotients of 64-bit
// significands.
#pragma once

#include <bit>
#include <cstdint>

namespace powconv {

__extension__ typedef unsigned __int128 UInt128;

inline int CountLeadingZeros(UInt128 value) {
  const auto high = static_cast<std::uint64_t>(value >> 64);
  return high != 0 ? std::countl_zero(high)
                   : 64 + std::countl_zero(static_cast<std::uint64_t>(value));
}

inline int CountTrailingZeros(UInt128 value) {
  const auto low = static_cast<std::uint64_t>(value);
  return low != 0 ? std::countr_zero(low)
                  : 64 + std::countr_zero(static_cast<std::uint64_t>(value >> 64));
}

// numerator / divisor and its remainder, for a quotient that fits 64 bits (numerator >> 64 below
// the divisor). One hardware division on x86-64, where the general 128-bit division is a call.
inline std::uint64_t DivideToNarrow(UInt128 numerator, std::uint64_t divisor,
                                    std::uint64_t& remainder) {
#if defined(__x86_64__)
  std::uint64_t quotient;
  __asm__("divq %[divisor]"
          : "=a"(quotient), "=d"(remainder)
          : [divisor] "r"(divisor), "a"(static_cast<std::uint64_t>(numerator)),
            "d"(static_cast<std::uint64_t>(numerator >> 64)));
  return quotient;
#else
  remainder = static_cast<std::uint64_t>(numerator % divisor);
  return static_cast<std::uint64_t>(numerator / divisor);
#endif
}

// The reciprocal of a divisor with its top bit set, floor((2^128 - 1) / divisor) - 2^64, for
// DivideByReciprocal.
constexpr std::uint64_t ReciprocalOf(std::uint64_t divisor) {
  return static_cast<std::uint64_t>(~UInt128{0} / divisor);  // the cast drops the 2^64
}

// (high x 2^64 + low) / divisor and its remainder, for high below the divisor and a divisor with
// its top bit set, given ReciprocalOf(divisor): two multiplications instead of a division
// (Moeller and Granlund, "Improved division by invariant integers", 2011). Every step is modulo
// 2^64 as there.
inline std::uint64_t DivideByReciprocal(std::uint64_t high, std::uint64_t low,
                                        std::uint64_t divisor, std::uint64_t reciprocal,
                                        std::uint64_t& remainder) {
  const UInt128 estimate = UInt128{reciprocal} * high + ((UInt128{high} << 64) | low);
  std::uint64_t quotient = static_cast<std::uint64_t>(estimate >> 64) + 1;
  const auto estimate_low = static_cast<std::uint64_t>(estimate);
  std::uint64_t rest = low - quotient * divisor;
  if (rest > estimate_low) {
    --quotient;
    rest += divisor;
  }
  if (rest >= divisor) {
    ++quotient;
    rest -= divisor;
  }
  remainder = rest;
  return quotient;
}

}  // namespace powconv
