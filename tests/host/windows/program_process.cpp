// The Windows side of cli/program_runner.h: CreateProcessW with a command line quoted by the C
// runtime's rules, standard streams as inherited handles, console control events.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <tuple>

#include "cli/program_runner.h"
#include "host/windows/wide_text.h"

namespace powconv::testing {

namespace {

namespace fs = std::filesystem;

std::wstring Wide(const std::string& text) {
  const std::optional<std::wstring> wide = WideFromWtf8(text);
  if (!wide) throw std::invalid_argument("not WTF-8: " + text);
  return *wide;
}

// The powconv.exe beside the running test program.
std::wstring ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  DWORD length;
  while ((length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) ==
         path.size()) {
    path.resize(path.size() * 2);
  }
  path.resize(length);
  return (fs::path(path).parent_path() / L"powconv.exe").wstring();
}

// `argument` as the C runtime (CommandLineToArgvW's rules) reads it back from a command line:
// quoted where it is empty or holds a blank or a quote, a quote escaped by a backslash, and
// backslashes doubled where a quote follows them.
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L'"';
}

// The scratch file `path` opened for the child to inherit, shared so that the test reads what
// the program writes while it runs.
HANDLE OpenScratch(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE file = CreateFileW(Wide(path).c_str(), access,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  &inherited, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  return file;
}

// A pipe whose end `child_end` (0 reading, 1 writing) the child inherits.
std::pair<HANDLE, HANDLE> Pipe(int child_end) {
  HANDLE ends[2];
  if (!CreatePipe(&ends[0], &ends[1], nullptr, 0)) throw std::runtime_error("no pipe");
  SetHandleInformation(ends[child_end], HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return {ends[0], ends[1]};
}

// Starts the program in `folder` with the three standard handles given (each inheritable, or
// null for none); returns its process handle.
HANDLE Spawn(const std::string& folder, const std::vector<std::string>& arguments, HANDLE input,
             HANDLE output, HANDLE error, DWORD flags) {
  const std::wstring program = ProgramPath();
  std::wstring line = L"\"" + program + L"\"";
  for (const std::string& argument : arguments) line += L" " + Quoted(Wide(argument));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;  // a console of its own shows no window
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = error;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                      flags | CREATE_UNICODE_ENVIRONMENT, nullptr, Wide(folder).c_str(), &startup,
                      &started)) {
    throw std::runtime_error("CreateProcessW failed: error " + std::to_string(GetLastError()));
  }
  CloseHandle(started.hThread);
  return started.hProcess;
}

// Sets the variable `name` to `value`, or removes it for nullopt.
void PutVariable(const std::string& name, const std::optional<std::string>& value) {
  SetEnvironmentVariableW(Wide(name).c_str(), value ? Wide(*value).c_str() : nullptr);
}

// Whether this process has heard the console event it sent to itself with the program.
std::atomic<bool> event_heard = false;

BOOL WINAPI HearEvent(DWORD) {
  event_heard = true;
  return TRUE;  // handled: this process goes on
}

}  // namespace

TempFolder::TempFolder() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate =
        fs::temp_directory_path() /
        ("powconv-cli-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(random()));
    if (fs::create_directory(candidate)) {
      path_ = Wtf8FromWide(candidate.wstring());
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made");
}

ProgramResult TempFolder::Run(const std::vector<std::string>& arguments, const std::string& input,
                              OutputTo output) const {
  if (output == OutputTo::kFull) throw std::invalid_argument("Windows has no /dev/full");
  std::ofstream(HostPath(ScratchPath("in")), std::ios::binary) << input;
  const HANDLE input_file = OpenScratch(ScratchPath("in"), GENERIC_READ, OPEN_EXISTING);
  const HANDLE error_file = OpenScratch(ScratchPath("err"), GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE reading_end = nullptr;
  HANDLE output_handle = nullptr;  // none for kClosed
  if (output == OutputTo::kFile) {
    output_handle = OpenScratch(ScratchPath("out"), GENERIC_WRITE, CREATE_ALWAYS);
  } else if (output == OutputTo::kPipe || output == OutputTo::kBrokenPipe) {
    std::tie(reading_end, output_handle) = Pipe(1);
    if (output == OutputTo::kBrokenPipe) CloseHandle(reading_end);
  }
  // No console: the program's streams are these files and pipes alone.
  const HANDLE child =
      Spawn(path_, arguments, input_file, output_handle, error_file, DETACHED_PROCESS);
  for (const HANDLE handle : {input_file, error_file, output_handle}) {
    if (handle != nullptr) CloseHandle(handle);
  }
  ProgramResult result;
  if (output == OutputTo::kPipe) {
    char block[4096];
    for (DWORD got; ReadFile(reading_end, block, sizeof block, &got, nullptr) && got > 0;) {
      result.out.append(block, got);
    }
    CloseHandle(reading_end);
  }
  WaitFor(child, result);
  DeleteFileW(Wide(ScratchPath("in")).c_str());
  if (output == OutputTo::kFile) result.out = StartedOutput();
  result.err = StartedErrorOutput();
  return result;
}

std::pair<HANDLE, HANDLE> TempFolder::Start(const std::vector<std::string>& arguments) const {
  const auto [reading_end, writing_end] = Pipe(0);
  const HANDLE output_file = OpenScratch(ScratchPath("out"), GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE error_file = OpenScratch(ScratchPath("err"), GENERIC_WRITE, CREATE_ALWAYS);
  // A console of its own, which StopByConsoleEvent joins to send its event there alone.
  const HANDLE child =
      Spawn(path_, arguments, reading_end, output_file, error_file, CREATE_NEW_CONSOLE);
  for (const HANDLE handle : {reading_end, output_file, error_file}) CloseHandle(handle);
  return {child, writing_end};
}

void WaitFor(HANDLE process, ProgramResult& result) {
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  result.status = static_cast<int>(code);
  CloseHandle(process);
}

ConsoleStopResult StopByConsoleEvent(HANDLE process, HANDLE input, unsigned long event) {
  // Only a process on the program's console can send it an event: this one joins that console
  // for the call (leaving its own, if any) and hears the event itself with a handler that keeps
  // it running. The event goes to every process of the console (group 0): the program started
  // in no process group of its own, as a new group would ignore Ctrl+C.
  ConsoleStopResult stop;
  const bool had_console = GetConsoleCP() != 0;
  FreeConsole();
  event_heard = false;
  SetConsoleCtrlHandler(HearEvent, TRUE);
  if (!AttachConsole(GetProcessId(process)) || !GenerateConsoleCtrlEvent(event, 0)) {
    stop.refusal = GetLastError();
    TerminateProcess(process, 1);
  } else {
    const bool heard = Eventually([] { return event_heard.load(); });
    if (WaitForSingleObject(process, 10'000) == WAIT_TIMEOUT) {
      stop.forced = "no exit within 10 s after " +
                    std::string(event == CTRL_C_EVENT ? "CTRL_C_EVENT" : "CTRL_BREAK_EVENT") +
                    (heard ? " (which the sender heard too)"
                           : " (which the sender, on the same console, never heard either)");
      TerminateProcess(process, 1);
    }
  }
  WaitFor(process, stop.result);
  SetConsoleCtrlHandler(HearEvent, FALSE);
  FreeConsole();
  if (had_console) AttachConsole(ATTACH_PARENT_PROCESS);
  CloseHandle(input);
  return stop;
}

int ThreadsOf(HANDLE process) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  const DWORD id = GetProcessId(process);
  int count = 0;
  THREADENTRY32 thread{};
  thread.dwSize = sizeof thread;
  for (BOOL more = Thread32First(snapshot, &thread); more; more = Thread32Next(snapshot, &thread)) {
    count += thread.th32OwnerProcessID == id ? 1 : 0;
  }
  CloseHandle(snapshot);
  return count;
}

ScopedVariable::ScopedVariable(const std::string& name, const std::optional<std::string>& value)
    : name_(name) {
  const std::wstring wide_name = Wide(name);
  if (const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0); size > 0) {
    std::wstring found(size, L'\0');
    found.resize(GetEnvironmentVariableW(wide_name.c_str(), found.data(), size));
    before_ = Wtf8FromWide(found);
  }
  PutVariable(name, value);
}

ScopedVariable::~ScopedVariable() { PutVariable(name_, before_); }

}  // namespace powconv::testing
