// The batch's work on one old file: read from its start through the batch's file source, the
// new-structure check on its first fields, the 255 records read with the warnings judged, the
// text after them looked at, and the whole new file written as text into memory. The file is the
// one that POWCONV_BENCH_OLD_FILE names (bench/number_instructions.sh makes one with
// bench/old_files.awk), opened once; without it the benchmark is not registered.
// BM_ConvertOldFiles does the same work on file0.pow, file1.pow... of the folder that
// POWCONV_BENCH_OLD_FOLDER names, one after another: a branch predictor learns the bytes of one
// file read again and again, so only distinct files show the time a batch pays.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/input_warnings.h"
#include "datafiles/new_data_file.h"
#include "datafiles/old_data_file.h"
#include "datafiles/record_store.h"
#include "errors/failure.h"
#include "errors/file_service.h"
#include "files/name_walk.h"
#include "textio/byte_source.h"
#ifdef _WIN32
#include "host/windows/windows_file_system.h"
#else
#include "host/posix/posix_file_system.h"
#endif

namespace powconv {
namespace {

// Kept out of line, so that a profile can count its instructions per call.
// The new file's text stays in its buffer, as the batch writes it from there.
[[gnu::noinline]] BufferPrintTarget ConvertOldFile(RecordStore& store, FileSystem& files,
                                                   FileHandle old_file) {
  ResetFailures();
  CallFileService(
      [&](HostStatus& status) { return files.Seek(old_file, SeekOrigin::kStart, status); });
  FileByteSource source(files, old_file);
  MemoryByteSource header(source.FirstBlock());
  if (StartsWithNewStructureHeader(header, store)) return BufferPrintTarget();
  InputWarnings warnings;
  if (source.EndsInFirstBlock()) {
    ReadRecords(store, warnings.WatchWhole(source), nullptr, &warnings);
  } else {
    ReadRecords(store, warnings.Watch(source), nullptr, &warnings);
  }
  warnings.LookPastRecords(source, source.Offset());
  if (warnings.Count() > 0) return BufferPrintTarget();
  return NewStructureBuffer(store);
}

void BM_ConvertOldFile(benchmark::State& state, const std::string& name) {
  FileSystem& files = HostFileSystem();
  HostStatus status;
  const OpenedInput opened = OpenWalkedForReading(files, WalkHostPath(files, name, status), status);
  if (status.failed()) {
    state.SkipWithError("the old file does not open");
    return;
  }
  RecordStore store = MakeStartedRecordStore();
  for (auto _ : state) {
    BufferPrintTarget text = ConvertOldFile(store, files, opened.file.handle());
    benchmark::DoNotOptimize(text.Text().data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(opened.identity.size));
}

void BM_ConvertOldFiles(benchmark::State& state, const std::string& folder) {
  FileSystem& files = HostFileSystem();
  std::vector<OpenedInput> opened;
  for (;;) {
    HostStatus status;
    const std::string name = folder + "/file" + std::to_string(opened.size()) + ".pow";
    OpenedInput input = OpenWalkedForReading(files, WalkHostPath(files, name, status), status);
    if (status.failed()) break;
    opened.push_back(std::move(input));
  }
  if (opened.empty()) {
    state.SkipWithError("the folder holds no file0.pow");
    return;
  }
  RecordStore store = MakeStartedRecordStore();
  std::size_t next = 0;
  for (auto _ : state) {
    BufferPrintTarget text = ConvertOldFile(store, files, opened[next].file.handle());
    benchmark::DoNotOptimize(text.Text().data());
    next = next + 1 == opened.size() ? 0 : next + 1;
  }
}

[[maybe_unused]] const bool kRegistered = [] {
  const char* const name = std::getenv("POWCONV_BENCH_OLD_FILE");
  if (name == nullptr) return false;
  benchmark::RegisterBenchmark("BM_ConvertOldFile", BM_ConvertOldFile, std::string(name));
  return true;
}();

[[maybe_unused]] const bool kRegisteredFolder = [] {
  const char* const folder = std::getenv("POWCONV_BENCH_OLD_FOLDER");
  if (folder == nullptr) return false;
  benchmark::RegisterBenchmark("BM_ConvertOldFiles", BM_ConvertOldFiles, std::string(folder));
  return true;
}();

}  // namespace
}  // namespace powconv
