// Standard output of the command line, checked at every write: a closed, full or broken stream
// is noticed at once instead of losing lines and exiting 0.
#pragma once

#include <string>
#include <string_view>

#include "cli/message_stream.h"

namespace powconv {

class CheckedOutput {
 public:
  explicit CheckedOutput(MessageStream& output) : output_(output) {}

  // Writes `bytes` to the output. False when it refuses them, now or earlier: after the first
  // refusal nothing more is written.
  bool Write(std::string_view bytes);

  bool Failed() const { return failed_; }

  // True when the first refusal was a pipe whose reader has gone: a pager quit early.
  bool ReaderGone() const { return reader_gone_; }

  // The host's words for the first refusal ("No space left on device").
  const std::string& FailureWords() const { return failure_words_; }

 private:
  MessageStream& output_;
  bool failed_ = false;
  bool reader_gone_ = false;
  std::string failure_words_;
};

}  // namespace powconv
