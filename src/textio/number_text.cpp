#include "textio/number_text.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <tuple>

#include "errors/error_codes.h"
#include "errors/failure.h"
#include "textio/powers_of_ten.h"
#include "textio/uint128.h"

namespace powconv {

namespace {

// The value before layout: `digits` read as an integer, times 10^exponent.
struct Decimal {
  std::uint64_t digits;
  std::int32_t exponent;
};

// Stage 4: round(e x log10 2), with 1292913986 = round(log10 2 x 2^32); exact for every e an
// Extended can have, and a little beyond.
std::int32_t NearestDecimalExponent(std::int32_t e) {
  assert(e > -16600 && e < 16600);
  return static_cast<std::int32_t>((std::int64_t{e} * 1292913986 + (std::int64_t{1} << 31)) >> 32);
}

// The bounds of stage 7 and its factor.
constexpr Extended k10To15 = Extended::FromUnsigned(1'000'000'000'000'000);
constexpr Extended k10To16 = Extended::FromUnsigned(10'000'000'000'000'000);
constexpr Extended kTen = Extended::FromUnsigned(10);

// a > b for finite positive values.
bool Above(const Extended& a, const Extended& b) {
  return a.exponent() != b.exponent() ? a.exponent() > b.exponent()
                                      : a.significand() > b.significand();
}

// Stage 8: y, a value from 10^15 to 10^16 (so 2^49 <= y < 2^54), rounded to an integer, ties to
// even.
std::uint64_t NearestInteger(const Extended& y) {
  assert(y.exponent() >= 49 && y.exponent() <= 53);
  const int shift = 63 - y.exponent();
  const std::uint64_t kept = y.significand() >> shift;
  const std::uint64_t dropped = y.significand() << (64 - shift);  // top-aligned
  const std::uint64_t half = std::uint64_t{1} << 63;
  return kept + (dropped > half || (dropped == half && (kept & 1) != 0) ? 1 : 0);
}

// Stages 3 to 8 for |v|.
Decimal ToDecimal(const Extended& magnitude) {
  // Stage 3: zero.
  if (magnitude.IsZero()) return {0, 0};
  const std::int32_t e = magnitude.exponent();
  const std::int32_t q = NearestDecimalExponent(e);

  // Stage 5: whole numbers below 10^15.5 with all their digits (so e <= 51 here).
  if (q >= 0 && q <= 15 && e >= 0 && (magnitude.significand() << (e + 1)) == 0) {
    return {magnitude.significand() >> (63 - e), 0};
  }

  // Stage 6: y = |v| x 10^(15 - q), in [10^14.5, 10^15.8): in range whatever v is, even where
  // the power itself is not. (2^e <= |v| < 2^(e + 1) and |q - e log10 2| <= 1/2 give the bounds.)
  const std::int32_t k = 15 - q;
  std::int32_t exponent = q - 15;
  const Extended power = k >= -kPowerTableReach && k <= kPowerTableReach
                             ? TabledPowerOfTen(k).value()
                             : ComputePowerOfTen(k);
  Extended y = MultiplyInRange(magnitude, power);

  // Stage 7: at most one step into [10^15, 10^16]; the bounds above leave only the step up.
  assert(!Above(y, k10To16));
  if (Above(k10To15, y)) {
    y = MultiplyInRange(y, kTen);
    --exponent;
  }

  // Stage 8: 16 digits, or 17 when y is or becomes 10^16.
  return {NearestInteger(y), exponent};
}

constexpr std::uint64_t kHundredMillion = 100'000'000;
constexpr std::uint64_t k10To16Integer = 10'000'000'000'000'000;

// Two groups of four decimal digits, one in each 32-bit half (below 10^4), as eight byte values
// 0 to 9, the first digit of the low group in the lowest byte: the groups split into pairs, the
// pairs into digits, each by a multiplication (x * 10486 >> 20 is x / 100 below 10^4,
// x * 103 >> 10 is x / 10 below 100) that keeps the lanes apart.
std::uint64_t SplitGroups(std::uint64_t groups) {
  assert((groups & 0xFFFFFFFFU) < 10000 && groups >> 32 < 10000);
  const std::uint64_t hundreds = (groups * 10486 >> 20) & 0x0000007F0000007FU;
  const std::uint64_t pairs = hundreds | (groups - hundreds * 100) << 16;
  const std::uint64_t tens = (pairs * 103 >> 10) & 0x000F000F000F000FU;
  return tens | (pairs - tens * 10) << 8;
}

// The eight digits of `value` (below 10^8) in the same form.
std::uint64_t EightDigits(std::uint64_t value) {
  assert(value < kHundredMillion);
  return SplitGroups(value / 10000 | (value % 10000) << 32);
}

constexpr std::uint64_t kZeros = 0x3030303030303030U;  // '0' in every byte

// Sixteen digit values a byte each, the first digit in the lowest byte, as the text is read.
using DigitBlock = UInt128;

// The sixteen digits of `value` (below 10^16), leading zeros included. The four groups of four
// digits come from independent divisions, which shortens the chain of multiplications.
DigitBlock SixteenDigits(std::uint64_t value) {
  assert(value < k10To16Integer);
  const std::uint64_t by_10to4 = value / 10000;
  const std::uint64_t by_10to8 = value / kHundredMillion;
  const std::uint64_t by_10to12 = value / 1'000'000'000'000;
  const std::uint64_t first = SplitGroups(by_10to12 | (by_10to8 - by_10to12 * 10000) << 32);
  const std::uint64_t second =
      SplitGroups((by_10to4 - by_10to8 * 10000) | (value - by_10to4 * 10000) << 32);
  return first | DigitBlock{second} << 64;
}

// The block without its first `count` digits, zeros coming in behind.
DigitBlock DropDigits(DigitBlock block, int count) {
  assert(count >= 0 && count <= 16);
  return count == 16 ? 0 : block >> (8 * count);
}

// The text is written with whole words and never read back, so that no store has to wait for
// another; NumberText keeps the room for the words that run past its end.
class TextWriter {
 public:
  explicit TextWriter(NumberText& text) : chars_(text.chars.data()) {}

  void Char(int at, char c) { chars_[at] = c; }
  // The sixteen digits of `block` as characters from `at` on.
  void Digits(int at, DigitBlock block) {
    assert(at + 16 <= kCapacity);
    Word(at, static_cast<std::uint64_t>(block) + kZeros);
    Word(at + 8, static_cast<std::uint64_t>(block >> 64) + kZeros);
  }
  // Eight bytes from `at` on, the lowest byte first.
  void Word(int at, std::uint64_t bytes) {
    assert(at >= 0 && at + 8 <= kCapacity);
    if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap64(bytes);
    std::memcpy(chars_ + at, &bytes, 8);
  }

 private:
  static constexpr int kCapacity = static_cast<int>(std::tuple_size_v<decltype(NumberText::chars)>);
  char* chars_;
};

// The exponent part "E", its sign, three digits (four only for values far outside binary64's
// range) and the trailing blank, as the bytes of one word; `width` gets its length.
std::uint64_t ExponentPart(std::int32_t power, int& width) {
  const auto magnitude = static_cast<std::uint64_t>(power < 0 ? -power : power);
  assert(magnitude < 10000);
  const int digits = magnitude >= 1000 ? 4 : 3;
  width = digits + 3;
  const int unused_bits = 8 * (8 - digits);
  const std::uint64_t digit_chars =
      (EightDigits(magnitude) >> unused_bits) + (kZeros >> unused_bits);
  const std::uint64_t sign = power < 0 ? '-' : '+';
  return 'E' | sign << 8 | digit_chars << 16 | std::uint64_t{' '} << (8 * (2 + digits));
}

// The layout of the sign, DigitString and DecimalExponent, with the trailing zeros after the
// point dropped. The DigitString has 1 to 16 digits, or 17 when it is 10^16: the block of 10^15
// stands for it then, and only the form with E = 0 shows its 17th digit, a zero.
NumberText Layout(bool negative, const Decimal& decimal) {
  assert(decimal.digits <= k10To16Integer);
  const bool seventeen = decimal.digits == k10To16Integer;
  const std::uint64_t value = seventeen ? k10To16Integer / 10 : decimal.digits;
  const DigitBlock padded = SixteenDigits(value);
  // In the block a zero digit is a zero byte: leading zeros are its low bytes, trailing its high.
  const int leading_zeros = value == 0 ? 15 : CountTrailingZeros(padded) / 8;
  const int count = 16 - leading_zeros + (seventeen ? 1 : 0);
  const int trailing_zeros = value == 0 ? 0 : CountLeadingZeros(padded) / 8 + (seventeen ? 1 : 0);
  const DigitBlock digits = DropDigits(padded, leading_zeros);
  const std::int32_t exponent = decimal.exponent;

  NumberText text;
  TextWriter out(text);
  out.Char(0, negative ? '-' : ' ');
  int length = 0;
  if (exponent == 0) {
    out.Digits(1, digits);
    out.Char(17, '0');  // the 17th digit of 10^16; beyond any shorter text
    length = 1 + count;
  } else if (exponent < 0 && -exponent <= 16) {
    const int fraction_digits = -exponent;
    const int before_point = count - fraction_digits;
    if (before_point > 0) {
      // The point goes in, the block again after it; a point with no digit left is overwritten.
      out.Digits(1, digits);
      out.Char(1 + before_point, '.');
      out.Digits(2 + before_point, DropDigits(digits, before_point));
      const int dropped = trailing_zeros < fraction_digits ? trailing_zeros : fraction_digits;
      length = fraction_digits == dropped ? 1 + before_point : 2 + count - dropped;
    } else {
      const int zeros = -before_point;
      out.Char(1, '.');
      out.Digits(2, 0);
      out.Digits(2 + zeros, digits);
      length = 2 + zeros + count - trailing_zeros;
    }
  } else {
    const int after_point = count - 1 - trailing_zeros;
    out.Char(1, static_cast<char>('0' + (static_cast<std::uint64_t>(digits) & 0xF)));
    out.Char(2, '.');
    out.Digits(3, DropDigits(digits, 1));
    const int at = after_point > 0 ? 3 + after_point : 2;
    int width = 0;
    out.Word(at, ExponentPart(exponent + count - 1, width));
    text.length = static_cast<std::uint8_t>(at + width);
    return text;
  }
  out.Char(length, ' ');
  text.length = static_cast<std::uint8_t>(length + 1);
  return text;
}

}  // namespace

NumberText FormatNumber(const Extended& value) {
  // Stage 1: no text for a value that is not finite.
  if (!value.IsFinite()) RaiseError(kCodeOverflow);
  // Stage 2: the sign; negative zero prints as zero.
  const bool negative = value.IsNegative() && !value.IsZero();
  return Layout(negative, ToDecimal(value.Magnitude()));
}

}  // namespace powconv
