#include "textio/number_field.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "errors/failure.h"

namespace powconv {
namespace {

TEST(ParseNumberTest, ExactValues) {
  struct Row {
    std::string text;
    double expected;
  };
  const Row rows[] = {
      {"12", 12},
      {"-3.5", -3.5},
      {"+7", 7},
      {".5", 0.5},
      {"-.5", -0.5},
      {"5.", 5},
      {"1E3", 1000},
      {"1d3", 1000},
      {"1e3", 1000},
      {"1D+3", 1000},
      {"1e0000000000003", 1000},
      {"2.5D-1", 0.25},
      {"12x", 12},
      {"1+2", 1},
      {"&H1F", 31},
      {"&h1f", 31},
      {"&HFFFF", -1},
      {"&H8000", -32768},
      {"&O17", 15},
      {"&q17", 15},
      {"&17", 15},
      {"&B101", 5},
      {"&18", 1},
      {"&H7FFFxyz", 32767},
      // Nine bytes with the sign: past the short form, too short for the long mantissa.
      {"-12345678", -12345678},
      {"+1234.625", 1234.625},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ParseNumber(row.text), Extended::FromDouble(row.expected)) << row.text;
  }
  // 18 digits, exact in the 64-bit significand.
  EXPECT_EQ(ParseNumber("123456789012345678"), Extended::FromUnsigned(123456789012345678U));
}

// Expected values from exact rational arithmetic with the powers of ten of the number text.
TEST(ParseNumberTest, RoundsOnceTo64Bits) {
  struct Row {
    std::string text;
    ExtendedBits expected;
  };
  const Row rows[] = {
      {"1.5E-2", {0x3FF8, 0xF5C28F5C28F5C28FU}},
      {"1.2.3", {0x3FFF, 0x999999999999999AU}},
      {"0.1", {0x3FFB, 0xCCCCCCCCCCCCCCCDU}},
      {".00041", {0x3FF3, 0xD6F544BB1AF3A14DU}},
      {"1E306", {0x43F7, 0xB6472E511C814737U}},
      {"1E-306", {0x3C06, 0xB3C4F1BA87BC867EU}},
      {"10E305", {0x43F7, 0xB6472E511C814733U}},
      {"123456789012345678E-20", {0x3FF5, 0xA1D1396CF0728A75U}},
      {"-.000000000000000001", {0xBFC3, 0x9392EE8E921D5D07U}},
      {"1e20", {0x4041, 0xAD78EBC5AC620004U}},
      // Up to 10^-18 by the ceiling of the exact power: exact binary fractions stay exact, the
      // values nearest a midpoint (1 / (2 x 5^18) units above and below it) round to nearest.
      {"12.5", {0x4002, 0xC800000000000000U}},
      {"3.814697265625E-6", {0x3FED, 0x8000000000000000U}},
      {".576463831358180867", {0x3FFE, 0x93932237029F7CCCU}},
      {".576463567323459758", {0x3FFE, 0x93931DC8FD608334U}},
      {".999999999999999999", {0x3FFE, 0xFFFFFFFFFFFFFFEEU}},
      {"1.99999999999999999", {0x3FFF, 0xFFFFFFFFFFFFFFA4U}},
      // From 10^-19 on by the tabled power, one unit above 10^19: 1 / 10^19 and D / 10^19
      // would end in ...A5 and ...A9.
      {"1E-19", {0x3FBF, 0xEC1E4A7DB69561A3U}},
      {"8.021965622901917E-004", {0x3FF4, 0xD24A8000000003A8U}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ParseNumber(row.text).Bits(), row.expected) << row.text;
  }
}

TEST(ParseNumberTest, MalformedTextYieldsZero) {
  const std::string texts[] = {
      "",
      "-",
      "+",
      ".",
      "-0",
      "--1",
      " 12",
      "\t5",
      "1E",
      "1E+",
      "1Ex",
      "1234567890123456789",   // 19 digits
      "0.000000000000000001",  // 19 digits, the leading zero counts
      "99.99999999999999999",
      "1E325",     // exponent digits above 324
      "1E324",     // T above 306
      "1E-307",    // T below -306
      "0.5E-306",  // T = -307
      "1000E-309",
      "&",
      "&H",
      "&9",
      "&HG",
      "&H10000",
      "&HFFFFF",
      "-&H1F",
  };
  for (const std::string& text : texts) {
    const Extended value = ParseNumber(text);
    EXPECT_EQ(value, Extended{}) << '"' << text << '"';
  }
}

// Plain: the text reads as exactly what it says. Not plain: the rules read 0 or a part of it.
TEST(IsPlainNumberTest, WholeTextsWithinTheLimits) {
  const std::string plain[] = {
      "7",
      "-.5",
      "5.",
      "-0",  // the sign read as a "0" below the digits must not make them more
      "-0.0",
      "-0E5",
      "+7",
      "0012",
      "1E3",
      "1d-3",
      "2.5D+1",
      "-4.1e+4",
      ".5E5",
      "5.E5",
      "1e0000000000003",
      "1E306",
      "1E-306",
      "0.5E-305",
      "123456789012345678",  // 18 digits
      "-1.100000023841858",  // the texts of singles
      ".1000000014901161",
      "4.100000078324229E-004",
      "-4.100000078324229d+025",
      "12.12345678901234",
      "1.2345678901234567",  // 17 digits
      "-58.9423E+25",
      "9.3530d-30",
      "&H1F",
      "&hffff",
      "&O17",
      "&q17",
      "&B101",
      "&17",
  };
  for (const std::string& text : plain) EXPECT_TRUE(IsPlainNumber(text)) << text;
  const std::string not_plain[] = {
      "",
      "-",
      "+",
      ".",
      "-.",
      "+.E5",
      "-E5",
      "1.5.5",
      "12abc",
      "abc",
      "\"12.5\"",
      "1E999",
      "1E",
      "1E+",
      "1E307",
      "1E-307",
      "0.5E-306",
      "1234567890123456789",  // 19 digits
      ".1234567890123456789",
      "1.100000023841858x",
      "1.5E-2x",
      "1.234567890123456E",
      "1.234567890123456E-",
      "1.234567890123456E+999",
      "1.234567890123456E-305",  // scale -320
      "1.234567890123456E-00x",
      "1.234567890123456E/001",  // bytes beside the sign and the digits
      "1.234567890123456E+0:1",
      "1.234567890123456F+001",
      "1e+-3",
      ".E5",
      "12.5x",
      " 1",
      "1 ",
      "\t1",
      "1\t2",
      "1;2",
      "+-1",
      "&",
      "&H",
      "&9",
      "&18",
      "&H10000",
      "&HG",
      "&H1Fx",
      "-&H1F",
  };
  for (const std::string& text : not_plain) EXPECT_FALSE(IsPlainNumber(text)) << text;
}

// The bytes after a text, which ParseFieldBeforeSlack loads, never change its value or
// judgement: digits, a point or an exponent there would lengthen the text if they counted.
TEST(ParseFieldBeforeSlackTest, BytesAfterTheTextChangeNothing) {
  const std::string texts[] = {
      "",     "-",     "+",        "7",        "-7",   "12",   "-.", "5.",  "-.5",       "1E",
      "1E3",  "-1D-3", "1234",     "-1234567", "12345678",     "+1.5", "&H1F", "&1",  "1 2",
      "\x1A", "123456789",       "-12345678.5E-3"};
  const std::string followers[] = {std::string(kFieldTextSlack, '9'),
                                   std::string(kFieldTextSlack, '.'), "E5E5E5E5",
                                   std::string(kFieldTextSlack, '\0'), "\xFF-+&H1.0"};
  for (const std::string& text : texts) {
    const ParsedField expected = ParseField(text);
    for (const std::string& after : followers) {
      const std::string bytes = text + after;
      const ParsedField parsed =
          ParseFieldBeforeSlack(std::string_view(bytes).substr(0, text.size()));
      EXPECT_EQ(parsed.value, expected.value) << text << " before " << after;
      EXPECT_EQ(parsed.plain, expected.plain) << text << " before " << after;
    }
  }
}

class StoreTest : public testing::Test {
 protected:
  void SetUp() override { ResetFailures(); }
  void TearDown() override { ResetFailures(); }

  // The pending code a store left, cleared for the next one.
  static ErrorCodeValue TakePendingCode() {
    const ErrorCodeValue code = ThreadFailureState().pending_arithmetic_code;
    ThreadFailureState().pending_arithmetic_code = 0;
    return code;
  }
};

TEST_F(StoreTest, IntegerFieldRoundsTiesToEvenAndReportsRange) {
  struct Row {
    Extended value;
    std::int16_t stored;
    ErrorCodeValue pending;
  };
  const Row rows[] = {
      {ParseNumber("2.5"), 2, 0},           {ParseNumber("3.5"), 4, 0},
      {ParseNumber("-2.5"), -2, 0},         {ParseNumber("-0.5"), 0, 0},
      {ParseNumber("32767.4"), 32767, 0},   {ParseNumber("-32768.5"), -32768, 0},
      {ParseNumber("&HFFFF"), -1, 0},       {ParseNumber("32767.5"), -32768, 6},
      {ParseNumber("-32768.6"), -32768, 6}, {ParseNumber("40000"), -32768, 6},
      {ParseNumber("1E300"), -32768, 6},    {Extended::Infinity(false), -32768, 6},
      {Extended::NaN(), -32768, 6},
      // Whole numbers either side of 2^14 and 2^15, and the zeros.
      {ParseNumber("1"), 1, 0},             {ParseNumber("-16384"), -16384, 0},
      {ParseNumber("32767"), 32767, 0},     {ParseNumber("-32768"), -32768, 0},
      {ParseNumber("32768"), -32768, 6},    {ParseNumber("16383.5"), 16384, 0},
      {ParseNumber("-0"), 0, 0},            {Extended().Negated(), 0, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(StoreIntegerField(row.value), row.stored) << "row " << &row - rows;
    EXPECT_EQ(TakePendingCode(), row.pending) << "row " << &row - rows;
  }
}

TEST_F(StoreTest, SingleFieldRoundsTiesToEvenWithDenormals) {
  struct Row {
    std::string text;
    float stored;
  };
  const Row rows[] = {
      {"0.1", 0.1F},
      {"16777217", 16777216.0F},  // ties to even, down
      {"16777219", 16777220.0F},  // ties to even, up
      {"3.4028235E38", FLT_MAX},  // below the midpoint to 2^128
      {"1E-40", 1e-40F},          // denormal
      {"1E-45", std::numeric_limits<float>::denorm_min()},
      {"7E-46", 0.0F},  // below half the smallest denormal
      {"0", 0.0F},
      {"-99", -99.0F},
  };
  for (const Row& row : rows) {
    const float stored = StoreSingleField(ParseNumber(row.text));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(stored), std::bit_cast<std::uint32_t>(row.stored))
        << row.text;
    EXPECT_EQ(TakePendingCode(), 0) << row.text;
  }
}

TEST_F(StoreTest, SingleFieldOverflowKeepsTheLargestFinite) {
  EXPECT_EQ(StoreSingleField(ParseNumber("3.40282357E38")), FLT_MAX);
  EXPECT_EQ(TakePendingCode(), 6);
  EXPECT_EQ(StoreSingleField(ParseNumber("-1E39")), -FLT_MAX);
  EXPECT_EQ(TakePendingCode(), 6);
  EXPECT_EQ(StoreSingleField(Extended::Infinity(true)), -FLT_MAX);
  EXPECT_EQ(TakePendingCode(), 6);
}

}  // namespace
}  // namespace powconv
