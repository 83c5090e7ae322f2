/*
 * Compares two text screens row by row and appends the escape sequences and UTF-8 glyphs that
 * bring a terminal from one to the other. EncodeFrame picks the rows, AppendRow emits a picked row
 * whole, and Cp437Glyph and AttributeCodes translate its character and colour bytes by table.
 * Nothing about the terminal is remembered between calls: the caller supplies the earlier frame
 * and owns the output string.
 */
#include "platform/ansi_frame.h"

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

// Frame positions count from 0 and the terminal's from 1, so row 0, column 0 becomes ESC[1;1H.
void AppendCursorMove(int row, int column, std::string& out) {
  out += "\x1b[";
  out += std::to_string(row + 1);
  out += ';';
  out += std::to_string(column + 1);
  out += 'H';
}

// Reads both frames by the width of `frame`, so the two must be equally wide; EncodeFrame checks
// that first.
bool RowDiffers(const ScreenFrame& frame, const ScreenFrame& previous, int row) {
  for (int column = 0; column < frame.width; ++column) {
    if (frame.at(row, column) != previous.at(row, column)) return true;
  }
  return false;
}

void AppendRow(const ScreenFrame& frame, int row, std::string& out) {
  AppendCursorMove(row, 0, out);
  // No attribute byte equals -1, so the first cell sends its colours whatever the terminal had set
  // before.
  int shown_attribute = -1;  // none yet on this row
  for (int column = 0; column < frame.width; ++column) {
    const Cell& cell = frame.at(row, column);
    if (cell.attribute != shown_attribute) {
      out += AttributeCodes(cell.attribute);
      shown_attribute = cell.attribute;
    }
    out += Cp437Glyph(static_cast<std::uint8_t>(cell.character));
  }
}

}  // namespace

std::string_view Cp437Glyph(std::uint8_t byte) {
  if (byte >= 0x80) return kHighGlyphs[byte - 0x80u];
  if (byte < 0x20) return kControlGlyphs[byte];
  if (byte == 0x7F) return kDeleteGlyph;
  // The result is a view, so the one-byte texts need storage that outlives the call; this table is
  // built once and kept.
  static const std::array<char, 0x80> kAscii = [] {
    std::array<char, 0x80> ascii{};
    for (std::size_t i = 0; i < ascii.size(); ++i) ascii[i] = static_cast<char>(i);
    return ascii;
  }();
  return {&kAscii[byte], 1};
}

std::string AttributeCodes(std::uint8_t attribute) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  // The leading 0 resets first, which clears a blink left by an earlier cell. Attribute 1Eh has
  // foreground 14, so 90 + 3, and background 1, so 40 + 4: ESC[0;93;44m.
  std::string codes = "\x1b[0;";
  codes += std::to_string((foreground < 8 ? 30 : 90) + kAnsiColour[foreground & 0x07]);
  codes += ';';
  codes += std::to_string(40 + kAnsiColour[static_cast<std::size_t>(background)]);
  if ((attribute & kBlinkBit) != 0) codes += ";5";
  codes += 'm';
  return codes;
}

void EncodeFrame(const ScreenFrame& frame, const ScreenFrame* previous, int visible_rows,
                 std::string& out) {
  const bool unknown = previous == nullptr || previous->width != frame.width;
  // `out` may already hold bytes, so growth past this mark is what tells that a row was drawn.
  const std::size_t start = out.size();
  for (int row = 0; row < kScreenRows && row < visible_rows; ++row) {
    if (unknown || RowDiffers(frame, *previous, row)) AppendRow(frame, row, out);
  }
  const bool rows_drawn = out.size() != start;
  const bool cursor_moved = unknown || previous->cursor_row != frame.cursor_row ||
                            previous->cursor_column != frame.cursor_column;
  if (rows_drawn) out += "\x1b[0m";
  // Drawing a row moves the terminal's cursor, so it is put back even when its place in the frame
  // is unchanged.
  if (rows_drawn || cursor_moved) AppendCursorMove(frame.cursor_row, frame.cursor_column, out);
  if (unknown || previous->cursor_shown != frame.cursor_shown) {
    out += frame.cursor_shown ? "\x1b[?25h" : "\x1b[?25l";
  }
}

}  // namespace powconv
