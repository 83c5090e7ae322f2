// The built program's output: a standard output that cannot be written, and a NEW that is no
// regular file.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>

#include "host/windows/error_text.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/program_runner.h"

namespace powconv::testing {
namespace {

const std::string kOld = OldFile();
const std::string kNew = NewFile();

struct FailedOutput {
  const char* name;
  OutputTo output;
  std::string words;  // what the host says of the failed write
};

class StandardOutputTest : public ::testing::TestWithParam<FailedOutput> {};

// A closed, full or broken standard output is one line and exit status 1, and loses no file.
TEST_P(StandardOutputTest, AFailedWriteIsOneLineAndStatus1) {
#ifdef _WIN32
  if (GetParam().output == OutputTo::kFull) {
    GTEST_SKIP() << "Windows has no device that refuses every write";
  }
#endif
  struct Run {
    std::vector<std::string> arguments;
    std::string input = {};
  };
  const Run runs[] = {
      {{"check", "a.pow", "n.pow"}},
      {{"convert", "-o", "-", "a.pow"}},
      {{"convert", "-o", "-", "n.pow"}},  // copied unchanged
      {{"convert", "-"}, kOld},
      {{"convert", "-"}, kNew},
      {{"--help"}},
      {{"--version"}},
  };
  TempFolder folder;
  folder.Write("a.pow", kOld);
  folder.Write("n.pow", kNew);
  for (const Run& run : runs) {
    const ProgramResult result = folder.Run(run.arguments, run.input, GetParam().output);
    EXPECT_EQ(result.status, 1) << run.arguments.back();
    EXPECT_TRUE(result.err.starts_with("powconv: write error: " + GetParam().words + "\n"))
        << result.err;
    EXPECT_EQ(folder.Contents(), (Files{{"a.pow", kOld}, {"n.pow", kNew}}));
  }
}

#ifdef _WIN32
// Messages go to the handles themselves, so the words are Windows' own for the failed WriteFile:
// a pipe whose reading end is closed, and a standard output the program found missing and took
// with NUL opened for reading.
const std::string kBrokenPipeWords = ErrorText(ERROR_NO_DATA);
const std::string kClosedWords = ErrorText(ERROR_ACCESS_DENIED);
#else
const std::string kBrokenPipeWords = "Broken pipe";
const std::string kClosedWords = "Bad file descriptor";
#endif

INSTANTIATE_TEST_SUITE_P(
    Outputs, StandardOutputTest,
    ::testing::Values(FailedOutput{"Full", OutputTo::kFull, "No space left on device"},
                      FailedOutput{"Closed", OutputTo::kClosed, kClosedWords},
                      FailedOutput{"BrokenPipe", OutputTo::kBrokenPipe, kBrokenPipeWords}),
    [](const ::testing::TestParamInfo<FailedOutput>& info) { return info.param.name; });

#ifndef _WIN32
// Reads `fd` on a thread of its own while the program runs, so that its writes never wait.
class Drain {
 public:
  explicit Drain(int fd) : fd_(fd) {
    if (pipe(finish_) != 0) ADD_FAILURE() << "no pipe";
    thread_ = std::thread([this] { Run(); });
  }
  ~Drain() {
    close(finish_[0]);
    close(finish_[1]);
  }
  Drain(const Drain&) = delete;
  Drain& operator=(const Drain&) = delete;

  // Everything read, once the program has ended.
  std::string Finish() {
    const char byte = 0;
    EXPECT_EQ(write(finish_[1], &byte, 1), 1);
    thread_.join();
    return bytes_;
  }

 private:
  // Reads whatever comes until Finish, and then what is left. A hang-up (the FIFO's writer
  // gone) leaves only the wait for Finish.
  void Run() {
    std::array<pollfd, 2> waits = {pollfd{fd_, POLLIN, 0}, pollfd{finish_[0], POLLIN, 0}};
    while (poll(waits.data(), waits.size(), -1) >= 0 || errno == EINTR) {
      if ((waits[0].revents & POLLIN) != 0 && ReadSome()) continue;
      if (waits[0].revents != 0) waits[0].fd = -1;
      if (waits[1].revents != 0) break;
    }
    pollfd ready{fd_, POLLIN, 0};
    while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0 && ReadSome()) {
    }
  }

  // Reads one block; false when nothing came.
  bool ReadSome() {
    char block[4096];
    const ssize_t got = read(fd_, block, sizeof block);
    if (got <= 0) return false;
    bytes_.append(block, static_cast<std::size_t>(got));
    return true;
  }

  const int fd_;
  int finish_[2] = {-1, -1};
  std::string bytes_;
  std::thread thread_;
};

#endif

// NEW that is not a regular file is written directly, and nothing is left beside it.
TEST(DirectOutputTest, FifoTerminalAndAPipeThroughDevStdout) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFOs, pseudo-terminals and /dev/stdout are POSIX's";
#else
  TempFolder folder;
  folder.Write("a.pow", kOld);
  TempFolder elsewhere;
  const std::string fifo = elsewhere / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int fifo_end = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_TRUE(fifo_end >= 0 && master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0);
  const std::string terminal = ptsname(master);
  const int slave = open(terminal.c_str(), O_RDWR | O_NOCTTY);
  termios raw{};
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  cfmakeraw(&raw);  // the bytes as written, no CR added
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);

  Drain from_fifo(fifo_end);
  const ProgramResult to_fifo = folder.Run({"convert", "-b", "-o", fifo, "a.pow"});
  EXPECT_EQ(from_fifo.Finish(), kNew);
  Drain from_terminal(master);
  const ProgramResult to_terminal = folder.Run({"convert", "-b", "-o", terminal, "a.pow"});
  EXPECT_EQ(from_terminal.Finish(), kNew);
  const ProgramResult to_pipe =
      folder.Run({"convert", "-b", "-o", "/dev/stdout", "a.pow"}, {}, OutputTo::kPipe);
  EXPECT_EQ(to_pipe.out, kNew);
  for (const ProgramResult& result : {to_fifo, to_terminal, to_pipe}) {
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
  }
  EXPECT_EQ(folder.Contents(), (Files{{"a.pow", kOld}}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere.path()), {}), 1);
  close(slave);
  close(master);
  close(fifo_end);
#endif
}

}  // namespace
}  // namespace powconv::testing
