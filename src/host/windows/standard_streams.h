// The process's standard streams on Windows: bytes as they are, which of them is a console, and
// the command line's messages through them.
#pragma once

#include "cli/message_stream.h"

namespace powconv {

// Takes each standard stream Windows gave no handle (a program started without one) with NUL
// opened the other way, as POSIX does with /dev/null, so that the C library's reads and writes of
// it fail (EBADF) rather than going nowhere without a word. Never fails; call once at start.
void KeepStandardStreamsTaken();

// Puts the C library's standard streams in binary mode, so that they carry the same bytes as on
// Linux (no CR added before a line feed, none taken out of the keys), and lets a console show
// the UTF-8 the program writes (its output code page is UTF-8 until the process ends, then put
// back). Call once at start.
void PrepareStandardStreams();

// True when standard output is a console, where show's output goes through a pager.
bool StandardOutputIsTerminal();

// True when standard error is a console, where a progress line may be rewritten in place.
bool StandardErrorIsTerminal();

// Puts back the console's output code page PrepareStandardStreams found, where it changed it;
// also for a process about to end without exit(). Never fails.
void PutConsoleCodePageBack();

// The messages written on one handle (a HANDLE), asked once whether it is a console: there each
// text goes as UTF-16 (WriteConsoleW), which shows every character whatever the console's code
// page; on a pipe or a file its UTF-8 bytes go as they are (WriteFile). A text that is no WTF-8,
// or whose UTF-16 finds no memory, goes to a console as its bytes, which the UTF-8 code page of
// PrepareStandardStreams shows. A refusal is Windows' error; a pipe being closed or broken is
// its reader gone.
class HandleMessageStream final : public MessageStream {
 public:
  explicit HandleMessageStream(void* handle);

  std::optional<WriteRefusal> Write(std::string_view text) noexcept override;
  // Windows' words (ErrorText).
  std::string RefusalWords(const WriteRefusal& refusal) const override;

  bool IsConsole() const { return console_; }

 private:
  void* const handle_;
  const bool console_;
};

// Standard output and error, each a HandleMessageStream on the handle it has at the first call.
MessageStreams StandardMessageStreams();

}  // namespace powconv
