#include "host/posix/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "host/posix/posix_failure.h"
#include "host/posix/stop_signals.h"
#include "host/posix/terminal_signals.h"

namespace powconv {

namespace {

int Fd(FileHandle file) { return static_cast<int>(file); }
FileHandle Handle(int fd) { return static_cast<FileHandle>(fd); }

bool IsDiskFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

// --- Stop signals (the dialogue's; the batch's never interrupt a call) ---

// Fills `status` for a call that a stop signal ended or kept from starting; the run's end turns
// it into the stop.
void FillStopped(HostStatus& status) { FillStatus(status, EINTR, HostCallKind::kOther); }

// Whether a call that a signal interrupted (EINTR) goes on: the terminal's signals are served
// first (Ctrl+Z stops here, a resize repaints), and a stop signal ends it.
bool GoOnAfterInterruption() {
  ServeTerminalSignals();
  return !StopRequested();
}

// Waits until `fd` is ready for `events`, serving the terminal's signals meanwhile; false once a
// stop signal came. A slow pipe or device is waited on here, where a stop can break in, rather
// than inside the read or write. Without a live stop catcher (the batch) it returns at once.
bool AwaitReady(int fd, short events) {
  for (;;) {
    if (StopRequested()) return false;
    const int stop_wake = LiveStopWakeDescriptor();
    if (stop_wake < 0) return true;
    std::array<pollfd, 3> waits = {pollfd{fd, events, 0}, pollfd{stop_wake, POLLIN, 0},
                                   pollfd{ServedTerminalSignalWakeDescriptor(), POLLIN, 0}};
    const int ready = ::poll(waits.data(), waits.size(), -1);
    if (ready < 0 && errno != EINTR) return true;  // the call itself reports what is wrong
    if (waits[2].revents != 0 || ready < 0) {
      ServeTerminalSignals();
      continue;
    }
    if (StopRequested()) return false;
    if (waits[0].revents != 0) return true;
  }
}

// Runs `opening()` (an open that may block: a FIFO without a writer) again after interruptions,
// serving the terminal's signals; -1 with errno EINTR once a stop signal came, before or during it.
template <typename Opening>
int OpenServingSignals(Opening&& opening) {
  for (;;) {
    if (StopRequested()) {
      errno = EINTR;
      return -1;
    }
    const int fd = opening();
    if (fd >= 0 || errno != EINTR) return fd;
    if (!GoOnAfterInterruption()) {
      errno = EINTR;
      return -1;
    }
  }
}

FileHandle Open(const std::string& path, int flags, HostStatus& status) {
  const int fd = OpenServingSignals([&] { return ::open(path.c_str(), flags | O_CLOEXEC, 0666); });
  if (fd < 0) {
    FillStatus(status, errno, HostCallKind::kOther, path);
    return FileHandle::kNoFile;
  }
  return Handle(fd);
}

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISCHR(mode)) return FileKind::kCharacterDevice;
  if (S_ISFIFO(mode)) return FileKind::kFifo;
  if (S_ISLNK(mode)) return FileKind::kSymlink;
  return FileKind::kOther;
}

FileInfo InfoOf(const struct stat& info) {
  return {KindOf(info.st_mode),
          static_cast<std::uint32_t>(info.st_mode & 07777),
          info.st_uid,
          info.st_gid,
          static_cast<std::uint64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
          static_cast<std::uint64_t>(info.st_dev),
          static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::int64_t>(info.st_atim.tv_sec) * 1'000'000'000 + info.st_atim.tv_nsec,
          static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec,
          static_cast<std::uint64_t>(info.st_nlink)};
}

FileInfo InspectDescriptor(int fd, HostStatus& status) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    FillStatus(status, errno, HostCallKind::kOther);
    return {};
  }
  return InfoOf(info);
}

int Fd(FolderHandle folder) { return static_cast<int>(folder); }
FolderHandle Folder(int fd) { return static_cast<FolderHandle>(fd); }

// Fills `status` for a call on a name in an open folder: a missing name there is "file not
// found", since the folder is known to exist.
void FillStatusInFolder(HostStatus& status, int error) {
  FillStatus(status, error, HostCallKind::kOther);
}

// Retries `attempt(name)` under fresh names of `prefix` while the name is taken.
template <typename Attempt>
void WithFreshTempName(std::string_view prefix, std::string& name, HostStatus& status,
                       Attempt&& attempt) {
  constexpr int kAttempts = 100;
  for (int tries = 0; tries < kAttempts; ++tries) {
    name = std::string(prefix) + UniqueSuffix();
    if (attempt(name)) return;
    if (errno != EEXIST && errno != EINTR) {
      FillStatusInFolder(status, errno);
      return;
    }
  }
  FillStatusInFolder(status, EEXIST);
}

// Whether a listed entry is a folder or a link to one: readdir tells for most entries, the host
// is asked where it does not (file systems without entry types) and for links.
bool NamesFolder(int folder, const dirent& entry) {
  if (entry.d_type == DT_DIR) return true;
  if (entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK) return false;
  struct stat info {};
  return ::fstatat(folder, entry.d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

std::optional<speed_t> SpeedFor(unsigned baud) {
  switch (baud) {
    case 75:
      return B75;
    case 110:
      return B110;
    case 150:
      return B150;
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 1800:
      return B1800;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    default:
      return std::nullopt;
  }
}

// Unnamed files are not to be had: the file system lacks them (or the kernel is too old).
bool LacksUnnamedFiles(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

}  // namespace

FileHandle PosixFileSystem::OpenDevice(const std::string& path, DeviceAccess access,
                                       HostStatus& status) {
  const int flags = access == DeviceAccess::kWrite ? O_WRONLY | O_CREAT | O_APPEND : O_RDWR;
  return Open(path, flags | O_NOCTTY, status);
}

void PosixFileSystem::SetBaudRate(FileHandle file, unsigned baud, HostStatus& status) {
  if (!::isatty(Fd(file))) return;
  const auto speed = SpeedFor(baud);
  if (!speed) {
    status.system_failure = kFunctionNotSupported;
    status.message = "unsupported baud rate";
    return;
  }
  termios settings{};
  if (::tcgetattr(Fd(file), &settings) != 0 || ::cfsetispeed(&settings, *speed) != 0 ||
      ::cfsetospeed(&settings, *speed) != 0 || ::tcsetattr(Fd(file), TCSANOW, &settings) != 0) {
    FillStatus(status, errno, HostCallKind::kOther);
  }
}

std::size_t PosixFileSystem::Read(FileHandle file, char* buffer, std::size_t size,
                                  HostStatus& status) {
  std::size_t total = 0;
  while (total < size) {
    if (!AwaitReady(Fd(file), POLLIN)) {
      FillStopped(status);
      break;
    }
    const ssize_t got = ::read(Fd(file), buffer + total, size - total);
    if (got == 0) break;
    if (got < 0) {
      const int error = errno;  // serving a terminal signal may call the host again
      if (error == EINTR && GoOnAfterInterruption()) continue;
      FillStatus(status, error, HostCallKind::kRead);
      break;
    }
    total += static_cast<std::size_t>(got);
  }
  return total;
}

std::size_t PosixFileSystem::Write(FileHandle file, std::string_view bytes, HostStatus& status) {
  std::size_t total = 0;
  while (total < bytes.size()) {
    if (!AwaitReady(Fd(file), POLLOUT)) {
      FillStopped(status);
      break;
    }
    const ssize_t put = ::write(Fd(file), bytes.data() + total, bytes.size() - total);
    if (put < 0) {
      const int error = errno;  // serving a terminal signal may call the host again
      if (error == EINTR && GoOnAfterInterruption()) continue;
      if (IsDiskFull(error)) {
        status.message = HostMessage(error);
      } else {
        FillStatus(status, error, HostCallKind::kWrite);
      }
      break;
    }
    total += static_cast<std::size_t>(put);
  }
  return total;
}

std::uint64_t PosixFileSystem::Seek(FileHandle file, SeekOrigin origin, HostStatus& status) {
  const off_t position = ::lseek(Fd(file), 0, origin == SeekOrigin::kStart ? SEEK_SET : SEEK_END);
  if (position >= 0) return static_cast<std::uint64_t>(position);
  if (errno != ESPIPE) FillStatus(status, errno, HostCallKind::kOther);
  return 0;
}

void PosixFileSystem::Close(FileHandle file, HostStatus& status) {
  // Linux releases the descriptor even when close is interrupted, so it is never retried.
  if (::close(Fd(file)) != 0 && errno != EINTR) FillStatus(status, errno, HostCallKind::kWrite);
}

// A sync is the last step before a new file is committed: a stop that came during the writing
// is noticed here at the latest, and one during the sync right after it.
void PosixFileSystem::SyncFile(FileHandle file, HostStatus& status) {
  if (StopRequested()) return FillStopped(status);
  if (::fsync(Fd(file)) != 0 && errno != EINVAL) FillStatus(status, errno, HostCallKind::kWrite);
  if (StopRequested()) FillStopped(status);
}

std::string PosixFileSystem::WorkingFolder(HostStatus& status) {
  std::string folder(256, '\0');
  while (::getcwd(folder.data(), folder.size()) == nullptr) {
    if (errno != ERANGE) {
      FillStatus(status, errno, HostCallKind::kOther);
      return {};
    }
    folder.resize(folder.size() * 2);
  }
  folder.resize(std::strlen(folder.c_str()));
  return folder;
}

std::uint64_t PosixFileSystem::FreeSpace(const std::string& folder, HostStatus& status) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) {
    FillStatus(status, errno, HostCallKind::kOther, folder);
    return 0;
  }
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

namespace {

timespec TimeOf(std::int64_t nanoseconds) {
  return {static_cast<time_t>(nanoseconds / 1'000'000'000),
          static_cast<long>(nanoseconds % 1'000'000'000)};
}

}  // namespace

void PosixFileSystem::SetFileTimes(FileHandle file, std::int64_t accessed_ns,
                                   std::int64_t modified_ns, HostStatus& status) {
  const timespec times[2] = {TimeOf(accessed_ns), TimeOf(modified_ns)};
  if (::futimens(Fd(file), times) != 0) FillStatus(status, errno, HostCallKind::kOther);
}

FolderHandle PosixFileSystem::OpenFolder(const std::string& path, HostStatus& status) {
  const FileHandle handle = Open(path, O_RDONLY | O_DIRECTORY, status);
  return Folder(Fd(handle));
}

FolderHandle PosixFileSystem::OpenFolderAt(FolderHandle folder, const std::string& name,
                                           HostStatus& status) {
  const int fd = OpenServingSignals([&] {
    return ::openat(Fd(folder), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  });
  if (fd < 0) {
    // A missing folder on the way, or something else there, is a path that does not exist.
    FillStatus(status, errno == ENOENT ? ENOTDIR : errno, HostCallKind::kOther);
    return FolderHandle::kNoFolder;
  }
  return Folder(fd);
}

void PosixFileSystem::CloseFolder(FolderHandle folder) { ::close(Fd(folder)); }

FileInfo PosixFileSystem::InspectFolder(FolderHandle folder, HostStatus& status) {
  return InspectDescriptor(Fd(folder), status);
}

FileInfo PosixFileSystem::InspectAt(FolderHandle folder, const std::string& name, LinkUse links,
                                    HostStatus& status) {
  struct stat info {};
  const int flags = links == LinkUse::kFollow ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::fstatat(Fd(folder), name.c_str(), &info, flags) != 0) {
    if (errno != ENOENT) FillStatusInFolder(status, errno);
    return {};
  }
  return InfoOf(info);
}

std::string PosixFileSystem::ReadLinkAt(FolderHandle folder, const std::string& name,
                                        HostStatus& status) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = ::readlinkat(Fd(folder), name.c_str(), target.data(), target.size());
    if (length < 0) {
      FillStatusInFolder(status, errno);
      return {};
    }
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

void PosixFileSystem::ListFolderAt(FolderHandle folder, std::vector<DirectoryEntry>& entries,
                                   HostStatus& status) {
  entries.clear();
  const int fd = ::openat(Fd(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (dir == nullptr) {
    FillStatus(status, errno, HostCallKind::kRead);
    if (fd >= 0) ::close(fd);
    return;
  }
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      entries.push_back({std::string(name), NamesFolder(fd, *entry)});
    }
    errno = 0;
  }
  if (errno != 0) FillStatus(status, errno, HostCallKind::kRead);
  ::closedir(dir);
}

FileHandle PosixFileSystem::OpenAt(FolderHandle folder, const std::string& name,
                                   OpenPurpose purpose, LinkUse links, HostStatus& status) {
  int flags = (purpose == OpenPurpose::kWrite ? O_WRONLY : O_RDONLY) | O_NOCTTY | O_CLOEXEC;
  if (purpose == OpenPurpose::kProbe) flags |= O_NONBLOCK;
  if (links == LinkUse::kNoFollow) flags |= O_NOFOLLOW;
  // A FIFO without a writer blocks here; a terminal signal comes back to be served at once.
  const int fd = OpenServingSignals([&] { return ::openat(Fd(folder), name.c_str(), flags); });
  if (fd < 0) {
    FillStatusInFolder(status, errno);
    return FileHandle::kNoFile;
  }
  return Handle(fd);
}

FileInfo PosixFileSystem::InspectOpen(FileHandle file, HostStatus& status) {
  return InspectDescriptor(Fd(file), status);
}

void PosixFileSystem::SetBlocking(FileHandle file, HostStatus& status) {
  const int flags = ::fcntl(Fd(file), F_GETFL);
  if (flags < 0 || ::fcntl(Fd(file), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    FillStatus(status, errno, HostCallKind::kOther);
  }
}

FileHandle PosixFileSystem::CreateUnnamedAt(FolderHandle folder, std::uint32_t permissions,
                                            HostStatus& status) {
  const int fd = ::openat(Fd(folder), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC,
                          static_cast<mode_t>(permissions & 0777));
  if (fd >= 0) return Handle(fd);
  if (LacksUnnamedFiles(errno)) {
    status.system_failure = kFunctionNotSupported;
    status.message = HostMessage(errno);
  } else {
    FillStatusInFolder(status, errno);
  }
  return FileHandle::kNoFile;
}

FileHandle PosixFileSystem::CreateNamedTempAt(FolderHandle folder, std::uint32_t permissions,
                                              std::string& name, HostStatus& status) {
  int fd = -1;
  WithFreshTempName(kTempFilePrefix, name, status, [&](const std::string& candidate) {
    fd = ::openat(Fd(folder), candidate.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  static_cast<mode_t>(permissions & 0777));
    return fd >= 0;
  });
  return fd >= 0 ? Handle(fd) : FileHandle::kNoFile;
}

void PosixFileSystem::LinkUnnamedAt(FileHandle file, FolderHandle folder, std::string_view prefix,
                                    std::string& name, HostStatus& status) {
  // By the descriptor, the shorter way; where the host refuses that (it needs a capability even
  // root may have dropped), through /proc, which needs none.
  const std::string self = "/proc/self/fd/" + std::to_string(Fd(file));
  WithFreshTempName(prefix, name, status, [&](const std::string& candidate) {
    if (::linkat(Fd(file), "", Fd(folder), candidate.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) return false;
    return ::linkat(AT_FDCWD, self.c_str(), Fd(folder), candidate.c_str(), AT_SYMLINK_FOLLOW) == 0;
  });
}

bool PosixFileSystem::TryLock(FileHandle file, HostStatus& status) {
  if (::flock(Fd(file), LOCK_EX | LOCK_NB) == 0) return true;
  if (errno != EWOULDBLOCK) FillStatus(status, errno, HostCallKind::kOther);
  return false;
}

void PosixFileSystem::CheckWritable(FolderHandle folder, const std::string& name,
                                    HostStatus& status) {
  if (::faccessat(Fd(folder), name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
    const int error = errno;
    FillStatusInFolder(status, error);
    if (error == EACCES) status.message = kReadOnlyFile;
    return;
  }
  // Root passes the access check even where the attributes forbid every write.
  struct statx attributes {};
  if (::statx(Fd(folder), name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &attributes) == 0 &&
      (attributes.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0) {
    FillStatusInFolder(status, EPERM);
  }
}

void PosixFileSystem::SetOwner(FileHandle file, std::uint32_t owner, std::uint32_t group,
                               HostStatus& status) {
  if (::fchown(Fd(file), owner, group) != 0) FillStatus(status, errno, HostCallKind::kOther);
}

void PosixFileSystem::SetMode(FileHandle file, std::uint32_t mode, HostStatus& status) {
  if (::fchmod(Fd(file), static_cast<mode_t>(mode & 07777)) != 0) {
    FillStatus(status, errno, HostCallKind::kOther);
  }
}

void PosixFileSystem::RenameAt(FolderHandle folder, const std::string& from, const std::string& to,
                               HostStatus& status) {
  if (::renameat(Fd(folder), from.c_str(), Fd(folder), to.c_str()) != 0)
    FillStatusInFolder(status, errno);
}

void PosixFileSystem::RemoveAt(FolderHandle folder, const std::string& name, HostStatus& status) {
  if (::unlinkat(Fd(folder), name.c_str(), 0) != 0) FillStatusInFolder(status, errno);
}

void PosixFileSystem::SyncFolder(FolderHandle folder, HostStatus& status) {
  if (::fsync(Fd(folder)) != 0 && errno != EINVAL) FillStatus(status, errno, HostCallKind::kWrite);
}

void PosixFileSystem::SyncFileSystem(FolderHandle folder, HostStatus& status) {
  if (::syncfs(Fd(folder)) != 0) FillStatus(status, errno, HostCallKind::kWrite);
}

CallerIdentity PosixFileSystem::Caller() {
  CallerIdentity caller;
  caller.user = static_cast<std::uint32_t>(::geteuid());
  const int count = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
  const int got = ::getgroups(count, groups.data());
  groups.resize(static_cast<std::size_t>(std::max(got, 0)));
  groups.push_back(::getegid());
  caller.groups.assign(groups.begin(), groups.end());
  return caller;
}

// The POSIX file system's handles are the host's file descriptors.
FileHandle PosixFileSystem::StandardInput() { return Handle(STDIN_FILENO); }

FileSystem& HostFileSystem() {
  static PosixFileSystem host;
  return host;
}

}  // namespace powconv
