// The batch's work on one old file in memory: the new-structure check on its first fields, the
// 255 records read with the warnings judged, the text after them looked at, and the whole new
// file written as text. The file is the one that
// POWCONV_BENCH_OLD_FILE names (bench/number_instructions.sh makes one with bench/old_files.awk);
// without it the benchmark is not registered.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "cli/input_warnings.h"
#include "datafiles/new_data_file.h"
#include "datafiles/old_data_file.h"
#include "datafiles/record_store.h"
#include "errors/failure.h"
#include "textio/byte_source.h"

namespace powconv {
namespace {

// Kept out of line, so that a profile can count its instructions per call.
// The new file's text stays in its buffer, as the batch writes it from there.
[[gnu::noinline]] BufferPrintTarget ConvertOldFile(RecordStore& store, std::string_view old_file) {
  ResetFailures();
  MemoryByteSource header(old_file);
  if (StartsWithNewStructureHeader(header, store)) return BufferPrintTarget();
  MemoryByteSource source(old_file);
  InputWarnings warnings;
  ReadRecords(store, warnings.WatchWhole(source), nullptr, &warnings);
  warnings.LookPastRecords(source, old_file.size() - source.Available().size());
  if (warnings.Count() > 0) return BufferPrintTarget();
  return NewStructureBuffer(store);
}

void BM_ConvertOldFile(benchmark::State& state, const std::string& old_file) {
  RecordStore store = MakeStartedRecordStore();
  for (auto _ : state) {
    BufferPrintTarget text = ConvertOldFile(store, old_file);
    benchmark::DoNotOptimize(text.Text().data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(old_file.size()));
}

[[maybe_unused]] const bool kRegistered = [] {
  const char* const name = std::getenv("POWCONV_BENCH_OLD_FILE");
  if (name == nullptr) return false;
  std::ifstream in(name, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  benchmark::RegisterBenchmark("BM_ConvertOldFile", BM_ConvertOldFile, std::move(bytes));
  return true;
}();

}  // namespace
}  // namespace powconv
