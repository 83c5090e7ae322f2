// The terminals of a POSIX process: a tty drawn with ANSI codes, or a transcript.
#pragma once

#include <memory>

#include "screen/terminal.h"

namespace powconv {

// The terminal of this process: the tty when standard input and output are both terminals,
// the transcript terminal otherwise. Throws TerminalIsDumb, TerminalTooSmall.
std::unique_ptr<Terminal> OpenProcessTerminal();

// A tty on `input_fd` and `output_fd`, or null when they are not both terminals; throws
// TerminalIsDumb when TERM is "dumb" (unset is taken for an ANSI terminal), TerminalTooSmall. The
// keyboard is in raw mode (keys one at a time, no echo, no flow control; Ctrl+C, Ctrl+\ and Ctrl+Z
// stay the terminal's signals) until Restore, destruction, exit or a synchronous fault; the start
// asks the terminal for the cursor row (an answer later than 200 ms is still taken as the answer,
// never as a key). Nothing is written to the screen until the first Present: then the whole window,
// the cells outside the 25 x width screen in the border colour, and from then on only the cells
// that changed, in one write per frame (retried after interruptions and short writes; a frame that
// cannot be written is dropped and the next one drawn whole). A terminal with fewer rows or columns
// than the screen shows those that keep the cursor in view. A resize repaints the whole window;
// Ctrl+Z gives the terminal back and stops the process, which takes the terminal again and repaints
// once it is continued in the foreground. At the end the cursor goes to its place and, when it is
// not at column 0, a line end follows, so that the shell's prompt starts on a line of its own.
std::unique_ptr<Terminal> OpenTtyTerminal(int input_fd, int output_fd);

// A terminal without a screen. Keys come from `input_fd`: when it is a terminal, in raw mode
// as OpenTtyTerminal takes them (with its stop and continue); otherwise from its bytes with the
// script rules. On `output_fd` a transcript: every character written (bytes outside 20h..7Eh
// as their code page 437 glyph in UTF-8), a line feed for every line end, backspace-blank-
// backspace for an erased character, a line holding one form feed for every clearing, and a
// line end at the end when the last line has none; flushed before each key read, at every
// Present and at the end. A transcript that cannot be written throws ScreenWriteFailed from the
// call that wrote it (never from Restore) and is not written again. After Ctrl+Z and fg (keys
// from a terminal) the line being typed is written again on a line of its own. Width 80,
// cursor row 0.
std::unique_ptr<Terminal> OpenTranscriptTerminal(int input_fd, int output_fd);

}  // namespace powconv
