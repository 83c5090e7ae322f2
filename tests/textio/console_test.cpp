/*
 * Drives a Console against a ScriptedTerminal and reads back rows, cells, cursor and colours to
 * pin down how the text screen behaves. Keys are queued on the terminal first, then a reading call
 * consumes them; when the queue runs dry that call throws KeyboardClosed, which some tests use to
 * stop in the middle of a line. A typed line stays in the console's line buffer, from which
 * TakeField cuts one field per call. The last tests send print operations through a
 * ScreenPrintTarget to the same console, so item fitting and comma zones are checked by cursor
 * position.
 */
#include "textio/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/raised_code.h"
#include "fakes/scripted_terminal.h"

namespace powconv {
namespace {

using namespace std::literals;

std::string Blanks(std::size_t count) { return std::string(count, ' '); }

// `text` followed by blanks to the full row width.
std::string Row(const std::string& text, std::size_t width = 80) {
  // `text` must not be longer than `width`: the subtraction is unsigned, so a longer text would
  // wrap to a huge count and std::string would throw. A text of exactly `width` gets no blanks.
  return text + Blanks(width - text.size());
}

class ConsoleTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so each one begins with its own terminal and
  // console and with ResetFailures() already run.
  explicit ConsoleTest(ScreenStart start = {}) : terminal({}, start), console(terminal) {
    ResetFailures();
  }

  // Types `keys` and answers one KeyboardInput with them.
  std::string Answer(std::string_view prompt, std::string_view keys) {
    // The keys must be queued before the call and contain "\r", because KeyboardInput returns on
    // Enter alone and throws KeyboardClosed without it.
    terminal.Type(keys);
    console.KeyboardInput(prompt);
    // Gives the first field only; the rest of the line stays in the console for further TakeField
    // calls.
    return console.TakeField();
  }

  // Reaches rows 0 to 23. A NewLine on row 23 scrolls instead of moving down, so row 24 cannot be
  // reached this way.
  void MoveToRow(int row) {
    console.ClearScreen();
    for (int i = 0; i < row; ++i) console.NewLine();
  }

  // Must stay declared before `console`, which is constructed from it; members are built in
  // declaration order and destroyed in reverse.
  ScriptedTerminal terminal;
  Console console;
};

// Starts the cursor on row 24, the one way to get there, since line ends and wrapping stop at row
// 23.
class ConsoleOnLastRowTest : public ConsoleTest {
 protected:
  ConsoleOnLastRowTest() : ConsoleTest({.cursor_row = 24, .width = 80}) {}
};

TEST_F(ConsoleTest, StartsBlankInLightGreyWithTheCursorHidden) {
  EXPECT_EQ(console.ScreenWidth(), 80);
  EXPECT_EQ(console.ScreenRow(), 0);
  EXPECT_EQ(console.ScreenColumn(), 0);
  EXPECT_EQ(console.TextAttribute(), 0x07);
  EXPECT_FALSE(console.BorderColour().has_value());
  EXPECT_FALSE(console.CursorShown());
  for (int row = 0; row < kScreenRows; ++row) {
    EXPECT_EQ(console.RowText(row), Row(""));
    for (int column = 0; column < 80; ++column) EXPECT_EQ(console.CellAttribute(row, column), 7);
  }
}

TEST_F(ConsoleTest, WritingWrapsAtTheRightEdge) {
  console.WriteText(std::string(85, 'A'));
  EXPECT_EQ(console.RowText(0), std::string(80, 'A'));
  EXPECT_EQ(console.RowText(1), Row("AAAAA"));
  EXPECT_EQ(console.ScreenRow(), 1);
  EXPECT_EQ(console.ScreenColumn(), 5);
}

TEST_F(ConsoleTest, FullRowMovesOnByItselfAndALineEndThenLeavesAnEmptyRow) {
  // The cursor moves on with the 80th character, not with the 81st. The NewLine below therefore
  // leaves from row 1 and goes to row 2, and row 1 stays empty.
  console.WriteText(std::string(80, 'B'));
  EXPECT_EQ(console.ScreenRow(), 1);
  EXPECT_EQ(console.ScreenColumn(), 0);
  console.NewLine();
  console.WriteText("C");
  EXPECT_EQ(console.RowText(1), Row(""));
  EXPECT_EQ(console.RowText(2), Row("C"));
}

TEST_F(ConsoleTest, NewLineMovesDownToRow23AndThenScrolls) {
  struct Case {
    int from_row;
    int to_row;
    bool scrolls;
  };
  for (const Case c : {Case{0, 1, false}, Case{22, 23, false}, Case{23, 23, true}}) {
    MoveToRow(c.from_row);
    console.WriteText("MARK");
    console.NewLine();
    EXPECT_EQ(console.ScreenRow(), c.to_row) << c.from_row;
    EXPECT_EQ(console.ScreenColumn(), 0);
    // On a scroll the text moves up with its row: MARK written on row 23 is found on row 22.
    EXPECT_EQ(console.RowText(c.scrolls ? c.from_row - 1 : c.from_row), Row("MARK")) << c.from_row;
  }
}

TEST_F(ConsoleTest, OutputPastTheEndOfRow23ScrollsAndContinuesThere) {
  MoveToRow(22);
  console.WriteText("TOP OF 22");
  console.NewLine();
  // Set before the scroll, because the row that a scroll opens is blanked in the attribute current
  // at that moment.
  console.SetTextAttribute(0x1F);
  // The first 80 characters fill row 23 and force a scroll, which lifts them to row 22 and the
  // older text from 22 to 21. The 81st lands on row 23, column 0.
  console.WriteText(std::string(81, 'X'));
  EXPECT_EQ(console.RowText(21), Row("TOP OF 22"));
  EXPECT_EQ(console.RowText(22), std::string(80, 'X'));
  EXPECT_EQ(console.RowText(23), Row("X"));
  EXPECT_EQ(console.CellAttribute(23, 1), 0x1F);  // the blanks the scroll made
  EXPECT_EQ(console.RowText(24), Row(""));        // never written
  EXPECT_EQ(console.ScreenRow(), 23);
  EXPECT_EQ(console.ScreenColumn(), 1);
}

TEST_F(ConsoleOnLastRowTest, Row24IsWrittenOnlyFromTheStartAndNeverScrolls) {
  EXPECT_EQ(console.ScreenRow(), 24);
  console.WriteText("BOTTOM");
  // A line end on row 24 goes up to row 23 and scrolls nothing, so BOTTOM stays where it is.
  console.NewLine();
  EXPECT_EQ(console.ScreenRow(), 23);
  for (int line = 0; line < 24; ++line) {
    console.WriteText("R" + std::to_string(line));
    // No line end after R23: the 23 scrolls so far have carried R0 from row 23 to row 0, and one
    // more would push it off the screen.
    if (line < 23) console.NewLine();
  }
  EXPECT_EQ(console.RowText(0), Row("R0"));
  console.SetTextAttribute(0x1F);
  // This scroll drops R0 and opens row 23 in 0x1F. Row 24 lies outside the scrolled area and keeps
  // both its text and its 0x07.
  console.NewLine();
  EXPECT_EQ(console.RowText(0), Row("R1"));
  EXPECT_EQ(console.RowText(22), Row("R23"));
  EXPECT_EQ(console.RowText(23), Row(""));
  EXPECT_EQ(console.CellAttribute(23, 0), 0x1F);
  EXPECT_EQ(console.RowText(24), Row("BOTTOM"));
  EXPECT_EQ(console.CellAttribute(24, 0), 0x07);
  EXPECT_EQ(console.ScreenRow(), 23);
}

// Unlike a scroll, ClearScreen reaches row 24 too. Foreground 15 on background 1 gives attribute
// 0x1F.
TEST_F(ConsoleOnLastRowTest, ClearScreenBlanksEveryRowInTheNewColours) {
  console.WriteText("BOTTOM");
  console.SetColours(15, 1, 9);
  console.ClearScreen();
  EXPECT_EQ(console.ScreenRow(), 0);
  EXPECT_EQ(console.ScreenColumn(), 0);
  for (int row = 0; row < kScreenRows; ++row) {
    EXPECT_EQ(console.RowText(row), Row("")) << row;
    EXPECT_EQ(console.CellAttribute(row, 79), 0x1F) << row;
  }
}

TEST(ConsoleColoursTest, SetColoursTakesEachValueInTurnAndStopsAtABadOne) {
  struct Case {
    std::uint8_t start;
    std::optional<int> foreground, background, border;
    std::uint8_t attribute;
    std::optional<std::uint8_t> border_colour;
    ErrorCodeValue code;
  };
  // The attribute holds blink in bit 7, background in bits 4 to 6 and foreground in bits 0 to 3.
  // Foreground 20 is 16 + 4, so 0x07 becomes 0x84. A bad value raises 5 but leaves earlier ones in
  // force: 15, 16, 9 sets foreground 15, refuses background 16 and never gets to the border.
  const std::vector<Case> cases = {
      {0x07, 15, 1, 9, 0x1F, 9, 0},    {0x07, 20, {}, {}, 0x84, {}, 0},  // 16..31 blink
      {0x9F, 3, {}, {}, 0x13, {}, 0},   // background kept, blink cleared
      {0x07, {}, 12, {}, 0x47, {}, 0},  // 8..15 as 0..7
      {0x87, {}, 9, {}, 0x97, {}, 0},   // foreground and blink kept
      {0x07, {}, {}, 0, 0x07, 0, 0},   {0x07, 32, 1, 9, 0x07, {}, 5},
      {0x07, -1, {}, {}, 0x07, {}, 5}, {0x07, 15, 16, 9, 0x0F, {}, 5},
      {0x07, 15, 1, 16, 0x1F, {}, 5},
  };
  for (const Case& c : cases) {
    ScriptedTerminal terminal;
    Console console(terminal);
    console.SetTextAttribute(c.start);
    console.WriteText("A");
    // RaisedCode gives 0 when the call raises nothing, so good and bad cases share one check.
    EXPECT_EQ(RaisedCode([&] { console.SetColours(c.foreground, c.background, c.border); }),
              c.code);
    // An absent foreground prints as -9, which keeps it apart from the tested value -1.
    EXPECT_EQ(console.TextAttribute(), c.attribute)
        << int{c.start} << " " << c.foreground.value_or(-9);
    EXPECT_EQ(console.BorderColour(), c.border_colour);
    EXPECT_EQ(console.CellAttribute(0, 0), c.start);  // text already shown keeps its colours
    if (c.border_colour) {
      ASSERT_FALSE(terminal.frames().empty());  // the border shows at once
      EXPECT_EQ(terminal.frames().back().border_colour, c.border_colour);
    }
  }
}

TEST_F(ConsoleTest, KeyboardInputWritesThePromptAndTheMarkThenEchoesAndEndsTheLine) {
  // The prompt has 43 characters and the mark "? " adds two, which puts the first typed character
  // in column 45.
  EXPECT_EQ(Answer("NAME OF SYSTEM FILE TO LOAD...(B:file.POW) ", "B:X.POW\r"), "B:X.POW");
  EXPECT_EQ(console.RowText(0), Row("NAME OF SYSTEM FILE TO LOAD...(B:file.POW) ? B:X.POW"));
  EXPECT_EQ(console.CellCharacter(0, 45), 'B');  // typing began in column 45
  EXPECT_EQ(console.ScreenRow(), 1);
  EXPECT_EQ(console.ScreenColumn(), 0);
  // An empty prompt still writes the mark, and an empty line still ends its row.
  EXPECT_EQ(Answer("", "\r"), "");
  EXPECT_EQ(console.RowText(1), Row("? "));
}

TEST_F(ConsoleTest, TheCursorShowsOnlyWhileALineIsTypedAndEveryKeyWaitPresentsFirst) {
  terminal.Type("AB\r");
  console.KeyboardInput("Q");
  const std::vector<ScreenFrame>& frames = terminal.frames();
  // ASSERT, because the checks below index frames[2]. That frame was presented before the Enter
  // key was read, so it already shows both letters.
  ASSERT_EQ(frames.size(), 3u);  // one before each key
  EXPECT_TRUE(frames[2].cursor_shown);
  EXPECT_EQ(frames[2].cursor_column, 5);  // after "Q? AB"
  EXPECT_EQ(frames[2].at(0, 4).character, 'B');
  EXPECT_FALSE(console.CursorShown());
  terminal.Type("x");
  console.WaitForKey();
  EXPECT_FALSE(terminal.frames().back().cursor_shown);
}

TEST_F(ConsoleTest, ReadLineEditing) {
  struct Case {
    std::string keys;
    std::string line;
  };
  const std::string left(kLeftArrowKey);
  // Literals are split after escapes such as \x08 because a following C or A would be read as
  // another hex digit. The long case mixes in tab, 0x03, function and editing keys and bytes above
  // 0x7f, which must neither enter the line nor reach the screen.
  const std::vector<Case> cases = {
      {"AB\x08"
       "C\r",
       "AC"},
      {"AB\x7f"
       "C\r",
       "AC"},
      {"AB" + left + "C\r", "AC"},
      {"\x08\x08"
       "A\r",
       "A"},  // nothing to erase: the mark stays
      {"AB\x1b"
       "C\r",
       "C"},
      {"\x1b\r", ""},
      {"A\tB\x03"
       "C" +
           std::string(kF1Key) + std::string(kRightArrowKey) + std::string(kDeleteKey) +
           "\xe9\x80\x1b[1;5D"
           "D\r",
       "ABCD"},
      {"y N\r", "y N"},
  };
  for (const Case& c : cases) {
    MoveToRow(0);
    terminal.Type(c.keys);
    console.KeyboardInput("");
    EXPECT_EQ(console.LineBuffer(), c.line) << c.keys;
    // Comparing the whole row also proves that erased characters were blanked on the screen, not
    // just removed from the buffer.
    EXPECT_EQ(console.RowText(0), Row("? " + c.line)) << c.keys;
  }
}

TEST_F(ConsoleTest, EscErasesAWrappedLineBackAcrossTheRowBoundaryAndTheScroll) {
  MoveToRow(23);
  const std::string prompt(70, 'P');
  // Prompt and mark take 72 columns, so 8 of the 20 letters fill row 23 and cause a scroll, and 12
  // go on the new row. Esc must then step back over the row boundary to row 22, column 72. With no
  // Enter queued, the call throws and leaves that state to inspect.
  terminal.Type(std::string(20, 'T') + "\x1b");
  EXPECT_THROW(console.KeyboardInput(prompt), KeyboardClosed);
  EXPECT_EQ(console.RowText(22), prompt + "? " + Blanks(8));  // scrolled up by the echo
  EXPECT_EQ(console.RowText(23), Row(""));
  EXPECT_EQ(console.ScreenRow(), 22);
  EXPECT_EQ(console.ScreenColumn(), 72);
  EXPECT_EQ(console.LineBuffer(), "");
}

TEST_F(ConsoleTest, BackspaceAfterAFullRowErasesTheLastCellOfTheRowAbove) {
  // The mark and 78 letters fill row 0 and the cursor moves to row 1. Backspace returns to column
  // 79 of row 0, and the E fills the row again.
  terminal.Type(std::string(78, 'F') +
                "\x08"
                "E\r");
  console.KeyboardInput("");
  EXPECT_EQ(console.RowText(0), "? " + std::string(77, 'F') + "E");
  EXPECT_EQ(console.ScreenRow(), 2);  // the full row, then the line end
}

TEST_F(ConsoleTest, KeysBeyond255AreNeitherStoredNorShown) {
  terminal.Type(std::string(300, 'K') + "\r");
  console.KeyboardInput("");
  EXPECT_EQ(console.LineBuffer(), std::string(255, 'K'));
  int shown = 0;
  for (int row = 0; row < kScreenRows; ++row) {
    for (char c : console.RowText(row)) shown += c == 'K' ? 1 : 0;
  }
  EXPECT_EQ(shown, 255);
  // The 256th key is dropped and not counted, so the backspace removes the 255th and leaves 254.
  EXPECT_EQ(Answer("", std::string(256, 'K') + "\x08\r"), std::string(254, 'K'));
}

TEST_F(ConsoleTest, KeyboardInputEndsOnlyWithEnter) {
  terminal.Type("AB" + std::string(kF1Key) + "\x1b\x03");
  EXPECT_THROW(console.KeyboardInput(""), KeyboardClosed);
  EXPECT_TRUE(console.CursorShown());  // still typing when the keys ran out
}

TEST_F(ConsoleTest, WaitForKeyTakesExactlyOneKeyOfAnyKindAndWritesNothing) {
  terminal.Type("OLD\r");
  console.KeyboardInput("");
  // The sv suffix gives the literals the same type as kF1Key, which the braced list needs to
  // deduce one element type.
  for (const std::string_view key : {"\r"sv, "x"sv, kF1Key, "\x1b"sv, "\x03"sv}) {
    const std::string screen = console.RowText(0) + console.RowText(1);
    const int before = terminal.keys_read();
    terminal.Type(key);
    // A second key waits behind the first, so a call that took too much would show in keys_read().
    terminal.Type("Z");
    console.WaitForKey();
    EXPECT_EQ(terminal.keys_read(), before + 1);
    EXPECT_EQ(console.RowText(0) + console.RowText(1), screen);
    EXPECT_EQ(console.ScreenRow(), 1);
    EXPECT_EQ(console.ScreenColumn(), 0);
    EXPECT_EQ(console.LineBuffer(), "OLD");
    console.WaitForKey();  // the "Z"
  }
  EXPECT_THROW(console.WaitForKey(), KeyboardClosed);
}

TEST_F(ConsoleTest, TakeFieldCutsTheLine) {
  struct Case {
    std::string line;
    std::string first;
    std::string second;
  };
  // Leading blanks are dropped and trailing ones kept, except around a quoted field. Quotes count
  // only at the start of a field, where they protect commas; a missing closing quote runs to the
  // end of the line. Text right after a closing quote becomes the next field, as in "AB"CD.
  const std::vector<Case> cases = {
      {"", "", ""},
      {"    ", "", ""},
      {" Y", "Y", ""},
      {"Y ", "Y ", ""},
      {"y", "y", ""},
      {"Y,N", "Y", "N"},
      {",Y", "", "Y"},
      {"A B ,C", "A B ", "C"},
      {"\"B:FILE.POW\"", "B:FILE.POW", ""},
      {"  \"A,B\"  , C", "A,B", "C"},
      {"\"B:FILE", "B:FILE", ""},
      {"\"AB\"CD", "AB", "CD"},
      {"A\"B\"", "A\"B\"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Answer("", c.line + "\r"), c.first) << c.line;
    EXPECT_EQ(console.TakeField(), c.second) << c.line;
    // A used-up line goes on giving empty fields and raises nothing.
    EXPECT_EQ(console.TakeField(), "") << c.line;
  }
}

TEST_F(ConsoleTest, TakeFieldWithoutRoomRaises14AndTakesNothing) {
  EXPECT_EQ(Answer("", "FIRST,SECOND\r"), "FIRST");
  {
    // An empty optional stands for a failed allocation. The inner block ends the replacement, and
    // the field refused inside it must still be there afterwards.
    const ScopedFieldAllocator no_room(
        [](std::string_view) -> std::optional<std::string> { return {}; });
    EXPECT_EQ(RaisedCode([&] { console.TakeField(); }), 14);
  }
  EXPECT_EQ(console.TakeField(), "SECOND");
}

TEST_F(ConsoleTest, TakeKeyByteGivesKeysAsTypedWithoutEcho) {
  terminal.Type("a\x7f" + std::string(kLeftArrowKey) + "\x1b\t\r");
  std::string bytes;
  // Six keys yield five bytes: 0x7f and the left arrow together give a single 0x08. The queue is
  // then empty, so the next call throws.
  for (int i = 0; i < 5; ++i) bytes += console.TakeKeyByte();
  EXPECT_EQ(bytes, "a\x08\x1b\t\r");
  EXPECT_EQ(console.RowText(0), Row(""));
  EXPECT_THROW(console.TakeKeyByte(), KeyboardClosed);
}

TEST_F(ConsoleTest, RestoreCursorHandsTheLastScreenOver) {
  console.WriteText("END");
  console.RestoreCursor();
  ASSERT_TRUE(terminal.restored().has_value());
  EXPECT_EQ(terminal.restored()->cursor_column, 3);
  EXPECT_EQ(terminal.restored()->at(0, 2).character, 'D');
}

TEST_F(ConsoleTest, ScopedConsoleInstallsAndGivesBackThePrevious) {
  ScopedConsole outer(console);
  {
    ScriptedTerminal other_terminal;
    Console other(other_terminal);
    // Declared after `other`, so it is destroyed first and the previous console is current again
    // before `other` goes away.
    ScopedConsole inner(other);
    EXPECT_EQ(&CurrentConsole(), &other);
  }
  EXPECT_EQ(&CurrentConsole(), &console);
}

// --- The print operations on the screen ---

class ScreenPrintTest : public ConsoleTest {
 protected:
  // `column` must stay below the screen width; 80 blanks would already move the cursor to row 1.
  void AtColumn(int column) {
    MoveToRow(0);
    console.WriteText(Blanks(static_cast<std::size_t>(column)));
  }

  ScreenPrintTarget screen{console};
};

TEST_F(ScreenPrintTest, AnItemThatDoesNotFitStartsANewRow) {
  struct Case {
    int column;
    int row_after;
    int column_after;
  };
  // " 1234 " is 6 characters.
  for (const Case c : {Case{74, 1, 0}, Case{75, 1, 6}}) {
    AtColumn(c.column);
    PrintNumber(screen, Extended::FromInt16(1234));
    EXPECT_EQ(console.ScreenRow(), c.row_after) << c.column;
    EXPECT_EQ(console.ScreenColumn(), c.column_after) << c.column;
  }
  EXPECT_EQ(console.RowText(1), Row(" 1234 "));
  AtColumn(70);
  PrintString(screen, std::string(85, 'L'));  // longer than a row: wraps after the new row
  EXPECT_EQ(console.RowText(0), Row(Blanks(70)));
  EXPECT_EQ(console.RowText(2), Row("LLLLL"));
}

TEST_F(ScreenPrintTest, ACommaMovesToTheNextZoneOrEndsTheLine) {
  struct Case {
    int column;
    int row_after;
    int column_after;
  };
  // Zones are 14 columns wide, and a comma on a zone's first column still moves a whole zone, as
  // from 42 to 56. From column 56 on it ends the line, since a zone at 70 would not have 14
  // columns left.
  const std::vector<Case> cases = {
      {0, 0, 14}, {13, 0, 14}, {41, 0, 42}, {42, 0, 56}, {55, 0, 56}, {56, 1, 0}, {70, 1, 0},
  };
  for (const Case& c : cases) {
    AtColumn(c.column);
    screen.PrintComma();
    EXPECT_EQ(console.ScreenRow(), c.row_after) << c.column;
    EXPECT_EQ(console.ScreenColumn(), c.column_after) << c.column;
  }
}

TEST(ScreenPrintNarrowTest, OnA40ColumnScreenTheLastCommaZoneIs14) {
  ScriptedTerminal terminal({}, {.cursor_row = 0, .width = 40});
  Console console(terminal);
  ScreenPrintTarget screen(console);
  screen.PrintComma();
  EXPECT_EQ(console.ScreenColumn(), 14);
  // A zone at column 28 would have only 12 of the 40 columns left, so this comma ends the line.
  screen.PrintComma();
  EXPECT_EQ(console.ScreenRow(), 1);
  EXPECT_EQ(console.ScreenColumn(), 0);
}

// The text ends at column 36 and " 62 " at 40, the comma moves to 42, "AT LINE" ends at 49 and "
// 1085 " at 55.
TEST_F(ScreenPrintTest, TheFailureReportLine) {
  PrintString(screen, "HANDLER CAUGHT GENERAL RUNTIME ERROR");
  PrintNumber(screen, Extended::FromInt16(62));
  screen.PrintComma();
  PrintString(screen, "AT LINE");
  PrintNumber(screen, Extended::FromInt16(1085));
  EXPECT_EQ(console.RowText(0), Row("HANDLER CAUGHT GENERAL RUNTIME ERROR 62   AT LINE 1085 "));
  EXPECT_EQ(console.ScreenColumn(), 55);  // no line end: the next output continues here
  screen.PrintLineEnd();
  EXPECT_EQ(console.ScreenRow(), 1);
  EXPECT_EQ(console.ScreenColumn(), 0);
}

}  // namespace
}  // namespace powconv
