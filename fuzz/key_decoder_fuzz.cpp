// Feeds arbitrary bytes to the key decoder, by both sources' rules, as they would arrive: all at
// once and in pieces of any length (the first byte chooses the source and the pieces). Neither
// may crash; every key must be well formed, a cursor report's row in range, and the pieces must
// decode to the same keys as the whole, since a reader waits for more when a sequence is cut.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "screen/key_decoder.h"

namespace {

using powconv::DecodedKey;
using powconv::Key;
using powconv::KeyKind;

struct Result {
  std::vector<Key> keys;
  std::vector<int> cursor_rows;
};

void Check(bool holds) {
  if (!holds) std::abort();
}

void CheckKey(const DecodedKey& decoded, std::size_t available, bool more_may_follow) {
  Check(decoded.length <= available);
  Check(decoded.length != 0 || more_may_follow);
  Check(decoded.length <= 33);  // the longest sequence, behind an Alt
  if (decoded.cursor_report_row)
    Check(*decoded.cursor_report_row >= 0 && *decoded.cursor_report_row < 9999);
  if (!decoded.key) return;
  const Key key = *decoded.key;
  switch (key.kind) {
    case KeyKind::kCharacter:
      Check(key.character >= 0x20 && key.character <= 0x7E);
      break;
    case KeyKind::kEnter:
      Check(key.character == '\r');
      break;
    case KeyKind::kBackspace:
      Check(key.character == 0x08);
      break;
    case KeyKind::kEscape:
      Check(key.character == 0x1B);
      break;
    case KeyKind::kLeftArrow:
      Check(key.character == 0);
      break;
    case KeyKind::kIgnored:
      break;
  }
}

// Decodes `bytes` arriving in pieces of `piece` bytes (0: all at once), deciding a cut sequence
// only when nothing more is to come.
Result Decode(powconv::KeySource source, std::string_view bytes, std::size_t piece) {
  powconv::KeyDecoder decoder(source);
  Result result;
  std::string pending;
  std::size_t arrived = 0;
  for (;;) {
    const bool more_may_follow = arrived < bytes.size();
    if (!pending.empty()) {
      const DecodedKey decoded = decoder.Decode(pending, more_may_follow);
      CheckKey(decoded, pending.size(), more_may_follow);
      if (decoded.length != 0) {
        pending.erase(0, decoded.length);
        if (decoded.key) result.keys.push_back(*decoded.key);
        if (decoded.cursor_report_row) result.cursor_rows.push_back(*decoded.cursor_report_row);
        continue;
      }
    }
    if (!more_may_follow) return result;
    const std::size_t count = piece == 0 ? bytes.size() : piece;
    pending.append(bytes.substr(arrived, count));
    arrived = std::min(bytes.size(), arrived + count);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto source =
      (data[0] & 1) != 0 ? powconv::KeySource::kTerminal : powconv::KeySource::kScript;
  const std::size_t piece = 1 + (data[0] >> 1) % 8;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const Result whole = Decode(source, bytes, 0);
  const Result pieces = Decode(source, bytes, piece);
  Check(whole.keys == pieces.keys);
  Check(whole.cursor_rows == pieces.cursor_rows);
  return 0;
}
