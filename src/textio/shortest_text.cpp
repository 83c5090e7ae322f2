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

// The shortest digits of a positive value and the exponent of the first: d.ddd x 10^exponent.
struct ShortestDigits {
  std::array<char, 9> digits{};  // a binary32 never needs more than 9
  int count = 0;
  int exponent = 0;
};

// Stage 2: the digits. The standard library's shortest form is exactly the rule of the header
// (fewest digits that read back, the nearest of them); it writes "d.ddde+XX", read apart here.
ShortestDigits DigitsOf(float magnitude) {
  std::array<char, 32> scientific{};
  const std::to_chars_result written =
      std::to_chars(scientific.data(), scientific.data() + scientific.size(), magnitude,
                    std::chars_format::scientific);
  assert(written.ec == std::errc());
  ShortestDigits result;
  const char* at = scientific.data();
  for (; *at != 'e'; ++at) {
    if (*at != '.') result.digits[static_cast<std::size_t>(result.count++)] = *at;
  }
  const bool negative_exponent = at[1] == '-';
  int exponent = 0;
  for (at += 2; at < written.ptr; ++at) exponent = exponent * 10 + (*at - '0');
  result.exponent = negative_exponent ? -exponent : exponent;
  return result;
}

class TextWriter {
 public:
  explicit TextWriter(ShortestText& text) : text_(text) {}
  void Put(char c) { text_.chars[text_.length++] = c; }
  void PutZeros(int count) {
    while (count-- > 0) Put('0');
  }
  void PutDigits(const ShortestDigits& d, int first, int end) {
    for (int i = first; i < end; ++i) Put(d.digits[static_cast<std::size_t>(i)]);
  }

 private:
  ShortestText& text_;
};

// Stage 3, positional: the digits with the point where the exponent puts it, zeros filled in.
void WritePositional(const ShortestDigits& d, TextWriter& out) {
  if (d.exponent < 0) {
    out.Put('0');
    out.Put('.');
    out.PutZeros(-d.exponent - 1);
    out.PutDigits(d, 0, d.count);
    return;
  }
  const int whole = d.exponent + 1;
  if (d.count <= whole) {
    out.PutDigits(d, 0, d.count);
    out.PutZeros(whole - d.count);
    return;
  }
  out.PutDigits(d, 0, whole);
  out.Put('.');
  out.PutDigits(d, whole, d.count);
}

// Stage 3, exponent form: d[.ddd]e+XX.
void WriteExponentForm(const ShortestDigits& d, TextWriter& out) {
  out.PutDigits(d, 0, 1);
  if (d.count > 1) {
    out.Put('.');
    out.PutDigits(d, 1, d.count);
  }
  out.Put('e');
  out.Put(d.exponent < 0 ? '-' : '+');
  const int exponent = d.exponent < 0 ? -d.exponent : d.exponent;
  out.Put(static_cast<char>('0' + exponent / 10));  // a binary32 needs two digits at most
  out.Put(static_cast<char>('0' + exponent % 10));
}

}  // namespace

ShortestText ShortestSingleText(float value) {
  assert(std::isfinite(value));
  ShortestText text;
  TextWriter out(text);
  // Stage 1: the sign, and zero, which has no digits to find.
  if (std::signbit(value)) out.Put('-');
  const float magnitude = std::fabs(value);
  if (magnitude == 0.0f) {
    out.Put('0');
    return text;
  }
  const ShortestDigits digits = DigitsOf(magnitude);
  if (digits.exponent >= kLowestPositional && digits.exponent <= kHighestPositional) {
    WritePositional(digits, out);
  } else {
    WriteExponentForm(digits, out);
  }
  return text;
}

}  // namespace powconv
