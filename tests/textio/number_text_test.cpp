/*
 * Checks the exact text that FormatNumber gives for chosen values, and that values which are not
 * finite raise a Failure. The table rows build their values through small helpers that widen an
 * integer, a single or a double to Extended, so the source precision shows in the expected digits.
 * The failure test clears the failure state around its calls.
 */
#include "textio/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "errors/failure.h"

namespace powconv {
namespace {

Extended Int(std::int16_t value) { return Extended::FromInt16(value); }
// The binary32 nearest to the binary64 constant, as the cable factors are made.
Extended Single(double value) { return Extended::FromSingle(static_cast<float>(value)); }
// No narrowing happens here, so 0.1 prints as .1, while Single(0.1) prints as .1000000014901161.
Extended Double(double value) { return Extended::FromDouble(value); }

TEST(NumberTextTest, FormatsTheWorkedExamplesAndEdgeCases) {
  struct Row {
    const char* name;
    Extended value;
    // The whole text counts, with its leading blank or minus sign and its closing blank.
    const char* text;
  };
  // The rows cover both forms: whole numbers and fractions from 0.1 up stay positional, smaller or
  // larger values take an exponent. Digits stop at 16 and trailing zeros of a fraction go, so
  // single .00075 shows 15 digits.
  const Row rows[] = {
      // Worked examples.
      {"60", Single(60), " 60 "},
      {"1", Int(1), " 1 "},
      {"0", Int(0), " 0 "},
      {"-1", Int(-1), "-1 "},
      {"32767", Int(32767), " 32767 "},
      {"-32768", Int(-32768), "-32768 "},
      {"12.5", Single(12.5), " 12.5 "},
      {"0.25", Single(0.25), " .25 "},
      {"-2.75", Single(-2.75), "-2.75 "},
      {"single .00041", Single(.00041), " 4.100000078324229E-004 "},
      {"single 99", Single(99), " 99 "},
      {"single .0022", Single(.0022), " 2.199999988079071E-003 "},
      {"single .0017", Single(.0017), " 1.700000022538006E-003 "},
      {"single .0011", Single(.0011), " 1.099999994039536E-003 "},
      {"single .00075", Single(.00075), " 7.50000006519258E-004 "},
      {"single .00056", Single(.00056), " 5.600000149570405E-004 "},
      {"single 0.3", Single(0.3), " .300000011920929 "},
      {"single 0.05", Single(0.05), " 5.000000074505806E-002 "},
      {"1E16", Double(1e16), " 1E+016 "},
      {"2^60", Double(std::ldexp(1.0, 60)), " 1.152921504606847E+018 "},
      // Edge cases.
      {"negative zero", Double(-0.0), " 0 "},
      {"0.5", Double(0.5), " .5 "},
      {"single 0.1", Single(0.1), " .1000000014901161 "},
      {"single 1.1", Single(1.1), " 1.100000023841858 "},
      {"10^15", Double(1e15), " 1000000000000000 "},
      {"2.0", Double(2.0), " 2 "},
      {"100.25", Double(100.25), " 100.25 "},
      {"just below 0.1 after rounding", Double(0.09999999999999999), " 9.999999999999999E-002 "},
      {"0.1 as binary64 is positional", Double(0.1), " .1 "},
      {"2^52 has all its digits", Double(std::ldexp(1.0, 52)), " 4503599627370496 "},
      {"2^52 + 0.5 rounds to even", Double(4503599627370496.5), " 4503599627370496 "},
      {"10^15 + 0.5 takes 16 digits", Double(1000000000000000.5), " 1000000000000000 "},
      {"a long fraction", Double(-1234.5678), "-1234.5678 "},
      {"far below 0.1", Double(1e-5), " 1E-005 "},
      {"largest binary64", Double(std::numeric_limits<double>::max()), " 1.797693134862316E+308 "},
      {"smallest binary64 denormal", Double(std::numeric_limits<double>::denorm_min()),
       " 4.940656458412465E-324 "},
      {"smallest binary32 denormal", Extended::FromSingle(std::numeric_limits<float>::denorm_min()),
       " 1.401298464324817E-045 "},
      {"largest binary32", Extended::FromSingle(std::numeric_limits<float>::max()),
       " 3.402823466385289E+038 "},
      {"negative exponent form", Single(-.0022), "-2.199999988079071E-003 "},
  };
  for (const Row& row : rows) {
    // The row name is printed on a mismatch, and EXPECT_EQ lets the remaining rows run.
    EXPECT_EQ(std::string(FormatNumber(row.value).view()), row.text) << row.name;
  }
}

TEST(NumberTextTest, ValueThatIsNotFiniteRaisesCode6) {
  for (const Extended& value :
       {Extended::Infinity(false), Extended::Infinity(true), Extended::NaN()}) {
    // Clearing before every value keeps the failure raised by one from reaching the next.
    ResetFailures();
    try {
      FormatNumber(value);
      // Reached when FormatNumber returns normally; without it a missing exception would pass
      // unnoticed.
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code(), 6);
    }
  }
  for (float value :
       {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    ResetFailures();
    // This checks the exception type alone; the code is compared in the FormatNumber loop above.
    EXPECT_THROW(FormatSingle(value), Failure);
  }
  // The last throw is cleared too, so that later tests start without it.
  ResetFailures();
}

}  // namespace
}  // namespace powconv
