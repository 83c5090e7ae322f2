/*
 * Keeps a text screen in memory as character and attribute cells, and turns keys into edited
 * lines, fields and single bytes. Writing, line ends and clearing change the frame and pass the
 * same step to the terminal as a transcript; the picture itself goes out through Present, which
 * NextKey calls before it asks for a key. KeyboardInput fills line_ and resets field_position_,
 * and TakeField then walks that line one field per call. The print target lays out items and comma
 * zones through the same writing calls.
 */
#include "textio/console.h"

#include <algorithm>
#include <cassert>

#include "errors/failure.h"
#include "errors/memory_shortfall.h"

namespace powconv {

namespace {

constexpr int kLastScrollRow = kScrollRows - 1;
constexpr std::string_view kInputMark = "? ";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

std::optional<std::string> CopyText(std::string_view text) {
  return OnShortfall([&] { return std::optional<std::string>(text); },
                     [] { return std::optional<std::string>(); });
}

AllocatorSeam<FieldAllocator> field_allocation{CopyText};

Console* installed_console = nullptr;

// Raises 5 unless 0 <= value <= maximum.
void CheckColourRange(int value, int maximum) {
  if (value < 0 || value > maximum) RaiseError(kCodeInvalidValue);
}

}  // namespace

Console::Console(Terminal& terminal) : terminal_(terminal) {
  const ScreenStart start = terminal.Start();
  frame_.width = start.width;
  frame_.cells.assign(static_cast<std::size_t>(kScreenRows * start.width), Cell{});
  // Later writes index the cells by this row, so a reported row outside 0..24 is pulled to the
  // nearer edge.
  frame_.cursor_row = std::clamp(start.cursor_row, 0, kScreenRows - 1);
  frame_.cursor_column = 0;
  line_.reserve(kMaxLineLength);  // typing never asks for memory
}

void Console::SetColours(std::optional<int> foreground, std::optional<int> background,
                         std::optional<int> border) {
  if (foreground) {
    CheckColourRange(*foreground, 31);
    const int blink = *foreground >= 16 ? 0x80 : 0;
    // 70h keeps the background and drops the old colour and blink. Foreground 20 over 07h gives
    // 00h | 04h | 80h = 84h.
    attribute_ = static_cast<std::uint8_t>((attribute_ & 0x70) | (*foreground & 0x0F) | blink);
  }
  if (background) {
    CheckColourRange(*background, 15);
    // 8Fh keeps the blink bit and the foreground. Background 9 loses its bit 3 and becomes 1, so
    // 07h turns into 17h.
    attribute_ = static_cast<std::uint8_t>((attribute_ & 0x8F) | ((*background & 0x07) << 4));
  }
  if (border) {
    CheckColourRange(*border, 15);
    frame_.border_colour = static_cast<std::uint8_t>(*border);
    Present();
  }
}

void Console::FillRow(int row) {
  const auto begin = frame_.cells.begin() + row * frame_.width;
  std::fill(begin, begin + frame_.width, Cell{' ', attribute_});
}

void Console::ClearScreen() {
  written_ = true;
  for (int row = 0; row < kScreenRows; ++row) FillRow(row);
  frame_.cursor_row = 0;
  frame_.cursor_column = 0;
  terminal_.TranscribeClear();
}

void Console::WriteText(std::string_view text) {
  written_ = written_ || !text.empty();
  for (char c : text) {
    frame_.at(frame_.cursor_row, frame_.cursor_column) = Cell{c, attribute_};
    terminal_.TranscribeText(std::string_view(&c, 1));
    // Wraps as soon as the last column is filled, so the column stays below the width between
    // calls. At width 80, 80 characters from column 0 end at column 0 of the next row, and a
    // NewLine after them leaves a blank row.
    if (++frame_.cursor_column == frame_.width) NewLine();
  }
}

void Console::ScrollUp() {
  const auto begin = frame_.cells.begin();
  // A forward copy suits this overlap because the target lies before the source. Rows 1..23 move
  // to 0..22; row 24 is past the range.
  std::copy(begin + frame_.width, begin + kScrollRows * frame_.width, begin);
  FillRow(kLastScrollRow);
}

void Console::NewLine() {
  written_ = true;
  frame_.cursor_column = 0;
  if (frame_.cursor_row < kLastScrollRow) {
    ++frame_.cursor_row;
  } else {
    frame_.cursor_row = kLastScrollRow;
    ScrollUp();
  }
  terminal_.TranscribeNewLine();
}

Key Console::NextKey() {
  Present();
  const std::optional<Key> key = terminal_.ReadKey();
  if (!key) throw KeyboardClosed();
  return *key;
}

void Console::WaitForKey() { NextKey(); }

void Console::KeyboardInput(std::string_view prompt) {
  WriteText(prompt);
  WriteText(kInputMark);
  ReadLine();
  NewLine();
  field_position_ = 0;
}

void Console::ReadLine() {
  line_.clear();
  frame_.cursor_shown = true;
  for (;;) {
    const Key key = NextKey();
    switch (key.kind) {
      case KeyKind::kCharacter:
        // A full line drops the character without echo, which keeps line_ and the echoed cells in
        // step: each erasure takes back one cell.
        if (line_.size() < kMaxLineLength) {
          line_ += key.character;
          WriteText(std::string_view(&key.character, 1));
        }
        break;
      case KeyKind::kBackspace:
      case KeyKind::kLeftArrow:
        if (!line_.empty()) EraseLastCharacter();
        break;
      case KeyKind::kEscape:
        while (!line_.empty()) EraseLastCharacter();
        break;
      case KeyKind::kEnter:
        frame_.cursor_shown = false;
        return;
      case KeyKind::kIgnored:
        break;
    }
  }
}

void Console::EraseLastCharacter() {
  line_.pop_back();
  // This also undoes a wrap: after an echo in the last column the cursor stands at column 0 of the
  // next row.
  MoveLeft();
  frame_.at(frame_.cursor_row, frame_.cursor_column) = Cell{' ', attribute_};
  terminal_.TranscribeErase();
}

void Console::MoveLeft() {
  if (frame_.cursor_column > 0) {
    --frame_.cursor_column;
  } else if (frame_.cursor_row > 0) {
    --frame_.cursor_row;
    frame_.cursor_column = frame_.width - 1;
  }
}

// For the line "A,B" , C with its quotes, the first call gives A,B and stops at position 7, past
// the comma; the second skips a blank and gives C. Further calls give empty text.
std::string Console::TakeField() {
  const std::string_view line(line_);
  std::size_t position = field_position_;
  while (position < line.size() && IsBlank(line[position])) ++position;
  std::string_view value;
  if (position < line.size() && line[position] == '"') {
    const std::size_t start = position + 1;
    // With no closing quote, find gives npos and min turns it into the line's length.
    const std::size_t close = std::min(line.find('"', start), line.size());
    value = line.substr(start, close - start);
    position = std::min(close + 1, line.size());
    while (position < line.size() && IsBlank(line[position])) ++position;
    if (position < line.size() && line[position] == ',') ++position;
  } else {
    const std::size_t end = std::min(line.find(',', position), line.size());
    value = line.substr(position, end - position);
    position = std::min(end + 1, line.size());
  }
  std::optional<std::string> field = field_allocation.current()(value);
  if (!field) RaiseError(kCodeNoRoomForText);
  // Moved only once the copy exists, so after a raised 14 the same field can be taken again.
  field_position_ = position;
  return std::move(*field);
}

char Console::TakeKeyByte() {
  for (;;) {
    const Key key = NextKey();
    if (key.character != 0) return key.character;
  }
}

std::string Console::RowText(int row) const {
  std::string text;
  text.reserve(static_cast<std::size_t>(frame_.width));
  for (int column = 0; column < frame_.width; ++column) text += CellCharacter(row, column);
  return text;
}

void Console::Present() {
  if (written_) terminal_.Present(frame_);
}

void Console::RestoreCursor() { terminal_.Restore(written_ ? &frame_ : nullptr); }

bool Console::NeedsFreshLine() const { return terminal_.NeedsFreshLine(); }

AllocatorSeam<FieldAllocator>& FieldAllocation() { return field_allocation; }

// --- ScreenPrintTarget ---

void ScreenPrintTarget::PrintItem(std::string_view text) {
  // An exact fit stays on the row: 10 characters at column 70 of 80 are written there, and
  // WriteText then wraps.
  if (console_.ScreenColumn() + static_cast<int>(text.size()) > console_.ScreenWidth()) {
    console_.NewLine();
  }
  console_.WriteText(text);
}

void ScreenPrintTarget::PrintComma() {
  const int column = console_.ScreenColumn();
  const int blanks = ZoneBlanks(static_cast<unsigned>(column));
  // At width 80 a next zone starting at column 56 is used (70 < 80), while one at 70 gives a new
  // row (84 >= 80).
  if (column + blanks + kZoneWidth >= console_.ScreenWidth()) {
    console_.NewLine();
  } else {
    console_.WriteText(kZoneOfBlanks.substr(0, static_cast<std::size_t>(blanks)));
  }
}

// --- The current console ---

Console& CurrentConsole() {
  assert(installed_console != nullptr && "no console installed");
  return *installed_console;
}

ScopedConsole::ScopedConsole(Console& console) : previous_(installed_console) {
  installed_console = &console;
}

// Scopes must end in the reverse order of their making, or an outer console is put back too early.
ScopedConsole::~ScopedConsole() { installed_console = previous_; }

}  // namespace powconv
