/*
 * Turns an Extended value into its number text and a field text back into a value. Formatting
 * scales the magnitude by a power of ten to a whole number of about 16 digits, then places a point
 * or an exponent with string operations. Parsing splits the text into sign, digits and exponent
 * and leaves the scaling to ReferenceDecimalValue, while a leading & leads to
 * ReferenceBasePrefixed. Unusable text gives zero, not an error.
 */
#include "textio/number_reference.h"

#include <cmath>
#include <cstdlib>

#include "textio/powers_of_ten.h"

namespace powconv::testing {

namespace {

// a > b for finite nonzero magnitudes.
bool Greater(const Extended& a, const Extended& b) {
  // Letting the exponents decide first is right as long as both significands have their top bit
  // set.
  return a.exponent() != b.exponent() ? a.exponent() > b.exponent()
                                      : a.significand() > b.significand();
}

// The integer value of a whole, nonnegative Extended below 2^64.
std::uint64_t WholeValue(const Extended& whole) {
  // For 10 the exponent is 3 and the significand 0xA000000000000000, so a shift by 60 leaves 10.
  return whole.IsZero() ? 0 : whole.significand() >> (63 - whole.exponent());
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a digit in `base`, or -1.
int DigitIn(char c, int base) {
  int value = -1;
  if (IsDigit(c)) value = c - '0';
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  return value < base ? value : -1;
}

// The text after "&".
Extended ReferenceBasePrefixed(std::string_view text) {
  int base = 8;
  std::size_t at = 0;
  if (!text.empty()) {
    const char letter =
        text[0] >= 'a' && text[0] <= 'z' ? static_cast<char>(text[0] - 32) : text[0];
    if (letter == 'H') base = 16;
    if (letter == 'B') base = 2;
    if (letter == 'H' || letter == 'O' || letter == 'Q' || letter == 'B') at = 1;
  }
  const std::size_t first = at;
  long value = 0;
  for (; at < text.size() && DigitIn(text[at], base) >= 0; ++at) {
    value = value * base + DigitIn(text[at], base);
    // Checking after every digit keeps value below 2^20, so it cannot overflow. &H10000 gives
    // zero, not the value of its first four digits.
    if (value > 65535) return {};
  }
  if (at == first) return {};
  return Extended::FromInt16(static_cast<std::int16_t>(static_cast<std::uint16_t>(value)));
}

}  // namespace

std::string ReferenceNumberText(const Extended& value) {
  const std::string sign = value.IsNegative() && !value.IsZero() ? "-" : " ";
  const Extended magnitude = value.Magnitude();
  std::string digits = "0";
  int exponent = 0;
  if (!magnitude.IsZero()) {
    // The estimate uses the binary exponent alone: for 60 that is 5, and 5 x 0.30103 = 1.505 makes
    // q 2. Being one too high is corrected after the scaling.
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
        // For 2^52, q is 16 and the first scaling gives about 450359962737049.6, one digit short;
        // this step makes it 4503599627370496 with exponent 0.
        y = Multiply(y, ten).value;
        --exponent;
      }
      digits = std::to_string(WholeValue(RoundToInteger(y)));
    }
  }
  // Rounding can reach 10^16, which has 17 digits, so the count comes from the string.
  const int n = static_cast<int>(digits.size());
  std::string body;
  std::string exponent_part;
  if (exponent == 0) {
    body = digits;
  } else if (exponent < 0 && -exponent <= 16) {
    // 12.5 arrives as 1250000000000000 with exponent -14, so the point goes after the second
    // digit.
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
  // Without a point the final zeros belong to the number, as in 60, and must stay.
  if (body.find('.') != std::string::npos) {
    while (body.back() == '0') body.pop_back();
    if (body.back() == '.') body.pop_back();
  }
  return sign + body + exponent_part + " ";
}

Extended ReferenceDecimalValue(bool negative, std::uint64_t digits, int digits_after_point,
                               int exponent) {
  const int t = exponent - digits_after_point;
  if (t < -306 || t > 306 || digits == 0) return {};
  const Extended mantissa = Extended::FromUnsigned(digits, negative);
  // A negative T divides by the positive power, because 10^-1 has no exact binary form: 125 / 10
  // gives exactly 12.5.
  return t >= 0 ? Multiply(mantissa, PowerOfTen(t)).value : Divide(mantissa, PowerOfTen(-t)).value;
}

Extended ReferenceParseNumber(std::string_view text) {
  if (!text.empty() && text[0] == '&') return ReferenceBasePrefixed(text.substr(1));
  std::size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) at = 1;
  std::string digits;
  int digits_after_point = 0;
  bool point = false;
  for (; at < text.size(); ++at) {
    if (IsDigit(text[at])) {
      digits += text[at];
      if (point) ++digits_after_point;
    } else if (text[at] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // Leading zeros count towards the 18. At most 18 digits also fit in 64 bits, so stoull cannot
  // overflow.
  if (digits.empty() || digits.size() > 18) return {};
  int exponent = 0;
  if (at < text.size() && std::string_view("EeDd").find(text[at]) != std::string_view::npos) {
    ++at;
    const bool negative_exponent = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const std::size_t first = at;
    for (; at < text.size() && IsDigit(text[at]); ++at) {
      exponent = exponent * 10 + (text[at] - '0');
      // Testing inside the loop stops a long exponent before it can overflow, while leading zeros
      // pass.
      if (exponent > 324) return {};
    }
    // An exponent letter without digits voids the whole text: 1Ex is zero, though 12x reads as 12.
    if (at == first) return {};
    if (negative_exponent) exponent = -exponent;
  }
  return ReferenceDecimalValue(negative, std::stoull(digits), digits_after_point, exponent);
}

}  // namespace powconv::testing
