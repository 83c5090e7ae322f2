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
  // more keys. A terminating signal during the wait throws RunStopped (stop_flag.h).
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

}  // namespace powconv
