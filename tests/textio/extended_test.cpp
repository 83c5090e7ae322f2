/*
 * Checks software arithmetic on 80-bit extended numbers (sign, 15-bit exponent, 64-bit
 * significand) by three routes. Tables of bit patterns go in through X and come back through
 * Bits(), so a lost low bit or zero sign shows. Fast forms and constants are compared with slower
 * routes to the same value: the general Multiply and Divide, repeated squaring, 192-bit products.
 * Where long double is the x87 format, random operands also run through the machine's own
 * operations, and both the results and the floating-point exception flags must agree. The random
 * generators have fixed seeds, so a failure repeats on the next run.
 */
#include "textio/extended.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

#include "textio/powers_of_ten.h"
#include "textio/uint128.h"

namespace powconv {

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of ExtendedBits and not move into the unnamed one below. Failed comparisons and the
// PrintToString calls then show hex fields instead of raw bytes.
void PrintTo(const ExtendedBits& bits, std::ostream* out) {
  char text[40];
  // The text takes 28 characters and a terminator, which fits the 40 bytes. The cast makes the
  // argument match %llX on platforms where std::uint64_t is unsigned long.
  std::snprintf(text, sizeof text, "{0x%04X, 0x%016llX}", bits.sign_exponent,
                static_cast<unsigned long long>(bits.significand));
  *out << text;
}

namespace {

// The format stores the leading 1 of the significand explicitly. A normal number has this bit set,
// and this bit alone means a significand of exactly 1.0, so {0x3FFF, kTop} is 1.
constexpr std::uint64_t kTop = 0x8000000000000000U;

Extended X(ExtendedBits bits) { return Extended::FromBits(bits); }

TEST(ExtendedTest, WidensExactly) {
  struct Row {
    const char* name;
    Extended value;
    ExtendedBits bits;
  };
  // The exponent field is biased by 0x3FFF: 60 = 1.875 x 2^5 gives 0x3FFF + 5 = 0x4004 and 1.875 x
  // 2^63 = 0xF000000000000000. The smallest single denormal, 2^-149, is a normal number here, with
  // exponent field 0x3FFF - 149 = 0x3F6A.
  const Row rows[] = {
      {"int16 60", Extended::FromInt16(60), {0x4004, 0xF000000000000000U}},
      {"int16 -32768", Extended::FromInt16(-32768), {0xC00E, kTop}},
      {"int16 0", Extended::FromInt16(0), {0x0000, 0}},
      {"single 0.1", Extended::FromSingle(0.1F), {0x3FFB, 0xCCCCCD0000000000U}},
      {"single -0", Extended::FromSingle(-0.0F), {0x8000, 0}},
      {"smallest single denormal", Extended::FromSingle(std::bit_cast<float>(1U)), {0x3F6A, kTop}},
      {"largest single", Extended::FromSingle(FLT_MAX), {0x407E, 0xFFFFFF0000000000U}},
      {"double 0.1", Extended::FromDouble(0.1), {0x3FFB, 0xCCCCCCCCCCCCD000U}},
      {"smallest double denormal",
       Extended::FromDouble(std::bit_cast<double>(1ULL)),
       {0x3BCD, kTop}},
      {"largest double", Extended::FromDouble(DBL_MAX), {0x43FE, 0xFFFFFFFFFFFFF800U}},
      {"double -infinity", Extended::FromDouble(-HUGE_VAL), {0xFFFF, kTop}},
  };
  for (const Row& row : rows) EXPECT_EQ(row.value.Bits(), row.bits) << row.name;
  EXPECT_TRUE(Extended::FromSingle(std::numeric_limits<float>::quiet_NaN()).IsNaN());
  EXPECT_FALSE(Extended::FromDouble(HUGE_VAL).IsFinite());
  // With exponent field 0 the top significand bit stays clear, and the pattern must come back as
  // it went in, without being shifted up to a normal form.
  EXPECT_EQ(Extended::FromBits({0x0000, 3}).Bits(), (ExtendedBits{0x0000, 3})) << "denormal";
  // The 53 bits of a double fit in the 64-bit significand, so going there and back loses nothing.
  EXPECT_EQ(Extended::FromDouble(0.1).ToDouble(), 0.1);
  // Singles of every exponent field, both signs, against the widening of doubles.
  std::mt19937 random(32);
  for (int i = 0; i < 20'000; ++i) {
    // The shift by 23 lines i up with the sign and exponent fields, and its higher bits fall off
    // the 32-bit word. The 20,000 draws spread over 512 sign and exponent patterns, about 39 for
    // each.
    const auto bits = static_cast<std::uint32_t>(random()) ^ (static_cast<std::uint32_t>(i) << 23);
    const float single = std::bit_cast<float>(bits);
    if (std::isnan(single)) continue;
    // The language widens float to double exactly, and a denormal single becomes a normal double
    // on the way. Both conversions must therefore give the same value although they start from
    // different encodings.
    EXPECT_EQ(Extended::FromSingle(single), Extended::FromDouble(single)) << std::hex << bits;
  }
}

// One row for both the multiply and the divide table; in the latter, a is the dividend and b the
// divisor.
struct BinaryRow {
  const char* name;
  ExtendedBits a;
  ExtendedBits b;
  ExtendedBits expected;
};

// Expected results computed with exact rational arithmetic, rounded to 64 bits.
TEST(ExtendedTest, MultiplyRoundsOnceToNearestEven) {
  // In the first tie, 1.5 x (1 + 2^-63) has the exact significand 0xC000000000000001 and a half,
  // and the odd last digit sends it up to ...2. With ...3 as the second factor the product ends in
  // 4 and a half and stays at the even 4. Exponent field 0 has the same scale as field 1, one unit
  // being 2^-16445, so the denormal 3 units times 5 gives 15 units.
  const BinaryRow rows[] = {
      {"exact: 3 x 5",
       {0x4000, 0xC000000000000000U},
       {0x4001, 0xA000000000000000U},
       {0x4002, 0xF000000000000000U}},
      {"tie rounds to even, up",
       {0x3FFF, 0xC000000000000000U},
       {0x3FFF, 0x8000000000000001U},
       {0x3FFF, 0xC000000000000002U}},
      {"tie rounds to even, down",
       {0x3FFF, 0xC000000000000000U},
       {0x3FFF, 0x8000000000000003U},
       {0x3FFF, 0xC000000000000004U}},
      {"just above a tie",
       {0x3FFF, 0xFFFFFFFFFFFFFFFFU},
       {0x3FFF, 0xFFFFFFFFFFFFFFFFU},
       {0x4000, 0xFFFFFFFFFFFFFFFEU}},
      {"carry into the next binade",
       {0x3FFF, 0xFFFFFFFFFFFFFFFFU},
       {0x3FFF, 0x8000000000000001U},
       {0x4000, kTop}},
      {"negative times positive",
       {0xBFFF, 0xA000000000000000U},
       {0x4002, 0xC000000000000003U},
       {0xC002, 0xF000000000000004U}},
      {"largest finite stays finite",
       {0x7FFE, 0xFFFFFFFFFFFFFFFFU},
       {0x3FFF, kTop},
       {0x7FFE, 0xFFFFFFFFFFFFFFFFU}},
      {"denormal result, exact", {0x0001, kTop}, {0x3FFE, kTop}, {0x0000, 0x4000000000000000U}},
      {"denormal result, tie to even",
       {0x0001, kTop},
       {0x3FBF, 0xC000000000000000U},
       {0x0000, 0x0000000000000001U}},
      {"denormal operand", {0x0000, 3}, {0x4001, 0xA000000000000000U}, {0x0000, 15}},
      {"underflow to signed zero", {0x8001, kTop}, {0x3F00, kTop}, {0x8000, 0}},
      {"zero keeps the sign", {0x8000, 0}, {0x4001, 0xA000000000000000U}, {0x8000, 0}},
      {"infinity times finite", {0x7FFF, kTop}, {0xC000, kTop}, {0xFFFF, kTop}},
  };
  for (const BinaryRow& row : rows) {
    const WithFault<Extended> product = Multiply(X(row.a), X(row.b));
    EXPECT_EQ(product.value.Bits(), row.expected) << row.name;
    // A result that underflows to a denormal or to a signed zero is no fault, and neither is
    // infinity times a finite number.
    EXPECT_EQ(product.fault, ArithmeticFault::kNone) << row.name;
  }
}

TEST(ExtendedTest, MultiplyReportsOverflowAndInvalid) {
  const ExtendedBits largest{0x7FFE, 0xFFFFFFFFFFFFFFFFU};
  const WithFault<Extended> doubled = Multiply(X(largest), X({0x4000, kTop}));
  EXPECT_EQ(doubled.value, Extended::Infinity(false));
  EXPECT_EQ(doubled.fault, ArithmeticFault::kOverflow);
  // The factor is a single unit above 1 in magnitude, yet (2 - 2^-63) x (1 + 2^-63) lies just
  // above 2. That pushes the exponent past 0x7FFE, the largest finite one, and the negative sign
  // has to survive into the infinity.
  const WithFault<Extended> rounded_up = Multiply(X(largest), X({0xBFFF, 0x8000000000000001U}));
  EXPECT_EQ(rounded_up.value, Extended::Infinity(true));
  EXPECT_EQ(rounded_up.fault, ArithmeticFault::kOverflow);
  // Infinity times zero creates a NaN and reports it. The next case only passes on a NaN operand,
  // which must stay silent.
  const WithFault<Extended> invalid = Multiply(Extended::Infinity(false), Extended{});
  EXPECT_TRUE(invalid.value.IsNaN());
  EXPECT_EQ(invalid.fault, ArithmeticFault::kInvalidOperation);
  const WithFault<Extended> quiet = Multiply(Extended::NaN(), Extended::FromInt16(2));
  EXPECT_TRUE(quiet.value.IsNaN());
  EXPECT_EQ(quiet.fault, ArithmeticFault::kNone);
}

TEST(ExtendedTest, DivideRoundsOnceToNearestEven) {
  // One third has the significand 0xAAAAAAAAAAAAAAAA and two thirds of a unit, so it rounds up to
  // ...AB. When the dividend's significand is the smaller one, the quotient drops a binade: the
  // row just below one has exponent 0x3FFE, and its significand, slightly over 0x8000000000000001
  // and a half, becomes ...2. The denormal row is 2^63 / 80 units, which ends in .6 and rounds up
  // to ...9A.
  const BinaryRow rows[] = {
      {"exact: 15 / 5",
       {0x4002, 0xF000000000000000U},
       {0x4001, 0xA000000000000000U},
       {0x4000, 0xC000000000000000U}},
      {"one third", {0x3FFF, kTop}, {0x4000, 0xC000000000000000U}, {0x3FFD, 0xAAAAAAAAAAAAAAABU}},
      {"two thirds", {0x4000, kTop}, {0x4000, 0xC000000000000000U}, {0x3FFE, 0xAAAAAAAAAAAAAAABU}},
      {"one tenth", {0x3FFF, kTop}, {0x4002, 0xA000000000000000U}, {0x3FFB, 0xCCCCCCCCCCCCCCCDU}},
      {"negative over positive",
       {0xC001, 0xE000000000000000U},
       {0x4002, 0xA000000000000000U},
       {0xBFFE, 0xB333333333333333U}},
      {"quotient below one, rounding up",
       {0x3FFF, 0x8000000000000001U},
       {0x3FFF, 0xFFFFFFFFFFFFFFFFU},
       {0x3FFE, 0x8000000000000002U}},
      {"denormal quotient",
       {0x0001, kTop},
       {0x4005, 0xA000000000000000U},
       {0x0000, 0x019999999999999AU}},
      {"underflow to zero", {0x0001, kTop}, {0x4100, kTop}, {0x0000, 0}},
      {"zero over finite", {0x0000, 0}, {0xC000, kTop}, {0x8000, 0}},
      {"finite over infinity", {0x4000, kTop}, {0x7FFF, kTop}, {0x0000, 0}},
      {"infinity over zero", {0x7FFF, kTop}, {0x0000, 0}, {0x7FFF, kTop}},
  };
  for (const BinaryRow& row : rows) {
    const WithFault<Extended> quotient = Divide(X(row.a), X(row.b));
    EXPECT_EQ(quotient.value.Bits(), row.expected) << row.name;
    // Infinity over zero belongs in this table: it gives infinity without a fault, while a finite
    // nonzero number over zero is reported as a division by zero.
    EXPECT_EQ(quotient.fault, ArithmeticFault::kNone) << row.name;
  }
}

TEST(ExtendedTest, DivideTellsTheThreeFaultsApart) {
  struct Row {
    const char* name;
    Extended dividend;
    Extended divisor;
    ArithmeticFault fault;
    Extended expected;
  };
  const Row rows[] = {
      {"finite over zero", Extended::FromInt16(-3), Extended{}, ArithmeticFault::kDivisionByZero,
       Extended::Infinity(true)},
      {"zero over zero", Extended{}, Extended{}, ArithmeticFault::kInvalidOperation,
       Extended::NaN()},
      {"infinity over infinity", Extended::Infinity(false), Extended::Infinity(true),
       ArithmeticFault::kInvalidOperation, Extended::NaN()},
      {"overflow", X({0x7FFE, 0xFFFFFFFFFFFFFFFFU}), X({0x3FFE, kTop}), ArithmeticFault::kOverflow,
       Extended::Infinity(false)},
  };
  for (const Row& row : rows) {
    const WithFault<Extended> quotient = Divide(row.dividend, row.divisor);
    // The NaN rows need an equality of Extended that holds between NaNs, unlike the == of float
    // and double.
    EXPECT_EQ(quotient.value, row.expected) << row.name;
    EXPECT_EQ(quotient.fault, row.fault) << row.name;
  }
}

// The in-range forms are fast paths (the division by a reciprocal); the general Multiply and the
// hardware division of Divide are their reference. The edges give exact ties, carries into the
// next binade and quotients just below one.
TEST(ExtendedTest, InRangeFormsMatchTheGeneralOnes) {
  std::mt19937_64 random(7);
  const std::uint64_t edges[] = {kTop,
                                 kTop + 1,
                                 kTop + 3,
                                 ~std::uint64_t{0},
                                 ~std::uint64_t{0} - 1,
                                 0xC000000000000000U,
                                 0xAAAAAAAAAAAAAAABU};
  // Each operand serves both as a prepared divisor and, through value(), as a plain factor, so one
  // list drives both fast paths.
  std::vector<PreparedDivisor> operands;
  for (const std::uint64_t edge : edges) {
    operands.emplace_back(Extended::FromScaledInteger(false, edge, 0));
  }
  for (std::int32_t k = -kPowerTableReach; k <= kPowerTableReach; k += 7) {
    operands.push_back(TabledPowerOfTen(k));
  }
  for (int i = 0; i < 200; ++i) {
    // Or-ing in kTop gives a full 64-bit significand, and these operands are all negative.
    operands.emplace_back(Extended::FromScaledInteger(true, random() | kTop, -5));
  }
  for (const PreparedDivisor& operand : operands) {
    const Extended& divisor = operand.value();
    for (std::size_t i = 0; i < 500; ++i) {
      // The edges come first. Then even i draws an integer from 1 to 10^18, where the + 1 keeps
      // zero out, and odd i draws a full 64-bit significand. Integers up to 10^18 are below 2^60,
      // so they also cover dividends that start with leading zero bits.
      const std::uint64_t dividend_bits =
          i < std::size(edges)
              ? edges[i]
              : (i % 2 == 0 ? random() % 1'000'000'000'000'000'000U + 1 : random() | kTop);
      // The sign follows i modulo 3 and the kind of dividend follows i modulo 2, so both kinds
      // occur with both signs.
      const Extended dividend = Extended::FromScaledInteger(i % 3 == 0, dividend_bits, 3);
      // The in-range forms return a bare value with no fault, so they are compared with the value
      // member alone. ASSERT ends the test at the first mismatch instead of printing thousands.
      ASSERT_EQ(DivideInRange(dividend, operand), Divide(dividend, divisor).value)
          << testing::PrintToString(dividend.Bits()) << " / "
          << testing::PrintToString(divisor.Bits());
      ASSERT_EQ(MultiplyInRange(dividend, divisor), Multiply(dividend, divisor).value)
          << testing::PrintToString(dividend.Bits()) << " x "
          << testing::PrintToString(divisor.Bits());
    }
  }
}

TEST(ExtendedTest, RoundsToIntegerTiesToEven) {
  struct Row {
    double value;
    double expected;
  };
  // Ties go to the even neighbour: 2.5 to 2, but 3.5 to 4. The value 0.5000000000000001 is just
  // over a tie and must reach 1, and 4503599627370497 = 2^52 + 1 is already an integer and must
  // not change.
  const Row rows[] = {
      {2.5, 2},           {3.5, 4},
      {-2.5, -2},         {0.5, 0},
      {1.5, 2},           {0.5000000000000001, 1},
      {-0.4, -0.0},       {32767.5, 32768},
      {-32768.5, -32768}, {4503599627370497.0, 4503599627370497.0},
      {1e300, 1e300},     {-0.75, -1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(RoundToInteger(Extended::FromDouble(row.value)), Extended::FromDouble(row.expected))
        << row.value;
  }
  // 2^62 + 0.5 and 2^62 + 1.5 need the full 64-bit significand.
  EXPECT_EQ(RoundToInteger(X({0x403D, 0x8000000000000001U})).Bits(), (ExtendedBits{0x403D, kTop}));
  // With exponent 62 the lowest significand bit is worth 0.5, so ...3 means 2^62 + 1.5. That tie
  // goes to 2^62 + 2, which is ...4.
  EXPECT_EQ(RoundToInteger(X({0x403D, 0x8000000000000003U})).Bits(),
            (ExtendedBits{0x403D, 0x8000000000000004U}));
  EXPECT_EQ(RoundToInteger(Extended::Infinity(true)), Extended::Infinity(true));
}

TEST(ExtendedTest, RoundsToSingleWithDenormals) {
  struct Row {
    const char* name;
    ExtendedBits value;
    std::uint32_t single;
  };
  // A normal single keeps 24 of the 64 bits, so bit 39 is the half unit. Denormals keep fewer, and
  // they must be rounded once from the full value. The row with 0x8000080000000001 is 0x80000 and
  // a half units of 2^-149 plus a trace: rounding to 24 bits first would drop the trace, leave an
  // exact tie and give 0x00080000 instead of 0x00080001.
  const Row rows[] = {
      {"0.1 as binary64", {0x3FFB, 0xCCCCCCCCCCCCD000U}, 0x3DCCCCCDU},
      {"tie to even, down", {0x3FFF, 0x8000008000000000U}, 0x3F800000U},
      {"tie to even, up", {0x3FFF, 0x8000018000000000U}, 0x3F800002U},
      {"largest single", {0x407E, 0xFFFFFF0000000000U}, 0x7F7FFFFFU},
      {"just below the overflow tie", {0x407E, 0xFFFFFF7FFFFFFFFFU}, 0x7F7FFFFFU},
      {"carries into the next binade", {0x3FFF, 0xFFFFFF8000000000U}, 0x40000000U},
      {"carries into the top binade", {0x407D, 0xFFFFFF8000000000U}, 0x7F000000U},
      {"smallest denormal", {0x3F6A, kTop}, 0x00000001U},
      {"half the smallest denormal ties to zero", {0x3F69, kTop}, 0x00000000U},
      {"just above that half", {0x3F69, 0x8000000000002000U}, 0x00000001U},
      {"denormal tie to even", {0x3F6A, 0xC000000000000000U}, 0x00000002U},
      {"a denormal just above a tie rounds up", {0x3F7D, 0x8000080000000001U}, 0x00080001U},
      {"rounds up to the smallest normal", {0x3F80, 0xFFFFFF8000000000U}, 0x00800000U},
      {"negative tiny becomes negative zero", {0xBF00, kTop}, 0x80000000U},
      {"negative", {0xBFFF, 0xA000000000000000U}, 0xBFA00000U},
  };
  for (const Row& row : rows) {
    const WithFault<float> single = RoundToSingle(X(row.value));
    // Bits are compared because float equality would accept +0 for the expected -0.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(single.value), row.single) << row.name;
    EXPECT_EQ(single.fault, ArithmeticFault::kNone) << row.name;
  }
}

TEST(ExtendedTest, RoundToSingleReportsOverflow) {
  // This is exactly halfway between the largest single and 2^128. Ties to even go outward here, so
  // it overflows, while the table above has the value one extended unit below the tie, which stays
  // finite.
  const WithFault<float> tie = RoundToSingle(X({0xC07E, 0xFFFFFF8000000000U}));
  EXPECT_EQ(tie.value, -HUGE_VALF);
  EXPECT_EQ(tie.fault, ArithmeticFault::kOverflow);
  const WithFault<float> huge = RoundToSingle(Extended::FromDouble(1e39));
  EXPECT_EQ(huge.fault, ArithmeticFault::kOverflow);
  // An infinite operand converts to an infinity without an overflow report, since nothing finite
  // was lost.
  EXPECT_EQ(RoundToSingle(Extended::Infinity(false)).fault, ArithmeticFault::kNone);
}

// (a x b) >> shift for a, b below 2^127, from the four 64-bit partial products.
UInt128 MultiplyShifted(UInt128 a, UInt128 b, int shift) {
  const UInt128 mask = ~std::uint64_t{0};
  const UInt128 low = (a & mask) * (b & mask);
  const UInt128 middle1 = (a >> 64) * (b & mask);
  const UInt128 middle2 = (a & mask) * (b >> 64);
  const UInt128 high = (a >> 64) * (b >> 64);
  // Three terms below 2^64 cannot overflow 128 bits. The part of the sum above 64 bits is the
  // carry that goes into upper.
  const UInt128 middle = (low >> 64) + (middle1 & mask) + (middle2 & mask);
  const UInt128 upper = high + (middle1 >> 64) + (middle2 >> 64) + (middle >> 64);  // bits 128..
  const UInt128 lower = (middle << 64) | (low & mask);                              // bits 0..127
  // The shift must lie between 1 and 127, as otherwise one of the two shifts would be by the full
  // width. In the use below, x < 2^127 makes the product less than 2^254, so after a shift by 126
  // the result still fits 128 bits.
  return (upper << (128 - shift)) | (lower >> shift);
}

// log2 10 = 3 + log2 1.25, the bits of log2 1.25 by repeated squaring: squaring x in [1, 2) gives
// the next bit (x^2 >= 2) and halves x back. x is held with 126 fraction bits; the relative
// error doubles per step and stays near 2^-60 after 66 steps, far from deciding any bit here.
TEST(ExtendedConstantsTest, Log2Of10IsRecomputed) {
  UInt128 x = UInt128{5} << 124;  // 1.25
  std::uint64_t significand = 3;  // the two integer bits, then 62 fraction bits
  bool round_bit = false;
  for (int bit = 1; bit <= 63; ++bit) {
    const UInt128 square = MultiplyShifted(x, x, 126);
    // With 126 fraction bits, bit 127 is worth 2. From 1.25 the squares run 1.5625 (bit 0), 2.441
    // (bit 1, halved to 1.2207), 1.490 (bit 0), 2.220 (bit 1), which gives 0.0101 in binary, the
    // start of log2 1.25 = 0.3219.
    const bool one = (square >> 127) != 0;
    x = one ? square >> 1 : square;
    if (bit <= 62) {
      significand = (significand << 1) | (one ? 1 : 0);
    } else {
      round_bit = one;  // the rest is never zero: log2 10 is irrational
    }
  }
  // The 64-bit integer carries 62 fraction bits, hence the scale of 2^-62. The 63rd fraction bit
  // alone decides the rounding.
  EXPECT_EQ(Log2Of10(), Extended::FromScaledInteger(false, significand + (round_bit ? 1 : 0), -62));
}

TEST(ExtendedConstantsTest, ExactPowersOfTenAreRecomputed) {
  std::uint64_t power = 1;
  // The last multiplication leaves 10^19 in power, which still fits 64 unsigned bits.
  for (std::int32_t k = 0; k <= 18; ++k, power *= 10) {
    EXPECT_EQ(PowerOfTen(k), Extended::FromUnsigned(power)) << k;
  }
}

// Expected values from a 400-bit evaluation of 2^t, rounded to 64 bits.
TEST(ExtendedConstantsTest, PowerOfTwoRoundsTheInnerResult) {
  struct Row {
    ExtendedBits t;
    ExtendedBits expected;
  };
  // The rows with 0xFFFFFFFFFFFFFFFF sit 2^-64 from 1 and -1. The first result lies about 0.69 of
  // a unit below 2 and rounds to the last number before it; the second is too close to 1/2 to
  // differ from it. For large t the integer part rounded down becomes the exponent: t near 13606.6
  // gives 0x3FFF + 13606 = 0x7525, and t near -13606.6 gives 0x3FFF - 13607 = 0x0AD8.
  const Row rows[] = {
      {{0x3FFE, kTop}, {0x3FFF, 0xB504F333F9DE6484U}},  // 2^(1/2)
      {{0xBFFE, kTop}, {0x3FFE, 0xB504F333F9DE6484U}},  // 2^(-1/2)
      {{0x4000, 0xC000000000000000U}, {0x4002, kTop}},  // 2^3 exactly
      {{0xBFFD, 0xAAAAAAAAAAAAAAABU}, {0x3FFE, 0xCB2FF529EB71E415U}},
      {{0x3FFE, 0xFFFFFFFFFFFFFFFFU}, {0x3FFF, 0xFFFFFFFFFFFFFFFFU}},
      {{0xBFFE, 0xFFFFFFFFFFFFFFFFU}, {0x3FFE, kTop}},
      {{0x3FB9, kTop}, {0x3FFF, kTop}},  // 2^(2^-70)
      {{0xBFBE, kTop}, {0x3FFF, kTop}},  // 2^(-2^-65)
      {{0x3FF0, 0x8000000000000001U}, {0x3FFF, 0x8000B17292F702A4U}},
      {{0x400C, 0xD49A784BCD1B8AFEU}, {0x7525, 0xC46052028A208DE1U}},
      {{0xC00C, 0xD49A784BCD1B8AFFU}, {0x0AD8, 0xA6DD04C8D2CE8B38U}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(PowerOfTwo(X(row.t)).Bits(), row.expected);
  }
}

// Other powers are 2^t with t = k x log2 10 rounded to 64 bits, not the nearest value to 10^k:
// 10^19 comes out one unit above it.
TEST(ExtendedConstantsTest, ComputedPowersOfTen) {
  struct Row {
    std::int32_t k;
    ExtendedBits expected;
  };
  // These values fix the rounding of the computation itself, so they must not be replaced by the
  // nearest ones. The exact significand of 10^20 ends in 0000, but the row expects 0004.
  const Row rows[] = {
      {-1, {0x3FFB, 0xCCCCCCCCCCCCCCCDU}},  {19, {0x403E, 0x8AC7230489E80001U}},
      {20, {0x4041, 0xAD78EBC5AC620004U}},  {-10, {0x3FDD, 0xDBE6FECEBDEDD5BCU}},
      {306, {0x43F7, 0xB6472E511C814737U}}, {-306, {0x3C06, 0xB3C4F1BA87BC867EU}},
  };
  for (const Row& row : rows) EXPECT_EQ(PowerOfTen(row.k).Bits(), row.expected) << row.k;
  // Beyond the range of rounded results, held only as scale factors.
  EXPECT_EQ(PowerOfTen(4940), Extended::FromScaledInteger(false, 0xA0514C527D5B4EE6U, 16410 - 63));
  // Compared as Extended and not through Bits(): 2^-16411 is below the smallest normal number,
  // 2^-16382, where the encoding has no room for all 64 significand bits.
  EXPECT_EQ(PowerOfTen(-4940),
            Extended::FromScaledInteger(false, 0xCC64F1CC4376FE52U, -16411 - 63));
}

TEST(ExtendedConstantsTest, PowerTableMatchesTheComputation) {
  for (std::int32_t k = -kPowerTableReach; k <= kPowerTableReach; ++k) {
    // Holds the lookup to the direct computation for every k in the table's reach, on both sides
    // of zero.
    ASSERT_EQ(PowerOfTen(k), ComputePowerOfTen(k)) << k;
  }
}

// Each ceiling M against 10^k in 192 bits: M x 10^k reaches 2^n, (M - 1) x 10^k stays below it,
// for 10^-k = M x 2^-n.
TEST(ExtendedConstantsTest, NegativePowersAreCeilings) {
  using Wide = std::array<std::uint64_t, 3>;  // the lowest limb first
  const auto times = [](std::uint64_t high, std::uint64_t low, std::uint64_t factor) {
    const UInt128 low_product = UInt128{low} * factor;
    // The largest possible sum, (2^64 - 1)^2 + 2^64 - 1, is still below 2^128, so the carry from
    // the low product is never lost.
    const UInt128 high_product = UInt128{high} * factor + (low_product >> 64);
    return Wide{static_cast<std::uint64_t>(low_product), static_cast<std::uint64_t>(high_product),
                static_cast<std::uint64_t>(high_product >> 64)};
  };
  const auto below = [](const Wide& a, const Wide& b) {
    // The limbs are stored lowest first, so the comparison runs backwards to meet the most
    // significant limb first.
    return std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend());
  };
  for (std::int32_t k = 1; k <= kCeilingReach; ++k) {
    const PowerOfTenCeiling power = NegativePowerOfTen(k);
    ASSERT_NE(power.high >> 63, 0U) << k;
    // M fills 128 bits with its top bit set, so the power's binary exponent e gives n = 127 - e.
    // For k = 1, 0.1 = 1.6 x 2^-4 gives n = 131. There M x 10 = 2^131 + 2 and (M - 1) x 10 = 2^131
    // - 8, which bracket 2^131 as required.
    const int n = 127 - power.exponent;
    ASSERT_GE(n, 128) << k;
    ASSERT_LT(n, 192) << k;
    Wide power_of_two{};
    // The two assertions before this put n / 64 at 2, the top limb, and keep the index inside the
    // array.
    power_of_two[static_cast<std::size_t>(n / 64)] = std::uint64_t{1} << (n % 64);
    const std::uint64_t ten_to_k = kExactPowersOfTen[static_cast<std::size_t>(k)];
    EXPECT_FALSE(below(times(power.high, power.low, ten_to_k), power_of_two)) << k;
    // M - 1, with the borrow (M's low limb is never 0 here: 2^n / 10^k is no integer).
    ASSERT_NE(power.low, 0U) << k;
    EXPECT_TRUE(below(times(power.high, power.low - 1, ten_to_k), power_of_two)) << k;
  }
}

#if LDBL_MANT_DIG == 64 && (defined(__x86_64__) || defined(__i386__))

// Pairs of operands; fewer under AddressSanitizer, which slows the loop about tenfold.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kCrossCheckPairs = 300'000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kCrossCheckPairs = 300'000;
#else
constexpr int kCrossCheckPairs = 1'000'000;
#endif
#else
constexpr int kCrossCheckPairs = 1'000'000;
#endif

long double ToLongDouble(ExtendedBits bits) {
  // The x87 format holds the significand in the first 8 bytes and the sign and exponent in the
  // next 2. The rest of a long double is padding, zeroed here so that the final copy reads only
  // set bytes.
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &bits.significand, 8);
  std::memcpy(bytes + 8, &bits.sign_exponent, 2);
  long double value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

ExtendedBits FromLongDouble(long double value) {
  unsigned char bytes[sizeof(long double)];
  std::memcpy(bytes, &value, sizeof value);
  ExtendedBits bits;
  std::memcpy(&bits.significand, bytes, 8);
  // Only the ten meaningful bytes are taken, so padding left by the machine cannot cause a false
  // mismatch.
  std::memcpy(&bits.sign_exponent, bytes + 8, 2);
  return bits;
}

// Random operands: mostly moderate exponents, where products and quotients stay normal, a share
// of exponents across the whole range (overflow, denormals, zero), and some denormal operands.
ExtendedBits RandomOperand(std::mt19937_64& random) {
  const std::uint64_t draw = random();
  const auto sign = static_cast<std::uint16_t>((draw & 1) << 15);
  std::uint16_t exponent = 0;
  std::uint64_t significand = random() | kTop;
  // Bit 0 of the draw is the sign, bits 1 to 4 pick the case and bits from 8 up give the exponent,
  // so the choices do not overlap. Of 16 cases, one is denormal, three span the whole range, one
  // has short significands and eleven are moderate.
  switch ((draw >> 1) % 16) {
    case 0:
      significand &= ~kTop;  // denormal
      break;
    case 1:
    case 2:
    case 3:
      // Runs from 1 to 0x7FFE. Field 0x7FFF would mean infinity or NaN, and field 0 does not go
      // with the top bit set above.
      exponent = static_cast<std::uint16_t>(1 + (draw >> 8) % 0x7FFE);
      break;
    case 4:
      significand = kTop | (significand & 0xFFFF);  // short significands, more exact ties
      exponent = static_cast<std::uint16_t>(0x3FFF - 40 + (draw >> 8) % 80);
      break;
    default:
      exponent = static_cast<std::uint16_t>(0x3FFF - 70 + (draw >> 8) % 140);
  }
  return {static_cast<std::uint16_t>(sign | exponent), significand};
}

// Reads flags that stay set until cleared, so the caller has to clear them before the operation it
// asks about. Underflow and inexact are left out and come back as kNone, in line with the model,
// which reports no fault for them.
ArithmeticFault FaultRaised() {
  if (std::fetestexcept(FE_INVALID)) return ArithmeticFault::kInvalidOperation;
  if (std::fetestexcept(FE_DIVBYZERO)) return ArithmeticFault::kDivisionByZero;
  if (std::fetestexcept(FE_OVERFLOW)) return ArithmeticFault::kOverflow;
  return ArithmeticFault::kNone;
}

TEST(ExtendedCrossCheckTest, AgreesWithTheMachineExtendedFormat) {
  std::mt19937_64 random(20240611);
  int failures = 0;
  for (int i = 0; i < kCrossCheckPairs && failures < 10; ++i) {
    const ExtendedBits a = RandomOperand(random);
    const ExtendedBits b = RandomOperand(random);
    // Volatile makes the machine operations happen at run time, between the clearing and the
    // reading of the flags, instead of being folded or moved.
    volatile long double machine_a = ToLongDouble(a);
    volatile long double machine_b = ToLongDouble(b);

    std::feclearexcept(FE_ALL_EXCEPT);
    volatile long double product = machine_a * machine_b;
    // The flags are read before the model runs, so floating-point work inside the model could not
    // add to them.
    const ArithmeticFault product_fault = FaultRaised();
    const WithFault<Extended> model_product = Multiply(X(a), X(b));

    std::feclearexcept(FE_ALL_EXCEPT);
    volatile long double quotient = machine_a / machine_b;
    const ArithmeticFault quotient_fault = FaultRaised();
    const WithFault<Extended> model_quotient = Divide(X(a), X(b));

    std::feclearexcept(FE_ALL_EXCEPT);
    volatile float single = static_cast<float>(machine_a);
    const ArithmeticFault single_fault = FaultRaised();
    const WithFault<float> model_single = RoundToSingle(X(a));

    // Rounds in the current mode, by default to nearest with ties to even, which is the rule
    // RoundToInteger has to match.
    const long double integer = std::nearbyint(machine_a);

    // Values are compared as bit patterns, so the sign of a zero result counts as well.
    const bool agree = model_product.value.Bits() == FromLongDouble(product) &&
                       model_product.fault == product_fault &&
                       model_quotient.value.Bits() == FromLongDouble(quotient) &&
                       model_quotient.fault == quotient_fault &&
                       std::bit_cast<std::uint32_t>(model_single.value) ==
                           std::bit_cast<std::uint32_t>(static_cast<float>(single)) &&
                       model_single.fault == single_fault &&
                       RoundToInteger(X(a)).Bits() == FromLongDouble(integer);
    // The loop stops after ten failures, and both operands are printed so that a pair can be
    // copied into one of the tables above.
    if (!agree) {
      ++failures;
      ADD_FAILURE() << "operands " << testing::PrintToString(a) << " and "
                    << testing::PrintToString(b);
    }
  }
}

#endif

}  // namespace
}  // namespace powconv
