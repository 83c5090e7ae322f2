#include "textio/number_field.h"

#include <array>
#include <bit>
#include <cassert>
#include <cfloat>
#include <cstring>
#include <optional>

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

constexpr std::uint64_t kZeroBytes = 0x3030303030303030U;  // "0" in every byte

// How many bytes of `word` (the first byte lowest) are decimal digits before the first other one
// (0 to 8). A byte below 30h borrows and one above 39h carries into its top bit; the bytes before
// the first such byte do neither, so the lowest mark is exact.
int LeadingDigitCount(std::uint64_t word) {
  const std::uint64_t marks =
      ((word - kZeroBytes) | (word + 0x4646464646464646U)) & 0x8080808080808080U;
  return std::countr_zero(marks) / 8;  // 64 / 8 without a mark
}

// The value of the first `count` (1 to 8) digits of `word`: moved up to the top bytes so that
// zeros lead them, then pairs, then quadruples, then all eight.
std::uint64_t LeadingDigitsValue(std::uint64_t word, int count) {
  assert(count >= 1 && count <= 8);
  std::uint64_t digits = (word - kZeroBytes) << (8 * (8 - count));
  digits = digits * 10 + (digits >> 8);  // each even byte: a two-digit value
  constexpr std::uint64_t kPairMask = 0x000000FF000000FFU;
  constexpr std::uint64_t kHighPairs = 100 + (std::uint64_t{1000000} << 32);
  constexpr std::uint64_t kLowPairs = 1 + (std::uint64_t{10000} << 32);
  return (((digits & kPairMask) * kHighPairs) + (((digits >> 16) & kPairMask) * kLowPairs)) >> 32;
}

constexpr std::array<std::uint64_t, 9> kSmallPowersOfTen = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// A run of decimal digits added to an accumulated value, which wraps harmlessly past 19 digits.
struct DigitRun {
  const char* end;  // the first byte after the run
  std::uint64_t value;
};

// Reads the digits from `at` on: a word at a time while eight bytes remain, the rest one by one
// (most fields are short, and a loop over a few bytes is quicker there).
inline DigitRun ReadDigits(const char* at, const char* end, std::uint64_t value) {
  while (end - at >= 8) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    const int count = LeadingDigitCount(word);
    if (count == 0) return {at, value};
    value = value * kSmallPowersOfTen[static_cast<std::size_t>(count)] +
            LeadingDigitsValue(word, count);
    at += count;
    if (count < 8) return {at, value};
  }
  for (; at != end; ++at) {
    const unsigned digit = static_cast<unsigned char>(*at) - unsigned{'0'};
    if (digit > 9) break;
    value = value * 10 + digit;
  }
  return {at, value};
}

// The base that the text after "&" chooses, and where its digits begin: a base letter, or
// directly the first octal digit.
struct BasePrefix {
  unsigned base;
  std::size_t first_digit;
};

BasePrefix ReadBasePrefix(std::string_view text) {
  if (text.empty()) return {8, 0};
  switch (text[0]) {
    case 'H':
    case 'h':
      return {16, 1};
    case 'O':
    case 'o':
    case 'Q':
    case 'q':
      return {8, 1};
    case 'B':
    case 'b':
      return {2, 1};
    default:
      return {8, 0};
  }
}

// The digits of a base-prefixed text: their 16-bit value, and where the first byte that is no
// digit of the base stands. `value` is empty when there is no digit or the value passes 65535.
struct BaseDigits {
  std::optional<std::uint16_t> value;
  std::size_t end;
};

BaseDigits ReadBaseDigits(std::string_view text) {
  const auto [base, first_digit] = ReadBasePrefix(text);
  std::uint32_t value = 0;
  std::size_t position = first_digit;
  for (; position < text.size(); ++position) {
    const unsigned digit = DigitValue(text[position]);
    if (digit >= base) break;
    value = value * base + digit;
    if (value > 0xFFFF) return {std::nullopt, position};
  }
  if (position == first_digit) return {std::nullopt, position};
  return {static_cast<std::uint16_t>(value), position};
}

// The text after "&": its digits into 16 bits, the rest of the text ignored.
Extended ParseBasePrefixed(std::string_view text) {
  const BaseDigits digits = ReadBaseDigits(text);
  if (!digits.value) return {};
  return Extended::FromInt16(static_cast<std::int16_t>(*digits.value));
}

// A decimal text as far as it is a number: sign, mantissa of at most 18 digits, optional
// exponent. `valid` is false where the text yields 0 (no digit, a 19th digit, an exponent letter
// without digits, exponent digits above 324, a scale beyond 306); `end` is the first byte that
// fits none of it.
struct DecimalNumber {
  bool valid = false;
  bool negative = false;
  std::uint64_t digits = 0;  // D
  std::int32_t scale = 0;    // T
  const char* end = nullptr;
};

DecimalNumber ReadDecimal(std::string_view text) {
  DecimalNumber number;
  const char* at = text.data();
  const char* const end = at + text.size();
  number.negative = at != end && *at == '-';
  if (at != end && IsSign(*at)) ++at;

  const char* const integer_begin = at;
  DigitRun mantissa = ReadDigits(at, end, 0);
  const auto integer_digits = static_cast<std::int32_t>(mantissa.end - integer_begin);
  // Most fields are whole numbers and end here: D with T = 0.
  if (mantissa.end == end && integer_digits != 0 && integer_digits <= kMaxMantissaDigits) {
    number.valid = true;
    number.digits = mantissa.value;
    number.end = end;
    return number;
  }
  std::int32_t fraction_digits = 0;
  if (mantissa.end != end && *mantissa.end == '.') {
    const char* const fraction_begin = mantissa.end + 1;
    mantissa = ReadDigits(fraction_begin, end, mantissa.value);
    fraction_digits = static_cast<std::int32_t>(mantissa.end - fraction_begin);
  }
  // A 19th digit makes the whole field 0 (the wrapped accumulation is never used then).
  const std::int32_t digit_count = integer_digits + fraction_digits;
  if (digit_count == 0 || digit_count > kMaxMantissaDigits) return number;

  at = mantissa.end;
  std::int32_t exponent = 0;
  if (at != end && IsExponentLetter(*at)) {
    ++at;
    const bool negative_exponent = at != end && *at == '-';
    if (at != end && IsSign(*at)) ++at;
    const char* const first_digit = at;
    for (; at != end && IsDecimalDigit(*at); ++at) {
      exponent = exponent * 10 + (*at - '0');
      if (exponent > kMaxExponentDigitsValue) return number;
    }
    if (at == first_digit) return number;
    if (negative_exponent) exponent = -exponent;
  }

  number.scale = exponent - fraction_digits;
  number.valid = number.scale >= -kMaxScale && number.scale <= kMaxScale;
  number.digits = mantissa.value;
  number.end = at;
  return number;
}

// Value D x 10^T rounded once.
Extended ParseDecimal(std::string_view text) {
  const DecimalNumber number = ReadDecimal(text);
  if (!number.valid) return {};
  // The sign goes with the integer D, so "-0" is a plain zero.
  if (number.digits == 0) return {};
  const Extended digits = Extended::FromUnsigned(number.digits, number.negative);
  if (number.scale == 0) return digits;
  // 1 <= D < 10^18 and |T| <= 306 keep the result far inside the range.
  return number.scale > 0 ? MultiplyInRange(digits, TabledPowerOfTen(number.scale).value())
                          : DivideInRange(digits, TabledPowerOfTen(-number.scale));
}

}  // namespace

Extended ParseNumber(std::string_view field_text) {
  if (!field_text.empty() && field_text[0] == '&') return ParseBasePrefixed(field_text.substr(1));
  return ParseDecimal(field_text);
}

bool IsPlainNumber(std::string_view field_text) {
  if (!field_text.empty() && field_text[0] == '&') {
    const std::string_view digits = field_text.substr(1);
    const BaseDigits read = ReadBaseDigits(digits);
    return read.value && read.end == digits.size();
  }
  const DecimalNumber number = ReadDecimal(field_text);
  return number.valid && number.end == field_text.data() + field_text.size();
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
