// The text screen and keyboard of the dialogue: 25 rows of ScreenWidth colour cells, a cursor,
// the border colour, and typed answers with their editing and field taking. The console keeps
// the whole screen in memory and hands frames to a Terminal (src/screen/terminal.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "errors/scoped_allocator.h"
#include "screen/terminal.h"
#include "textio/print.h"

namespace powconv {

inline constexpr std::size_t kMaxLineLength = 255;
inline constexpr int kScrollRows = 24;  // rows 0..23 scroll; row 24 never does

// Thrown when the keyboard has no more keys (a script or pipe ran out, or the run was told to
// stop). Not a Failure: the dialogue ends the run on it.
class KeyboardClosed : public std::exception {
 public:
  const char* what() const noexcept override { return "the keyboard input ended"; }
};

class Console {
 public:
  // A console on `terminal`: the width and cursor row the terminal reports (column 0),
  // TextAttribute 07h, every cell blank in 07h, the cursor hidden, no border colour yet.
  explicit Console(Terminal& terminal);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  int ScreenRow() const { return frame_.cursor_row; }
  int ScreenColumn() const { return frame_.cursor_column; }
  int ScreenWidth() const { return frame_.width; }
  std::uint8_t TextAttribute() const { return attribute_; }
  std::optional<std::uint8_t> BorderColour() const { return frame_.border_colour; }
  bool CursorShown() const { return frame_.cursor_shown; }

  // Sets the colour byte of later writing, scrolling and clearing (07h for the failure report).
  void SetTextAttribute(std::uint8_t attribute) { attribute_ = attribute; }

  // Takes each given value in turn: foreground 0..31 (low four bits the colour, 16..31 blink),
  // background 0..15 (low three bits), border 0..15. A value out of range raises 5 and leaves
  // the values taken before it in force. A new border shows at once once anything was written.
  void SetColours(std::optional<int> foreground, std::optional<int> background,
                  std::optional<int> border);

  // Blanks all 25 rows in TextAttribute; the cursor goes to row 0, column 0.
  void ClearScreen();

  // Puts each character into the cursor's cell and moves right; NewLine at the right edge.
  void WriteText(std::string_view text);

  // Column 0 of the next row; on row 23 rows 0..23 scroll up by one instead, and from row 24
  // the cursor goes to row 23 with the same scroll. Row 24 itself never scrolls.
  void NewLine();

  // Takes the next key, whatever it is, and drops it. Writes nothing. Throws KeyboardClosed.
  void WaitForKey();

  // Writes `prompt` (wrapping, no fit rule) and "? ", reads a line (ReadLine), ends it with
  // NewLine and sets the field position to the line's start. Throws KeyboardClosed.
  void KeyboardInput(std::string_view prompt);

  // The next field of the last typed line: leading blanks skipped; a quoted text up to its
  // closing quote (or the line end), then blanks and one comma passed over; otherwise the text
  // up to the next comma (passed over) or the line end, its trailing blanks kept. Raises 14
  // when there is no room for the text.
  std::string TakeField();

  // The last typed line, up to 255 characters.
  const std::string& LineBuffer() const { return line_; }

  // The next key as a keyboard device delivers it, without echo: a character as itself, Enter
  // 0Dh, Backspace 08h, Esc 1Bh, another single-byte key as its byte; keys that are sequences
  // (arrows, function keys) give nothing and are skipped. Throws KeyboardClosed.
  char TakeKeyByte();

  char CellCharacter(int row, int column) const { return frame_.at(row, column).character; }
  std::uint8_t CellAttribute(int row, int column) const { return frame_.at(row, column).attribute; }
  // The characters of `row`, all ScreenWidth of them, trailing blanks kept.
  std::string RowText(int row) const;

  // Hands the current frame to the terminal, once the run has written anything (a clearing, a
  // text or a line end): before that nothing is drawn. Runs before every key wait; the driver
  // calls it before each slow host call (an opening, a directory search) too.
  void Present();

  // End of the run: the terminal shows the screen as it is, with the cursor at its position
  // and back to its shape and visibility at start.
  void RestoreCursor();

  // True after RestoreCursor when a line written to the terminal next (a stop line on standard
  // error) must begin with a line end: see Terminal::NeedsFreshLine.
  bool NeedsFreshLine() const;

 private:
  // The next key from the terminal, the frame presented first. Throws KeyboardClosed.
  Key NextKey();
  void ReadLine();
  // ReadLine's erasing of the last typed character: one cell left, a blank, one cell left.
  void EraseLastCharacter();
  // One cell left; from column 0 to the last column of the row above; not at all at (0, 0).
  void MoveLeft();
  void ScrollUp();
  void FillRow(int row);

  Terminal& terminal_;
  ScreenFrame frame_;
  std::uint8_t attribute_ = 0x07;
  std::string line_;
  std::size_t field_position_ = 0;
  bool written_ = false;  // anything cleared or written: frames may be drawn
};

// Copies a field's text into new memory, or gives nullopt when there is none; tests replace it
// to make TakeField raise 14.
using FieldAllocator = std::optional<std::string> (*)(std::string_view text);

// The seam TakeField takes a field's memory through.
AllocatorSeam<FieldAllocator>& FieldAllocation();

// Installs an allocator for TakeField while it lives.
using ScopedFieldAllocator = ScopedAllocator<FieldAllocator, FieldAllocation>;

// The print operations on the screen: an item that does not fit the rest of the row starts a
// new row first; a comma writes ZoneBlanks blanks, or performs NewLine when the column plus
// the blanks plus 14 reaches the width; a line end is NewLine.
class ScreenPrintTarget final : public PrintTarget {
 public:
  explicit ScreenPrintTarget(Console& console) : console_(console) {}
  void PrintItem(std::string_view text) override;
  void PrintComma() override;
  void PrintLineEnd() override { console_.NewLine(); }

 private:
  Console& console_;
};

// The run's console, for the dialogue and the SCRN:/KYBD: channels: the installed one. Calling
// it with none installed is a fault of the program (asserted).
Console& CurrentConsole();

// Installs `console` as the current console for as long as it lives.
class ScopedConsole {
 public:
  explicit ScopedConsole(Console& console);
  ~ScopedConsole();
  ScopedConsole(const ScopedConsole&) = delete;
  ScopedConsole& operator=(const ScopedConsole&) = delete;

 private:
  Console* previous_;
};

}  // namespace powconv
