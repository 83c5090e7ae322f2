#include "cli/message_stream.h"

namespace powconv {

void WriteLine(MessageStream& stream, std::string_view line) noexcept {
  if (!stream.Write(line)) stream.Write("\n");
}

}  // namespace powconv
