// Feeds arbitrary bytes to the old-file reader and writes what it read: neither may crash, and a
// file that reads completely must give 265 lines ended by CR LF.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "datafiles/new_data_file.h"
#include "datafiles/old_data_file.h"
#include "errors/failure.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace powconv;
  static RecordStore store = MakeStartedRecordStore();
  ResetFailures();
  MemoryByteSource source(std::string_view(reinterpret_cast<const char*>(data), size));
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
