/*
 * Runs the text screen on a cell console: key events become queued keys, and frames are compared
 * with the last one painted so that an unchanged window gets just the cells that differ. The size
 * check in OpenCellConsoleTerminal comes before the terminal's constructor takes the console.
 * ReadKey then pulls events and repaints on a resize, which is why the last presented frame is
 * kept. A global pointer to the taken console lets an exit handler give it back when no destructor
 * runs.
 */
#include "screen/cell_console.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/stop_flag.h"

namespace powconv {

namespace {

constexpr std::uint32_t kAltPressed = kRightAltPressed | kLeftAltPressed;
constexpr std::uint32_t kCtrlPressed = kRightCtrlPressed | kLeftCtrlPressed;

// Without this filter, holding Shift for a capital would yield a kIgnored key before the letter.
bool TypesNoKey(std::uint16_t virtual_key) {
  switch (virtual_key) {
    case kVirtualKeyShift:
    case kVirtualKeyControl:
    case kVirtualKeyAlt:
    case kVirtualKeyCapsLock:
    case kVirtualKeyNumLock:
    case kVirtualKeyScrollLock:
      return true;
    default:
      return false;
  }
}

// The one UTF-16 unit of a code page 437 glyph (all of them lie in the first plane).
char16_t Utf16Of(std::string_view utf8) {
  const auto byte = [&](std::size_t i) { return static_cast<char16_t>(utf8[i] & 0xFF); };
  switch (utf8.size()) {
    case 1:
      return byte(0);
    case 2:
      return static_cast<char16_t>(((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F));
    default:
      // Three bytes carry 4, 6 and 6 bits: E2h 95h 90h gives 2000h | 540h | 10h = 2550h, a double
      // line.
      return static_cast<char16_t>(((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) |
                                   (byte(2) & 0x3F));
  }
}

// The console a live terminal holds, for exit() to give back.
CellConsole* console_to_give_back = nullptr;

// exit() does not destroy objects on the stack, so a terminal held there would otherwise leave the
// console taken.
void GiveBackAtExit() {
  if (console_to_give_back != nullptr) console_to_give_back->GiveBack();
  console_to_give_back = nullptr;
}

class CellConsoleTerminal final : public Terminal {
 public:
  CellConsoleTerminal(std::unique_ptr<CellConsole> console, TerminalSize size, int width)
      : console_(std::move(console)), size_(size), width_(width) {
    // A function-local static, so the handler is registered once however many terminals are built.
    static const bool registered = std::atexit(GiveBackAtExit) == 0;
    static_cast<void>(registered);
    // The window may be taller than the screen: a cursor on window row 40 starts at screen row 24.
    start_row_ = std::clamp(console_->Take(), 0, kScreenRows - 1);
    console_to_give_back = console_.get();
  }
  ~CellConsoleTerminal() override { GiveBack(); }
  CellConsoleTerminal(const CellConsoleTerminal&) = delete;
  CellConsoleTerminal& operator=(const CellConsoleTerminal&) = delete;

  ScreenStart Start() const override { return {start_row_, width_}; }

  std::optional<Key> ReadKey() override {
    for (;;) {
      // Checked on each pass, before the queue, so a stop is noticed even while typed keys are
      // waiting.
      ThrowIfStopRequested();
      if (!typed_.empty()) {
        const Key key = typed_.front();
        typed_.pop_front();
        return key;
      }
      const std::optional<ConsoleEvent> event = console_->NextEvent();
      if (!event) return std::nullopt;
      if (event->kind == ConsoleEvent::Kind::kResize) {
        Repaint();
      } else if (const std::optional<Key> key = KeyOfEvent(event->key)) {
        // One event can stand for several presses of a held key: a count of 3 queues three keys,
        // and 0 still counts as one.
        typed_.insert(typed_.end(), std::max<std::uint16_t>(event->key.repeat_count, 1), *key);
      }
    }
  }

  void Present(const ScreenFrame& frame) override {
    // Painting after the give-back would draw over the screen the user got back.
    if (given_back_) return;
    last_ = frame;
    has_frame_ = true;
    painter_.Paint(last_, size_, *console_);
  }

  // The screen goes with the console's own screen given back: the window shows again what it
  // showed before the run.
  void Restore(const ScreenFrame* /*frame*/) override { GiveBack(); }

 private:
  // A resize before the first Present has no frame to draw and just records the size. width_ stays
  // as chosen at the start; the painter's viewport adapts instead.
  void Repaint() {
    size_ = console_->WindowSize();
    painter_.Forget();
    if (has_frame_ && !given_back_) painter_.Paint(last_, size_, *console_);
  }

  void GiveBack() {
    if (given_back_) return;
    given_back_ = true;
    // Cleared because console_ may be destroyed next, which would leave the exit handler a
    // dangling pointer.
    console_to_give_back = nullptr;
    console_->GiveBack();
  }

  std::unique_ptr<CellConsole> console_;
  TerminalSize size_;
  int width_;
  int start_row_ = 0;
  CellPainter painter_;
  ScreenFrame last_;
  bool has_frame_ = false;
  std::deque<Key> typed_;
  bool given_back_ = false;
};

}  // namespace

std::optional<Key> KeyOfEvent(const ConsoleKeyEvent& event) {
  if (!event.key_down || TypesNoKey(event.virtual_key)) return std::nullopt;
  const bool alt = (event.modifiers & kAltPressed) != 0;
  // Ctrl with Alt counts as AltGr only when a character comes with it: '@' goes on to be
  // kCharacter, while Ctrl+Alt with character 0 ends as kIgnored.
  const bool alt_gr = alt && (event.modifiers & kCtrlPressed) != 0 && event.character >= 0x20;
  if (alt && !alt_gr) return Key{KeyKind::kIgnored, 0};
  switch (event.virtual_key) {
    case kVirtualKeyBackspace:
      return Key{KeyKind::kBackspace, '\b'};
    case kVirtualKeyLeft:
      return Key{KeyKind::kLeftArrow, 0};
    case kVirtualKeyEscape:
      return Key{KeyKind::kEscape, '\x1b'};
    case kVirtualKeyEnter:
      return Key{KeyKind::kEnter, '\r'};
    default:
      break;
  }
  const char16_t character = event.character;
  if (character >= 0x20 && character <= 0x7E) {
    return Key{KeyKind::kCharacter, static_cast<char>(character)};
  }
  // Tab keeps its byte 09h and E9h is kept too, but 20ACh does not fit a byte and gives 0.
  return Key{KeyKind::kIgnored, character <= 0xFF ? static_cast<char>(character) : '\0'};
}

ConsoleCell ConsoleCellOf(Cell cell) {
  return {Utf16Of(Cp437Glyph(static_cast<std::uint8_t>(cell.character))), cell.attribute};
}

void CellPainter::Paint(const ScreenFrame& frame, TerminalSize size, CellConsole& console) {
  const Viewport view = ViewportFor(frame, size);
  // Compared before size_ and view_ are overwritten. If the viewport has moved, the same window
  // cell shows another screen cell, so comparing frames would miss changes.
  const bool same_window = known_ && size == size_ && frame.width == shown_.width &&
                           frame.border_colour == shown_.border_colour && view == view_;
  size_ = size;
  view_ = view;
  if (same_window) {
    for (int row = 0; row < view.rows; ++row) {
      int column = 0;
      while (column < view.columns) {
        const auto changed = [&](int at) {
          return frame.at(view.top + row, view.left + at) !=
                 shown_.at(view.top + row, view.left + at);
        };
        if (!changed(column)) {
          ++column;
          continue;
        }
        // The end is exclusive: changes in columns 3, 4 and 6 give the runs 3 to 5 and 6 to 7.
        int end = column + 1;
        while (end < view.columns && changed(end)) ++end;
        WriteRun(frame, row, column, end, console);
        column = end;
      }
    }
  } else {
    for (int row = 0; row < size.rows; ++row) {
      // Window rows below the viewport hold no screen cells, so the border fills them from column
      // 0.
      const int screen_columns = row < view.rows ? view.columns : 0;
      if (screen_columns > 0) WriteRun(frame, row, 0, screen_columns, console);
      if (frame.border_colour && screen_columns < size.columns) {
        // The colour's low four bits move to the background: border 1 gives attribute 10h.
        const ConsoleCell border{u' ',
                                 static_cast<std::uint16_t>((*frame.border_colour & 0x0F) << 4)};
        const std::vector<ConsoleCell> cells(
            static_cast<std::size_t>(size.columns - screen_columns), border);
        console.WriteCells(row, screen_columns, cells);
      }
    }
  }
  // Sent even when no cell changed, since the cursor can move alone. With the viewport's top at
  // 15, screen row 24 is window row 9.
  console.SetCursor(frame.cursor_row - view.top, frame.cursor_column - view.left,
                    frame.cursor_shown);
  shown_ = frame;
  known_ = true;
}

// Reads the viewport from view_, so Paint must store the new one before calling this.
void CellPainter::WriteRun(const ScreenFrame& frame, int row, int from, int to,
                           CellConsole& console) {
  std::vector<ConsoleCell> cells;
  cells.reserve(static_cast<std::size_t>(to - from));
  for (int column = from; column < to; ++column) {
    cells.push_back(ConsoleCellOf(frame.at(view_.top + row, view_.left + column)));
  }
  console.WriteCells(row, from, cells);
}

std::unique_ptr<Terminal> OpenCellConsoleTerminal(std::unique_ptr<CellConsole> console) {
  const TerminalSize size = console->WindowSize();
  const std::optional<int> width = ScreenWidthFor(size);
  if (!width) throw TerminalTooSmall();
  return std::make_unique<CellConsoleTerminal>(std::move(console), size, *width);
}

}  // namespace powconv
