#include "fakes/scripted_terminal.h"

namespace powconv {

std::optional<Key> ScriptedTerminal::ReadKey() {
  while (position_ < keys_.size()) {
    const DecodedKey decoded =
        decoder_.Decode(std::string_view(keys_).substr(position_), /*more_may_follow=*/false);
    position_ += decoded.length;
    if (decoded.key) {
      ++keys_read_;
      return decoded.key;
    }
  }
  return std::nullopt;
}

}  // namespace powconv
