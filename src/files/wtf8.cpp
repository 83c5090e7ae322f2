/*
 * Converts names in both directions, one code point at a time. Wtf8FromUtf16 joins surrogate pairs
 * and encodes through AppendCodePoint; Utf16FromWtf8 decodes through DecodeOne and splits points
 * into units again through AppendUnits. DecodeOne judges a single sequence, so the one rule that
 * spans two sequences is kept in Utf16FromWtf8.
 */
#include "files/wtf8.h"

#include <cstdint>

namespace powconv {
namespace {

constexpr char32_t kLeadFirst = 0xD800;
constexpr char32_t kTrailFirst = 0xDC00;
constexpr char32_t kTrailLast = 0xDFFF;

bool IsLead(char32_t unit) { return unit >= kLeadFirst && unit < kTrailFirst; }
bool IsTrail(char32_t unit) { return unit >= kTrailFirst && unit <= kTrailLast; }

// Surrogates get no special case and take the three-byte branch: 0xD800 becomes ED A0 80, just as
// U+20AC becomes E2 82 AC.
void AppendCodePoint(std::string& bytes, char32_t point) {
  const auto put = [&bytes](char32_t byte) { bytes.push_back(static_cast<char>(byte)); };
  if (point < 0x80) {
    put(point);
  } else if (point < 0x800) {
    put(0xC0 | (point >> 6));
    put(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    put(0xE0 | (point >> 12));
    put(0x80 | ((point >> 6) & 0x3F));
    put(0x80 | (point & 0x3F));
  } else {
    put(0xF0 | (point >> 18));
    put(0x80 | ((point >> 12) & 0x3F));
    put(0x80 | ((point >> 6) & 0x3F));
    put(0x80 | (point & 0x3F));
  }
}

void AppendUnits(std::u16string& text, char32_t point) {
  if (point < 0x10000) {
    text.push_back(static_cast<char16_t>(point));
  } else {
    // For U+1F600 this leaves 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten,
    // 0x200, give DE00.
    point -= 0x10000;
    text.push_back(static_cast<char16_t>(kLeadFirst + (point >> 10)));
    text.push_back(static_cast<char16_t>(kTrailFirst + (point & 0x3FF)));
  }
}

// The code point whose encoding starts at bytes[at], advancing `at` past it; nullopt for a
// malformed or overlong sequence or one beyond U+10FFFF. Surrogates are let through.
std::optional<char32_t> DecodeOne(std::string_view bytes, std::size_t& at) {
  const auto lead = static_cast<std::uint8_t>(bytes[at]);
  std::size_t length = 0;
  char32_t point = 0;
  char32_t smallest = 0;
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, point = lead & 0x1Fu, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, point = lead & 0x0Fu, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, point = lead & 0x07u, smallest = 0x10000;
  } else {
    return std::nullopt;
  }
  // The caller keeps `at` below the size, so the subtraction cannot wrap; a sequence cut off by
  // the end is refused before its missing bytes are read.
  if (bytes.size() - at < length) return std::nullopt;
  for (std::size_t index = 1; index < length; ++index) {
    const auto next = static_cast<std::uint8_t>(bytes[at + index]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    point = (point << 6) | (next & 0x3Fu);
  }
  // The lower bound catches overlong forms: C0 80 decodes to 0, below the 0x80 a two-byte sequence
  // must reach. F4 90 80 80 gives 0x110000 and fails the upper bound.
  if (point < smallest || point > 0x10FFFF) return std::nullopt;
  at += length;
  return point;
}

}  // namespace

std::string Wtf8FromUtf16(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    char32_t point = text[at];
    if (IsLead(point) && at + 1 < text.size() && IsTrail(text[at + 1])) {
      point = 0x10000 + ((point - kLeadFirst) << 10) + (text[at + 1] - kTrailFirst);
      ++at;
    }
    AppendCodePoint(bytes, point);
  }
  return bytes;
}

std::optional<std::u16string> Utf16FromWtf8(std::string_view bytes) {
  std::u16string text;
  // Enough for the whole text, since no sequence yields more units than it has bytes.
  text.reserve(bytes.size());
  bool after_lone_lead = false;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::optional<char32_t> point = DecodeOne(bytes, at);
    if (!point) return std::nullopt;
    // A pair is written as one four-byte sequence, never as its two halves.
    if (after_lone_lead && IsTrail(*point)) return std::nullopt;
    // A four-byte sequence yields a point above the surrogates and so clears the flag. F0 9F 98 80
    // is accepted, but ED A0 BD ED B8 80, the same pair in halves, is refused at its second half.
    after_lone_lead = IsLead(*point);
    AppendUnits(text, *point);
  }
  return text;
}

}  // namespace powconv
