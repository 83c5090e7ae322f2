#include "textio/number_text_digits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace powconv {
namespace {

// The digits of `value` one by one from its end, as the block holds them.
UInt128 ReferenceDigits(std::uint64_t value, int count) {
  UInt128 digits = 0;
  for (int place = count - 1; place >= 0; --place, value /= 10) {
    digits |= UInt128{value % 10} << (8 * place);
  }
  return digits;
}

// Every place of a digit group and of the lanes: all nines, powers of ten and their neighbours,
// then random values of every length.
TEST(NumberTextDigitsTest, FastFormsAgreeWithDigitByDigit) {
  std::vector<std::uint64_t> values = {0,          9999,        10000,
                                       99'999'999, 100'000'000, 9'999'999'999'999'999U};
  for (std::uint64_t power = 1; power < 10'000'000'000'000'000U; power *= 10) {
    values.insert(values.end(), {power - 1, power, power + 1, 9 * power});
  }
  std::mt19937_64 random(16);
  for (int i = 0; i < 200'000; ++i) {
    values.push_back(random() % (std::uint64_t{1} << (random() % 64)) % 10'000'000'000'000'000U);
  }
  for (const std::uint64_t value : values) {
    const UInt128 expected = ReferenceDigits(value, 16);
    ASSERT_TRUE(PortableSixteenDigits(value) == expected) << value;
#if defined(__SSE2__)
    ASSERT_TRUE(AsInteger(VectorSixteenDigits(value)) == expected) << value;
#endif
    // The digits from every place on, across the 64-bit halves.
    const DigitBlock block = SixteenDigits(value);
    for (int first = 0; first < 16; ++first) {
      ASSERT_TRUE(AsInteger(DigitsFrom(block, first)) == expected >> (8 * first))
          << value << " from " << first;
    }
    if (value < 100'000'000) {
      ASSERT_EQ(EightDigits(value), static_cast<DigitWord>(ReferenceDigits(value, 8))) << value;
    }
  }
}

}  // namespace
}  // namespace powconv
