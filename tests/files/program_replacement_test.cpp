// The built program replacing files in place: what a new file keeps of the old one, links, the
// backup, many files in several batches, and the signals that stop a batch.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cli/program_runner.h"

namespace powconv::testing {
namespace {

const std::string kOld = OldFile();
const std::string kNew = NewFile();
const std::string kShort = OldFileWithFields(1529);

class ReplacementTest : public ::testing::Test {
 protected:
  struct stat StatOf(const std::string& name) const {
    struct stat info {};
    EXPECT_EQ(stat((folder_ / name).c_str(), &info), 0) << name;
    return info;
  }

  TempFolder folder_;
};

// Read as the old structure, a new file gives other numbers, but a whole new file again.
TEST_F(ReplacementTest, ForceConvertsANewFileAgain) {
  folder_.Write("n.pow", kNew);
  const ProgramResult result = folder_.Run({"convert", "-f", "n.pow"});
  EXPECT_EQ(result.status, 0);
  // Converted as --lenient converts, its warnings shown.
  EXPECT_TRUE(result.err.starts_with(
      "powconv: n.pow: record 3, field 5: 'U' is not a number, stored as 0\n"))
      << result.err;
  const std::string again = folder_.Read("n.pow");
  EXPECT_NE(again, kNew);
  EXPECT_EQ(std::count(again.begin(), again.end(), '\n'), 265);
  const std::size_t header_size = kNew.size() - 255 * 87;
  EXPECT_EQ(again.substr(0, header_size), kNew.substr(0, header_size));
}

TEST_F(ReplacementTest, KeepsModeOwnerAndGroupWithSetIdBits) {
  folder_.Write("a.pow", kOld);
  const std::string path = folder_ / "a.pow";
  const bool privileged = geteuid() == 0;
  if (privileged) {
    ASSERT_EQ(chown(path.c_str(), 1234, 5678), 0);
  }
  ASSERT_EQ(chmod(path.c_str(), privileged ? 06751 : 0640), 0);

  EXPECT_EQ(folder_.Run({"convert", "a.pow"}).status, 0);

  const struct stat info = StatOf("a.pow");
  EXPECT_EQ(folder_.Read("a.pow"), kNew);
  EXPECT_EQ(info.st_mode & 07777, privileged ? 06751u : 0640u);
  if (privileged) {
    EXPECT_EQ(info.st_uid, 1234u);
    EXPECT_EQ(info.st_gid, 5678u);
  }
}

TEST_F(ReplacementTest, FollowsSymbolicLinksAndKeepsThem) {
  folder_.Write("data/real.pow", kOld);
  std::filesystem::create_symlink("data/real.pow", folder_ / "link.pow");

  EXPECT_EQ(folder_.Run({"convert", "link.pow"}).status, 0);

  EXPECT_EQ(folder_.Contents(),
            (Files{{"data", "/"}, {"data/real.pow", kNew}, {"link.pow", "-> data/real.pow"}}));
}

// One entry named twice is converted once; hard links are two entries, each replaced by a new
// file of its own; a NEW that is FILE's own entry converts FILE in place; an exact new file is
// left untouched.
TEST_F(ReplacementTest, EachEntryOnceHardLinksEachExactFilesUntouched) {
  folder_.Write("data/target.pow", kOld);
  std::filesystem::create_symlink("data/target.pow", folder_ / "link.pow");
  folder_.Write("h1.pow", kOld);
  ASSERT_EQ(link((folder_ / "h1.pow").c_str(), (folder_ / "h2.pow").c_str()), 0);
  folder_.Write("n.pow", kNew);
  const ino_t exact_inode = StatOf("n.pow").st_ino;

  const ProgramResult result =
      folder_.Run({"convert", "link.pow", "data/target.pow", "h1.pow", "h2.pow", "n.pow"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err,
            "powconv: data/target.pow: same file as link.pow, skipped\n"
            "converted 3 files, 0 failed, 1 already in the new structure\n");
  EXPECT_EQ(folder_.Contents(), (Files{{"data", "/"},
                                       {"data/target.pow", kNew},
                                       {"h1.pow", kNew},
                                       {"h2.pow", kNew},
                                       {"link.pow", "-> data/target.pow"},
                                       {"n.pow", kNew}}));
  EXPECT_NE(StatOf("h1.pow").st_ino, StatOf("h2.pow").st_ino);
  EXPECT_EQ(StatOf("n.pow").st_ino, exact_inode);

  folder_.Write("a.pow", kOld);
  std::filesystem::create_symlink("a.pow", folder_ / "to_a.pow");
  EXPECT_EQ(folder_.Run({"convert", "-b", "-o", "to_a.pow", "a.pow"}).status, 0);
  EXPECT_EQ(folder_.Read("a.pow"), kNew);
  EXPECT_EQ(folder_.Read("a.pow~"), kOld);  // in place, so the old file is the backup
}

TEST_F(ReplacementTest, TheBackupSuffixFromTheEnvironment) {
  folder_.Write("a.pow", kOld);
  ASSERT_EQ(setenv("SIMPLE_BACKUP_SUFFIX", ".orig", 1), 0);
  const ProgramResult result = folder_.Run({"convert", "-b", "a.pow"});
  unsetenv("SIMPLE_BACKUP_SUFFIX");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(folder_.Contents(), (Files{{"a.pow", kNew}, {"a.pow.orig", kOld}}));
}

TEST_F(ReplacementTest, KeepDateKeepsTheNanoseconds) {
  folder_.Write("a.pow", kOld);
  folder_.Write("b.pow", kOld);
  const timespec times[2] = {{1000000000, 123456789}, {1111111111, 987654321}};
  for (const char* name : {"a.pow", "b.pow"}) {
    ASSERT_EQ(utimensat(AT_FDCWD, (folder_ / name).c_str(), times, 0), 0);
  }

  EXPECT_EQ(folder_.Run({"convert", "-k", "a.pow"}).status, 0);
  EXPECT_EQ(folder_.Run({"convert", "b.pow"}).status, 0);

  const struct stat kept = StatOf("a.pow");
  EXPECT_EQ(kept.st_mtim.tv_sec, 1111111111);
  EXPECT_EQ(kept.st_mtim.tv_nsec, 987654321);
  EXPECT_EQ(kept.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(kept.st_atim.tv_nsec, 123456789);
  EXPECT_NE(StatOf("b.pow").st_mtim.tv_sec, 1111111111);
}

TEST_F(ReplacementTest, ManyFilesInSeveralBatches) {
  std::vector<std::string> arguments{"convert", "-q"};
  Files expected;
  for (int index = 0; index < 1100; ++index) {
    const std::string name = "f" + std::to_string(index) + ".pow";
    const bool sound = index % 100 != 7;
    folder_.Write(name, sound ? kOld : kShort);
    expected[name] = sound ? kNew : kShort;
    arguments.push_back(name);
  }
  const ProgramResult result = folder_.Run(arguments);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 11);
  EXPECT_EQ(result.err.substr(0, result.err.find('\n')),
            "powconv: f7.pow: input past the end (error 62) at record 255, field 6");
  EXPECT_EQ(folder_.Contents(), expected);
}

// While the program waits for standard input, the other files of the batch stand converted in
// their new files, which have no names yet; a signal then ends the run, says how far it got and
// leaves the old files and nothing else.
TEST_F(ReplacementTest, SignalDuringTheBatchLeavesTheOldFiles) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "needs a second thread";
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGSTKFLT}) {
    folder_.Write("a.pow", kOld);
    folder_.Write("b.pow", kOld);
    auto [process, input] = folder_.Start({"convert", "-", "a.pow", "b.pow"});
    Eventually([&, pid = process] { return UnnamedFilesOpen(pid, folder_.path()) >= 2; });
    ASSERT_EQ(UnnamedFilesOpen(process, folder_.path()), 2) << "the new files did not appear";
    const ProgramResult result = Stop(process, input, signal_number);
    EXPECT_EQ(result.signal, signal_number);
    EXPECT_EQ(folder_.StartedErrorOutput(),
              "powconv: stopped by " + std::string(sigabbrev_np(signal_number) ? "SIG" : "") +
                  sigabbrev_np(signal_number) + " after 0 of 3 files; the others are unchanged\n");
    EXPECT_EQ(folder_.Contents(), (Files{{"a.pow", kOld}, {"b.pow", kOld}}));
  }
}

// The bytes written to the pipe `input` that its reader has not read yet.
int Unread(int input) {
  int count = -1;
  return ioctl(input, FIONREAD, &count) == 0 ? count : -1;
}

// True when the main thread of `process` blocks `signal_number` (its SigBlk mask in /proc).
bool BlocksSignal(pid_t process, int signal_number) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigBlk:")) {
      const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      return (mask >> (signal_number - 1) & 1u) != 0;
    }
  }
  return false;
}

// A check changes nothing, so its stopping line counts the files checked.
TEST_F(ReplacementTest, SignalDuringACheckSaysHowManyWereChecked) {
  auto [process, input] = folder_.Start({"check", "-"});
  // Once SIGTERM is blocked the signal thread waits for it; once the file's first line is read,
  // the batch has begun and waits for the rest.
  const std::string first_line = kOld.substr(0, kOld.find('\n') + 1);
  ASSERT_EQ(write(input, first_line.data(), first_line.size()),
            static_cast<ssize_t>(first_line.size()));
  EXPECT_TRUE(Eventually(
      [pid = process, pipe = input] { return BlocksSignal(pid, SIGTERM) && Unread(pipe) == 0; }));
  const ProgramResult result = Stop(process, input, SIGTERM);
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_EQ(folder_.StartedErrorOutput(),
            "powconv: stopped by SIGTERM after checking 0 of 1 files\n");
}

}  // namespace
}  // namespace powconv::testing
