// Temporary files that must not outlive the run: when a terminating signal arrives, every
// listed file is removed before the process ends by that signal.
#pragma once

#include <string>

#include "platform/file_system.h"

namespace powconv {

// Blocks the three signals in the calling thread, so that threads started later inherit the
// block, and starts the thread that waits for them. Call once, before any other thread starts.
void StartTempFileCleanup();

// Holds the list of temporary files for as long as it lives. Create a temporary file and Add it,
// or rename it and Forget it, under one lock, so that a signal never falls between the two.
// After a signal the lock is never given again: no file is created or renamed any more.
class TempFileListLock {
 public:
  TempFileListLock();
  ~TempFileListLock();
  TempFileListLock(const TempFileListLock&) = delete;
  TempFileListLock& operator=(const TempFileListLock&) = delete;

  void Add(const std::string& path);
  void Forget(const std::string& path);
  // Removes the listed temporary file at `path` from `files` (a failure is not reported),
  // forgets it and empties `path`.
  void Discard(FileSystem& files, std::string& path);
};

}  // namespace powconv
