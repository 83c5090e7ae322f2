// Eight bytes looked at as one word, for the scans that pass over a text a word at a time.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace powconv {

inline constexpr std::uint64_t kByteOnes = 0x0101010101010101U;

inline constexpr std::uint64_t kZeroBytes = kByteOnes * '0';  // "0" in every byte

// Bytes from `at` read as a little-endian number (a word of two, four or eight bytes), the first
// one lowest, whatever the machine's byte order.
template <typename Word>
inline Word LoadLittleEndian(const char* at) {
  static_assert(sizeof(Word) == 2 || sizeof(Word) == 4 || sizeof(Word) == 8);
  Word word;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    if constexpr (sizeof word == 8) {
      word = __builtin_bswap64(word);
    } else if constexpr (sizeof word == 4) {
      word = __builtin_bswap32(word);
    } else {
      word = __builtin_bswap16(word);
    }
  }
  return word;
}

// `word`'s eight bytes written from `at`, the lowest one first, whatever the machine's byte order.
inline void StoreLittleEndian(char* at, std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  std::memcpy(at, &word, sizeof word);
}

// The eight bytes from `at` as one word, the first one lowest.
inline std::uint64_t LoadByteWord(const char* at) { return LoadLittleEndian<std::uint64_t>(at); }

// Marks the bytes of `word` that equal `byte`, in their top bits; the lowest mark is exact, the
// ones above it may not be.
inline std::uint64_t BytesEqualTo(std::uint64_t word, char byte) {
  const std::uint64_t differences = word ^ (kByteOnes * static_cast<unsigned char>(byte));
  return (differences - kByteOnes) & ~differences & (kByteOnes << 7);
}

// Marks the bytes of `word` below `bound` (at most 80h), in their top bits; the lowest mark is
// exact, the ones above it may not be.
inline std::uint64_t BytesBelow(std::uint64_t word, unsigned char bound) {
  return (word - kByteOnes * bound) & ~word & (kByteOnes << 7);
}

// The index (0 to 7) of the byte whose top bit is the lowest mark of `marks`, not 0.
inline int FirstMarkedByte(std::uint64_t marks) { return std::countr_zero(marks) / 8; }

}  // namespace powconv
