/*
 * Plays whole conversions in memory: keys typed ahead into a scripted terminal, a fake file system
 * holding an old data file, and a string stream for the diagnostics. Run drives
 * RunConversionDialogue once, and the tests then compare its status, the diagnostics, the files
 * and what the screen showed. A script that runs out of keys ends the run with status 1, and
 * several tests stop at a chosen prompt that way. The terminal and console are made anew by Run,
 * while the files carry over from one Run to the next within a test.
 */
#include "dialogue/run_dialogue.h"

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/program_runner.h"
#include "datafiles/record_store.h"
#include "fakes/fake_environment.h"
#include "fakes/fake_file_system.h"
#include "fakes/scripted_terminal.h"
#include "textio/console.h"

namespace powconv {
namespace {

using testing::NewFile;
using testing::OldFile;

constexpr std::string_view kQuestion = "DO YOU WISH TO PERFORM A DIRECTORY SEARCH? (Y/N)";
constexpr std::string_view kPatternPrompt =
    "DISK TO SEARCH FILES FOR - EXAMPLE (B:*.POW), (*.POW) IS DEFAULT? ";
constexpr std::string_view kNamePrompt = "NAME OF SYSTEM FILE TO LOAD...(B:file.POW) ? ";
constexpr std::uint8_t kDialogueColours = 0x1f;
// The untrapped report switches to these colours, and the start-up message appears in them because
// no step has set others yet.
constexpr std::uint8_t kReportColours = 0x07;

// The characters of a frame's row, trailing blanks kept.
std::string RowOf(const ScreenFrame& frame, int row) {
  std::string text;
  for (int column = 0; column < frame.width; ++column) text += frame.at(row, column).character;
  return text;
}

// The same without the trailing blanks.
std::string TrimmedRow(const ScreenFrame& frame, int row) {
  std::string text = RowOf(frame, row);
  // A blank row gives npos, which wraps to 0 when 1 is added, so the result is an empty string.
  return text.erase(text.find_last_not_of(' ') + 1);
}

class DialogueTest : public ::testing::Test {
 protected:
  // The old file lies in the working folder, so the bare name DATA.POW typed at a prompt finds it.
  DialogueTest() {
    files.SetWorkingFolder("/data");
    files.AddFile("/data/DATA.POW", OldFile());
  }

  // Runs the whole dialogue with `keys` typed ahead.
  void Run(std::string keys) {
    // Drops the lines of an earlier Run in the same test, so the comparisons see one run's output.
    diagnostics.str("");
    terminal.emplace(std::move(keys));
    // The console is built on the terminal just made, so this has to follow the terminal's
    // emplace.
    console.emplace(*terminal);
    status = RunConversionDialogue(*console, files, environment, diagnostics, lines);
  }

  // The first frame presented with a row starting with `text`: the console presents one at
  // every key it takes.
  const ScreenFrame& FirstFrameShowing(std::string_view text) const {
    // Searches from the oldest frame on and matches the start of a row, so a message shown twice
    // gives its first appearance. The reference points into the terminal and does not outlive the
    // next Run.
    for (const ScreenFrame& frame : terminal->frames()) {
      for (int row = 0; row < kScreenRows; ++row) {
        if (RowOf(frame, row).starts_with(text)) return frame;
      }
    }
    // A miss marks the test as failed but still hands back the last frame, so the caller's other
    // checks can run.
    ADD_FAILURE() << "no frame shows " << text;
    return terminal->frames().back();
  }
  // The frame shown at the last key wait, and the screen as the run left it.
  const ScreenFrame& LastFrame() const { return terminal->frames().back(); }
  // The optional is dereferenced unchecked, so this needs a run that has already given the
  // terminal back.
  const ScreenFrame& EndScreen() const { return *terminal->restored(); }

  // Expects the run to have ended because the keys ran out, the failures' lines after that one.
  void ExpectKeysRanOut(std::string_view failure_lines = "") const {
    EXPECT_EQ(status, 1);
    EXPECT_EQ(diagnostics.str(),
              "powconv: the keyboard input ended\n" + std::string(failure_lines));
    EXPECT_TRUE(terminal->restored().has_value());
    // A run that stops halfway must still have closed its files by the time it returns.
    EXPECT_EQ(files.OpenFileCount(), 0u);
  }

  FakeFileSystem files;
  FakeEnvironment environment;
  // Both are optional because a terminal takes its keys when it is built, and those are known only
  // at Run. The console is declared second, so it is destroyed before the terminal it was built
  // on.
  std::optional<ScriptedTerminal> terminal;
  std::optional<Console> console;
  std::ostringstream diagnostics;
  // Run passes this on, so a test that wants fewer lines has to change it before calling Run.
  FailureLines lines = FailureLines::kAll;
  // No test expects -1, so a status that was never assigned fails the comparison.
  int status = -1;
};

TEST_F(DialogueTest, ATypicalConversionReplacesTheOldFile) {
  // The x passes the title, Y asks for a listing, the bare Enter takes the default pattern,
  // DATA.POW is loaded, the first N keeps its name and the second N declines another file.
  Run("xY\r\rDATA.POW\rN\rN\r");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(diagnostics.str(), "");  // a run without failures says nothing
  EXPECT_EQ(files.Contents("/data/DATA.POW"), NewFile());
  // One name in the folder shows that the file was replaced in place and that no temporary file
  // stayed beside it.
  EXPECT_EQ(files.NamesIn("/data"), std::vector<std::string>{"DATA.POW"});
  // The transcript keeps text that a clearing has wiped from the screen and marks the clearing as
  // <clear>, so one string covers the whole run. The frames checked afterwards add what it lacks:
  // colours, border and cursor.
  EXPECT_EQ(terminal->transcript(),
            "<clear>\n"
            "KESTRALYN AC DESIGN PROGRAM VERSION 2.1............\n"
            "CONVERSION PROGRAM FROM OLD DATA FILE STRUCTURE (2.0)\n"
            "TO NEW FILE STRUCTURE CONTAINING BLOCK LOCATIONS...\n"
            "\n"
            "THIS PROGRAM WILL NOW READ YOUR DATA FILE(S) AND PERFORM\n"
            "NECESSARY CONVERSIONS, THEN SAVE FILE WITH SAME NAME OR\n"
            "A NEW NAME.  THE NEW DATA STRUCTURE CAN BE READ BY THE AC\n"
            "DESIGN PROGRAM BY KESTRALYN, VERSION 2.1................\n"
            "\n"
            "HIT ANY KEY TO CONTINUE\n"
            "<clear>\n"
            "\n"
            "DO YOU WISH TO PERFORM A DIRECTORY SEARCH? (Y/N)\n"
            "? Y\n"
            "DISK TO SEARCH FILES FOR - EXAMPLE (B:*.POW), (*.POW) IS DEFAULT? \n"
            "\n\n\n"
            "DATA    .POW      \n"
            " 362496 Bytes free\n"
            "\n\n"
            "NAME OF SYSTEM FILE TO LOAD...(B:file.POW) ? DATA.POW\n"
            "LOADING DATA FROM DISK...\n"
            "DATA NOW LOADED FROM FILE...\n"
            "<clear>\n"
            "DO YOU WISH TO CHANGE THE NAME OF THE FILE CONVERTED BEFORE SAVING (Y/N)\n"
            "? N\n"
            "RECORDING DATA TO DISK...\n"
            "\n"
            "DATA NOW RECORDED TO FILE...\n"
            "DO YOU WISH TO CONVERT ANOTHER DATA FILE (Y/N)?\n"
            "? N\n");

  // The title screen, bright white on blue with a light blue frame, waits for its key.
  const ScreenFrame& title = FirstFrameShowing("HIT ANY KEY");
  EXPECT_EQ(TrimmedRow(title, 0), "KESTRALYN AC DESIGN PROGRAM VERSION 2.1............");
  EXPECT_EQ(TrimmedRow(title, 3), "");
  EXPECT_EQ(TrimmedRow(title, 9), "HIT ANY KEY TO CONTINUE");
  EXPECT_EQ(title.at(24, 79).attribute, kDialogueColours);
  EXPECT_EQ(title.border_colour, std::optional<std::uint8_t>(9));
  // The prompt is on row 9 and ends its line, which leaves the cursor on row 10.
  EXPECT_EQ(title.cursor_row, 10);
  // The messages of the slow steps stand while the file is opened, the cursor hidden.
  for (const std::string_view message :
       {"LOADING DATA FROM DISK...", "RECORDING DATA TO DISK..."}) {
    EXPECT_FALSE(FirstFrameShowing(message).cursor_shown) << message;
  }
  // The screen stays as the run left it, the cursor below the last answer.
  EXPECT_EQ(TrimmedRow(EndScreen(), 6), "? N");
  EXPECT_EQ(EndScreen().cursor_row, 7);
  EXPECT_EQ(EndScreen().cursor_column, 0);
}

// Nothing is typed after the reply, so the keys run out at whichever prompt comes next, and the
// last frame tells how the reply was understood.
TEST_F(DialogueTest, AnswersAreComparedExactlyAfterTheFieldIsTaken) {
  enum class Next { kPattern, kName, kAskedAgain };
  struct Case {
    const char* reply;
    Next next;
  };
  // Leading blanks and enclosing quotes are dropped and a comma ends the field, so " N" and "N,x"
  // both count as N. A trailing blank stays, so "N " matches neither answer, and ",N" gives an
  // empty field. Lower case is not accepted.
  const Case cases[] = {
      {"Y", Next::kPattern},    {" Y", Next::kPattern},    {"Y,N", Next::kPattern},
      {"N", Next::kName},       {" N", Next::kName},       {"N,x", Next::kName},
      {"\"N\"", Next::kName},   {"n", Next::kAskedAgain},  {"N ", Next::kAskedAgain},
      {"y", Next::kAskedAgain}, {"Y ", Next::kAskedAgain}, {"NO", Next::kAskedAgain},
      {"", Next::kAskedAgain},  {",N", Next::kAskedAgain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("reply \"") + c.reply + "\"");
    Run(std::string("x") + c.reply + "\r");
    ExpectKeysRanOut();
    const ScreenFrame& frame = LastFrame();
    switch (c.next) {
      case Next::kPattern:
        // Compared as a prefix of the untrimmed row because the prompt itself ends in a blank,
        // which TrimmedRow would cut off.
        EXPECT_EQ(RowOf(frame, 3).substr(0, kPatternPrompt.size()), kPatternPrompt);
        break;
      case Next::kName:
        EXPECT_EQ(RowOf(frame, 5).substr(0, kNamePrompt.size()), kNamePrompt);  // two empty rows
        EXPECT_EQ(TrimmedRow(frame, 3), "");
        break;
      case Next::kAskedAgain:  // on a cleared screen
        EXPECT_EQ(TrimmedRow(frame, 1), kQuestion);
        EXPECT_EQ(TrimmedRow(frame, 2), "?");
        EXPECT_EQ(TrimmedRow(frame, 3), "");
        break;
    }
  }
}

TEST_F(DialogueTest, WrongRepliesToTheLaterQuestions) {
  // "n" to the new-name question clears the screen and asks again; "y" to the last question
  // asks again below, on the same screen.
  Run("xN\rDATA.POW\rn\rN\ry\rN\r");
  EXPECT_EQ(status, 0);
  const ScreenFrame& end = EndScreen();
  // Rows count from the last clearing: the question and its answer are on 0 and 1, the two
  // recording messages with a blank row between them on 2 to 4, so the final question lands on 5
  // and its repeat on 7.
  EXPECT_EQ(TrimmedRow(end, 0),
            "DO YOU WISH TO CHANGE THE NAME OF THE FILE CONVERTED BEFORE SAVING (Y/N)");
  EXPECT_EQ(TrimmedRow(end, 1), "? N");
  EXPECT_EQ(TrimmedRow(end, 5), "DO YOU WISH TO CONVERT ANOTHER DATA FILE (Y/N)?");
  EXPECT_EQ(TrimmedRow(end, 6), "? y");
  EXPECT_EQ(TrimmedRow(end, 7), "DO YOU WISH TO CONVERT ANOTHER DATA FILE (Y/N)?");
  EXPECT_EQ(TrimmedRow(end, 8), "? N");
  EXPECT_EQ(files.Contents("/data/DATA.POW"), NewFile());
}

TEST_F(DialogueTest, AnotherConversionStartsAtTheDirectoryQuestionAndTakesANewName) {
  files.AddFile("/data/OTHER.POW", OldFile());
  // After the first conversion, Y asks for another file, N skips the listing, other.pow is loaded,
  // Y asks for a new name and new.pow is typed.
  Run("xN\rDATA.POW\rN\rY\rN\rother.pow\rY\rnew.pow\rN\r");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(files.Contents("/data/DATA.POW"), NewFile());
  EXPECT_EQ(files.Contents("/data/OTHER.POW"), OldFile());  // found regardless of case, kept
  // The name was typed as new.pow; a file that does not exist yet is created in upper case.
  EXPECT_EQ(files.Contents("/data/NEW.POW"), NewFile());
  const std::string& transcript = terminal->transcript();
  // The first and last match are the same place, so the title was not shown again: a further
  // conversion starts at the directory question.
  EXPECT_EQ(transcript.find("<clear>\nKESTRALYN"), transcript.rfind("<clear>\nKESTRALYN"));
  EXPECT_NE(transcript.find("? Y\n<clear>\n\nDO YOU WISH TO PERFORM A DIRECTORY SEARCH?"),
            std::string::npos);
  EXPECT_NE(transcript.find("? Y\n\n\nNAME OF NEW SYSTEM DATA FILE...(B:file.POW) ? new.pow\n"
                            "RECORDING DATA TO DISK...\n"),
            std::string::npos);
}

TEST_F(DialogueTest, AFileNotAvailableFlashesItsSentenceAndRestartsAtTheTitle) {
  struct Case {
    const char* keys;
    StepNumber step;
    const char* before;  // what the sentence follows
    const char* line;
  };
  // Both cases give error 53, told apart by the step: 1080 for loading a missing file, 1065 for a
  // listing whose pattern matches nothing.
  const Case cases[] = {
      {"xN\rMISSING.POW\rx", 1080, "LOADING DATA FROM DISK...\n",
       "powconv: error 53 (file not available) at step 1080, reported and survived\n"},
      // after the listing's own NewLine
      {"xY\r*.XYZ\rx", 1065, "IS DEFAULT? *.XYZ\n\n\n\n",
       "powconv: error 53 (file not available) at step 1065, reported and survived\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Run(c.keys);
    ExpectKeysRanOut(c.line);
    // No key is awaited between the sentence and the clearing, so it is looked for in the
    // transcript and not in a frame.
    EXPECT_NE(terminal->transcript().find(std::string(c.before) +
                                          "HANDLER CAUGHT ERROR; 'SPECIFIED FILE NOT AVAILABLE'\n"
                                          "<clear>\n"
                                          "KESTRALYN AC DESIGN PROGRAM VERSION 2.1"),
              std::string::npos);
    EXPECT_EQ(ThreadFailureState().error_code, 53);
    EXPECT_EQ(ThreadFailureState().error_step, c.step);
    // The trap stays active after the restart, which is why a second failure in the same run ends
    // it.
    EXPECT_TRUE(ThreadFailureState().trap_active);
    EXPECT_EQ(TrimmedRow(LastFrame(), 1), kQuestion);  // the key "x" passed the title again
  }
}

TEST_F(DialogueTest, ASecondFailureEndsTheRunWithTheUntrappedReportAndStatusOne) {
  // The first MISSING.POW is trapped and leads back to the title, where x and N reach the name
  // prompt again. The second meets an active trap.
  Run("xN\rMISSING.POW\rxN\rMISSING.POW\rN\r");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(diagnostics.str(),
            "powconv: error 53 (file not available) at step 1080, reported and survived\n"
            "powconv: the run ended on error 53 (file not available) at step 1080\n");
  const ScreenFrame& end = EndScreen();
  // After N the prompt stands on row 5 below two empty rows, so the loading message is on 6. The
  // report leaves row 7 empty and is written on 8.
  ASSERT_EQ(TrimmedRow(end, 6), "LOADING DATA FROM DISK...");
  EXPECT_EQ(TrimmedRow(end, 7), "");
  const std::string report = "Error 53  at pgm-ctr: 23 ";
  EXPECT_EQ(RowOf(end, 8).substr(0, report.size() + 1), report + " ");
  // The report is 25 characters long with its trailing blank, so columns 0 to 24 change colour,
  // the rest of the row keeps the dialogue's colours, and the cursor stops at column 25.
  for (int column = 0; column < 80; ++column) {
    const std::uint8_t expected =
        column < static_cast<int>(report.size()) ? kReportColours : kDialogueColours;
    EXPECT_EQ(end.at(8, column).attribute, expected) << column;
  }
  EXPECT_EQ(end.cursor_row, 8);
  EXPECT_EQ(end.cursor_column, static_cast<int>(report.size()));
  EXPECT_EQ(console->TextAttribute(), kReportColours);
  EXPECT_FALSE(ThreadFailureState().trap_active);
  // The opening title has no line end before its <clear>, so this pattern finds restarts alone.
  // Equal positions mean that there was no more than one.
  EXPECT_EQ(terminal->transcript().find("\n<clear>\nKESTRALYN"),
            terminal->transcript().rfind("\n<clear>\nKESTRALYN"));  // no third title
}

TEST_F(DialogueTest, AShortFileIsReportedWithItsStepAndLeavesTheChannelOpen) {
  files.AddFile("/data/DATA.POW", testing::OldFileWithFields(1000));
  // The pause takes a whole line up to Enter, whatever its text. The x after it is the title's
  // key.
  Run("xN\rDATA.POW\rtyped at the pause\rxN\rDATA.POW\r");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(diagnostics.str(),
            "powconv: error 62 (input past the end) at step 1085, reported and survived\n"
            "powconv: the run ended on error 55 (channel already open) at step 1080\n");
  const ScreenFrame& pause = FirstFrameShowing("HIT ENTER");
  EXPECT_EQ(RowOf(pause, 7).substr(0, 56),
            "HANDLER CAUGHT GENERAL RUNTIME ERROR 62   AT LINE 1085  ");
  EXPECT_EQ(TrimmedRow(pause, 8), "HIT ENTER TO CONTINUE");
  EXPECT_EQ(RowOf(pause, 9).substr(0, 3), "?  ");
  EXPECT_EQ(pause.cursor_row, 9);
  EXPECT_EQ(pause.cursor_column, 2);
  EXPECT_NE(terminal->transcript().find("? typed at the pause\n<clear>\nKESTRALYN"),
            std::string::npos);
  // Channel 1 stayed open, so the next load is the run's second failure.
  EXPECT_EQ(RowOf(EndScreen(), 8).substr(0, 26), "Error 55  at pgm-ctr: 23  ");
  // The channel that the failed load left open is closed by the end of the run.
  EXPECT_EQ(files.OpenFileCount(), 0u);
  EXPECT_EQ(files.Contents("/data/DATA.POW"), testing::OldFileWithFields(1000));
}

TEST_F(DialogueTest, AnEmptyNameLeavesNoChannelOpenSoALaterLoadSucceeds) {
  // The second Enter gives an empty name and the third passes the pause. The name is refused
  // before a channel is opened, so the later load does not meet error 55 as it does after a short
  // file.
  Run("xN\r\r\rxN\rDATA.POW\rN\rN\r");
  EXPECT_EQ(status, 0);
  const ScreenFrame& pause = FirstFrameShowing("HIT ENTER");
  EXPECT_EQ(TrimmedRow(pause, 7), "HANDLER CAUGHT GENERAL RUNTIME ERROR 64   AT LINE 1080");
  EXPECT_EQ(files.Contents("/data/DATA.POW"), NewFile());
}

TEST_F(DialogueTest, AFullDiskIsReportedWithTheLineBeingWrittenAndTheOldFileSurvives) {
  struct Case {
    std::uint64_t write;  // each item and each line end is one write
    StepNumber step;
  };
  // The cases sit at the borders between steps: writes 1 and 2 belong to step 1206, 3 to 20 to
  // step 1207, and 21 is the first of step 1210.
  const Case cases[] = {{1, 1206}, {2, 1206}, {3, 1207}, {20, 1207}, {21, 1210}, {36, 1210}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.write);
    // Run works on the fixture's files, so its steps are repeated here with a file system made for
    // the case. No case then inherits a converted file or the fault of another.
    FakeFileSystem fresh;
    fresh.SetWorkingFolder("/data");
    fresh.AddFile("/data/DATA.POW", OldFile());
    // The chosen write takes 0 bytes, which the dialogue reports as error 61.
    fresh.FailAt(FsCall::kWrite, c.write, InjectedFault::ShortWrite(0));
    diagnostics.str("");
    terminal.emplace("xN\rDATA.POW\rN\r");
    console.emplace(*terminal);
    status = RunConversionDialogue(*console, fresh, environment, diagnostics);
    EXPECT_EQ(status, 1);  // the keys ran out at the trap's pause
    EXPECT_EQ(TrimmedRow(LastFrame(), 3),
              "HANDLER CAUGHT GENERAL RUNTIME ERROR 61   AT LINE " + std::to_string(c.step));
    // A save that fails partway must leave the old file whole and no partial file beside it.
    EXPECT_EQ(fresh.Contents("/data/DATA.POW"), OldFile());
    EXPECT_EQ(fresh.NamesIn("/data"), std::vector<std::string>{"DATA.POW"});
    EXPECT_EQ(fresh.OpenFileCount(), 0u);
  }
}

std::unique_ptr<RecordTable> NoMemory() { return nullptr; }

TEST_F(DialogueTest, NoMemoryForTheTablesIsReportedAndEndsTheRun) {
  {
    const ScopedTableAllocator no_memory(NoMemory);
    // The failure comes before the title, so the one key line needed is the Enter for the trap's
    // pause.
    Run("\r");
  }
  EXPECT_EQ(status, 1);
  // There is no "reported and survived" line: this failure goes through the trap's message and
  // pause, but ends the run instead of restarting at the title.
  EXPECT_EQ(diagnostics.str(), "powconv: the run ended on error 7 (out of memory) at step 120\n");
  // The code is padded to a fixed width: 7 has four blanks after it where 62 has three, so AT
  // starts in the same column.
  EXPECT_EQ(RowOf(EndScreen(), 0).substr(0, 55),
            "HANDLER CAUGHT GENERAL RUNTIME ERROR 7    AT LINE 120  ");
  EXPECT_EQ(EndScreen().at(0, 0).attribute, kDialogueColours);  // written after the colours
  EXPECT_EQ(TrimmedRow(EndScreen(), 1), "HIT ENTER TO CONTINUE");
  EXPECT_EQ(terminal->transcript().find("KESTRALYN"), std::string::npos);
  EXPECT_EQ(ThreadFailureState().error_step, 120);
}

// The allocator below is a plain function with no state of its own, so its count is kept here and
// has to be set before the run.
int field_allocations_left = 0;

std::optional<std::string> FieldsUntilExhausted(std::string_view text) {
  // An empty result means that there is no room for the text, which the dialogue raises as error
  // 14.
  if (field_allocations_left == 0) return std::nullopt;
  --field_allocations_left;
  return std::string(text);
}

TEST_F(DialogueTest, AFailureInsideTheTrapsPauseEndsTheRun) {
  field_allocations_left = 2;  // the answer and the empty name; the pause finds no room
  {
    const ScopedFieldAllocator until_exhausted(FieldsUntilExhausted);
    // N and the empty name use up both allocations, and the empty name raises 64. The last Enter,
    // at the pause, needs a third text and fails with 14 while the trap is active, so the run
    // ends.
    Run("xN\r\r\r");
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(diagnostics.str(),
            "powconv: error 64 (bad file name) at step 1080, reported and survived\n"
            "powconv: the run ended on error 14 (no room for a text) at step 65200\n");
  ASSERT_EQ(TrimmedRow(EndScreen(), 9), "?");
  EXPECT_EQ(TrimmedRow(EndScreen(), 10), "");
  EXPECT_EQ(TrimmedRow(EndScreen(), 11), "Error 14  at pgm-ctr: 45");
}

// Throws where FieldsUntilExhausted returns nothing: a bad_alloc becomes error 7, an empty result
// error 14.
std::optional<std::string> NoMemoryAtAll(std::string_view) { throw std::bad_alloc(); }

TEST_F(DialogueTest, MemoryRunningShortInAStepIsThatStepsFailure7) {
  {
    const ScopedFieldAllocator no_memory(NoMemoryAtAll);
    // The first Enter answers the directory question, and storing that answer fails at step 1057.
    // The second answers the trap's pause, where the same shortage strikes at step 65200 and is
    // final.
    Run("x\r\r");
  }
  EXPECT_EQ(TrimmedRow(EndScreen(), 3), "HANDLER CAUGHT GENERAL RUNTIME ERROR 7    AT LINE 1057");
  EXPECT_EQ(status, 1);  // the trap's pause found no memory either
  EXPECT_EQ(diagnostics.str(),
            "powconv: error 7 (out of memory) at step 1057, reported and survived\n"
            "powconv: the run ended on error 7 (out of memory) at step 65200\n");
}

void* NoRunMemory(std::size_t) { return nullptr; }

TEST_F(DialogueTest, WithoutTheMemoryOfARunNothingButTheStartUpMessageHappens) {
  {
    const ScopedStartUpAllocator no_memory(NoRunMemory);
    // The keys would do for a complete conversion, so a count of 0 keys read shows that the
    // dialogue was never entered.
    Run("xN\rDATA.POW\rN\rN\r");
  }
  EXPECT_EQ(status, 1);
  // The start-up message goes to the screen alone; the status of 1 is the other sign of the
  // failure.
  EXPECT_EQ(diagnostics.str(), "");
  EXPECT_EQ(terminal->transcript(), "Program too big to fit in memory");
  EXPECT_EQ(TrimmedRow(EndScreen(), 0), "Program too big to fit in memory");
  EXPECT_EQ(EndScreen().at(0, 0).attribute, kReportColours);  // before any step set colours
  EXPECT_EQ(terminal->keys_read(), 0);
  EXPECT_EQ(files.Contents("/data/DATA.POW"), OldFile());
}

TEST_F(DialogueTest, ANewNameDosRefusesIsBadFileName) {
  // The new name *.POW is refused and trapped, Enter passes the pause, and A?B.POW is refused on
  // the second round, which ends the run. DATA.POW loads both times, so the first refusal left no
  // channel in the way.
  Run("xN\rDATA.POW\rY\r*.POW\r\rxN\rDATA.POW\rY\rA?B.POW\r");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(diagnostics.str(),
            "powconv: error 64 (bad file name) at step 1205, reported and survived\n"
            "powconv: the run ended on error 64 (bad file name) at step 1205\n");
  EXPECT_EQ(files.NamesIn("/data"), std::vector<std::string>{"DATA.POW"});
  EXPECT_EQ(files.Contents("/data/DATA.POW"), OldFile());
}

TEST_F(DialogueTest, AnUnmappedDriveIsReportedWithTheWayToMapIt) {
  // The script stops short of the pause's Enter, so the last frame still shows the trap's message.
  Run("xN\rB:file.POW\r");
  EXPECT_EQ(TrimmedRow(LastFrame(), 7), "HANDLER CAUGHT GENERAL RUNTIME ERROR 76   AT LINE 1080");
  ExpectKeysRanOut(
      "powconv: error 76 (path not found) at step 1080, reported and survived: drive B: is not "
      "mapped; set POWCONV_DRIVE_B to a folder\n");
}

TEST_F(DialogueTest, ADriveMappedToNoFolderIsReportedWithTheWayOut) {
  // This folder does not exist in the fake file system. The error is 76 as for an unmapped drive,
  // and the hint is what tells the two apart.
  environment.Set("POWCONV_DRIVE_B", "/gone");
  Run("xN\rB:file.POW\r");
  EXPECT_EQ(TrimmedRow(LastFrame(), 7), "HANDLER CAUGHT GENERAL RUNTIME ERROR 76   AT LINE 1080");
  ExpectKeysRanOut(
      "powconv: error 76 (path not found) at step 1080, reported and survived: drive B: is "
      "mapped to '/gone', which is not a folder; set POWCONV_DRIVE_B to a folder\n");
}

// Where standard error is the dialogue's own screen, the failures stand on the screen already.
TEST_F(DialogueTest, OnTheDialoguesOwnScreenOnlyTheDriveHintsAreWritten) {
  lines = FailureLines::kDriveHintsOnly;
  // The missing file would give a line under kAll and gives none here. The drive failure is the
  // second, so it ends the run, and its hint is written without error code or step.
  Run("xN\rMISSING.POW\rxN\rB:file.POW\r");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(diagnostics.str(),
            "powconv: drive B: is not mapped; set POWCONV_DRIVE_B to a folder\n");
}

}  // namespace
}  // namespace powconv
