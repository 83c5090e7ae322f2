#include "textio/number_text.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <tuple>

#include "errors/error_codes.h"
#include "errors/failure.h"
#include "textio/number_text_digits.h"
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
[[maybe_unused]] constexpr Extended k10To16 = Extended::FromUnsigned(10'000'000'000'000'000);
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

// Stages 6 to 8 for |v|, not zero, and stage 4's q.
Decimal ScaledDecimal(const Extended& magnitude, std::int32_t q) {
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
[[maybe_unused]] constexpr std::uint64_t k10To15Integer = 1'000'000'000'000'000;
constexpr std::uint64_t k10To16Integer = 10'000'000'000'000'000;

constexpr std::uint64_t kZeros = 0x3030303030303030U;  // '0' in every byte

// The sixteen digits of 10^15: a one, then zeros.
constexpr DigitBlock k10To15Digits = 1;

// The text is written with whole words and never read back, so that no store has to wait for
// another; NumberText keeps the room for the words that run past its end.
class TextWriter {
 public:
  explicit TextWriter(NumberText& text) : text_(text) {}

  void Char(int at, char c) { text_.chars[static_cast<std::size_t>(at)] = c; }
  // Eight bytes from `at` on, the lowest byte first.
  void Word(int at, std::uint64_t bytes) {
    assert(at >= 0 && at + 8 <= kCapacity);
    if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap64(bytes);
    std::memcpy(text_.chars.data() + at, &bytes, 8);
  }
  void Digits(int at, DigitWord digits) { Word(at, digits + kZeros); }
  void Digits(int at, DigitBlock digits) {
    Digits(at, static_cast<DigitWord>(digits));
    Digits(at + 8, static_cast<DigitWord>(digits >> 64));
  }
  // Ends the text with the trailing blank at `at`.
  void EndAt(int at) {
    Char(at, ' ');
    text_.length = static_cast<std::uint8_t>(at + 1);
  }

 private:
  [[maybe_unused]] static constexpr int kCapacity =
      static_cast<int>(std::tuple_size_v<decltype(NumberText::chars)>);
  NumberText& text_;
};

// A DigitString below 10^8 in all its digits, after the sign character.
[[gnu::always_inline]] inline void WriteEightDigits(std::uint64_t value, TextWriter& out) {
  assert(value < kHundredMillion);
  const DigitWord digits = EightDigits(value);
  const int leading_zeros = value == 0 ? 7 : std::countr_zero(digits) / 8;
  out.Digits(1, digits >> (8 * leading_zeros));
  out.EndAt(9 - leading_zeros);
}

// Layout for DecimalExponent 0: the sign character and all digits. The DigitString is a whole
// number below 2^52 from stage 5, mostly short, or 16 or 17 digits from stage 8.
[[gnu::always_inline]] inline void WriteAllDigits(std::uint64_t value, TextWriter& out) {
  if (value < kHundredMillion) {
    WriteEightDigits(value, out);
  } else if (value < k10To16Integer) {
    const DigitBlock digits = SixteenDigits(value);
    const int leading_zeros = CountTrailingZeros(digits) / 8;
    out.Digits(1, digits >> (8 * leading_zeros));
    out.EndAt(17 - leading_zeros);
  } else {
    out.Digits(1, k10To15Digits);
    out.Char(17, '0');
    out.EndAt(18);
  }
}

// "ddd " for every exponent magnitude below 1000: its three digits and the trailing blank, the
// first byte lowest.
constexpr std::array<std::uint32_t, 1000> kThreeExponentDigits = [] {
  std::array<std::uint32_t, 1000> table{};
  for (std::uint32_t magnitude = 0; magnitude < table.size(); ++magnitude) {
    table[magnitude] = ('0' + magnitude / 100) | ('0' + magnitude / 10 % 10) << 8 |
                       ('0' + magnitude % 10) << 16 | std::uint32_t{' '} << 24;
  }
  return table;
}();

// The exponent part "E", its sign, three digits (four only for values far outside binary64's
// range) and the trailing blank, as the bytes of one word; `width` gets its length.
std::uint64_t ExponentPart(std::int32_t power, int& width) {
  const auto magnitude = static_cast<std::uint64_t>(power < 0 ? -power : power);
  assert(magnitude < 10000);
  const std::uint64_t sign = power < 0 ? '-' : '+';
  const std::uint64_t head = 'E' | sign << 8;
  if (magnitude < 1000) {
    width = 6;
    return head | std::uint64_t{kThreeExponentDigits[magnitude]} << 16;
  }
  width = 7;
  const std::uint64_t four_digits = (EightDigits(magnitude) >> 32) + (kZeros >> 32);
  return head | four_digits << 16 | std::uint64_t{' '} << 48;
}

// Layout for any other DecimalExponent E, which only stages 6 to 8 give: the DigitString is
// 10^15 to 10^16, so 16 digits, or 17 for 10^16, whose last 16 are zeros. Positional form for
// -16 <= E < 0, where the leading point comes only with E = -16 and so without zeros after it;
// exponent form otherwise.
void WriteScaledDigits(std::uint64_t value, std::int32_t exponent, TextWriter& out) {
  assert(value >= k10To15Integer && value <= k10To16Integer && exponent != 0);
  const bool seventeen = value == k10To16Integer;
  const DigitBlock digits = seventeen ? k10To15Digits : SixteenDigits(value);
  const int count = seventeen ? 17 : 16;
  const int trailing_zeros = seventeen ? 16 : CountLeadingZeros(digits) / 8;
  if (exponent < 0 && -exponent <= 16) {
    const int after_point = -exponent;
    const int before_point = count - after_point;
    const int kept_after_point =
        after_point - (trailing_zeros < after_point ? trailing_zeros : after_point);
    // The point goes in, the block again after it; a point with no digit left is overwritten.
    out.Digits(1, digits);
    out.Char(1 + before_point, '.');
    if (before_point < 16) out.Digits(2 + before_point, digits >> (8 * before_point));
    out.EndAt(kept_after_point == 0 ? 1 + before_point : 2 + before_point + kept_after_point);
    return;
  }
  const int after_point = count - 1 - trailing_zeros;
  out.Char(1, static_cast<char>('0' + (static_cast<DigitWord>(digits) & 0xF)));
  out.Char(2, '.');
  out.Digits(3, digits >> 8);
  const int at = after_point > 0 ? 3 + after_point : 2;
  int width = 0;
  out.Word(at, ExponentPart(exponent + count - 1, width));
  out.EndAt(at + width - 1);
}

// Stages 6 to 8 and the layout of their digits. Out of line, so that the whole numbers, most of
// what is printed, keep a short path without this one's registers.
[[gnu::noinline]] void WriteScaled(Extended magnitude, std::int32_t q, NumberText& text) {
  TextWriter out(text);
  const Decimal decimal = ScaledDecimal(magnitude, q);
  if (decimal.exponent == 0) {
    WriteAllDigits(decimal.digits, out);
  } else {
    WriteScaledDigits(decimal.digits, decimal.exponent, out);
  }
}

// Stage 1's failure, out of line: the text the raise builds would give every call a stack frame
// and its guard.
[[noreturn, gnu::noinline, gnu::cold]] void RaiseNotFinite() { RaiseError(kCodeOverflow); }

}  // namespace

NumberText FormatNumber(const Extended& value) {
  // Stage 1: no text for a value that is not finite.
  if (!value.IsFinite()) RaiseNotFinite();
  NumberText text;
  TextWriter out(text);
  // Stage 2: the sign; negative zero prints as zero.
  out.Char(0, value.IsNegative() && !value.IsZero() ? '-' : ' ');
  // Stage 3: zero.
  if (value.IsZero()) {
    WriteAllDigits(0, out);
    return text;
  }
  const std::int32_t e = value.exponent();
  // Stage 5 first for whole numbers below 2^26 (the 16-bit fields, most of what is printed), whose
  // q is 0 to 8 without being computed: at most eight digits.
  if (e >= 0 && e <= 25 && (value.significand() << (e + 1)) == 0) {
    WriteEightDigits(value.significand() >> (63 - e), out);
    return text;
  }
  // Stage 4.
  const std::int32_t q = NearestDecimalExponent(e);
  // Stage 5: whole numbers below 10^15.5 with all their digits (so e <= 51 here).
  if (q >= 0 && q <= 15 && e >= 0 && (value.significand() << (e + 1)) == 0) {
    WriteAllDigits(value.significand() >> (63 - e), out);
    return text;
  }
  WriteScaled(value.Magnitude(), q, text);
  return text;
}

}  // namespace powconv
