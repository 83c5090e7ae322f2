#include "screen/key_decoder.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace powconv {
namespace {

using K = KeyKind;
constexpr Key kIgnoredSequence{K::kIgnored, 0};
constexpr Key kEsc{K::kEscape, 0x1b};

struct Decoded {
  std::vector<Key> keys;
  std::vector<int> cursor_report_rows;
};

// The keys of `bytes` decoded as a whole, with nothing more to come.
Decoded DecodeAll(KeySource source, std::string_view bytes) {
  KeyDecoder decoder(source);
  Decoded all;
  while (!bytes.empty()) {
    const DecodedKey decoded = decoder.Decode(bytes, false);
    if (decoded.key) all.keys.push_back(*decoded.key);
    if (decoded.cursor_report_row) all.cursor_report_rows.push_back(*decoded.cursor_report_row);
    bytes.remove_prefix(decoded.length);
  }
  return all;
}

TEST(KeyDecoderTest, BytesAndSequencesBecomeKeys) {
  struct Case {
    std::string bytes;
    std::vector<Key> keys;
  };
  const std::vector<Case> both = {
      {" A~", {{K::kCharacter, ' '}, {K::kCharacter, 'A'}, {K::kCharacter, '~'}}},
      {"\x08", {{K::kBackspace, 0x08}}},
      {"\r", {{K::kEnter, '\r'}}},
      {"\x1b", {kEsc}},
      {"\t\x03\x80\xff",
       {{K::kIgnored, '\t'}, {K::kIgnored, 0x03}, {K::kIgnored, '\x80'}, {K::kIgnored, '\xff'}}},
  };
  for (const KeySource source : {KeySource::kScript, KeySource::kTerminal}) {
    for (const Case& c : both) EXPECT_EQ(DecodeAll(source, c.bytes).keys, c.keys) << c.bytes;
  }
  const std::vector<Case> from_terminal = {
      {"\x7f", {{K::kBackspace, 0x08}}},
      {"\x1b[D\x1bOD", {{K::kLeftArrow, 0}, {K::kLeftArrow, 0}}},
      {"\x1b[C\x1b[A\x1b[3~\x1b[15~\x1b[1;5D\x1bOP\x1b[[A", std::vector<Key>(7, kIgnoredSequence)},
      // Alt+[ and Alt+Shift+O: left unfinished, one ignored key each, nothing typed.
      {"\x1b[", {kIgnoredSequence}},
      {"\x1bO", {kIgnoredSequence}},
      {"\x1b[1;5", {kIgnoredSequence}},
      // A flood of parameter bytes is cut off after 32 bytes; the rest are typed characters.
      {"\x1b[" + std::string(32, '1') + "~",
       {kIgnoredSequence, {K::kCharacter, '1'}, {K::kCharacter, '1'}, {K::kCharacter, '~'}}},
  };
  for (const Case& c : from_terminal) {
    EXPECT_EQ(DecodeAll(KeySource::kTerminal, c.bytes).keys, c.keys) << c.bytes;
  }
}

TEST(KeyDecoderTest, ScriptAndTerminalRulesDiffer) {
  struct Case {
    std::string bytes;
    std::vector<Key> from_script;
    std::vector<Key> from_terminal;
  };
  const Key kOpen{K::kCharacter, '['};
  const std::vector<Case> cases = {
      {"\n\n", {{K::kEnter, '\r'}, {K::kEnter, '\r'}}, {{K::kIgnored, '\n'}, {K::kIgnored, '\n'}}},
      {"\r\n\r",
       {{K::kEnter, '\r'}, {K::kEnter, '\r'}},  // CR LF is one Enter
       {{K::kEnter, '\r'}, {K::kIgnored, '\n'}, {K::kEnter, '\r'}}},
      // A script's DEL is a byte like any other; a terminal's Backspace key sends it.
      {"\x7f", {{K::kIgnored, 0x7f}}, {{K::kBackspace, 0x08}}},
      // No sequence is decoded from a script: every byte is one key.
      {"\x1b[D", {kEsc, kOpen, {K::kCharacter, 'D'}}, {{K::kLeftArrow, 0}}},
      {"\x1b[", {kEsc, kOpen}, {kIgnoredSequence}},
      // Alt+Y, Alt+Esc, Alt+Up: ESC before a key makes it one ignored key at a terminal.
      {"\x1bY", {kEsc, {K::kCharacter, 'Y'}}, {kIgnoredSequence}},
      {"\x1b\x1b", {kEsc, kEsc}, {kIgnoredSequence}},
      {"\x1b\x1b[A", {kEsc, kEsc, kOpen, {K::kCharacter, 'A'}}, {kIgnoredSequence}},
      {"\x1b\x03x",
       {kEsc, {K::kIgnored, 0x03}, {K::kCharacter, 'x'}},
       {kIgnoredSequence, {K::kCharacter, 'x'}}},
      // The ESC before a cursor report stays Esc, the report a sequence of its own.
      {"\x1b\x1b[3;1R",
       {kEsc,
        kEsc,
        kOpen,
        {K::kCharacter, '3'},
        {K::kCharacter, ';'},
        {K::kCharacter, '1'},
        {K::kCharacter, 'R'}},
       {kEsc, kIgnoredSequence}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeAll(KeySource::kScript, c.bytes).keys, c.from_script) << c.bytes;
    EXPECT_EQ(DecodeAll(KeySource::kTerminal, c.bytes).keys, c.from_terminal) << c.bytes;
  }
}

TEST(KeyDecoderTest, CursorReportsGiveTheirRowAndHugeRowsSaturate) {
  struct Case {
    std::string bytes;
    std::vector<int> rows;
  };
  const std::vector<Case> cases = {
      {"\x1b[12;40R", {11}},
      {"\x1b[1;2R", {0}},  // Shift+F3 has the same form: the reader tells them apart
      {"\x1b[999999999999;1R\x1b[0;0R", {9998, 0}},
      {"\x1b[;5R\x1b[5;R\x1b[5R\x1b[1;2;3R\x1b[?5;1R", {}},
  };
  for (const Case& c : cases) {
    const Decoded decoded = DecodeAll(KeySource::kTerminal, c.bytes);
    EXPECT_EQ(decoded.cursor_report_rows, c.rows) << c.bytes;
    EXPECT_EQ(decoded.keys, std::vector<Key>(decoded.keys.size(), kIgnoredSequence)) << c.bytes;
  }
}

TEST(KeyDecoderTest, AnUnfinishedSequenceWaitsWhenMoreMayFollow) {
  KeyDecoder terminal(KeySource::kTerminal);
  for (std::string_view start : {"\x1b", "\x1b[", "\x1b[1;5", "\x1bO", "\x1b[["}) {
    EXPECT_EQ(terminal.Decode(start, true).length, 0u) << start;
  }
  EXPECT_EQ(terminal.Decode("\x1b[D", true).key, (Key{K::kLeftArrow, 0}));
  KeyDecoder script(KeySource::kScript);
  EXPECT_EQ(script.Decode("\x1b", true).key, kEsc);  // a script's ESC waits for nothing
  EXPECT_EQ(script.Decode("\x1bx", true).key, kEsc);
  EXPECT_EQ(terminal.Decode("\x1b\x1b", true).length, 0u);  // Alt+Esc, or Alt+a sequence
  EXPECT_EQ(terminal.Decode("\x1bx", true).length, 2u);
}

}  // namespace
}  // namespace powconv
