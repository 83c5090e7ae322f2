// A Terminal for tests: keys come from a script string, frames and the console's transcript are
// recorded.
//
// The script goes through the same KeyDecoder as a real terminal, as if each key had been typed
// on its own: printable bytes are themselves, "\r" Enter, "\x08" or "\x7f" Backspace, "\x1b"
// Esc (also before another key), and the sequences below for the keys that have no single byte.
// When the script runs out, ReadKey reports the end, so the console throws KeyboardClosed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "screen/key_decoder.h"
#include "screen/terminal.h"

namespace powconv {

inline constexpr std::string_view kLeftArrowKey = "\x1b[D";
inline constexpr std::string_view kRightArrowKey = "\x1b[C";
inline constexpr std::string_view kF1Key = "\x1bOP";
inline constexpr std::string_view kDeleteKey = "\x1b[3~";

class ScriptedTerminal final : public Terminal {
 public:
  explicit ScriptedTerminal(std::string keys = {}, ScreenStart start = {})
      : keys_(std::move(keys)), start_(start) {}

  // Appends keys to the script.
  void Type(std::string_view keys) { keys_ += keys; }

  ScreenStart Start() const override { return start_; }
  std::optional<Key> ReadKey() override;
  void Present(const ScreenFrame& frame) override { frames_.push_back(frame); }
  void Restore(const ScreenFrame* frame) override { restored_ = frame ? *frame : ScreenFrame{}; }

  void TranscribeText(std::string_view text) override { transcript_ += text; }
  void TranscribeNewLine() override { transcript_ += '\n'; }
  void TranscribeErase() override { transcript_ += "<erase>"; }
  void TranscribeClear() override { transcript_ += "<clear>\n"; }

  // Every frame presented so far, oldest first.
  const std::vector<ScreenFrame>& frames() const { return frames_; }
  // The frame Restore was given (an empty one for none), if it was called.
  const std::optional<ScreenFrame>& restored() const { return restored_; }
  // How many keys ReadKey has handed out.
  int keys_read() const { return keys_read_; }
  // The console's doings: text, "\n" for a line end, "<clear>\n" for a clearing, "<erase>" for
  // an erased character.
  const std::string& transcript() const { return transcript_; }

 private:
  std::string keys_;
  std::size_t position_ = 0;
  ScreenStart start_;
  KeyDecoder decoder_{KeySource::kTerminal};
  std::vector<ScreenFrame> frames_;
  std::optional<ScreenFrame> restored_;
  int keys_read_ = 0;
  std::string transcript_;
};

}  // namespace powconv
