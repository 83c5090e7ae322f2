#include "textio/extended.h"

#include <bit>
#include <cassert>

#include "textio/uint128.h"

namespace powconv {

namespace {

// A binary floating-point format that results are rounded into.
struct BinaryFormat {
  int precision;  // significant bits, the leading one included
  std::int32_t min_normal_exponent;
  std::int32_t max_exponent;  // also the exponent bias of the interchange layout
};

constexpr BinaryFormat kExtendedFormat{64, Extended::kMinNormalExponent, Extended::kMaxExponent};
constexpr BinaryFormat kSingleFormat{24, -126, 127};
constexpr BinaryFormat kDoubleFormat{53, -1022, 1023};

// An exact intermediate result: (magnitude + f) x 2^scale, where 0 < f < 1 when `sticky` and f = 0
// otherwise. The magnitude is nonzero.
struct Unrounded {
  bool negative;
  UInt128 magnitude;
  bool sticky;
  std::int32_t scale;
};

// magnitude / 2^shift rounded to nearest, ties to even; `sticky` marks a nonzero fraction below
// the lowest bit of `magnitude`. Valid for shift >= 1.
UInt128 ShiftRightRounded(UInt128 magnitude, bool sticky, int shift) {
  assert(shift >= 1);
  if (shift > 128) return 0;
  const UInt128 kept = shift == 128 ? 0 : magnitude >> shift;
  const UInt128 half = UInt128{1} << (shift - 1);
  const UInt128 rest = magnitude & ((half << 1) - 1);
  const bool up = rest > half || (rest == half && (sticky || (kept & 1) != 0));
  return kept + (up ? 1 : 0);
}

// The one rounding step of every operation: `exact` rounded to `format`, to nearest, ties to even,
// with gradual underflow. Above the format's largest value: infinity and an overflow.
inline WithFault<Extended> Round(const Unrounded& exact, const BinaryFormat& format) {
  assert(exact.magnitude != 0);
  const int leading_zeros = CountLeadingZeros(exact.magnitude);
  const UInt128 normalized = exact.magnitude << leading_zeros;
  const std::int32_t scale = exact.scale - leading_zeros;
  const std::int32_t leading_exponent = scale + 127;
  std::int32_t precision = format.precision;
  if (leading_exponent < format.min_normal_exponent) {
    precision -= format.min_normal_exponent - leading_exponent;
    if (precision < -1) precision = -1;  // far below half the smallest denormal
  }
  const int shift = 128 - precision;
  const UInt128 rounded = ShiftRightRounded(normalized, exact.sticky, shift);
  if (rounded == 0) return {Extended::FromScaledInteger(exact.negative, 0, 0)};
  // Rounding up may carry into one bit more (2^64 for the full precision): still exact halved.
  const bool carried = (rounded >> 64) != 0;
  const Extended value = Extended::FromScaledInteger(
      exact.negative, static_cast<std::uint64_t>(carried ? rounded >> 1 : rounded),
      scale + shift + (carried ? 1 : 0));
  if (value.exponent() > format.max_exponent) {
    return {Extended::Infinity(exact.negative), ArithmeticFault::kOverflow};
  }
  return {value};
}

int ExponentBits(const BinaryFormat& format) {
  return static_cast<int>(std::bit_width(static_cast<std::uint32_t>(format.max_exponent))) + 1;
}

// The IEEE interchange bits of a value already rounded to `format` (or not finite), for the
// binary32 and binary64 layouts with their hidden leading bit.
std::uint64_t Encode(const Extended& value, const BinaryFormat& format) {
  const int fraction_bits = format.precision - 1;
  const std::uint64_t all_ones_exponent = (std::uint64_t{1} << ExponentBits(format)) - 1;
  const std::uint64_t sign =
      value.IsNegative() ? std::uint64_t{1} << (fraction_bits + ExponentBits(format)) : 0;
  switch (value.kind()) {
    case Extended::Kind::kNaN:
      return (all_ones_exponent << fraction_bits) | (std::uint64_t{1} << (fraction_bits - 1));
    case Extended::Kind::kInfinity:
      return sign | (all_ones_exponent << fraction_bits);
    case Extended::Kind::kZero:
      return sign;
    case Extended::Kind::kFinite:
      break;
  }
  const std::int32_t exponent = value.exponent();
  if (exponent < format.min_normal_exponent) {
    const std::int32_t shift = 63 - fraction_bits + format.min_normal_exponent - exponent;
    assert(shift <= 63);
    return sign | (value.significand() >> shift);
  }
  const std::uint64_t fraction =
      (value.significand() >> (63 - fraction_bits)) & ((std::uint64_t{1} << fraction_bits) - 1);
  const auto biased = static_cast<std::uint64_t>(exponent + format.max_exponent);
  return sign | (biased << fraction_bits) | fraction;
}

// The value of IEEE interchange bits with `fraction_bits` and `exponent_bits`, exactly.
Extended Decode(std::uint64_t bits, int fraction_bits, int exponent_bits) {
  const bool negative = ((bits >> (fraction_bits + exponent_bits)) & 1) != 0;
  const std::uint64_t all_ones_exponent = (std::uint64_t{1} << exponent_bits) - 1;
  const std::uint64_t field = (bits >> fraction_bits) & all_ones_exponent;
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << fraction_bits) - 1);
  const std::int32_t bias = (std::int32_t{1} << (exponent_bits - 1)) - 1;
  if (field == all_ones_exponent)
    return fraction == 0 ? Extended::Infinity(negative) : Extended::NaN();
  if (field == 0) return Extended::FromScaledInteger(negative, fraction, 1 - bias - fraction_bits);
  return Extended::FromScaledInteger(negative, fraction | (std::uint64_t{1} << fraction_bits),
                                     static_cast<std::int32_t>(field) - bias - fraction_bits);
}

}  // namespace

Extended Extended::FromOtherSingle(std::uint32_t bits) { return Decode(bits, 23, 8); }

Extended Extended::FromDouble(double value) {
  return Decode(std::bit_cast<std::uint64_t>(value), 52, 11);
}

Extended Extended::FromBits(ExtendedBits bits) {
  const bool negative = (bits.sign_exponent & 0x8000U) != 0;
  const std::int32_t field = bits.sign_exponent & 0x7FFF;
  if (field == 0x7FFF) {
    return (bits.significand << 1) == 0 ? Infinity(negative) : NaN();
  }
  const std::int32_t exponent = field == 0 ? kMinNormalExponent : field - kMaxExponent;
  return FromScaledInteger(negative, bits.significand, exponent - 63);
}

Extended Extended::Infinity(bool negative) {
  Extended result;
  result.kind_ = Kind::kInfinity;
  result.negative_ = negative;
  return result;
}

Extended Extended::NaN() {
  Extended result;
  result.kind_ = Kind::kNaN;
  return result;
}

ExtendedBits Extended::Bits() const {
  const std::uint16_t sign = negative_ ? 0x8000U : 0;
  switch (kind_) {
    case Kind::kNaN:
      return {0x7FFF, 0xC000000000000000U};
    case Kind::kInfinity:
      return {static_cast<std::uint16_t>(sign | 0x7FFFU), 0x8000000000000000U};
    case Kind::kZero:
      return {sign, 0};
    case Kind::kFinite:
      break;
  }
  assert(exponent_ <= kMaxExponent && exponent_ >= kMinNormalExponent - 63);
  if (exponent_ < kMinNormalExponent) {
    return {sign, significand_ >> (kMinNormalExponent - exponent_)};
  }
  return {static_cast<std::uint16_t>(sign | static_cast<std::uint32_t>(exponent_ + kMaxExponent)),
          significand_};
}

double Extended::ToDouble() const {
  if (kind_ != Kind::kFinite) return std::bit_cast<double>(Encode(*this, kDoubleFormat));
  const WithFault<Extended> rounded =
      Round({negative_, significand_, false, exponent_ - 63}, kDoubleFormat);
  return std::bit_cast<double>(Encode(rounded.value, kDoubleFormat));
}

WithFault<Extended> Multiply(const Extended& a, const Extended& b) {
  const bool negative = a.IsNegative() != b.IsNegative();
  if (a.IsNaN() || b.IsNaN()) return {Extended::NaN()};
  if (a.kind() == Extended::Kind::kInfinity || b.kind() == Extended::Kind::kInfinity) {
    if (a.IsZero() || b.IsZero()) return {Extended::NaN(), ArithmeticFault::kInvalidOperation};
    return {Extended::Infinity(negative)};
  }
  if (a.IsZero() || b.IsZero()) return {Extended::FromScaledInteger(negative, 0, 0)};
  const UInt128 product = UInt128{a.significand()} * b.significand();
  return Round({negative, product, false, a.exponent() + b.exponent() - 126}, kExtendedFormat);
}

WithFault<Extended> Divide(const Extended& dividend, const Extended& divisor) {
  const bool negative = dividend.IsNegative() != divisor.IsNegative();
  if (dividend.IsNaN() || divisor.IsNaN()) return {Extended::NaN()};
  const bool infinite_dividend = dividend.kind() == Extended::Kind::kInfinity;
  const bool infinite_divisor = divisor.kind() == Extended::Kind::kInfinity;
  if ((infinite_dividend && infinite_divisor) || (dividend.IsZero() && divisor.IsZero())) {
    return {Extended::NaN(), ArithmeticFault::kInvalidOperation};
  }
  if (infinite_dividend) return {Extended::Infinity(negative)};
  if (divisor.IsZero()) return {Extended::Infinity(negative), ArithmeticFault::kDivisionByZero};
  if (infinite_divisor || dividend.IsZero()) return {Extended::FromScaledInteger(negative, 0, 0)};
  // Both significands lie in [2^63, 2^64), so a x 2^64 / b lies in (2^63, 2^65): its bit 64 is
  // a >= b, the 64 bits below come from (a mod b) x 2^64 / b. One more bit and the remainder
  // decide the rounding.
  const std::uint64_t a = dividend.significand();
  const std::uint64_t b = divisor.significand();
  const bool high_bit = a >= b;
  std::uint64_t remainder = 0;
  const std::uint64_t low_bits = DivideToNarrow(UInt128{high_bit ? a - b : a} << 64, b, remainder);
  const UInt128 quotient = (UInt128{high_bit ? 1U : 0U} << 64) | low_bits;
  const UInt128 doubled_remainder = UInt128{remainder} << 1;
  const bool next_bit = doubled_remainder >= b;
  const bool sticky = doubled_remainder != (next_bit ? UInt128{b} : 0);
  return Round({negative, (quotient << 1) | (next_bit ? 1 : 0), sticky,
                dividend.exponent() - divisor.exponent() - 65},
               kExtendedFormat);
}

Extended RoundToInteger(const Extended& value) {
  if (value.kind() != Extended::Kind::kFinite || value.exponent() >= 63) return value;
  if (value.exponent() < 0) {
    // 1 above a half, else 0: a half ties to the even 0.
    const bool up = value.exponent() == -1 && value.significand() > std::uint64_t{1} << 63;
    return Extended::FromScaledInteger(value.IsNegative(), up ? 1 : 0, 0);
  }
  const int shift = 63 - value.exponent();  // 1 to 63
  const std::uint64_t rounded =
      extended_detail::RoundedUp(value.significand() >> shift, value.significand() << (64 - shift));
  // At least 1, which the compiler learns from the "| 1": no test of the rounding for a zero,
  // which would turn the rounding into a branch.
  const int leading_zeros = std::countl_zero(rounded | 1);
  return Extended::FromNormalized(value.IsNegative(), rounded << leading_zeros, 63 - leading_zeros);
}

WithFault<float> extended_detail::RoundToSingleInGeneral(const Extended& value) {
  WithFault<Extended> rounded{value};
  if (value.kind() == Extended::Kind::kFinite) {
    rounded = Round({value.IsNegative(), value.significand(), false, value.exponent() - 63},
                    kSingleFormat);
  }
  const auto bits = static_cast<std::uint32_t>(Encode(rounded.value, kSingleFormat));
  return {std::bit_cast<float>(bits), rounded.fault};
}

}  // namespace powconv
