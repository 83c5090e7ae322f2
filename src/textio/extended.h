// Extended: the software model of the extended-precision number every value passes through on
// its way between text and the record fields. Portable and exact: sign, 64-bit significand and
// the 15-bit exponent range of the classic 80-bit format, with zero, infinities and NaN. Every
// operation rounds once, to nearest, ties to even, and reports its arithmetic fault to the caller.
#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>

#include "errors/failure.h"
#include "textio/uint128.h"

namespace powconv {

// The 80-bit interchange layout of an Extended: sign in bit 15 of `sign_exponent`, the biased
// exponent (bias 16383) below it, and the significand with its explicit leading bit.
struct ExtendedBits {
  std::uint16_t sign_exponent = 0;
  std::uint64_t significand = 0;

  friend bool operator==(const ExtendedBits&, const ExtendedBits&) = default;
};

class Extended {
 public:
  enum class Kind : std::uint8_t { kZero, kFinite, kInfinity, kNaN };

  // Leading-bit exponents of the rounded results: the largest finite value is just below 2^16384;
  // below 2^-16382 results lose precision (denormals) down to 2^-16445.
  static constexpr std::int32_t kMaxExponent = 16383;
  static constexpr std::int32_t kMinNormalExponent = -16382;

  constexpr Extended() = default;  // +0

  // Exact widenings.
  static constexpr Extended FromInt16(std::int16_t value) {
    const std::int32_t wide = value;
    return FromUnsigned(static_cast<std::uint64_t>(wide < 0 ? -wide : wide), wide < 0);
  }
  static constexpr Extended FromUnsigned(std::uint64_t magnitude, bool negative = false) {
    return FromScaledInteger(negative, magnitude, 0);
  }
  // Inline for the normal singles, as every single field is widened on its way in and out.
  static Extended FromSingle(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t field = bits >> 23 & 0xFF;
    if (field == 0 || field == 0xFF) return FromOtherSingle(bits);
    return FromNormalized((bits >> 31) != 0, std::uint64_t{(bits & 0x7FFFFFU) | 0x800000U} << 40,
                          static_cast<std::int32_t>(field) - 127);
  }
  static Extended FromDouble(double value);
  // integer x 2^power_of_two, exactly; the result may lie outside the range of rounded results
  // (a scale factor such as 10^5000 is held this way).
  static constexpr Extended FromScaledInteger(bool negative, std::uint64_t integer,
                                              std::int32_t power_of_two) {
    if (integer == 0) return negative ? Extended().Negated() : Extended();
    const int leading_zeros = std::countl_zero(integer);
    return FromNormalized(negative, integer << leading_zeros, power_of_two + 63 - leading_zeros);
  }
  // The finite value significand x 2^(exponent - 63), for a significand with its top bit set.
  static constexpr Extended FromNormalized(bool negative, std::uint64_t significand,
                                           std::int32_t exponent) {
    assert((significand >> 63) != 0);
    Extended result;
    result.negative_ = negative;
    result.kind_ = Kind::kFinite;
    result.significand_ = significand;
    result.exponent_ = exponent;
    return result;
  }
  static Extended FromBits(ExtendedBits bits);
  static Extended Infinity(bool negative);
  static Extended NaN();

  constexpr Kind kind() const { return kind_; }
  constexpr bool IsFinite() const { return kind_ == Kind::kZero || kind_ == Kind::kFinite; }
  constexpr bool IsZero() const { return kind_ == Kind::kZero; }
  constexpr bool IsNaN() const { return kind_ == Kind::kNaN; }
  // The sign bit: true for negative zero too.
  constexpr bool IsNegative() const { return negative_; }

  // For a finite nonzero value: |value| = significand x 2^(exponent - 63), bit 63 of the
  // significand set; so 2^exponent <= |value| < 2^(exponent + 1). Both are 0 otherwise.
  constexpr std::uint64_t significand() const { return significand_; }
  constexpr std::int32_t exponent() const { return exponent_; }

  constexpr Extended Negated() const {
    Extended result = *this;
    if (kind_ != Kind::kNaN) result.negative_ = !negative_;
    return result;
  }
  constexpr Extended Magnitude() const {
    Extended result = *this;
    result.negative_ = false;
    return result;
  }

  // The 80-bit layout; denormals for tiny values. The value must lie in the range of rounded
  // results.
  ExtendedBits Bits() const;

  // The nearest binary64 (ties to even); for tests and diagnostics only, never for number text.
  double ToDouble() const;

  // Same representation: -0 and +0 differ, every NaN equals every NaN.
  friend bool operator==(const Extended&, const Extended&) = default;

 private:
  // FromSingle for zeros, denormals, infinities and NaN.
  static Extended FromOtherSingle(std::uint32_t bits);

  // Sixteen bytes, so that a value travels in two registers.
  std::uint64_t significand_ = 0;
  std::int32_t exponent_ = 0;
  Kind kind_ = Kind::kZero;
  bool negative_ = false;
};

// A rounded result with the fault the operation met (kNone when there was none).
template <typename T>
struct WithFault {
  T value;
  ArithmeticFault fault = ArithmeticFault::kNone;
};

// a x b rounded once to 64 significant bits. Infinity x 0 is an invalid operation (NaN); a result
// above the largest finite value is an overflow (infinity); tiny results become denormals or zero
// silently. A NaN operand gives NaN without a fault.
WithFault<Extended> Multiply(const Extended& a, const Extended& b);

// dividend / divisor rounded once to 64 significant bits. 0/0 and infinity/infinity are invalid
// operations (NaN); a finite nonzero value over zero is a division by zero (infinity); overflow
// and tiny results as for Multiply.
WithFault<Extended> Divide(const Extended& dividend, const Extended& divisor);

// A finite nonzero divisor prepared for repeated division: its reciprocal replaces the hardware
// division.
class PreparedDivisor {
 public:
  constexpr explicit PreparedDivisor(const Extended& divisor)
      : value_(divisor), reciprocal_(ReciprocalOf(divisor.significand())) {
    assert(divisor.kind() == Extended::Kind::kFinite);
  }
  constexpr const Extended& value() const { return value_; }
  constexpr std::uint64_t reciprocal() const { return reciprocal_; }

 private:
  Extended value_;
  std::uint64_t reciprocal_;
};

// The fast forms of Multiply and Divide, for finite nonzero operands whose exact result lies in
// the normal range (2^kMinNormalExponent <= |result| < 2^kMaxExponent): the same rounded value,
// where no fault can arise. For the number text and the field parser, which know their ranges;
// the general forms are their reference.
inline Extended MultiplyInRange(const Extended& a, const Extended& b);
inline Extended DivideInRange(const Extended& dividend, const PreparedDivisor& divisor);

// The nearest integer, ties to even (2.5 gives 2, -2.5 gives -2, -0.4 gives -0). Infinities and
// NaN are returned unchanged.
Extended RoundToInteger(const Extended& value);

// The nearest binary32, ties to even, with denormals and zero for tiny magnitudes. A finite value
// that rounds above the largest binary32 is an overflow (infinity of its sign); infinities and
// NaN convert without a fault. Inline for the normal range, as every single field is stored so.
inline WithFault<float> RoundToSingle(const Extended& value);

// Definitions of the inline forms.

namespace extended_detail {

// Whether `kept` with the bits below it (`guard` the first, `sticky` any further one) rounds up
// to nearest, ties to even.
inline bool RoundsUp(std::uint64_t kept, bool guard, bool sticky) {
  return guard && (sticky || (kept & 1) != 0);
}

// kept x 2^(exponent - 63) with the bits below `kept`: `guard` the first, `sticky` any further
// one; rounded to nearest, ties to even. `kept` has its top bit set.
inline Extended RoundedInRange(bool negative, std::uint64_t kept, bool guard, bool sticky,
                               std::int32_t exponent) {
  assert(exponent >= Extended::kMinNormalExponent && exponent < Extended::kMaxExponent);
  const bool up = RoundsUp(kept, guard, sticky);
  if (up && kept == ~std::uint64_t{0}) {
    return Extended::FromNormalized(negative, std::uint64_t{1} << 63, exponent + 1);
  }
  return Extended::FromNormalized(negative, kept + (up ? 1 : 0), exponent);
}

// RoundedInRange where rounding up cannot carry out of `kept`, which the caller shows.
inline Extended RoundedWithoutCarry(bool negative, std::uint64_t kept, bool guard, bool sticky,
                                    std::int32_t exponent) {
  assert(exponent >= Extended::kMinNormalExponent && exponent < Extended::kMaxExponent);
  const bool up = RoundsUp(kept, guard, sticky);
  assert(!up || kept != ~std::uint64_t{0});
  return Extended::FromNormalized(negative, kept + (up ? 1 : 0), exponent);
}

// `kept`, a significand's bits above those dropped, rounded by `dropped`, the bits below them
// top-aligned: to nearest, ties to even.
inline std::uint64_t RoundedUp(std::uint64_t kept, std::uint64_t dropped) {
  // Up above half, and at half for an odd `kept`: one comparison (an odd `kept` sets the lowest
  // dropped bit, which matters only at half). GCC adds its carry without a branch unless a later
  // test of the sum lets it split the paths, as a test for a carry out of `kept` did.
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
  return kept + ((dropped | (kept & 1)) > kHalf ? 1 : 0);
}

// RoundToSingle for the values that are not finite, below the smallest binary32 denormal, or at
// 2^127 and above (where a rounding may carry above the largest binary32).
WithFault<float> RoundToSingleInGeneral(const Extended& value);

}  // namespace extended_detail

namespace extended_detail {

// MultiplyInRange on the parts of the operands: the significands a and b (top bits set), the
// result's sign and the sum of the exponents.
inline Extended MultipliedInRange(bool negative, std::uint64_t a, std::uint64_t b,
                                  std::int32_t exponent) {
  // The product of two significands lies in [2^126, 2^128): its top bit is bit 127, or bit 126
  // and one shift up puts it there.
  const UInt128 product = UInt128{a} * b;
  auto high = static_cast<std::uint64_t>(product >> 64);
  auto low = static_cast<std::uint64_t>(product);
  const bool top = (high >> 63) != 0;
  if (!top) {
    high = high << 1 | low >> 63;
    low <<= 1;
  }
  return RoundedInRange(negative, high, (low >> 63) != 0, (low << 1) != 0,
                        exponent + (top ? 1 : 0));
}

// a x (high x 2^64 + low) x 2^(exponent - 190), for a, high with their top bits set, rounded by
// the first dropped bit of the product's top 128 bits alone: the nearest value to an exact x that
// the product overestimates by less than 2^-63 units of the last place, where the caller shows
// that x is no midpoint and lies no nearer than that below one, nor half a unit below a power of
// two. The last of the 192 bits are never formed.
inline Extended MultipliedByWideInRange(bool negative, std::uint64_t a, std::uint64_t high,
                                        std::uint64_t low, std::int32_t exponent) {
  // The product lies in [2^190, 2^192); rounded up at half a unit of its top 64 bits, where the
  // caller's promise leaves no carry out of them. The low product first: the compiler then needs
  // fewer moves around the multiplications.
  const auto carry_in = static_cast<std::uint64_t>((UInt128{a} * low) >> 64);
  const UInt128 product = UInt128{a} * high + carry_in;
  const auto top = static_cast<std::uint64_t>(product >> 64);
  const auto bottom = static_cast<std::uint64_t>(product);
  assert(exponent >= Extended::kMinNormalExponent && exponent + 1 < Extended::kMaxExponent);
  if ((top >> 63) != 0) {
    assert(top != ~std::uint64_t{0} || (bottom >> 63) == 0);
    return Extended::FromNormalized(negative, top + (bottom >> 63), exponent + 1);
  }
  // (product + 2^62) >> 63 on the halves: twice `top`, and the top two bits of `bottom` plus one,
  // halved (the lower bits of `bottom` cannot carry into them).
  assert(((product + (UInt128{1} << 62)) >> 127) == 0);
  return Extended::FromNormalized(negative, (top << 1) + (((bottom >> 62) + 1) >> 1), exponent);
}

// DivideInRange on the parts of the operands: the significands a and b (top bits set) with the
// reciprocal of b, the result's sign and the difference of the exponents.
inline Extended DividedInRange(bool negative, std::uint64_t a, std::uint64_t b,
                               std::uint64_t reciprocal, std::int32_t exponent) {
  // As for Divide: a x 2^64 / b lies in (2^63, 2^65); bit 64 of it is a >= b. Rounding up never
  // carries out of the kept bits: for b = 2^63 the quotient is exact, and for b > 2^63 it stays
  // below 2^65 - 4 (as a < 2^64) and, with a < b, below 2^64 - 1 (as a <= b - 1).
  std::uint64_t remainder = 0;
  if (a >= b) {
    const std::uint64_t low = DivideByReciprocal(a - b, 0, b, reciprocal, remainder);
    return RoundedWithoutCarry(negative, (std::uint64_t{1} << 63) | (low >> 1), (low & 1) != 0,
                               remainder != 0, exponent);
  }
  const std::uint64_t quotient = DivideByReciprocal(a, 0, b, reciprocal, remainder);
  // The next bit is 2 x remainder >= b, the rest is nonzero unless 2 x remainder is 0 or b.
  const std::uint64_t complement = b - remainder;
  return RoundedWithoutCarry(negative, quotient, remainder >= complement,
                             remainder != complement, exponent - 1);
}

}  // namespace extended_detail

inline Extended MultiplyInRange(const Extended& a, const Extended& b) {
  assert(a.kind() == Extended::Kind::kFinite && b.kind() == Extended::Kind::kFinite);
  return extended_detail::MultipliedInRange(a.IsNegative() != b.IsNegative(), a.significand(),
                                            b.significand(), a.exponent() + b.exponent());
}

inline Extended DivideInRange(const Extended& dividend, const PreparedDivisor& divisor) {
  assert(dividend.kind() == Extended::Kind::kFinite);
  return extended_detail::DividedInRange(
      dividend.IsNegative() != divisor.value().IsNegative(), dividend.significand(),
      divisor.value().significand(), divisor.reciprocal(),
      dividend.exponent() - divisor.value().exponent());
}

inline WithFault<float> RoundToSingle(const Extended& value) {
  // From the smallest denormal to below 2^127 directly: 24 bits kept of 64 in the normal range,
  // fewer below it as a denormal keeps them; no rounding there can carry above the largest
  // binary32.
  constexpr int kFractionBits = 23;
  constexpr std::int32_t kMinNormalExponent = -126;
  constexpr std::int32_t kMinDirectExponent = kMinNormalExponent - kFractionBits;
  constexpr std::int32_t kMaxDirectExponent = 126;
  const std::int32_t exponent = value.exponent();
  if (value.kind() == Extended::Kind::kFinite && exponent >= kMinDirectExponent &&
      exponent <= kMaxDirectExponent) {
    // The kept bits, their leading one included, added to the biased exponent less one (0 for a
    // denormal): a rounding that carries to the next power of two moves into the exponent by
    // itself, with no test.
    const std::int32_t below_normal = std::max(kMinNormalExponent - exponent, 0);
    const int dropped_bits = 63 - kFractionBits + below_normal;  // 40 to 63
    const std::uint64_t kept = extended_detail::RoundedUp(
        value.significand() >> dropped_bits, value.significand() << (64 - dropped_bits));
    const std::uint32_t bits =
        (value.IsNegative() ? 0x80000000U : 0U) |
        ((static_cast<std::uint32_t>(exponent + below_normal - kMinNormalExponent)
          << kFractionBits) +
         static_cast<std::uint32_t>(kept));
    return {std::bit_cast<float>(bits)};
  }
  return extended_detail::RoundToSingleInGeneral(value);
}

}  // namespace powconv
