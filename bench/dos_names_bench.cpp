// The 8.3 names of a folder, one lookup and one search, beside sorting the folder's names: the
// aliases are numbered in byte order, so a sort is the least that work can cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/dos_names.h"

namespace powconv {
namespace {

// Fitting names, their case duplicates, long names sharing one stem and long names of their own.
std::vector<DirectoryEntry> MixedFolder(std::size_t count) {
  std::vector<DirectoryEntry> listing;
  for (std::size_t i = 0; listing.size() < count; ++i) {
    const std::string number = std::to_string(i);
    switch (i % 4) {
      case 0:
        listing.push_back({"F" + number + ".POW", false});
        break;
      case 1:
        listing.push_back({"f" + std::to_string(i - 1) + ".pow", false});
        break;
      case 2:
        listing.push_back({"measurement-" + number + ".pow", false});
        break;
      default:
        listing.push_back({"cable run " + number + " (copy).data.pow", false});
    }
  }
  return listing;
}

void BM_DosFolder(benchmark::State& state) {
  const std::vector<DirectoryEntry> listing = MixedFolder(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const DosFolder folder(listing);
    benchmark::DoNotOptimize(folder.Find("MEASUR~9.POW"));
    benchmark::DoNotOptimize(folder.Matching("F1*.POW"));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DosFolder)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_SortNames(benchmark::State& state) {
  const std::vector<DirectoryEntry> listing = MixedFolder(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::vector<std::string> names;
    names.reserve(listing.size());
    for (const DirectoryEntry& entry : listing) names.push_back(entry.name);
    std::ranges::sort(names);
    benchmark::DoNotOptimize(names);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortNames)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace
}  // namespace powconv
