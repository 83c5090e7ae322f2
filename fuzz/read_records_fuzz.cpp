// Feeds arbitrary bytes to the old-file reader and writes what it read: neither may crash, and a
// file that reads completely must give 265 lines ended by CR LF. The warnings about the bytes
// must be the same whether they look at every byte through a source between (Watch) or only
// at those that may matter (WatchWhole).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/input_warnings.h"
#include "datafiles/new_data_file.h"
#include "datafiles/old_data_file.h"
#include "errors/failure.h"

namespace {

std::vector<std::string> WarningLines(std::string_view bytes, bool whole) {
  using namespace powconv;
  static RecordStore store = MakeStartedRecordStore();
  ResetFailures();
  MemoryByteSource source(bytes);
  const std::size_t size = source.Available().size();
  InputWarnings warnings;
  try {
    ReadRecords(store, whole ? warnings.WatchWhole(source) : warnings.Watch(source), nullptr,
                &warnings);
    warnings.LookPastRecords(source, size - source.Available().size());
  } catch (const Failure&) {
  }
  return warnings.Lines("FILE");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace powconv;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (WarningLines(bytes, true) != WarningLines(bytes, false)) std::abort();
  static RecordStore store = MakeStartedRecordStore();
  ResetFailures();
  MemoryByteSource source(bytes);
  try {
    ReadRecords(store, source);
  } catch (const Failure&) {
    return 0;
  }
  const std::string text = NewStructureText(store);
  std::size_t lines = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos;
       at = text.find("\r\n", at + 2)) {
    ++lines;
  }
  if (lines != 265 || !text.ends_with("\r\n")) std::abort();
  return 0;
}
