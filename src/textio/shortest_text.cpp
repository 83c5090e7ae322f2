#include "textio/shortest_text.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>

namespace powconv {

namespace {

// Exponents of the leading digit that are written positionally.
constexpr int kLowestPositional = -5;
constexpr int kHighestPositional = 8;

// Stage 4, positional: the `count` digits with the point where `exponent` (that of the first
// digit) puts it, zeros filled in; written from `out` on, returning the end.
char* WritePositional(const char* digits, int count, int exponent, char* out) {
  const auto length = [](int n) { return static_cast<std::size_t>(n); };
  if (exponent < 0) {
    *out++ = '0';
    *out++ = '.';
    std::memset(out, '0', length(-exponent - 1));
    out += -exponent - 1;
    std::memcpy(out, digits, length(count));
    return out + count;
  }
  const int whole = exponent + 1;
  if (count <= whole) {
    std::memcpy(out, digits, length(count));
    std::memset(out + count, '0', length(whole - count));
    return out + whole;
  }
  std::memcpy(out, digits, length(whole));
  out[whole] = '.';
  std::memcpy(out + whole + 1, digits + whole, length(count - whole));
  return out + count + 1;
}

}  // namespace

ShortestText ShortestSingleText(float value) {
  assert(std::isfinite(value));
  ShortestText text;
  char* out = text.chars.data();
  char* const limit = out + text.chars.size();
  // Stage 1: the sign, and zero, which has no digits to find.
  if (std::signbit(value)) *out++ = '-';
  const float magnitude = std::fabs(value);
  if (magnitude == 0.0f) {
    *out++ = '0';
    text.length = static_cast<std::uint8_t>(out - text.chars.data());
    return text;
  }
  // Stage 2: the digits. The standard library's shortest form is exactly the rule of the header
  // (fewest digits that read back, the nearest of them); in exponent form it is "d.ddde+XX",
  // already the text of stage 4 outside the positional range.
  const std::to_chars_result written =
      std::to_chars(out, limit, magnitude, std::chars_format::scientific);
  assert(written.ec == std::errc());
  // Stage 3: the exponent of the first digit, two digits at most for a binary32.
  const char* const e =
      static_cast<const char*>(std::memchr(out, 'e', static_cast<std::size_t>(written.ptr - out)));
  int exponent = 0;
  for (const char* at = e + 2; at < written.ptr; ++at) exponent = exponent * 10 + (*at - '0');
  if (e[1] == '-') exponent = -exponent;
  // Stage 4: the layout.
  if (exponent < kLowestPositional || exponent > kHighestPositional) {
    text.length = static_cast<std::uint8_t>(written.ptr - text.chars.data());
    return text;
  }
  std::array<char, 9> digits{};  // a binary32 never needs more than 9
  int count = 0;
  for (const char* at = out; at < e; ++at) {
    if (*at != '.') digits[static_cast<std::size_t>(count++)] = *at;
  }
  out = WritePositional(digits.data(), count, exponent, out);
  text.length = static_cast<std::uint8_t>(out - text.chars.data());
  return text;
}

}  // namespace powconv
