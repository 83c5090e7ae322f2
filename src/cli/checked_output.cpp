/*
 * Latches the first refusal: failed_ is tested before the stream, so a later call cannot replace
 * the recorded cause.
 */
#include "cli/checked_output.h"

namespace powconv {

bool CheckedOutput::Write(std::string_view bytes) {
  if (failed_) return false;
  const std::optional<WriteRefusal> refusal = output_.Write(bytes);
  if (!refusal) return true;
  failed_ = true;
  reader_gone_ = refusal->reader_gone;
  failure_words_ = output_.RefusalWords(*refusal);
  return false;
}

}  // namespace powconv
