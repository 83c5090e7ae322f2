/*
 * Carries out the file operations of FileSystem as direct system calls, on handles that are plain
 * descriptors in another type. A call that fails has its errno turned by Fail into a message and a
 * system or device failure number in the caller's HostStatus, and the method then returns a
 * stand-by value such as zero or kNoFile, so callers must look at the status. Most work on names
 * goes through an open folder, which keeps it in that folder even if the path to it is renamed
 * meanwhile. Safe replacement of a file is spread over several methods: create a temporary file,
 * lock it, set its owner, then its mode, link it if it has no name, and rename it over the target.
 */
#include "platform/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <random>

namespace powconv {

namespace {

// Which kind of call failed: EIO means a different device failure for each.
enum class CallKind : std::uint8_t { kRead, kWrite, kOther };

constexpr unsigned kTooManyOpenFiles = 4;
constexpr unsigned kInvalidHandle = 6;
constexpr unsigned kNotEnoughMemory = 8;
constexpr unsigned kNotSameDevice = 17;
constexpr unsigned kSharingConflict = 32;
// Zero is a real device failure, so testing device_failure against zero would miss a
// write-protected device. These numbers go into a field of their own and never mix with the system
// failures above.
constexpr std::uint8_t kDeviceWriteProtected = 0;
constexpr std::uint8_t kDeviceNotReady = 2;
constexpr std::uint8_t kDeviceWriteFault = 10;
constexpr std::uint8_t kDeviceReadFault = 11;
constexpr std::uint8_t kDeviceGeneralFailure = 12;

// A handle holds the descriptor's own value, so there is no table to keep in step and the
// conversion cannot fail.
int Fd(FileHandle file) { return static_cast<int>(file); }
FileHandle Handle(int fd) { return static_cast<FileHandle>(fd); }

// Both strerror_r flavours, so the message is right on either C library.
[[maybe_unused]] const char* MessageFrom(int result, const char* buffer) {
  // This flavour returns a status and writes the text into the buffer; the other returns the text
  // itself, which need not lie in the buffer. The return type of strerror_r picks the overload, so
  // one of the two stays unused.
  return result == 0 ? buffer : "unknown error";
}
[[maybe_unused]] const char* MessageFrom(const char* result, const char*) { return result; }

std::string HostMessage(int error) {
  char buffer[256] = {};
  return MessageFrom(strerror_r(error, buffer, sizeof buffer), buffer);
}

bool IsFolder(const std::string& path) {
  // stat follows links, so a link to a folder counts as one. Any failure of the call counts as "no
  // folder".
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A missing name is "file not found" only when its folder is there.
unsigned MissingNameFailure(const std::string& path) {
  // An empty path means the caller worked on a name in an open folder or on a descriptor, where no
  // folder on the way can be missing.
  return path.empty() || IsFolder(FolderOf(path)) ? kFileNotFound : kPathNotFound;
}

// Sets the message and one of the two failure fields, and clears neither. The error comes by value
// because the calls made in here may change errno.
void Fail(HostStatus& status, int error, CallKind kind, const std::string& path = {}) {
  status.message = HostMessage(error);
  switch (error) {
    case EROFS:
      status.device_failure = kDeviceWriteProtected;
      return;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    // Not every host defines this error, hence the guard.
    case ENOMEDIUM:
#endif
      status.device_failure = kDeviceNotReady;
      return;
    case EIO:
      status.device_failure = kind == CallKind::kRead    ? kDeviceReadFault
                              : kind == CallKind::kWrite ? kDeviceWriteFault
                                                         : kDeviceGeneralFailure;
      return;
    case ENOENT:
      // The path matters for this error alone; every other case ignores it.
      status.system_failure = MissingNameFailure(path);
      return;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      status.system_failure = kPathNotFound;
      return;
    case EMFILE:
    case ENFILE:
      status.system_failure = kTooManyOpenFiles;
      return;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
      status.system_failure = kAccessDenied;
      return;
    case EBADF:
      status.system_failure = kInvalidHandle;
      return;
    case ENOMEM:
      status.system_failure = kNotEnoughMemory;
      return;
    case ENOSYS:
    // EOPNOTSUPP has the same value as ENOTSUP on Linux, so a label for it here would be a
    // duplicate case.
    case ENOTSUP:
      status.system_failure = kFunctionNotSupported;
      return;
    case EXDEV:
      status.system_failure = kNotSameDevice;
      return;
    case ETXTBSY:
    case EBUSY:
      status.system_failure = kSharingConflict;
      return;
    default:
      status.system_failure = kUnnamedSystemFailure;
      return;
  }
}

// A write past the file-size limit gets as far as EFBIG only while SIGXFSZ is ignored, which
// IgnoreFileSizeSignal arranges.
bool IsDiskFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

FileHandle Open(const std::string& path, int flags, HostStatus& status) {
  int fd;
  do {
    // The mode counts only when the flags ask for creation, and the umask is taken off it.
    // O_CLOEXEC keeps the descriptor out of programs the process starts.
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    Fail(status, errno, CallKind::kOther, path);
    return FileHandle::kNoFile;
  }
  return Handle(fd);
}

// A link shows up as kSymlink only when the caller asked not to follow it. Sockets and block
// devices end up as kOther.
FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISCHR(mode)) return FileKind::kCharacterDevice;
  if (S_ISFIFO(mode)) return FileKind::kFifo;
  if (S_ISLNK(mode)) return FileKind::kSymlink;
  return FileKind::kOther;
}

FileInfo InfoOf(const struct stat& info) {
  // The mask drops the file type and keeps the permissions with the setuid, setgid and sticky
  // bits: 0100644 becomes 0644. Times become one count of nanoseconds, so 1 s and 500 ns give
  // 1,000,000,500; the seconds are widened before the multiplication. The values are positional
  // and must follow the field order of FileInfo.
  return {KindOf(info.st_mode),
          static_cast<std::uint32_t>(info.st_mode & 07777),
          info.st_uid,
          info.st_gid,
          static_cast<std::uint64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
          static_cast<std::uint64_t>(info.st_dev),
          static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::int64_t>(info.st_atim.tv_sec) * 1'000'000'000 + info.st_atim.tv_nsec};
}

FileInfo InspectDescriptor(int fd, HostStatus& status) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    Fail(status, errno, CallKind::kOther);
    // The empty result says nothing about the file; the failure is in the status.
    return {};
  }
  return InfoOf(info);
}

int Fd(FolderHandle folder) { return static_cast<int>(folder); }
FolderHandle Folder(int fd) { return static_cast<FolderHandle>(fd); }

// A failure of a call on a name in an open folder: a missing name there is "file not found",
// since the folder is known to exist.
void FailAt(HostStatus& status, int error) { Fail(status, error, CallKind::kOther); }

// The template below calls this without arguments, so the name must be known before the template
// is read.
std::string TempFileName();

// Retries `attempt(name)` under fresh temporary names while the name is taken.
template <typename Attempt>
void WithFreshTempName(std::string& name, HostStatus& status, Attempt&& attempt) {
  constexpr int kAttempts = 100;
  for (int tries = 0; tries < kAttempts; ++tries) {
    name = TempFileName();
    if (attempt(name)) return;
    // An interrupted attempt also moves on to a new name and uses up one of the 100 tries.
    if (errno != EEXIST && errno != EINTR) {
      FailAt(status, errno);
      return;
    }
  }
  // With all tries used up the outcome is reported as a taken name, which becomes kAccessDenied.
  FailAt(status, EEXIST);
}

// Whether a listed entry is a folder or a link to one: readdir tells for most entries, the host
// is asked where it does not (file systems without entry types) and for links.
bool NamesFolder(int folder, const dirent& entry) {
  if (entry.d_type == DT_DIR) return true;
  if (entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK) return false;
  struct stat info {};
  // Flags of 0 follow the link. A link that leads nowhere makes the call fail and is listed as no
  // folder.
  return ::fstatat(folder, entry.d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

// The B constants are codes that need not equal the rate, so a number cannot be passed on as it
// is. An empty result lets SetBaudRate refuse the rate.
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

std::string UniqueSuffix() {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // One generator per thread needs no lock, and the random seed keeps threads and processes from
  // walking through the same names.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::string suffix(8, ' ');
  // sizeof counts the closing zero, so 37 - 1 = 36 letters are in play, and eight of them give
  // about 2.8 million million names. A clash is still possible; WithFreshTempName deals with it.
  for (char& letter : suffix) letter = kLetters[generator() % (sizeof kLetters - 1)];
  return suffix;
}

std::string TempFileName() { return std::string(kTempFilePrefix) + UniqueSuffix(); }

// Unnamed files are not to be had: the file system lacks them (or the kernel is too old).
bool LacksUnnamedFiles(int error) {
  // EISDIR belongs here because a kernel that does not know O_TMPFILE sees just an attempt to open
  // a folder for writing.
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

}  // namespace

FileHandle PosixFileSystem::OpenDevice(const std::string& path, DeviceAccess access,
                                       HostStatus& status) {
  // For writing, a missing name is created and output goes to the end of what is there. The other
  // access needs an existing name.
  const int flags = access == DeviceAccess::kWrite ? O_WRONLY | O_CREAT | O_APPEND : O_RDWR;
  // Without O_NOCTTY, opening a serial line could make it the controlling terminal of the process.
  return Open(path, flags | O_NOCTTY, status);
}

void PosixFileSystem::SetBaudRate(FileHandle file, unsigned baud, HostStatus& status) {
  // Checked before the rate, so on a plain file or a pipe any rate is accepted and nothing
  // happens.
  if (!::isatty(Fd(file))) return;
  const auto speed = SpeedFor(baud);
  if (!speed) {
    status.system_failure = kFunctionNotSupported;
    status.message = "unsupported baud rate";
    return;
  }
  termios settings{};
  // The current settings are read first so that all but the speed survive. The two cfset calls
  // change just the local copy; tcsetattr puts it into force at once, without waiting for pending
  // output. The chain stops at the first failure, so errno belongs to that call.
  if (::tcgetattr(Fd(file), &settings) != 0 || ::cfsetispeed(&settings, *speed) != 0 ||
      ::cfsetospeed(&settings, *speed) != 0 || ::tcsetattr(Fd(file), TCSANOW, &settings) != 0) {
    Fail(status, errno, CallKind::kOther);
  }
}

std::size_t PosixFileSystem::Read(FileHandle file, char* buffer, std::size_t size,
                                  HostStatus& status) {
  std::size_t total = 0;
  // One read may deliver less than was asked for, as pipes and terminals do, so the loop goes on
  // until the buffer is full, the input ends or a call fails. With a size of 10, reads of 4 and 6
  // give 10. Bytes that came before a failure are still counted in the result.
  while (total < size) {
    const ssize_t got = ::read(Fd(file), buffer + total, size - total);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail(status, errno, CallKind::kRead);
      break;
    }
    total += static_cast<std::size_t>(got);
  }
  return total;
}

std::size_t PosixFileSystem::Write(FileHandle file, std::string_view bytes, HostStatus& status) {
  std::size_t total = 0;
  // Goes on after a partial write from where it stopped. Empty input makes no call at all.
  while (total < bytes.size()) {
    const ssize_t put = ::write(Fd(file), bytes.data() + total, bytes.size() - total);
    if (put < 0) {
      if (errno == EINTR) continue;
      if (IsDiskFull(errno)) {
        // A full disk sets no failure number, just the message, and shows as a short count: if 60
        // of 100 bytes fit, the result is 60. WriteInOneCall turns that into its disk-full error.
        status.message = HostMessage(errno);
      } else {
        Fail(status, errno, CallKind::kWrite);
      }
      break;
    }
    total += static_cast<std::size_t>(put);
  }
  return total;
}

std::uint64_t PosixFileSystem::Seek(FileHandle file, SeekOrigin origin, HostStatus& status) {
  // An offset of 0 from the end makes the returned position the file's length.
  const off_t position = ::lseek(Fd(file), 0, origin == SeekOrigin::kStart ? SEEK_SET : SEEK_END);
  if (position >= 0) return static_cast<std::uint64_t>(position);
  // Pipes and terminals have no position; they report 0 and no failure.
  if (errno != ESPIPE) Fail(status, errno, CallKind::kOther);
  return 0;
}

void PosixFileSystem::Close(FileHandle file, HostStatus& status) {
  // Linux releases the descriptor even when close is interrupted, so it is never retried.
  if (::close(Fd(file)) != 0 && errno != EINTR) Fail(status, errno, CallKind::kWrite);
}

void PosixFileSystem::SyncFile(FileHandle file, HostStatus& status) {
  // EINVAL means this kind of file cannot be synced, as with a pipe, and is not held against the
  // caller.
  if (::fsync(Fd(file)) != 0 && errno != EINVAL) Fail(status, errno, CallKind::kWrite);
}

std::string PosixFileSystem::WorkingFolder(HostStatus& status) {
  std::string folder(256, '\0');
  while (::getcwd(folder.data(), folder.size()) == nullptr) {
    if (errno != ERANGE) {
      Fail(status, errno, CallKind::kOther);
      return {};
    }
    // ERANGE means the path did not fit, so the buffer doubles: 256, 512, 1024 and so on.
    folder.resize(folder.size() * 2);
  }
  // Cuts off the unused zero bytes, which would otherwise count as part of the path.
  folder.resize(std::strlen(folder.c_str()));
  return folder;
}

std::uint64_t PosixFileSystem::FreeSpace(const std::string& folder, HostStatus& status) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) {
    Fail(status, errno, CallKind::kOther, folder);
    return 0;
  }
  // f_bavail leaves out the blocks kept back for root, and it is counted in units of f_frsize:
  // 1000 blocks of 4096 give 4,096,000 bytes. The cast makes the product 64 bits wide.
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

namespace {

// Splits the single count that InfoOf builds: 1,500,000,000 becomes 1 s and 500,000,000 ns.
timespec TimeOf(std::int64_t nanoseconds) {
  return {static_cast<time_t>(nanoseconds / 1'000'000'000),
          static_cast<long>(nanoseconds % 1'000'000'000)};
}

}  // namespace

void PosixFileSystem::SetFileTimes(FileHandle file, std::int64_t accessed_ns,
                                   std::int64_t modified_ns, HostStatus& status) {
  // futimens expects the access time first and the modification time second.
  const timespec times[2] = {TimeOf(accessed_ns), TimeOf(modified_ns)};
  if (::futimens(Fd(file), times) != 0) Fail(status, errno, CallKind::kOther);
}

FolderHandle PosixFileSystem::OpenFolder(const std::string& path, HostStatus& status) {
  const FileHandle handle = Open(path, O_RDONLY | O_DIRECTORY, status);
  // Passes a failed opening on unchanged, which relies on kNoFile and kNoFolder having the same
  // value.
  return Folder(Fd(handle));
}

FolderHandle PosixFileSystem::OpenFolderAt(FolderHandle folder, const std::string& name,
                                           HostStatus& status) {
  int fd;
  do {
    // O_NOFOLLOW refuses a link in the last place, so a caller that wants to go through one must
    // read it with ReadLinkAt and open its target. The refusal comes out as kPathNotFound.
    fd = ::openat(Fd(folder), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A missing folder on the way, or something else there, is a path that does not exist.
    Fail(status, errno == ENOENT ? ENOTDIR : errno, CallKind::kOther);
    return FolderHandle::kNoFolder;
  }
  return Folder(fd);
}

// Takes no status because the folder was opened for reading and a close has nothing to lose.
void PosixFileSystem::CloseFolder(FolderHandle folder) { ::close(Fd(folder)); }

FileInfo PosixFileSystem::InspectFolder(FolderHandle folder, HostStatus& status) {
  return InspectDescriptor(Fd(folder), status);
}

FileInfo PosixFileSystem::InspectAt(FolderHandle folder, const std::string& name, LinkUse links,
                                    HostStatus& status) {
  struct stat info {};
  const int flags = links == LinkUse::kFollow ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::fstatat(Fd(folder), name.c_str(), &info, flags) != 0) {
    // A missing name is an answer and not a failure: the status stays untouched and the caller
    // gets a default FileInfo.
    if (errno != ENOENT) FailAt(status, errno);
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
      FailAt(status, errno);
      return {};
    }
    // readlinkat cuts a long target without saying so and adds no closing zero. A length equal to
    // the buffer's may therefore be a cut one: 256 bytes in a buffer of 256 lead to another try
    // with 512.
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
  // The folder is opened anew because the DIR takes over its descriptor and closedir closes it;
  // the caller's handle must stay open. A fresh opening also starts at the first entry, where a
  // duplicate would share its read position.
  const int fd = ::openat(Fd(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (dir == nullptr) {
    Fail(status, errno, CallKind::kRead);
    // When fdopendir fails, the descriptor still belongs to this method. It is closed after Fail,
    // since close could change errno.
    if (fd >= 0) ::close(fd);
    return;
  }
  // readdir returns null both at the end and on a failure; errno tells them apart, provided it was
  // zero before the call.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      entries.push_back({std::string(name), NamesFolder(fd, *entry)});
    }
    // Reset on each pass, because the host call in NamesFolder may have left an error behind.
    errno = 0;
  }
  // Entries read before the failure stay in the list; RemoveLeftoverTempFiles works through
  // whatever it got.
  if (errno != 0) Fail(status, errno, CallKind::kRead);
  ::closedir(dir);
}

FileHandle PosixFileSystem::OpenAt(FolderHandle folder, const std::string& name,
                                   OpenPurpose purpose, LinkUse links, HostStatus& status) {
  int flags = (purpose == OpenPurpose::kWrite ? O_WRONLY : O_RDONLY) | O_NOCTTY | O_CLOEXEC;
  // Opening a fifo for reading would otherwise wait for a writer, and a probe opens names whose
  // kind is not yet known.
  if (purpose == OpenPurpose::kProbe) flags |= O_NONBLOCK;
  if (links == LinkUse::kNoFollow) flags |= O_NOFOLLOW;
  // No retry on EINTR: a signal that interrupts a blocked opening asks the run to stop.
  const int fd = ::openat(Fd(folder), name.c_str(), flags);
  if (fd < 0) {
    FailAt(status, errno);
    return FileHandle::kNoFile;
  }
  return Handle(fd);
}

FileInfo PosixFileSystem::InspectOpen(FileHandle file, HostStatus& status) {
  // Asks the descriptor and not a name, so the answer holds for the opened file even if its name
  // has since passed to another. Replacement compares the two to notice such a change.
  return InspectDescriptor(Fd(file), status);
}

FileHandle PosixFileSystem::CreateUnnamedAt(FolderHandle folder, std::uint32_t permissions,
                                            HostStatus& status) {
  // The file lives in this folder's file system and vanishes on close unless LinkUnnamedAt names
  // it. O_EXCL must stay out of the flags, as it would forbid that later link.
  const int fd = ::openat(Fd(folder), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC,
                          static_cast<mode_t>(permissions & 0777));
  if (fd >= 0) return Handle(fd);
  if (LacksUnnamedFiles(errno)) {
    // This number tells Replacement to fall back on a named temporary file. It is set by hand
    // because Fail would report EISDIR as kAccessDenied and EINVAL as kUnnamedSystemFailure.
    status.system_failure = kFunctionNotSupported;
    status.message = HostMessage(errno);
  } else {
    FailAt(status, errno);
  }
  return FileHandle::kNoFile;
}

FileHandle PosixFileSystem::CreateNamedTempAt(FolderHandle folder, std::uint32_t permissions,
                                              std::string& name, HostStatus& status) {
  int fd = -1;
  WithFreshTempName(name, status, [&](const std::string& candidate) {
    // O_EXCL makes a taken name, even a dangling link, fail with EEXIST, which is what
    // WithFreshTempName needs to try another one.
    fd = ::openat(Fd(folder), candidate.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  static_cast<mode_t>(permissions & 0777));
    return fd >= 0;
  });
  return fd >= 0 ? Handle(fd) : FileHandle::kNoFile;
}

void PosixFileSystem::LinkUnnamedAt(FileHandle file, FolderHandle folder, std::string& name,
                                    HostStatus& status) {
  // By the descriptor, the shorter way; where the host refuses that (it needs a capability even
  // root may have dropped), through /proc, which needs none.
  const std::string self = "/proc/self/fd/" + std::to_string(Fd(file));
  WithFreshTempName(name, status, [&](const std::string& candidate) {
    if (::linkat(Fd(file), "", Fd(folder), candidate.c_str(), AT_EMPTY_PATH) == 0) return true;
    // Only these two errors lead to the second way. A taken name returns false with EEXIST in
    // errno and gets a fresh candidate.
    if (errno != ENOENT && errno != EPERM) return false;
    // The /proc entry is itself a link, so it must be followed to reach the file. Its path is
    // absolute, which leaves AT_FDCWD without effect.
    return ::linkat(AT_FDCWD, self.c_str(), Fd(folder), candidate.c_str(), AT_SYMLINK_FOLLOW) == 0;
  });
}

bool PosixFileSystem::TryLock(FileHandle file, HostStatus& status) {
  // The lock belongs to this opening of the file and goes when its last descriptor closes, also
  // when the process dies. That is how RemoveLeftoverTempFiles tells debris from a file still in
  // use.
  if (::flock(Fd(file), LOCK_EX | LOCK_NB) == 0) return true;
  // A lock held elsewhere gives false with a clean status, so callers can tell it from a real
  // failure.
  if (errno != EWOULDBLOCK) Fail(status, errno, CallKind::kOther);
  return false;
}

void PosixFileSystem::CheckWritable(FolderHandle folder, const std::string& name,
                                    HostStatus& status) {
  // AT_EACCESS checks with the effective user and group, the ones a later opening or rename would
  // use, instead of the real ones.
  if (::faccessat(Fd(folder), name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
    // Kept because FailAt may change errno before the test below. That test replaces just the
    // message; the failure number stays kAccessDenied.
    const int error = errno;
    FailAt(status, error);
    if (error == EACCES) status.message = kReadOnlyFile;
    return;
  }
  // Root passes the access check even where the attributes forbid every write.
  struct statx attributes {};
  // If statx itself fails, the file counts as writable here, and any real obstacle shows up in the
  // later steps.
  if (::statx(Fd(folder), name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &attributes) == 0 &&
      (attributes.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0) {
    FailAt(status, EPERM);
  }
}

void PosixFileSystem::SetOwner(FileHandle file, std::uint32_t owner, std::uint32_t group,
                               HostStatus& status) {
  // Must come before SetMode: a change of owner can clear the setuid and setgid bits, which the
  // mode then puts back. Replacement does it in that order.
  if (::fchown(Fd(file), owner, group) != 0) Fail(status, errno, CallKind::kOther);
}

void PosixFileSystem::SetMode(FileHandle file, std::uint32_t mode, HostStatus& status) {
  // Unlike the mode given at creation, this one is not reduced by the umask, and the mask lets the
  // setuid, setgid and sticky bits through.
  if (::fchmod(Fd(file), static_cast<mode_t>(mode & 07777)) != 0) {
    Fail(status, errno, CallKind::kOther);
  }
}

void PosixFileSystem::RenameAt(FolderHandle folder, const std::string& from, const std::string& to,
                               HostStatus& status) {
  // An existing `to` is replaced in one step, so others see either the old file or the new one,
  // never a gap or a half-written file.
  if (::renameat(Fd(folder), from.c_str(), Fd(folder), to.c_str()) != 0) FailAt(status, errno);
}

void PosixFileSystem::RemoveAt(FolderHandle folder, const std::string& name, HostStatus& status) {
  // Flags of 0 remove a name that is not a folder; a link is removed itself, not its target.
  if (::unlinkat(Fd(folder), name.c_str(), 0) != 0) FailAt(status, errno);
}

void PosixFileSystem::SyncFolder(FolderHandle folder, HostStatus& status) {
  // Syncing a file does not by itself store its name; a rename is sure to outlast a crash only
  // once the folder is synced too.
  if (::fsync(Fd(folder)) != 0 && errno != EINVAL) Fail(status, errno, CallKind::kWrite);
}

void PosixFileSystem::SyncFileSystem(FolderHandle folder, HostStatus& status) {
  // Flushes the whole file system that holds the folder, so one call can cover many files.
  if (::syncfs(Fd(folder)) != 0) Fail(status, errno, CallKind::kWrite);
}

CallerIdentity PosixFileSystem::Caller() {
  CallerIdentity caller{static_cast<std::uint32_t>(::geteuid()), {}};
  // The first call just asks for the number of groups. If the second fails, for instance because
  // the list grew in between, the result holds the effective group alone.
  const int count = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
  const int got = ::getgroups(count, groups.data());
  groups.resize(static_cast<std::size_t>(std::max(got, 0)));
  // The host need not list the effective group among the others, so it is added; it may then
  // appear twice.
  groups.push_back(::getegid());
  caller.groups.assign(groups.begin(), groups.end());
  return caller;
}

std::size_t RaiseOpenFileLimit() {
  rlimit limit{};
  // An unreadable limit is taken as 1024. A refused raise further down keeps the old soft limit,
  // so the result is what is in force.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  // No limit becomes 1,048,576, a finite number that callers can calculate with.
  return limit.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 20
                                         : static_cast<std::size_t>(limit.rlim_cur);
}

void ReserveOpenFiles(std::size_t count) {
  // Zero must leave here, as count - 1 would wrap around to the largest value.
  if (count == 0) return;
  // O_PATH gives a descriptor that serves just to be copied and needs no right to read the folder.
  const int any = ::open("/", O_PATH | O_CLOEXEC);
  if (any < 0) return;
  // A copy at descriptor count - 1 or above makes the table that large; closing leaves it so.
  const int highest = ::fcntl(any, F_DUPFD_CLOEXEC, static_cast<int>(count - 1));
  // A count of 4096 asks for descriptor 4095 or above. A count beyond the limit makes the copy
  // fail, and the table stays as it was.
  if (highest >= 0) ::close(highest);
  ::close(any);
}

FileSystem& HostFileSystem() {
  // Built on the first call, which the language makes safe between threads. PosixFileSystem adds
  // no data members of its own, so threads share no state through it.
  static PosixFileSystem host;
  return host;
}

// The setting holds for the whole process and is inherited by programs it starts.
void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace powconv
