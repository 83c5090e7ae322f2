// The batch command line: `powconv convert ...`, `powconv check ...`, --help and --version.
#pragma once

#include <cstddef>
#include <memory>

#include "cli/message_stream.h"

namespace powconv {

class Environment;
class FileSystem;

// A pager that standard output goes into while it lives: its end closes the output and waits
// until the user has left the pager.
class RunningPager {
 public:
  virtual ~RunningPager() = default;
};

// What the batch takes from the host it runs on, chosen by the program's set-up.
class BatchHost {
 public:
  // What the stop signals' own thread runs before the process dies by the signal.
  using StopAction = void (*)(int signal_number);

  virtual ~BatchHost() = default;

  // The host's file system, shared by every thread.
  virtual FileSystem& Files() = 0;
  // The process's environment (SIMPLE_BACKUP_SUFFIX, PAGER).
  virtual const Environment& EnvironmentVariables() = 0;
  // Standard output and standard error, which every message goes through.
  virtual MessageStreams Streams() = 0;
  // Standard error is a terminal, where a progress line may be rewritten in place.
  virtual bool ErrorIsTerminal() = 0;
  // Standard output is a terminal, where show's output goes through a pager.
  virtual bool OutputIsTerminal() = 0;
  // Raises the open-file limit to the hard one and returns the open files a batch may use: the
  // limit less those open now.
  virtual std::size_t SpareOpenFiles() = 0;
  // Grows the table of open files to hold `count` more than are open now, before any thread
  // starts. Never fails.
  virtual void ReserveOpenFiles(std::size_t count) = 0;
  // Starts hearing the terminating signals, before any other thread starts: on a thread of
  // their own, which removes the listed temporary files, runs `on_stop` and ends the process by
  // the signal; where no thread is to be had, by a catcher that the batch asks between its
  // files (StopRequested). Never fails.
  virtual void HearStopSignals(StopAction on_stop) = 0;
  // The user's pager (PAGER, else less -FRX) started with standard output going into it; null
  // when none is asked for or it cannot be started, and the output stays where it was.
  virtual std::unique_ptr<RunningPager> StartPager() = 0;
};

// Runs the command line given by `argc` and `argv` (at least one argument after the program
// name) on `host` and returns the exit status: 0 when every file went well, 1 when any file
// failed, 2 for a usage error. Where the catcher hears a stop signal, the line about it is
// written and kStoppedBySignal returned: the process then ends by StopSignal().
int RunCommandLine(int argc, char** argv, BatchHost& host);

}  // namespace powconv
