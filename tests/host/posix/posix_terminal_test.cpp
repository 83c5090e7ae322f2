#include "host/posix/posix_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/posix/stop_signals.h"
#include "screen/terminal.h"
#include "screen/terminal_model.h"
#include "textio/console.h"

namespace powconv {
namespace {

using K = KeyKind;
constexpr Key kIgnoredSequence{K::kIgnored, 0};
constexpr Key kEsc{K::kEscape, 0x1b};

// A pipe whose ends close with it.
struct Pipe {
  Pipe() { EXPECT_EQ(pipe(ends), 0); }
  ~Pipe() {
    CloseWriteEnd();
    close(ends[0]);
  }
  void Write(std::string_view bytes) const {
    ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseWriteEnd() {
    if (ends[1] >= 0) close(ends[1]);
    ends[1] = -1;
  }
  std::string ReadAll() {
    CloseWriteEnd();
    std::string text;
    char buffer[512];
    for (ssize_t count; (count = read(ends[0], buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
  }
  int ends[2] = {-1, -1};
};

TEST(TranscriptTerminalTest, KeysFromInputAndATranscriptSafeForATerminal) {
  Pipe keys;
  Pipe transcript;
  keys.Write(
      "AB\x08"
      "C\r\n"
      "Y\x7f\x1bZ\r"
      "Q");
  keys.CloseWriteEnd();
  std::vector<std::string> fields;
  {
    const std::unique_ptr<Terminal> terminal =
        OpenTranscriptTerminal(keys.ends[0], transcript.ends[1]);
    EXPECT_EQ(terminal->Start().width, 80);
    Console console(*terminal);
    console.SetColours(15, 1, 9);
    console.ClearScreen();
    console.WriteText("TITLE");
    console.NewLine();
    console.KeyboardInput("NAME");
    fields.push_back(console.TakeField());
    console.KeyboardInput("");
    fields.push_back(console.TakeField());
    console.WaitForKey();
    EXPECT_THROW(console.WaitForKey(), KeyboardClosed);
    // A name from a directory listing can hold any byte; none of them reaches the output raw.
    console.WriteText("a\x1b]0;x\x07\x1b[2J\x9b\x7f\xff.pow");
    console.ClearScreen();
    console.WriteText("END");
    console.RestoreCursor();
  }
  EXPECT_EQ(fields, (std::vector<std::string>{"AC", "Z"}));
  EXPECT_EQ(transcript.ReadAll(),
            "\f\nTITLE\nNAME? AB\b \bC\n? Y\b \bZ\n"  // DEL ignored, Esc erased the Y
            "a←]0;x•←[2J¢⌂\u00A0.pow\n\f\nEND\n");
}

TEST(TranscriptTerminalTest, ALoneEscAtTheEndOfTheBufferedInput) {
  Pipe keys;
  Pipe transcript;
  keys.Write("AB\x1b");  // kept open: more could come, but nothing is buffered after the Esc
  const std::unique_ptr<Terminal> terminal =
      OpenTranscriptTerminal(keys.ends[0], transcript.ends[1]);
  EXPECT_EQ(terminal->ReadKey(), (Key{K::kCharacter, 'A'}));
  EXPECT_EQ(terminal->ReadKey(), (Key{K::kCharacter, 'B'}));
  EXPECT_EQ(terminal->ReadKey(), kEsc);
  keys.Write("[D");
  EXPECT_EQ(terminal->ReadKey(), (Key{K::kCharacter, '['}));
}

TEST(TranscriptTerminalTest, AStopSignalEndsTheKeyWait) {
  EXPECT_EXIT(
      {
        Pipe keys;
        Pipe transcript;
        const std::unique_ptr<Terminal> terminal =
            OpenTranscriptTerminal(keys.ends[0], transcript.ends[1]);
        std::raise(SIGUSR1);  // any terminating signal, not only the classic three
        try {
          terminal->ReadKey();
        } catch (const RunStopped& stopped) {
          std::exit(stopped.signal_number() == SIGUSR1 ? 3 : 4);
        }
        std::exit(5);
      },
      ::testing::ExitedWithCode(3), "");
}

// A pseudo-terminal: the program's side is `program`, the test plays the terminal on `screen`.
class PseudoTerminalTest : public ::testing::Test {
 protected:
  PseudoTerminalTest() {
    screen = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(screen, 0);
    EXPECT_EQ(grantpt(screen), 0);
    EXPECT_EQ(unlockpt(screen), 0);
    program = open(ptsname(screen), O_RDWR | O_NOCTTY);
    EXPECT_GE(program, 0);
    EXPECT_EQ(tcgetattr(program, &original), 0);
    fcntl(screen, F_SETFL, O_NONBLOCK);
    Resize({25, 80});
  }
  ~PseudoTerminalTest() override {
    close(program);
    close(screen);
  }

  void Type(std::string_view keys) const {
    ASSERT_EQ(write(screen, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  void Resize(TerminalSize size) const {
    const winsize window{static_cast<unsigned short>(size.rows),
                         static_cast<unsigned short>(size.columns), 0, 0};
    EXPECT_EQ(ioctl(screen, TIOCSWINSZ, &window), 0);
  }

  // What the program has written so far: read until nothing more comes for 50 ms, as the
  // kernel hands a pseudo-terminal's bytes over to the other side in the background.
  std::string Shown() const {
    std::string text;
    char buffer[4096];
    for (pollfd wait{screen, POLLIN, 0}; poll(&wait, 1, 50) > 0;) {
      const ssize_t count = read(screen, buffer, sizeof buffer);
      if (count <= 0) break;
      text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
  }

  termios Settings() const {
    termios now{};
    EXPECT_EQ(tcgetattr(program, &now), 0);
    return now;
  }

  void ExpectGivenBack() const {
    const termios now = Settings();
    EXPECT_EQ(now.c_lflag, original.c_lflag);
    EXPECT_EQ(now.c_iflag, original.c_iflag);
    EXPECT_EQ(now.c_oflag, original.c_oflag);
  }

  int screen = -1;
  int program = -1;
  termios original{};
};

TEST_F(PseudoTerminalTest, RawModeFramesAndTheTerminalGivenBack) {
  // The answer to the cursor position request, typed ahead with a key before it.
  Type("X\x1b[7;12R");
  std::unique_ptr<Terminal> terminal = OpenTtyTerminal(program, program);
  ASSERT_NE(terminal, nullptr);
  EXPECT_EQ(terminal->Start().cursor_row, 6);
  const termios raw = Settings();
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | IEXTEN), 0u);
  EXPECT_NE(raw.c_lflag & ISIG, 0u);  // Ctrl+C, Ctrl+\ and Ctrl+Z stay signals
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
  EXPECT_TRUE(Shown().ends_with("\x1b[6n"));  // a question after the echo of cooked mode
  EXPECT_EQ(terminal->ReadKey(), (Key{K::kCharacter, 'X'}));  // the key typed ahead stays

  Console console(*terminal);
  console.Present();
  EXPECT_EQ(Shown(), "");           // nothing written yet, nothing drawn
  console.WriteText("HELLO \x80");  // on row 6, where the cursor stood
  console.Present();
  TerminalModel model({25, 80});
  const std::string frame = Shown();
  model.Apply(frame);
  ScreenFrame expected;
  expected.cells.assign(25 * 80, Cell{});
  for (int column = 0; column < 7; ++column)
    expected.at(6, column).character = "HELLO \x80"[column];
  model.ExpectShows(expected);
  console.Present();
  EXPECT_EQ(Shown(), "");  // nothing changed, nothing written

  console.RestoreCursor();
  // The cursor after the text, the terminal's own colours, and the shell's prompt on a new line
  // (the terminal's output processing, left on, adds a carriage return of its own).
  EXPECT_EQ(Shown(), "\x1b[7;8H\x1b[0m\x1b[?7h\x1b[?25h\r\r\n");
  ExpectGivenBack();
  terminal.reset();
  EXPECT_EQ(Shown(), "");  // given back once only
}

// Keys from the terminal, the transcript through a pipe whose reader a Ctrl+C may end: a line
// left open asks for a fresh line before the next one written to the terminal; keys from a
// script never do.
TEST_F(PseudoTerminalTest, ATranscriptLineLeftOpenAsksForAFreshLine) {
  Pipe script;
  for (const bool keys_from_terminal : {true, false}) {
    Pipe transcript;
    const std::unique_ptr<Terminal> terminal =
        OpenTranscriptTerminal(keys_from_terminal ? program : script.ends[0], transcript.ends[1]);
    terminal->TranscribeText("? DAT");
    terminal->Restore(nullptr);
    EXPECT_EQ(terminal->NeedsFreshLine(), keys_from_terminal);
    EXPECT_EQ(transcript.ReadAll(), "? DAT\n");
  }
}

TEST_F(PseudoTerminalTest, ALateCursorReportIsNoKeyButAnotherOneIs) {
  Type("X");
  const std::unique_ptr<Terminal> terminal = OpenTtyTerminal(program, program);
  EXPECT_EQ(terminal->Start().cursor_row, 0);  // no answer within its time
  // The answer after all, as long as the cap allows (32 bytes), a key, Shift+F3.
  Type("\x1b[" + std::string(26, '0') + "9;1RY\x1b[1;2R");
  EXPECT_EQ(terminal->ReadKey(), (Key{K::kCharacter, 'X'}));
  EXPECT_EQ(terminal->ReadKey(), (Key{K::kCharacter, 'Y'}));
  EXPECT_EQ(terminal->ReadKey(), kIgnoredSequence);
}

TEST_F(PseudoTerminalTest, AResizeRepaintsTheWholeWindowWhileAKeyIsAwaited) {
  Type("\x1b[1;1R");
  const std::unique_ptr<Terminal> terminal = OpenTtyTerminal(program, program);
  Console console(*terminal);
  console.SetColours(15, 1, 9);
  console.ClearScreen();
  for (int row = 0; row < 23; ++row) {
    console.WriteText("ROW " + std::to_string(row));
    console.NewLine();
  }
  console.WriteText(std::string(70, 'P') + "? ");
  console.Present();
  Shown();
  for (const TerminalSize size : {TerminalSize{20, 60}, TerminalSize{40, 120}}) {
    Resize(size);
    std::raise(SIGWINCH);  // the kernel sends it to the terminal's foreground, not to a test
    Type("k");
    EXPECT_EQ(terminal->ReadKey(), (Key{K::kCharacter, 'k'}));
    // Everything is drawn again: the rows and columns around the cursor, the border around.
    TerminalModel model(size);
    model.Apply(Shown());
    ScreenFrame expected;
    expected.cells.assign(25 * 80, Cell{' ', 0x1F});
    for (int row = 0; row < 23; ++row) {
      const std::string text = "ROW " + std::to_string(row);
      for (std::size_t i = 0; i < text.size(); ++i) {
        expected.at(row, static_cast<int>(i)).character = text[i];
      }
    }
    for (int column = 0; column < 72; ++column)
      expected.at(23, column).character = "P?"[column / 70];
    expected.at(23, 71).character = ' ';
    expected.cursor_row = 23;
    expected.cursor_column = 72;
    expected.border_colour = 9;
    model.ExpectShows(expected);
  }
  console.RestoreCursor();
  ExpectGivenBack();
}

TEST_F(PseudoTerminalTest, TooSmallATerminalIsRefusedUntouched) {
  for (const TerminalSize size : {TerminalSize{9, 80}, TerminalSize{25, 39}}) {
    Resize(size);
    EXPECT_THROW(OpenTtyTerminal(program, program), TerminalTooSmall);
    EXPECT_EQ(Shown(), "");
    ExpectGivenBack();
  }
}

TEST_F(PseudoTerminalTest, KeysFromATerminalWithTheTranscriptElsewhere) {
  Pipe transcript;
  {
    const std::unique_ptr<Terminal> terminal = OpenTranscriptTerminal(program, transcript.ends[1]);
    const termios raw = Settings();
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON), 0u);  // single keys, without echo
    Type(
        "\x1b"
        "xA\n\r");  // Alt+x and a line feed type nothing
    Console console(*terminal);
    console.KeyboardInput("");
    EXPECT_EQ(console.LineBuffer(), "A");
    console.RestoreCursor();
    ExpectGivenBack();
  }
  EXPECT_EQ(transcript.ReadAll(), "? A\n");
  EXPECT_EQ(Shown(), "");  // nothing goes to the terminal
}

TEST_F(PseudoTerminalTest, ASynchronousFaultGivesTheTerminalBack) {
  Type("\x1b[1;1R");
  EXPECT_EXIT(
      {
        const std::unique_ptr<Terminal> terminal = OpenTtyTerminal(program, program);
        std::abort();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  ExpectGivenBack();
  EXPECT_TRUE(Shown().ends_with("\x1b[0m\x1b[?7h\x1b[?25h"));
}

TEST(OpenTtyTerminalTest, PipesAreNoTty) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_EQ(OpenTtyTerminal(ends[0], ends[1]), nullptr);
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
}  // namespace powconv
