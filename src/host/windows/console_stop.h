// The console's stop events, and how the run hears of them: the counterpart of the POSIX stop
// signals. Ctrl+C, Ctrl+Break and the closing of the console (CTRL_CLOSE_EVENT, and the end of a
// session) all follow the one rule: whatever was being written is discarded, never committed;
// one line "powconv: stopped by Ctrl+C" goes to standard error; the process ends with the status
// Windows gives a process that Ctrl+C ended (STATUS_CONTROL_C_EXIT). The stop is recorded under
// the C library's number of its signal (SIGINT, SIGBREAK, SIGTERM for the closing).
#pragma once

#include <string>

#include "cli/run_command_line.h"

namespace powconv {

// The event's name as messages show it (the SignalNamer of this host): "Ctrl+C", "Ctrl+Break",
// "the console closing"; "signal N" for any other number.
std::string ConsoleStopName(int stop_number);

// Ends the process at once with STATUS_CONTROL_C_EXIT, running nothing more of it.
[[noreturn]] void ExitAsStopped();

// --- One thread (the dialogue) ---

// While it lives, a stop event records itself in the stop flag (the first one is kept) and
// breaks off the thread's blocking read or write of a standard stream, which then fails; for the
// closing of the console it waits until the run ends, within the few seconds Windows allows.
// Only one may live at a time.
class ConsoleStopCatcher {
 public:
  ConsoleStopCatcher();
  ~ConsoleStopCatcher();
  ConsoleStopCatcher(const ConsoleStopCatcher&) = delete;
  ConsoleStopCatcher& operator=(const ConsoleStopCatcher&) = delete;
};

// --- Several threads (the batch) ---

// Installs the batch's handler: on a stop event, on the thread Windows starts for it, it removes
// the listed temporary files from the host's file system (temp_file_list.h), runs
// `on_stop(number)`, which may write a line, and ends the process (ExitAsStopped). Never fails.
void StartConsoleStopHandler(BatchHost::StopAction on_stop);

}  // namespace powconv
