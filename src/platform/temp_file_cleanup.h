// Temporary files that must not outlive the run: when a terminating signal arrives, every
// listed file is removed before the process ends by that signal. Unnamed files need no list:
// they vanish with the process.
#pragma once

#include <cstddef>
#include <string>

#include "platform/file_system.h"
#include "host/posix/stop_signals.h"

namespace powconv {

// Blocks the terminating signals in the calling thread, so that threads started later inherit
// the block, and starts the thread that waits for them: it removes the listed files, then runs
// `then(signal)` (which may write a line), then the process dies by the signal. Call once,
// before any other thread starts. Throws std::system_error when the thread cannot be had; the
// signals are unblocked again then.
void StartTempFileCleanup(StopAction then);

// Holds the list of temporary files for as long as it lives. Create a temporary name and Add
// it, or rename it and Forget it, under one lock, so that a signal never falls between the two.
// After a signal the lock is never given again: no file is created or renamed any more.
class TempFileListLock {
 public:
  TempFileListLock();
  ~TempFileListLock();
  TempFileListLock(const TempFileListLock&) = delete;
  TempFileListLock& operator=(const TempFileListLock&) = delete;

  // The name `name` in the open folder `folder`, which must stay open while it is listed.
  void Add(FolderHandle folder, const std::string& name);
  void Forget(FolderHandle folder, const std::string& name);
  // Removes the listed file from `files` (a failure is not reported) and forgets it.
  void Discard(FileSystem& files, FolderHandle folder, const std::string& name);
  // Counts one file replaced, for the line a stop signal writes.
  void NoteReplaced();
};

// The files replaced so far in this process; exact under a TempFileListLock (and on the signal
// thread, which keeps the lock).
std::size_t ReplacedFileCount();

}  // namespace powconv
