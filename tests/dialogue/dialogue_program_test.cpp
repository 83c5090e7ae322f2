// The built program's dialogue: headless (keys from standard input, the screen's transcript on
// standard output) and at a pseudo-terminal.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>
#endif

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "cli/program_runner.h"
#ifdef _WIN32
#include "host/windows/error_text.h"
#endif
#include "screen/terminal_model.h"

namespace powconv::testing {
namespace {

// What POSIX alone has for a test to drive the program with.
[[maybe_unused]] constexpr const char* kFifoAndSignals = "a FIFO that blocks and POSIX signals";
[[maybe_unused]] constexpr const char* kPseudoTerminal =
    "a POSIX pseudo-terminal to play the terminal";

TEST(DialogueProgramTest, AConversionScriptedOnStandardInput) {
  TempFolder folder;
  folder.Write("DATA.POW", OldFile());
  folder.Write("OTHER.TXT", "x");
  const ProgramResult result = folder.Run({}, "xY\r\rDATA.POW\rY\rdata.new\rN\r");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(folder.Read("DATA.NEW"), NewFile());  // a new name is created upper-cased
  EXPECT_EQ(folder.Read("DATA.POW"), OldFile());
  EXPECT_NE(result.out.find("DATA    .POW      \n"), std::string::npos);
  EXPECT_EQ(result.out.find("OTHER   .TXT"), std::string::npos);
  EXPECT_NE(result.out.find("Bytes free\n"), std::string::npos);
  EXPECT_NE(result.out.find("DATA NOW RECORDED TO FILE...\n"), std::string::npos);
  EXPECT_EQ(folder.Contents().size(), 3u);  // no temporary file left behind
}

// The first run the README describes, on a copy of examples/: any key, Y and Enter list the
// four examples; PLAIN.POW converts to what DONE.POW holds.
TEST(DialogueProgramTest, AFirstRunOnTheExamples) {
  TempFolder folder;
  std::filesystem::copy(std::string(POWCONV_SOURCE_DIR) + "/examples", HostPath(folder.path()));
  const ProgramResult result = folder.Run({}, "xY\r\rPLAIN.POW\rN\rN\r");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  for (const char* name : {"PLAIN   .POW", "SPREAD  .POW", "NOTES   .POW", "DONE    .POW"}) {
    EXPECT_NE(result.out.find(name), std::string::npos) << name;
  }
  EXPECT_NE(result.out.find("DATA NOW RECORDED TO FILE...\n"), std::string::npos);
  EXPECT_EQ(folder.Read("PLAIN.POW"), folder.Read("DONE.POW"));
}

// The short name a listing shows for the long name `name` in `folder`, which also finds it: the
// volume's own where it has one (Windows'; Wine's are hashed), else `alias`, the alias rule's.
std::string ShortNameOf(const TempFolder& folder, const std::string& name,
                        const std::string& alias) {
#ifdef _WIN32
  const std::filesystem::path long_path = HostPath(folder / name);
  std::wstring short_path(MAX_PATH, L'\0');
  short_path.resize(GetShortPathNameW(long_path.c_str(), short_path.data(), MAX_PATH));
  const std::filesystem::path leaf = std::filesystem::path(short_path).filename();
  if (!leaf.empty() && leaf != long_path.filename()) return Utf8Text(leaf);
#else
  (void)folder;
  (void)name;
#endif
  return alias;
}

// DOS names over a real folder mapped as drive B: ".." stays at the drive's root, a long name is
// listed and loaded by its short name and typed whole, and a new name DOS refuses is trapped as
// 64.
TEST(DialogueProgramTest, DosNamesOnAMappedDrive) {
  TempFolder folder;
  folder.Write("longfilename.pow", OldFile());
  folder.Write("Sub/other.pow", "x");
  const std::string short_name = ShortNameOf(folder, "longfilename.pow", "LONGFI~1.POW");
  const ScopedVariable drive_b("POWCONV_DRIVE_B", folder.path());
  const ProgramResult result = folder.Run(
      {}, "xY\rB:..\\*.*\rB:" + short_name + "\rY\r*.POW\r\rxN\rb:longfilename.pow\rN\rN\r");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "powconv: error 64 (bad file name) at step 1205, reported and survived\n");
  EXPECT_NE(result.out.find(short_name + "      "), std::string::npos);  // in the host's order
  EXPECT_NE(result.out.find("SUB         <DIR> "), std::string::npos);
  EXPECT_EQ(result.out.find(".   <DIR> "), std::string::npos);
  EXPECT_EQ(folder.Read("longfilename.pow"), NewFile());
  EXPECT_EQ(folder.Contents(),
            (std::map<std::string, std::string>{
                {"Sub", "/"}, {"Sub/other.pow", "x"}, {"longfilename.pow", NewFile()}}));
}

TEST(DialogueProgramTest, TheUntrappedReportEndsTheRunWithStatusOne) {
  TempFolder folder;
  const ProgramResult result = folder.Run({}, "xN\rMISSING.POW\rxN\rMISSING.POW\r");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "powconv: error 53 (file not available) at step 1080, reported and survived\n"
            "powconv: the run ended on error 53 (file not available) at step 1080\n");
  EXPECT_TRUE(result.out.ends_with("Error 53  at pgm-ctr: 23 \n"));
  EXPECT_NE(result.out.find("HANDLER CAUGHT ERROR; 'SPECIFIED FILE NOT AVAILABLE'\n"),
            std::string::npos);
  EXPECT_NE(result.out.find("Error 53  at pgm-ctr: 23 "), std::string::npos);
}

TEST(DialogueProgramTest, KeysRunningDryEndTheRunWithStatusOne) {
  TempFolder folder;
  folder.Write("DATA.POW", OldFile());
  const ProgramResult result = folder.Run({}, "xN\rDATA.POW\r");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "powconv: the keyboard input ended\n");
  EXPECT_EQ(folder.Read("DATA.POW"), OldFile());
  EXPECT_NE(result.out.find("DO YOU WISH TO CHANGE THE NAME"), std::string::npos);
}

TEST(DialogueProgramTest, NoHostileNameReachesTheTranscriptRaw) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows refuses ESC and BEL in file names";
#else
  TempFolder folder;
  folder.Write("DATA.POW", OldFile());
  folder.Write(
      "a\x1b]0;pwned\x07\x1b[2J\x9b"
      "1m.pow",
      OldFile());
  const ProgramResult result = folder.Run({}, "xY\r\rDATA.POW\rN\rN\r");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out.find_first_of("\x1b\x07\x9b"), std::string::npos);
  EXPECT_NE(result.out.find("A0PWNE~1.POW"), std::string::npos);  // its alias
  // A line of its own for each clearing, and a line end at the end.
  EXPECT_TRUE(result.out.starts_with("\f\nKESTRALYN AC DESIGN PROGRAM"));
  EXPECT_NE(result.out.find("HIT ANY KEY TO CONTINUE\n\f\n\nDO YOU WISH"), std::string::npos);
  EXPECT_TRUE(result.out.ends_with("(Y/N)?\n? N\n"));
#endif
}

// Waits until what the program Start started has written to standard output holds `text`.
void AwaitOutput(const TempFolder& folder, std::string_view text) {
  EXPECT_TRUE(Eventually([&] { return folder.StartedOutput().find(text) != std::string::npos; }))
      << text << " did not come";
}

#ifdef _WIN32
// The console's Ctrl+C while the dialogue waits for a key: the one line, the status Windows gives
// a process Ctrl+C ended, nothing written.
TEST(DialogueProgramTest, CtrlCWhileWaitingForAKeyStopsTheRun) {
  TempFolder folder;
  folder.Write("DATA.POW", OldFile());
  const auto [process, keys] = folder.Start({});
  AwaitOutput(folder, "HIT ANY KEY TO CONTINUE");
  const ConsoleStopResult stop = StopByConsoleEvent(process, keys, CTRL_C_EVENT);
  ASSERT_EQ(stop.refusal, 0u);
  EXPECT_EQ(stop.forced, "") << "standard error: " << folder.StartedErrorOutput();
  EXPECT_EQ(static_cast<DWORD>(stop.result.status), static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
  EXPECT_EQ(folder.StartedErrorOutput(), "powconv: stopped by Ctrl+C\n");
  EXPECT_EQ(folder.Contents(), (std::map<std::string, std::string>{{"DATA.POW", OldFile()}}));
}
#else

#endif
TEST(DialogueProgramTest, ASignalDuringABlockedOpeningStopsTheRunAndIsNoFailure) {
#ifdef _WIN32
  GTEST_SKIP() << kFifoAndSignals;
#else
  TempFolder folder;
  ASSERT_EQ(mkfifo((folder / "PIPE.POW").c_str(), 0600), 0);  // no writer: the opening blocks
  const auto [process, keys] = folder.Start({});
  const std::string typed = "xN\rPIPE.POW\r";
  ASSERT_EQ(write(keys, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  AwaitOutput(folder, "LOADING DATA FROM DISK...");
  EXPECT_TRUE(Eventually([pid = process] { return WaitsInSystemCall(pid, SYS_openat); }))
      << "the opening did not begin";
  const ProgramResult result = Stop(process, keys, SIGTERM);
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_EQ(folder.StartedErrorOutput(), "powconv: stopped by SIGTERM\n");
  EXPECT_EQ(folder.StartedOutput().find("HANDLER CAUGHT"), std::string::npos);
#endif
}

// Every byte of a script is one key: DEL is ignored. "DATA." names the file DATA, old or new.
TEST(DialogueProgramTest, HeadlessEveryByteIsOneKeyAndABlankExtensionNamesTheFile) {
  TempFolder folder;
  folder.Write("A.POW", OldFile());
  folder.Write("DATA", OldFile());
  const ProgramResult result = folder.Run({}, "xN\rA.P\x7fOW\rN\rY\rN\rDATA.\rN\rN\r");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(folder.Contents(),
            (std::map<std::string, std::string>{{"A.POW", NewFile()}, {"DATA", NewFile()}}));
}

// Nobody reads the transcript: the run ends at once, nothing written, as by a stop.
TEST(DialogueProgramTest, ATranscriptThatCannotBeWrittenEndsTheRun) {
  TempFolder folder;
  folder.Write("DATA.POW", OldFile());
  const ProgramResult result = folder.Run({}, "xN\rDATA.POW\rN\rN\r", OutputTo::kBrokenPipe);
  EXPECT_EQ(result.status, 1);
#ifdef _WIN32
  // The transcript writes to the handle itself: Windows' words for the pipe's closed end.
  EXPECT_EQ(result.err, "powconv: write error: " + ErrorText(ERROR_NO_DATA) + "\n");
#else
  EXPECT_EQ(result.err, "powconv: write error: Broken pipe\n");
#endif
  EXPECT_EQ(folder.Contents(), (std::map<std::string, std::string>{{"DATA.POW", OldFile()}}));
}

// The old file is a FIFO whose writer gave a few bytes and then nothing: every terminating
// signal ends the waiting read at once, SIGSTKFLT too.
TEST(DialogueProgramTest, ASignalDuringASlowReadStopsTheRun) {
#ifdef _WIN32
  GTEST_SKIP() << kFifoAndSignals;
#else
  for (const int signal_number : {SIGTERM, SIGSTKFLT}) {
    TempFolder folder;
    ASSERT_EQ(mkfifo((folder / "PIPE.POW").c_str(), 0600), 0);
    const int writer = open((folder / "PIPE.POW").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "1,2,", 4), 4);
    const auto [process, keys] = folder.Start({});
    const std::string typed = "xN\rPIPE.POW\r";
    ASSERT_EQ(write(keys, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    AwaitOutput(folder, "LOADING DATA FROM DISK...");
    const ProgramResult result = Stop(process, keys, signal_number);
    close(writer);
    EXPECT_EQ(result.signal, signal_number);
    EXPECT_EQ(folder.StartedErrorOutput(),
              "powconv: stopped by SIG" + std::string(sigabbrev_np(signal_number)) + "\n");
  }
#endif
}

#ifndef _WIN32
// The built program at a pseudo-terminal of `size`, in `folder`, with TERM set to `term`: the
// test plays the terminal.
class ProgramAtATerminal {
 public:
  ProgramAtATerminal(const TempFolder& folder, TerminalSize size, const char* term = "xterm") {
    winsize window{static_cast<unsigned short>(size.rows),
                   static_cast<unsigned short>(size.columns), 0, 0};
    EXPECT_EQ(openpty(&screen_, &keyboard_, nullptr, nullptr, &window), 0);
    // Taken before the program runs, which puts the terminal in raw mode at once.
    EXPECT_EQ(tcgetattr(keyboard_, &at_start_), 0);
    process_ = fork();
    if (process_ == 0) {
      close(screen_);
      if (login_tty(keyboard_) == 0 && chdir(folder.path().c_str()) == 0 &&
          setenv("TERM", term, 1) == 0) {
        execl(POWCONV_BINARY, POWCONV_BINARY, nullptr);
      }
      _exit(127);
    }
    EXPECT_GT(process_, 0);
  }
  ~ProgramAtATerminal() {
    if (process_ > 0) kill(process_, SIGKILL);
    close(keyboard_);
    close(screen_);
  }

  // Reads what the program writes until `text` has come (answering its cursor query) and then
  // nothing more for 100 ms, or five seconds passed; returns all read since the last call.
  std::string ReadUntil(std::string_view text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string shown;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd wait{screen_, POLLIN, 0};
      if (poll(&wait, 1, 100) <= 0) {
        if (shown.find(text) != std::string::npos) break;
        continue;
      }
      char buffer[4096];
      const ssize_t count = read(screen_, buffer, sizeof buffer);
      if (count <= 0) break;
      shown.append(buffer, static_cast<std::size_t>(count));
      if (shown.ends_with("\x1b[6n")) Type("\x1b[1;1R");
    }
    return shown;
  }

  void Type(std::string_view keys) const {
    ASSERT_EQ(write(screen_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  void Resize(TerminalSize size) const {
    const winsize window{static_cast<unsigned short>(size.rows),
                         static_cast<unsigned short>(size.columns), 0, 0};
    ASSERT_EQ(ioctl(screen_, TIOCSWINSZ, &window), 0);  // the kernel sends SIGWINCH
  }

  termios Settings() const {
    termios now{};
    EXPECT_EQ(tcgetattr(keyboard_, &now), 0);
    return now;
  }
  const termios& at_start() const { return at_start_; }

  ProgramResult Wait() {
    ProgramResult result;
    WaitFor(std::exchange(process_, -1), result);
    return result;
  }

  void Signal(int signal_number) const { kill(process_, signal_number); }

 private:
  pid_t process_ = -1;
  int screen_ = -1;
  int keyboard_ = -1;
  termios at_start_{};
};

#endif
TEST(DialogueProgramTest, AtATerminalTheScreenFollowsAResizeAndCtrlCEndsTheRunBySigint) {
#ifdef _WIN32
  GTEST_SKIP() << kPseudoTerminal;
#else
  TempFolder folder;
  ProgramAtATerminal terminal(folder, {25, 80});
  const std::string title = terminal.ReadUntil("HIT ANY KEY TO CONTINUE");
  EXPECT_EQ(title.substr(0, 4), "\x1b[6n");  // nothing drawn before the first output
  EXPECT_EQ(terminal.Settings().c_lflag & (ECHO | ICANON), 0u);

  terminal.Resize({20, 60});
  TerminalModel model({20, 60});
  model.Apply(terminal.ReadUntil("HIT ANY KEY TO CONTINUE"));
  EXPECT_EQ(model.Row(0), std::string("KESTRALYN AC DESIGN PROGRAM VERSION 2.1............") +
                              std::string(9, ' '));
  EXPECT_EQ(model.Row(9), "HIT ANY KEY TO CONTINUE" + std::string(37, ' '));

  terminal.Type("\x03");
  const ProgramResult result = terminal.Wait();
  EXPECT_EQ(result.signal, SIGINT);  // 130 in the shell
  EXPECT_NE(terminal.ReadUntil("stopped by SIGINT").find("powconv: stopped by SIGINT"),
            std::string::npos);
  EXPECT_EQ(terminal.Settings().c_lflag, terminal.at_start().c_lflag);
  EXPECT_EQ(terminal.Settings().c_iflag, terminal.at_start().c_iflag);
#endif
}

TEST(DialogueProgramTest, ATerminalUnder40By10IsRefusedUntouched) {
#ifdef _WIN32
  GTEST_SKIP() << kPseudoTerminal;
#else
  TempFolder folder;
  ProgramAtATerminal terminal(folder, {9, 80});
  const std::string shown = terminal.ReadUntil("80 x 25 shows it whole)");
  EXPECT_EQ(terminal.Wait().status, 1);
  // Standard error is the terminal here: the line, and nothing drawn or asked before it.
  EXPECT_EQ(shown,
            "powconv: the dialogue needs a terminal of at least 40 x 10 (80 x 25 shows it "
            "whole)\r\n");
  EXPECT_EQ(terminal.Settings().c_lflag, terminal.at_start().c_lflag);
#endif
}

// A read that waits on a slow FIFO serves the terminal at once: a resize repaints, Ctrl+Z
// gives the terminal back; SIGTERM ends it with the terminal sane.
TEST(DialogueProgramTest, AtATerminalASlowReadServesResizeCtrlZAndStops) {
#ifdef _WIN32
  GTEST_SKIP() << kPseudoTerminal;
#else
  TempFolder folder;
  ASSERT_EQ(mkfifo((folder / "PIPE.POW").c_str(), 0600), 0);
  const int writer = open((folder / "PIPE.POW").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ProgramAtATerminal terminal(folder, {25, 80});
  terminal.ReadUntil("HIT ANY KEY TO CONTINUE");
  terminal.Type("xN\rPIPE.POW\r");
  terminal.ReadUntil("LOADING DATA FROM DISK...");

  terminal.Resize({20, 60});
  TerminalModel model({20, 60});
  model.Apply(terminal.ReadUntil("LOADING DATA FROM DISK..."));
  bool shown = false;
  for (int row = 0; row < 20; ++row) {
    shown = shown || model.Row(row).starts_with("LOADING DATA FROM DISK...");
  }
  EXPECT_TRUE(shown);  // the whole window painted again at the new size

  // The program leads a session of its own here, an orphaned process group, whose stop the
  // kernel discards: the terminal is given back (the cursor shown) and taken again at once.
  terminal.Type("\x1a");
  const std::string after_stop = terminal.ReadUntil("LOADING DATA FROM DISK...");
  const std::size_t given_back = after_stop.find("\x1b[?25h");
  ASSERT_NE(given_back, std::string::npos);
  EXPECT_NE(after_stop.find("LOADING DATA FROM DISK...", given_back), std::string::npos);
  EXPECT_EQ(terminal.Settings().c_lflag & (ECHO | ICANON), 0u);

  terminal.Signal(SIGTERM);
  const ProgramResult result = terminal.Wait();
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_EQ(terminal.Settings().c_lflag, terminal.at_start().c_lflag);
  close(writer);
#endif
}

TEST(DialogueProgramTest, ADumbTerminalIsRefusedUntouched) {
#ifdef _WIN32
  GTEST_SKIP() << kPseudoTerminal;
#else
  TempFolder folder;
  ProgramAtATerminal terminal(folder, {25, 80}, "dumb");
  const std::string shown = terminal.ReadUntil("TERM is dumb");
  EXPECT_EQ(terminal.Wait().status, 1);
  EXPECT_EQ(shown, "powconv: the dialogue needs an ANSI terminal; TERM is dumb\r\n");
  EXPECT_EQ(terminal.Settings().c_lflag, terminal.at_start().c_lflag);
#endif
}

}  // namespace
}  // namespace powconv::testing
