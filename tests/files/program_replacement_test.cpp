// The built program replacing files in place: what a new file keeps of the old one, links, the
// backup, many files in several batches, and the signals that stop a batch.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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
#ifdef _WIN32
#include "host/windows/under_wine.h"
#endif

namespace powconv::testing {
namespace {

const std::string kOld = OldFile();
const std::string kNew = NewFile();
const std::string kShort = OldFileWithFields(1529);

// Which file a name stands for: its volume (device) and file index (inode).
using FileIdentity = std::pair<std::uint64_t, std::uint64_t>;

class ReplacementTest : public ::testing::Test {
 protected:
#ifdef _WIN32
  FileIdentity IdentityOf(const std::string& name) const {
    const HANDLE file = CreateFileW(HostPath(folder_ / name).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    EXPECT_TRUE(GetFileInformationByHandle(file, &info)) << name;
    CloseHandle(file);
    return {info.dwVolumeSerialNumber,
            std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
  }
#else
  struct stat StatOf(const std::string& name) const {
    struct stat info {};
    EXPECT_EQ(stat((folder_ / name).c_str(), &info), 0) << name;
    return info;
  }

  FileIdentity IdentityOf(const std::string& name) const {
    const struct stat info = StatOf(name);
    return {info.st_dev, info.st_ino};
  }
#endif

  // Makes the symbolic link `name` to `target`; where the host makes none, the skip's reason.
  std::optional<std::string> Symlink(const std::string& target, const std::string& name) const {
    std::error_code failed;
    std::filesystem::create_symlink(HostPath(target).make_preferred(), HostPath(folder_ / name),
                                    failed);
#ifdef _WIN32
    if (failed) {
      return "no symbolic link could be made here (" + failed.message() +
             "): Wine 8 makes no reparse points, Windows asks for a privilege or developer mode";
    }
#endif
    EXPECT_FALSE(failed) << failed.message();
    return std::nullopt;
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
#ifdef _WIN32
  GTEST_SKIP() << "POSIX modes, owners and set-id bits; WindowsFileSystemTest keeps Windows' "
                  "attributes";
#else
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
#endif
}

TEST_F(ReplacementTest, FollowsSymbolicLinksAndKeepsThem) {
  folder_.Write("data/real.pow", kOld);
  if (const auto refused = Symlink("data/real.pow", "link.pow")) GTEST_SKIP() << *refused;

  EXPECT_EQ(folder_.Run({"convert", "link.pow"}).status, 0);

  EXPECT_EQ(folder_.Contents(),
            (Files{{"data", "/"}, {"data/real.pow", kNew}, {"link.pow", "-> data/real.pow"}}));
}

// One entry named twice, once through a link, is converted once; a NEW that is FILE's own
// entry converts FILE in place.
TEST_F(ReplacementTest, EachEntryOnceThroughLinks) {
  folder_.Write("data/target.pow", kOld);
  if (const auto refused = Symlink("data/target.pow", "link.pow")) GTEST_SKIP() << *refused;

  const ProgramResult result = folder_.Run({"convert", "link.pow", "data/target.pow"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err,
            "powconv: data/target.pow: same file as link.pow, skipped\n"
            "converted 1 file, 0 failed, 0 already in the new structure\n");
  EXPECT_EQ(folder_.Contents(),
            (Files{{"data", "/"}, {"data/target.pow", kNew}, {"link.pow", "-> data/target.pow"}}));

  folder_.Write("a.pow", kOld);
  ASSERT_FALSE(Symlink("a.pow", "to_a.pow").has_value());
  EXPECT_EQ(folder_.Run({"convert", "-b", "-o", "to_a.pow", "a.pow"}).status, 0);
  EXPECT_EQ(folder_.Read("a.pow"), kNew);
  EXPECT_EQ(folder_.Read("a.pow~"), kOld);  // in place, so the old file is the backup
}

// Hard links are two entries, each replaced by a new file of its own.
TEST_F(ReplacementTest, HardLinksEachGetANewFileOfTheirOwn) {
#ifdef _WIN32
  if (UnderWine()) {
    GTEST_SKIP() << "Wine 8 renames over no open file, so the batch closes the file it read "
                    "before the rename and cannot note the change its rename gives the second "
                    "link (reported as changed while being converted)";
  }
#endif
  folder_.Write("h1.pow", kOld);
  std::filesystem::create_hard_link(HostPath(folder_ / "h1.pow"), HostPath(folder_ / "h2.pow"));

  const ProgramResult result = folder_.Run({"convert", "h1.pow", "h2.pow"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "converted 2 files, 0 failed, 0 already in the new structure\n");
  EXPECT_EQ(folder_.Contents(), (Files{{"h1.pow", kNew}, {"h2.pow", kNew}}));
  EXPECT_NE(IdentityOf("h1.pow"), IdentityOf("h2.pow"));
}

TEST_F(ReplacementTest, AnExactNewFileIsLeftUntouched) {
  folder_.Write("n.pow", kNew);
  const FileIdentity exact = IdentityOf("n.pow");
  EXPECT_EQ(folder_.Run({"convert", "n.pow"}).status, 0);
  EXPECT_EQ(IdentityOf("n.pow"), exact);
  EXPECT_EQ(folder_.Contents(), (Files{{"n.pow", kNew}}));
}

TEST_F(ReplacementTest, TheBackupSuffixFromTheEnvironment) {
  folder_.Write("a.pow", kOld);
  const ScopedVariable suffix("SIMPLE_BACKUP_SUFFIX", ".orig");
  const ProgramResult result = folder_.Run({"convert", "-b", "a.pow"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(folder_.Contents(), (Files{{"a.pow", kNew}, {"a.pow.orig", kOld}}));
}

#ifdef _WIN32
// A file's times in Windows' 100 ns ticks: last access, last write.
using FileTimes = std::pair<std::uint64_t, std::uint64_t>;

std::uint64_t Ticks(const FILETIME& time) {
  return std::uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime;
}

FILETIME FileTimeOf(std::uint64_t ticks) {
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Reads the times of `path`, or sets them where `times` are given.
FileTimes TimesOf(const std::string& path, const FileTimes* times = nullptr) {
  const HANDLE file = CreateFileW(
      HostPath(path).c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  FILETIME accessed{};
  FILETIME written{};
  if (times != nullptr) {
    accessed = FileTimeOf(times->first);
    written = FileTimeOf(times->second);
    EXPECT_TRUE(SetFileTime(file, nullptr, &accessed, &written)) << path;
  }
  EXPECT_TRUE(GetFileTime(file, nullptr, &accessed, &written)) << path;
  CloseHandle(file);
  return {Ticks(accessed), Ticks(written)};
}
#endif

// The times -k keeps are the host's finest: nanoseconds on POSIX, 100 ns ticks on Windows.
TEST_F(ReplacementTest, KeepDateKeepsTheFinestTimes) {
  folder_.Write("a.pow", kOld);
  folder_.Write("b.pow", kOld);
#ifdef _WIN32
  const FileTimes times = {133'000'000'001'234'567, 133'111'111'117'654'321};
  for (const char* name : {"a.pow", "b.pow"}) TimesOf(folder_ / name, &times);
#else
  const timespec times[2] = {{1000000000, 123456789}, {1111111111, 987654321}};
  for (const char* name : {"a.pow", "b.pow"}) {
    ASSERT_EQ(utimensat(AT_FDCWD, (folder_ / name).c_str(), times, 0), 0);
  }
#endif

  EXPECT_EQ(folder_.Run({"convert", "-k", "a.pow"}).status, 0);
  EXPECT_EQ(folder_.Run({"convert", "b.pow"}).status, 0);

#ifdef _WIN32
  EXPECT_EQ(TimesOf(folder_ / "a.pow").second, times.second);
  EXPECT_NE(TimesOf(folder_ / "b.pow").second, times.second);
  if (UnderWine()) GTEST_SKIP() << "Wine's rename moves the access time the new file was given";
  EXPECT_EQ(TimesOf(folder_ / "a.pow").first, times.first);
#else
  const struct stat kept = StatOf("a.pow");
  EXPECT_EQ(kept.st_mtim.tv_sec, 1111111111);
  EXPECT_EQ(kept.st_mtim.tv_nsec, 987654321);
  EXPECT_EQ(kept.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(kept.st_atim.tv_nsec, 123456789);
  EXPECT_NE(StatOf("b.pow").st_mtim.tv_sec, 1111111111);
#endif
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
#ifdef _WIN32
  GTEST_SKIP() << "POSIX signals; the console's Ctrl+C and Ctrl+Break stand for them on Windows";
#else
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
#endif
}

#ifndef _WIN32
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
#endif

// A check changes nothing, so its stopping line counts the files checked.
TEST_F(ReplacementTest, SignalDuringACheckSaysHowManyWereChecked) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX signals; and nothing outside a process on Windows tells when its check "
                  "has begun (POSIX shows the signal mask in /proc)";
#else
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
#endif
}

#ifdef _WIN32
// How many of the program's temporary files (hidden, named .powconv-...) in `folder` hold a whole
// new file.
int WholeTemporariesIn(const TempFolder& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(HostPath(folder.path()))) {
    std::error_code unknown;
    count += entry.path().filename().wstring().starts_with(L".powconv-") &&
                     std::filesystem::file_size(entry.path(), unknown) == kNew.size()
                 ? 1
                 : 0;
  }
  return count;
}

// While the program waits for standard input, the other files of the batch stand converted in
// hidden temporary files; the console's `event` then ends the run with STATUS_CONTROL_C_EXIT,
// says how far it got and leaves the old files and nothing else. Empty, or why the event could
// not be sent.
std::string StopTheBatchBy(const TempFolder& folder, DWORD event, const std::string& name) {
  folder.Write("a.pow", kOld);
  folder.Write("b.pow", kOld);
  auto [process, input] = folder.Start({"convert", "-", "a.pow", "b.pow"});
  // The event comes once both stand whole; under Wine also only once no more threads run than
  // those that wait (the one reading standard input, and the main one where another reads):
  // Wine 8's TerminateProcess can hang for good when another thread is still at work, as it
  // kills that thread in a call holding one of Wine's own locks, which the ending thread then
  // waits for.
  EXPECT_TRUE(Eventually([&, pid = process] {
    return WholeTemporariesIn(folder) == 2 && (!UnderWine() || ThreadsOf(pid) <= 2);
  })) << "the new files did not appear, or the program's threads did not settle";
  const ConsoleStopResult stop = StopByConsoleEvent(process, input, event);
  if (stop.refusal != 0) {
    return "GenerateConsoleCtrlEvent cannot send " + name + " here (error " +
           std::to_string(stop.refusal) + ")" + (UnderWine() ? ": Wine 8 sends Ctrl+C alone" : "");
  }
  EXPECT_EQ(stop.forced, "") << "standard error: " << folder.StartedErrorOutput();
  EXPECT_EQ(static_cast<DWORD>(stop.result.status), static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
  EXPECT_EQ(folder.StartedErrorOutput(),
            "powconv: stopped by " + name + " after 0 of 3 files; the others are unchanged\n");
  EXPECT_EQ(folder.Contents(), (Files{{"a.pow", kOld}, {"b.pow", kOld}}));
  return {};
}

TEST_F(ReplacementTest, CtrlCDuringTheBatchLeavesTheOldFiles) {
  const std::string refusal = StopTheBatchBy(folder_, CTRL_C_EVENT, "Ctrl+C");
  if (!refusal.empty()) GTEST_SKIP() << refusal;
}

TEST_F(ReplacementTest, CtrlBreakDuringTheBatchLeavesTheOldFiles) {
  const std::string refusal = StopTheBatchBy(folder_, CTRL_BREAK_EVENT, "Ctrl+Break");
  if (!refusal.empty()) GTEST_SKIP() << refusal;
}
#endif

}  // namespace
}  // namespace powconv::testing
