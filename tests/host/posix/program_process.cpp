// The POSIX side of cli/program_runner.h: fork and exec, descriptors, signals and /proc.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "cli/program_runner.h"

namespace powconv::testing {

namespace {

namespace fs = std::filesystem;

// Differs from -1, which OpenOutput returns for failure, and from every real descriptor, so Spawn
// can tell a wanted closed output from an error.
constexpr int kLeaveClosed = -2;

// In the child: opens standard output as `output` says (the file at `out_path` for kFile, the
// pipe's writing end `pipe_end` for kPipe); -1 when that failed.
int OpenOutput(OutputTo output, const std::string& out_path, int pipe_end) {
  switch (output) {
    case OutputTo::kPipe:
      return pipe_end;
    case OutputTo::kFull:
      return open("/dev/full", O_WRONLY);
    case OutputTo::kClosed:
      return kLeaveClosed;
    case OutputTo::kBrokenPipe: {
      int ends[2];
      if (pipe(ends) != 0) return -1;
      // Made after the fork, the pipe has no other reader, so the program's first write to it
      // meets a broken pipe.
      close(ends[0]);
      return ends[1];
    }
    case OutputTo::kFile:
      break;
  }
  return open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
}

// Starts the program with standard input `input_fd` and its output into two files of `scratch`.
pid_t Spawn(const std::string& folder, const std::vector<std::string>& arguments, int input_fd,
            const std::string& out_path, const std::string& err_path,
            OutputTo output = OutputTo::kFile, int pipe_end = -1) {
  std::vector<char*> argv;
  std::string program = POWCONV_BINARY;
  argv.push_back(program.data());
  // execv wants writable char pointers. The copies are complete before their addresses go into
  // argv, so none of them moves afterwards.
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int out = OpenOutput(output, out_path, pipe_end);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Both files are opened before chdir, so a relative path still means the parent's folder.
    // _exit skips the exit handlers and stream buffers inherited from the test process; 127
    // reaches WaitFor as the status.
    if (out == -1 || err < 0 || chdir(folder.c_str()) != 0) _exit(127);
    dup2(input_fd, 0);
    if (out == kLeaveClosed) {
      close(1);
    } else {
      dup2(out, 1);
    }
    dup2(err, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

// Sets the variable `name` to `value`, or removes it for nullopt.
void PutVariable(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

}  // namespace

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "powconv-cli-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the pattern becomes the folder's real path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ProgramResult TempFolder::Run(const std::vector<std::string>& arguments, const std::string& input,
                              OutputTo output) const {
  const std::string input_path = ScratchPath("in");
  std::ofstream(input_path, std::ios::binary) << input;
  const int input_fd = open(input_path.c_str(), O_RDONLY);
  // When the output goes elsewhere than to this file, a file left by an earlier run would be read
  // below as this run's output.
  fs::remove(ScratchPath("out"));
  int pipe_ends[2] = {-1, -1};
  // Close-on-exec keeps spare copies of both ends out of the program; dup2 clears the flag on the
  // copy that becomes descriptor 1.
  if (output == OutputTo::kPipe && pipe2(pipe_ends, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t child = Spawn(path_, arguments, input_fd, ScratchPath("out"), ScratchPath("err"),
                            output, pipe_ends[1]);
  close(input_fd);
  // The child got its own descriptor at the fork, so the input stays readable without a name.
  unlink(input_path.c_str());
  ProgramResult result;
  if (output == OutputTo::kPipe) {
    // While this copy of the writing end is open, the read below would never see the end of the
    // output. Reading comes before WaitFor because a program that fills the pipe blocks until
    // someone drains it.
    close(pipe_ends[1]);
    char block[4096];
    for (ssize_t got; (got = read(pipe_ends[0], block, sizeof block)) > 0;) {
      result.out.append(block, static_cast<std::size_t>(got));
    }
    close(pipe_ends[0]);
  }
  WaitFor(child, result);
  if (output != OutputTo::kPipe) result.out = StartedOutput();
  result.err = StartedErrorOutput();
  return result;
}

std::pair<pid_t, int> TempFolder::Start(const std::vector<std::string>& arguments) const {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
  // Otherwise the program would hold a writing end of its own standard input and never see that
  // input end.
  fcntl(pipe_ends[1], F_SETFD, FD_CLOEXEC);
  const pid_t child = Spawn(path_, arguments, pipe_ends[0], ScratchPath("out"), ScratchPath("err"));
  close(pipe_ends[0]);
  return {child, pipe_ends[1]};
}

int UnnamedFilesOpen(pid_t process, const std::string& folder) {
  int count = 0;
  std::error_code ignored;
  for (const auto& entry :
       fs::directory_iterator("/proc/" + std::to_string(process) + "/fd", ignored)) {
    const std::string target = fs::read_symlink(entry.path(), ignored).string();
    // Linux shows a file opened without a name as, for example, "folder/#123 (deleted)". A link
    // that can't be read gives an empty target and isn't counted.
    if (target.starts_with(folder + "/#") && target.ends_with(" (deleted)")) ++count;
  }
  return count;
}

void WaitFor(pid_t process, ProgramResult& result) {
  int wait_status = 0;
  waitpid(process, &wait_status, 0);
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) result.signal = WTERMSIG(wait_status);
}

ProgramResult Stop(pid_t process, int input, int signal_number) {
  kill(process, signal_number);
  ProgramResult result;
  WaitFor(process, result);
  // Closed only once the process is gone, so that the signal ends it and not the end of its input.
  close(input);
  return result;
}

bool WaitsInSystemCall(pid_t process, long number) {
  std::ifstream syscall("/proc/" + std::to_string(process) + "/syscall");
  long current = -1;
  // The file begins with the call's number, or with the word "running" for a process that isn't
  // blocked, which fails to parse and gives false.
  return static_cast<bool>(syscall >> current) && current == number;
}

ScopedVariable::ScopedVariable(const std::string& name, const std::optional<std::string>& value)
    : name_(name) {
  // Copied before PutVariable changes the environment, which may invalidate the pointer. A
  // variable that wasn't set leaves before_ empty, and the destructor then removes it.
  if (const char* found = std::getenv(name.c_str())) before_ = found;
  PutVariable(name, value);
}

ScopedVariable::~ScopedVariable() { PutVariable(name_, before_); }

}  // namespace powconv::testing
