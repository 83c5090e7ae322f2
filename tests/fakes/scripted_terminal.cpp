#include "fakes/scripted_terminal.h"

namespace powconv {

std::optional<Key> ScriptedTerminal::ReadKey() {
  while (position_ < keys_.size()) {
    const std::string_view rest = std::string_view(keys_).substr(position_);
    // Keys typed one by one: an ESC that begins no sequence is Esc, never Alt with what follows.
    const bool lone_escape =
        rest.size() > 1 && rest[0] == '\x1b' && rest[1] != '[' && rest[1] != 'O';
    const DecodedKey decoded =
        decoder_.Decode(lone_escape ? rest.substr(0, 1) : rest, /*more_may_follow=*/false);
    position_ += decoded.length;
    if (decoded.key) {
      ++keys_read_;
      return decoded.key;
    }
  }
  return std::nullopt;
}

}  // namespace powconv
