// The dialogue on a console of cells, as on the Windows console.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "dialogue/run_dialogue.h"
#include "fakes/fake_cell_console.h"
#include "fakes/fake_environment.h"
#include "fakes/fake_file_system.h"
#include "textio/console.h"

namespace powconv {
namespace {

std::string GoldenOldFile() {
  // Binary mode keeps CR LF as it stands. A file that cannot be opened gives an empty string,
  // which the caller must check for.
  std::ifstream in(std::string(POWCONV_GOLDEN_DIR) + "/old.pow", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The key events of typing `keys`: Enter for a carriage return, the characters' own keys.
std::deque<ConsoleScriptItem> Typed(std::string_view keys) {
  std::deque<ConsoleScriptItem> script;
  for (const char key : keys) {
    // A letter's key code is its capital: 'x' is sent as key 'X' with the character 'x'.
    script.push_back(key == '\r' ? KeyDown(kVirtualKeyEnter, u'\r')
                                 : KeyDown(static_cast<std::uint16_t>(std::toupper(key)),
                                           static_cast<char16_t>(key)));
  }
  return script;
}

// Ends the watch however the scope is left, so that one pass of the loop does not leave it on for
// the next.
struct StopWatch {
  StopWatch() { WatchForStop(); }
  ~StopWatch() { EndStopWatch(); }
};

TEST(ConsoleDialogueTest, CtrlCWhileSavingKeepsTheOldFileAndGivesTheConsoleBack) {
  const std::string old_file = GoldenOldFile();
  ASSERT_FALSE(old_file.empty());
  // The stop arrives at the first, fifth or fortieth write; at each the old file must stay whole
  // and no second file may remain in the folder.
  for (const std::uint64_t write : {1, 5, 40}) {
    SCOPED_TRACE(write);
    FakeFileSystem files;
    files.SetWorkingFolder("/data");
    files.AddFile("/data/DATA.POW", old_file);
    files.FailAt(FsCall::kWrite, write, InjectedFault::Stop(SIGINT));
    const FakeEnvironment environment;
    FakeCellConsole::Record record;
    std::ostringstream diagnostics;
    const StopWatch watch;
    const std::unique_ptr<Terminal> terminal =
        OpenCellConsoleTerminal(std::make_unique<FakeCellConsole>(record, TerminalSize{25, 80},
                                                                  Typed("xN\rDATA.POW\rN\rN\r")));
    Console console(*terminal);
    const int status = RunConversionDialogue(console, files, environment, diagnostics);
    EXPECT_EQ(status, kStoppedBySignal);
    EXPECT_NE(diagnostics.str().find("powconv: stopped by"), std::string::npos);
    EXPECT_EQ(files.Contents("/data/DATA.POW"), old_file);
    EXPECT_EQ(files.NamesIn("/data"), std::vector<std::string>{"DATA.POW"});
    EXPECT_EQ(files.OpenFileCount(), 0u);
    EXPECT_EQ(record.takes, 1);
    // The terminal is still alive here, so the console must have been given back on the dialogue's
    // own way out and not by the terminal's destructor.
    EXPECT_EQ(record.give_backs, 1);
  }
}

}  // namespace
}  // namespace powconv
