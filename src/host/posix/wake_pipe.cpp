/*
 * Keeps one non-blocking pipe whose read end stays readable from a wake until it is drained.
 */
#include "host/posix/wake_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace powconv {

void WakePipe::Open() {
  if (ends_[0] < 0 && pipe2(ends_, O_CLOEXEC | O_NONBLOCK) != 0) ends_[0] = ends_[1] = -1;
  Drain();
}

void WakePipe::Wake() {
  // The interrupted code may be about to read errno, so a failed write here must not show.
  const int saved_errno = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = write(ends_[1], &byte, 1);
  errno = saved_errno;
}

void WakePipe::Drain() {
  for (char drained; ends_[0] >= 0 && read(ends_[0], &drained, 1) == 1;) {
  }
}

}  // namespace powconv
