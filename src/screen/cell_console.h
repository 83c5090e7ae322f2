// A terminal on a console that keeps a screen of cells itself (a character and a PC colour byte
// each, with a cursor that can be shown and hidden), such as the Windows console. The console's
// own calls sit behind CellConsole, so that what the terminal makes of keys, frames and the way
// out is the same over the host's console and over a fake one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "screen/ansi_frame.h"
#include "screen/terminal.h"

namespace powconv {

// One cell as the console takes it: the glyph in UTF-16 and the colour byte.
struct ConsoleCell {
  char16_t character = u' ';
  std::uint16_t attribute = 0x07;

  friend bool operator==(const ConsoleCell&, const ConsoleCell&) = default;
};

// A key event as the console reports it, with the console's own numbers: the virtual key code,
// the UTF-16 character it types (0 for none), the state of the modifier keys.
struct ConsoleKeyEvent {
  bool key_down = true;
  std::uint16_t virtual_key = 0;
  char16_t character = 0;
  std::uint32_t modifiers = 0;
  std::uint16_t repeat_count = 1;
};

// The console's virtual key codes and modifier bits the terminal looks at.
inline constexpr std::uint16_t kVirtualKeyBackspace = 0x08;
inline constexpr std::uint16_t kVirtualKeyEnter = 0x0D;
inline constexpr std::uint16_t kVirtualKeyShift = 0x10;
inline constexpr std::uint16_t kVirtualKeyControl = 0x11;
inline constexpr std::uint16_t kVirtualKeyAlt = 0x12;
inline constexpr std::uint16_t kVirtualKeyCapsLock = 0x14;
inline constexpr std::uint16_t kVirtualKeyEscape = 0x1B;
inline constexpr std::uint16_t kVirtualKeyLeft = 0x25;
inline constexpr std::uint16_t kVirtualKeyNumLock = 0x90;
inline constexpr std::uint16_t kVirtualKeyScrollLock = 0x91;
inline constexpr std::uint32_t kRightAltPressed = 0x01;
inline constexpr std::uint32_t kLeftAltPressed = 0x02;
inline constexpr std::uint32_t kRightCtrlPressed = 0x04;
inline constexpr std::uint32_t kLeftCtrlPressed = 0x08;

// What the console's input holds next: a key event or a change of the window's size.
struct ConsoleEvent {
  enum class Kind : std::uint8_t { kKey, kResize };
  Kind kind = Kind::kKey;
  ConsoleKeyEvent key;
};

// The calls of a cell console. Rows and columns count from the window's top left cell.
class CellConsole {
 public:
  virtual ~CellConsole() = default;

  // The window's size in cells; 0 x 0 when unknown.
  virtual TerminalSize WindowSize() = 0;

  // Takes the console for the screen: a screen of its own showing what the window showed, keys
  // one at a time without echo (Ctrl+C and Ctrl+Break stay the console's stop events), the
  // state found kept for GiveBack. Returns the window row the cursor was on. Never fails: what
  // cannot be taken is left as it is.
  virtual int Take() = 0;

  // Gives back everything Take changed: the screen and the text the window showed, the input
  // and output modes, colours, cursor (place, size, visibility) and code pages. Never fails.
  virtual void GiveBack() = 0;

  // Writes `cells` on window row `row` from column `column`, in one call. Never fails.
  virtual void WriteCells(int row, int column, std::span<const ConsoleCell> cells) = 0;

  // Puts the cursor at window row `row` and column `column`, shown or hidden. Never fails.
  virtual void SetCursor(int row, int column, bool shown) = 0;

  // The next event, waiting for one; nullopt when the console's input has ended. A stop during
  // the wait throws RunStopped (stop_flag.h).
  virtual std::optional<ConsoleEvent> NextEvent() = 0;
};

// The key an event types: kBackspace, kLeftArrow, kEscape, kEnter by their key codes, a
// character 20h..7Eh as kCharacter, any other key down as kIgnored (with its character when it
// is a single byte), a key pressed with Alt as one kIgnored. nullopt for what types no key: a
// key's release, and Shift, Ctrl, Alt and the lock keys on their own. Alt with Ctrl is AltGr,
// which types the characters its keyboard puts there.
std::optional<Key> KeyOfEvent(const ConsoleKeyEvent& event);

// The cell the console shows for a screen cell: its code page 437 glyph and its colour byte.
ConsoleCell ConsoleCellOf(Cell cell);

// Keeps what the console's window shows and writes only what the next frame changes, one
// WriteCells per run of changed cells. With nothing known (at first, after Forget, or when the
// size, the width or the border changed) the whole window: the frame's viewport (ViewportFor),
// and every cell outside it in the border colour (left as it is while there is none).
class CellPainter {
 public:
  void Paint(const ScreenFrame& frame, TerminalSize size, CellConsole& console);
  void Forget() { known_ = false; }

 private:
  void WriteRun(const ScreenFrame& frame, int row, int from, int to, CellConsole& console);

  bool known_ = false;
  ScreenFrame shown_;
  TerminalSize size_;
  Viewport view_;
};

// The terminal on `console`, which it takes at once. Throws TerminalTooSmall (the console
// untouched) when the window is under 40 x 10. Nothing is drawn until the first Present; a
// resize event repaints the whole window. Restore, the terminal's destruction and exit() give
// the console back as it was found, once.
std::unique_ptr<Terminal> OpenCellConsoleTerminal(std::unique_ptr<CellConsole> console);

}  // namespace powconv
