// The transcript a terminal without a screen writes in place of frames: every character written
// (bytes outside 20h..7Eh as their code page 437 glyph in UTF-8), a line feed for every line
// end, backspace-blank-backspace for an erased character, a line holding one form feed for every
// clearing. Held until Flush, or until 4 KiB have gathered.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace powconv {

class Transcript {
 public:
  // Writes all of its bytes and returns "", or the host's words for why it could not.
  using Writer = std::function<std::string(std::string_view bytes)>;

  explicit Transcript(Writer write);

  void Text(std::string_view text);
  void NewLine() { Append("\n"); }
  void Erase();
  void Clear();
  // A line end, unless the last line is ended already.
  void EndLine();
  // The line being typed (the prompt and the text so far) again on a line of its own, after
  // others (a shell) wrote lines of their own; nothing at a line's start.
  void RepeatLine();
  bool AtLineStart() const { return at_line_start_; }

  // Writes what is held. A transcript that cannot be written ends the run, since nobody sees
  // what it asks: a stop that broke into a slow write is the stop (RunStopped), else
  // ScreenWriteFailed with the host's words. A lost transcript is not written again.
  void Flush();
  // Writes what is held, reporting nothing; for the end.
  void FlushQuietly() { WriteHeld(); }

 private:
  void Append(std::string_view text, bool kept_in_line = true);
  // Writes what is held; the host's words when that failed now, else "".
  std::string WriteHeld();

  Writer write_;
  std::string held_;
  std::string line_;  // the transcript's last line so far
  bool at_line_start_ = true;
  bool lost_ = false;
};

}  // namespace powconv
