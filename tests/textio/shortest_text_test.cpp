// The shortest text of a binary32: worked examples, and sweeps against the slow reference over
// runs of neighbouring values and random patterns, each text also read back by every reader that
// meets it: the C library's, one through binary64 as a spreadsheet or Python reads it, and our
// own.
#include "textio/shortest_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "shortest_reference.h"
#include "sweep_scale.h"
#include "textio/number_field.h"

namespace powconv {
namespace {

using testing::kSweepScale;
using testing::ReferenceShortestText;

float FromBits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

TEST(ShortestTextTest, WorkedExamples) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.0f, "0"},
      {-0.0f, "-0"},
      {60.0f, "60"},
      {12.5f, "12.5"},
      {-2.75f, "-2.75"},
      {0.25f, "0.25"},
      {0.1f, "0.1"},
      {0.00041f, "0.00041"},
      {0.00001f, "0.00001"},
      {9.99e-6f, "9.99e-06"},
      {-32768.0f, "-32768"},
      {16777216.0f, "16777216"},
      {123456789.0f, "123456790"},
      {999999940.0f, "999999940"},
      {1e9f, "1e+09"},
      {FLT_MAX, "3.4028235e+38"},
      {-FLT_MAX, "-3.4028235e+38"},
      {FLT_MIN, "1.1754944e-38"},
      {FromBits(1), "1e-45"},
      {FromBits(0x007FFFFF), "1.1754942e-38"},
      {-0.000012345678f, "-0.000012345678"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShortestSingleText(c.value).view(), c.text) << c.text;
    EXPECT_EQ(ReferenceShortestText(c.value), c.text) << c.text;
  }
}

// The text against the reference, at most 16 characters, and read back exactly by strtof, by
// strtod and a rounding to binary32, and by the field reader.
void ExpectShortest(float value) {
  const std::string text(ShortestSingleText(value).view());
  ASSERT_EQ(text, ReferenceShortestText(value)) << std::bit_cast<std::uint32_t>(value);
  ASSERT_LE(text.size(), 16u) << text;
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  ASSERT_EQ(std::bit_cast<std::uint32_t>(std::strtof(text.c_str(), nullptr)), bits) << text;
  ASSERT_EQ(std::bit_cast<std::uint32_t>(static_cast<float>(std::strtod(text.c_str(), nullptr))),
            bits)
      << text;
  ASSERT_EQ(std::bit_cast<std::uint32_t>(StoreSingleField(ParseNumber(text))), bits) << text;
}

TEST(ShortestTextTest, AgreesWithTheReferenceOnRunsOfNeighbours) {
  // Every value of runs at the smallest subnormals, across the step from subnormal to normal, at
  // 1 and just below 2^24 (where integers stop being exact), and up to the largest value.
  const std::uint32_t starts[] = {0x00000001, 0x007FE000, 0x3F800000, 0x4B7FE000, 0x7F7F0000};
  for (const std::uint32_t start : starts) {
    for (std::uint32_t bits = start; bits < start + 0x4000u * kSweepScale && bits < 0x7F800000;
         ++bits) {
      ExpectShortest(FromBits(bits));
    }
  }
}

TEST(ShortestTextTest, AgreesWithTheReferenceOnRandomPatterns) {
  std::mt19937 random(20261221);
  for (int i = 0; i < 50'000 * kSweepScale; ++i) {
    const float value = FromBits(static_cast<std::uint32_t>(random()));
    if (std::isfinite(value)) ExpectShortest(value);
  }
}

}  // namespace
}  // namespace powconv
