#include "host/posix/process_limits.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

namespace powconv {

std::size_t RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 20
                                         : static_cast<std::size_t>(limit.rlim_cur);
}

std::size_t OpenDescriptorCount() {
  DIR* const listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) {
    // Without /proc: each of the lowest descriptors asked in turn.
    constexpr int kLowest = 1024;
    std::size_t open = 0;
    for (int fd = 0; fd < kLowest; ++fd) open += ::fcntl(fd, F_GETFD) >= 0 ? 1u : 0u;
    return open;
  }
  std::size_t entries = 0;
  while (const dirent* entry = ::readdir(listing)) entries += entry->d_name[0] != '.' ? 1u : 0u;
  ::closedir(listing);
  return entries > 0 ? entries - 1 : 0;  // the listing's own
}

void ReserveOpenFiles(std::size_t count) {
  if (count == 0) return;
  const int any = ::open("/", O_PATH | O_CLOEXEC);
  if (any < 0) return;
  // A copy at descriptor count - 1 or above makes the table that large; closing leaves it so.
  const int highest = ::fcntl(any, F_DUPFD_CLOEXEC, static_cast<int>(count - 1));
  if (highest >= 0) ::close(highest);
  ::close(any);
}

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace powconv
