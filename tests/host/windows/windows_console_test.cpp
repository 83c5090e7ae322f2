/*
 * Draws cells through the program's own console object on a real console and checks that the
 * console afterwards is as it was found. A guard object first makes the console's handles the
 * process's standard ones, then the object under test is opened, takes the console, writes, and
 * gives it back. The outcome is read past that object, from whichever screen buffer is active at
 * the moment. A process with no console runs the test again in a child that has one and passes on
 * its report.
 */
#include "host/windows/windows_console.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "host/windows/console_child.h"

namespace powconv {
namespace {

// Standard input and output as the console's own handles while it lives; empty when the process
// has no console.
class ConsoleAsStandardStreams {
 public:
  // The saved handles are read among the initialisers, before the body replaces the standard ones.
  ConsoleAsStandardStreams()
      : input_(Open(L"CONIN$")),
        output_(Open(L"CONOUT$")),
        saved_input_(GetStdHandle(STD_INPUT_HANDLE)),
        saved_output_(GetStdHandle(STD_OUTPUT_HANDLE)) {
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, so a redirected stream is ruled out too.
    // On this early return the standard handles are still the old ones, and the destructor merely
    // sets them again.
    if (input_ == INVALID_HANDLE_VALUE || output_ == INVALID_HANDLE_VALUE ||
        GetConsoleMode(input_, &mode) == 0 || GetConsoleMode(output_, &mode) == 0) {
      return;
    }
    SetStdHandle(STD_INPUT_HANDLE, input_);
    SetStdHandle(STD_OUTPUT_HANDLE, output_);
    usable_ = true;
  }
  ~ConsoleAsStandardStreams() {
    // The old handles go back before the new ones are closed, so the standard slots never name a
    // closed handle.
    SetStdHandle(STD_INPUT_HANDLE, saved_input_);
    SetStdHandle(STD_OUTPUT_HANDLE, saved_output_);
    if (input_ != INVALID_HANDLE_VALUE) CloseHandle(input_);
    if (output_ != INVALID_HANDLE_VALUE) CloseHandle(output_);
  }
  ConsoleAsStandardStreams(const ConsoleAsStandardStreams&) = delete;
  ConsoleAsStandardStreams& operator=(const ConsoleAsStandardStreams&) = delete;

  bool usable() const { return usable_; }
  HANDLE input() const { return input_; }
  HANDLE output() const { return output_; }

 private:
  static HANDLE Open(const wchar_t* name) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
  }

  HANDLE input_;
  HANDLE output_;
  HANDLE saved_input_;
  HANDLE saved_output_;
  bool usable_ = false;
};

// The cell the active screen buffer holds at the window's `row` and `column`.
CHAR_INFO ActiveCell(int row, int column) {
  // Opening CONOUT$ gives the buffer active at that moment, so each call needs a new handle to
  // follow a switch of screens.
  const HANDLE active =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(active, &info);
  CHAR_INFO cell{};
  // Both corners are inclusive and count from the buffer's start: with the window's top at 120,
  // row 0 is buffer row 120.
  SMALL_RECT from{
      static_cast<SHORT>(info.srWindow.Left + column), static_cast<SHORT>(info.srWindow.Top + row),
      static_cast<SHORT>(info.srWindow.Left + column), static_cast<SHORT>(info.srWindow.Top + row)};
  ReadConsoleOutputW(active, &cell, {1, 1}, {0, 0}, &from);
  CloseHandle(active);
  return cell;
}

TEST(WindowsConsoleTest, CellsGoToAScreenOfItsOwnAndTheConsoleComesBackAsFound) {
  const ConsoleAsStandardStreams console;
  if (!console.usable()) {
    // Wine run without a terminal (as by ctest) gives a process no console.
    ASSERT_FALSE(IsConsoleChild()) << "the child started with CREATE_NO_WINDOW has no console either";
    std::string report;
    EXPECT_TRUE(PassesInAChildWithAConsole(report)) << report;
    return;
  }
  DWORD input_mode = 0;
  GetConsoleMode(console.input(), &input_mode);
  CONSOLE_SCREEN_BUFFER_INFO before{};
  GetConsoleScreenBufferInfo(console.output(), &before);
  const CHAR_INFO behind = ActiveCell(0, 0);

  std::unique_ptr<CellConsole> cells = OpenWindowsConsole();
  ASSERT_NE(cells, nullptr);
  cells->Take();
  const std::vector<ConsoleCell> written = {{u'\u2554', 0x1f}, {u'A', 0x4e}};
  cells->WriteCells(0, 0, written);
  EXPECT_EQ(ActiveCell(0, 0).Char.UnicodeChar, L'\u2554');
  EXPECT_EQ(ActiveCell(0, 1).Attributes, 0x4e);
  cells->GiveBack();

  DWORD mode_after = 0;
  GetConsoleMode(console.input(), &mode_after);
  EXPECT_EQ(mode_after, input_mode);
  CONSOLE_SCREEN_BUFFER_INFO after{};
  // This handle was opened before Take, so it still names the first buffer; the last check shows
  // that buffer is active again.
  GetConsoleScreenBufferInfo(console.output(), &after);
  EXPECT_EQ(after.wAttributes, before.wAttributes);
  EXPECT_EQ(after.dwCursorPosition.X, before.dwCursorPosition.X);
  EXPECT_EQ(after.dwCursorPosition.Y, before.dwCursorPosition.Y);
  EXPECT_EQ(ActiveCell(0, 0).Char.UnicodeChar, behind.Char.UnicodeChar);
}

}  // namespace
}  // namespace powconv
