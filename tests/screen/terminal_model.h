// A model of a terminal window for tests of what the painter writes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "screen/ansi_frame.h"

namespace powconv {

// What a terminal with wrapping off shows after the painter's bytes: each cell's glyph and the
// SGR sequence it was written with, and the cursor. It knows exactly the codes the painter uses.
class TerminalModel {
 public:
  // No colour sequence equals "?", so a cell the painter has not reached fails the comparison,
  // even if its glyph happened to match.
  explicit TerminalModel(TerminalSize size)
      : size_(size), cells_(static_cast<std::size_t>(size.rows * size.columns), {"?", "?"}) {}

  // Cells, colours and cursor carry over from call to call, but a partial sequence or glyph does
  // not: each call must end on a whole one.
  void Apply(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte == 0x1b) {
        ASSERT_EQ(bytes[i + 1], '[');
        // Digits, ';' and '?' lie below 40h and the letter that ends a sequence above it, so the
        // scan over "0;37;40m" stops at the m.
        std::size_t end = i + 2;
        while (bytes[end] < 0x40) ++end;
        Control(bytes.substr(i, end + 1 - i));
        i = end + 1;
      } else if (byte == '\r') {
        column_ = 0;
        ++i;
      } else if (byte == '\b') {
        column_ = std::max(column_ - 1, 0);
        ++i;
      } else {
        // The UTF-8 lead byte tells the glyph's length: 41h is one byte, C3h starts two, E2h
        // three.
        const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        ASSERT_FALSE(wrap_);
        At(row_, column_) = {std::string(bytes.substr(i, length)), sgr_};
        // With wrapping off the cursor stays in the last column, and a further glyph would
        // overwrite that cell.
        column_ = std::min(column_ + 1, size_.columns - 1);
        i += length;
      }
    }
  }

  // Expects the window to show `frame` as the painter places it, border cells included.
  void ExpectShows(const ScreenFrame& frame) {
    const Viewport view = ViewportFor(frame, size_);
    for (int row = 0; row < size_.rows; ++row) {
      for (int column = 0; column < size_.columns; ++column) {
        const Shown& shown = At(row, column);
        if (row < view.rows && column < view.columns) {
          const Cell& cell = frame.at(view.top + row, view.left + column);
          ASSERT_EQ(shown.glyph, Cp437Glyph(static_cast<std::uint8_t>(cell.character)))
              << row << "," << column;
          ASSERT_EQ(shown.sgr, AttributeCodes(cell.attribute)) << row << "," << column;
        } else if (frame.border_colour) {
          ASSERT_EQ(shown.glyph, " ") << row << "," << column;
          ASSERT_EQ(shown.sgr, kLightBlueBorder) << row << "," << column;
        }
      }
    }
    // A hidden cursor may rest anywhere, so its position counts just while it is shown.
    if (frame.cursor_shown) {
      EXPECT_TRUE(cursor_visible_);
      EXPECT_EQ(row_, frame.cursor_row - view.top);
      EXPECT_EQ(column_, frame.cursor_column - view.left);
    } else {
      EXPECT_FALSE(cursor_visible_);
    }
  }

  // The glyphs of window row `row`.
  std::string Row(int row) {
    std::string glyphs;
    for (int column = 0; column < size_.columns; ++column) glyphs += At(row, column).glyph;
    return glyphs;
  }

  static constexpr std::string_view kLightBlueBorder = "\x1b[0;104m";

 private:
  struct Shown {
    std::string glyph;
    std::string sgr;
  };

  Shown& At(int row, int column) {
    return cells_[static_cast<std::size_t>(row * size_.columns + column)];
  }

  void Control(std::string_view sequence) {
    const char final_byte = sequence.back();
    // Drops ESC, '[' and the final letter: "\x1b[12;40H" has 8 bytes and leaves the 5 of "12;40".
    const std::string_view parameters = sequence.substr(2, sequence.size() - 3);
    // atoi stops at the ';', so "12;40" gives 12. A missing number counts as 1.
    const int first = parameters.empty() ? 1 : std::atoi(std::string(parameters).c_str());
    switch (final_byte) {
      case 'H': {
        const std::size_t separator = parameters.find(';');
        // Sequences count rows and columns from 1, the model from 0; positions beyond the window
        // are pulled to its edge.
        row_ = std::clamp(first, 1, size_.rows) - 1;
        column_ = separator == std::string_view::npos
                      ? 0
                      : std::clamp(std::atoi(std::string(parameters.substr(separator + 1)).c_str()),
                                   1, size_.columns) -
                            1;
        break;
      }
      case 'C':
        column_ = std::min(column_ + first, size_.columns - 1);
        break;
      case 'D':
        column_ = std::max(column_ - first, 0);
        break;
      case 'K':
        // Erased cells take the colours now in force, which lets the painter fill a border this
        // way. The cursor does not move.
        for (int column = column_; column < size_.columns; ++column) At(row_, column) = {" ", sgr_};
        break;
      case 'J':
        for (int row = row_; row < size_.rows; ++row) {
          for (int column = row == row_ ? column_ : 0; column < size_.columns; ++column) {
            At(row, column) = {" ", sgr_};
          }
        }
        break;
      case 'm':
        // Replaces the old colours instead of adding to them. That fits codes that begin with the
        // reset 0, and keeps the text comparable with AttributeCodes().
        sgr_ = std::string(sequence);
        break;
      case 'h':
      case 'l':
        if (parameters == "?25") cursor_visible_ = final_byte == 'h';
        if (parameters == "?7") wrap_ = final_byte == 'h';
        break;
      default:
        FAIL() << "unexpected sequence " << sequence.substr(1);
    }
  }

  TerminalSize size_;
  std::vector<Shown> cells_;
  std::string sgr_ = "?";
  int row_ = 0;
  int column_ = 0;
  // Cursor and wrapping start switched on, so the painter has to turn them off itself.
  bool cursor_visible_ = true;
  bool wrap_ = true;
};

}  // namespace powconv
