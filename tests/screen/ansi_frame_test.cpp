/*
 * Checks how a screen frame becomes terminal bytes: the codes of single cells, the part of the
 * screen a window shows, and the painter's output. A FramePainter remembers what it drew last, so
 * the tests send several frames through one painter and look at what each adds. Where the exact
 * bytes don't matter, a TerminalModel applies them in order and its window is compared with the
 * frame.
 */
#include "screen/ansi_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "screen/terminal_model.h"

namespace powconv {
namespace {

ScreenFrame BlankFrame() {
  ScreenFrame frame;
  frame.cells.assign(static_cast<std::size_t>(kScreenRows * frame.width), Cell{});
  return frame;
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
    // The top three bits of the lead byte must agree with the length: Ç is C3 87, and C3h & E0h is
    // C0h; ░ is E2 96 91, and E2h & E0h is E0h.
    EXPECT_EQ(static_cast<unsigned char>(glyph[0]) & 0xE0u, glyph.size() == 2 ? 0xC0u : 0xE0u);
    seen.insert(glyph);
  }
  EXPECT_EQ(seen.size(), 128u);
}

// The low four bits are the foreground, bits 4 to 6 the background, bit 7 blinking. The PC numbers
// blue 1 and red 4, ANSI the reverse, so background 1 becomes 44 and background 4 becomes 41.
// Foregrounds 8 to 15 use 90 to 97.
TEST(AttributeCodesTest, PcPaletteAsAnsiColours) {
  EXPECT_EQ(AttributeCodes(0x07), "\x1b[0;37;40m");
  EXPECT_EQ(AttributeCodes(0x1F), "\x1b[0;97;44m");    // bright white on blue
  EXPECT_EQ(AttributeCodes(0x09), "\x1b[0;94;40m");    // light blue
  EXPECT_EQ(AttributeCodes(0x46), "\x1b[0;33;41m");    // brown on red
  EXPECT_EQ(AttributeCodes(0x38), "\x1b[0;90;46m");    // dark grey on cyan
  EXPECT_EQ(AttributeCodes(0xAE), "\x1b[0;93;42;5m");  // blinking yellow on green
}

// The view moves just far enough to hold the cursor: 20 rows with the cursor in row 23 start at 23
// - 20 + 1 = 4, and 60 columns with column 72 start at 13. A larger window still gets no more than
// the screen.
TEST(ViewportTest, TheRowsAndColumnsThatKeepTheCursorInView) {
  struct Case {
    TerminalSize size;
    int width;
    int cursor_row;
    int cursor_column;
    Viewport view;
  };
  const std::vector<Case> cases = {
      {{25, 80}, 80, 24, 79, {0, 0, 25, 80}}, {{40, 120}, 80, 10, 5, {0, 0, 25, 80}},
      {{24, 80}, 80, 23, 0, {0, 0, 24, 80}},  {{24, 80}, 80, 24, 0, {1, 0, 24, 80}},
      {{20, 80}, 80, 19, 0, {0, 0, 20, 80}},  {{20, 80}, 80, 23, 0, {4, 0, 20, 80}},
      {{25, 60}, 80, 3, 59, {0, 0, 25, 60}},  {{25, 60}, 80, 3, 72, {0, 13, 25, 60}},
      {{25, 60}, 40, 3, 39, {0, 0, 25, 40}},  {{10, 30}, 40, 15, 35, {6, 6, 10, 30}},
  };
  for (const Case& c : cases) {
    ScreenFrame frame = BlankFrame();
    frame.width = c.width;
    frame.cursor_row = c.cursor_row;
    frame.cursor_column = c.cursor_column;
    EXPECT_EQ(ViewportFor(frame, c.size), c.view)
        << c.size.rows << "x" << c.size.columns << " at " << c.cursor_row << "," << c.cursor_column;
  }
}

TEST(FramePainterTest, TheFirstPaintDrawsTheWholeWindowThenNothingWhenNothingChanged) {
  struct Case {
    TerminalSize size;
    int width;
    bool border;
  };
  for (const Case& c : {Case{{25, 80}, 80, true}, Case{{40, 120}, 80, true},
                        Case{{30, 60}, 40, true}, Case{{40, 120}, 80, false},
                        Case{{20, 70}, 80, true}}) {
    SCOPED_TRACE(std::to_string(c.size.rows) + "x" + std::to_string(c.size.columns));
    ScreenFrame frame = BlankFrame();
    frame.width = c.width;
    frame.cells.assign(static_cast<std::size_t>(kScreenRows * c.width), Cell{' ', 0x1F});
    frame.at(0, 0).character = 'H';
    if (c.border) frame.border_colour = 9;
    FramePainter painter;
    std::string bytes;
    painter.Paint(frame, c.size, bytes);
    // Wrapping has to be off before the first glyph, or filling a row to the window's last column
    // could carry the cursor into the next row.
    EXPECT_TRUE(bytes.starts_with("\x1b[?7l\x1b[?25l\x1b[1H\x1b[0;97;44mH "));
    TerminalModel model(c.size);
    model.Apply(bytes);
    model.ExpectShows(frame);  // with every cell outside the screen in the border colour
    std::string again;
    painter.Paint(frame, c.size, again);
    EXPECT_EQ(again, "");
  }
}

TEST(FramePainterTest, AnEchoedKeyCostsOneByteAndAnErasedOneThree) {
  ScreenFrame frame = BlankFrame();
  frame.cursor_row = 9;
  frame.cursor_column = 45;
  frame.cursor_shown = true;
  FramePainter painter;
  std::string bytes;
  painter.Paint(frame, {25, 80}, bytes);
  struct Step {
    char character;  // written at the cursor's cell; 0 for an erase one cell left
    std::string bytes;
  };
  for (const Step& step : {Step{'A', "A"}, Step{'B', "B"}, Step{0, "\b \b"}, Step{'C', "C"}}) {
    if (step.character != 0) {
      frame.at(frame.cursor_row, frame.cursor_column++).character = step.character;
    } else {
      // After A and B the cursor is in column 47, so the erase blanks column 46 and stays there:
      // back, a blank over the B, back again.
      frame.at(frame.cursor_row, --frame.cursor_column).character = ' ';
    }
    bytes.clear();
    painter.Paint(frame, {25, 80}, bytes);
    EXPECT_EQ(bytes, step.bytes);
  }
}

TEST(FramePainterTest, TheWindowShowsEveryFrameThroughChangesScrollsResizesAndForgetting) {
  // The fixed seed and the plain remainder repeat the same frames on each run; the results of the
  // standard distributions vary between libraries.
  std::mt19937 random(20240601);
  const auto pick = [&](int below) {
    return static_cast<int>(random() % static_cast<unsigned>(below));
  };
  const std::vector<TerminalSize> sizes = {{25, 80}, {20, 80}, {40, 120}, {12, 50}, {25, 80}};
  const std::array<std::uint8_t, 3> attributes = {0x1F, 0x07, 0x4E};
  // ESC is among the characters because it must be drawn as its glyph; sent raw, it would start a
  // control sequence.
  const std::array<char, 5> characters = {'x', ' ', '\x1b', '\xc9', '~'};
  ScreenFrame frame = BlankFrame();
  frame.border_colour = 9;
  FramePainter painter;
  for (const TerminalSize size : sizes) {
    SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.columns));
    // The new model starts with '?' in all cells, so a painter that relied on its old picture
    // would leave some behind.
    TerminalModel model(size);
    painter.Forget();  // a resize: the terminal's contents are unknown
    for (int step = 0; step < 60; ++step) {
      for (int changes = pick(40); changes > 0; --changes) {
        frame.at(pick(kScreenRows), pick(80)) = Cell{characters[static_cast<std::size_t>(pick(5))],
                                                     attributes[static_cast<std::size_t>(pick(3))]};
      }
      if (pick(3) == 0) frame.cursor_row = pick(kScreenRows);
      frame.cursor_column = pick(80);
      frame.cursor_shown = pick(2) == 0;
      std::string bytes;
      painter.Paint(frame, size, bytes);
      model.Apply(bytes);
      ASSERT_NO_FATAL_FAILURE(model.ExpectShows(frame)) << "step " << step;
    }
  }
}

}  // namespace
}  // namespace powconv
