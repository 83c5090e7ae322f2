/*
 * Keeps descriptors 0 to 2 occupied, tells which are terminals, and writes messages through the C
 * library's streams. A failed write comes back as a value holding its errno, which RefusalWords
 * turns into text. The descriptors must be filled before other files are opened.
 */
#include "host/posix/standard_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace powconv {

namespace {

class StdioMessageStream final : public MessageStream {
 public:
  explicit StdioMessageStream(std::FILE* stream) : stream_(stream) {}

  std::optional<WriteRefusal> Write(std::string_view text) noexcept override {
    // Cleared so that a failure which sets no errno is reported as EIO, not as an earlier call's
    // error.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stream_) == text.size() &&
        std::fflush(stream_) == 0) {
      return std::nullopt;
    }
    const int error = errno != 0 ? errno : EIO;
    return WriteRefusal{static_cast<unsigned long>(error), error == EPIPE};
  }

  std::string RefusalWords(const WriteRefusal& refusal) const override {
    return std::strerror(static_cast<int>(refusal.host_error));
  }

 private:
  std::FILE* const stream_;
};

}  // namespace

void KeepStandardStreamsTaken() {
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = open("/dev/null", stream == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    // open takes the lowest free number and the loop goes upwards, so null is normally the stream
    // itself, which must then stay open.
    if (null >= 0 && null != stream) {
      dup2(null, stream);
      close(null);
    }
  }
}

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool StandardErrorIsTheScreen() {
  struct stat output {};
  struct stat error {};
  // st_rdev identifies the terminal device; st_dev would only identify the file system holding its
  // node.
  return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1 && isatty(STDERR_FILENO) == 1 &&
         fstat(STDOUT_FILENO, &output) == 0 && fstat(STDERR_FILENO, &error) == 0 &&
         output.st_rdev == error.st_rdev;
}

MessageStreams StandardMessageStreams() {
  static StdioMessageStream output(stdout);
  static StdioMessageStream errors(stderr);
  return {output, errors};
}

}  // namespace powconv
