#include "platform/standard_streams.h"

#include <unistd.h>

namespace powconv {

// The POSIX file system's handles are the host's file descriptors.
FileHandle StandardInput() { return static_cast<FileHandle>(STDIN_FILENO); }

FileHandle StandardOutput() { return static_cast<FileHandle>(STDOUT_FILENO); }

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace powconv
