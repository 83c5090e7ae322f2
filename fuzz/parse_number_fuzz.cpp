// Compares ParseNumber with the slow reference on arbitrary field texts (up to the 255 bytes a
// field holds), bit for bit, the sign of zero included.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "textio/number_field.h"
#include "textio/number_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace powconv;
  const std::string_view text(reinterpret_cast<const char*>(data), size < 255 ? size : 255);
  if (ParseNumber(text) != testing::ReferenceParseNumber(text)) std::abort();
  return 0;
}
