/*
 * Flushes a whole file system through a descriptor opened on one of its folders, and sorts a
 * failing errno into the status's device or system failure with its message; a success leaves the
 * status untouched.
 */
#include "platform/sync_file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_system.h"

namespace powconv {

namespace {

void NoteFailure(int error_number, HostStatus& status) {
  if (error_number == EIO) {
    status.device_failure = 10;  // write fault
  } else if (error_number == ENOENT || error_number == ENOTDIR) {
    status.system_failure = kPathNotFound;
  } else {
    status.system_failure = kUnnamedSystemFailure;
  }
  status.message = std::strerror(error_number);
}

}  // namespace

void SyncFileSystemOf(const std::string& folder, HostStatus& status) {
  const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) {
    NoteFailure(errno, status);
    return;
  }
  // NoteFailure takes errno before close runs, since close may overwrite it.
  if (syncfs(descriptor) != 0) NoteFailure(errno, status);
  close(descriptor);
}

}  // namespace powconv
