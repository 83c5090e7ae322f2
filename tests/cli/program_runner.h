// Runs the built powconv program in a temporary folder of its own, for tests of the command line.
// The process side is each host's own (tests/host/posix, tests/host/windows); on Windows the
// program is the powconv.exe beside the test program.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace powconv::testing {

// The bytes of an old file whose 255 records are all "1,2,3,4,12.5,0.25", and those of the new
// file it converts to.
std::string OldFile();
std::string NewFile();

// An old file holding only the first `field_count` fields of OldFile(), separated by commas.
std::string OldFileWithFields(int field_count);

// OldFile() with some of its lines, one record each, replaced: {record, line}.
std::string OldFileWithRecordLines(const std::map<int, std::string>& lines);

// Every file below a folder by its relative path with '/' between folders (UTF-8 on Windows) and
// its bytes; a symbolic link as "-> TARGET", a folder as "/".
using Files = std::map<std::string, std::string>;

struct ProgramResult {
  // The exit status, or -1 when a signal ended the program. On Windows the whole exit code, so
  // that of a console stop is static_cast<int>(0xC000013A) (STATUS_CONTROL_C_EXIT).
  int status = -1;
  int signal = 0;   // the signal that ended it, if any (never on Windows)
  std::string out;  // standard output
  std::string err;  // standard error
};

// Where the program's standard output goes.
enum class OutputTo {
  kFile,        // a file, which ProgramResult::out shows
  kFull,        // /dev/full, where every write fails with ENOSPC (POSIX alone)
  kClosed,      // nowhere: descriptor 1 closed; on Windows no standard output handle
  kBrokenPipe,  // a pipe whose reading end is closed: EPIPE
  kPipe,        // a pipe read to its end, which ProgramResult::out shows
};

#ifdef _WIN32
// The process Start started and the writing end of its standard input: Windows HANDLEs.
using Process = void*;
using InputEnd = void*;
#else
using Process = pid_t;
using InputEnd = int;
#endif

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Writes `bytes` to the file `name` (folders on the way are made).
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;

  // Every file below the folder.
  Files Contents() const;

  // Runs powconv with `arguments` in this folder, `input` on standard input, the environment of
  // the test's process.
  ProgramResult Run(const std::vector<std::string>& arguments, const std::string& input = {},
                    OutputTo output = OutputTo::kFile) const;

  // Starts powconv with `arguments` in this folder, its standard input a pipe left open, and
  // returns the process and the pipe's writing end. On Windows the process has a console of its
  // own, for StopByConsoleEvent.
  std::pair<Process, InputEnd> Start(const std::vector<std::string>& arguments) const;
  // What the program Start started has written to standard output and error so far.
  std::string StartedOutput() const;
  std::string StartedErrorOutput() const;

 private:
  // The file beside the folder that holds the program's standard `what` ("in", "out", "err").
  std::string ScratchPath(const char* what) const { return path_ + ".std" + what; }

  std::string path_;
};

// The host's path of a name in UTF-8, and back.
std::filesystem::path HostPath(const std::string& name);
std::string Utf8Text(const std::filesystem::path& path);

// Waits for `process` and fills in how it ended.
void WaitFor(Process process, ProgramResult& result);

#ifdef _WIN32
// How a console control event sent to the process Start started ended it.
struct ConsoleStopResult {
  unsigned long refusal = 0;  // GetLastError() where the event could not be sent, else 0
  // Why the process was ended by force after the event was sent ("no exit within 10 s after
  // CTRL_C_EVENT..."); empty when the event ended it.
  std::string forced;
  ProgramResult result;  // how the process ended (by force, where no event was sent)
};

// Sends `event` (CTRL_C_EVENT, CTRL_BREAK_EVENT) to the console of the process Start started,
// waits for its end (ten seconds at most, then ends it by force and says so) and closes its
// input.
ConsoleStopResult StopByConsoleEvent(Process process, InputEnd input, unsigned long event);

// How many threads the process Start started runs now; -1 where Windows cannot tell.
int ThreadsOf(Process process);
#else
// Sends `signal_number` to the process Start started, waits for its end and closes its input.
ProgramResult Stop(pid_t process, int input, int signal_number);
#endif

// Sets the environment variable `name` to `value` (removes it for nullopt) for the life of this
// object, in this process and so in the programs it runs; puts back what was there.
class ScopedVariable {
 public:
  ScopedVariable(const std::string& name, const std::optional<std::string>& value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> before_;
};

// Asks `condition` again, a few milliseconds apart, until it holds or ten seconds have passed;
// whether it held. For what only /proc or the program's output tells.
bool Eventually(const std::function<bool()>& condition);

#ifndef _WIN32
// How many files `process` holds open that have no name in `folder` (unnamed new files).
int UnnamedFilesOpen(pid_t process, const std::string& folder);

// True when the main thread of `process` waits in the system call `number` (SYS_openat...).
bool WaitsInSystemCall(pid_t process, long number);
#endif

}  // namespace powconv::testing
