// The batch's signal thread, which removes the listed temporary files (temp_file_list.h) on a
// terminating signal.
#pragma once

#include "host/posix/stop_signals.h"

namespace powconv {

// Blocks the terminating signals in the calling thread, so that threads started later inherit
// the block, and starts the thread that waits for them: it removes the listed files from the
// host's file system, then runs `then(signal)` (which may write a line), then the process dies
// by the signal. Call once, before any other thread starts. Throws std::system_error when the
// thread cannot be had; the signals are unblocked again then.
void StartTempFileCleanup(StopAction then);

}  // namespace powconv
