#include "platform/temp_file_cleanup.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <utility>

namespace powconv {

namespace {

struct TempFileList {
  std::mutex mutex;
  std::set<std::pair<int, std::string>> names;  // open folder descriptor, name in it
  std::size_t replaced = 0;
};

// Never destroyed: the signal thread may use it while the process exits.
TempFileList& List() {
  static TempFileList* list = new TempFileList;
  return *list;
}

StopAction after_cleanup = nullptr;

// Runs on the signal thread: the list stays locked, so nothing is created or renamed from here on.
void RemoveListedFiles(int signal_number) {
  TempFileList& list = List();
  list.mutex.lock();
  for (const auto& [folder, name] : list.names) unlinkat(folder, name.c_str(), 0);
  if (after_cleanup != nullptr) after_cleanup(signal_number);
}

}  // namespace

void StartTempFileCleanup(StopAction then) {
  after_cleanup = then;
  StartStopSignalThread(RemoveListedFiles);
}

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
  Forget(folder, name);
}

void TempFileListLock::NoteReplaced() { ++List().replaced; }

std::size_t ReplacedFileCount() { return List().replaced; }

}  // namespace powconv
