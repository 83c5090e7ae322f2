#include "textio/powers_of_ten.h"

#include <array>
#include <cassert>

#include "textio/uint128.h"

namespace powconv {

namespace {

// Unsigned fixed point: limbs[3] is the integer part, limbs[2..0] the 192 fraction bits.
using Fixed = std::array<std::uint64_t, 4>;

constexpr Fixed kFixedOne{0, 0, 0, 1};

bool IsZero(const Fixed& value) { return (value[0] | value[1] | value[2] | value[3]) == 0; }

Fixed Add(const Fixed& a, const Fixed& b) {
  Fixed sum{};
  UInt128 carry = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const UInt128 limb = UInt128{a[i]} + b[i] + carry;
    sum[i] = static_cast<std::uint64_t>(limb);
    carry = limb >> 64;
  }
  return sum;
}

// a x b, truncated to 192 fraction bits. The integer part of the product must fit in 64 bits.
Fixed Multiply(const Fixed& a, const Fixed& b) {
  std::array<std::uint64_t, 8> product{};
  for (std::size_t i = 0; i < 4; ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const UInt128 limb = UInt128{a[i]} * b[j] + product[i + j] + carry;
      product[i + j] = static_cast<std::uint64_t>(limb);
      carry = static_cast<std::uint64_t>(limb >> 64);
    }
    product[i + 4] = carry;
  }
  assert(product[7] == 0);
  return {product[3], product[4], product[5], product[6]};
}

// value / divisor, truncated.
Fixed DivideSmall(const Fixed& value, std::uint64_t divisor) {
  Fixed quotient{};
  std::uint64_t remainder = 0;
  for (std::size_t i = 4; i-- > 0;) {
    const UInt128 current = (UInt128{remainder} << 64) | value[i];
    quotient[i] = static_cast<std::uint64_t>(current / divisor);
    remainder = static_cast<std::uint64_t>(current % divisor);
  }
  return quotient;
}

// ln 2 = 2 atanh(1/3) = sum over j of 2 / ((2j + 1) 3^(2j + 1)), to 192 fraction bits (the
// truncation of some sixty terms costs a few units of the last bit).
Fixed ComputeLn2() {
  Fixed sum{};
  Fixed power = DivideSmall({0, 0, 0, 2}, 3);
  for (std::uint64_t odd = 1; !IsZero(power); odd += 2) {
    sum = Add(sum, DivideSmall(power, odd));
    power = DivideSmall(power, 9);
  }
  return sum;
}

const Fixed& Ln2() {
  static const Fixed ln2 = ComputeLn2();
  return ln2;
}

// e^x for 0 <= x < 1 by its Taylor series.
Fixed Exp(const Fixed& x) {
  Fixed sum = kFixedOne;
  Fixed term = kFixedOne;
  for (std::uint64_t n = 1;; ++n) {
    term = DivideSmall(Multiply(term, x), n);
    if (IsZero(term)) return sum;
    sum = Add(sum, term);
  }
}

// 2^(integer_part) x 2^fraction, fraction in [0, 1), rounded to 64 significant bits.
Extended ScaledPowerOfTwo(std::int32_t integer_part, const Fixed& fraction) {
  const Fixed power = Exp(Multiply(fraction, Ln2()));
  assert(power[3] == 1);
  // The leading one is bit 192; the 63 bits below it are power[2] >> 1, its lowest bit rounds.
  std::uint64_t significand = (std::uint64_t{1} << 63) | (power[2] >> 1);
  const bool round_bit = (power[2] & 1) != 0;
  const bool sticky = (power[1] | power[0]) != 0;
  if (round_bit && (sticky || (significand & 1) != 0)) {
    ++significand;
    if (significand == 0) return Extended::FromScaledInteger(false, 1, integer_part + 1);
  }
  return Extended::FromScaledInteger(false, significand, integer_part - 63);
}

}  // namespace

Extended Log2Of10() {
  // 3.32192809488736234787... = 0xD49A784BCD1B8AFE.49... x 2^-62, rounded down.
  return Extended::FromScaledInteger(false, 0xD49A784BCD1B8AFEU, -62);
}

Extended PowerOfTwo(const Extended& t) {
  assert(t.IsFinite() && t.exponent() < 30);
  if (t.IsZero()) return Extended::FromUnsigned(1);
  // |t| x 2^192 as a 256-bit number: the integer part lands in limb 3. Bits below 2^-192 are
  // dropped, which moves 2^t far less than half a unit of its 64th bit.
  Fixed magnitude{};
  const std::int32_t shift = t.exponent() + 129;  // of the significand's lowest bit
  if (shift >= 0) {
    const auto limb = static_cast<std::size_t>(shift / 64);
    const int bit = shift % 64;
    magnitude[limb] = t.significand() << bit;
    if (bit != 0 && limb + 1 < 4) magnitude[limb + 1] = t.significand() >> (64 - bit);
  } else if (shift > -64) {
    magnitude[0] = t.significand() >> -shift;
  }
  auto integer_part = static_cast<std::int32_t>(magnitude[3]);
  Fixed fraction{magnitude[0], magnitude[1], magnitude[2], 0};
  if (t.IsNegative()) {
    integer_part = -integer_part;
    if (!IsZero(fraction)) {
      // 2^-(i + f) = 2^-(i + 1) x 2^(1 - f)
      --integer_part;
      Fixed complement{~fraction[0], ~fraction[1], ~fraction[2], 0};
      fraction = Add(complement, {1, 0, 0, 0});
    }
  }
  return ScaledPowerOfTwo(integer_part, fraction);
}

Extended ComputePowerOfTen(std::int32_t k) {
  if (k >= 0 && k < static_cast<std::int32_t>(kExactPowersOfTen.size())) {
    return Extended::FromUnsigned(kExactPowersOfTen[static_cast<std::size_t>(k)]);
  }
  const auto magnitude = static_cast<std::uint64_t>(k < 0 ? -static_cast<std::int64_t>(k) : k);
  const WithFault<Extended> t = Multiply(Extended::FromUnsigned(magnitude, k < 0), Log2Of10());
  assert(t.fault == ArithmeticFault::kNone);
  return PowerOfTwo(t.value);
}

Extended PowerOfTen(std::int32_t k) {
  return k >= -kPowerTableReach && k <= kPowerTableReach ? TabledPowerOfTen(k).value()
                                                         : ComputePowerOfTen(k);
}

}  // namespace powconv
