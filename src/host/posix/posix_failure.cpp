/*
 * Sorts an errno value into the caller's HostStatus. FillStatus stores the host's text first, then
 * sets one field: device_failure for write protection, an absent device or an I/O error,
 * system_failure for everything else. Only ENOENT looks at the path.
 */
#include "host/posix/posix_failure.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace powconv {

namespace {

constexpr unsigned kInvalidHandle = 6;
constexpr unsigned kNotEnoughMemory = 8;
constexpr unsigned kNotSameDevice = 17;
constexpr unsigned kSharingConflict = 32;

// Both strerror_r flavours, so the message is right on either C library.
[[maybe_unused]] const char* MessageFrom(int result, const char* buffer) {
  return result == 0 ? buffer : "unknown error";
}
// The type strerror_r returns picks the overload: an int says whether the buffer was filled, a
// pointer is the text itself, which may lie outside the buffer. The other overload stays unused.
[[maybe_unused]] const char* MessageFrom(const char* result, const char*) { return result; }

bool IsFolder(const std::string& path) {
  struct stat info {};
  // Follows links, so a link to a folder counts; a failed stat counts as no folder.
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A missing name is "file not found" only when its folder is there.
unsigned MissingNameFailure(const std::string& path) {
  // For "a/b.txt" the answer hangs on whether "a" is a folder. An empty path, the default, skips
  // the check and means the folder is known to exist.
  return path.empty() || IsFolder(FolderOf(path)) ? kFileNotFound : kPathNotFound;
}

}  // namespace

std::string HostMessage(int error) {
  char buffer[256] = {};
  return MessageFrom(strerror_r(error, buffer, sizeof buffer), buffer);
}

void FillStatus(HostStatus& status, int error, HostCallKind kind, const std::string& path) {
  status.message = HostMessage(error);
  switch (error) {
    case EROFS:
      status.device_failure = kDeviceWriteProtected;
      return;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      status.device_failure = kDeviceNotReady;
      return;
    case EIO:
      status.device_failure = DeviceFailureOfIoError(kind);
      return;
    case ENOENT:
      // The stat made here may change errno, which does no harm since the code was passed in by
      // value.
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

}  // namespace powconv
