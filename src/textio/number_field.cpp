#include "textio/number_field.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cfloat>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "errors/failure.h"
#include "textio/byte_words.h"
#include "textio/powers_of_ten.h"

namespace powconv {

namespace {

constexpr int kMaxMantissaDigits = 18;
constexpr std::int32_t kMaxExponentDigitsValue = 324;
constexpr std::int32_t kMaxScale = 306;  // the bound on T, either side

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

bool IsSign(char c) { return c == '+' || c == '-'; }

// IsSign by byte, 1 or 0: one load where the short texts take their sign off.
constexpr std::array<std::uint8_t, 256> kSignBytes = [] {
  std::array<std::uint8_t, 256> signs{};
  signs['+'] = signs['-'] = 1;
  return signs;
}();

bool IsExponentLetter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

// The value of a digit of bases up to 16, or 16 for any other byte, by byte.
constexpr std::array<std::uint8_t, 256> kDigitValues = [] {
  std::array<std::uint8_t, 256> values{};
  for (std::size_t c = 0; c < values.size(); ++c) {
    values[c] = c >= '0' && c <= '9'   ? static_cast<std::uint8_t>(c - '0')
                : c >= 'A' && c <= 'F' ? static_cast<std::uint8_t>(c - 'A' + 10)
                : c >= 'a' && c <= 'f' ? static_cast<std::uint8_t>(c - 'a' + 10)
                                       : 16;
  }
  return values;
}();

unsigned DigitValue(char c) { return kDigitValues[static_cast<unsigned char>(c)]; }

// Marks the bytes of `word` (of four or eight bytes) that are no decimal digit, in their top
// bits. A byte below 30h borrows and one above 39h carries into its top bit; the bytes before the
// first such byte do neither, so the lowest mark is exact, the ones above it may not be.
template <typename Word>
Word NonDigitMarks(Word word) {
  static_assert(std::is_same_v<Word, std::uint32_t> || std::is_same_v<Word, std::uint64_t>);
  constexpr auto ones = static_cast<Word>(kByteOnes);
  return ((word - ones * '0') | (word + ones * 0x46)) & (ones << 7);
}

// How many bytes of `word` (the first byte lowest) are decimal digits before the first other one
// (0 to 8).
int LeadingDigitCount(std::uint64_t word) {
  return std::countr_zero(NonDigitMarks(word)) / 8;  // 64 / 8 without a mark
}

// The value of eight digit values of 0 to 9, one a byte, the first byte weighing most: pairs in
// every other byte, then quadruples in every other 16 bits, then all eight.
std::uint64_t DigitValuesValue(std::uint64_t digits) {
  digits = digits * 10 + (digits >> 8);
  digits = ((digits & 0x00FF00FF00FF00FFU) * (1 + (100U << 16))) >> 16;
  return ((digits & 0x0000FFFF0000FFFFU) * (1 + (std::uint64_t{10000} << 32))) >> 32;
}

// The value of the first `count` (1 to 8) digits of `word`: moved up to the top bytes so that
// zeros lead them.
std::uint64_t LeadingDigitsValue(std::uint64_t word, int count) {
  assert(count >= 1 && count <= 8);
  // 64 - 8 x count taken modulo 64, as the shift does anyway: one instruction fewer.
  return DigitValuesValue((word - kZeroBytes) << ((0U - 8U * static_cast<unsigned>(count)) & 63U));
}

// LeadingDigitsValue for 1 to 4 digits (`count`) in the low four bytes of `word`, in fewer steps:
// moved up to the top of 32 bits, then two pairs.
std::uint32_t FewLeadingDigitsValue(std::uint64_t word, int count) {
  assert(count >= 1 && count <= 4);
  std::uint32_t digits = (static_cast<std::uint32_t>(word) - 0x30303030U)
                         << ((0U - 8U * static_cast<unsigned>(count)) & 31U);
  digits = digits * 10 + (digits >> 8);  // bytes 0 and 2: the pairs
  return ((digits & 0x00FF00FFU) * (1 + (100U << 16))) >> 16;  // 100 x first pair + second
}

// 10^k as an integer, for 0 <= k <= 18.
std::uint64_t PowerOfTenInteger(int k) {
  assert(k >= 0 && k < static_cast<int>(kExactPowersOfTen.size()));
  return kExactPowersOfTen[static_cast<std::size_t>(k)];
}

// The next eight bytes from `at`, the first one lowest; where fewer than eight remain before
// `end`, zero bytes (no digit) stand for the rest. Never reads past `end`: a short rest comes
// from two overlapping loads, or from its first, middle and last byte.
inline std::uint64_t LoadWord(const char* at, const char* end) {
  const auto available = static_cast<std::size_t>(end - at);
  if (available >= 8) return LoadLittleEndian<std::uint64_t>(at);
  if (available >= 4) {
    return LoadLittleEndian<std::uint32_t>(at) |
           std::uint64_t{LoadLittleEndian<std::uint32_t>(end - 4)} << (8 * (available - 4));
  }
  if (available == 0) return 0;
  const auto byte = [](char c) { return std::uint64_t{static_cast<unsigned char>(c)}; };
  const std::size_t middle = available / 2;
  return byte(at[0]) | byte(at[middle]) << (8 * middle) | byte(end[-1]) << (8 * (available - 1));
}

// A run of decimal digits added to an accumulated value, which wraps harmlessly past 19 digits.
struct DigitRun {
  const char* end;  // the first byte after the run
  std::uint64_t value;
};

// Reads the digits from `at` on: a word at a time while eight bytes remain, the rest one by one
// (most runs here are short, and a loop over a few bytes is quicker there).
DigitRun ReadDigits(const char* at, const char* end, std::uint64_t value) {
  while (end - at >= 8) {
    const auto word = LoadLittleEndian<std::uint64_t>(at);
    const int count = LeadingDigitCount(word);
    if (count == 0) return {at, value};
    value = value * PowerOfTenInteger(count) +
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

// Sixteen bytes of text as two words, the first byte lowest in `low`.
struct Block {
  std::uint64_t low;
  std::uint64_t high;
};

// The first sixteen bytes from `at`, zero bytes past `end`.
inline Block LoadBlock(const char* at, const char* end) {
  const auto available = static_cast<std::size_t>(end - at);
  if (available >= 16) {
    return {LoadLittleEndian<std::uint64_t>(at), LoadLittleEndian<std::uint64_t>(at + 8)};
  }
  if (available > 8) {
    return {LoadLittleEndian<std::uint64_t>(at),
            LoadLittleEndian<std::uint64_t>(end - 8) >> (8 * (16 - available))};
  }
  return {LoadWord(at, end), 0};
}

// How many bytes of `block` are decimal digits before the first other one (0 to 16).
inline int LeadingDigitCount(const Block& block) {
  const int low = LeadingDigitCount(block.low);
  return low < 8 ? low : 8 + LeadingDigitCount(block.high);
}

// `block` without its byte `at` (0 to 15): the bytes above it move down by one, a zero byte
// comes in at the top.
inline Block WithoutByte(const Block& block, int at) {
  if (at < 8) {
    const std::uint64_t below = (std::uint64_t{1} << (8 * at)) - 1;
    return {(block.low & below) | ((block.low >> 8) & ~below) | block.high << 56, block.high >> 8};
  }
  const std::uint64_t below = (std::uint64_t{1} << (8 * (at - 8))) - 1;
  return {block.low, (block.high & below) | ((block.high >> 8) & ~below)};
}

// The value of the first `count` (0 to 16) digits of `block`.
inline std::uint64_t LeadingDigitsValue(const Block& block, int count) {
  if (count <= 8) return count == 0 ? 0 : LeadingDigitsValue(block.low, count);
  return LeadingDigitsValue(block.low, 8) * PowerOfTenInteger(count - 8) +
         LeadingDigitsValue(block.high, count - 8);
}

// The mantissa: digits, optionally one point and more digits.
struct Mantissa {
  const char* end;  // the first byte after it
  std::uint64_t value;
  std::int32_t digits;       // in all, wrapping `value` past 19
  std::int32_t after_point;  // of them
};

// The sixteen-digit texts of singles, and every other mantissa of at most seven digits, a point
// and at most sixteen digits (which no digit follows), with sixteen bytes to read from `at`: the
// words before and after the point read straight from the text, which no block has to be shifted
// for. False, with `mantissa` unset, for every other text.
[[gnu::always_inline]] inline bool ReadPointedMantissa(const char* at, const char* end,
                                                       Mantissa& mantissa) {
  assert(end - at >= 16);
  const auto whole = LoadLittleEndian<std::uint64_t>(at);
  const int before_point = LeadingDigitCount(whole);
  if (before_point == 8 || ((whole >> (8 * before_point)) & 0xFF) != '.') return false;
  // The point stands in the first eight bytes, so eight more follow it.
  const char* const fraction = at + before_point + 1;
  const auto first = LoadLittleEndian<std::uint64_t>(fraction);
  int after_point = LeadingDigitCount(first);
  std::uint64_t value = after_point == 0 ? 0 : LeadingDigitsValue(first, after_point);
  if (after_point == 8) {
    const std::uint64_t second = LoadWord(fraction + 8, end);
    const int more = LeadingDigitCount(second);
    const char* const rest = fraction + 16;
    if (more == 8 && rest != end && IsDecimalDigit(*rest)) return false;
    if (more != 0) value = value * PowerOfTenInteger(more) + LeadingDigitsValue(second, more);
    after_point += more;
  }
  if (before_point != 0) {
    value += LeadingDigitsValue(whole, before_point) * PowerOfTenInteger(after_point);
  }
  mantissa = {fraction + after_point, value, before_point + after_point, after_point};
  return true;
}

// Reads the mantissa from `at` on. Its first sixteen bytes, which hold all of most mantissas,
// are judged as one block: where the first byte that is no digit stands, whether it is the point,
// and with the point taken out, where the digits end.
[[gnu::always_inline]] inline Mantissa ReadMantissa(const char* at, const char* end) {
  if (Mantissa pointed; end - at >= 16 && ReadPointedMantissa(at, end, pointed)) return pointed;
  Block block = LoadBlock(at, end);
  const int first_other = LeadingDigitCount(block);
  const bool point = at + first_other != end && first_other < 16 && at[first_other] == '.';
  Mantissa mantissa{at + first_other, 0, first_other, 0};
  if (point) {
    block = WithoutByte(block, first_other);
    mantissa.digits = LeadingDigitCount(block);  // at most 15: the top byte is zero now
    mantissa.after_point = mantissa.digits - first_other;
    mantissa.end = at + mantissa.digits + 1;
  }
  mantissa.value = LeadingDigitsValue(block, mantissa.digits);
  if (mantissa.end != at + 16) return mantissa;
  // The block was all mantissa: the digits may run on, into a point and a fraction too.
  DigitRun more = ReadDigits(mantissa.end, end, mantissa.value);
  auto count = static_cast<std::int32_t>(more.end - mantissa.end);
  if (point) mantissa.after_point += count;
  mantissa.digits += count;
  if (!point && more.end != end && *more.end == '.') {
    const char* const fraction_begin = more.end + 1;
    more = ReadDigits(fraction_begin, end, more.value);
    count = static_cast<std::int32_t>(more.end - fraction_begin);
    mantissa.after_point = count;
    mantissa.digits += count;
  }
  mantissa.end = more.end;
  mantissa.value = more.value;
  return mantissa;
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
// digit of the base stands. `value` is kNoBaseValue when there is no digit or the value passes
// 65535 (a sentinel rather than an optional, which would go through memory).
constexpr std::uint32_t kNoBaseValue = 0x10000;

struct BaseDigits {
  std::uint32_t value;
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
    if (value > 0xFFFF) return {kNoBaseValue, position};
  }
  if (position == first_digit) return {kNoBaseValue, position};
  return {value, position};
}

// What the parsers give: the value alone, or with the judgement whether the text is plain.
template <bool kJudged>
using Parsed = std::conditional_t<kJudged, ParsedField, Extended>;

template <bool kJudged>
Parsed<kJudged> Result(const Extended& value, bool plain) {
  if constexpr (kJudged) {
    return {value, plain};
  } else {
    return value;
  }
}

// The text after "&": its digits into 16 bits, the rest of the text ignored. Apart from the
// general decimals, whose registers it does not need.
template <bool kJudged>
[[gnu::noinline]] Parsed<kJudged> ParseBasePrefixed(std::string_view text) {
  const BaseDigits digits = ReadBaseDigits(text);
  if (digits.value == kNoBaseValue) return {};
  return Result<kJudged>(Extended::FromInt16(static_cast<std::int16_t>(digits.value)),
                         digits.end == text.size());
}

// A decimal text as far as it is a number: sign, mantissa of at most 18 digits, optional
// exponent. `valid` is false where the text yields 0 (no digit, a 19th digit, an exponent letter
// without digits, exponent digits above 324, a scale beyond 306); `whole_text` is true when no
// byte follows the number. Sixteen bytes, so that it comes back in registers.
struct DecimalNumber {
  std::uint64_t digits = 0;  // D
  std::int32_t scale = 0;    // T
  bool valid = false;
  bool negative = false;
  bool whole_text = false;
};

// The exponent after its letter: an optional sign and its digits; `end` is the first byte after
// them. Not valid when there is no digit or the digits pass 324.
struct Exponent {
  const char* end;
  std::int32_t value;
  bool valid;
};

Exponent ReadExponent(const char* at, const char* end) {
  const bool negative = at != end && *at == '-';
  if (at != end && IsSign(*at)) ++at;
  const char* const first_digit = at;
  std::int32_t exponent = 0;
  for (; at != end && IsDecimalDigit(*at); ++at) {
    exponent = exponent * 10 + (*at - '0');
    if (exponent > kMaxExponentDigitsValue) return {at, 0, false};
  }
  return {at, negative ? -exponent : exponent, at != first_digit};
}

// Always inline, so that the number stays in registers in both of its callers.
[[gnu::always_inline]] inline DecimalNumber ReadDecimal(std::string_view text) {
  DecimalNumber number;
  const char* at = text.data();
  const char* const end = at + text.size();
  if (at != end && IsSign(*at)) {
    number.negative = *at == '-';
    ++at;
  }
  const Mantissa mantissa = ReadMantissa(at, end);
  // A 19th digit makes the whole field 0 (the wrapped accumulation is never used then).
  if (mantissa.digits == 0 || mantissa.digits > kMaxMantissaDigits) return number;

  at = mantissa.end;
  std::int32_t exponent = 0;
  if (at != end && IsExponentLetter(*at)) {
    const Exponent read = ReadExponent(at + 1, end);
    if (!read.valid) return number;
    exponent = read.value;
    at = read.end;
  }

  number.scale = exponent - mantissa.after_point;
  number.valid = number.scale >= -kMaxScale && number.scale <= kMaxScale;
  number.whole_text = at == end;
  number.digits = mantissa.value;
  return number;
}

// A nonzero integer as a significand with its top bit set and the place of that bit.
struct Normalized {
  std::uint64_t significand;
  std::int32_t exponent;
};

// `integer` normalized; not 0, so that one instruction finds its top bit: 63 ^ leading zeros is
// 63 - leading zeros (at most 63), that bit's place, without more arithmetic.
[[gnu::always_inline]] inline Normalized Normalize(std::uint64_t integer) {
  if (integer == 0) __builtin_unreachable();
  const int leading_zeros = std::countl_zero(integer);
  return {integer << leading_zeros, 63 ^ leading_zeros};
}

// D x 10^T rounded once, for the decimal digits D with their sign.
inline Extended DecimalValue(bool negative, std::uint64_t digits, std::int32_t scale) {
  // The sign goes with the integer D, so "-0" is a plain zero.
  if (digits == 0) [[unlikely]] return {};
  const auto [significand, exponent] = Normalize(digits);
  // D x 10^-k for the exact powers (k <= 18) by the ceiling M of 10^-k, without a division and
  // correctly rounded. In units of the last place the exact value is D x 2^s / 5^k with s >= 1
  // (as D < 2^64 and 10^k > 2^(3k)): a multiple of 1/5^k, for an odd 5^k never a midpoint and
  // else at least 1 / (2 x 5^k) off one, nor nearer than 1/5^k below a whole unit. The product
  // overestimates it by a x (M - exact) < 2^64 of its units, under 2^-63 units of the last place
  // and so under 1 / (2 x 5^k) while 5^k < 2^62: the first dropped bit decides, exact values
  // included. Rounding up never carries out of the 64 bits: a value below 2^64 units lies
  // (2^64 x 5^k - D x 2^s) / 5^k below it, a nonzero multiple of 2^min(s, 64) / 5^k, which
  // exceeds 1/2 as 2^s > 5^k near there (D < 2^64). From 10^-19 on the tabled powers are not
  // exact and the division by them stays. First, as most decimals have such a scale: -18 to -1
  // in one unsigned comparison.
  static_assert((kExactPowersOfTen[kCeilingReach] >> kCeilingReach) < std::uint64_t{1} << 62);
  if (static_cast<std::uint32_t>(scale + kCeilingReach) <
      static_cast<std::uint32_t>(kCeilingReach)) {
    const PowerOfTenCeiling power = NegativePowerOfTen(-scale);
    return extended_detail::MultipliedByWideInRange(negative, significand, power.high, power.low,
                                                    exponent + power.exponent);
  }
  if (scale == 0) return Extended::FromNormalized(negative, significand, exponent);
  // 1 <= D < 10^18 and |T| <= 306 keep the result far inside the range. On the parts, as the
  // powers are positive and D's sign is the result's.
  if (scale > 0) {
    const Extended& power = TabledPowerOfTen(scale).value();
    return extended_detail::MultipliedInRange(negative, significand, power.significand(),
                                              exponent + power.exponent());
  }
  const PreparedDivisor& power = TabledPowerOfTen(-scale);
  return extended_detail::DividedInRange(negative, significand, power.value().significand(),
                                         power.reciprocal(), exponent - power.value().exponent());
}

template <bool kJudged>
[[gnu::noinline]] Parsed<kJudged> ParseDecimal(std::string_view text) {
  const DecimalNumber number = ReadDecimal(text);
  if (!number.valid) return {};
  return Result<kJudged>(DecimalValue(number.negative, number.digits, number.scale),
                         number.whole_text);
}

// The forms neither the short nor the long path reads. Without the stack guard, as the other
// functions that pass on a ParsedField: GCC guards every function that returns a result its
// callee left in memory, as if that slot were a buffer, and none of them holds one.
template <bool kJudged>
[[gnu::noinline]] __attribute__((no_stack_protector)) Parsed<kJudged> ParseOtherForms(
    std::string_view field_text) {
  if (!field_text.empty() && field_text[0] == '&') {
    return ParseBasePrefixed<kJudged>(field_text.substr(1));
  }
  return ParseDecimal<kJudged>(field_text);
}

// An exponent that runs to the end of the text, from the bytes of `rest` (the lowest first): its
// letter, an optional sign and one to four digits, `length` bytes in all; its value added to
// `scale`. False for any other rest (longer exponents are left to the general path), and where
// the exponent or the scale leaves the bounds. Four digits fit 32 bits, whose constants the
// instructions carry.
[[gnu::always_inline]] inline bool AddExponent(std::uint64_t rest, int length,
                                               std::int32_t& scale) {
  if (!IsExponentLetter(static_cast<char>(rest & 0xFF))) return false;
  rest >>= 8;
  int exponent_length = length - 1;
  const auto sign = static_cast<char>(rest & 0xFF);
  if (IsSign(sign)) {
    rest >>= 8;
    --exponent_length;
  }
  const auto digits = static_cast<std::uint32_t>(rest);
  const std::uint32_t marks = NonDigitMarks(digits);
  // A zero byte follows fewer than four digits, so that the digits run to the end; more than
  // four never match.
  if (exponent_length == 0 ||
      std::countr_zero(marks | std::uint64_t{1} << 32) / 8 != exponent_length) {
    return false;
  }
  // An exponent beyond kMaxExponentDigitsValue takes the scale out of its bounds too, from the
  // scales of up to sixteen digits after a point (or none).
  static_assert(kMaxExponentDigitsValue - 16 > kMaxScale);
  const auto exponent = static_cast<std::int32_t>(FewLeadingDigitsValue(digits, exponent_length));
  scale += sign == '-' ? -exponent : exponent;
  return scale >= -kMaxScale && scale <= kMaxScale;
}

// The mantissa of a long decimal: D, the scale its point gives (less the digits after it) and
// the first byte after it.
struct LongMantissa {
  std::uint64_t digits;
  std::int32_t scale;
  const char* end;
};

// 5^-k modulo 2^64 for 0 <= k <= 16 (5^k is odd): a multiple of 5^k times it is the exact
// quotient.
constexpr std::array<std::uint64_t, 17> kInverseFivePowers = [] {
  std::array<std::uint64_t, 17> inverses{};
  std::uint64_t power = 1;
  for (auto& inverse : inverses) {
    std::uint64_t x = power;  // Newton's steps, each doubling the correct low bits (3 at first)
    for (int step = 0; step < 5; ++step) x *= 2 - power * x;
    inverse = x;
    power *= 5;
  }
  return inverses;
}();

#if defined(__SSE2__)
// From offset 16 - k, a mask of the first k bytes (0 to 16) of sixteen.
constexpr std::array<unsigned char, 32> kLeadingByteMasks = [] {
  std::array<unsigned char, 32> masks{};
  for (std::size_t i = 0; i < 16; ++i) masks[i] = 0xFF;
  return masks;
}();

inline __m128i LeadingBytesMask(int count) {
  // The count negated, and the 16 in the address: one instruction fewer than 16 - count.
  const std::ptrdiff_t back = -count;
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLeadingByteMasks.data() + 16 + back));
}

// Up to sixteen digits with at most one point, among the first seventeen bytes from `at` (at
// least nine of them before `end`), as one vector: the point squeezed out by a mask from its
// place, the digit test and the digit values on all bytes at once. The digits count from the
// first byte, so the vector's value is D x 10^(16 - digits); shifted right by 16 - digits bits,
// it is D x 5^(16 - digits), which an inverse modulo 2^64 divides exactly. False for a mantissa
// with another byte before its point; one of no digit has D = 0, which the caller leaves to the
// general path; a longer one ends after sixteen digits.
[[gnu::always_inline]] inline bool ReadLongMantissa(const char* at, const char* end,
                                                    LongMantissa& mantissa) {
  __m128i text;
  __m128i after;  // the bytes from `at + 1`
  if (end - at >= 17) {
    text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
  } else {
    const Block block = LoadBlock(at, end);
    text = _mm_set_epi64x(static_cast<long long>(block.high), static_cast<long long>(block.low));
    after = _mm_srli_si128(text, 1);
  }
  const auto points =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(text, _mm_set1_epi8('.'))));
  const int point = std::countr_zero(points | 0x10000U);  // 16: none
  const __m128i before_point = LeadingBytesMask(point);
  const __m128i squeezed =
      _mm_or_si128(_mm_and_si128(before_point, text), _mm_andnot_si128(before_point, after));
  const __m128i values = _mm_sub_epi8(squeezed, _mm_set1_epi8('0'));
  const auto digit_bytes = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values)));
  const int count = std::countr_zero(~digit_bytes);  // at most 16
  // A 17th digit, or a point after sixteen, needs no test: the caller takes only an exponent
  // letter or the end after the mantissa.
  if (point == 16) {
    mantissa.scale = 0;
    mantissa.end = at + count;
  } else {
    if (count < point) [[unlikely]] return false;
    mantissa.scale = point - count;
    mantissa.end = at + count + 1;
  }
  // Pairs, quadruples and eights of digit values, the first digit weighing most.
  const __m128i digits = _mm_and_si128(values, LeadingBytesMask(count));
  const __m128i zero = _mm_setzero_si128();
  const __m128i tens = _mm_set1_epi32(1 << 16 | 10);
  const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(digits, zero), tens),
                                        _mm_madd_epi16(_mm_unpackhi_epi8(digits, zero), tens));
  const __m128i quadruples = _mm_madd_epi16(pairs, _mm_set1_epi32(1 << 16 | 100));
  const __m128i eights =
      _mm_madd_epi16(_mm_packs_epi32(quadruples, quadruples), _mm_set1_epi32(1 << 16 | 10000));
  const auto both = static_cast<std::uint64_t>(_mm_cvtsi128_si64(eights));
  const std::uint64_t scaled = (both & 0xFFFFFFFFU) * 100'000'000 + (both >> 32);
  const int zeros = 16 - count;
  mantissa.digits = (scaled >> zeros) * kInverseFivePowers[static_cast<std::size_t>(zeros)];
  return true;
}
#else
// A point among the first eight bytes from `at` (at least nine of them before `end`), at most
// sixteen digits around it: two words, the first with the point taken out. False for every other
// mantissa.
[[gnu::always_inline]] inline bool ReadLongMantissa(const char* at, const char* end,
                                                    LongMantissa& mantissa) {
  const auto whole = LoadLittleEndian<std::uint64_t>(at);
  const int before_point = LeadingDigitCount(whole);
  if (before_point == 8 || ((whole >> (8 * before_point)) & 0xFF) != '.') return false;
  // The bytes from the point on, one byte later; then the digits past the first eight.
  const std::uint64_t below = (std::uint64_t{1} << (8 * before_point)) - 1;
  const std::uint64_t first = (whole & below) | (LoadLittleEndian<std::uint64_t>(at + 1) & ~below);
  int digit_count = LeadingDigitCount(first);
  std::uint64_t digits = 0;
  if (digit_count < 8) {
    if (digit_count == 0) return false;
    digits = LeadingDigitsValue(first, digit_count);
  } else {
    const std::uint64_t second = LoadWord(at + 9, end);
    const int more = LeadingDigitCount(second);
    if (more == 8 && at + 17 != end && IsDecimalDigit(at[17])) return false;  // a 17th digit
    digits = LeadingDigitsValue(first, 8);
    if (more != 0) digits = digits * PowerOfTenInteger(more) + LeadingDigitsValue(second, more);
    digit_count += more;
  }
  mantissa = {digits, before_point - digit_count, at + digit_count + 1};
  return true;
}
#endif

// The exponent FormatNumber writes, its letter, sign and three digits ("E-005", "E+025"), from the
// top five bytes of `last`: its value added to `scale`, which may leave the bounds. False, with
// `scale` unchanged, for every other five bytes. The sign and the digits less "+" and "0": a byte
// below them borrows, but fails its own test then.
[[gnu::always_inline]] inline bool AddFormattedExponent(std::uint64_t last, std::int32_t& scale) {
  const std::uint64_t values = (last >> 24) - 0x303030'2B'00U;
  // The letter one of E, e, D, d; the sign 0 or 2 ("+" or "-"); each digit 0 to 15, then 0 to 9.
  if ((values & 0xF0F0F0'FD'DEU) != 0x44 || ((values + 0x060606'00'00U) & 0xF0F0F0'00'00U) != 0) {
    return false;
  }
  // The digits as text again, with a leading "0" where the sign stood.
  const std::uint32_t digits =
      (static_cast<std::uint32_t>(values >> 8) & 0xFFFFFF00U) + 0x30303030U;
  const auto exponent = static_cast<std::int32_t>(FewLeadingDigitsValue(digits, 4));
  scale += (values & 0x200) != 0 ? -exponent : exponent;
  return true;
}

// The longer decimals past the eight bytes of the short form: the texts FormatNumber writes for
// singles ("-1.234567890123456E-005", ".1000000014901161", "123.4567890123456") and the like with
// any exponent ("-58.9423E+25", "9.3530d-30"): an optional sign, at most sixteen digits, an
// exponent of at most eight bytes, which comes from the text's last word. True with `value` set
// for such a text; every other text is left to the general path.
[[gnu::always_inline]] inline bool ParseLongNumber(std::string_view field_text, Extended& value) {
  if (field_text.size() < 9) return false;
  const char* at = field_text.data();
  const char* const end = at + field_text.size();
  const bool negative = *at == '-';
  if (IsSign(*at)) ++at;
  // A signed text of nine bytes has eight after its sign, too few for the mantissa's reading.
  if (end - at < 9) return false;
  LongMantissa mantissa;
  if (!ReadLongMantissa(at, end, mantissa)) return false;
  std::int32_t scale = mantissa.scale;
  if (mantissa.end != end) {
    const auto rest = static_cast<int>(end - mantissa.end);
    const std::uint64_t last = LoadLittleEndian<std::uint64_t>(end - 8);
    if (rest == 5 && AddFormattedExponent(last, scale)) {
      if (scale < -kMaxScale || scale > kMaxScale) return false;
    } else if (rest > 8 ||
               !AddExponent(rest == 8 ? last : last >> (8 * (8 - rest)), rest, scale)) {
      return false;
    }
  }
  // Zero digits are left to the general path, so that the value here is never the zero.
  if (mantissa.digits == 0) [[unlikely]] return false;
  // At most sixteen digits and a scale within the bounds are far inside every range.
  value = DecimalValue(negative, mantissa.digits, scale);
  return true;
}

// Every text that is no short form (empty, a sign alone, or more than eight bytes with the
// sign): the long texts of numbers first.
template <bool kJudged>
[[gnu::noinline]] __attribute__((no_stack_protector)) Parsed<kJudged> ParseLongOrOtherForms(
    std::string_view field_text) {
  if (Extended value; ParseLongNumber(field_text, value)) return Result<kJudged>(value, true);
  return ParseOtherForms<kJudged>(field_text);
}

// For 0 <= k <= 7: 5^-k modulo 2^64 (5^k is odd), and the largest quotient of a 64-bit
// multiple of 5^k. A 64-bit D is a multiple of 5^k exactly when D x 5^-k modulo 2^64 is at most
// that bound, and then that product is D / 5^k.
struct FivePowerDivisor {
  std::uint64_t inverse;
  std::uint64_t greatest_quotient;
};
constexpr std::array<FivePowerDivisor, 8> kFivePowerDivisors = [] {
  std::array<FivePowerDivisor, 8> divisors{};
  std::uint64_t power = 1;
  for (std::size_t k = 0; k < divisors.size(); ++k) {
    divisors[k] = {kInverseFivePowers[k], ~std::uint64_t{0} / power};
    power *= 5;
  }
  return divisors;
}();

// D x 10^-k for 1 <= D < 10^8 and 0 <= k <= 7. Where 5^k divides D the value is the integer
// D / 5^k times 2^-k, exact; the correctly rounded DecimalValue gives that same value, and
// takes every other D.
[[gnu::always_inline]] inline Extended ShortFractionValue(bool negative, std::uint64_t digits,
                                                         int k) {
  assert(digits != 0 && k >= 0 && k < static_cast<int>(kFivePowerDivisors.size()));
  const FivePowerDivisor& divisor = kFivePowerDivisors[static_cast<std::size_t>(k)];
  const std::uint64_t quotient = digits * divisor.inverse;
  // The exact ones (the texts of singles are) in line, with no jump back.
  if (quotient > divisor.greatest_quotient) [[unlikely]] {
    if (k == 0) __builtin_unreachable();  // every D is a multiple of 5^0
    return DecimalValue(negative, digits, -k);
  }
  const Normalized exact = Normalize(quotient);  // D / 5^k is at least 1
  return Extended::FromNormalized(negative, exact.significand, exact.exponent - k);
}

// The texts of one to eight bytes after the sign are read as one word, aligned to its top: the
// last byte highest, "0" in the bytes below the first. A whole number is then all digits, and
// its value needs no shift. False, with `word` unset, for a sign alone. With `kSlack`, the
// kFieldTextSlack bytes after the text are readable, and one load takes every length.
template <bool kSlack>
[[gnu::always_inline]] inline bool ReadShortText(std::string_view field_text, std::uint64_t& word) {
  assert(!field_text.empty() && field_text.size() <= 8);
  const std::size_t length =
      field_text.size() - kSignBytes[static_cast<unsigned char>(field_text[0])];
  const char* const at = field_text.end() - length;
  if constexpr (kSlack) {
    static_assert(kFieldTextSlack >= 8);
    if (length == 0) [[unlikely]] return false;
    // The bytes past the text shift out at the top; "0" bytes come in below. The fill shifts
    // in two steps, as a text of eight bytes needs all 64 bits shifted out (the low bit of "0"
    // is zero, so the first step loses nothing).
    const auto bits = static_cast<unsigned>(8 * length);
    word = LoadLittleEndian<std::uint64_t>(at) << (64 - bits) | (kZeroBytes >> 1) >> (bits - 1);
    return true;
  }
  // On distinct data this split mispredicts for about two in five short texts (whole numbers
  // of two to five digits): ParseFieldBeforeSlack does without it.
  if (length >= 4) [[likely]] {  // most texts: in line, with no jump back
    // The first four bytes above four "0" bytes, moved down to their place: the "0" bytes that
    // stay below them fill the bytes below the text.
    const std::uint64_t first =
        std::uint64_t{LoadLittleEndian<std::uint32_t>(at)} << 32 | 0x30303030U;
    word = std::uint64_t{LoadLittleEndian<std::uint32_t>(at + length - 4)} << 32 |
           first >> (8 * length - 32);
    return true;
  }
  if (length == 0) return false;
  if (length == 1) {
    word = std::uint64_t{static_cast<unsigned char>(at[0])} << 56 | kZeroBytes >> 8;
    return true;
  }
  // Two or three bytes in the same way, from two bytes each end.
  const std::uint64_t first =
      std::uint64_t{LoadLittleEndian<std::uint16_t>(at)} << 48 | 0x303030303030U;
  word = std::uint64_t{LoadLittleEndian<std::uint16_t>(at + length - 2)} << 48 |
         first >> (8 * length - 16);
  return true;
}

// The value of a whole number below 2^64: exact, with no scale to apply.
[[gnu::always_inline]] inline Extended WholeNumberValue(bool negative, std::uint64_t digits) {
  if (digits == 0) return {};  // "-0" is a plain zero too
  const Normalized whole = Normalize(digits);
  return Extended::FromNormalized(negative, whole.significand, whole.exponent);
}

// The largest scale at which every D < 10^8 times 10^scale is an integer below 2^64.
constexpr std::int32_t kMostExactScale = 11;
static_assert(kExactPowersOfTen[kMostExactScale] <= ~std::uint64_t{0} / kExactPowersOfTen[8]);

// The decimals of up to eight bytes after the sign with an exponent ("1.5E-2", "1D3"), and
// every other such text that is neither a whole number nor digits with a point: `digits` its
// top-aligned word with the point taken out (the bytes below it moved up, a "0" in at the
// bottom), `digit_marks` the NonDigitMarks of that, `point_end` the byte after the point in the
// word (8 for none). Every text but the decimals goes to the general path. Its sign comes from
// the text again, so that all arguments, ParseField's result too, go in registers.
template <bool kJudged>
[[gnu::noinline]] __attribute__((no_stack_protector)) Parsed<kJudged> ParseShortExponent(
    std::string_view field_text, std::uint64_t digits, std::uint64_t digit_marks, int point_end) {
  if (digit_marks == 0) __builtin_unreachable();  // the text has another byte
  // The first other byte, where the exponent begins and runs to the top.
  const int exponent_at = std::countr_zero(digit_marks) / 8;
  std::int32_t scale = std::min(point_end - exponent_at, 0);
  if (!AddExponent(digits >> (8 * exponent_at), 8 - exponent_at, scale)) {
    return ParseOtherForms<kJudged>(field_text);
  }
  // The bytes below the exponent, all digits; in two shifts, as there may be none.
  const std::uint64_t value = DigitValuesValue(
      ((digits - kZeroBytes) << (63 - 8 * static_cast<unsigned>(exponent_at))) << 1);
  // A value of 0 may have no digit at all ("E5", "-.E5"): the general path judges those.
  if (value == 0) return ParseOtherForms<kJudged>(field_text);
  const bool negative = field_text[0] == '-';
  // The exact products are what the correctly rounded DecimalValue gives.
  if (scale >= 0 && scale <= kMostExactScale) {
    return Result<kJudged>(WholeNumberValue(negative, value * PowerOfTenInteger(scale)), true);
  }
  // Up to eight digits and a scale within the bounds are far inside every range.
  return Result<kJudged>(DecimalValue(negative, value, scale), true);
}

// The texts of up to eight bytes after the sign that are not all digits, from their top-aligned
// word and its NonDigitMarks: here the decimals of digits and a point ("12.5", "-.25", "5."),
// apart from the whole numbers, which thus need no more registers than they use, and from
// ParseShortExponent, which takes the others.
template <bool kJudged>
[[gnu::noinline]] __attribute__((no_stack_protector)) Parsed<kJudged> ParseShortDecimal(
    std::string_view field_text, std::uint64_t word, std::uint64_t marks) {
  if (marks == 0) __builtin_unreachable();
  const int point_at = std::countr_zero(marks) / 8;
  const auto first_other = static_cast<char>(word >> (8 * point_at));
  if (first_other != '.') {
    if (first_other == '&') return ParseOtherForms<kJudged>(field_text);
    return ParseShortExponent<kJudged>(field_text, word, marks, 8);
  }
  // The point's byte and those below it take the bytes below them, a "0" comes in at the bottom.
  const std::uint64_t to_point = ~std::uint64_t{0} >> (56 - 8 * point_at);
  const std::uint64_t digits = (word ^ ((word ^ (word << 8)) & to_point)) | '0';
  const std::uint64_t digit_marks = NonDigitMarks(digits);
  if (digit_marks != 0) {
    return ParseShortExponent<kJudged>(field_text, digits, digit_marks, point_at + 1);
  }
  // Digits to the end. A value of 0 may have no digit at all ("." and "-."): the general path
  // judges those.
  const std::uint64_t value = DigitValuesValue(digits - kZeroBytes);
  if (value == 0) return ParseOtherForms<kJudged>(field_text);
  return Result<kJudged>(ShortFractionValue(field_text[0] == '-', value, 7 - point_at), true);
}

// ParseField's body, with or without the slack after the text. Always inline, so that each
// caller builds its result in place.
template <bool kSlack>
[[gnu::always_inline]] inline ParsedField ParseFieldText(std::string_view field_text) {
  if (field_text.size() - 1 >= 8) return ParseLongOrOtherForms<true>(field_text);
  std::uint64_t word;
  if (!ReadShortText<kSlack>(field_text, word)) return ParseLongOrOtherForms<true>(field_text);
  const std::uint64_t marks = NonDigitMarks(word);
  if (marks == 0) {
    return {WholeNumberValue(field_text[0] == '-', DigitValuesValue(word - kZeroBytes)), true};
  }
  return ParseShortDecimal<true>(field_text, word, marks);
}

}  // namespace

// Most fields are a whole number or a decimal of up to eight bytes, sign included ("-12345",
// "12.5"): one word, the whole numbers read without the registers of the others. The longer and
// the malformed texts, and those out of the bounds, go to the general path. (ParseNumber and
// ParseField apart: a template returning either result builds the value far worse.)
Extended ParseNumber(std::string_view field_text) {
  // The empty text wraps round to the longer ones; a sign alone goes there too.
  if (field_text.size() - 1 >= 8) return ParseLongOrOtherForms<false>(field_text);
  std::uint64_t word;
  if (!ReadShortText<false>(field_text, word)) return ParseLongOrOtherForms<false>(field_text);
  const std::uint64_t marks = NonDigitMarks(word);
  if (marks == 0) return WholeNumberValue(field_text[0] == '-', DigitValuesValue(word - kZeroBytes));
  return ParseShortDecimal<false>(field_text, word, marks);
}

// Without the stack guard, as ParseOtherForms.
__attribute__((no_stack_protector)) ParsedField ParseField(std::string_view field_text) {
  return ParseFieldText<false>(field_text);
}

__attribute__((no_stack_protector)) ParsedField ParseFieldBeforeSlack(
    std::string_view field_text) {
  return ParseFieldText<true>(field_text);
}

__attribute__((no_stack_protector)) bool IsPlainNumber(std::string_view field_text) {
  return ParseField(field_text).plain;
}

std::int16_t number_field_detail::StoreOtherIntegerField(const Extended& value) {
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

float number_field_detail::StoreOtherSingleField(const Extended& value) {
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
