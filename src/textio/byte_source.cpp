#include "textio/byte_source.h"

namespace powconv {

MemoryByteSource::MemoryByteSource(std::string_view bytes)
    : rest_(bytes.substr(0, bytes.find(kEndOfFileMark))) {}

}  // namespace powconv
