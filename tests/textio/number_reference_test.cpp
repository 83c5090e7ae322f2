// FormatNumber and ParseNumber against slow references written straight from the algorithm, with
// strings and the general arithmetic instead of fixed buffers, tables of divisors and digit
// tricks; swept over every 16-bit integer and many random singles, doubles and field texts.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "textio/extended.h"
#include "textio/number_field.h"
#include "textio/number_text.h"
#include "textio/powers_of_ten.h"

namespace powconv {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kSweepScale = 1;
#else
constexpr int kSweepScale = 5;
#endif

// a > b for finite nonzero magnitudes.
bool Greater(const Extended& a, const Extended& b) {
  return a.exponent() != b.exponent() ? a.exponent() > b.exponent()
                                      : a.significand() > b.significand();
}

// The integer value of a whole, nonnegative Extended below 2^64.
std::uint64_t WholeValue(const Extended& whole) {
  return whole.IsZero() ? 0 : whole.significand() >> (63 - whole.exponent());
}

std::string ReferenceNumberText(const Extended& value) {
  const std::string sign = value.IsNegative() && !value.IsZero() ? "-" : " ";
  const Extended magnitude = value.Magnitude();
  std::string digits = "0";
  int exponent = 0;
  if (!magnitude.IsZero()) {
    const int q = static_cast<int>(std::lround(magnitude.exponent() * std::log10(2.0L)));
    if (q >= 0 && q <= 15 && RoundToInteger(magnitude) == magnitude) {
      digits = std::to_string(WholeValue(magnitude));
    } else {
      exponent = q - 15;
      Extended y = Multiply(magnitude, PowerOfTen(15 - q)).value;
      const Extended ten = Extended::FromUnsigned(10);
      if (Greater(y, Extended::FromUnsigned(10'000'000'000'000'000))) {
        y = Divide(y, ten).value;
        ++exponent;
      } else if (Greater(Extended::FromUnsigned(1'000'000'000'000'000), y)) {
        y = Multiply(y, ten).value;
        --exponent;
      }
      digits = std::to_string(WholeValue(RoundToInteger(y)));
    }
  }
  const int n = static_cast<int>(digits.size());
  std::string body;
  std::string exponent_part;
  if (exponent == 0) {
    body = digits;
  } else if (exponent < 0 && -exponent <= 16) {
    body = n > -exponent ? digits.substr(0, std::size_t(n + exponent)) + "." +
                               digits.substr(std::size_t(n + exponent))
                         : "." + std::string(std::size_t(-exponent - n), '0') + digits;
  } else {
    body = digits.substr(0, 1) + (n > 1 ? "." + digits.substr(1) : "");
    const int x = exponent + n - 1;
    std::string magnitude_digits = std::to_string(std::abs(x));
    magnitude_digits.insert(0, magnitude_digits.size() < 3 ? 3 - magnitude_digits.size() : 0, '0');
    exponent_part = std::string("E") + (x >= 0 ? "+" : "-") + magnitude_digits;
  }
  if (body.find('.') != std::string::npos) {
    while (body.back() == '0') body.pop_back();
    if (body.back() == '.') body.pop_back();
  }
  return sign + body + exponent_part + " ";
}

TEST(NumberReferenceTest, FormatNumberAgreesWithTheReference) {
  for (int value = -32768; value <= 32767; ++value) {
    const Extended widened = Extended::FromInt16(static_cast<std::int16_t>(value));
    ASSERT_EQ(FormatNumber(widened).view(), ReferenceNumberText(widened)) << value;
  }
  std::mt19937_64 random(20261220);
  for (int i = 0; i < 60'000 * kSweepScale; ++i) {
    const float single = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    if (!std::isfinite(single)) continue;
    const Extended widened = Extended::FromSingle(single);
    ASSERT_EQ(FormatNumber(widened).view(), ReferenceNumberText(widened))
        << std::hex << std::bit_cast<std::uint32_t>(single);
  }
  for (int i = 0; i < 10'000 * kSweepScale; ++i) {
    const double wide = std::bit_cast<double>(random());
    if (!std::isfinite(wide)) continue;
    const Extended widened = Extended::FromDouble(wide);
    ASSERT_EQ(FormatNumber(widened).view(), ReferenceNumberText(widened))
        << std::hex << std::bit_cast<std::uint64_t>(wide);
  }
  // Around the edges of the positional form and of 16 and 17 digits.
  for (double edge : {0.1, 1e15, 1e16, 1e17, 4503599627370496.0, 9007199254740992.0}) {
    double below = edge;
    double above = edge;
    for (int step = 0; step < 200; ++step) {
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, 1e300);
      for (double near : {below, above}) {
        const Extended widened = Extended::FromDouble(near);
        ASSERT_EQ(FormatNumber(widened).view(), ReferenceNumberText(widened)) << near;
      }
    }
  }
}

// A decimal field text with its parts; the reference reads it back from those parts.
struct DecimalText {
  std::string text;
  bool negative = false;
  std::uint64_t mantissa = 0;
  int digits_after_point = 0;
  int exponent = 0;
};

DecimalText RandomDecimalText(std::mt19937_64& random) {
  DecimalText field;
  const int sign = static_cast<int>(random() % 3);
  if (sign == 1) field.text += "+";
  if (sign == 2) field.text += "-";
  field.negative = sign == 2;
  const int digit_count = 1 + static_cast<int>(random() % 18);
  const int point_at = static_cast<int>(random() % std::uint64_t(digit_count + 2)) - 1;
  for (int i = 0; i < digit_count; ++i) {
    if (i == point_at) field.text += ".";
    const int digit = static_cast<int>(random() % 10);
    field.text += static_cast<char>('0' + digit);
    field.mantissa = field.mantissa * 10 + std::uint64_t(digit);
    if (point_at >= 0 && i >= point_at) ++field.digits_after_point;
  }
  if (random() % 2 == 0) {
    field.exponent = static_cast<int>(random() % 601) - 300;
    field.text += "EeDd"[random() % 4];
    field.text += field.exponent < 0 ? "-" : (random() % 2 ? "+" : "");
    field.text += std::to_string(std::abs(field.exponent));
  }
  return field;
}

Extended ReferenceValue(const DecimalText& field) {
  const int t = field.exponent - field.digits_after_point;
  if (t < -306 || t > 306) return Extended();
  const Extended mantissa = Extended::FromUnsigned(field.mantissa, field.negative);
  return t >= 0 ? Multiply(mantissa, PowerOfTen(t)).value : Divide(mantissa, PowerOfTen(-t)).value;
}

TEST(NumberReferenceTest, ParseNumberAgreesWithTheReference) {
  std::mt19937_64 random(1530);
  for (int i = 0; i < 40'000 * kSweepScale; ++i) {
    const DecimalText field = RandomDecimalText(random);
    const Extended parsed = ParseNumber(field.text);
    const Extended expected = ReferenceValue(field);
    // The sign of a zero mantissa is not part of the comparison.
    if (expected.IsZero()) {
      ASSERT_TRUE(parsed.IsZero()) << field.text;
    } else {
      ASSERT_EQ(parsed, expected) << field.text;
    }
  }
}

}  // namespace
}  // namespace powconv
