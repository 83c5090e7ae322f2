#include "textio/number_text.h"

#include <array>
#include <bit>
#include <cassert>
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

constexpr std::uint64_t kHundredMillion = 100'000'000;
constexpr std::uint64_t k10To15Integer = 1'000'000'000'000'000;
constexpr std::uint64_t k10To16Integer = 10'000'000'000'000'000;

// A 64-bit significand and the bits below it, top-aligned, rounded to nearest, ties to even;
// 2^64 comes back as 0.
using extended_detail::RoundedUp;

// A product of two 64-bit significands, in [2^126, 2^128), rounded to its top 64 bits: from bit
// 127, or from bit 126 one place further down (`below_top`, 1 then). 2^64 comes back as 0.
struct TopBits {
  std::uint64_t kept;
  int below_top;
};

[[gnu::always_inline]] inline TopBits RoundedTop(UInt128 product) {
  const auto high = static_cast<std::uint64_t>(product >> 64);
  const auto low = static_cast<std::uint64_t>(product);
  const std::uint64_t below_top = ~high >> 63;  // the shift by 0 or 1 written out, without a test
  return {RoundedUp(high << below_top | (low >> 63 & below_top), low << below_top),
          static_cast<int>(below_top)};
}

// 10 as a significand: 10 x 2^60.
constexpr std::uint64_t kTenSignificand = std::uint64_t{10} << 60;

// Stages 6 to 8 for |v| = significand x 2^(e - 63), not zero, stage 4's q and `power`, 10^(15 -
// q). y is held as the integer `kept` with `fraction_bits` bits after the point, so that stage
// 7's test and stage 8's rounding are shifts.
[[gnu::always_inline]] inline Decimal ScaledDecimal(std::uint64_t significand, std::int32_t e,
                                                    std::int32_t q, const Extended& power) {
  // Stage 6: y = |v| x 10^(15 - q), in [10^14.5, 10^15.8) (so 11 to 15 fraction bits): in range
  // whatever v is, even where the power itself is not. (2^e <= |v| < 2^(e + 1) and
  // |q - e log10 2| <= 1/2 give the bounds.)
  auto [kept, below_top] = RoundedTop(UInt128{significand} * power.significand());
  int fraction_bits = 62 + below_top - e - power.exponent();

  // Stage 7: at most one step into [10^15, 10^16]; the bounds above leave only the step up.
  // 10^15 being an integer, y is below it exactly when its integer part is. A significand
  // rounded up to 2^64 (0 here) comes this way too and is set right first.
  std::int32_t exponent = q - 15;
  if ((kept >> fraction_bits) < k10To15Integer) {
    if (kept == 0) [[unlikely]] {
      kept = std::uint64_t{1} << 63;
      --fraction_bits;
    }
    if ((kept >> fraction_bits) < k10To15Integer) [[likely]] {
      // kept x 10 never rounds up to 2^64: its top 64 bits are all ones only for 2^67 - 8,
      // which has no bits below them.
      const TopBits tenfold = RoundedTop(UInt128{kept} * kTenSignificand);
      assert(tenfold.kept != 0);
      kept = tenfold.kept;
      fraction_bits -= 4 - tenfold.below_top;
      --exponent;
    }
  }
  assert(kept != 0 && fraction_bits >= 10 && fraction_bits <= 15);

  // Stage 8: 16 digits, or 17 when y is or becomes 10^16.
  // (The shift by 64 - fraction_bits written as the machine takes it, modulo 64.)
  return {RoundedUp(kept >> fraction_bits, kept << (-fraction_bits & 63)), exponent};
}

// The text is written with whole words and never read back, so that no store has to wait for
// another; NumberText keeps the room for the words that run past its end. A reference to the
// text, passed by value.
class TextWriter {
 public:
  explicit TextWriter(NumberText& text) : text_(text) {}

  void Char(int at, char c) const { text_.chars[static_cast<std::size_t>(at)] = c; }
  // Eight bytes from `at` on, the lowest byte first.
  void Word(int at, std::uint64_t bytes) const {
    assert(at >= 0 && at + 8 <= kCapacity);
    StoreLittleEndian(text_.chars.data() + at, bytes);
  }
  void Digits(int at, DigitWord digits) const { Word(at, digits + kZeroBytes); }
  void Digits(int at, UInt128 digits) const {
    Digits(at, static_cast<DigitWord>(digits));
    Digits(at + 8, static_cast<DigitWord>(digits >> 64));
  }
#if defined(__SSE2__)
  void Digits(int at, DigitBlock digits) const {
    assert(at >= 0 && at + 16 <= kCapacity);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text_.chars.data() + at),
                     _mm_add_epi8(digits, _mm_set1_epi8('0')));
  }
#endif
  // Ends the text with the trailing blank at `at`.
  void EndAt(int at) const {
    Char(at, ' ');
    SetLength(at + 1);
  }
  // Ends the text after `length` characters, the last of them written already.
  void SetLength(int length) const { text_.length = static_cast<std::uint8_t>(length); }

 private:
  [[maybe_unused]] static constexpr int kCapacity =
      static_cast<int>(std::tuple_size_v<decltype(NumberText::chars)>);
  NumberText& text_;
};

// A DigitString from 1 to 10^8 - 1 in all its digits, after the sign character.
[[gnu::always_inline]] inline void WriteEightDigits(std::uint64_t value, TextWriter out) {
  assert(value > 0 && value < kHundredMillion);
  const DigitWord digits = EightDigits(value);
  const int leading_zero_bits = __builtin_ctzll(digits) & ~7;  // not all digits are zero
  out.Digits(1, digits >> leading_zero_bits);
  out.EndAt(9 - (leading_zero_bits >> 3));
}

// The sixteen digits of 10^15: a one, then zeros.
constexpr UInt128 k10To15Digits = 1;

// Layout for DecimalExponent 0: the sign character and all digits. The DigitString is a whole
// number below 2^52 from stage 5, mostly short, or 16 or 17 digits from stage 8; not zero.
[[gnu::always_inline]] inline void WriteAllDigits(std::uint64_t value, TextWriter out) {
  if (value < kHundredMillion) {
    WriteEightDigits(value, out);
  } else if (value < k10To16Integer) {
    const UInt128 digits = AsInteger(SixteenDigits(value));
    const int leading_zeros = CountTrailingZeros(digits) / 8;
    out.Digits(1, digits >> (8 * leading_zeros));
    out.EndAt(17 - leading_zeros);
  } else {
    out.Digits(1, k10To15Digits);
    out.Char(17, '0');
    out.EndAt(18);
  }
}

// The exponent part "E", its sign, three digits (four only for values far outside binary64's
// range) and the trailing blank, as the bytes of one word, and its length.
struct ExponentPart {
  std::uint64_t bytes;
  int width;
};

constexpr ExponentPart ComputedExponentPart(std::int32_t power) {
  const auto magnitude = static_cast<std::uint64_t>(power < 0 ? -power : power);
  assert(magnitude < 10000);
  const std::uint64_t sign = power < 0 ? '-' : '+';
  const std::uint64_t head = 'E' | sign << 8;
  if (magnitude < 1000) {
    const std::uint64_t three_digits =
        ('0' + magnitude / 100) | ('0' + magnitude / 10 % 10) << 8 | ('0' + magnitude % 10) << 16;
    return {head | three_digits << 16 | std::uint64_t{' '} << 40, 6};
  }
  const std::uint64_t four_digits = (EightDigits(magnitude) >> 32) + (kZeroBytes >> 32);
  return {head | four_digits << 16 | std::uint64_t{' '} << 48, 7};
}

// The six bytes of the exponent part for every exponent from -999 to 999, in words.
constexpr int kTabledExponentReach = 999;
constexpr std::array<std::uint64_t, 2 * kTabledExponentReach + 1> kExponentParts = [] {
  std::array<std::uint64_t, 2 * kTabledExponentReach + 1> table{};
  for (int power = -kTabledExponentReach; power <= kTabledExponentReach; ++power) {
    table[static_cast<std::size_t>(power + kTabledExponentReach)] =
        ComputedExponentPart(power).bytes;
  }
  return table;
}();

// The end of the exponent form, whose first digit stands at 1 and its other digits from 3 on,
// `significant` of them up to the last one that is not zero (a point with no digit after it is
// overwritten); X is `power`.
[[gnu::always_inline]] inline void WriteExponentPart(int significant, std::int32_t power,
                                                     TextWriter out) {
  const int at = significant > 1 ? 2 + significant : 2;
  if (power >= -kTabledExponentReach && power <= kTabledExponentReach) [[likely]] {
    out.Word(at, kExponentParts[static_cast<std::size_t>(power + kTabledExponentReach)]);
    out.SetLength(at + 6);
    return;
  }
  const ExponentPart part = ComputedExponentPart(power);
  out.Word(at, part.bytes);
  out.SetLength(at + part.width);
}

// Layout for the DigitString 10^16, 17 digits, at any DecimalExponent E but 0: the positional
// form loses the point with its zeros, the exponent form keeps only the one.
[[gnu::cold, gnu::noinline]] void WriteTenTo16(std::int32_t exponent, TextWriter out) {
  if (exponent < 0 && exponent >= -16) {
    out.Digits(1, k10To15Digits);
    out.Char(17, '0');
    out.EndAt(18 + exponent);
    return;
  }
  out.Char(1, '1');
  WriteExponentPart(1, exponent + 16, out);
}

// Layout for any other DecimalExponent E, which only stages 6 to 8 give: the DigitString is
// 10^15 to 10^16, so 16 digits, or 17 for 10^16. Positional form for -16 <= E < 0, where the
// leading point comes only with E = -16 and so without zeros after it; exponent form otherwise.
[[gnu::always_inline]] inline void WriteScaledDigits(std::uint64_t value, std::int32_t exponent,
                                                     TextWriter out) {
  assert(value >= k10To15Integer && value <= k10To16Integer && exponent != 0);
  if (value == k10To16Integer) [[unlikely]] {
    WriteTenTo16(exponent, out);
    return;
  }
  const DigitBlock digits = SixteenDigits(value);
  const int significant = SignificantDigits(digits);  // the first digit is not zero
  out.Digits(1, digits);
  if (exponent < 0 && exponent >= -16) {
    // The point goes in, the digits after it again behind it; a point with no digit left is
    // overwritten.
    const int before_point = 16 + exponent;
    out.Char(1 + before_point, '.');
    out.Digits(2 + before_point, DigitsFrom(digits, before_point));
    out.EndAt(significant > before_point ? 2 + significant : 1 + before_point);
    return;
  }
  out.Digits(3, WithoutFirstDigit(digits));
  out.Char(2, '.');
  WriteExponentPart(significant, exponent + 15, out);
}

// The layout of stage 8's digits.
[[gnu::always_inline]] inline void WriteDecimal(Decimal decimal, TextWriter out) {
  if (decimal.exponent == 0) {
    WriteAllDigits(decimal.digits, out);
  } else {
    WriteScaledDigits(decimal.digits, decimal.exponent, out);
  }
}

// Stages 6 to 8 and the layout of their digits.
[[gnu::always_inline]] inline void WriteScaled(std::uint64_t significand, std::int32_t e,
                                               std::int32_t q, const Extended& power,
                                               TextWriter out) {
  WriteDecimal(ScaledDecimal(significand, e, q, power), out);
}

// Stages 6 to 8 with the power from the table. Out of line, so that the whole numbers, most of
// what is printed, keep a short path without this one's registers; without calls, so that it
// saves none.
[[gnu::always_inline]] inline void WriteScaledByTable(std::uint64_t significand, std::int32_t e,
                                                      std::int32_t q, NumberText& text) {
  WriteScaled(significand, e, q, TabledPowerOfTen(15 - q).value(), TextWriter(text));
}

// The same for the powers beyond the table, far outside binary64's range.
[[gnu::noinline, gnu::cold]] void WriteScaledByComputedPower(std::uint64_t significand,
                                                             std::int32_t e, std::int32_t q,
                                                             NumberText& text) {
  WriteScaled(significand, e, q, ComputePowerOfTen(15 - q), TextWriter(text));
}

// Stages 4 to 8 for a binary32's normal value, out of line, as WriteScaledSingle needs them
// rarely.
[[gnu::noinline, gnu::cold]] void WriteScaledSingleByTable(std::uint32_t bits, NumberText& text) {
  const std::uint64_t significand = std::uint64_t{(bits & 0x7FFFFFU) | 0x800000U} << 40;
  const auto e = static_cast<std::int32_t>(bits >> 23 & 0xFF) - 127;
  WriteScaledByTable(significand, e, NearestDecimalExponent(e), text);
}

// Stages 6 to 8 for the normal binary32 of `bits`, |v| = m x 2^(e - 23) (m below 2^24), with
// the same digits as WriteScaledByTable. The product of m and the power's significand is y
// whole, and so is its tenfold for stage 7's step; WriteScaledByTable rounds both to 64 bits,
// which moves y by less than 2^-10 of a unit. So the last digit is the same unless y lies
// within 2^-9 of a unit of a half (one value in 256 at random, more among values with short
// exact decimals: 5 of the 383 of a typical file), which WriteScaledByTable writes. (Where y
// comes within 2^-15 of a unit of 10^15, the two could differ on the step; no binary32 does,
// which the sweep of every binary32 in bench/ checks.)
[[gnu::always_inline]] inline void WriteScaledSingle(std::uint32_t bits, std::uint32_t m,
                                                     std::int32_t e, std::int32_t q,
                                                     NumberText& text) {
  const Extended& power = TabledPowerOfTen(15 - q).value();
  // y x 2^64 from m x 2^(e - 23) x significand x 2^(exponent - 63), m shifted ahead so that y's
  // integer part is the product's upper half, its fraction the lower one.
  const int shift = e + power.exponent() - 22;
  assert(shift >= 26 && shift <= 31);
  UInt128 product = UInt128{std::uint64_t{m} << shift} * power.significand();
  // Stage 7's step as a product by 1 or 10, not a branch: it goes either way at random.
  const std::uint64_t step = static_cast<std::uint64_t>(product >> 64) < k10To15Integer;
  product *= 1 + 9 * step;
  const std::int32_t exponent = q - 15 - static_cast<std::int32_t>(step);
  const auto fraction = static_cast<std::uint64_t>(product);
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
  constexpr std::uint64_t kNearHalf = std::uint64_t{1} << 55;  // 2^-9 of a unit
  if (fraction - (kHalf - kNearHalf) < 2 * kNearHalf) [[unlikely]] {
    WriteScaledSingleByTable(bits, text);
    return;
  }
  WriteDecimal({static_cast<std::uint64_t>(product >> 64) + (fraction >> 63), exponent},
               TextWriter(text));
}

// Stage 1's failure, out of line: the text the raise builds would give every call a stack frame
// and its guard.
[[noreturn, gnu::noinline, gnu::cold]] void RaiseNotFinite() { RaiseError(kCodeOverflow); }

// Stages 4 to 8 of a finite value that is not zero, |v| = significand x 2^(e - 63), after its
// sign; `write_scaled(q)` takes the values that need stages 6 to 8.
template <typename WriteScaledPart>
[[gnu::always_inline]] inline void WriteNonzero(std::uint64_t significand, std::int32_t e,
                                                NumberText& text, WriteScaledPart write_scaled) {
  // Stage 5 first for whole numbers below 2^26 (the 16-bit fields, most of what is printed), whose
  // q is 0 to 8 without being computed: at most eight digits.
  if (e >= 0 && e <= 25 && (significand << (e + 1)) == 0) {
    WriteEightDigits(significand >> (63 - e), TextWriter(text));
    return;
  }
  // Stage 4.
  const std::int32_t q = NearestDecimalExponent(e);
  // Stage 5: whole numbers below 10^15.5 with all their digits (so e <= 51 here).
  if (q >= 0 && q <= 15 && e >= 0 && (significand << (e + 1)) == 0) {
    WriteAllDigits(significand >> (63 - e), TextWriter(text));
    return;
  }
  write_scaled(q);
}

// WriteNonzero for any finite value.
[[gnu::always_inline]] inline void WriteNonzeroNumber(std::uint64_t significand, std::int32_t e,
                                                      NumberText& text) {
  WriteNonzero(significand, e, text, [&](std::int32_t q) {
    // The power's place in the table, whose bounds one unsigned comparison tests.
    const std::int32_t k = 15 - q;
    if (static_cast<std::uint32_t>(k + kPowerTableReach) <= 2 * kPowerTableReach) [[likely]] {
      WriteScaledByTable(significand, e, q, text);
    } else {
      WriteScaledByComputedPower(significand, e, q, text);
    }
  });
}

}  // namespace

NumberText FormatNumber(const Extended& value) {
  // Stage 1: no text for a value that is not finite.
  if (!value.IsFinite()) RaiseNotFinite();
  NumberText text;
  const TextWriter out(text);
  // Stage 2: the sign; negative zero prints as zero.
  out.Char(0, value.IsNegative() && !value.IsZero() ? '-' : ' ');
  // Stage 3: zero.
  if (value.IsZero()) {
    out.Char(1, '0');
    out.EndAt(2);
    return text;
  }
  WriteNonzeroNumber(value.significand(), value.exponent(), text);
  return text;
}

namespace {
// FormatSingle's long way, out of line: its copy of a returned text would give every call a
// stack frame and its guard.
[[gnu::noinline, gnu::cold]] void FormatOtherSingle(float value, NumberText& text) {
  text = FormatNumber(Extended::FromSingle(value));
}
}  // namespace

NumberText FormatSingle(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t field = bits >> 23 & 0xFF;
  // One text written in place, the caller's, for every way.
  NumberText text;
  // Zeros, denormals and what is not finite the long way.
  if (field == 0 || field == 0xFF) {
    FormatOtherSingle(value, text);
    return text;
  }
  // The sign computed, not chosen: the signs of stored values vary at random.
  TextWriter(text).Char(0, static_cast<char>(' ' + ('-' - ' ') * (bits >> 31)));
  const std::uint32_t m = (bits & 0x7FFFFFU) | 0x800000U;
  const auto e = static_cast<std::int32_t>(field) - 127;
  WriteNonzero(std::uint64_t{m} << 40, e, text,
               [&](std::int32_t q) { WriteScaledSingle(bits, m, e, q, text); });
  return text;
}

}  // namespace powconv
