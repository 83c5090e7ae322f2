/*
 * Checks the console that is written cell by cell instead of through escape sequences: key events
 * become keys, screen cells become console cells, and a terminal opened on a fake console presents
 * frames and reads keys. The fake plays a script of key events, resizes and stops, and enters what
 * the terminal does in a record that the test reads. Opening takes the console, and each way of
 * ending must give it back exactly once.
 */
#include "screen/cell_console.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "fakes/fake_cell_console.h"

namespace powconv {
namespace {

ScreenFrame BlankFrame(int width = 80) {
  ScreenFrame frame;
  frame.width = width;
  frame.cells.assign(static_cast<std::size_t>(kScreenRows * width), Cell{' ', 0x1f});
  return frame;
}

// Ties the end of the watch to the scope, so it is ended even when an exception or a fatal
// assertion leaves the test early.
struct StopWatch {
  StopWatch() { WatchForStop(); }
  ~StopWatch() { EndStopWatch(); }
};

TEST(KeyOfEventTest, EveryKeyOfTheTableAndWhatTypesNone) {
  struct Case {
    const char* name;
    ConsoleKeyEvent event;
    std::optional<Key> key;
  };
  // Two outcomes differ here: a key that types nothing useful is kIgnored, while a release or a
  // lone modifier is no key at all. Alt makes a key ignored and drops its character, but right Alt
  // with left Ctrl is how Windows reports AltGr, so that one types. An ignored character is kept
  // if it fits a byte: é stays E9h, while the euro sign, 20ACh, becomes 0.
  const std::vector<Case> cases = {
      {"Backspace", {true, kVirtualKeyBackspace, u'\b', 0, 1}, Key{KeyKind::kBackspace, '\b'}},
      {"Left arrow", {true, kVirtualKeyLeft, 0, 0, 1}, Key{KeyKind::kLeftArrow, 0}},
      {"Esc", {true, kVirtualKeyEscape, 0x1b, 0, 1}, Key{KeyKind::kEscape, '\x1b'}},
      {"Enter", {true, kVirtualKeyEnter, u'\r', 0, 1}, Key{KeyKind::kEnter, '\r'}},
      {"blank", {true, 0x20, u' ', 0, 1}, Key{KeyKind::kCharacter, ' '}},
      {"A with Shift", {true, 'A', u'A', 0x10, 1}, Key{KeyKind::kCharacter, 'A'}},
      {"tilde", {true, 0xC0, u'~', 0, 1}, Key{KeyKind::kCharacter, '~'}},
      {"AltGr backslash",
       {true, 0xDB, u'\\', kRightAltPressed | kLeftCtrlPressed, 1},
       Key{KeyKind::kCharacter, '\\'}},
      {"Tab", {true, 0x09, u'\t', 0, 1}, Key{KeyKind::kIgnored, '\t'}},
      {"Ctrl+A", {true, 'A', 0x01, kLeftCtrlPressed, 1}, Key{KeyKind::kIgnored, '\x01'}},
      {"F1", {true, 0x70, 0, 0, 1}, Key{KeyKind::kIgnored, 0}},
      {"Right arrow", {true, 0x27, 0, 0, 1}, Key{KeyKind::kIgnored, 0}},
      {"e acute", {true, 0x45, u'\u00e9', 0, 1}, Key{KeyKind::kIgnored, '\xe9'}},
      {"euro", {true, 0x45, u'\u20ac', 0, 1}, Key{KeyKind::kIgnored, 0}},
      {"Alt+X", {true, 'X', u'x', kLeftAltPressed, 1}, Key{KeyKind::kIgnored, 0}},
      {"Alt+Enter",
       {true, kVirtualKeyEnter, u'\r', kRightAltPressed, 1},
       Key{KeyKind::kIgnored, 0}},
      {"a released", {false, 'A', u'a', 0, 1}, std::nullopt},
      {"Shift alone", {true, kVirtualKeyShift, 0, 0x10, 1}, std::nullopt},
      {"Alt alone", {true, kVirtualKeyAlt, 0, kLeftAltPressed, 1}, std::nullopt},
      {"Caps Lock", {true, kVirtualKeyCapsLock, 0, 0, 1}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyOfEvent(c.event), c.key) << c.name;
}

TEST(ConsoleCellOfTest, TheCodePageGlyphAndTheColourByte) {
  EXPECT_EQ(ConsoleCellOf({'A', 0x1f}), (ConsoleCell{u'A', 0x1f}));
  EXPECT_EQ(ConsoleCellOf({'\xc9', 0x4e}), (ConsoleCell{u'\u2554', 0x4e}));  // box corner
  EXPECT_EQ(ConsoleCellOf({'\x01', 0x07}), (ConsoleCell{u'\u263a', 0x07}));
  EXPECT_EQ(ConsoleCellOf({'\xe1', 0x07}), (ConsoleCell{u'\u00df', 0x07}));
}

class CellConsoleTerminalTest : public ::testing::Test {
 protected:
  std::unique_ptr<Terminal> Open(TerminalSize size, std::deque<ConsoleScriptItem> script = {},
                                 int cursor_row = 0) {
    return OpenCellConsoleTerminal(
        std::make_unique<FakeCellConsole>(record, size, std::move(script), cursor_row));
  }

  // Outlives the terminals opened in a test, so takes and give-backs add up over several of them
  // and can be read after a terminal is gone.
  FakeCellConsole::Record record;
};

TEST_F(CellConsoleTerminalTest, TheWindowDecidesTheWidthAndATooSmallOneIsLeftUntouched) {
  // Each terminal here is a temporary that dies at the end of its statement, which gives the
  // console back before the next one is opened.
  EXPECT_EQ(Open({25, 80})->Start().width, 80);
  EXPECT_EQ(Open({30, 79})->Start().width, 40);
  EXPECT_EQ(Open({25, 80}, {}, 12)->Start().cursor_row, 12);
  EXPECT_EQ(record.takes, 3);
  EXPECT_EQ(record.give_backs, 3);
  for (const TerminalSize size : {TerminalSize{25, 39}, TerminalSize{9, 80}}) {
    // The refusal comes from opening, not from Start(), and before the console is taken: the count
    // of takes below stays at 3.
    EXPECT_THROW(Open(size), TerminalTooSmall);
  }
  EXPECT_EQ(record.takes, 3);
}

TEST_F(CellConsoleTerminalTest, TheFirstFrameFillsTheWindowThenOnlyChangedRunsAreWritten) {
  const auto terminal = Open({27, 82});
  ScreenFrame frame = BlankFrame();
  frame.border_colour = 9;
  terminal->Present(frame);
  // Every row: the screen's cells, then the border; the two rows below in the border colour.
  ASSERT_EQ(record.writes.size(), 25u * 2 + 2);
  EXPECT_EQ(record.at(0, 79), (ConsoleCell{u' ', 0x1f}));
  // Border colour 9 goes into the background half of the colour byte, 9 * 16 = 90h, behind a
  // blank.
  EXPECT_EQ(record.at(0, 80), (ConsoleCell{u' ', 0x90}));
  EXPECT_EQ(record.at(26, 0), (ConsoleCell{u' ', 0x90}));
  EXPECT_FALSE(record.cursor_shown);

  record.writes.clear();
  frame.at(3, 10) = {'H', 0x1f};
  frame.at(3, 11) = {'I', 0x1f};
  frame.at(3, 20) = {'!', 0x4e};
  frame.cursor_row = 4;
  frame.cursor_column = 2;
  frame.cursor_shown = true;
  terminal->Present(frame);
  // Three changed cells make two writes: columns 10 and 11 are neighbours and go out as one run,
  // while column 20 is a run of its own, as the unchanged cells between are skipped.
  ASSERT_EQ(record.writes.size(), 2u);
  EXPECT_EQ(record.writes[0].column, 10);
  EXPECT_EQ(record.writes[0].cells, (std::vector<ConsoleCell>{{u'H', 0x1f}, {u'I', 0x1f}}));
  EXPECT_EQ(record.writes[1].column, 20);
  EXPECT_EQ(record.at(3, 20), (ConsoleCell{u'!', 0x4e}));
  EXPECT_EQ(std::tuple(record.cursor_row, record.cursor_column, record.cursor_shown),
            std::tuple(4, 2, true));

  record.writes.clear();
  terminal->Present(frame);
  EXPECT_TRUE(record.writes.empty());
}

TEST_F(CellConsoleTerminalTest, KeysComeFromKeyDownsAndARepeatCountTypesThemAll) {
  // The Shift event gives no key and the Backspace event, with a repeat count of 2, gives two, so
  // five events still make five keys.
  const auto terminal = Open(
      {25, 80}, {KeyDown(kVirtualKeyShift, 0, 0x10), KeyDown('Y', u'Y', 0x10),
                 KeyDown('X', u'x', kLeftAltPressed), KeyDown(kVirtualKeyBackspace, u'\b', 0, 2),
                 KeyDown(kVirtualKeyEnter, u'\r')});
  const std::vector<Key> expected = {{KeyKind::kCharacter, 'Y'},
                                     {KeyKind::kIgnored, 0},
                                     {KeyKind::kBackspace, '\b'},
                                     {KeyKind::kBackspace, '\b'},
                                     {KeyKind::kEnter, '\r'}};
  for (const Key& key : expected) EXPECT_EQ(terminal->ReadKey(), key);
  EXPECT_EQ(terminal->ReadKey(), std::nullopt);  // the console's input ended
}

TEST_F(CellConsoleTerminalTest, AResizeRepaintsTheWholeWindowWithTheCursorInView) {
  // ReadKey() handles the resize on its way to the key and repaints from the frame presented
  // before. With 12 rows and the cursor in row 20 the view starts at 20 - 12 + 1 = 9, so the Z of
  // row 20 lands in window row 11.
  const auto terminal = Open({25, 80}, {ConsoleResize{{12, 60}}, KeyDown('A', u'a')});
  ScreenFrame frame = BlankFrame();
  frame.at(20, 0) = {'Z', 0x1f};
  frame.cursor_row = 20;
  frame.cursor_shown = true;
  terminal->Present(frame);
  record.writes.clear();
  EXPECT_EQ(terminal->ReadKey(), (Key{KeyKind::kCharacter, 'a'}));
  // Rows 9..20 of the screen, 60 columns of each, the cursor on the window's last row.
  ASSERT_EQ(record.writes.size(), 12u);
  EXPECT_EQ(record.writes.front().cells.size(), 60u);
  EXPECT_EQ(record.at(11, 0), (ConsoleCell{u'Z', 0x1f}));
  EXPECT_EQ(std::tuple(record.cursor_row, record.cursor_column), std::tuple(11, 0));
}

TEST_F(CellConsoleTerminalTest, EveryWayOutGivesTheConsoleBackOnce) {
  {  // the end of the run
    const auto terminal = Open({25, 80});
    terminal->Present(BlankFrame());
    terminal->Restore(nullptr);
    EXPECT_FALSE(record.taken());
    terminal->Present(BlankFrame());  // nothing is drawn on a console given back
  }
  // Restore() and then the destructor both ran in the block above, yet the console was given back
  // once.
  EXPECT_EQ(record.give_backs, 1);
  {  // an exception past the terminal
    const auto terminal = Open({25, 80});
    EXPECT_TRUE(record.taken());
  }
  EXPECT_EQ(record.give_backs, 2);
  {  // Ctrl+C during a key wait
    // Declared before the terminal and so destroyed after it: the watch covers the terminal's
    // whole life.
    const StopWatch watch;
    const auto terminal = Open({25, 80}, {ConsoleStop{SIGINT}});
    EXPECT_THROW(terminal->ReadKey(), RunStopped);
    terminal->Restore(nullptr);
  }
  EXPECT_EQ(record.give_backs, 3);
  EXPECT_EQ(record.takes, 3);
}

}  // namespace
}  // namespace powconv
