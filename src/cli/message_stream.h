// The streams the command line writes its messages through (usage, failure lines, summaries,
// show's and diff's text, --help), as the host gives them: its bytes on POSIX; on Windows
// UTF-16 to a console and UTF-8 to a pipe or a file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace powconv {

// Why a stream refused a write.
struct WriteRefusal {
  unsigned long host_error = 0;  // the host's number for it: errno, or Windows' error
  bool reader_gone = false;      // a pipe whose reader has gone: a pager quit early
};

class MessageStream {
 public:
  virtual ~MessageStream() = default;

  // Writes all of `text`, WTF-8 with every name in it quoted already (QuotedText), at once:
  // nothing waits in a buffer, so the lines of both streams come in the order written. Nullopt
  // when it went out, else why not. Never throws, so that a line about a shortfall of memory
  // goes out too.
  virtual std::optional<WriteRefusal> Write(std::string_view text) noexcept = 0;

  // The host's words for `refusal` ("No space left on device").
  virtual std::string RefusalWords(const WriteRefusal& refusal) const = 0;
};

// Standard output and standard error.
struct MessageStreams {
  MessageStream& output;
  MessageStream& errors;
};

// Writes `line` and a line end to `stream`; a refusal goes untold, as standard error's must.
void WriteLine(MessageStream& stream, std::string_view line) noexcept;

}  // namespace powconv
