/*
 * Draws a grid of cells through the Windows console API and turns console input records into key
 * and resize events. Take saves what it finds and may switch to a screen buffer of its own;
 * GiveBack, which the destructor calls too, puts the saved state back. In between, drawing goes
 * through screen(), which picks that buffer or, where none could be made, the console's own
 * output. Rows and columns count from the window's top left corner, so each drawing call reads the
 * window's place anew.
 */
#include "host/windows/windows_console.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "errors/stop_flag.h"

namespace powconv {

namespace {

constexpr DWORD kStopLookMs = 50;

// Console functions take SHORT coordinates; a window is far smaller.
SHORT Short(int value) { return static_cast<SHORT>(std::clamp(value, 0, 0x7FFF)); }

class WindowsConsole final : public CellConsole {
 public:
  WindowsConsole(HANDLE input, HANDLE output) : input_(input), output_(output) {}
  ~WindowsConsole() override { GiveBack(); }
  WindowsConsole(const WindowsConsole&) = delete;
  WindowsConsole& operator=(const WindowsConsole&) = delete;

  TerminalSize WindowSize() override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(screen(), &info) == 0) return {0, 0};
    // The window's edges are inclusive, hence the 1: Top 10 and Bottom 34 make 25 rows.
    return {info.srWindow.Bottom - info.srWindow.Top + 1,
            info.srWindow.Right - info.srWindow.Left + 1};
  }

  // Returns the cursor's row inside the window, not in the buffer: a cursor on buffer row 120
  // under a window top of 100 gives 20. The state is saved before anything is changed, since
  // GiveBack restores from it.
  int Take() override {
    GetConsoleMode(input_, &input_mode_);
    GetConsoleMode(output_, &output_mode_);
    GetConsoleScreenBufferInfo(output_, &found_);
    GetConsoleCursorInfo(output_, &cursor_);
    input_code_page_ = GetConsoleCP();
    output_code_page_ = GetConsoleOutputCP();
    const SMALL_RECT window = found_.srWindow;
    const COORD size{static_cast<SHORT>(window.Right - window.Left + 1),
                     static_cast<SHORT>(window.Bottom - window.Top + 1)};
    buffer_ =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    // A failed creation gives INVALID_HANDLE_VALUE; null is the one mark for "no own buffer" that
    // screen() and GiveBack test.
    if (buffer_ == INVALID_HANDLE_VALUE) buffer_ = nullptr;
    if (buffer_ != nullptr) {
      // A buffer of the window's size has no scroll bars; the window's text is copied in, so
      // what the screen does not cover looks as before.
      SetConsoleScreenBufferSize(buffer_, size);
      const SMALL_RECT all{0, 0, static_cast<SHORT>(size.X - 1), static_cast<SHORT>(size.Y - 1)};
      SetConsoleWindowInfo(buffer_, TRUE, &all);
      std::vector<CHAR_INFO> text(static_cast<std::size_t>(size.X) *
                                  static_cast<std::size_t>(size.Y));
      SMALL_RECT from = window;
      if (ReadConsoleOutputW(output_, text.data(), size, {0, 0}, &from) != 0) {
        SMALL_RECT to = all;
        WriteConsoleOutputW(buffer_, text.data(), size, {0, 0}, &to);
      }
      SetConsoleActiveScreenBuffer(buffer_);
    }
    SetConsoleMode(input_, ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT);
    // Set even when no buffer could be made, because the input mode has changed and must be put
    // back.
    taken_ = true;
    return found_.dwCursorPosition.Y - window.Top;
  }

  void GiveBack() override {
    // Makes a second call harmless, such as the destructor's after an explicit GiveBack, and keeps
    // a console that was never taken from getting the zeroed fields as its modes.
    if (!taken_) return;
    taken_ = false;
    // The buffer that was found becomes active before the own one is closed, so the console is not
    // left showing a closed buffer.
    SetConsoleActiveScreenBuffer(output_);
    if (buffer_ != nullptr) CloseHandle(buffer_);
    buffer_ = nullptr;
    SetConsoleMode(input_, input_mode_);
    SetConsoleMode(output_, output_mode_);
    SetConsoleTextAttribute(output_, found_.wAttributes);
    SetConsoleCursorInfo(output_, &cursor_);
    SetConsoleCursorPosition(output_, found_.dwCursorPosition);
    SetConsoleCP(input_code_page_);
    SetConsoleOutputCP(output_code_page_);
  }

  void WriteCells(int row, int column, std::span<const ConsoleCell> cells) override {
    if (cells.empty()) return;
    std::vector<CHAR_INFO> text(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
      text[i].Char.UnicodeChar = static_cast<WCHAR>(cells[i].character);
      text[i].Attributes = cells[i].attribute;
    }
    const SMALL_RECT window = Window();
    // The rectangle is inclusive too: 10 cells at column 5, with the window's Left at 0, cover
    // columns 5 to 14.
    SMALL_RECT to{Short(window.Left + column), Short(window.Top + row),
                  Short(window.Left + column + static_cast<int>(cells.size()) - 1),
                  Short(window.Top + row)};
    WriteConsoleOutputW(screen(), text.data(), {static_cast<SHORT>(cells.size()), 1}, {0, 0}, &to);
  }

  void SetCursor(int row, int column, bool shown) override {
    // Starts from the cursor that Take saved, so its size stays and only the visibility changes.
    CONSOLE_CURSOR_INFO cursor = cursor_;
    cursor.bVisible = shown ? TRUE : FALSE;
    SetConsoleCursorInfo(screen(), &cursor);
    const SMALL_RECT window = Window();
    SetConsoleCursorPosition(screen(), {Short(window.Left + column), Short(window.Top + row)});
  }

  std::optional<ConsoleEvent> NextEvent() override {
    for (;;) {
      ThrowIfStopRequested();
      // Asked as well as waited for: Wine's console on a terminal does not signal its handle.
      DWORD pending = 0;
      if (GetNumberOfConsoleInputEvents(input_, &pending) == 0) return std::nullopt;
      // The wait's result matters only when it failed; after a signal or a timeout the loop checks
      // the stop flag and asks for the count again.
      if (pending == 0) {
        if (WaitForSingleObject(input_, kStopLookMs) == WAIT_FAILED) return std::nullopt;
        continue;
      }
      INPUT_RECORD record{};
      DWORD got = 0;
      if (ReadConsoleInputW(input_, &record, 1, &got) == 0) {
        // A stop requested meanwhile is thrown as a stop before the failed read counts as the end
        // of the keys.
        ThrowIfStopRequested();
        return std::nullopt;
      }
      if (got == 0) continue;
      if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
        return ConsoleEvent{ConsoleEvent::Kind::kResize, {}};
      }
      if (record.EventType != KEY_EVENT) continue;  // mouse, focus and menu events
      const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
      // Releases are passed on as well, with the first field false, and a held key may come as one
      // record with a repeat count above 1.
      return ConsoleEvent{
          ConsoleEvent::Kind::kKey,
          {key.bKeyDown != 0, key.wVirtualKeyCode, static_cast<char16_t>(key.uChar.UnicodeChar),
           static_cast<std::uint32_t>(key.dwControlKeyState), key.wRepeatCount}};
    }
  }

 private:
  HANDLE screen() const { return buffer_ != nullptr ? buffer_ : output_; }

  SMALL_RECT Window() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(screen(), &info) == 0) return {0, 0, 0, 0};
    return info.srWindow;
  }

  // Both are the process's standard handles: used here, but not closed.
  HANDLE input_;
  HANDLE output_;
  HANDLE buffer_ = nullptr;
  bool taken_ = false;
  DWORD input_mode_ = 0;
  DWORD output_mode_ = 0;
  CONSOLE_SCREEN_BUFFER_INFO found_{};
  CONSOLE_CURSOR_INFO cursor_{};
  UINT input_code_page_ = 0;
  UINT output_code_page_ = 0;
};

bool IsConsole(HANDLE handle) {
  // GetConsoleMode succeeds on console handles only, so a stream redirected to a file or a pipe
  // fails this test.
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

std::unique_ptr<CellConsole> OpenWindowsConsole() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!IsConsole(input) || !IsConsole(output)) return nullptr;
  return std::make_unique<WindowsConsole>(input, output);
}

}  // namespace powconv
