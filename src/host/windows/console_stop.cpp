#include "host/windows/console_stop.h"

#include <windows.h>

#include <csignal>
#include <string>

#include "errors/stop_flag.h"
#include "files/temp_file_list.h"
#include "host/windows/standard_streams.h"
#include "host/windows/windows_file_system.h"

namespace powconv {

namespace {

int StopNumberOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return SIGINT;
    case CTRL_BREAK_EVENT:
      return SIGBREAK;
    default:  // the console closing, the user logging off, the system shutting down
      return SIGTERM;
  }
}

// The thread a catcher breaks off, and whether the event waits for the run's end.
HANDLE run_thread = nullptr;

BOOL WINAPI RecordConsoleStop(DWORD event) {
  RecordStop(StopNumberOf(event));
  if (run_thread != nullptr) CancelSynchronousIo(run_thread);
  // Once a closing's handler returns, Windows ends the process; the run ends it first.
  if (StopNumberOf(event) == SIGTERM) Sleep(INFINITE);
  return TRUE;
}

BatchHost::StopAction batch_on_stop = nullptr;

BOOL WINAPI StopBatch(DWORD event) {
  const int stop_number = StopNumberOf(event);
  // The list stays locked, so nothing is created or renamed from here on.
  RemoveListedFilesForGood(HostFileSystem());
  if (batch_on_stop != nullptr) batch_on_stop(stop_number);
  ExitAsStopped();
}

}  // namespace

std::string ConsoleStopName(int stop_number) {
  switch (stop_number) {
    case SIGINT:
      return "Ctrl+C";
    case SIGBREAK:
      return "Ctrl+Break";
    case SIGTERM:
      return "the console closing";
    default:
      return "signal " + std::to_string(stop_number);
  }
}

void ExitAsStopped() {
  // Nothing is flushed: the messages go straight to the standard handles, and what the C
  // library's streams hold belongs to the work discarded (a flush could wait for ever on a
  // stream another thread holds). The console's code page is the program's to put back.
  PutConsoleCodePageBack();
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));  // never reached
}

ConsoleStopCatcher::ConsoleStopCatcher() {
  WatchForStop();
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &run_thread, 0,
                  FALSE, DUPLICATE_SAME_ACCESS);
  SetConsoleCtrlHandler(RecordConsoleStop, TRUE);
}

ConsoleStopCatcher::~ConsoleStopCatcher() {
  SetConsoleCtrlHandler(RecordConsoleStop, FALSE);
  if (run_thread != nullptr) CloseHandle(run_thread);
  run_thread = nullptr;
  EndStopWatch();
}

void StartConsoleStopHandler(BatchHost::StopAction on_stop) {
  batch_on_stop = on_stop;
  SetConsoleCtrlHandler(StopBatch, TRUE);
}

}  // namespace powconv
