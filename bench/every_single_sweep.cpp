// FormatSingle against FormatNumber of the widened value for every finite one of the 2^32
// binary32 patterns, on POWCONV_BENCH_EVERY_SINGLE threads (4 if it holds no number); without
// it the benchmark is not registered. It fails with the first pattern whose texts differ. About
// two minutes on 4 threads, so not in the test suite: run it after changing FormatSingle's
// arithmetic,
//   POWCONV_BENCH_EVERY_SINGLE=4 build-release/powconv_bench --benchmark_filter=EverySingle
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "textio/extended.h"
#include "textio/number_text.h"

namespace powconv {
namespace {

// True when `bits` gives the same text both ways, or is not finite: that goes FormatNumber's
// way, whose failure the fuzz target checks.
bool SameText(std::uint32_t bits) {
  const auto single = std::bit_cast<float>(bits);
  const Extended widened = Extended::FromSingle(single);
  return !widened.IsFinite() || FormatSingle(single).view() == FormatNumber(widened).view();
}

void BM_EverySingleAsFormatNumber(benchmark::State& state, unsigned threads) {
  constexpr std::uint64_t kPatterns = std::uint64_t{1} << 32;
  for (auto _ : state) {
    // The lowest pattern that differs, or 2^32.
    std::atomic<std::uint64_t> first_difference = kPatterns;
    std::vector<std::thread> workers;
    for (unsigned worker = 0; worker < threads; ++worker) {
      workers.emplace_back([&, worker] {
        for (std::uint64_t bits = worker; bits < first_difference.load(std::memory_order_relaxed);
             bits += threads) {
          if (SameText(static_cast<std::uint32_t>(bits))) continue;
          std::uint64_t seen = first_difference.load();
          while (bits < seen && !first_difference.compare_exchange_weak(seen, bits)) {
          }
          return;
        }
      });
    }
    for (std::thread& worker : workers) worker.join();
    if (first_difference.load() != kPatterns) {
      char message[64];
      std::snprintf(message, sizeof message, "the texts differ for the pattern 0x%08X",
                    static_cast<unsigned>(first_difference.load()));
      state.SkipWithError(message);
      return;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPatterns));
}

[[maybe_unused]] const bool kRegistered = [] {
  const char* const setting = std::getenv("POWCONV_BENCH_EVERY_SINGLE");
  if (setting == nullptr) return false;
  const unsigned threads = std::clamp(static_cast<unsigned>(std::atoi(setting)), 1U, 256U);
  benchmark::RegisterBenchmark("BM_EverySingleAsFormatNumber", BM_EverySingleAsFormatNumber,
                               setting[0] >= '1' && setting[0] <= '9' ? threads : 4U)
      ->Iterations(1)
      ->Unit(benchmark::kSecond)
      ->UseRealTime();
  return true;
}();

}  // namespace
}  // namespace powconv
