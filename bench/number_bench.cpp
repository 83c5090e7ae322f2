// Number text and field parsing beside the C library's long double conversions.
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "textio/number_field.h"
#include "textio/number_text.h"

namespace powconv {
namespace {

// Both corpora hold exactly this many entries, and each benchmark multiplies its iterations by it,
// so the reported items per second count single numbers.
constexpr std::size_t kValueCount = 4096;

// The lists run in parallel: the same index holds the same value in both, exactly, since a 16-bit
// integer, a float and a double all widen to long double without rounding. Push to both or to
// neither.
struct Values {
  std::vector<Extended> extended;
  std::vector<long double> machine;
};

// 16-bit integers, binary32 values of every magnitude and a few binary64 values, fixed seed.
const Values& MixedValues() {
  static const Values values = [] {
    Values made;
    // The standard fixes this generator's sequence for a given seed, and the draws are cut up with
    // shifts and remainders, not library distributions, whose results differ between
    // implementations.
    std::mt19937_64 random(4096);
    for (std::size_t i = 0; i < kValueCount; ++i) {
      const std::uint64_t draw = random();
      // Of 20 remainders, one gives a binary64, eight an integer and eleven a binary32: about 5%,
      // 40% and 55%.
      switch (draw % 20) {
        case 0: {
          const double value = std::bit_cast<double>(random());
          // An infinity or NaN minus itself is NaN, which is not equal to 0, so 1/3 takes its
          // place; FormatNumber raises a failure for a value that is not finite.
          const double finite = value - value == 0 ? value : 1.0 / 3.0;
          made.extended.push_back(Extended::FromDouble(finite));
          made.machine.push_back(finite);
          break;
        }
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8: {
          const auto value = static_cast<std::int16_t>(draw >> 16);
          made.extended.push_back(Extended::FromInt16(value));
          made.machine.push_back(value);
          break;
        }
        default: {
          // Any sign and exponent but the all-ones one (not finite).
          auto bits = static_cast<std::uint32_t>(draw >> 16);
          // Clearing the exponent's top bit turns 255 into 127 and keeps sign and fraction:
          // infinity, 0x7F800000, becomes 0x3F800000, which is 1.0.
          if ((bits & 0x7F800000U) == 0x7F800000U) bits ^= 0x40000000U;
          const float value = std::bit_cast<float>(bits);
          made.extended.push_back(Extended::FromSingle(value));
          made.machine.push_back(value);
        }
      }
    }
    return made;
  }();
  return values;
}

// Field texts as an old data file holds them: small integers, short decimals, exponent forms and
// the 16-digit texts of singles written by earlier conversions.
const std::vector<std::string>& FieldTexts() {
  static const std::vector<std::string> texts = [] {
    static const char* const kShort[] = {"12.5",   ".25",  "-2.75", "99",  "1.5E-2", ".00041",
                                         "4.1E-4", "-3.5", "60",    "1D3", "0",      "&H1F"};
    std::vector<std::string> made;
    std::mt19937_64 random(255);
    // Each pass adds one text whichever case it takes, so the list ends at exactly kValueCount.
    while (made.size() < kValueCount) {
      const std::uint64_t draw = random();
      switch (draw % 10) {
        case 0:
        case 1:
        case 2:
        case 3:
          made.push_back(std::to_string(static_cast<std::int16_t>(draw >> 16)));
          break;
        case 4:
        case 5:
        case 6: {
          // A whole number from 1 to 1000000, exact in a float, times a power of two from 2^-30 to
          // 2^9: never zero, negative or infinite.
          const float value = std::ldexp(static_cast<float>((draw >> 16) % 1000000) + 1.0F,
                                         static_cast<int>((draw >> 40) % 40) - 30);
          const std::string_view text = FormatNumber(Extended::FromSingle(value)).view();
          made.emplace_back(text.substr(1, text.size() - 2));  // without the blanks
          break;
        }
        default:
          made.emplace_back(kShort[(draw >> 16) % std::size(kShort)]);
      }
    }
    return made;
  }();
  return texts;
}

// The values are built before the timed loop starts.
void BM_FormatNumber(benchmark::State& state) {
  const Values& values = MixedValues();
  for (auto _ : state) {
    for (const Extended& value : values.extended) {
      NumberText text = FormatNumber(value);
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kValueCount));
}
BENCHMARK(BM_FormatNumber);

void BM_SnprintfLongDouble(benchmark::State& state) {
  const Values& values = MixedValues();
  // The longest text here, such as -1.234567890123456e-308, takes 23 characters and the
  // terminator.
  char text[40];
  for (auto _ : state) {
    for (const long double value : values.machine) {
      const int length = std::snprintf(text, sizeof text, "%.16Lg", value);
      benchmark::DoNotOptimize(length);
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kValueCount));
}
BENCHMARK(BM_SnprintfLongDouble);

void BM_ParseNumber(benchmark::State& state) {
  const std::vector<std::string>& texts = FieldTexts();
  for (auto _ : state) {
    for (const std::string& text : texts) {
      Extended value = ParseNumber(text);
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kValueCount));
}
BENCHMARK(BM_ParseNumber);

void BM_Strtold(benchmark::State& state) {
  const std::vector<std::string>& texts = FieldTexts();
  for (auto _ : state) {
    for (const std::string& text : texts) {
      char* end = nullptr;
      // The end pointer shows how far strtold got: it stops at the D of 1D3 and takes nothing from
      // &H1F.
      long double value = std::strtold(text.c_str(), &end);
      benchmark::DoNotOptimize(value);
      benchmark::DoNotOptimize(end);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kValueCount));
}
BENCHMARK(BM_Strtold);

}  // namespace
}  // namespace powconv
