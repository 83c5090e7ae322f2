// Temporary files that must not outlive the run: when a terminating signal arrives, the host's
// signal thread removes every listed file (RemoveListedFilesForGood) before the process ends by
// that signal. Unnamed files need no list: they vanish with the process.
#pragma once

#include <cstddef>
#include <string>

#include "files/file_system.h"

namespace powconv {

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

// For the signal thread: takes the list's lock for good, so that nothing is created or renamed
// from here on, and removes every listed file from `files` (failures are not reported).
void RemoveListedFilesForGood(FileSystem& files);

}  // namespace powconv
