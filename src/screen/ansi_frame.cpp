/*
 * Turns screen frames of code page 437 cells into ANSI codes, appended to the caller's string;
 * nothing is sent to a terminal here. Paint chooses the part of the frame that fits the window,
 * then redraws either the whole window or only the runs of cells that differ from the last frame.
 * Both ways keep track of the cursor place and attribute the terminal was left with, so that codes
 * which would change nothing are left out. This holds only while the terminal receives all the
 * output in order; after a loss, Forget makes the next Paint draw everything.
 */
#include "screen/ansi_frame.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace powconv {

namespace {

// Code page 437 from 80h to FFh.
constexpr std::array<std::string_view, 128> kHighGlyphs = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0",
};

// The PC's symbols for the control bytes 00h to 1Fh (00h shows as a blank).
constexpr std::array<std::string_view, 32> kControlGlyphs = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
};

constexpr std::string_view kDeleteGlyph = "⌂";

// ANSI colour numbers in the order of the PC palette: black, blue, green, cyan, red, magenta,
// brown (ANSI yellow), light grey.
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::uint8_t kBlinkBit = 0x80;

constexpr std::string_view kWrapOff = "\x1b[?7l";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr int kMaxRewrittenGap = 3;

// Colours for the cells outside the screen: the border colour as background (the light ones,
// 8..15, as the bright backgrounds 100-107).
void AppendBorderCodes(std::uint8_t colour, std::string& out) {
  out += "\x1b[0;";
  // Colour 1 gives 40 + 4 = 44, and colour 12 gives 100 + 1 = 101.
  out += std::to_string((colour < 8 ? 40 : 100) + kAnsiColour[colour & 0x07u]);
  out += 'm';
}

}  // namespace

// Control bytes come back as symbols, so a cell holding 1Bh cannot begin an escape sequence on the
// terminal.
std::string_view Cp437Glyph(std::uint8_t byte) {
  if (byte >= 0x80) return kHighGlyphs[byte - 0x80u];
  if (byte < 0x20) return kControlGlyphs[byte];
  if (byte == 0x7F) return kDeleteGlyph;
  // The returned view needs storage that outlives the call, which the parameter does not; hence a
  // static table.
  static const std::array<char, 0x80> kAscii = [] {
    std::array<char, 0x80> ascii{};
    for (std::size_t i = 0; i < ascii.size(); ++i) ascii[i] = static_cast<char>(i);
    return ascii;
  }();
  return {&kAscii[byte], 1};
}

// The leading 0 resets first, so a blink from the previous attribute does not linger. Attribute
// 9Eh has foreground 14 (90 + 3), background 1 (40 + 4) and the blink bit, which gives ESC
// [0;93;44;5m.
std::string AttributeCodes(std::uint8_t attribute) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  std::string codes = "\x1b[0;";
  codes += std::to_string((foreground < 8 ? 30 : 90) + kAnsiColour[foreground & 0x07]);
  codes += ';';
  codes += std::to_string(40 + kAnsiColour[static_cast<std::size_t>(background)]);
  if ((attribute & kBlinkBit) != 0) codes += ";5";
  codes += 'm';
  return codes;
}

// Scrolls just far enough to keep the cursor in view: with 10 rows and the cursor on row 24, top
// is 24 - 10 + 1 = 15, and rows 15 to 24 show.
Viewport ViewportFor(const ScreenFrame& frame, TerminalSize size) {
  Viewport view;
  view.rows = std::clamp(size.rows, 1, kScreenRows);
  view.columns = std::clamp(size.columns, 1, frame.width);
  view.top = frame.cursor_row < view.rows ? 0 : frame.cursor_row - view.rows + 1;
  view.left = frame.cursor_column < view.columns ? 0 : frame.cursor_column - view.columns + 1;
  return view;
}

void FramePainter::Paint(const ScreenFrame& frame, TerminalSize size, std::string& out) {
  const Viewport view = ViewportFor(frame, size);
  // A viewport that merely scrolled does not count as a new window: PaintChanges compares through
  // the old and new views.
  const bool same_window = known_ && size == size_ && frame.width == shown_.width &&
                           frame.border_colour == shown_.border_colour;
  if (!frame.cursor_shown && cursor_visible_) {
    out += kHideCursor;
    cursor_visible_ = false;
  }
  // Saved before view_ is replaced, because shown_ must still be read through the view it was
  // painted with.
  const Viewport shown_view = view_;
  size_ = size;
  view_ = view;
  if (same_window) {
    PaintChanges(frame, shown_view, out);
  } else {
    PaintWhole(frame, out);
  }
  // Stored only after painting, which compares against the old frame, and before PlaceCursor,
  // which reads the new cursor from it.
  shown_ = frame;
  known_ = true;
  if (frame.cursor_shown) {
    PlaceCursor(out);
    if (!cursor_visible_) out += kShowCursor;
    cursor_visible_ = true;
  }
}

void FramePainter::PlaceCursor(std::string& out) {
  if (known_) MoveTo({shown_.cursor_row - view_.top, shown_.cursor_column - view_.left}, out);
}

// cursor_visible_ needs no reset: with known_ false the next Paint goes through PaintWhole, which
// hides the cursor and records that.
void FramePainter::Forget() {
  known_ = false;
  attribute_ = -1;
  cursor_known_ = false;
}

void FramePainter::PaintWhole(const ScreenFrame& frame, std::string& out) {
  out += kWrapOff;
  out += kHideCursor;
  cursor_visible_ = false;
  attribute_ = -1;
  cursor_known_ = false;
  for (int row = 0; row < size_.rows; ++row) {
    // Rows below the view have no screen columns, so the border fills them from column 0.
    const int screen_columns = row < view_.rows ? view_.columns : 0;
    if (screen_columns > 0) WriteCells(frame, row, 0, screen_columns, out);
    if (frame.border_colour && screen_columns < size_.columns) {
      PaintBorder(*frame.border_colour, row, screen_columns, out);
    }
  }
}

// Blank cells in the border colour, written out rather than erased: not every terminal erases
// in the current background.
void FramePainter::PaintBorder(std::uint8_t colour, int row, int from, std::string& out) {
  MoveTo({row, from}, out);
  AppendBorderCodes(colour, out);
  // The border's codes match no tracked attribute, so the next cell must write its own.
  attribute_ = -1;
  out.append(static_cast<std::size_t>(size_.columns - from), ' ');
  cursor_known_ = false;  // at the last column, where it stays with wrapping off
}

void FramePainter::PaintChanges(const ScreenFrame& frame, const Viewport& shown_view,
                                std::string& out) {
  // Equal window size and frame width give both views the same extent, so one row and column is
  // valid in either.
  const auto changed = [&](int row, int column) {
    return CellAt(frame, view_, row, column) != CellAt(shown_, shown_view, row, column);
  };
  for (int row = 0; row < view_.rows; ++row) {
    int column = 0;
    while (column < view_.columns) {
      if (!changed(row, column)) {
        ++column;
        continue;
      }
      // A run of changed cells; a short gap of unchanged ones costs less than a cursor move.
      const int start = column;
      int end = column + 1;
      // The gap is counted from the last changed cell: changes at columns 5 and 9 make one run, at
      // 5 and 10 two.
      for (int next = end; next < view_.columns && next - end <= kMaxRewrittenGap; ++next) {
        if (changed(row, next)) end = next + 1;
      }
      WriteCells(frame, row, start, end, out);
      column = end;
    }
  }
}

void FramePainter::WriteCells(const ScreenFrame& frame, int row, int from, int to,
                              std::string& out) {
  MoveTo({row, from}, out);
  bool single_bytes = true;
  for (int column = from; column < to; ++column) {
    const Cell& cell = CellAt(frame, view_, row, column);
    SetAttribute(cell.attribute, out);
    const std::string_view glyph = Cp437Glyph(static_cast<std::uint8_t>(cell.character));
    single_bytes = single_bytes && glyph.size() == 1;
    out += glyph;
  }
  // A glyph a terminal may draw wide, or the last column (where the cursor stays with wrapping
  // off), leaves the cursor's place in doubt.
  cursor_known_ = single_bytes && to < size_.columns;
  cursor_ = {row, to};
}

// Terminal positions count from 1, and a column left out means the first. A relative move needs a
// known cursor on the same row and is taken only when shorter: from column 10 to 12 on row 4, ESC
// [2C (4 bytes) beats ESC [5;13H (7 bytes).
void FramePainter::MoveTo(Position target, std::string& out) {
  if (cursor_known_ && cursor_ == target) return;
  std::string move = "\x1b[" + std::to_string(target.row + 1);
  if (target.column > 0) move += ';' + std::to_string(target.column + 1);
  move += 'H';
  if (cursor_known_ && cursor_.row == target.row) {
    const int left = cursor_.column - target.column;
    std::string along;
    if (target.column == 0) {
      along = "\r";
    } else if (left == 1) {
      along = "\b";
    } else {
      along = "\x1b[" + std::to_string(left > 0 ? left : -left) + (left > 0 ? 'D' : 'C');
    }
    if (along.size() < move.size()) move = along;
  }
  out += move;
  cursor_ = target;
  cursor_known_ = true;
}

void FramePainter::SetAttribute(std::uint8_t attribute, std::string& out) {
  if (attribute_ == attribute) return;
  out += AttributeCodes(attribute);
  attribute_ = attribute;
}

const Cell& FramePainter::CellAt(const ScreenFrame& frame, const Viewport& view, int row,
                                 int column) const {
  // Window positions become frame positions here: with top 15, window row 2 is frame row 17.
  return frame.at(view.top + row, view.left + column);
}

}  // namespace powconv
