#include "cli/checked_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace powconv {

bool CheckedOutput::Write(std::string_view bytes) {
  if (failed_) return false;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
      std::fflush(stdout) == 0) {
    return true;
  }
  failed_ = true;
  reader_gone_ = errno == EPIPE;
  failure_words_ = std::strerror(errno != 0 ? errno : EIO);
  return false;
}

}  // namespace powconv
