// Extended: the software model of the extended-precision number every value passes through on
// its way between text and the record fields. Portable and exact: sign, 64-bit significand and
// the 15-bit exponent range of the classic 80-bit format, with zero, infinities and NaN. Every
// operation rounds once, to nearest, ties to even, and reports its arithmetic fault to the caller.
#pragma once

#include <bit>
#include <cstdint>

#include "errors/failure.h"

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
  static Extended FromSingle(float value);
  static Extended FromDouble(double value);
  // integer x 2^power_of_two, exactly; the result may lie outside the range of rounded results
  // (a scale factor such as 10^5000 is held this way).
  static constexpr Extended FromScaledInteger(bool negative, std::uint64_t integer,
                                              std::int32_t power_of_two) {
    Extended result;
    result.negative_ = negative;
    if (integer == 0) return result;
    const int leading_zeros = std::countl_zero(integer);
    result.kind_ = Kind::kFinite;
    result.significand_ = integer << leading_zeros;
    result.exponent_ = power_of_two + 63 - leading_zeros;
    return result;
  }
  static Extended FromBits(ExtendedBits bits);
  static Extended Infinity(bool negative);
  static Extended NaN();

  Kind kind() const { return kind_; }
  bool IsFinite() const { return kind_ == Kind::kZero || kind_ == Kind::kFinite; }
  bool IsZero() const { return kind_ == Kind::kZero; }
  bool IsNaN() const { return kind_ == Kind::kNaN; }
  // The sign bit: true for negative zero too.
  bool IsNegative() const { return negative_; }

  // For a finite nonzero value: |value| = significand x 2^(exponent - 63), bit 63 of the
  // significand set; so 2^exponent <= |value| < 2^(exponent + 1). Both are 0 otherwise.
  std::uint64_t significand() const { return significand_; }
  std::int32_t exponent() const { return exponent_; }

  Extended Negated() const;
  Extended Magnitude() const;

  // The 80-bit layout; denormals for tiny values. The value must lie in the range of rounded
  // results.
  ExtendedBits Bits() const;

  // The nearest binary64 (ties to even); for tests and diagnostics only, never for number text.
  double ToDouble() const;

  // Same representation: -0 and +0 differ, every NaN equals every NaN.
  friend bool operator==(const Extended&, const Extended&) = default;

 private:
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
  explicit PreparedDivisor(const Extended& divisor);
  const Extended& value() const { return value_; }
  std::uint64_t reciprocal() const { return reciprocal_; }

 private:
  Extended value_;
  std::uint64_t reciprocal_;
};

// The same result and fault as Divide(dividend, divisor.value()).
WithFault<Extended> Divide(const Extended& dividend, const PreparedDivisor& divisor);

// The nearest integer, ties to even (2.5 gives 2, -2.5 gives -2, -0.4 gives -0). Infinities and
// NaN are returned unchanged.
Extended RoundToInteger(const Extended& value);

// The nearest binary32, ties to even, with denormals and zero for tiny magnitudes. A finite value
// that rounds above the largest binary32 is an overflow (infinity of its sign); infinities and
// NaN convert without a fault.
WithFault<float> RoundToSingle(const Extended& value);

}  // namespace powconv
