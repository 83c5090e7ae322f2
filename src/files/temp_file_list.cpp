/*
 * Keeps one process-wide set of temporary names and a count of replaced files behind a single
 * mutex. A TempFileListLock holds that mutex from construction to destruction, so its methods
 * change the set without locking again, while RemoveListedFilesForGood takes the mutex itself.
 */
#include "files/temp_file_list.h"

#include <mutex>
#include <set>
#include <utility>

namespace powconv {

namespace {

struct TempFileList {
  std::mutex mutex;
  std::set<std::pair<int, std::string>> names;  // open folder handle, name in it
  std::size_t replaced = 0;
};

// Never destroyed: the signal thread may use it while the process exits.
TempFileList& List() {
  static TempFileList* list = new TempFileList;
  return *list;
}

}  // namespace

TempFileListLock::TempFileListLock() { List().mutex.lock(); }

TempFileListLock::~TempFileListLock() { List().mutex.unlock(); }

void TempFileListLock::Add(FolderHandle folder, const std::string& name) {
  List().names.emplace(static_cast<int>(folder), name);
}

void TempFileListLock::Forget(FolderHandle folder, const std::string& name) {
  List().names.erase({static_cast<int>(folder), name});
}

void TempFileListLock::Discard(FileSystem& files, FolderHandle folder, const std::string& name) {
  HostStatus ignored;
  files.RemoveAt(folder, name, ignored);
  // Forgotten even when the removal failed, so a file that could not be removed is not tried again
  // on a signal.
  Forget(folder, name);
}

void TempFileListLock::NoteReplaced() { ++List().replaced; }

std::size_t ReplacedFileCount() { return List().replaced; }

void RemoveListedFilesForGood(FileSystem& files) {
  TempFileList& list = List();
  // Never unlocked: a thread that creates a TempFileListLock afterwards blocks in its constructor.
  list.mutex.lock();
  for (const auto& [folder, name] : list.names) {
    HostStatus ignored;
    files.RemoveAt(static_cast<FolderHandle>(folder), name, ignored);
  }
}

}  // namespace powconv
