#include "platform/temp_file_cleanup.h"

#include <unistd.h>

#include <mutex>
#include <unordered_set>

#include "platform/stop_signals.h"

namespace powconv {

namespace {

struct TempFileList {
  std::mutex mutex;
  std::unordered_set<std::string> paths;
};

// Never destroyed: the signal thread may use it while the process exits.
TempFileList& List() {
  static TempFileList* list = new TempFileList;
  return *list;
}

// Runs on the signal thread: the list stays locked, so nothing is created or renamed from here on.
void RemoveListedFiles(int /*signal_number*/) {
  TempFileList& list = List();
  list.mutex.lock();
  for (const std::string& path : list.paths) unlink(path.c_str());
}

}  // namespace

void StartTempFileCleanup() { StartStopSignalThread(RemoveListedFiles); }

TempFileListLock::TempFileListLock() { List().mutex.lock(); }

TempFileListLock::~TempFileListLock() { List().mutex.unlock(); }

void TempFileListLock::Add(const std::string& path) { List().paths.insert(path); }

void TempFileListLock::Forget(const std::string& path) { List().paths.erase(path); }

void TempFileListLock::Discard(FileSystem& files, std::string& path) {
  HostStatus ignored;
  files.Remove(path, ignored);
  Forget(path);
  path.clear();
}

}  // namespace powconv
