// How the bytes of keys become keys, by the rules of where they come from.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "screen/terminal.h"

namespace powconv {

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

}  // namespace powconv
