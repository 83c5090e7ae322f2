// The host side of the text screen and keyboard: where keys come from and where frames go. The
// console keeps the screen model and hands whole frames here; a tty draws them with ANSI codes,
// a transcript terminal (standard output not a terminal) writes the console's doings as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace powconv {

inline constexpr int kScreenRows = 25;

// One key as the console sees it, with the byte a keyboard device delivers for it: kCharacter
// 20h..7Eh, kEnter 0Dh, kBackspace 08h, kEscape 1Bh; kIgnored is every other key (Tab, Ctrl+C,
// function keys, arrows but Left, bytes 80h..FFh) with its byte when it was a single byte. Keys
// that were sequences (Left arrow included) carry 0.
enum class KeyKind : std::uint8_t { kCharacter, kBackspace, kLeftArrow, kEscape, kEnter, kIgnored };

struct Key {
  KeyKind kind = KeyKind::kIgnored;
  char character = 0;

  friend bool operator==(const Key&, const Key&) = default;
};

// Where the bytes of keys come from, which decides the rules that differ.
enum class KeySource : std::uint8_t {
  kTerminal,  // a terminal in raw mode: bytes arrive as keys are pressed
  kScript,    // a file or pipe: the bytes of a script, all there at once
};

// The result of decoding the front of a byte stream: `length` bytes make up `key`; a key of
// nullopt with a length (a line feed right after a carriage return) gives no key; length 0
// means the bytes may begin a longer sequence and more are needed. A cursor position report
// (ESC [ row ; column R) also gives its row, 0-based; whether it answers a query or is a key
// (Shift+F3 sends the same form) is the reader's to decide.
struct DecodedKey {
  std::optional<Key> key;
  std::size_t length = 0;
  std::optional<int> cursor_report_row;
};

// Turns key bytes into keys. From a terminal: 20h..7Eh are characters; 08h and 7Fh Backspace;
// CR Enter; ESC [ D and ESC O D Left arrow; other ESC [ and ESC O sequences (cut off after 32
// bytes), and those left unfinished when nothing more comes (Alt+[, Alt+Shift+O), one ignored
// key; ESC followed by another key (Alt with that key) one ignored key; ESC with nothing after it
// Esc; every other byte (LF too) an ignored key. From a script every byte is one key: 20h..7Eh
// characters, 08h Backspace, 1Bh Esc, CR or LF Enter (a LF right after a CR belongs to it),
// every other byte (7Fh too) an ignored key; no sequence is decoded.
class KeyDecoder {
 public:
  explicit KeyDecoder(KeySource source = KeySource::kScript) : source_(source) {}

  // Decodes the first key of `bytes` (not empty). When they could begin a longer sequence and
  // `more_may_follow`, returns length 0; without more to come it decides on what is there.
  DecodedKey Decode(std::string_view bytes, bool more_may_follow);

 private:
  KeySource source_;
  bool after_carriage_return_ = false;
};

struct Cell {
  char character = ' ';
  std::uint8_t attribute = 0x07;

  friend bool operator==(const Cell&, const Cell&) = default;
};

// What the screen shows: kScreenRows rows of `width` cells, row by row, the cursor, and the
// border colour (none until a program sets one: the terminal around the screen stays as found).
struct ScreenFrame {
  int width = 80;
  std::vector<Cell> cells;
  int cursor_row = 0;
  int cursor_column = 0;
  bool cursor_shown = false;
  std::optional<std::uint8_t> border_colour;

  Cell& at(int row, int column) { return cells[static_cast<std::size_t>(row * width + column)]; }
  const Cell& at(int row, int column) const {
    return cells[static_cast<std::size_t>(row * width + column)];
  }
};

// Where the console starts: the cursor row (0..24; column 0) and the screen width.
struct ScreenStart {
  int cursor_row = 0;
  int width = 80;
};

// A terminal window's size in character cells.
struct TerminalSize {
  int rows = kScreenRows;
  int columns = 80;

  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// The dialogue's ScreenWidth on a terminal of `size`: 80 from 80 columns on, 40 from 40 to 79;
// nullopt under 40 columns or under 10 rows. A size of 0 (unknown) counts as 80 x 25.
std::optional<int> ScreenWidthFor(TerminalSize size);

class Terminal {
 public:
  virtual ~Terminal() = default;

  virtual ScreenStart Start() const = 0;

  // The next key, keys typed earlier first; waits for one. nullopt when the keyboard has no
  // more keys. A terminating signal during the wait throws RunStopped (stop_signals.h).
  virtual std::optional<Key> ReadKey() = 0;

  // Shows `frame`. Never fails: a screen that cannot be written is left as it is.
  virtual void Present(const ScreenFrame& frame) = 0;

  // End of the run: shows `frame` (null when the run wrote nothing, so nothing is drawn), puts
  // the cursor at its position with the shape and visibility it had at start, and gives the
  // terminal back as it was found. The contents stay.
  virtual void Restore(const ScreenFrame* frame) = 0;

  // True after Restore when the keys came from a terminal that shows the transcript's last line
  // unfinished (through `| tee`, whose reader a Ctrl+C ends too): a line written there next
  // begins with a line end of its own.
  virtual bool NeedsFreshLine() const { return false; }

  // The console's doings as a plain transcript, for a terminal that has no screen: text
  // written, line ends, characters erased by ReadLine, clearings. A screen ignores them.
  virtual void TranscribeText(std::string_view /*text*/) {}
  virtual void TranscribeNewLine() {}
  virtual void TranscribeErase() {}
  virtual void TranscribeClear() {}
};

// Thrown instead of opening a tty on which the dialogue would not fit (ScreenWidthFor gives
// nullopt); the terminal has not been touched.
class TerminalTooSmall : public std::exception {
 public:
  const char* what() const noexcept override { return "the terminal is too small"; }
};

// Thrown where the run notices that the screen's transcript cannot be written (a pipe whose
// reader is gone, a full disk), with the host's words for it ("Broken pipe"). The run ends as
// by a stop.
class ScreenWriteFailed : public std::exception {
 public:
  explicit ScreenWriteFailed(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return "the screen cannot be written"; }

 private:
  std::string message_;
};

// Thrown instead of opening a tty whose TERM says it is "dumb": the screen is drawn with ANSI
// codes only. The terminal has not been touched.
class TerminalIsDumb : public std::exception {
 public:
  const char* what() const noexcept override { return "the terminal is dumb"; }
};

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
