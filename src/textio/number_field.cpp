#include "textio/number_field.h"

#include <cassert>
#include <cfloat>

#include "errors/failure.h"
#include "textio/powers_of_ten.h"

namespace powconv {

namespace {

constexpr int kMaxMantissaDigits = 18;
constexpr std::int32_t kMaxExponentDigitsValue = 324;
constexpr std::int32_t kMaxScale = 306;  // the bound on T, either side

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

bool IsSign(char c) { return c == '+' || c == '-'; }

bool IsExponentLetter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

// The value of a digit of bases up to 16, or 16 for any other byte.
unsigned DigitValue(char c) {
  if (IsDecimalDigit(c)) return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return 16;
}

// The text after "&": a base letter (or a first octal digit), then digits into 16 bits.
Extended ParseBasePrefixed(std::string_view text) {
  unsigned base = 8;
  std::size_t position = 0;
  if (!text.empty()) {
    switch (text[0]) {
      case 'H':
      case 'h':
        base = 16;
        position = 1;
        break;
      case 'O':
      case 'o':
      case 'Q':
      case 'q':
        position = 1;
        break;
      case 'B':
      case 'b':
        base = 2;
        position = 1;
        break;
      default:
        break;
    }
  }
  std::uint32_t value = 0;
  const std::size_t first_digit = position;
  for (; position < text.size(); ++position) {
    const unsigned digit = DigitValue(text[position]);
    if (digit >= base) break;
    value = value * base + digit;
    if (value > 0xFFFF) return {};
  }
  if (position == first_digit) return {};
  return Extended::FromInt16(static_cast<std::int16_t>(static_cast<std::uint16_t>(value)));
}

// Sign, mantissa of at most 18 digits, optional exponent; value D x 10^T rounded once.
Extended ParseDecimal(std::string_view text) {
  std::size_t position = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && IsSign(text[0])) ++position;

  std::uint64_t mantissa = 0;
  int digit_count = 0;
  std::int32_t fraction_digits = 0;
  bool seen_point = false;
  for (; position < text.size(); ++position) {
    const char c = text[position];
    if (IsDecimalDigit(c)) {
      if (++digit_count > kMaxMantissaDigits) return {};
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
      if (seen_point) ++fraction_digits;
    } else if (c == '.' && !seen_point) {
      seen_point = true;
    } else {
      break;
    }
  }
  if (digit_count == 0) return {};

  std::int32_t exponent = 0;
  if (position < text.size() && IsExponentLetter(text[position])) {
    ++position;
    const bool negative_exponent = position < text.size() && text[position] == '-';
    if (position < text.size() && IsSign(text[position])) ++position;
    const std::size_t first_digit = position;
    for (; position < text.size() && IsDecimalDigit(text[position]); ++position) {
      exponent = exponent * 10 + (text[position] - '0');
      if (exponent > kMaxExponentDigitsValue) return {};
    }
    if (position == first_digit) return {};
    if (negative_exponent) exponent = -exponent;
  }

  const std::int32_t scale = exponent - fraction_digits;
  if (scale < -kMaxScale || scale > kMaxScale) return {};
  // The sign goes with the integer D, so "-0" is a plain zero.
  const Extended digits = Extended::FromUnsigned(mantissa, negative && mantissa != 0);
  // D < 10^18 and |T| <= 306 keep the result far inside the range: no fault.
  const WithFault<Extended> value =
      scale >= 0 ? Multiply(digits, PowerOfTen(scale)) : Divide(digits, PowerOfTen(-scale));
  assert(value.fault == ArithmeticFault::kNone);
  return value.value;
}

}  // namespace

Extended ParseNumber(std::string_view field_text) {
  if (!field_text.empty() && field_text[0] == '&') return ParseBasePrefixed(field_text.substr(1));
  return ParseDecimal(field_text);
}

std::int16_t StoreIntegerField(const Extended& value) {
  const Extended integer = RoundToInteger(value);
  if (integer.IsZero()) return 0;
  if (integer.IsFinite() && integer.exponent() <= 15) {
    const std::uint64_t magnitude = integer.significand() >> (63 - integer.exponent());
    if (!integer.IsNegative() && magnitude <= 32767) return static_cast<std::int16_t>(magnitude);
    if (integer.IsNegative() && magnitude <= 32768) {
      return static_cast<std::int16_t>(-static_cast<std::int32_t>(magnitude));
    }
  }
  NoteArithmeticFault(ArithmeticFault::kInvalidOperation, ArithmeticOperation::kIntegerStore);
  return -32768;
}

float StoreSingleField(const Extended& value) {
  if (value.IsNaN()) {
    NoteArithmeticFault(ArithmeticFault::kInvalidOperation, ArithmeticOperation::kOther);
    return 0.0F;
  }
  const WithFault<float> single = RoundToSingle(value);
  if (value.kind() == Extended::Kind::kInfinity || single.fault == ArithmeticFault::kOverflow) {
    NoteArithmeticFault(ArithmeticFault::kOverflow, ArithmeticOperation::kOther);
    return value.IsNegative() ? -FLT_MAX : FLT_MAX;
  }
  return single.value;
}

}  // namespace powconv
