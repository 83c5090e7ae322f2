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

}  // namespace powconv
