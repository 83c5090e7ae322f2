/*
 * Checks how a screen of character cells becomes terminal bytes, from the single parts up to the
 * whole frame. Glyphs and colour attributes are tested alone first, so a failure there helps
 * explain one in the frame tests. Those encode a frame either against nothing or against the frame
 * shown before it, and look at the bytes that come out.
 */
#include "platform/ansi_frame.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace powconv {
namespace {

ScreenFrame BlankFrame() {
  ScreenFrame frame;
  frame.cells.assign(static_cast<std::size_t>(kScreenRows * frame.width), Cell{});
  return frame;
}

// How many times `part` occurs in `text`.
int Count(const std::string& text, std::string_view part) {
  int count = 0;
  // Stepping on by one byte would count overlapping matches too; for a one-letter `part` it makes
  // no difference.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(Cp437GlyphTest, EveryByteHasItsPcGlyph) {
  struct Case {
    std::uint8_t byte;
    std::string_view glyph;
  };
  for (const Case c :
       {Case{0x00, " "}, Case{0x01, "☺"}, Case{0x1F, "▼"}, Case{0x20, " "}, Case{'A', "A"},
        Case{0x7E, "~"}, Case{0x7F, "⌂"}, Case{0x80, "Ç"}, Case{0x9E, "₧"}, Case{0xB0, "░"},
        Case{0xC9, "╔"}, Case{0xDB, "█"}, Case{0xE1, "ß"}, Case{0xE6, "µ"}, Case{0xFD, "²"},
        Case{0xFE, "■"}, Case{0xFF, "\u00A0"}}) {
    EXPECT_EQ(Cp437Glyph(c.byte), c.glyph) << int{c.byte};
  }
  // Every byte from 80h on is one code point of two or three UTF-8 bytes, all different.
  std::set<std::string_view> seen;
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const std::string_view glyph = Cp437Glyph(static_cast<std::uint8_t>(byte));
    EXPECT_TRUE(glyph.size() == 2 || glyph.size() == 3) << byte;
    // The top three bits of the lead byte tell the length: 110 (C0h) starts two bytes, 111 (E0h)
    // starts three.
    EXPECT_EQ(static_cast<unsigned char>(glyph[0]) & 0xE0u, glyph.size() == 2 ? 0xC0u : 0xE0u);
    seen.insert(glyph);
  }
  EXPECT_EQ(seen.size(), 128u);
}

TEST(AttributeCodesTest, PcPaletteAsAnsiColours) {
  EXPECT_EQ(AttributeCodes(0x07), "\x1b[0;37;40m");
  EXPECT_EQ(AttributeCodes(0x1F), "\x1b[0;97;44m");    // bright white on blue
  EXPECT_EQ(AttributeCodes(0x09), "\x1b[0;94;40m");    // light blue
  EXPECT_EQ(AttributeCodes(0x46), "\x1b[0;33;41m");    // brown on red
  EXPECT_EQ(AttributeCodes(0x38), "\x1b[0;90;46m");    // dark grey on cyan
  // AEh is 1010 1110b: bit 7 adds the 5 for blinking, the next three bits, 010b, give the green
  // background 42, and the low four, 14, give 93.
  EXPECT_EQ(AttributeCodes(0xAE), "\x1b[0;93;42;5m");  // blinking yellow on green
}

TEST(EncodeFrameTest, FirstFrameDrawsEveryRowThenOnlyChanges) {
  ScreenFrame frame = BlankFrame();
  frame.at(0, 0).character = 'H';
  std::string first;
  EncodeFrame(frame, nullptr, kScreenRows, first);
  EXPECT_EQ(Count(first, "H"), 25 + 1 + 1);  // 25 row moves, the letter, the cursor move
  EXPECT_TRUE(first.starts_with("\x1b[1;1H\x1b[0;37;40mH "));
  EXPECT_TRUE(first.ends_with("\x1b[0m\x1b[1;1H\x1b[?25l"));

  std::string same;
  EncodeFrame(frame, &frame, kScreenRows, same);
  EXPECT_EQ(same, "");

  ScreenFrame next = frame;
  next.at(3, 79) = Cell{static_cast<char>(0xC9), 0x1F};
  next.cursor_row = 3;
  next.cursor_column = 5;
  next.cursor_shown = true;
  std::string change;
  EncodeFrame(next, &frame, kScreenRows, change);
  // Row 3 is sent from its first column although only column 79 differs: 79 blanks in the old
  // colours, then the new cell. The frame counts from 0 and the sequences from 1, so a cursor at
  // 3, 5 becomes 4;6.
  EXPECT_EQ(change, "\x1b[4;1H\x1b[0;37;40m" + std::string(79, ' ') + "\x1b[0;97;44m╔" +
                        "\x1b[0m\x1b[4;6H\x1b[?25h");
}

TEST(EncodeFrameTest, RowsBelowTheTerminalAreLeftOut) {
  ScreenFrame frame = BlankFrame();
  std::string bytes;
  EncodeFrame(frame, nullptr, 10, bytes);
  EXPECT_NE(bytes.find("\x1b[10;1H"), std::string::npos);
  EXPECT_EQ(bytes.find("\x1b[11;1H"), std::string::npos);
}

}  // namespace
}  // namespace powconv
