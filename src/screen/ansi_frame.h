// How a screen frame looks on an ANSI terminal: the PC text palette as ANSI colours, the code
// page 437 glyphs as UTF-8, which part of the screen a terminal's window shows, and the bytes
// that bring the window from what it showed to the next frame.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "screen/terminal.h"

namespace powconv {

// The UTF-8 text of the PC screen's glyph for `byte` (code page 437): 20h..7Eh as themselves,
// the PC's symbols for 01h..1Fh and 7Fh, the code page's letters, box and maths glyphs for
// 80h..FFh, and a blank for 00h.
std::string_view Cp437Glyph(std::uint8_t byte);

// The SGR sequence for a PC colour byte: foreground 30-37 or, for the light colours 8..15,
// 90-97; background 40-47; the blink bit as blink (SGR 5).
std::string AttributeCodes(std::uint8_t attribute);

// The part of the 25 x width screen a window shows, from screen row `top` and column `left`.
struct Viewport {
  int top = 0;
  int left = 0;
  int rows = kScreenRows;
  int columns = 80;

  friend bool operator==(const Viewport&, const Viewport&) = default;
};

// The rows and columns of `frame` that a window of `size` shows. Where the window is smaller,
// the cursor stays in view: the rows ending at the cursor row, or the first ones while the
// cursor is above them; the same for columns.
Viewport ViewportFor(const ScreenFrame& frame, TerminalSize size);

// Keeps what a terminal window shows (the frame last painted, its colours, its cursor) and
// writes only what the next frame changes. The terminal is expected to have automatic wrapping
// off.
class FramePainter {
 public:
  // Appends to `out` the bytes that bring a window of `size` to `frame`. With nothing known
  // (at first, after Forget, or when the size, the width or the border changed) the whole
  // window: its viewport, and every cell outside the screen in the border colour (left as it
  // is while there is none). Otherwise only the cells that changed, each run of them placed by
  // one cursor move, and the cursor's place and visibility.
  void Paint(const ScreenFrame& frame, TerminalSize size, std::string& out);

  // Appends the bytes that put the terminal's cursor where the last painted frame has it.
  void PlaceCursor(std::string& out);

  // What the window shows is unknown now (a failed write, a stop, a resize): the next Paint
  // draws everything.
  void Forget();

 private:
  struct Position {
    int row = 0;
    int column = 0;
    friend bool operator==(const Position&, const Position&) = default;
  };

  void PaintWhole(const ScreenFrame& frame, std::string& out);
  // The cells that differ from what the window showed through `shown_view`.
  void PaintChanges(const ScreenFrame& frame, const Viewport& shown_view, std::string& out);
  // Writes the cells of window row `row` from column `from` up to `to` (exclusive).
  void WriteCells(const ScreenFrame& frame, int row, int from, int to, std::string& out);
  // Window row `row` from column `from` to its end in the border colour.
  void PaintBorder(std::uint8_t colour, int row, int from, std::string& out);
  void MoveTo(Position target, std::string& out);
  void SetAttribute(std::uint8_t attribute, std::string& out);
  const Cell& CellAt(const ScreenFrame& frame, const Viewport& view, int row, int column) const;

  bool known_ = false;
  ScreenFrame shown_;
  TerminalSize size_;
  Viewport view_;
  int attribute_ = -1;  // the colour byte the terminal writes with; -1 unknown
  bool cursor_known_ = false;
  Position cursor_;
  bool cursor_visible_ = false;
};

}  // namespace powconv
