/*
 * Writes a line, then its line end unless the line was refused.
 */
#include "cli/message_stream.h"

namespace powconv {

void WriteLine(MessageStream& stream, std::string_view line) noexcept {
  const bool written = !stream.Write(line);
  if (written) stream.Write("\n");
}

}  // namespace powconv
