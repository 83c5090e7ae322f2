#include "textio/number_text.h"

#include <cassert>

#include "errors/error_codes.h"
#include "errors/failure.h"
#include "textio/powers_of_ten.h"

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

// a > b for finite positive values.
bool Above(const Extended& a, const Extended& b) {
  return a.exponent() != b.exponent() ? a.exponent() > b.exponent()
                                      : a.significand() > b.significand();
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

  // Stage 6: y = |v| x 10^(15 - q), in [10^14.5, 10^15.8); one rounding.
  static const Extended kTen = Extended::FromUnsigned(10);
  static const Extended k10To15 = Extended::FromUnsigned(1'000'000'000'000'000);
  static const Extended k10To16 = Extended::FromUnsigned(10'000'000'000'000'000);
  std::int32_t exponent = q - 15;
  WithFault<Extended> y = Multiply(magnitude, PowerOfTen(15 - q));
  assert(y.fault == ArithmeticFault::kNone);

  // Stage 7: at most one step into [10^15, 10^16].
  if (Above(y.value, k10To16)) {
    y = Divide(y.value, kTen);
    ++exponent;
  } else if (Above(k10To15, y.value)) {
    y = Multiply(y.value, kTen);
    --exponent;
  }
  assert(y.fault == ArithmeticFault::kNone);

  // Stage 8: 16 digits, or 17 when y is or becomes 10^16.
  const Extended integer = RoundToInteger(y.value);
  assert(integer.exponent() >= 49 && integer.exponent() <= 53);
  return {integer.significand() >> (63 - integer.exponent()), exponent};
}

// Writes the decimal digits of `value` (no leading zeros, "0" for 0) into `out`; returns their
// count, at most 20.
int WriteDigits(std::uint64_t value, char* out) {
  char reversed[20];
  int count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = 0; i < count; ++i) out[i] = reversed[count - 1 - i];
  return count;
}

class TextBuilder {
 public:
  void Put(char c) {
    assert(text_.length < text_.chars.size());
    text_.chars[text_.length++] = c;
  }
  void Put(const char* chars, int count) {
    for (int i = 0; i < count; ++i) Put(chars[i]);
  }
  const NumberText& text() const { return text_; }

 private:
  NumberText text_;
};

// The count of `digits` left when trailing zeros are dropped down to at least `keep` digits.
int WithoutTrailingZeros(const char* digits, int count, int keep) {
  while (count > keep && digits[count - 1] == '0') --count;
  return count;
}

// The layout of the sign, DigitString and DecimalExponent, trailing zeros after the point
// already dropped.
NumberText Layout(bool negative, const Decimal& decimal) {
  char digits[20];
  const int count = WriteDigits(decimal.digits, digits);
  const std::int32_t exponent = decimal.exponent;
  TextBuilder builder;
  builder.Put(negative ? '-' : ' ');
  if (exponent == 0) {
    builder.Put(digits, count);
  } else if (exponent < 0 && -exponent <= 16) {
    const int before_point = count + exponent;
    if (before_point > 0) {
      const int end = WithoutTrailingZeros(digits, count, before_point);
      builder.Put(digits, before_point);
      if (end > before_point) {
        builder.Put('.');
        builder.Put(digits + before_point, end - before_point);
      }
    } else {
      builder.Put('.');
      for (int i = before_point; i < 0; ++i) builder.Put('0');
      builder.Put(digits, WithoutTrailingZeros(digits, count, 1));
    }
  } else {
    const int end = WithoutTrailingZeros(digits, count, 1);
    builder.Put(digits[0]);
    if (end > 1) {
      builder.Put('.');
      builder.Put(digits + 1, end - 1);
    }
    const std::int32_t power = exponent + count - 1;
    builder.Put('E');
    builder.Put(power < 0 ? '-' : '+');
    // Three digits; only values far outside binary64's range need a fourth.
    char power_digits[20];
    const int power_count =
        WriteDigits(static_cast<std::uint64_t>(power < 0 ? -power : power), power_digits);
    for (int i = power_count; i < 3; ++i) builder.Put('0');
    builder.Put(power_digits, power_count);
  }
  builder.Put(' ');
  return builder.text();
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
