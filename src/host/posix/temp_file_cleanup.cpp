#include "host/posix/temp_file_cleanup.h"

#include "files/temp_file_list.h"
#include "host/posix/posix_file_system.h"

namespace powconv {

namespace {

StopAction after_cleanup = nullptr;

// Runs on the signal thread: the list stays locked, so nothing is created or renamed from here on.
void RemoveListedFiles(int signal_number) {
  RemoveListedFilesForGood(HostFileSystem());
  if (after_cleanup != nullptr) after_cleanup(signal_number);
}

}  // namespace

void StartTempFileCleanup(StopAction then) {
  after_cleanup = then;
  StartStopSignalThread(RemoveListedFiles);
}

}  // namespace powconv
