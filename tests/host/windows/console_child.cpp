/*
 * Runs the current GoogleTest test again in a child process of the same executable and collects
 * its output and result. An environment variable marks the child: PassesInAChildWithAConsole sets
 * it for the launch and IsConsoleChild looks for it, so one test body can take a different path in
 * each process.
 */
#include "host/windows/console_child.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace powconv {

namespace {

constexpr const wchar_t* kChildVariable = L"POWCONV_TEST_CONSOLE_CHILD";

// The running test's full name, "Suite.Name".
std::wstring RunningTestName() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  return std::wstring(name.begin(), name.end());  // GoogleTest's names are ASCII
}

}  // namespace

// With no buffer the call returns the size needed, terminator included: 2 for "1", 0 when not set.
bool IsConsoleChild() { return GetEnvironmentVariableW(kChildVariable, nullptr, 0) != 0; }

bool PassesInAChildWithAConsole(std::string& report) {
  wchar_t folder[MAX_PATH];
  wchar_t log_name[MAX_PATH];
  if (GetTempPathW(MAX_PATH, folder) == 0 || GetTempFileNameW(folder, L"pow", 0, log_name) == 0) {
    report = "no temporary file";
    return false;
  }
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE log = CreateFileW(log_name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                 &inherited, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  wchar_t program[MAX_PATH];
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(program) + L"\" --gtest_filter=" + RunningTestName();
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = INVALID_HANDLE_VALUE;
  start.hStdOutput = log;
  start.hStdError = log;
  PROCESS_INFORMATION child{};
  // The child copies the environment when it is created, so the mark can be removed right after,
  // before this process could take itself for the child.
  SetEnvironmentVariableW(kChildVariable, L"1");
  const bool started = CreateProcessW(program, command.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW, nullptr, nullptr, &start, &child) != 0;
  SetEnvironmentVariableW(kChildVariable, nullptr);
  DWORD status = 1;
  if (started) {
    WaitForSingleObject(child.hProcess, INFINITE);
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
  }
  // The inherited handle shares its file position with this one, so the child's writes left it at
  // the end.
  SetFilePointer(log, 0, nullptr, FILE_BEGIN);
  char block[4096];
  for (DWORD got = 0; ReadFile(log, block, sizeof block, &got, nullptr) != 0 && got > 0;) {
    report.append(block, got);
  }
  CloseHandle(log);
  return started && status == 0;
}

}  // namespace powconv
