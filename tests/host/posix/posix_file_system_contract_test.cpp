// The host's file system keeps the file system contract: the answers the fake is held to.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "files/file_system_contract.h"
#include "host/posix/posix_file_system.h"

namespace powconv {
namespace {

namespace fs = std::filesystem;

// Fails the test with the host's words when `result` is not 0.
void ExpectDone(int result, const char* what, const std::string& name) {
  // The text comes from errno, so a caller passes the system call's result straight in, with no
  // other call between that could overwrite it.
  EXPECT_EQ(result, 0) << what << " " << name << ": " << std::strerror(errno);
}

// Entries are made by direct system calls and streams, not through files_, so the file system
// under test has no part in preparing its own cases.
class PosixSubject final : public ContractSubject {
 public:
  PosixSubject() {
    // mkdtemp writes over the six X's in place, so it needs a writable string. It creates the
    // folder with mode 0700, which the chmod then widens.
    std::string pattern = (fs::temp_directory_path() / "powconv-contract-XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    ::chmod(folder_.c_str(), 0755);  // a second user may look up its names
  }
  ~PosixSubject() override {
    // An immutable file left by a failed case would stop the clean-up.
    for (const std::string& name : immutable_) SetImmutable(name, false);
    fs::remove_all(folder_);
  }

  FileSystem& Files() override { return files_; }
  std::string Folder() const override { return folder_; }

  // An empty answer means the host meets the need; other text is the reason it does not.
  std::string Lacks(ContractNeed need) const override {
    const bool root = ::geteuid() == 0;
    switch (need) {
      case ContractNeed::kRoot:
        return root ? "" : "the tests do not run as root";
      case ContractNeed::kOtherUsers:
        return root ? "" : "acting as a second user needs root";
      case ContractNeed::kImmutableFiles:
        if (!root) return "setting the immutable attribute needs root";
        return HasFileAttributes() ? "" : "the temporary folder's file system has no attributes";
      case ContractNeed::kFullDevice:
        return ::access("/dev/full", W_OK) == 0 ? "" : "this host has no /dev/full";
      case ContractNeed::kLinks:
      case ContractNeed::kFifos:
      case ContractNeed::kPermissionBits:
      case ContractNeed::kPosixNames:
        return "";
    }
    return "unknown need";
  }

  void MakeFile(const std::string& name, const std::string& contents) override {
    std::ofstream(Path(name), std::ios::binary) << contents;
    // The temporary stream is closed by the end of the statement above. The chmod then gives
    // exactly 0644, whatever the umask took away at creation.
    SetModeOfEntry(name, 0644);
  }
  void MakeFolder(const std::string& name) override {
    // Unlike MakeFile's mode, this one and the FIFO's still pass through the umask.
    ExpectDone(::mkdir(Path(name).c_str(), 0755), "mkdir", name);
  }
  void MakeSymlink(const std::string& name, const std::string& target) override {
    ExpectDone(::symlink(target.c_str(), Path(name).c_str()), "symlink", name);
  }
  void MakeHardLink(const std::string& existing, const std::string& name) override {
    ExpectDone(::link(Path(existing).c_str(), Path(name).c_str()), "link", name);
  }
  void MakeFifo(const std::string& name) override {
    ExpectDone(::mkfifo(Path(name).c_str(), 0644), "mkfifo", name);
  }
  void SetOwnerOfEntry(const std::string& name, std::uint32_t owner, std::uint32_t group) override {
    // lchown changes a symbolic link itself, while the chmod below follows it to its target.
    ExpectDone(::lchown(Path(name).c_str(), owner, group), "lchown", name);
  }
  void SetModeOfEntry(const std::string& name, std::uint32_t mode) override {
    ExpectDone(::chmod(Path(name).c_str(), mode), "chmod", name);
  }

  void SetImmutable(const std::string& name, bool immutable) override {
    // Reading access is enough for both ioctls, and an immutable file could not be opened for
    // writing. O_NONBLOCK keeps a FIFO from waiting for a writer.
    const int fd = ::open(Path(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int flags = 0;
    ExpectDone(fd < 0 ? -1 : ::ioctl(fd, FS_IOC_GETFLAGS, &flags), "FS_IOC_GETFLAGS", name);
    // Only the one bit changes; the other attributes read above are written back as they were.
    flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ExpectDone(fd < 0 ? -1 : ::ioctl(fd, FS_IOC_SETFLAGS, &flags), "FS_IOC_SETFLAGS", name);
    if (fd >= 0) ::close(fd);
    // Only marking is recorded. The destructor loops over this list while it clears, and a push
    // during that loop could invalidate its iterators.
    if (immutable) immutable_.push_back(name);
  }

  // On a thread of its own: Linux keeps credentials per thread, and the C library's set-ID
  // calls, unlike the system calls themselves, would change every thread's.
  void RunAs(std::uint32_t user, std::uint32_t group, const std::function<void()>& body) override {
    // Groups go first and the user last, since a thread that has given up root may no longer
    // change its groups. If a step fails, the body does not run at all.
    std::thread other([&] {
      if (::syscall(SYS_setgroups, 0, nullptr) != 0 ||
          ::syscall(SYS_setresgid, group, group, group) != 0 ||
          ::syscall(SYS_setresuid, user, user, user) != 0) {
        ADD_FAILURE() << "cannot act as user " << user << ": " << std::strerror(errno);
        return;
      }
      body();
    });
    // The lambda holds references to the arguments, so the thread must end before this call
    // returns.
    other.join();
  }

  // The kernel stamps files with its coarse clock.
  void LetClockTick() override {
    timespec start{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &start);
    // The loop tests for a different time, not a later one, so it also ends if the clock is set
    // back.
    for (timespec now = start; now.tv_sec == start.tv_sec && now.tv_nsec == start.tv_nsec;) {
      const timespec pause{0, 100'000};
      ::nanosleep(&pause, nullptr);
      ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    }
  }

  std::uint32_t Umask() const override {
    // The mask can only be read by setting it, so it is 0 for a moment; a file made by another
    // thread just then would get wider permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
  }

  std::string FullDevice() override { return "/dev/full"; }

 private:
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  bool HasFileAttributes() const {
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    const bool has = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (fd >= 0) ::close(fd);
    return has;
  }

  PosixFileSystem files_;
  std::string folder_;
  std::vector<std::string> immutable_;
};

std::unique_ptr<ContractSubject> MakePosixSubject() { return std::make_unique<PosixSubject>(); }

// The parameter is the factory's address, so registering the suite makes no temporary folder.
INSTANTIATE_TEST_SUITE_P(Posix, FileSystemContract, ::testing::Values(&MakePosixSubject));

}  // namespace
}  // namespace powconv
