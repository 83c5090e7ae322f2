#include "platform/temp_file_cleanup.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <unordered_set>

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

// The three signals, less any that the process was started to ignore (as nohup does).
sigset_t CleanupSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    sigaction(signal_number, nullptr, &current);
    if (current.sa_handler != SIG_IGN) sigaddset(&signals, signal_number);
  }
  return signals;
}

// Ends the process by `signal_number` as if it had never been caught.
[[noreturn]] void DieBy(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigaction(signal_number, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

void WaitAndClean(sigset_t signals) {
  int signal_number = 0;
  while (sigwait(&signals, &signal_number) != 0) {
  }
  TempFileList& list = List();
  list.mutex.lock();  // kept: nothing is created or renamed from here on
  for (const std::string& path : list.paths) unlink(path.c_str());
  DieBy(signal_number);
}

}  // namespace

void StartTempFileCleanup() {
  const sigset_t signals = CleanupSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread(WaitAndClean, signals).detach();
}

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
