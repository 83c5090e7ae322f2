#include "screen/key_decoder.h"

#include <algorithm>
#include <array>
#include <utility>

namespace powconv {

namespace {

constexpr char kEscape = 0x1B;
// A sequence longer than this is cut off as one ignored key, so that a flood of parameter bytes
// never waits for more.
constexpr std::size_t kMaxSequenceLength = 32;
// Rows beyond any terminal's are held here rather than overflowing.
constexpr int kMaxReportedRow = 9999;

bool IsPrintable(unsigned char byte) { return byte >= 0x20 && byte <= 0x7E; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

DecodedKey Decoded(KeyKind kind, std::size_t length, char character = 0) {
  return {Key{kind, character}, length, std::nullopt};
}

// The row of `parameters` when they are "row;column" (digits, both there), 0-based.
std::optional<int> ReportedRow(std::string_view parameters) {
  const std::size_t separator = parameters.find(';');
  if (separator == std::string_view::npos || separator == 0 || separator + 1 == parameters.size()) {
    return std::nullopt;
  }
  int row = 0;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (i == separator) continue;
    if (!IsDigit(parameters[i])) return std::nullopt;
    if (i < separator) row = std::min(row * 10 + (parameters[i] - '0'), kMaxReportedRow);
  }
  return std::max(row, 1) - 1;
}

// The key of a CSI sequence (ESC [ parameters intermediates final) at the front of `bytes`;
// length 0 when it is not complete.
DecodedKey ControlSequence(std::string_view bytes) {
  // The Linux console's F1..F5 are ESC [ [ A..E.
  if (bytes.size() >= 3 && bytes[2] == '[') {
    return bytes.size() >= 4 ? Decoded(KeyKind::kIgnored, 4) : DecodedKey{};
  }
  std::size_t end = 2;
  while (end < bytes.size() && end < kMaxSequenceLength && bytes[end] >= 0x20 &&
         bytes[end] <= 0x3F) {
    ++end;
  }
  if (end == kMaxSequenceLength) return Decoded(KeyKind::kIgnored, end);
  if (end == bytes.size()) return {};
  const char final_byte = bytes[end];
  if (final_byte < 0x40 || final_byte > 0x7E) return Decoded(KeyKind::kIgnored, end);
  DecodedKey key =
      Decoded(end == 2 && final_byte == 'D' ? KeyKind::kLeftArrow : KeyKind::kIgnored, end + 1);
  if (final_byte == 'R') key.cursor_report_row = ReportedRow(bytes.substr(2, end - 2));
  return key;
}

// The key at the front of `bytes`, which start with ESC, when the second byte begins a CSI or
// SS3 sequence; length 0 when a sequence has begun and is not complete. nullopt for any other
// second byte.
std::optional<DecodedKey> IntroducedSequence(std::string_view bytes) {
  if (bytes.size() < 2) return DecodedKey{};
  if (bytes[1] == '[') return ControlSequence(bytes);
  if (bytes[1] == 'O') {
    if (bytes.size() < 3) return DecodedKey{};
    return Decoded(bytes[2] == 'D' ? KeyKind::kLeftArrow : KeyKind::kIgnored, 3);
  }
  return std::nullopt;
}

// From a terminal, ESC before another key is Alt with that key: one ignored key. The key after
// the ESC is decoded without this rule, so a run of ESC bytes never nests. A cursor report
// keeps its own identity; the ESC before it is Esc.
DecodedKey AltKey(std::string_view bytes, bool more_may_follow) {
  const std::string_view rest = bytes.substr(1);
  DecodedKey inner;
  if (rest.front() == kEscape) {
    inner = IntroducedSequence(rest).value_or(Decoded(KeyKind::kEscape, 1));
    if (inner.length == 0 && !more_may_follow) inner = Decoded(KeyKind::kEscape, 1);
  } else {
    inner = Decoded(KeyKind::kIgnored, 1);
  }
  if (inner.length == 0) return {};
  if (inner.cursor_report_row) return Decoded(KeyKind::kEscape, 1, kEscape);
  return Decoded(KeyKind::kIgnored, 1 + inner.length);
}

}  // namespace

DecodedKey KeyDecoder::Decode(std::string_view bytes, bool more_may_follow) {
  const auto first = static_cast<unsigned char>(bytes.front());
  const bool from_script = source_ == KeySource::kScript;
  if (std::exchange(after_carriage_return_, false) && first == '\n' && from_script) {
    return {std::nullopt, 1, std::nullopt};
  }
  if (IsPrintable(first)) return Decoded(KeyKind::kCharacter, 1, bytes.front());
  switch (first) {
    case '\r':
      after_carriage_return_ = true;
      return Decoded(KeyKind::kEnter, 1, '\r');
    case '\n':
      return from_script ? Decoded(KeyKind::kEnter, 1, '\r') : Decoded(KeyKind::kIgnored, 1, '\n');
    case 0x08:
      return Decoded(KeyKind::kBackspace, 1, 0x08);
    case 0x7F:  // what a terminal's Backspace key sends; in a script a byte like any other
      return from_script ? Decoded(KeyKind::kIgnored, 1, bytes.front())
                         : Decoded(KeyKind::kBackspace, 1, 0x08);
    case kEscape: {
      // A script's bytes are keys one by one: no sequence is decoded from them.
      if (from_script) return Decoded(KeyKind::kEscape, 1, kEscape);
      if (const std::optional<DecodedKey> sequence = IntroducedSequence(bytes)) {
        if (sequence->length != 0 || more_may_follow) return *sequence;
        // Nothing more came. ESC alone is Esc; ESC [ or ESC O left unfinished (Alt+[,
        // Alt+Shift+O, a sequence cut short), which is all there is, one ignored key.
        if (bytes.size() == 1) return Decoded(KeyKind::kEscape, 1, kEscape);
        return Decoded(KeyKind::kIgnored, bytes.size());
      }
      return AltKey(bytes, more_may_follow);
    }
    default:
      return Decoded(KeyKind::kIgnored, 1, bytes.front());
  }
}

}  // namespace powconv
