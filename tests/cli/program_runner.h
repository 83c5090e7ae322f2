// Runs the built powconv program in a temporary folder of its own, for tests of the command line.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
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

// Every file below a folder by its relative path with its bytes; a symbolic link as "-> TARGET",
// a folder as "/".
using Files = std::map<std::string, std::string>;

struct ProgramResult {
  int status = -1;  // the exit status, or -1 when a signal ended the program
  int signal = 0;   // the signal that ended it, if any
  std::string out;  // standard output
  std::string err;  // standard error
};

// Where the program's standard output goes.
enum class OutputTo {
  kFile,        // a file, which ProgramResult::out shows
  kFull,        // /dev/full, where every write fails with ENOSPC
  kClosed,      // nowhere: descriptor 1 is closed
  kBrokenPipe,  // a pipe whose reading end is closed: EPIPE
  kPipe,        // a pipe read to its end, which ProgramResult::out shows
};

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

  // Runs powconv with `arguments` in this folder, `input` on standard input.
  ProgramResult Run(const std::vector<std::string>& arguments, const std::string& input = {},
                    OutputTo output = OutputTo::kFile) const;

  // Starts powconv with `arguments` in this folder, its standard input a pipe left open, and
  // returns its process id and the pipe's writing end.
  std::pair<pid_t, int> Start(const std::vector<std::string>& arguments) const;
  // What the program Start started has written to standard output and error so far.
  std::string StartedOutput() const;
  std::string StartedErrorOutput() const;

 private:
  std::string path_;
};

// How many files `process` holds open that have no name in `folder` (unnamed new files).
int UnnamedFilesOpen(pid_t process, const std::string& folder);

// Waits for `process` and fills in how it ended.
void WaitFor(pid_t process, ProgramResult& result);

// Sends `signal_number` to the process Start started, waits for its end and closes its input.
ProgramResult Stop(pid_t process, int input, int signal_number);

// Asks `condition` again, a few milliseconds apart, until it holds or ten seconds have passed;
// whether it held. For what only /proc or the program's output tells.
bool Eventually(const std::function<bool()>& condition);

// True when the main thread of `process` waits in the system call `number` (SYS_openat...).
bool WaitsInSystemCall(pid_t process, long number);

}  // namespace powconv::testing
