// The host side of the text screen and keyboard: where keys come from and where frames go. The
// console keeps the screen model and hands whole frames here; a tty draws them with ANSI codes,
// a headless terminal (standard input or output not a terminal) writes a plain transcript.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// The result of decoding the front of a byte stream: `length` bytes make up `key`; a key of
// nullopt with a length (a line feed right after a carriage return) gives no key; length 0
// means the bytes may begin a longer sequence and more are needed.
struct DecodedKey {
  std::optional<Key> key;
  std::size_t length = 0;
};

// Turns terminal bytes into keys. 20h..7Eh are characters; 08h and 7Fh Backspace; CR Enter, LF
// Enter too (a LF right after a CR belongs to it); ESC [ D and ESC O D Left arrow; other ESC [
// and ESC O sequences ignored keys; ESC followed by anything else, or by nothing, Esc alone
// (the byte after it is a key of its own); every other byte an ignored key.
class KeyDecoder {
 public:
  // Decodes the first key of `bytes` (not empty). When they could begin a longer sequence and
  // `more_may_follow`, returns length 0; without more to come it decides on what is there.
  DecodedKey Decode(std::string_view bytes, bool more_may_follow);

 private:
  bool after_carriage_return_ = false;
};

struct Cell {
  char character = ' ';
  std::uint8_t attribute = 0x07;

  friend bool operator==(const Cell&, const Cell&) = default;
};

// What the screen shows: kScreenRows rows of `width` cells, row by row, the cursor, and the
// border colour (none until a program sets one: the frame stays as found).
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

class Terminal {
 public:
  virtual ~Terminal() = default;

  virtual ScreenStart Start() const = 0;

  // The next key, keys typed earlier first; waits for one. nullopt when the keyboard has no
  // more keys. A terminating signal during the wait throws RunStopped (stop_signals.h).
  virtual std::optional<Key> ReadKey() = 0;

  // Shows `frame`. Never fails: a screen that cannot be written is left as it is.
  virtual void Present(const ScreenFrame& frame) = 0;

  // End of the run: shows `frame`, puts the cursor at its position with the shape and
  // visibility it had at start, and gives the terminal back as it was found. The contents stay.
  virtual void Restore(const ScreenFrame& frame) = 0;

  // The console's doings as a plain transcript, for a terminal that has no screen: text
  // written, line ends, characters erased by ReadLine, clearings. A screen ignores them.
  virtual void TranscribeText(std::string_view /*text*/) {}
  virtual void TranscribeNewLine() {}
  virtual void TranscribeErase() {}
  virtual void TranscribeClear() {}
};

// The terminal of this process: the tty when standard input and output are both terminals,
// the headless one otherwise.
std::unique_ptr<Terminal> OpenProcessTerminal();

// A tty on `input_fd` and `output_fd`, or null when they are not both terminals. From here until
// Restore or destruction (or exit) the terminal is in raw mode (no echo, no signal keys, no
// flow control) with automatic wrapping off; the start asks the terminal for the cursor row.
// Frames are drawn at the top-left, only changed rows, in one write each (retried after
// interruptions and short writes; a frame that cannot be written is dropped and the next one
// drawn whole). The width is 80 whatever the terminal's; a terminal has no border, so the
// border colour is not shown. A terminating signal ends the key wait (stop_signals.h).
std::unique_ptr<Terminal> OpenTtyTerminal(int input_fd, int output_fd);

// A terminal without a screen: keys from the bytes of `input_fd`, and on `output_fd` a plain
// transcript (every character written, a line feed for every line end, backspace-blank-
// backspace for an erased character, nothing for colours or clearing), flushed before each key
// read, at every Present and at the end. Width 80, cursor row 0.
std::unique_ptr<Terminal> OpenHeadlessTerminal(int input_fd, int output_fd);

}  // namespace powconv
