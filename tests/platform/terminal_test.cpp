/*
 * Checks keyboard input and screen output at three levels. The decoder is fed byte strings
 * directly, the headless terminal runs between two pipes, and the full-screen terminal runs on a
 * pseudo-terminal whose other end is held by the test. Input is mostly written before it is read,
 * so no second thread is needed. The terminal tests also check that a wait for a key can be ended
 * by closed input or a signal, and that the terminal's modes are given back.
 */
#include "platform/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/stop_signals.h"
#include "textio/console.h"

namespace powconv {
namespace {

using K = KeyKind;

// The keys of `bytes` decoded as a whole, as from a script.
std::vector<Key> DecodeAll(std::string_view bytes) {
  // One decoder serves the whole string. With `false`, meaning no more bytes will follow, each
  // call must consume at least one byte, or this loop would never end; a result may also consume
  // bytes without giving a key.
  KeyDecoder decoder;
  std::vector<Key> keys;
  while (!bytes.empty()) {
    const DecodedKey decoded = decoder.Decode(bytes, false);
    if (decoded.key) keys.push_back(*decoded.key);
    bytes.remove_prefix(decoded.length);
  }
  return keys;
}

TEST(KeyDecoderTest, BytesAndSequencesBecomeKeys) {
  struct Case {
    std::string bytes;
    std::vector<Key> keys;
  };
  const std::vector<Case> cases = {
      {" A~", {{K::kCharacter, ' '}, {K::kCharacter, 'A'}, {K::kCharacter, '~'}}},
      {"\x08\x7f", {{K::kBackspace, 0x08}, {K::kBackspace, 0x08}}},
      {"\r", {{K::kEnter, '\r'}}},
      {"\n\n", {{K::kEnter, '\r'}, {K::kEnter, '\r'}}},
      {"\r\n\r", {{K::kEnter, '\r'}, {K::kEnter, '\r'}}},  // CR LF is one Enter
      {"\x1b[D\x1bOD", {{K::kLeftArrow, 0}, {K::kLeftArrow, 0}}},
      {"\x1b", {{K::kEscape, 0x1b}}},
      {"\x1bY", {{K::kEscape, 0x1b}, {K::kCharacter, 'Y'}}},
      {"\x1b\x1b", {{K::kEscape, 0x1b}, {K::kEscape, 0x1b}}},
      {"\x1b[", {{K::kEscape, 0x1b}, {K::kCharacter, '['}}},  // unfinished: a lone Esc
      {"\x1b[C\x1b[A\x1b[3~\x1b[15~\x1b[1;5D\x1bOP\x1b[[A",
       {{K::kIgnored, 0},
        {K::kIgnored, 0},
        {K::kIgnored, 0},
        {K::kIgnored, 0},
        {K::kIgnored, 0},
        {K::kIgnored, 0},
        {K::kIgnored, 0}}},
      {"\t\x03\x80\xff",
       {{K::kIgnored, '\t'}, {K::kIgnored, 0x03}, {K::kIgnored, '\x80'}, {K::kIgnored, '\xff'}}},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeAll(c.bytes), c.keys) << c.bytes;
}

TEST(KeyDecoderTest, AnUnfinishedSequenceWaitsWhenMoreMayFollow) {
  KeyDecoder decoder;
  for (std::string_view start : {"\x1b", "\x1b[", "\x1b[1;5", "\x1bO", "\x1b[["}) {
    // A length of 0 means nothing was consumed: the caller keeps these bytes and tries again with
    // more.
    EXPECT_EQ(decoder.Decode(start, true).length, 0u) << start;
  }
  EXPECT_EQ(decoder.Decode("\x1b[D", true).key, (Key{K::kLeftArrow, 0}));
  // No sequence goes on with x after Esc, so the Esc is decided at once even though more may
  // follow.
  EXPECT_EQ(decoder.Decode("\x1bx", true).key, (Key{K::kEscape, 0x1b}));
}

// A pipe whose ends close with it.
struct Pipe {
  Pipe() { EXPECT_EQ(pipe(ends), 0); }
  ~Pipe() {
    CloseWriteEnd();
    close(ends[0]);
  }
  // Returns void because ASSERT_EQ leaves the function with a plain return.
  void Write(std::string_view bytes) const {
    ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseWriteEnd() {
    if (ends[1] >= 0) close(ends[1]);
    // The -1 makes a second call harmless, as the destructor and ReadAll both close this end.
    ends[1] = -1;
  }
  std::string ReadAll() {
    // While a write end is open, read would wait for more instead of reporting the end with 0.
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

TEST(HeadlessTerminalTest, KeysFromInputAndAPlainTranscriptOnOutput) {
  Pipe keys;
  Pipe transcript;
  // The literal is split after \x08 because C is a hex digit and would be taken into the escape.
  // The backspace removes B, leaving AC; CR LF is one Enter; in the second field Esc clears the Y,
  // leaving Z; Q answers the first WaitForKey.
  keys.Write(
      "AB\x08"
      "C\r\n"
      "\x1b[DY\x1bZ\r"
      "Q");
  keys.CloseWriteEnd();
  std::vector<std::string> fields;
  {
    const std::unique_ptr<Terminal> terminal =
        OpenHeadlessTerminal(keys.ends[0], transcript.ends[1]);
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
    // Q was the last byte and the write end is closed, so this wait meets the end of the input.
    EXPECT_THROW(console.WaitForKey(), KeyboardClosed);
    console.WriteText("END");
    console.RestoreCursor();
  }
  EXPECT_EQ(fields, (std::vector<std::string>{"AC", "Z"}));
  // Each erased character shows up as backspace, blank, backspace. Colours and clearing the screen
  // leave no trace in the transcript.
  EXPECT_EQ(transcript.ReadAll(), "TITLE\nNAME? AB\b \bC\n? Y\b \bZ\nEND");
}

TEST(HeadlessTerminalTest, ALoneEscAtTheEndOfTheBufferedInput) {
  Pipe keys;
  Pipe transcript;
  keys.Write("AB\x1b");  // kept open: more could come, but nothing is buffered after the Esc
  const std::unique_ptr<Terminal> terminal = OpenHeadlessTerminal(keys.ends[0], transcript.ends[1]);
  EXPECT_EQ(terminal->ReadKey(), (Key{K::kCharacter, 'A'}));
  EXPECT_EQ(terminal->ReadKey(), (Key{K::kCharacter, 'B'}));
  EXPECT_EQ(terminal->ReadKey(), (Key{K::kEscape, 0x1b}));
  // The Esc has already been handed out as a key, so these bytes can no longer make a left arrow
  // with it.
  keys.Write("[D");
  EXPECT_EQ(terminal->ReadKey(), (Key{K::kCharacter, '['}));
}

TEST(HeadlessTerminalTest, AStopSignalEndsTheKeyWait) {
  // The body runs in a child process, so the signal and the exits do not touch the test program.
  // Code 3 means stopped by the right signal, 4 by another one, and 5 that ReadKey returned
  // without being stopped.
  EXPECT_EXIT(
      {
        Pipe keys;
        Pipe transcript;
        const std::unique_ptr<Terminal> terminal =
            OpenHeadlessTerminal(keys.ends[0], transcript.ends[1]);
        std::raise(SIGUSR1);  // any terminating signal, not only the classic three
        try {
          // The pipe is empty and its write end open, so without the signal this would wait for
          // ever.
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
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // program.
    screen = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(screen, 0);
    EXPECT_EQ(grantpt(screen), 0);
    EXPECT_EQ(unlockpt(screen), 0);
    program = open(ptsname(screen), O_RDWR | O_NOCTTY);
    EXPECT_GE(program, 0);
    // The modes are saved before a test opens its terminal, to compare with what is there after it
    // is given back.
    EXPECT_EQ(tcgetattr(program, &original), 0);
    // Without this the read in Shown would block once the output so far is taken; now it returns
    // -1 and ends the loop.
    fcntl(screen, F_SETFL, O_NONBLOCK);
  }
  ~PseudoTerminalTest() override {
    close(program);
    close(screen);
  }

  // What the program has written so far.
  std::string Shown() {
    std::string text;
    char buffer[4096];
    for (ssize_t count; (count = read(screen, buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
  }

  int screen = -1;
  int program = -1;
  termios original{};
};

TEST_F(PseudoTerminalTest, RawModeFramesAndTheTerminalGivenBack) {
  // The answer to the cursor position request, typed ahead with a key before it.
  ASSERT_EQ(write(screen, "X\x1b[7;12R", 9), 9);
  std::unique_ptr<Terminal> terminal = OpenTtyTerminal(program, program);
  ASSERT_NE(terminal, nullptr);
  // The answer names row 7 counted from 1, which is row 6 counted from 0.
  EXPECT_EQ(terminal->Start().cursor_row, 6);
  termios raw{};
  tcgetattr(program, &raw);
  // No echo, no waiting for a whole line, and Ctrl-C arrives as a byte instead of a signal. Below,
  // CR is not turned into LF and Ctrl-S and Ctrl-Q do not stop the output.
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG), 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
  const std::string start = Shown();
  // ?7l turns automatic wrapping off, so a character in the last column does not move on to the
  // next line; 6n asks for the cursor position.
  EXPECT_NE(start.find("\x1b[?7l"), std::string::npos);
  EXPECT_NE(start.find("\x1b[6n"), std::string::npos);
  EXPECT_EQ(terminal->ReadKey(), (Key{K::kCharacter, 'X'}));  // the key typed ahead stays

  Console console(*terminal);
  console.WriteText("HELLO \x80");  // on row 6, where the cursor stood
  console.Present();
  const std::string frame = Shown();
  EXPECT_NE(frame.find("\x1b[7;1H\x1b[0;37;40mHELLO Ç "), std::string::npos);
  console.Present();
  EXPECT_EQ(Shown(), "");  // nothing changed, nothing written

  console.RestoreCursor();
  EXPECT_EQ(Shown(), "\x1b[0m\x1b[?7h\x1b[?25h");  // the cursor already stands after "HELLO"
  termios after{};
  tcgetattr(program, &after);
  EXPECT_EQ(after.c_lflag, original.c_lflag);
  EXPECT_EQ(after.c_iflag, original.c_iflag);
  terminal.reset();
  EXPECT_EQ(Shown(), "");  // given back once only
}

TEST_F(PseudoTerminalTest, DestroyingTheTerminalGivesItBack) {
  ASSERT_EQ(write(screen, "\x1b[1;1R", 6), 6);
  // Neither Start nor RestoreCursor is called, so the destructor alone has to bring the old modes
  // back.
  OpenTtyTerminal(program, program).reset();
  termios after{};
  tcgetattr(program, &after);
  EXPECT_EQ(after.c_lflag, original.c_lflag);
  EXPECT_TRUE(Shown().ends_with("\x1b[0m\x1b[?7h\x1b[?25h"));
}

TEST(OpenTtyTerminalTest, PipesAreNoTty) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // A refusal is a null pointer and not an exception, and both ends are still the test's to close.
  EXPECT_EQ(OpenTtyTerminal(ends[0], ends[1]), nullptr);
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
}  // namespace powconv
